// Output targets on a display without a window: selecting brushes, their
// masks and alpha channels, ending selections, and the double buffer's
// buffers, refusals and suspension by a selection.
#include <gtest/gtest.h>

#include "display/render/select_commands.h"
#include "display/tests/support/brush_harness.h"
#include "imaging/blit.h"
#include "display/graphics/blit_core.h"

using namespace brushtest;

namespace {

// Switches the output of a windowless display between its background picture, brushes, masks,
// alpha channels and the double buffer, and checks the display record after each switch. A
// selection saves the display's drawing state and EndSelect restores it; a selection made during
// double buffering pauses it until EndSelect. Commands run by name through Error or as functions
// through RunProtected, both giving an error code with 0 for success. The tests write some record
// fields directly to reach a state, and undo those that would disturb later steps.
class OutputTargets : public BrushTest {};

// Ends the selection with an empty argument list and returns the error code; with nothing selected
// the result is still 0.
int32_t EndSelect() { return RunProtected({}, CmdEndSelect); }

}  // namespace

// Follows one display through nested, repeated and failed selections. The main rule is that the
// saved state is that of the display and not that of a selected brush.
TEST_F(OutputTargets, SelectionsSaveAndRestoreTheOutputState) {
    OffscreenDisplay screen;
    vlDisplay *d = screen.display;
    ASSERT_EQ(MakeBrush(1, 2, {1, 2, 3, 4}), 0);
    ASSERT_EQ(Error("CreateBrush", {2, 30, 20}), 0);
    // Five values that differ from what a fresh selection sets, so the restore further down cannot
    // pass by chance.
    d->cursorX = 5;
    d->cursorY = 6;
    d->marginLeft = 7;
    d->marginRight = 8;
    d->layersOn = 1;
    ASSERT_EQ(Error("SelectBrush", {1}), 0);
    EXPECT_EQ(d->outputKind, OUTPUT_BRUSH);
    // The brush's own bitmap is the target, not a copy of it.
    EXPECT_EQ(d->selectedPicture, Brush(1)->bitmap);
    EXPECT_EQ(d->layersOn, 0);
    EXPECT_EQ(d->cursorX, 0);
    // The brush is 2 pixels wide and the margin is its last column, 1.
    EXPECT_EQ(d->marginRight, 1);
    // Selecting it again does nothing; the saved state stays the first.
    d->cursorX = 42;
    ASSERT_EQ(Error("SelectBrush", {1}), 0);
    EXPECT_EQ(d->cursorX, 42);
    // Another brush ends the first selection before it starts.
    ASSERT_EQ(Error("SelectBrush", {2}), 0);
    // 30 - 1 = 29, the last column of the second brush.
    EXPECT_EQ(d->marginRight, 29);
    // The saved cursor is the display's 5. If the first selection had not been ended before the
    // second one saved its state, the 42 from the brush would be here.
    EXPECT_EQ(d->savedCursorX, 5);
    ASSERT_EQ(EndSelect(), 0);
    EXPECT_EQ(d->outputKind, OUTPUT_DISPLAY);
    EXPECT_EQ(gCurrentOutputTarget, d->bgpic);
    EXPECT_EQ(d->selectedPicture, nullptr);
    EXPECT_EQ(d->layersOn, 1);
    EXPECT_EQ(d->cursorX, 5);
    EXPECT_EQ(d->cursorY, 6);
    EXPECT_EQ(d->marginLeft, 7);
    EXPECT_EQ(d->marginRight, 8);
    EXPECT_EQ(EndSelect(), 0);  // nothing selected: nothing to end
    // Layers stay off from here on, which the last check of this test needs to get ERR_NOLAYERS.
    d->layersOn = 0;
    // The combo mode selects the brush's planes and keeps the value.
    ASSERT_EQ(Error("CreateBrush", {3, 4, 4, 0, Value::Fields({{"alphachannel", 1}})}), 0);
    ASSERT_EQ(Error("SelectBrush", {3, SELMODE_COMBO, 77}), 0);
    EXPECT_EQ(d->selectedAlpha, Brush(3)->alpha);
    EXPECT_EQ(gAlphaCopy, 77);
    // The selected brush refuses to change or go.
    EXPECT_EQ(Error("FreeBrush", {3}), ERR_MODIFYABR);
    ASSERT_EQ(EndSelect(), 0);
    // Failed selections: the earlier one has ended.
    ASSERT_EQ(Error("SelectBrush", {1}), 0);
    EXPECT_EQ(Error("SelectBrush", {9}), ERR_FINDBRUSH);
    // A failed selection does not bring the earlier one back; output goes to the display.
    EXPECT_EQ(d->outputKind, OUTPUT_DISPLAY);
    // The kind is changed by hand to reach the refusal and put back two lines below, so that the
    // hardware check is not hidden behind this one.
    Brush(1)->kind = BRUSHKIND_VECTOR;
    EXPECT_EQ(Error("SelectBrush", {1}), ERR_BRUSHTYPE);
    Brush(1)->kind = BRUSHKIND_BITMAP;
    Brush(1)->hardware = 1;
    EXPECT_EQ(Error("SelectBrush", {1}), ERR_HWBRUSH);
    Brush(1)->hardware = 0;
    // An animation needs a frame number as third argument. The missing argument is reported before
    // the animation is looked up, and the next line, with a frame given, gets as far as the
    // lookup.
    EXPECT_EQ(Error("SelectMask", {1, OBJ_ANIM}), ERR_MISSINGPARAMTR);
    EXPECT_EQ(Error("SelectMask", {1, OBJ_ANIM, 1}), ERR_FINDANIM);
    EXPECT_EQ(Error("SelectAlphaChannel", {1, OBJ_LAYER, 1}), ERR_LAYERRANGE);
    EXPECT_EQ(Error("SelectMask", {1, OBJ_SAMPLE}), ERR_WRONGUSAGE);
    // A picture that a display shows cannot be selected; layers mode needs layers.
    const vlObjectRef shown{d->bgpic->header.id, d->bgpic->header.handle};
    EXPECT_EQ(RunProtected({}, [&](vlVmState *s) { return SelectOutput(s, OBJ_BGPIC, &shown, OUTPUT_BRUSH, 0, 0, 0); }),
              ERR_SELECTBGPIC2);
    EXPECT_EQ(RunProtected({Nil()}, CmdSelectBGPic), ERR_NOLAYERS);
}

