// The kernels do not clip; a checked build catches a caller that did not
// clip before anything is written out of bounds. In other builds these
// tests only check that in-bounds calls pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imaging/blit.h"
#include "imaging/kernels/coverage.h"
#include "imaging/kernels/pen.h"
#include "imaging/kernels/polygon_fill.h"
#include "imaging/plane_ops.h"

namespace {

// Calls the drawing kernels at the edges of small planes, first with rectangles that just fit,
// then with ones that stick out by a little and have to abort the process. Each test builds its
// own planes, so no state passes between tests. The bitmap and mask are 20 wide over rows with
// room for 24, so x 20 to 23 lies in the row's storage but outside the picture. The vectors stand
// before the bitmap and mask because members are initialised in declaration order and the latter
// two keep pointers into them.
struct Planes {
    std::vector<uint32_t> px = std::vector<uint32_t>(24 * 16, 0);
    std::vector<uint8_t> bits = std::vector<uint8_t>(3 * 16, 0);
    std::vector<uint8_t> bytes = std::vector<uint8_t>(24 * 16, 0);
    vlBitMap bm{20, 16, reinterpret_cast<uint8_t *>(px.data()), 24 * 4, 4, PIXFMT_ARGB32};
    vlMask mask{bits.data(), 20, 16, 3, 0};
};

TEST(KernelContract, InBoundsCallsPass) {
    Planes a, b;
    BltBitMap(&a.bm, 0, 0, &b.bm, 0, 0, 20, 16, 0);
    // Both extents end exactly on the limit: 4 + 16 = 20 columns and 2 + 14 = 16 rows.
    BltMask(&a.bm, 4, 2, &b.bm, 0, 0, 16, 14, &a.mask);
    BltMaskToMask(&a.mask, 1, 1, &b.mask, 0, 0, 19, 15, MASKOR);
    RectFillBitMap(&a.bm, 19, 15, 1, 1, 0);
    BltBitMap(&a.bm, -5, -5, &b.bm, 30, 30, 0, 0, 0);  // empty: never checked
    SUCCEED();
}

#ifdef VL_CHECKED_BUILD

class KernelContractDeathTest : public ::testing::Test {
protected:
    // The threadsafe style starts the test program afresh for a death statement instead of
    // continuing in a forked copy, which matters once threads exist.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(KernelContractDeathTest, UnclippedBlitsAbort) {
    Planes a, b;
    // The second rectangle ends at 5 + 20 = 25, past width 20, while the first fits.
    EXPECT_DEATH(BltBitMap(&a.bm, 0, 0, &b.bm, 5, 0, 20, 16, 0), "BltBitMap: unclipped");
    EXPECT_DEATH(BltBitMap(&a.bm, -1, 0, &b.bm, 0, 0, 4, 4, 0), "BltBitMap: unclipped");
    EXPECT_DEATH(BltMask(&a.bm, 0, 10, &b.bm, 0, 0, 4, 7, &a.mask), "BltMask: unclipped");
    EXPECT_DEATH(BltTemplate(&a.mask, 17, 0, &b.bm, 0, 0, 4, 4, 0), "BltTemplate: unclipped");
    EXPECT_DEATH(RectFillBitMap(&a.bm, 0, 15, 1, 2, 0), "RectFillBitMap: unclipped");
}

TEST_F(KernelContractDeathTest, UnclippedPlaneOperationsAbort) {
    Planes a, b;
    // 5 + 16 = 21 is one column past the mask's width, though still within its 24 bits of row
    // storage.
    EXPECT_DEATH(BltMaskToMask(&a.mask, 3, 0, &b.mask, 5, 0, 16, 1, MASKOR), "BltMaskToMask: unclipped");
    EXPECT_DEATH(FillMaskRect(&a.mask, 0, -1, 3, 3, MASKVISIBLE), "FillMaskRect: unclipped");
    // A bare plane has no width, so the row length is the limit: 20 + 5 = 25 against 24.
    EXPECT_DEATH(FillPlaneRect(a.bytes.data(), 20, 0, 5, 1, 24, 0), "FillPlaneRect: unclipped");
    vlAlphaPlaneJob job = {a.bytes.data(), 0, 0, b.bytes.data(), 22, 0, 4, 1, 24, 24, 0, 0};
    EXPECT_DEATH(BltAlphaPlane(&job), "BltAlphaPlane: unclipped");
    const vlAlphaMaskRect r = {0, 0, 20, 0, 8, 1};
    EXPECT_DEATH(AlphaToMask(a.bytes.data(), a.bits.data(), 24, 3, MASKVISIBLE, &r), "AlphaToMask: unclipped");
    vlClipMaskJob clip{};
    clip.clipData = a.bits.data();
    clip.targetData = b.bits.data();
    clip.clipX = 4;  // the output starts left of the clip mask
    clip.width = 2;
    clip.height = 1;
    clip.maskBytesPerRow = 3;
    clip.clipBytesPerRow = 3;
    EXPECT_DEATH(ApplyClipMask(&clip), "ApplyClipMask: unclipped");
}

TEST_F(KernelContractDeathTest, UnclippedPensCoverageAndPolygonsAbort) {
    Planes a;
    vlPen pen{};
    pen.pixels = a.px.data();
    pen.pixelsPerRow = 24;
    pen.bytesPerPixel = 4;
    pen.level = 255;
    EXPECT_DEATH(PlotPenPixel(&pen, 24, 0), "PlotPenPixel");
    // Row 3 at x = -1 would be word 3 * 24 - 1 = 71, inside the buffer, so the coordinate itself
    // has to be tested.
    EXPECT_DEATH(PlotPenPixel(&pen, -1, 3), "PlotPenPixel");
    vlCoverageJob job{};
    job.dstPixels = a.px.data();
    job.dstPixelsPerRow = 24;
    job.coverage = a.bytes.data();
    job.coverageBytesPerRow = 24;
    job.dstX = 20;
    job.width = 5;
    job.height = 1;
    job.mode = VL_COVER_BLEND;
    EXPECT_DEATH(BlendColorThroughCoverage(&job), "BlendColorThroughCoverage: unclipped");
    int32_t scratch[3];
    // One vertex with a coordinate of -2 is enough; the other two lie inside the plane.
    const vlPoint tri[3] = {{-2, 0}, {5, 5}, {0, 5}};
    EXPECT_DEATH(FillPolygonIntoMask(a.bits.data(), 3, scratch, tri, 3), "FillPolygonIntoMask");
}

#endif

}  // namespace
