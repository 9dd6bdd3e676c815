// The GTK requesters' text work: the '|' splitters, the bounded copy of a
// string answer, the font result (through Pango) and the file chooser's
// results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/memory.h"
#include "platform/linux/optional_libs.h"
#include "platform/linux/optional_libs_gtk.h"
#include "platform/linux/requester_gtk.h"
#include "platform/linux/requester_parts.h"

namespace {

// One callback of SplitPipeParts. The text arrives as a pointer and a length, so it is copied into
// a string of its own.
struct Part {
    std::string text;
    int32_t index, last;
};

std::vector<Part> Split(const char *text) {
    std::vector<Part> parts;
    // The lambda captures nothing: it reaches the vector through the data pointer, the last
    // argument here.
    SplitPipeParts(
        text,
        [](const char *p, size_t n, int32_t index, int32_t last, void *data) {
            static_cast<std::vector<Part> *>(data)->push_back({std::string(p, n), index, last});
        },
        &parts);
    return parts;
}

// The brackets keep empty parts visible: "a||b" gives "[a][][b]", where plain joining would give
// "ab".
std::string Joined(const std::vector<Part> &parts) {
    std::string s;
    for (const Part &p : parts) s += "[" + p.text + "]";
    return s;
}

TEST(RequesterParts, PipeListsSplitIntoEveryPart) {
    struct Case {
        const char *text, *parts;
    } cases[] = {
        {"Yes|No|Cancel", "[Yes][No][Cancel]"}, {"OK", "[OK]"},         {"", "[]"},
        {"a||b", "[a][][b]"},                   {"|x|", "[][x][]"},      {nullptr, "[]"},
    };
    // A null list and an empty one both count as a single empty part, not as no part.
    for (const Case &c : cases) EXPECT_EQ(Joined(Split(c.text)), c.parts) << (c.text ? c.text : "NULL");
    std::vector<Part> parts = Split("Yes|No|Cancel");
    EXPECT_EQ(parts[2].last, 1);
    EXPECT_EQ(parts[1].last, 0);
    // Buttons count from 1 in order; the last gives 0.
    EXPECT_EQ(LabelResponse(0, 3), 1);
    EXPECT_EQ(LabelResponse(1, 3), 2);
    EXPECT_EQ(LabelResponse(2, 3), 0);
    // A single button is first and last at once, and the rule for the last wins: 0, not 1.
    EXPECT_EQ(LabelResponse(0, 1), 0);
}

TEST(RequesterParts, FilterPatternsDropALeadingDot) {
    // 16 bytes leave room for 13 letters after "*." and before the NUL. The 14-letter part is
    // refused as a whole, not shortened to a pattern that would match other files.
    char out[16];
    struct Case {
        const char *part;
        bool made;
        const char *pattern;
    } cases[] = {
        {"png", true, "*.png"}, {".jpg", true, "*.jpg"}, {"", false, ""}, {".", false, ""},
        {"abcdefghijklm", true, "*.abcdefghijklm"},  // 16 bytes with its NUL: fits
        {"abcdefghijklmn", false, ""},
    };
    for (const Case &c : cases) {
        // Emptied for each case, so that a pattern left by the one before cannot be taken for this
        // one's.
        out[0] = '\0';
        EXPECT_EQ(MakeFilterPattern(c.part, strlen(c.part), out, sizeof out), c.made) << c.part;
        if (c.made) {
            EXPECT_STREQ(out, c.pattern);
        }
    }
}

TEST(RequesterParts, StringAnswersAreCopiedBoundedOnACharacterBoundary) {
    // Zero, a negative limit and one above 1024 all give 1024; a limit within the range stands.
    EXPECT_EQ(StringRequesterLimit(0), 1024);
    EXPECT_EQ(StringRequesterLimit(-4), 1024);
    EXPECT_EQ(StringRequesterLimit(5000), 1024);
    EXPECT_EQ(StringRequesterLimit(20), 20);
    // The caller's buffer: 1025 bytes for no limit. Any byte written past
    // it is caught by the sanitizer build.
    std::vector<char> buffer(1025);
    std::string ascii(2000, 'a');
    // The result counts bytes without the NUL: 2000 letters are cut to 1024, and the NUL takes the
    // last of the 1025 bytes.
    EXPECT_EQ(CopyRequesterText(buffer.data(), 0, ascii.c_str(), false), 1024u);
    EXPECT_EQ(std::string(buffer.data()), std::string(1024, 'a'));
    // Unconverted UTF-8 ("€" is three bytes) is cut before a character that
    // does not fit whole; Latin-1 is cut at the byte.
    std::string euros;
    for (int i = 0; i < 700; i++) euros += "\xE2\x82\xAC";
    // 341 euro signs make 1023 bytes, and the next would need three more where one is left.
    // Without the UTF-8 flag that last byte is filled too.
    EXPECT_EQ(CopyRequesterText(buffer.data(), 0, euros.c_str(), true), 1023u);
    EXPECT_EQ(CopyRequesterText(buffer.data(), 0, euros.c_str(), false), 1024u);
    // Room for a limit of five and the NUL.
    std::vector<char> small(6);
    EXPECT_EQ(CopyRequesterText(small.data(), 5, "caf\xC3\xA9s", true), 5u);  // "café" fits
    EXPECT_STREQ(small.data(), "caf\xC3\xA9");
    // With four bytes only the first half of the "é" would fit, so it is left out whole and three
    // bytes remain.
    EXPECT_EQ(CopyRequesterText(small.data(), 4, "caf\xC3\xA9s", true), 3u);
    EXPECT_STREQ(small.data(), "caf");
    EXPECT_EQ(CopyRequesterText(small.data(), 5, "abc", true), 3u);
    EXPECT_STREQ(small.data(), "abc");
}

TEST(RequesterParts, FontNamesSizesWeightsAndSlants) {
    struct Case {
        const char *name;
        int32_t size;
    } sizes[] = {{"DejaVu Sans Bold Italic 12", 12}, {"Sans", 0}, {"Sans x", 0}, {"Sans 9x", 9},
                 {"Sans ", 0}, {"", 0}, {nullptr, 0}, {"A 99999999999", 0x7FFFFFFF}};
    // The size is read from the digits that start the last word: "Sans 9x" gives 9, "Sans x" gives
    // 0. A number too large for int32_t stops at the largest value instead of wrapping round.
    for (const Case &c : sizes) EXPECT_EQ(FontSizeFromName(c.name), c.size) << (c.name ? c.name : "NULL");
    const int32_t weights[][2] = {{100, 0},   {200, 40},  {300, 50},  {380, 75},  {400, 80},  {500, 100},
                                  {600, 180}, {700, 200}, {800, 205}, {900, 210}, {1000, 215}, {350, 80}};
    // 350 has no value between those of 300 and 380: it gives 80, as 400 does.
    for (const auto &w : weights) EXPECT_EQ(MapFontWeight(w[0]), w[1]) << w[0];
    EXPECT_EQ(MapFontSlant(0), 0);
    // The results do not rise with the input: 1 (oblique) gives 110 and 2 (italic) gives 100.
    EXPECT_EQ(MapFontSlant(1), 110);
    EXPECT_EQ(MapFontSlant(2), 100);
    // Left uninitialised: each field checked below has to be written by FillFontResult itself.
    vlFontRequestResult r;
    std::string longName(400, 'F');
    FillFontResult(&r, longName.c_str(), 7, 700, 1);
    EXPECT_EQ(strlen(r.name), 255u);
    EXPECT_EQ(r.size, 7);
    EXPECT_EQ(r.weight, 200);
    EXPECT_EQ(r.slant, 110);
    EXPECT_EQ(r.bold, 1);
    // Slant 1 is oblique, and it sets the italic flag as well.
    EXPECT_EQ(r.italic, 1);
    // The same struct again: the long name and both flags of the call before must be overwritten,
    // also when the name is null.
    FillFontResult(&r, nullptr, 0, 400, 0);
    EXPECT_STREQ(r.name, "");
    EXPECT_EQ(r.bold + r.italic, 0);
}

// Font names as the font dialog gives them, read through Pango.
TEST(RequesterParts, FontResultsThroughPango) {
    // The position in this table picks the library, so the name has to move along if the order of
    // the VL_LIB_ values changes.
    const char *pangoOnly[VL_LIB_COUNT] = {nullptr, nullptr, nullptr, nullptr, "libpango-1.0.so.0",
                                           nullptr, nullptr, nullptr};
    BindOptionalLibrariesFrom(pangoOnly, nullptr);
    ASSERT_EQ(gPango.complete, 1);
    struct Case {
        const char *name, *family;
        int32_t size, weight, slant, bold, italic;
    } cases[] = {
        {"DejaVu Sans Bold Italic 12", "DejaVu Sans", 12, 200, 100, 1, 1},
        {"DejaVu Serif 10", "DejaVu Serif", 10, 80, 0, 0, 0},
        {"Sans Thin 8", "Sans", 8, 0, 0, 0, 0},
        {"Sans Ultra-Light 8", "Sans", 8, 40, 0, 0, 0},
        {"Sans Light 8", "Sans", 8, 50, 0, 0, 0},
        {"Sans Book 8", "Sans", 8, 75, 0, 0, 0},
        {"Sans Medium 8", "Sans", 8, 100, 0, 0, 0},
        {"Sans Semi-Bold 8", "Sans", 8, 180, 0, 1, 0},
        {"Sans Ultra-Bold Oblique 8", "Sans", 8, 205, 110, 1, 1},
        {"Sans Heavy 8", "Sans", 8, 210, 0, 0, 0},
        {"Sans Ultra-Heavy 8", "Sans", 8, 215, 0, 0, 0},
        {"Monospace", "Monospace", 0, 80, 0, 0, 0},
    };
    for (const Case &c : cases) {
        vlFontRequestResult r{};
        ASSERT_TRUE(FontResultFromName(c.name, &r)) << c.name;
        EXPECT_STREQ(r.name, c.family) << c.name;
        EXPECT_EQ(r.size, c.size) << c.name;
        EXPECT_EQ(r.weight, c.weight) << c.name;
        EXPECT_EQ(r.slant, c.slant) << c.name;
        // The flag covers a band of weights: 180, 200 and 205 set it, while 100 below and 210 and
        // 215 above do not.
        EXPECT_EQ(r.bold, c.bold) << c.name;
        EXPECT_EQ(r.italic, c.italic) << c.name;
    }
    vlFontRequestResult r{};
    EXPECT_FALSE(FontResultFromName(nullptr, &r));
    // Pango is released again, so that later tests in this process do not find it bound.
    UnloadOptionalLibraries();
}

TEST(RequesterParts, FileResultsKeepTheFileSystemsBytes) {
    const char *names[] = {"/tmp/pics/caf\xC3\xA9.png", "/tmp/pics/b.jpg"};
    char *dir = nullptr, *files = nullptr;
    ASSERT_EQ(BuildFileResult(names, 2, &dir, &files), 1);
    EXPECT_STREQ(dir, "/tmp/pics");
    EXPECT_STREQ(files, "caf\xC3\xA9.png");
    EXPECT_STREQ(files + strlen(files) + 1, "b.jpg");
    // The names stand one after the other, each with its NUL, and one more NUL ends the list. Here
    // the names take 9 and 5 bytes, so that NUL is at index 9 + 1 + 5 + 1 = 16.
    EXPECT_EQ(files[strlen("caf\xC3\xA9.png") + 1 + strlen("b.jpg") + 1], '\0');
    FreeMemory(dir);
    FreeMemory(files);
    // For a file directly under the root, cutting at the last slash would leave an empty folder
    // name; the slash itself has to stay.
    const char *root[] = {"/x"};
    ASSERT_EQ(BuildFileResult(root, 1, &dir, &files), 1);
    EXPECT_STREQ(dir, "/");
    EXPECT_STREQ(files, "x");
    FreeMemory(dir);
    FreeMemory(files);
    const char *none[] = {nullptr};
    EXPECT_EQ(BuildFileResult(none, 1, &dir, &files), -1);
    // A failed call must give a null folder, not the pointer of the call before, which has been
    // freed.
    EXPECT_EQ(dir, nullptr);
    EXPECT_EQ(BuildFileResult(names, 0, &dir, &files), -1);
}

}  // namespace
