// The image operations that split large pictures into bands of rows on
// helper threads, on pictures large enough to be split, against their
// one-thread scalar rules (run under ThreadSanitizer in CI).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/kernels/effects.h"
#include "imaging/kernels/yuv.h"
#include "imaging/ops/distort.h"
#include "imaging/ops/tone.h"
#include "imaging/tests/support/convolve_twice.h"
#include "imaging/tests/support/op_images.h"

namespace {

constexpr int32_t kW = 640, kH = 480;  // 300K pixels: split into bands

TEST(OpsThreads, ConvolutionAndModulation) {
    UseFormat(PIXFMT_ARGB32);
    for (int32_t letter : {'b', 's', 'g'}) {
        vlConvolveJob job{};
        job.letter = letter;
        job.radius = 2;
        job.sigma = 1;
        // The last argument selects the variant in blocks, used here for the sharpening letter
        // alone.
        EXPECT_TRUE(ConvolveBothWaysAgree(job, kW, kH, 1, letter == 's')) << char(letter);
    }
    vlBitMap *a = RandomBitMap(kW, kH, 2), *b = RandomBitMap(kW, kH, 2);
    vlModulateJob job{};
    job.width = kW;
    job.height = kH;
    job.pixelsPerRow = a->bytesPerRow / 4;
    job.pixelFormat = PIXFMT_ARGB32;
    job.brightness = 110;
    job.saturation = 90;
    job.hue = 130;
    // The job changes nothing but its pixel pointer between the two calls. Both pictures come from
    // seed 2, so equal results mean equal rules.
    job.pixels = reinterpret_cast<uint32_t *>(a->pixels);
    ModulatePixels(&job);
    job.pixels = reinterpret_cast<uint32_t *>(b->pixels);
    ModulatePixelsReference(&job);
    EXPECT_EQ(Words(a, kW, kH), Words(b, kW, kH));
    FreeBitMap(a);
    FreeBitMap(b);
}

TEST(OpsThreads, SwirlRippleYuvAndDistortion) {
    UseFormat(PIXFMT_ARGB32);
    // The swirl and the ripple share these tables; static keeps them off the stack.
    static double sine[kEffectTableSize], cosine[kEffectTableSize];
    std::vector<uint32_t> p(static_cast<size_t>(kW) * kH), q;
    // The multiplication scatters neighbouring indexes over the colour range, so a pixel taken
    // from the wrong place is very likely to differ. The mask keeps the highest byte 0.
    for (size_t i = 0; i < p.size(); i++) p[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFFu;
    q = p;
    vlSwirlJob s{};
    s.sine = sine;
    s.cosine = cosine;
    InitSwirl(&s);
    s.width = kW;
    s.height = kH;
    s.pixelFormat = PIXFMT_ARGB32;
    s.srcPixelsPerRow = s.dstPixelsPerRow = kW;
    s.dstPixels = p.data();
    SwirlStep(&s, 200);
    s.dstPixels = q.data();
    SwirlStepReference(&s, 200);
    // The ripple below starts from these two results. If they differ, its comparison starts from
    // unequal pictures and is likely to fail as well.
    EXPECT_EQ(p, q);

    std::vector<int32_t> dist(p.size());
    vlWaterJob w{};
    w.distances = dist.data();
    w.sine = sine;
    w.wavelength = 16;
    w.amplitude = 2;
    w.halfFrames = 1;
    w.width = kW;
    w.height = kH;
    w.pixelFormat = PIXFMT_ARGB32;
    w.centreX = kW / 2;
    w.centreY = kH / 2;
    // The larger of the two centre coordinates, 320 and 240.
    w.maxDistance = kW / 2;
    w.srcPixelsPerRow = w.dstPixelsPerRow = kW;
    InitWaterRipple(&w);
    // Copied after InitWaterRipple, so both jobs share the prepared distances and differ just in
    // their target.
    vlWaterJob w2 = w;
    w.dstPixels = p.data();
    WaterRippleStep(&w, -1);
    w2.dstPixels = q.data();
    WaterRippleStepReference(&w2, -1);
    EXPECT_EQ(p, q);

    // The two colour planes have half the width and half the height: 320 x 240 = 76,800 bytes, a
    // quarter of the 307,200 of the full plane. Their pitch is therefore kW / 2.
    std::vector<uint8_t> y(p.size()), u(p.size() / 4), v(p.size() / 4);
    for (size_t i = 0; i < y.size(); i++) y[i] = static_cast<uint8_t>(i * 7);
    for (size_t i = 0; i < u.size(); i++) {
        u[i] = static_cast<uint8_t>(i * 3);
        v[i] = static_cast<uint8_t>(i * 5);
    }
    const uint8_t *planes[3] = {y.data(), u.data(), v.data()};
    const int32_t pitches[3] = {kW, kW / 2, kW / 2};
    vlYuvJob yj{};
    yj.planes = planes;
    yj.pitches = pitches;
    yj.srcWidth = yj.dstWidth = kW;
    yj.srcHeight = yj.dstHeight = kH;
    yj.outputRowLength = kW;
    yj.pixelFormat = PIXFMT_ARGB32;
    yj.bytesPerPixel = 4;
    yj.output = p.data();
    ConvertYuv(&yj);
    yj.output = q.data();
    ConvertYuvReference(&yj);
    EXPECT_EQ(p, q);

    vlBitMap *b = RandomBitMap(kW, kH, 3);
    const double args[4] = {0.05, 0, -0.02, 1.0};
    vlDistortSampler src{kW, kH, 0, 0, reinterpret_cast<uint32_t *>(b->pixels), b->bytesPerRow / 4};
    std::vector<uint32_t> out[2];
    // Round 0 runs the fast version and round 1 the reference, each with its own job, coefficients
    // and output.
    for (int k = 0; k < 2; k++) {
        vlDistortSampler tgt{};
        vlDistortJob job{};
        job.method = DISTORT_BARREL;
        job.argCount = 4;
        job.args = args;
        job.smooth = 1;
        job.source = &src;
        job.target = &tgt;
        DistortCoefficients(&job);
        ASSERT_EQ(job.error, 0);
        out[k].assign(p.size(), 0);
        // The coefficients are computed while the target is still empty; its size and buffer
        // follow here. The job holds a pointer to tgt, so it sees the new values without being set
        // again.
        tgt = vlDistortSampler{kW, kH, 0, 0, out[k].data(), kW};
        job.bytesPerPixel = 4;
        job.pixelFormat = PIXFMT_ARGB32;
        if (k == 0) DistortPixels(&job);
        else DistortPixelsReference(&job);
    }
    EXPECT_EQ(out[0], out[1]);
    FreeBitMap(b);
}

}  // namespace