// Selecting a mask or an alpha channel creates nothing. The plane is made by PrepareOutputTarget,
// and until then OutputTargetNeedsPreparing returns 1, so drawing code has to prepare the target
// first.
TEST_F(OutputTargets, MasksAndAlphaChannelsAppearAtTheFirstDrawing) {
    OffscreenDisplay screen;
    vlDisplay *d = screen.display;
    ASSERT_EQ(MakeBrush(1, 2, {0x80000000u, 0x80000000u}, OBJ_ALPHACHANNEL), 0);
    ASSERT_EQ(Error("SelectMask", {1}), 0);
    EXPECT_EQ(Brush(1)->mask, nullptr);
    EXPECT_EQ(d->selectedMask, nullptr);
    ASSERT_EQ(OutputTargetNeedsPreparing(), 1);
    ASSERT_EQ(RunProtected({}, PrepareOutputTarget), 0);
    EXPECT_EQ(OutputTargetNeedsPreparing(), 0);
    ASSERT_NE(Brush(1)->mask, nullptr);
    EXPECT_EQ(d->selectedMask, Brush(1)->mask);
    EXPECT_EQ(Brush(1)->alpha, nullptr);  // a mask target keeps no alpha
    // The new mask starts with its pixels set, so the brush stays visible until something is drawn
    // into the mask.
    EXPECT_EQ(ReadBitMapPixel(Brush(1)->mask, 1, 0, 1), 1u);
    ASSERT_EQ(Error("SelectAlphaChannel", {1}), 0);
    ASSERT_EQ(RunProtected({}, PrepareOutputTarget), 0);
    ASSERT_NE(Brush(1)->alpha, nullptr);
    EXPECT_EQ(Brush(1)->mask, nullptr);
    // The alpha channel starts at 255. The 0x80 the brush was made with is gone, since preparing
    // the mask dropped the first alpha channel.
    EXPECT_EQ(Brush(1)->alpha->data[1], 255);
    ASSERT_EQ(EndSelect(), 0);
    // Preparing a brush that layers show gives them the old picture first;
    // a locked brush refuses.
    StubLayers layers;
    // The layer refers to brush 1 by its number, so at this point it would show any change made to
    // that brush.
    vlLayer *l = layers.Add(OBJ_BRUSH, {1, nullptr});
    ASSERT_EQ(Error("SelectMask", {1}), 0);
    Brush(1)->locked = 1;
    EXPECT_EQ(RunProtected({}, PrepareOutputTarget), ERR_LOCKEDOBJ);
    Brush(1)->locked = 0;
    ASSERT_EQ(RunProtected({}, PrepareOutputTarget), 0);
    // The number is now 0 and the handle is set: the layer no longer follows brush 1 but owns a
    // picture of its own.
    ASSERT_EQ(l->shownId.id, 0);
    auto *copy = static_cast<vlBrush *>(l->shownId.handle);
    // The copy has the planes from before the preparation, alpha and no mask, while brush 1 has
    // changed to a mask.
    EXPECT_NE(copy->alpha, nullptr);
    EXPECT_EQ(copy->mask, nullptr);
    EXPECT_NE(Brush(1)->mask, nullptr);
    ASSERT_EQ(EndSelect(), 0);
}

