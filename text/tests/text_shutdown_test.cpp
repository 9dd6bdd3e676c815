// The text library's shutdown: after fonts, font objects, folders and a
// scan, FreeTextLibrary leaves nothing (the sanitizer build also checks
// that nothing leaks), and the library registers again afterwards.
#include <gtest/gtest.h>

#include "text/font_ops.h"
#include "text/font_scan.h"
#include "text/tests/support/text_commands.h"
#include "text/tests/support/text_test_support.h"
#include "text/text_library.h"
#include "text/text_state.h"
#include "text/truetype_face.h"

namespace {

using texttest::Arg;

TEST(TextShutdown, FreesEverything) {
    vlVmState *state = texttest::TextMachine();
    EXPECT_EQ(texttest::Run("SetFont", {":::default_sans", 20}).error, 0);
    EXPECT_EQ(texttest::Run("OpenFont", {1, ":::default_serif", 12}).error, 0);
    EXPECT_EQ(texttest::Run("OpenFont", {Arg(), ":::default_bitmap", 8}).error, 0);
    EXPECT_EQ(texttest::Run("AddFontPath", {texttest::TempDir()}).error, 0);
    int32_t offset, length, temporary;
    FindFontFile("Nothing", -1, -1, 0, &offset, &length, &temporary);
    FreeTextLibrary(state);
    EXPECT_EQ(gFontObjectList, nullptr);
    EXPECT_EQ(gFontCacheList, nullptr);
    EXPECT_EQ(gFontPathList, nullptr);
    EXPECT_EQ(gScannedFontList, nullptr);
    EXPECT_EQ(gTopazFont, nullptr);
    EXPECT_EQ(gTextState.font, nullptr);
    EXPECT_EQ(gFreeTypeLibrary, nullptr);
    EXPECT_EQ(gFontEnginesStarted, 0);
    // A second run of the library starts from scratch.
    EXPECT_EQ(RegisterTextLibrary(state), 0);
    EXPECT_NE(gTextState.font, nullptr);
    EXPECT_EQ(texttest::Run("SetFont", {":::default_mono", 10}).error, 0);
    FreeTextLibrary(state);
    EXPECT_EQ(gFontCacheList, nullptr);
}

}  // namespace
