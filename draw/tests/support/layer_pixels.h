// What the shape and path layer tests compare: the pixels of a small
// display, and the same drawing made on a display without layers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "display/tests/support/layer_harness.h"
#include "draw/draw_library.h"
#include "draw/draw_style.h"

namespace drawlayertest {

using namespace layertest;

constexpr int32_t kWidth = 64, kHeight = 48;
constexpr int32_t kBackground = 0x203040;

// The colours of the kWidth x kHeight top-left pixels.
inline std::vector<uint32_t> Pixels(const vlBitMap *b) {
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < kHeight; y++)
        for (int32_t x = 0; x < kWidth; x++) out.push_back(ReadBitMapPixel(b, x, y, 0) & 0xFFFFFF);
    return out;
}

// The pixels of a display without layers after the command (which must
// draw something).
inline std::vector<uint32_t> DrawnWithoutLayers(const char *command, const std::vector<Value> &args) {
    OffscreenDisplay display(kWidth, kHeight, {{"color", kBackground}});
    EXPECT_EQ(Error("Cls", {kBackground}), 0);
    EXPECT_EQ(Error(command, args), 0);
    std::vector<uint32_t> out = Pixels(display.display->canvas);
    EXPECT_NE(out, std::vector<uint32_t>(out.size(), kBackground));
    return out;
}

// The draw style's EDGE (blue, 3) and SHADOW (green, 5, direction 2) on.
inline void TurnOnEdgeAndShadow() {
    ASSERT_EQ(Error("SetFormStyle", {FORM_EDGE, 0x0000FF, 3}), 0);
    ASSERT_EQ(Error("SetFormStyle", {FORM_SHADOW, 0x00FF00, 5, 2}), 0);
    ASSERT_EQ(Error("SetFormStyle", {FORM_EDGE | FORM_SHADOW}), 0);
}

// The layer drawn with TurnOnEdgeAndShadow's style has them as its border
// and shadow.
inline void ExpectEdgeAndShadowOfLayer(const vlLayer *l) {
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->border.on, 1);
    EXPECT_EQ(l->border.colour, 0x0000FF);
    EXPECT_EQ(l->border.size, 3);
    EXPECT_EQ(l->shadow.on, 1);
    EXPECT_EQ(l->shadow.colour, 0x00FF00);
    EXPECT_EQ(l->shadow.size, 5);
    EXPECT_EQ(l->shadow.direction, 2);
}

// The layer tests' fixture with the draw library registered and the draw
// style reset to filled shapes.
class DrawLayersTest : public LayersTest {
protected:
    void SetUp() override {
        LayersTest::SetUp();
        static const int32_t registered = RegisterDrawLibrary(Machine());
        ASSERT_EQ(registered, 0);
        InitDrawStyle(&gDrawStyle);
        gDrawStyle.fillStyle = FILLCOLOR;
    }
    void TearDown() override {
        InitDrawStyle(&gDrawStyle);
        LayersTest::TearDown();
    }
};

}  // namespace drawlayertest
