// The font scan of a folder added by AddFontPath, listed by
// GetAvailableFonts and checked against fc-query: DejaVu Sans faces, a
// two-face collection made with fontTools, a ".dfont" file the test
// builds, Amiga contents files of both ids, and the search by name and by
// family, weight and slant (a collection face opens from a temporary copy
// that goes when the font is freed).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/linux/memory.h"
#include "platform/linux/path_lock.h"
#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_value.h"
#include "text/font_scan.h"
#include "text/tests/support/amiga_font_writer.h"
#include "text/tests/support/text_commands.h"
#include "text/tests/support/text_test_support.h"
#include "text/text_state.h"
#include "text/truetype_face.h"

namespace {

struct Listed {
    std::string family;
    int bitmap = -1, weight = -1, slant = -1;
    std::vector<int> sizes;
};

// GetAvailableFonts as a map from full name.
std::map<std::string, Listed> Available() {
    texttest::Result r = texttest::Run("GetAvailableFonts", {});
    EXPECT_EQ(r.error, 0);
    std::map<std::string, Listed> out;
    vlVmState *state = texttest::TextMachine();
    for (int32_t i = 0;; i++) {
        VmRawGetIndex(state, r.tableIndex, i);
        if (VmType(state, -1) != VM_TTABLE) {
            VmSetTop(state, VmGetTop(state) - 1);
            break;
        }
        const int32_t t = VmGetTop(state);
        Listed l;
        l.family = texttest::TableString(t, "family");
        auto number = [&](const char *f) {
            VmPushString(state, f);
            VmGetTable(state, t);
            const int v = static_cast<int>(VmToNumber(state, -1));
            VmSetTop(state, t);
            return v;
        };
        l.bitmap = number("bitmap");
        l.weight = number("weight");
        l.slant = number("slant");
        VmPushString(state, "sizes");
        VmGetTable(state, t);
        for (int32_t k = 0;; k++) {
            VmRawGetIndex(state, -1, k);
            if (VmType(state, -1) != VM_TNUMBER) break;
            l.sizes.push_back(static_cast<int>(VmToNumber(state, -1)));
            VmSetTop(state, VmGetTop(state) - 1);
        }
        const std::string name = texttest::TableString(t, "name");
        EXPECT_EQ(out.count(name), 0u) << "listed twice: " << name;
        out[name] = l;
        VmSetTop(state, t - 1);
    }
    return out;
}

class FontScan : public testing::Test {
protected:
    static std::string dir;
    static void SetUpTestSuite() {
        texttest::TextMachine();
        dir = texttest::TempDir() + "/scan";
        const std::string dejavu = "/usr/share/fonts/truetype/dejavu/";
        std::system(("mkdir -p '" + dir + "/sub' && cp " + dejavu + "DejaVuSans.ttf " + dejavu + "DejaVuSans-Bold.ttf " +
                     dejavu + "DejaVuSans-Oblique.ttf '" + dir + "/' && cp " + dejavu + "DejaVuSerif.ttf '" + dir + "/sub/'")
                        .c_str());
        const std::string one = texttest::MakeBoxFont("one.ttf", "Box One", "Regular");
        const std::string two = texttest::MakeBoxFont("two.ttf", "Box Two", "Light Italic");
        EXPECT_EQ(texttest::RunPython("from fontTools.ttLib import TTFont\n"
                                      "from fontTools.ttLib.ttCollection import TTCollection\n"
                                      "c = TTCollection()\n"
                                      "c.fonts = [TTFont('" + one + "'), TTFont('" + two + "')]\n"
                                      "c.save('" + dir + "/pair.ttc')\n"),
                  0);
        // A ".dfont" as the scan reads it: 256 bytes, then length and face, twice.
        std::vector<uint8_t> dfont(256, 0);
        for (const std::string &face : {texttest::MakeBoxFont("d1.ttf", "Box Dfont", "Bold"),
                                        texttest::MakeBoxFont("d2.ttf", "Box Dfont", "Black Oblique")}) {
            const std::vector<uint8_t> bytes = texttest::ReadFile(face);
            for (int shift : {24, 16, 8, 0}) dfont.push_back(static_cast<uint8_t>(bytes.size() >> shift));
            dfont.insert(dfont.end(), bytes.begin(), bytes.end());
        }
        texttest::WriteFile(dir + "/mac.dfont", dfont);
        texttest::WriteFile(dir + "/amiga.font",
                            texttest::AmigaContentsFile(0x0F00, {{"amiga/8", 8}, {"amiga/11", 11}, {"amiga/8b", 8}}));
        // An outline contents file and a TrueType face of the same name.
        texttest::WriteFile(dir + "/Foo.font", texttest::AmigaContentsFile(0x0F03, {}));
        std::system(("cp '" + texttest::MakeBoxFont("foo.ttf", "Foo", "Regular") + "' '" + dir + "/Foo.ttf'").c_str());
        // Files the scan skips: foreign bytes, a short name, a cut collection.
        texttest::WriteFile(dir + "/junk.ttf", std::vector<uint8_t>(100, 0x41));
        texttest::WriteFile(dir + "/a.ttf", texttest::ReadFile(dir + "/DejaVuSans.ttf"));
        std::vector<uint8_t> cut = texttest::ReadFile(dir + "/pair.ttc");
        cut[11] = 200;  // 200 faces announced
        texttest::WriteFile(dir + "/cut.ttc", cut);
        EXPECT_EQ(texttest::Run("AddFontPath", {dir}).error, 0);
    }
};
std::string FontScan::dir;

TEST_F(FontScan, ListsWhatFcQueryNames) {
    const std::map<std::string, Listed> fonts = Available();
    // The TrueType faces by fc-query's family and style.
    for (const char *file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf", "Foo.ttf"}) {
        const std::string q = texttest::Shell("fc-query -f '%{family[0]}|%{style[0]}' '" + dir + "/" + file + "'");
        const std::string family = q.substr(0, q.find('|')), style = q.substr(q.find('|') + 1);
        const std::string name = family + " " + style;
        ASSERT_EQ(fonts.count(name), 1u) << name;
        EXPECT_EQ(fonts.at(name).family, family);
        EXPECT_EQ(fonts.at(name).bitmap, 0);
    }
    EXPECT_EQ(fonts.at("DejaVu Sans Book").weight, 75);
    EXPECT_EQ(fonts.at("DejaVu Sans Bold").weight, 200);
    EXPECT_EQ(fonts.at("DejaVu Sans Oblique").weight, 80);
    EXPECT_EQ(fonts.at("DejaVu Sans Book").slant, 0);
    EXPECT_EQ(fonts.at("DejaVu Sans Bold").slant, 0);
    EXPECT_EQ(fonts.at("DejaVu Sans Oblique").slant, 110);
    // Collection faces by the names fc-query reads (the ".dfont" layout
    // the scan reads is its own; its faces are checked by name below).
    for (const char *file : {"pair.ttc"}) {
        const std::string q = texttest::Shell("fc-query -f '%{family[0]} %{style[0]}\\n' '" + dir + "/" + file + "'");
        size_t at = 0;
        int faces = 0;
        for (size_t end; (end = q.find('\n', at)) != std::string::npos; at = end + 1, faces++) {
            EXPECT_EQ(fonts.count(q.substr(at, end - at)), 1u) << q.substr(at, end - at);
        }
        EXPECT_EQ(faces, 2) << file;
    }
    EXPECT_EQ(fonts.count("Box One Regular"), 1u);
    EXPECT_EQ(fonts.count("Box Dfont Bold"), 1u);
    EXPECT_EQ(fonts.at("Box Two Light Italic").weight, 50);
    EXPECT_EQ(fonts.at("Box Two Light Italic").slant, 100);
    EXPECT_EQ(fonts.at("Box Dfont Black Oblique").weight, 210);
    EXPECT_EQ(fonts.at("Box Dfont Black Oblique").slant, 110);
    // Without aliases a plain face is listed once; bitmap fonts with their sizes.
    EXPECT_EQ(fonts.count("Box One"), 0u);
    ASSERT_EQ(fonts.count("amiga"), 1u);
    EXPECT_EQ(fonts.at("amiga").bitmap, 1);
    EXPECT_EQ(fonts.at("amiga").sizes, (std::vector<int>{8, 11}));
    // The outline contents file is listed and does not hide the face of its name.
    ASSERT_EQ(fonts.count("Foo"), 1u);
    EXPECT_EQ(fonts.at("Foo").bitmap, 0);
    EXPECT_EQ(fonts.count("Foo Regular"), 1u);
    // Subfolders and unreadable files are not listed.
    EXPECT_EQ(fonts.count("DejaVu Serif Book"), 0u);
    EXPECT_EQ(gScannedFontList, nullptr);
}

TEST_F(FontScan, FindsFacesByNameAndStyle) {
    int32_t offset = 0, length = 0, temporary = 0;
    // With aliases on, a plain style is found by the family alone.
    const char *path = FindFontFile("Box One", -1, -1, 0, &offset, &length, &temporary);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(temporary, 1);
    DeletePath(path);
    path = FindFontFile("DejaVu Sans", 200, 0, 0, &offset, &length, &temporary);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), dir + "/DejaVuSans-Bold.ttf");
    EXPECT_EQ(FindFontFile("DejaVu Sans", 200, 100, 0, &offset, &length, &temporary), nullptr);
    // The outline contents file never matches: "Foo" is the TrueType face.
    path = FindFontFile("Foo", -1, -1, 0, &offset, &length, &temporary);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), dir + "/Foo.ttf");
    EXPECT_EQ(FindFontFile("amiga", -1, -1, 0, &offset, &length, &temporary), nullptr);
    // Faces of collections and dfont files, and the no-collection flag.
    path = FindFontFile("Box Dfont Bold", -1, -1, 0, &offset, &length, &temporary);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(offset, 260);
    EXPECT_EQ(temporary, 0);
    EXPECT_EQ(FindFontFile("Box Dfont Bold", -1, -1, 1, &offset, &length, &temporary), nullptr);
    EXPECT_EQ(FindFontFile("Box Two Light Italic", -1, -1, 1, &offset, &length, &temporary), nullptr);
}

