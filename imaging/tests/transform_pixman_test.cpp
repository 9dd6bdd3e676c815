// The bilinear transform against pixman's BILINEAR filter with the same
// inverse matrix: both sample at target pixel centres, so inside the
// source (where no edge clamping or repeat rule applies) the pictures agree
// within 2 per channel (pixman weighs with 7-bit fractions and a
// fixed-point matrix). The picture is smooth so that those roundings stay
// small; nearest sampling of a smooth turn is checked the same way.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/kernels/transform.h"
#include "imaging/tests/support/kernel_jobs.h"

#ifdef VL_HAVE_PIXMAN
#include "imaging/tests/support/pixman_reference.h"

namespace {

struct Turn {
    double degrees, scale, shear;
};

TEST(TransformAgainstPixman, InteriorWithinTwo) {
    const int32_t w = 320, h = 200;
    std::vector<uint32_t> src(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) {
            const uint32_t r = static_cast<uint32_t>(x * 255 / (w - 1));
            const uint32_t g = static_cast<uint32_t>(y * 255 / (h - 1));
            const uint32_t b =
                static_cast<uint32_t>(128 + 100 * std::sin(x / 9.0) * std::cos(y / 7.0));
            src[static_cast<size_t>(y) * w + x] = r << 16 | g << 8 | b;
        }
    const Turn turns[] = {{30, 1, 0}, {-17, 1.5, 0}, {123, 0.7, 0}, {45, 1, 0.3}, {200, 2.2, -0.2}};
    for (const Turn &t : turns) {
        const double a = t.degrees * 3.14159265358979323846 / 180;
        const double m0 = std::cos(a) * t.scale, m1 = std::sin(a) * t.scale;
        const double m2 = -std::sin(a) * t.scale + t.shear, m3 = std::cos(a) * t.scale;
        const int32_t tw = 400, th = 400;
        // The source centre to the target centre.
        const double m[6] = {
            m0, m1, m2, m3, tw / 2.0 - (m0 * w + m2 * h) / 2, th / 2.0 - (m1 * w + m3 * h) / 2};
        const double det = m0 * m3 - m2 * m1, i = 1 / det;
        const double ia = m3 * i, ib = -m1 * i, ic = -m2 * i, id = m0 * i;
        const double ie = -(ia * m[4]) - ic * m[5], iff = -(m[4] * ib) - m[5] * id;
        for (int smooth = 0; smooth < 2; smooth++) {
            std::vector<uint32_t> ours(static_cast<size_t>(tw) * th, 0), theirs(ours.size(), 0);
            std::vector<uint8_t> mask(static_cast<size_t>(tw / 8 + 1) * th, 0);
            vlTransformJob job =
                PixelJob<vlTransformJob>(src.data(), w, h, w, ours.data(), tw, th, tw, smooth);
            job.dstMask = mask.data();
            job.dstMaskBytesPerRow = tw / 8 + 1;
            job.matrix = m;
            TransformPixels(&job);

            pixman_image_t *ps = PixmanTransformSource(src.data(), w, h, w * 4, m, smooth);
            pixman_image_t *pd =
                pixman_image_create_bits(PIXMAN_x8r8g8b8, tw, th, theirs.data(), tw * 4);
            pixman_image_composite32(PIXMAN_OP_SRC, ps, nullptr, pd, 0, 0, 0, 0, 0, 0, tw, th);
            pixman_image_unref(ps);
            pixman_image_unref(pd);

            int worst = 0, compared = 0;
            for (int32_t y = 0; y < th; y++)
                for (int32_t x = 0; x < tw; x++) {
                    const double sx = ia * (x + 0.5) + ic * (y + 0.5) + ie - (smooth ? 0.5 : 0);
                    const double sy = ib * (x + 0.5) + id * (y + 0.5) + iff - (smooth ? 0.5 : 0);
                    if (sx < 0.1 || sy < 0.1 || sx > w - 1.1 || sy > h - 1.1) continue;
                    // Nearest: away from the borders between source pixels,
                    // where fixed point may fall either way.
                    if (!smooth && (std::fabs(sx - std::round(sx)) < 0.01 ||
                                    std::fabs(sy - std::round(sy)) < 0.01))
                        continue;
                    compared++;
                    ASSERT_TRUE(
                        (mask[static_cast<size_t>(y) * (tw / 8 + 1) + x / 8] >> (7 - x % 8)) & 1);
                    const uint32_t p = ours[static_cast<size_t>(y) * tw + x];
                    const uint32_t q = theirs[static_cast<size_t>(y) * tw + x];
                    for (int s = 0; s < 24; s += 8) {
                        const int d = std::abs(static_cast<int>((p >> s) & 0xFF) -
                                               static_cast<int>((q >> s) & 0xFF));
                        worst = d > worst ? d : worst;
                    }
                }
            EXPECT_GT(compared, 10000) << t.degrees;
            EXPECT_LE(worst, smooth ? 2 : 0) << t.degrees << " degrees, smooth " << smooth;
        }
    }
}

}  // namespace

#else
// Without pixman the exact checks cannot run: that fails, it is not skipped.
TEST(TransformAgainstPixman, NeedsPixman) {
    FAIL() << "pixman-1 was not found at configure time: these exact checks cannot run "
              "(scripts/setup.sh installs libpixman-1-dev)";
}
#endif