// Checks the stored setting after each call, so a refused level must leave the earlier one in
// place.
TEST_F(OutputTargets, MaskModeAndAlphaIntensity) {
    struct Case {
        Value level;
        int32_t error;
        int32_t stored;
    };
    // The order matters: 50 percent of 255 is 127.5, stored as 127, and the three refused rows
    // after it expect that 127 again. -1 is the lowest value accepted and 255 the highest.
    const Case cases[] = {{-1, 0, -1}, {255, 0, 255}, {"50%", 0, 127}, {-2, ERR_WRONGUSAGE, 127},
                          {256, ERR_WRONGUSAGE, 127}, {"150%", ERR_PERCENTFORMAT, 127}};
    for (const Case &c : cases) {
        EXPECT_EQ(Error("SetAlphaIntensity", {c.level}), c.error);
        int32_t value = 0;
        GetRuntimeTag(Machine(), VL_TAG_ALPHAINTENSITY, &value);
        EXPECT_EQ(value, c.stored);
    }
    ASSERT_EQ(Error("SetMaskMode", {99}), 0);
    int32_t mode = 0;
    GetRuntimeTag(Machine(), VL_TAG_MASKMODE, &mode);
    EXPECT_EQ(mode, 99);
    // These settings belong to the machine and not to a display, so the test ends by replacing the
    // odd values it stored.
    ASSERT_EQ(Error("SetMaskMode", {MASKVISIBLE}), 0);
    SetRuntimeTag(Machine(), VL_TAG_ALPHAINTENSITY, 128);
}

// Takes the double buffer through begin, flip, suspension and stop, then tries to begin it in
// states that forbid it.
TEST_F(OutputTargets, DoubleBufferBuffersAndRefusals) {
    OffscreenDisplay screen(64, 48);
    vlDisplay *d = screen.display;
    EXPECT_EQ(RunProtected({}, [](vlVmState *s) { return FlipDoubleBuffer(s, 0); }), ERR_NODOUBLEBUFFER);
    ASSERT_EQ(RunProtected({}, [](vlVmState *s) { return BeginDoubleBuffer(s, 0); }), 0);
    ASSERT_NE(d->backBuffer, nullptr);
    EXPECT_EQ(d->backBuffer->width, 64);
    EXPECT_EQ(d->frontBuffer->height, 48);
    EXPECT_EQ(d->outputKind, OUTPUT_BRUSH);
    // The output target is a descriptor of the double buffer and not the display's picture,
    // although the output kind is the one brushes use.
    EXPECT_EQ(gCurrentOutputTarget, d->doubleBufferDescriptor);
    EXPECT_EQ(d->selectedPicture, d->backBuffer);
    EXPECT_EQ(d->pendingRects.capacity, 1024);
    // The last pixel is 0, so the new buffer is cleared right to its end.
    EXPECT_EQ(ReadBitMapPixel(d->backBuffer, 63, 47, 0), 0u);
    EXPECT_EQ(RunProtected({}, [](vlVmState *s) { return BeginDoubleBuffer(s, 0); }), ERR_ENDDOUBLEBUFFER);
    // EndSelect must tell the double buffer from a selected brush, as both have OUTPUT_BRUSH;
    // ending it takes StopDoubleBuffer.
    EXPECT_EQ(EndSelect(), ERR_WRONGUSAGE);
    // Flip with nothing drawn copies and shows nothing.
    ASSERT_EQ(RunProtected({}, [](vlVmState *s) { return FlipDoubleBuffer(s, 0); }), 0);
    EXPECT_EQ(d->pendingRects.count, 0);
    // A selection suspends the double buffer; EndSelect returns to it.
    ASSERT_EQ(Error("CreateBrush", {1, 4, 4}), 0);
    ASSERT_EQ(Error("SelectBrush", {1}), 0);
    EXPECT_EQ(d->doubleBuffer, 0);
    EXPECT_EQ(d->doubleBufferPaused, 1);
    // While paused, the refusal names the selection that stands in the way and not the double
    // buffer; stopping is refused too until the selection has ended.
    EXPECT_EQ(RunProtected({}, [](vlVmState *s) { return BeginDoubleBuffer(s, 0); }), ERR_SELECTBRUSH);
    EXPECT_EQ(StopDoubleBuffer(Machine(), d), ERR_NODOUBLEBUFFER);
    ASSERT_EQ(EndSelect(), 0);
    EXPECT_EQ(d->doubleBuffer, 1);
    EXPECT_EQ(d->outputKind, OUTPUT_BRUSH);
    // Drawing returns to the same back buffer, which was kept during the pause.
    EXPECT_EQ(d->selectedPicture, d->backBuffer);
    // Ending it leaves the last drawn frame in the canvas.
    RectFillBitMap(d->backBuffer, 0, 0, 64, 48, 0x123456);
    ASSERT_EQ(StopDoubleBuffer(Machine(), d), 0);
    EXPECT_EQ(d->backBuffer, nullptr);
    EXPECT_EQ(d->outputKind, OUTPUT_DISPLAY);
    EXPECT_EQ(gCurrentOutputTarget, d->bgpic);
    EXPECT_EQ(ReadBitMapPixel(d->canvas, 10, 10, 0), 0x123456u);
    EXPECT_EQ(StopDoubleBuffer(Machine(), d), ERR_NODOUBLEBUFFER);
    // Refusals of displays that cannot double buffer.
    ASSERT_EQ(Error("SelectMask", {1}), 0);
    EXPECT_EQ(RunProtected({}, [](vlVmState *s) { return BeginDoubleBuffer(s, 0); }), ERR_SELECTMASK);
    // Goes straight from the mask to the alpha channel; the new selection ends the old one.
    ASSERT_EQ(Error("SelectAlphaChannel", {1}), 0);
    EXPECT_EQ(RunProtected({}, [](vlVmState *s) { return BeginDoubleBuffer(s, 0); }), ERR_SELECTALPHACHANNEL);
    ASSERT_EQ(EndSelect(), 0);
    // The flag is set directly, as no layers are needed to test the refusal, and cleared again so
    // that the next check meets its own reason.
    d->layersOn = 1;
    EXPECT_EQ(RunProtected({}, [](vlVmState *s) { return BeginDoubleBuffer(s, 0); }), ERR_LAYERSOFF);
    d->layersOn = 0;
    d->refreshHeld = 1;
    EXPECT_EQ(RunProtected({}, [](vlVmState *s) { return BeginDoubleBuffer(s, 0); }), ERR_BEGINREFRESH);
    d->refreshHeld = 0;
}