TEST_F(FontScan, CollectionFacesOpenFromATemporaryCopy) {
    texttest::TextMachine();
    for (const char *name : {"Box Two Light Italic", "Box Dfont Black Oblique"}) {
        auto *font = static_cast<vlFont *>(AllocMemory(sizeof(vlFont), 1));
        font->scaleX = font->scaleY = 1;
        ASSERT_TRUE(OpenTrueTypeFace(name, 20, 1, font)) << name;
        EXPECT_STREQ(font->name, name);
        EXPECT_EQ(static_cast<vlTrueTypeFace *>(font->engineData)->pixelSize, 20);
        const std::string temp = static_cast<vlTrueTypeFace *>(font->engineData)->tempPath;
        struct stat st;
        if (!temp.empty()) {
            EXPECT_EQ(stat(temp.c_str(), &st), 0);
        }
        vlTextExtent x = {};
        MeasureText(font, "ab", 2, 0, 0, &x);
        EXPECT_GT(x.advance, 0);
        CloseFontRecord(font);
        if (!temp.empty()) {
            EXPECT_NE(stat(temp.c_str(), &st), 0) << "left behind: " << temp;
        }
        EXPECT_EQ(std::string(name) == "Box Two Light Italic", !temp.empty());
    }
    FreeScannedFonts();
}

}  // namespace
