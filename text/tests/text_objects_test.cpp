// Text objects through the commands: the life-cycle table (replacing by
// id, automatic handles, copies, the copy onto itself, missing and locked
// objects), the pictures they hold, and their release at shutdown.
#include <gtest/gtest.h>

#include <vector>

#include "base/error_codes.h"
#include "base/run_globals.h"
#include "imaging/bitmap.h"
#include "text/tests/support/text_commands.h"
#include "text/tests/support/text_test_support.h"
#include "text/text_library.h"
#include "text/text_objects.h"

namespace {

using texttest::Arg;

// Walks the whole global list, so objects left by earlier tests count too; callers compare two
// readings instead of expecting a fixed number.
int32_t Count() {
    int32_t n = 0;
    for (vlObjectHeader *o = gTextObjectList; o != nullptr; o = o->next) n++;
    return n;
}

// Looks up by number only, since the reference carries a null handle. Any lookup error becomes
// nullptr, so a test can check for absence as well as presence.
vlTextObject *Object(int32_t id) {
    vlTextObject *t = nullptr;
    const vlObjectRef ref = {id, nullptr};
    return FindTextObject(texttest::TextMachine(), &ref, &t, 0) == 0 ? t : nullptr;
}

TEST(TextObjects, LifeCycle) {
    texttest::TextMachine();
    texttest::Run("SetFont", {":::default_bitmap", 8});
    const int32_t before = Count();
    EXPECT_EQ(texttest::Run("CreateTextObject", {1, "abc"}).error, 0);
    ASSERT_NE(Object(1), nullptr);
    // Three characters of 8 pixels each: 3 * 8 = 24.
    EXPECT_EQ(Object(1)->width, 24);
    // One row more than the 8-pixel line; the two-line object below follows the same sum, 2 * 8 +
    // 1 = 17.
    EXPECT_EQ(Object(1)->height, 9);
    EXPECT_EQ(Object(1)->unscaledWidth, 24);
    EXPECT_STREQ(Object(1)->block.text, "abc");
    // The same id again replaces the object.
    EXPECT_EQ(texttest::Run("CreateTextObject", {1, "[b]abcd[/b]"}).error, 0);
    EXPECT_EQ(Count(), before + 1);
    // The tags take no width: 4 * 8 = 32 for the letters, and bold adds one pixel.
    EXPECT_EQ(Object(1)->width, 33);
    // Nil gives a handle; the copy keeps the picture and the block.
    texttest::Result automatic = texttest::Run("CreateTextObject", {Arg(), "x"});
    ASSERT_NE(automatic.handle, nullptr);
    EXPECT_EQ(texttest::Run("CopyTextObject", {1, 2}).error, 0);
    ASSERT_NE(Object(2), nullptr);
    EXPECT_EQ(Object(2)->width, Object(1)->width);
    EXPECT_STREQ(Object(2)->block.text, Object(1)->block.text);
    // Equal text at different addresses: the copy has its own string, so freeing one object cannot
    // pull the text from under the other.
    EXPECT_NE(Object(2)->block.text, Object(1)->block.text);
    texttest::Result copy = texttest::Run("CopyTextObject", {Arg::Of(automatic.handle), Arg()});
    ASSERT_NE(copy.handle, nullptr);
    EXPECT_NE(copy.handle, automatic.handle);
    struct Case {
        const char *command;
        std::vector<Arg> args;
        int32_t error;
    };
    // Ids 3 and 7 are not created in this test, so 7 stands for a missing object and 3 must still
    // be missing after the failed creates.
    const Case cases[] = {
        {"CopyTextObject", {1, 1}, ERR_WRONGUSAGE},
        {"CopyTextObject", {7, 3}, ERR_FINDTEXTOBJECT},
        {"FreeTextObject", {7}, ERR_FINDTEXTOBJECT},
        {"FreeTextObject", {Arg::Of(reinterpret_cast<void *>(0x10))}, ERR_FINDARRAY},
        {"CreateTextObject", {3, "x", TEXTALIGN_LEFT, -1}, ERR_WRONGUSAGE},
        {"CreateTextObject", {3, "x", TEXTALIGN_LEFT, 0, 2}, ERR_WRONGUSAGE},
        {"CreateTextObject", {3, "x", Arg::Fields({{"encoding", 5}})}, ERR_WRONGUSAGE},
        {"CreateTextObject", {3, "[bx]"}, ERR_UNKTEXTFMT},
        {"CreateTextObject", {3}, ERR_MISSINGPARAMTR},
    };
    for (const Case &c : cases) EXPECT_EQ(texttest::Run(c.command, c.args).error, c.error) << c.command;
    EXPECT_EQ(Object(3), nullptr);  // a failed create leaves no object
    // Run again on its own because gErrorArgNumber is global and the later failures in the table
    // may have changed it.
    texttest::Run("FreeTextObject", {7});
    EXPECT_EQ(gErrorArgNumber, 7);
    // A locked object can be neither replaced nor freed.
    Object(2)->lockCount = 1;
    EXPECT_EQ(texttest::Run("CreateTextObject", {2, "y"}).error, ERR_LOCKEDOBJ);
    EXPECT_EQ(texttest::Run("FreeTextObject", {2}).error, ERR_LOCKEDOBJ);
    // Here the lock is on the destination: copying over object 2 would replace it.
    EXPECT_EQ(texttest::Run("CopyTextObject", {1, 2}).error, ERR_LOCKEDOBJ);
    Object(2)->lockCount = 0;
    EXPECT_EQ(texttest::Run("FreeTextObject", {2}).error, 0);
    EXPECT_EQ(Object(2), nullptr);
    // Options table: colour, alignment and wrap.
    EXPECT_EQ(texttest::Run("CreateTextObject", {4, "aa bb", Arg::Fields({{"color", 0xFF0000}, {"wordwrap", 24}})}).error, 0);
    ASSERT_NE(Object(4), nullptr);
    EXPECT_EQ(Object(4)->block.style.colour, 0xFF0000u);
    EXPECT_EQ(Object(4)->height, 17);  // two lines
    // Setting the lowest bit on both sides leaves the last bit of blue out of the comparison.
    EXPECT_EQ(ReadBitMapPixel(Object(4)->bitmap, 0, 2, 0) | 1, 0xFF0000u | 1);
    // Anti-aliasing asked of topaz.
    texttest::Run("SetFontStyle", {TEXTSTYLE_ANTIALIAS});
    EXPECT_EQ(texttest::Run("CreateTextObject", {5, "x"}).error, ERR_ANTIALIAS);
    texttest::Run("SetFont", {":::default_sans", 20});
    texttest::Run("SetFontStyle", {TEXTSTYLE_ANTIALIAS});
    EXPECT_EQ(texttest::Run("CreateTextObject", {5, "x"}).error, 0);
    ASSERT_NE(Object(5), nullptr);
    EXPECT_NE(Object(5)->alpha, nullptr);
    texttest::Run("SetFontStyle", {1});
    texttest::Run("SetFont", {":::default_bitmap", 8});
    // Shutdown frees every object.
    FreeTextLibrary(texttest::TextMachine());
    EXPECT_EQ(gTextObjectList, nullptr);
    // Registers the library again so that later tests in this process find it working.
    EXPECT_EQ(RegisterTextLibrary(texttest::TextMachine()), 0);
}

}  // namespace
