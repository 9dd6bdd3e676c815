// The text library's commands through the machine: the text state and
// cursor commands with their edge cases, measuring, kerning, the font
// cache rules of SetFont and OpenFont, font objects, linked font headers,
// and the library's shutdown.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/error_codes.h"
#include "base/run_globals.h"
#include "platform/linux/file_handle.h"
#include "text/bitmap_font.h"
#include "text/font_ops.h"
#include "text/tests/support/amiga_font_writer.h"
#include "text/tests/support/text_commands.h"
#include "text/tests/support/text_test_support.h"
#include "text/text_library.h"
#include "text/text_state.h"

namespace {

using texttest::Arg;
// The machine, text state and display outlive each test, so a test that changes them puts them
// back at its end. A table in the returned Result can be read only until the next Call.
texttest::Result Call(const char *command, const std::vector<Arg> &args) {
    return texttest::Run(command, args);
}

struct Case {
    const char *command;
    std::vector<Arg> args;
    int32_t error;
};

// Uses EXPECT, so one wrong error code is reported with its command's name and the remaining cases
// still run.
void RunCases(const std::vector<Case> &cases) {
    for (const Case &c : cases) EXPECT_EQ(Call(c.command, c.args).error, c.error) << c.command;
}

TEST(TextCommands, SetFontStyleAccumulatesAndClamps) {
    // Style 1 resets the flags, which makes the expected sum independent of what ran before.
    Call("SetFontStyle", {1});
    Call("SetFontStyle", {TEXTSTYLE_BOLD});
    Call("SetFontStyle", {TEXTSTYLE_ITALIC});
    // NORMAL stays among the flags until SetFontStyle(NORMAL) resets them.
    EXPECT_EQ(gTextState.flags, uint32_t{TEXTSTYLE_NORMAL | TEXTSTYLE_BOLD | TEXTSTYLE_ITALIC});
    Call("SetFontStyle", {3, 99, 99});  // odd: plain, the rest ignored
    EXPECT_EQ(gTextState.flags, 1u);
    // A distance of 0 is raised to 1.
    Call("SetFontStyle", {TEXTSTYLE_SHADOW, 0xFF0000, 0});
    EXPECT_EQ(gTextState.shadowColour, 0xFF0000u);
    EXPECT_EQ(gTextState.shadowDistance, 1);
    // Directions outside the accepted range, here 9 and -1, give 3, while 6 further down is stored
    // as it is.
    Call("SetFontStyle", {TEXTSTYLE_SHADOW, 0x00FF00, 5, 9});
    EXPECT_EQ(gTextState.shadowDistance, 5);
    EXPECT_EQ(gTextState.shadowDirection, 3u);
    Call("SetFontStyle", {TEXTSTYLE_SHADOW, 0x00FF00, 5, -1});
    EXPECT_EQ(gTextState.shadowDirection, 3u);
    Call("SetFontStyle", {TEXTSTYLE_SHADOW, 0x00FF00, 5, 6});
    EXPECT_EQ(gTextState.shadowDirection, 6u);
    // The edge size is capped, so 100 is stored as 64.
    Call("SetFontStyle", {TEXTSTYLE_EDGE, 0x123456, 100});
    EXPECT_EQ(gTextState.edgeColour, 0x123456u);
    EXPECT_EQ(gTextState.edgeSize, 64);
    Call("SetFontStyle", {TEXTSTYLE_EDGE, 0x654321, 3, 4});  // four arguments set nothing
    EXPECT_EQ(gTextState.edgeColour, 0x123456u);
    EXPECT_EQ(gTextState.edgeSize, 64);
    // Shadow and edge have piled up since the reset to plain above, and the refused four-argument
    // call has removed neither.
    EXPECT_EQ(gTextState.flags, uint32_t{TEXTSTYLE_NORMAL | TEXTSTYLE_SHADOW | TEXTSTYLE_EDGE});
    // Bold takes no further arguments, so a second one is already too many, whereas shadow above
    // accepts up to four.
    RunCases({
        {"SetFontStyle", {TEXTSTYLE_BOLD, 1}, ERR_TOOMANYARGS},
        {"SetFontStyle", {}, ERR_MISSINGPARAMTR},
        {"SetFontStyle", {1, 2, 3, 4, 5}, ERR_TOOMANYARGS},
    });
    Call("SetFontStyle", {1});
    // This is 0xFF0000FF, too large for a signed 32-bit int and so written as a double. It checks
    // that the top byte of the colour survives the trip through the machine.
    Call("SetFontColor", {4278190335.0});
    EXPECT_EQ(gTextState.colour, 0xFF0000FFu);
    Call("SetFontColor", {0xFFFFFF});
}

TEST(TextCommands, TabsCursorAndMargins) {
    vlDisplay *d = texttest::TestDisplay();
    Call("ResetTabs", {});
    // The stops are kept sorted and duplicates are not merged: 10, 5, 10 becomes 5, 10, 10.
    EXPECT_EQ(Call("AddTab", {10, 5, 10}).error, 0);
    ASSERT_EQ(d->tabCount, 3);
    EXPECT_EQ(d->tabStops[0], 5);
    EXPECT_EQ(d->tabStops[1], 10);
    EXPECT_EQ(d->tabStops[2], 10);
    EXPECT_EQ(Call("AddTab", {-1}).error, ERR_NEGCOORDS);
    // Three stops exist already and this loop adds 29 more, reaching the limit of 32. The next
    // stop is refused and the count does not move.
    for (int32_t i = 3; i < 32; i++) EXPECT_EQ(Call("AddTab", {100 + i}).error, 0);
    EXPECT_EQ(Call("AddTab", {1}).error, ERR_INTERNAL);
    EXPECT_EQ(d->tabCount, 32);
    Call("ResetTabs", {});
    EXPECT_EQ(d->tabCount, 0);
    // Stops added before a failing argument stay.
    EXPECT_EQ(Call("AddTab", {7, -2, 9}).error, ERR_NEGCOORDS);
    EXPECT_EQ(d->tabCount, 1);
    Call("ResetTabs", {});

    // The right margin must lie beyond the left one, so equal margins are refused.
    EXPECT_EQ(Call("SetMargins", {5, 5}).error, ERR_WRONGUSAGE);
    // Margins outside the display are clamped rather than refused: -3 becomes 0 and 10000 becomes
    // 639, the last column of a display 640 wide. The cursor is at 0, 0 afterwards.
    EXPECT_EQ(Call("SetMargins", {-3, 10000}).error, 0);
    EXPECT_EQ(d->marginLeft, 0);
    EXPECT_EQ(d->marginRight, 639);
    EXPECT_EQ(d->cursorX, 0);
    EXPECT_EQ(d->cursorY, 0);
    Call("SetMargins", {0, 319});
    // An x of 500 lies past the right margin of 319, so the cursor goes to the left margin
    // instead; y is taken unchanged.
    EXPECT_EQ(Call("Locate", {500, 10}).error, 0);
    EXPECT_EQ(d->cursorX, 0);
    EXPECT_EQ(d->cursorY, 10);
    // A negative y is an ordinary position, unlike the large negative values below, which are
    // refused with an error of their own.
    Call("Locate", {300, -4});
    EXPECT_EQ(d->cursorX, 300);
    EXPECT_EQ(d->cursorY, -4);
    RunCases({
        {"Locate", {-100000, 0}, ERR_NOCOORDCST},
        {"Locate", {-90000, 0}, ERR_NOCOORDCST},
        {"Locate", {-80000, 0}, ERR_NOCOORDCST},
        {"Locate", {0, -70000}, ERR_NOCOORDCST},
        {"Locate", {0, -60000}, ERR_NOCOORDCST},
        {"Locate", {0, -100000}, ERR_NOCOORDCST},
        {"Locate", {0}, ERR_MISSINGPARAMTR},
    });
    // The display record is shared, so the full width is restored for the tests that follow.
    Call("SetMargins", {0, 639});
}

TEST(TextCommands, MeasuringAndKerning) {
    Call("SetFont", {":::default_bitmap", 8});
    EXPECT_EQ(Call("TextWidth", {""}).numbers, std::vector<double>{0});
    // Each character of the built-in bitmap font advances 8 pixels, so three make 24.
    EXPECT_EQ(Call("TextWidth", {"abc"}).numbers, std::vector<double>{24});
    EXPECT_EQ(Call("TextHeight", {"x"}).numbers, std::vector<double>{8});
    // The optional second argument does not accept 2 or -1; both give an error instead of being
    // ignored.
    EXPECT_EQ(Call("TextWidth", {"abc", 2}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(Call("TextExtent", {"abc", -1}).error, ERR_WRONGUSAGE);
    texttest::Result plain = Call("TextExtent", {"abc"});
    // The four bounds are copied into plain numbers now because the next Call drops this table,
    // and the styled extents below are compared with them.
    const double minx = texttest::TableNumber(plain, "minx"), maxx = texttest::TableNumber(plain, "maxx");
    const double miny = texttest::TableNumber(plain, "miny"), maxy = texttest::TableNumber(plain, "maxy");
    // The bounds are inclusive and y counts from the baseline: columns 0 to 23 are 24 pixels, and
    // rows -6 to 1 are 8 pixels.
    EXPECT_EQ(minx, 0);
    EXPECT_EQ(maxx, 23);
    EXPECT_EQ(miny, -6);
    EXPECT_EQ(maxy, 1);
    EXPECT_EQ(texttest::TableNumber(plain, "width"), 24);
    EXPECT_EQ(texttest::TableNumber(plain, "height"), 8);
    // An edge of 2 grows the box on all four sides, here to -2, 25, -8 and 3.
    Call("SetFontStyle", {TEXTSTYLE_EDGE, 0, 2});
    texttest::Result edge = Call("TextExtent", {"abc"});
    EXPECT_EQ(texttest::TableNumber(edge, "minx"), minx - 2);
    EXPECT_EQ(texttest::TableNumber(edge, "maxx"), maxx + 2);
    EXPECT_EQ(texttest::TableNumber(edge, "miny"), miny - 2);
    EXPECT_EQ(texttest::TableNumber(edge, "maxy"), maxy + 2);
    // Shadow south-west of 4 on top of the edge.
    Call("SetFontStyle", {TEXTSTYLE_SHADOW, 0, 4, 5});
    texttest::Result both = Call("TextExtent", {"abc"});
    // The left side moves by 2 for the edge and 4 for the shadow, to -6, and the bottom likewise
    // from 1 to 7. The right side has only the edge's 2, since the shadow falls away from it.
    EXPECT_EQ(texttest::TableNumber(both, "minx"), minx - 6);
    EXPECT_EQ(texttest::TableNumber(both, "maxy"), maxy + 6);
    EXPECT_EQ(texttest::TableNumber(both, "maxx"), maxx + 2);
    // Clears edge and shadow, which would otherwise add to the bold and italic extents.
    Call("SetFontStyle", {1});
    // Bold widens by one, italic by the slant.
    Call("SetFontStyle", {TEXTSTYLE_BOLD});
    EXPECT_EQ(texttest::TableNumber(Call("TextExtent", {"abc"}), "maxx"), 24);
    Call("SetFontStyle", {TEXTSTYLE_ITALIC});
    texttest::Result italic = Call("TextExtent", {"abc"});
    // Bold is still on because styles add up, hence the 24 as the starting point. The slant adds 3
    // pixels on the right and 1 on the left.
    EXPECT_EQ(texttest::TableNumber(italic, "maxx"), 24 + 3);
    EXPECT_EQ(texttest::TableNumber(italic, "minx"), -1);
    Call("SetFontStyle", {1});

    EXPECT_EQ(Call("GetKerningPair", {"T", "o"}).numbers, std::vector<double>{0});  // bitmap font
    Call("SetFont", {":::default_sans", 20});
    // The outline font does have a pair for these letters and moves them 2 pixels closer at size
    // 20.
    EXPECT_EQ(Call("GetKerningPair", {"T", "o"}).numbers, std::vector<double>{-2});
    // An empty string leaves no pair to look up, and the result is 0 rather than an error.
    EXPECT_EQ(Call("GetKerningPair", {"T", ""}).numbers, std::vector<double>{0});
    // Long strings must be accepted too; they give 0 here.
    EXPECT_EQ(Call("GetKerningPair", {std::string(200, 'T'), std::string(100, 'o')}).numbers, std::vector<double>{0});
    EXPECT_EQ(Call("GetKerningPair", {"T", "o", 3}).error, ERR_WRONGUSAGE);
    // The two bytes are one accented letter in UTF-8. Only the presence of a single result is
    // checked, not its value.
    EXPECT_EQ(Call("GetKerningPair", {"\xC3\xA0", "o", 1}).numbers.size(), 1u);
    // The height belongs to the font, so even an empty text measures 20.
    EXPECT_EQ(Call("TextHeight", {""}).numbers, std::vector<double>{20});
    Call("SetFont", {":::default_bitmap", 8});
}

TEST(TextCommands, FontCacheRules) {
    texttest::TextMachine();
    EXPECT_EQ(Call("SetFont", {":::default_bitmap", 8}).error, 0);
    // The name yields the built-in font itself, not a second copy of it.
    EXPECT_EQ(gTextState.font, gTopazFont);
    // The bitmap font is not scaled, so size 9 fails, and the message gives the font's own name
    // instead of the one requested.
    EXPECT_EQ(Call("SetFont", {":::default_bitmap", 9}).error, ERR_OPENFONT);
    EXPECT_STREQ(gErrorArgString, "Cannot open font topaz with size 9!");
    // A name with a folder in it is refused without an engine option, and so is an absolute path
    // with engine 0. The same kind of path opens below with engine 4.
    EXPECT_EQ(Call("SetFont", {"Fonts/x.font", 8}).error, ERR_FONTPATH);
    EXPECT_EQ(Call("SetFont", {"/usr/x", 8, Arg::Fields({{"engine", 0}})}).error, ERR_FONTPATH);
    const std::string path = "/usr/share/fonts/truetype/ttf-bitstream-vera/VeraMono.ttf";
    EXPECT_EQ(Call("SetFont", {path, 30, Arg::Fields({{"engine", 4}})}).error, 0);
    // The font's name comes from inside the file, while requestedName keeps the path exactly as
    // the caller gave it.
    EXPECT_STREQ(gTextState.font->name, "Bitstream Vera Sans Mono");
    EXPECT_STREQ(gTextState.font->requestedName, path.c_str());
    // Same name in another case, same size, engine and cache flag: the same font.
    Call("SetFont", {"Bitstream Vera Serif", 22, Arg::Fields({{"engine", 4}})});
    vlFont *serif = gTextState.font;
    Call("SetFont", {"BITSTREAM VERA SERIF", 22, Arg::Fields({{"engine", 4}})});
    EXPECT_EQ(gTextState.font, serif);
    // The placeholder name stands for the same face, so it hits the entry made under the real
    // name.
    Call("SetFont", {":::default_serif", 22});
    EXPECT_EQ(gTextState.font, serif);
    // Turning the cache flag off has to give a different font object even though name and size
    // match.
    Call("SetFont", {":::default_serif", 22, Arg::Fields({{"cache", 0}})});
    EXPECT_NE(gTextState.font, serif);
    // A cache hit resets the scale.
    SetFontScale(serif, 2, 2);
    Call("SetFont", {":::default_serif", 22});
    EXPECT_EQ(serif->scaleX, 1.0);
    EXPECT_EQ(serif->height, 22);
    // SetFont resets the style.
    Call("SetFontStyle", {TEXTSTYLE_BOLD});
    Call("SetFont", {":::default_mono", 12});
    EXPECT_EQ(gTextState.flags, 1u);
    EXPECT_EQ(Call("SetFont", {"No Such Font Anywhere", 12, Arg::Fields({{"engine", 4}})}).error, ERR_OPENFONT);
    // An engine number that does not exist fails with the same error as an unknown font name.
    EXPECT_EQ(Call("SetFont", {"x", 12, Arg::Fields({{"engine", 7}})}).error, ERR_OPENFONT);
    EXPECT_EQ(Call("SetFont", {"x", 12, 5}).error, ERR_TABEXPECTED);
}

TEST(TextCommands, InbuiltEngineFallsBackToBitmapFonts) {
    // An Amiga font of that name opens through the retry with engine 0.
    texttest::AmigaFont f;
    f.ySize = 9;
    f.baseline = 7;
    f.lowest = 'a';
    f.highest = 'a';
    // The range holds one code, so two glyphs are needed: the one for 'a' and the blank one that
    // serves every other code. Each has nine rows to match ySize.
    f.glyphs = {{2, std::vector<std::string>(9, "#.")}, {2, std::vector<std::string>(9, "..")}};
    const std::string dir = texttest::TempDir() + "/amigafonts";
    // Creates the font folder and its subfolder in one go, since WriteFile creates neither.
    std::system(("mkdir -p '" + dir + "/retry'").c_str());
    texttest::WriteFile(dir + "/retry/9", texttest::AmigaFontFile(f));
    // The contents file names the font file relative to the folder it lies in, and its size 9
    // matches the one requested below.
    texttest::WriteFile(dir + "/retry.font", texttest::AmigaContentsFile(0x0F00, {{"retry/9", 9}}));
    EXPECT_EQ(Call("AddFontPath", {dir}).error, 0);
    EXPECT_EQ(Call("AddFontPath", {dir}).error, 0);  // listed once
    // The count of 1 also relies on no other test in this program having added a different folder.
    int32_t paths = 0;
    for (vlFontPath *p = gFontPathList; p != nullptr; p = p->next) paths++;
    EXPECT_EQ(paths, 1);
    EXPECT_EQ(Call("SetFont", {"retry", 9, Arg::Fields({{"engine", 4}})}).error, 0);
    EXPECT_EQ(gTextState.font->kind, FONTKIND_BITMAP);
    EXPECT_STREQ(gTextState.font->name, "retry");
    // Case and the .font ending make no difference, and without an engine option the bitmap font
    // is found as well.
    EXPECT_EQ(Call("SetFont", {"Retry.font", 9}).error, 0);
    EXPECT_EQ(Call("AddFontPath", {texttest::TempDir() + "/missing"}).error, ERR_LOCK2);
    EXPECT_EQ(Call("SetFont", {":::default_bitmap", 8}).error, 0);
}

TEST(TextCommands, FontObjects) {
    texttest::TextMachine();
    // Earlier tests have filled the cache already, so only the growth from this point on is
    // compared.
    const size_t before = [] {
        size_t n = 0;
        for (vlFontCacheEntry *e = gFontCacheList; e != nullptr; e = e->next) n++;
        return n;
    }();
    EXPECT_EQ(Call("OpenFont", {1, ":::default_sans", 14}).error, 0);
    vlObjectHeader *first = gFontObjectList;
    ASSERT_NE(first, nullptr);
    // Opening under an id in use replaces the object, so id 1 now means size 16 and is still
    // listed only once.
    EXPECT_EQ(Call("OpenFont", {1, ":::default_sans", 16}).error, 0);
    int32_t count = 0;
    for (vlObjectHeader *o = gFontObjectList; o != nullptr; o = o->next) count += o->id == 1;
    EXPECT_EQ(count, 1);
    // Without an id the command returns a handle, and the object is addressed by that from then
    // on.
    texttest::Result automatic = Call("OpenFont", {Arg(), ":::default_sans", 14});
    ASSERT_NE(automatic.handle, nullptr);
    EXPECT_EQ(Call("UseFont", {Arg::Of(automatic.handle)}).error, 0);
    EXPECT_EQ(gTextState.font->height, 14);
    // Size 16 here, after 14 through the handle, shows that id 1 refers to the replacement and
    // that the two objects are separate.
    EXPECT_EQ(Call("UseFont", {1}).error, 0);
    EXPECT_EQ(gTextState.font->height, 16);
    vlFont *sixteen = gTextState.font;
    EXPECT_EQ(Call("UseFont", {7}).error, ERR_FINDFONT2);
    EXPECT_EQ(gErrorArgNumber, 7);
    // An unknown handle gives a different error from an unknown number.
    EXPECT_EQ(Call("CloseFont", {Arg::Of(reinterpret_cast<void *>(0x1234))}).error, ERR_FINDARRAY);
    // With a first argument of 1 the second names a font object, which must exist; with 0 no
    // object is named.
    EXPECT_EQ(Call("FreeGlyphCache", {1, 7}).error, ERR_FINDFONT2);
    EXPECT_EQ(Call("FreeGlyphCache", {1, 1}).error, 0);
    EXPECT_EQ(Call("FreeGlyphCache", {0}).error, 0);
    EXPECT_EQ(Call("CloseFont", {1}).error, 0);
    EXPECT_EQ(Call("CloseFont", {1}).error, ERR_FINDFONT2);
    // The font stays cached: SetFont of the same name and size reuses it.
    Call("SetFont", {":::default_sans", 16});
    EXPECT_EQ(gTextState.font, sixteen);
    EXPECT_EQ(Call("CloseFont", {Arg::Of(automatic.handle)}).error, 0);
    size_t after = 0;
    for (vlFontCacheEntry *e = gFontCacheList; e != nullptr; e = e->next) after++;
    // The three opens and the SetFont add just two entries, sizes 14 and 16. An earlier test that
    // cached this face at either size would make the count too low.
    EXPECT_EQ(after, before + 2);
    EXPECT_EQ(Call("SetDefaultEncoding", {2}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(Call("SetDefaultEncoding", {1}).error, 0);
    EXPECT_EQ(gTextEncoding, 1);
    // The encoding is global and would change how later tests read their text, so it goes back to
    // 0.
    Call("SetDefaultEncoding", {0});
    Call("SetFont", {":::default_bitmap", 8});
}

// Linked fonts begin with the linker's header: flags, and for TrueType
// with flag 4 a length of extra data.
TEST(TextCommands, LinkedFontHeaders) {
    texttest::Engines();
    const std::vector<uint8_t> vera = texttest::VeraSansFile();
    struct Header {
        uint32_t flags;
        uint32_t extra;  // bytes of extra data announced (flag 4)
        int32_t expected;
    };
    const Header headers[] = {
        {2, 0, 0},              // TrueType, 4-byte header
        {6, 10, 0},             // TrueType with 10 bytes of extra data
        {6, 0x7FFFFFF0, ERR_READFILE},  // extra data beyond the chunk
        {0, 0, ERR_OPENFONT},   // a bitmap chunk may not open as TrueType
    };
    int32_t reference = 9000;
    // Each round builds a chunk of flags, optional extra data and the whole font. With flags 6 and
    // 10 extra bytes the font starts at offset 18: 4 for the flags, 4 for the length and 10 of
    // filler.
    for (const Header &h : headers) {
        // The header is written highest byte first, so flags 6 become 0, 0, 0, 6 on a host of
        // either byte order.
        std::vector<uint8_t> data = {static_cast<uint8_t>(h.flags >> 24), static_cast<uint8_t>(h.flags >> 16),
                                     static_cast<uint8_t>(h.flags >> 8), static_cast<uint8_t>(h.flags)};
        if (h.flags & 4) {
            for (int shift : {24, 16, 8, 0}) data.push_back(static_cast<uint8_t>(h.extra >> shift));
            // The huge length is only announced and never written; the loader has to notice that
            // it runs past the end of the chunk.
            if (h.extra < 1000) data.insert(data.end(), h.extra, 0xEE);
        }
        data.insert(data.end(), vera.begin(), vera.end());
        ASSERT_EQ(RegisterMemoryFile(reference, data.data(), data.size()), 0);
        char name[200];
        // The name carries the reference number, the size in bytes, a file name and the data's
        // address in hexadecimal. Size and address have to agree with what was registered above.
        std::snprintf(name, sizeof name, ":::chunkS%d:%zu*Linked.ttf/%llx", reference, data.size(),
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(data.data())));
        vlFont *font = nullptr;
        EXPECT_EQ(OpenFontCached(name, 20, FONTENGINE_INBUILT, 1, 1, &font), h.expected) << h.flags;
        if (h.expected == 0) {
            EXPECT_STREQ(font->name, "Bitstream Vera Sans");
        }
        // Unregistered while data still exists, as the vector goes at the end of this round. The
        // next chunk gets a new number.
        UnregisterMemoryFile(reference++);
    }
    // A chunk shorter than the header, and one that cannot be opened.
    const uint8_t tiny[2] = {0, 2};
    ASSERT_EQ(RegisterMemoryFile(reference, tiny, 2), 0);
    char name[200];
    std::snprintf(name, sizeof name, ":::chunkS%d:2*Tiny.ttf/%llx", reference,
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(tiny)));
    vlFont *font = nullptr;
    EXPECT_EQ(OpenFontCached(name, 20, FONTENGINE_INBUILT, 1, 1, &font), ERR_READFILE);
    UnregisterMemoryFile(reference);
    // The same name is tried again after its chunk is gone. The error code is unchanged, so the
    // argument string is checked as well.
    EXPECT_EQ(OpenFontCached(name, 20, FONTENGINE_INBUILT, 1, 1, &font), ERR_READFILE);
    EXPECT_STREQ(gErrorArgString, name);
}

TEST(TextCommands, StatusLines) {
    texttest::TextMachine();
    // The machine is set up quiet, so the status lines have to be switched on for this test. That
    // happens after TextMachine, which sets the flag when it is first built.
    gQuietFlag = 0;
    testing::internal::CaptureStdout();
    Call("SetFont", {":::default_bitmap", 8});
    // Size 11 does not exist for the bitmap font, which produces the failed line.
    Call("SetFont", {":::default_bitmap", 11});
    Call("OpenFont", {3, ":::default_bitmap", 8});
    const std::string out = testing::internal::GetCapturedStdout();
    // Set back before the checks, so later tests stay quiet whatever the outcome.
    gQuietFlag = 1;
    // The status line shows the name with two leading colons, although three were passed.
    EXPECT_NE(out.find("Opening font ::default_bitmap...done\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Opening font ::default_bitmap...failed\n"), std::string::npos) << out;
    // Removes object 3, which would otherwise stay in the global list for later tests.
    Call("CloseFont", {3});
}

}  // namespace
