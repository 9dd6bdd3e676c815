// The scaler against pixman. The scaler's source column of target column j
// is (j * step) >> 16 (no half-pixel offset); pixman samples at pixel
// centres, so each comparison gives pixman the translation that moves its
// sample point onto the scaler's: nearest then matches exactly, bilinear
// within 2 per channel (pixman weighs with 7-bit fractions).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "imaging/kernels/scale.h"
#include "imaging/tests/support/kernel_jobs.h"

#ifdef VL_HAVE_PIXMAN
#include "imaging/tests/support/pixman_reference.h"

namespace {

struct Planes {
    int32_t sw, sh, tw, th;
    std::vector<uint32_t> src, ours, theirs;
    std::vector<int32_t> colF, rowF, colS, rowS;
};

// Noise (for the exact nearest comparison) or a smooth picture (for
// bilinear: on noise pixman's own 7-bit weights drift by up to 4).
Planes Make(int32_t sw, int32_t sh, int32_t tw, int32_t th, uint32_t seed, bool smoothPicture) {
    Planes p{sw, sh, tw, th, {}, {}, {}, {}, {}, {}, {}};
    std::mt19937 rng(seed);
    p.src.resize(static_cast<size_t>(sw) * sh);
    for (int32_t y = 0; y < sh; y++)
        for (int32_t x = 0; x < sw; x++) {
            uint32_t v = rng() & 0xFFFFFF;
            if (smoothPicture) {
                const uint32_t r = static_cast<uint32_t>(x * 255 / (sw > 1 ? sw - 1 : 1));
                const uint32_t g = static_cast<uint32_t>(y * 255 / (sh > 1 ? sh - 1 : 1));
                const uint32_t b =
                    static_cast<uint32_t>(128 + 100 * std::sin(x / 7.0) * std::cos(y / 5.0));
                v = r << 16 | g << 8 | b;
            }
            p.src[static_cast<size_t>(y) * sw + x] = v;
        }
    p.ours.assign(static_cast<size_t>(tw) * th, 0);
    p.theirs.assign(static_cast<size_t>(tw) * th, 0);
    p.colF.resize(tw + 1);
    p.colS.resize(tw + 1);
    p.rowF.resize(th + 1);
    p.rowS.resize(th + 1);
    return p;
}

void RunOurs(Planes &p, int smooth) {
    vlScaleJob job =
        PixelJob<vlScaleJob>(p.src.data(), p.sw, p.sh, p.sw, p.ours.data(), p.tw, p.th, p.tw, smooth);
    job.colFractions = p.colF.data();
    job.colSteps = p.colS.data();
    job.rowFractions = p.rowF.data();
    job.rowSteps = p.rowS.data();
    ScalePixels(&job);
}

void RunPixman(Planes &p, int smooth) {
    pixman_image_t *src = PixmanScaleSource(p.src.data(), p.sw, p.sh, p.sw * 4, p.tw, p.th, smooth);
    pixman_image_t *dst =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, p.tw, p.th, p.theirs.data(), p.tw * 4);
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, p.tw, p.th);
    pixman_image_unref(src);
    pixman_image_unref(dst);
}

struct Size {
    int32_t sw, sh, tw, th;
};

TEST(ScaleAgainstPixman, NearestMatchesExactly) {
    // Row ratios whose float and 16.16 forms are exact, so that the running
    // row sum and pixman's fixed-point rows agree; column ratios of any kind.
    const Size sizes[] = {
        {4, 4, 8, 8},      {8, 8, 4, 4},      {96, 64, 128, 128},    {160, 48, 128, 96},
        {33, 40, 264, 80}, {300, 64, 75, 16}, {1280, 90, 1920, 180}, {640, 48, 333, 96},
        {7, 32, 1000, 8},  {1000, 4, 7, 16},  {1, 2, 9, 8},          {9, 1, 1, 4},
    };
    for (const Size &s : sizes) {
        Planes p = Make(s.sw, s.sh, s.tw, s.th, static_cast<uint32_t>(s.sw * 31 + s.tw), false);
        RunOurs(p, 0);
        RunPixman(p, 0);
        for (size_t i = 0; i < p.ours.size(); i++)
            ASSERT_EQ(p.ours[i] & 0xFFFFFF, p.theirs[i] & 0xFFFFFF)
                << s.sw << "x" << s.sh << " -> " << s.tw << "x" << s.th << " at pixel " << i;
    }
}

TEST(ScaleAgainstPixman, BilinearWithinTwo) {
    const Size sizes[] = {
        {2, 2, 4, 4},     {64, 48, 200, 150}, {200, 150, 64, 48}, {1280, 72, 1920, 108},
        {33, 17, 99, 50}, {1, 20, 30, 40},    {20, 1, 40, 30},    {640, 360, 641, 359},
    };
    for (const Size &s : sizes) {
        Planes p = Make(s.sw, s.sh, s.tw, s.th, static_cast<uint32_t>(s.sh * 17 + s.th), true);
        RunOurs(p, 1);
        RunPixman(p, 1);
        int worst = 0;
        for (size_t i = 0; i < p.ours.size(); i++)
            for (int sh = 0; sh < 24; sh += 8) {
                const int d = std::abs(static_cast<int>((p.ours[i] >> sh) & 0xFF) -
                                       static_cast<int>((p.theirs[i] >> sh) & 0xFF));
                worst = d > worst ? d : worst;
            }
        EXPECT_LE(worst, 2) << s.sw << "x" << s.sh << " -> " << s.tw << "x" << s.th;
    }
}

}  // namespace

#else
// Without pixman the exact checks cannot run: that fails, it is not skipped.
TEST(ScaleAgainstPixman, NeedsPixman) {
    FAIL() << "pixman-1 was not found at configure time: these exact checks cannot run "
              "(scripts/setup.sh installs libpixman-1-dev)";
}
#endif
