// The border of a turned plain brush on a layer: the draw library's edge of
// a box of the brush's size, turned with it, crisp and of the border's
// colour; a brush with a mask keeps the border that follows its outline.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "display/layers/layer_record.h"
#include "display/tests/support/layer_harness.h"
#include "draw/box_border.h"
#include "draw/draw_library.h"
#include "runtime/core/errors.h"

using namespace layertest;

namespace {

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBack = 0x203040;

class BoxBorder : public LayersTest {
protected:
  void SetUp() override {
    LayersTest::SetUp();
    static const int32_t registered = RegisterDrawLibrary(Machine());
    ASSERT_EQ(registered, 0);
  }
};

// Where (px, py) lies against the box of half-sizes (hw, hh) centred at
// (cx, cy) and turned by `degrees` (clockwise on the screen): its local
// coordinates.
void Local(double px, double py, double cx, double cy, double degrees,
           double *u, double *v) {
  const double a = degrees * M_PI / 180, dx = px - cx, dy = py - cy;
  *u = dx * std::cos(a) + dy * std::sin(a);
  *v = -dx * std::sin(a) + dy * std::cos(a);
}

TEST_F(BoxBorder, ATurnedPlainBrushGetsTheEdgeOfItsBox) {
  LayersDisplay d(64, 48);
  ASSERT_EQ(MakeBrush(1, 20, std::vector<uint32_t>(200, kRed)), 0);
  ASSERT_EQ(Error("DisplayBrush", {1, 30, 20,
                                   Value::Fields({{"rotate", 30},
                                                  {"anchorx", 0.5},
                                                  {"anchory", 0.5},
                                                  {"border", 1},
                                                  {"bordersize", 3},
                                                  {"bordercolor", kGreen}})}),
            0);
  vlLayer *l = d.Layer(1);
  RefreshDisplayRect(Machine(), 0, 0, 64, 48);
  ASSERT_NE(l->display->border.bitmap, nullptr);
  EXPECT_NE(l->display->border.mask, nullptr);
  EXPECT_EQ(l->display->border.alpha, nullptr);
  EXPECT_TRUE(CompositeDiffers(d.display).empty());
  // Every pixel is the brush, the border or the background (a crisp
  // edge); the border lies in a band of the box grown by 3 (a pixel of
  // rounding either way), and each side's middle has border.
  int32_t sides[4] = {0, 0, 0, 0};
  double angle = 0;
  for (int32_t y = 0; y < 48; y++)
    for (int32_t x = 0; x < 64; x++) {
      const uint32_t c = d.At(x, y) & 0xFFFFFF;
      ASSERT_TRUE(c == kRed || c == kGreen || c == kBack)
          << x << "," << y << " " << std::hex << c;
      if (c != kGreen)
        continue;
      // The turn's sense as the layer engine draws it: try both.
      double u, v, u2, v2;
      Local(x + 0.5, y + 0.5, 30, 20, 30, &u, &v);
      Local(x + 0.5, y + 0.5, 30, 20, -30, &u2, &v2);
      const bool inA = std::fabs(u) <= 14 && std::fabs(v) <= 9 &&
                       (std::fabs(u) >= 9 || std::fabs(v) >= 4);
      const bool inB = std::fabs(u2) <= 14 && std::fabs(v2) <= 9 &&
                       (std::fabs(u2) >= 9 || std::fabs(v2) >= 4);
      ASSERT_TRUE(inA || inB) << x << "," << y;
      if (angle == 0)
        angle = inA ? 30 : -30;
      Local(x + 0.5, y + 0.5, 30, 20, angle, &u, &v);
      if (std::fabs(v) < 3)
        sides[u < 0 ? 0 : 1]++;
      if (std::fabs(u) < 6)
        sides[v < 0 ? 2 : 3]++;
    }
  for (int32_t s : sides)
    EXPECT_GT(s, 3);
  // A border colour with a transparency byte: an alpha channel of its
  // opacity where the edge is.
  ASSERT_EQ(Error("SetLayerStyle",
                  {1, Value::Fields({{"bordercolor", int32_t(0x8000FF00)}})}),
            0);
  RefreshDisplayRect(Machine(), 0, 0, 64, 48);
  ASSERT_NE(l->display->border.alpha, nullptr);
  EXPECT_EQ(l->display->border.mask, nullptr);
  EXPECT_TRUE(CompositeDiffers(d.display).empty());
}

TEST_F(BoxBorder, AMaskedBrushKeepsTheBorderOfItsOutline) {
  LayersDisplay d(64, 48);
  // Type 28: a mask from the colours' top bytes.
  std::vector<uint32_t> pixels(200, 0xFF000000u | kRed);
  pixels[0] = kRed;
  ASSERT_EQ(MakeBrush(1, 20, pixels, 28), 0);
  ASSERT_EQ(Error("DisplayBrush", {1, 30, 20,
                                   Value::Fields({{"rotate", 30},
                                                  {"border", 1},
                                                  {"bordersize", 3},
                                                  {"bordercolor", kGreen}})}),
            0);
  RefreshDisplayRect(Machine(), 0, 0, 64, 48);
  const vlLayer *l = d.Layer(1);
  ASSERT_NE(l->display->border.bitmap, nullptr);
  EXPECT_EQ(l->display->border.mask, nullptr);
  EXPECT_NE(l->display->border.alpha, nullptr);
  EXPECT_TRUE(CompositeDiffers(d.display).empty());
}

TEST(BoxBorderRenderer, RefusesEmptyBoxesAndPictures) {
  const double turn[4] = {0.8, 0.6, -0.6, 0.8};
  vlBitMap *b = nullptr;
  vlMask *m = nullptr;
  EXPECT_EQ(RenderBoxBorder(turn, 0.5, 0.5, 0, 10, 0, 3, 20, 20, &b, &m),
            ERR_WRONGUSAGE);
  EXPECT_EQ(RenderBoxBorder(turn, 0.5, 0.5, 10, 10, 0, 3, 0, 20, &b, &m),
            ERR_WRONGUSAGE);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(m, nullptr);
}

} // namespace
