// The draw library's style commands and pixel commands on selected brushes,
// masks and alpha channels and on a display's canvas.
#include <gtest/gtest.h>

#include "display/render/select_commands.h"
#include "display/tests/support/brush_harness.h"
#include "draw/draw_library.h"
#include "draw/draw_style.h"
#include "imaging/draw_state.h"
#include "imaging/positions.h"

using namespace brushtest;

namespace {

// Runs the library's commands by name, as a script would, and checks gDrawStyle, the error codes
// and the pixels that ReadPixel returns. The style tests look at the stored fields after each
// call, while the pixel tests first select a brush, mask or alpha channel, or use a display's
// canvas, and then plot and read back. The style is one global and the tags live in the shared
// machine, so SetUp resets the style and the tests that change a tag set it again themselves.
class DrawCommands : public BrushTest {
protected:
    void SetUp() override {
        BrushTest::SetUp();
        // A static initialiser runs once per process, so the commands are registered for the first
        // test and later ones reuse them.
        static const int32_t registered = RegisterDrawLibrary(Machine());
        ASSERT_EQ(registered, 0);
        InitDrawStyle(&gDrawStyle);
    }
    void TearDown() override {
        // Tests such as PlotAndReadPixelOnABrush return with their target still selected; the
        // selection has to end before the base fixture tears down.
        if (gCurrentDisplay) RunProtected({}, CmdEndSelect);
        BrushTest::TearDown();
    }
    static double Read(int32_t x, int32_t y) {
        Outcome o = Call("ReadPixel", {x, y});
        EXPECT_EQ(o.error, 0);
        // -1 matches none of the values the tests expect, so a call without a result also fails
        // the caller's comparison.
        return o.results.empty() ? -1 : o.results[0].number;
    }
};

// Runs a table of argument lists through SetFillStyle and compares the error, fill style and line
// width after each.
TEST_F(DrawCommands, FillStyleArgumentsAndRefusals) {
    // Each case starts from FILLNONE with line width 7.
    struct Case {
        std::vector<Value> args;
        int32_t error, fill, lineWidth;
    };
    const Case cases[] = {
        {{1}, 0, 1, 7},              // FILLCOLOR keeps the line width
        {{0}, 0, 0, 1},              // FILLNONE alone resets it
        {{0, 5}, 0, 0, 5},
        {{0, -3}, 0, 0, 1},          // validated
        {{4}, ERR_WRONGUSAGE, 0, 7}, // refused: the style stays as it was
        {{-1}, ERR_WRONGUSAGE, 0, 7},
        {{3, 12, 4, 5}, 0, 3, 7},
    };
    for (const Case &c : cases) {
        // This order matters: SetFillStyle with 0 alone sets the width to 1, so the 7 has to be
        // set after it.
        ASSERT_EQ(Error("SetFillStyle", {0}), 0);
        ASSERT_EQ(Error("SetLineWidth", {7}), 0);
        EXPECT_EQ(Error("SetFillStyle", c.args), c.error) << c.args[0].number;
        EXPECT_EQ(gDrawStyle.fillStyle, c.fill) << c.args[0].number;
        EXPECT_EQ(gDrawStyle.lineWidth, c.lineWidth) << c.args[0].number;
    }
    // These values come from the table's last row, {3, 12, 4, 5}, so a row added after it could
    // change them.
    EXPECT_EQ(gDrawStyle.textureBrush.id, 12);
    EXPECT_EQ(gDrawStyle.textureX, 4);
    EXPECT_EQ(gDrawStyle.textureY, 5);
    EXPECT_EQ(Error("SetFillStyle", {}), ERR_MISSINGPARAMTR);
    EXPECT_EQ(Error("SetLineWidth", {0}), ERR_WRONGUSAGE);
    // Only widths below 1 are refused; there is no upper limit at this point.
    EXPECT_EQ(Error("SetLineWidth", {100000}), 0);
    EXPECT_EQ(gDrawStyle.lineWidth, 100000);
}

TEST_F(DrawCommands, GradientFillDefaultsAndArguments) {
    // With the style alone, the gradient keeps what InitDrawStyle gave it: linear, from blue to
    // black.
    ASSERT_EQ(Error("SetFillStyle", {2}), 0);
    EXPECT_EQ(gDrawStyle.fillStyle, 2);
    EXPECT_EQ(gDrawStyle.gradient.type, GRADIENT_LINEAR);
    EXPECT_EQ(gDrawStyle.gradient.startColour, 0x0000FF);
    EXPECT_EQ(gDrawStyle.gradient.endColour, 0);
    ASSERT_EQ(Error("SetFillStyle", {2, GRADIENT_RADIAL, 0xFF0000, 0x00FF00, 30,
                                     Value::Fields({{"centerx", 0.25}, {"balance", 0.75}})}),
              0);
    EXPECT_EQ(gDrawStyle.gradient.type, GRADIENT_RADIAL);
    EXPECT_EQ(gDrawStyle.gradient.startColour, 0xFF0000);
    EXPECT_EQ(gDrawStyle.gradient.endColour, 0x00FF00);
    EXPECT_DOUBLE_EQ(gDrawStyle.gradient.centreX, 0.25);
    EXPECT_DOUBLE_EQ(gDrawStyle.gradient.balance, 0.75);
    // A bad table value refuses the call; the radial gradient stays.
    EXPECT_EQ(Error("SetFillStyle", {2, GRADIENT_CONICAL, 1, 2, 0, Value::Fields({{"border", 2.0}})}),
              ERR_WRONGUSAGE);
    // The conical type had already been read into the command's copy, which was dropped when the
    // table's border of 2.0 failed.
    EXPECT_EQ(gDrawStyle.gradient.type, GRADIENT_RADIAL);
    ASSERT_EQ(Error("SetFillStyle", {2, 1, 5, 6}), 0);  // type 1: linear at 90 degrees
    EXPECT_EQ(gDrawStyle.gradient.type, GRADIENT_LINEAR);
    EXPECT_EQ(gDrawStyle.gradient.angle, 90);
}

TEST_F(DrawCommands, FormStyleEffectsAndValidation) {
    ASSERT_EQ(Error("SetFormStyle", {32}), 0);  // SHADOW alone keeps colour, distance, direction
    // The 1 is the normal form left by InitDrawStyle; an effect is added to it and does not
    // replace it.
    EXPECT_EQ(gDrawStyle.formStyle, 1 | 32);
    EXPECT_EQ(gDrawStyle.shadowDistance, 4);
    EXPECT_EQ(gDrawStyle.shadowDirection, 3);
    struct Case {
        int32_t distance, direction, wantDistance, wantDirection;
    };
    // Distance is clamped to 1..64 (100 gives 64, 0 gives 1), but a direction outside the range
    // becomes 3. The last row follows a stored direction of 7, which shows that 3 is a fixed
    // fallback and not the previous value.
    for (const Case c : {Case{4, 9, 4, 3}, Case{100, 0, 64, 0}, Case{0, 7, 1, 7}, Case{5, -1, 5, 3}}) {
        ASSERT_EQ(Error("SetFormStyle", {32, 0x123456, c.distance, c.direction}), 0);
        EXPECT_EQ(gDrawStyle.shadowColour, 0x123456);
        EXPECT_EQ(gDrawStyle.shadowDistance, c.wantDistance);
        EXPECT_EQ(gDrawStyle.shadowDirection, c.wantDirection);
    }
    ASSERT_EQ(Error("SetFormStyle", {64, 0xAABBCC, 3}), 0);
    EXPECT_EQ(gDrawStyle.edgeColour, 0xAABBCC);
    EXPECT_EQ(gDrawStyle.edgeSize, 3);
    // The form with only a colour keeps the size of 3 set before.
    ASSERT_EQ(Error("SetFormStyle", {64, 0x111111}), 0);
    EXPECT_EQ(gDrawStyle.edgeColour, 0x111111);
    EXPECT_EQ(gDrawStyle.edgeSize, 3);
    // Four arguments set neither the colour nor the size.
    ASSERT_EQ(Error("SetFormStyle", {64, 0x222222, 9, 9}), 0);
    EXPECT_EQ(gDrawStyle.edgeColour, 0x111111);
    EXPECT_EQ(gDrawStyle.edgeSize, 3);
    ASSERT_EQ(Error("SetFormStyle", {16}), 0);
    // Shadow, edge and this last flag came from separate calls and have added up.
    EXPECT_EQ(gDrawStyle.formStyle, 1 | 16 | 32 | 64);
    EXPECT_EQ(Error("SetFormStyle", {16, 5}), ERR_TOOMANYARGS);
    // 16 | 32 is not exactly the shadow flag, so it takes the branch without parameters and the
    // extra 5 is refused.
    EXPECT_EQ(Error("SetFormStyle", {16 | 32, 5}), ERR_TOOMANYARGS);
    // The normal bit wins over the shadow bit: all effects go, and the 5, 6 and 7 are never read,
    // so the colour from the loop above remains.
    ASSERT_EQ(Error("SetFormStyle", {1 | 32, 5, 6, 7}), 0);
    EXPECT_EQ(gDrawStyle.formStyle, 1);
    EXPECT_EQ(gDrawStyle.shadowColour, 0x123456);
}

// Draws on a selected brush of 8 by 6 pixels, so valid positions run from (0, 0) to (7, 5).
TEST_F(DrawCommands, PlotAndReadPixelOnABrush) {
    OffscreenDisplay display;
    ASSERT_EQ(Error("CreateBrush", {1, 8, 6, 0x000000}), 0);
    ASSERT_EQ(Error("SelectBrush", {1}), 0);
    ASSERT_EQ(Error("Plot", {2, 3, 0xFF8000}), 0);
    EXPECT_EQ(Read(2, 3), 0xFF8000);
    EXPECT_EQ(Read(3, 3), 0);
    // 0x80 transparency blends half way over black: (255 - 128) / 256 of 0xFF.
    ASSERT_EQ(Error("Plot", {4, 4, 0x80FFFFFF}), 0);
    // Per channel 255 * 127 / 256 is 126.5, cut to 126, which is 0x7E.
    EXPECT_EQ(Read(4, 4), 0x7E7E7E);
    // Outside the target: nothing drawn, no error; ReadPixel refuses.
    EXPECT_EQ(Error("Plot", {8, 0, 0xFFFFFF}), 0);
    EXPECT_EQ(Error("Plot", {-1, 0, 0xFFFFFF}), 0);
    EXPECT_EQ(Error("ReadPixel", {8, 0}), ERR_PIXELRANGE);
    EXPECT_EQ(Error("ReadPixel", {0, -1}), ERR_PIXELRANGE);
    // Position constants resolve for a size of 1.
    ASSERT_EQ(Error("Plot", {VL_POS_RIGHT, VL_POS_BOTTOM, 0x00FF00}), 0);
    // The right and bottom constants give 8 - 1 = 7 and 6 - 1 = 5.
    EXPECT_EQ(Read(7, 5), 0x00FF00);
    ASSERT_EQ(Error("Cls", {0x0000FF}), 0);
    for (int32_t y = 0; y < 6; y++)
        for (int32_t x = 0; x < 8; x++) ASSERT_EQ(Read(x, y), 0x0000FF);
    // Looks at the brush's own picture without ReadPixel, which proves that the selection drew
    // into the brush itself.
    EXPECT_EQ(Pixel(Brush(1), 5, 5) & 0xFFFFFF, 0x0000FFu);
}

// With a mask or alpha channel selected, the same commands write visibility bits or opacity,
// steered by the runtime tags.
TEST_F(DrawCommands, MaskAndAlphaTargets) {
    OffscreenDisplay display;
    ASSERT_EQ(Error("CreateBrush", {2, 4, 4, 0}), 0);
    ASSERT_EQ(Error("SelectMask", {2}), 0);
    EXPECT_EQ(Read(1, 1), 1);  // no mask yet: every pixel counts as visible
    SetRuntimeTag(Machine(), VL_TAG_MASKMODE, MASKINVISIBLE);
    ASSERT_EQ(Error("Plot", {1, 1}), 0);  // the plot makes the mask, then clears the bit
    EXPECT_EQ(Read(1, 1), 0);
    EXPECT_EQ(Read(2, 1), 1);
    ASSERT_EQ(Error("Cls", {}), 0);  // the current mask mode: all cleared
    EXPECT_EQ(Read(2, 1), 0);
    // The tag belongs to the machine and not to the selection, so it is set back before anything
    // else draws.
    SetRuntimeTag(Machine(), VL_TAG_MASKMODE, MASKVISIBLE);
    ASSERT_EQ(RunProtected({}, CmdEndSelect), 0);

    ASSERT_EQ(Error("CreateBrush", {3, 4, 4, 0}), 0);
    ASSERT_EQ(Error("SelectAlphaChannel", {3}), 0);
    // A brush without an alpha channel reads as fully opaque.
    EXPECT_EQ(Read(0, 0), 255);
    SetRuntimeTag(Machine(), VL_TAG_ALPHAINTENSITY, 40);
    // A set intensity of 40 is stored as it is, and the colour's transparency byte of 0x80 has no
    // say.
    ASSERT_EQ(Error("Plot", {0, 0, 0x80000000}), 0);
    EXPECT_EQ(Read(0, 0), 40);
    SetRuntimeTag(Machine(), VL_TAG_ALPHAINTENSITY, VANILLACOPY);
    ASSERT_EQ(Error("Plot", {1, 0, 0x80000000}), 0);
    // With VANILLACOPY the colour decides: 255 - 0x80 = 127.
    EXPECT_EQ(Read(1, 0), 127);
    ASSERT_EQ(Error("Cls", {}), 0);
    EXPECT_EQ(Read(1, 0), 255);
    // Ends the VANILLACOPY setting, which would otherwise stay in the machine for later tests.
    SetRuntimeTag(Machine(), VL_TAG_ALPHAINTENSITY, 128);
}

TEST_F(DrawCommands, PlotAndClsOnADisplayCanvas) {
    OffscreenDisplay display(16, 12);
    ASSERT_EQ(Error("Plot", {5, 6, 0xABCDEF}), 0);
    EXPECT_EQ(Read(5, 6), 0xABCDEF);
    // The canvas is read directly as well, so an error shared by Plot and ReadPixel cannot hide.
    EXPECT_EQ(ReadBitMapPixel(display.display->canvas, 5, 6, 0) & 0xFFFFFF, 0xABCDEFu);
    // Cls ignores its colour and shows the background picture again.
    ASSERT_EQ(Error("Cls", {0xFFFFFF}), 0);
    EXPECT_EQ(Read(5, 6), 0);
    EXPECT_EQ(Error("ReadPixel", {16, 0}), ERR_PIXELRANGE);
    // Only the flag is raised, with no layers made, which is enough for Plot to refuse; it is
    // lowered again before the display is destroyed.
    display.display->layersOn = 1;
    EXPECT_EQ(Error("Plot", {1, 1}), ERR_LAYERSUPPORT2);
    display.display->layersOn = 0;
}

}  // namespace