TEST_F(OutputTargets, DoubleBufferOfAScaledDisplay) {
    OffscreenDisplay screen(640, 480, {{"scalewidth", 320}, {"scaleheight", 240}, {"scalemode", 1}});
    vlDisplay *d = screen.display;
    ASSERT_TRUE(d->autoScale);
    ASSERT_EQ(RunProtected({}, [](vlVmState *s) { return BeginDoubleBuffer(s, 0); }), 0);
    // The front buffer has the size of the window, 320 x 240, while drawing still uses the
    // picture's 640 x 480. The flip converts between them.
    EXPECT_EQ(d->frontBuffer->width, 320);
    EXPECT_EQ(d->frontBuffer->height, 240);
    EXPECT_EQ(d->backBuffer->width, 640);
    // A full frame scales into the window buffer at the flip.
    RectFillBitMap(d->backBuffer, 0, 0, 640, 480, 0x00FF00);
    ASSERT_EQ(RunProtected({}, [](vlVmState *s) { return FlipDoubleBuffer(s, 0); }), 0);
    // Reading the last pixel shows that the scaled frame reaches the far corner.
    EXPECT_EQ(ReadBitMapPixel(d->frontBuffer, 319, 239, 0), 0x00FF00u);
}

// 40000 x 40000 is 1.6 billion pixels. The failure must release whichever buffer had been made and
// leave the output on the display, so that drawing can go on as before.
TEST_F(OutputTargets, AFailedDoubleBufferLeavesNoBuffers) {
    // A window buffer at a scale size far beyond what can be allocated.
    OffscreenDisplay screen(64, 48, {{"scalewidth", 40000}, {"scaleheight", 40000}, {"scalemode", 1}});
    vlDisplay *d = screen.display;
    EXPECT_EQ(RunProtected({}, [](vlVmState *s) { return BeginDoubleBuffer(s, 0); }), ERR_MEM);
    EXPECT_EQ(d->frontBuffer, nullptr);
    EXPECT_EQ(d->backBuffer, nullptr);
    EXPECT_EQ(d->doubleBuffer, 0);
    EXPECT_EQ(d->outputKind, OUTPUT_DISPLAY);
}
