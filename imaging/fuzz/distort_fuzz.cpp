// DistortBitMap from arbitrary bytes: any method number, argument count and
// doubles (NaN, infinities, huge values), sizes up to 32 and any planes
// must either be refused with an error code or draw without faults, and
// free everything; the fast pixel step must give the scalar walk's bits.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/fuzz/fuzz_reader.h"
#include "imaging/ops/distort.h"
#include "imaging/pixel_format.h"
#include "imaging/tests/support/op_images.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzReader in{data, size};
    UseFormat(PIXFMT_ARGB32);
    const uint8_t flags = in.Take<uint8_t>();
    const int32_t methods[6] = {DISTORT_PERSPECTIVE, DISTORT_ARC, DISTORT_POLAR, DISTORT_BARREL, 0, 13};
    const int32_t method = methods[in.Take<uint8_t>() % 6];
    const int32_t w = in.Take<uint8_t>() % 32 + 1, h = in.Take<uint8_t>() % 32 + 1;
    const int32_t count = in.Take<uint8_t>() % 18;
    std::vector<double> args(static_cast<size_t>(count) + 1);
    for (int32_t i = 0; i < count; i++) {
        // Small integers are the usual case; raw doubles reach the extremes.
        const uint8_t kind = in.Take<uint8_t>();
        args[i] = kind & 1 ? in.Take<double>() : static_cast<double>(static_cast<int8_t>(kind)) / 4;
    }
    const int32_t smooth = flags & 1;
    // Results beyond 48 x 48 are legitimate but slow in the smooth sampler.
    vlDistortSampler s{w, h, 0, 0, nullptr, 0}, t{};
    vlDistortJob probe{};
    probe.method = method;
    probe.argCount = count;
    probe.args = args.data();
    probe.source = &s;
    probe.target = &t;
    DistortCoefficients(&probe);
    if (probe.error) return 0;
    const bool large = static_cast<int64_t>(probe.outWidth) * probe.outHeight > 48 * 48;
    DistortPixels(&probe);  // frees the coefficients (draws nothing: no pixels)
    if (large) return 0;

    vlBitMap *b = RandomBitMap(w, h, flags);
    vlMask *m = flags & 2 ? RandomMask(w, h, 1) : nullptr;
    vlAlphaChannel *a = flags & 4 ? RandomAlpha(w, h, 2) : nullptr;
    vlBitMap *ob = nullptr;
    vlMask *om = nullptr;
    vlAlphaChannel *oa = nullptr;
    int32_t ow = 0, oh = 0;
    const int32_t r = DistortBitMap(b, m, a, w, h, method, count, args.data(), smooth, &ob, &om, &oa, &ow, &oh);
    if (r == 0) {
        if (!ob || (!om && !oa) || (om && oa)) std::abort();
        if (ow != ob->width || oh != ob->height) std::abort();
        FreeBitMap(ob);
        if (om) FreeMask(om);
        if (oa) FreeAlphaChannel(oa);
    } else if (ob || om || oa) {
        std::abort();
    }
    // The banded and AVX2 pixel step against the one-thread scalar walk.
    vlDistortSampler src{w, h, 0, 0, reinterpret_cast<uint32_t *>(b->pixels), b->bytesPerRow / 4};
    std::vector<uint32_t> px[2];
    std::vector<uint8_t> plane[2];
    for (int k = 0; k < 2; k++) {
        vlDistortSampler tgt{};
        vlDistortJob job{};
        job.method = method;
        job.argCount = count;
        job.args = args.data();
        job.smooth = smooth;
        job.source = &src;
        job.target = &tgt;
        DistortCoefficients(&job);
        const int64_t n = static_cast<int64_t>(job.outWidth) * job.outHeight;
        px[k].assign(static_cast<size_t>(n), 0x5A5A5A5Au);
        tgt = vlDistortSampler{job.outWidth, job.outHeight, job.outXOffset, job.outYOffset, px[k].data(), job.outWidth};
        job.srcMask = m ? m->data : nullptr;
        job.srcMaskBytesPerRow = m ? m->bytesPerRow : 0;
        job.srcAlpha = a ? a->data : nullptr;
        job.srcAlphaBytesPerRow = a ? a->bytesPerRow : 0;
        job.bytesPerPixel = 4;
        job.pixelFormat = b->pixelFormat;
        job.dstMaskBytesPerRow = job.outWidth / 8 + 1;
        plane[k].assign(static_cast<size_t>(job.dstMaskBytesPerRow) * job.outHeight, 0);
        job.dstMask = plane[k].data();
        if (k == 0) DistortPixels(&job);
        else DistortPixelsReference(&job);
    }
    if (px[0] != px[1] || plane[0] != plane[1]) std::abort();
    FreeBitMap(b);
    if (m) FreeMask(m);
    if (a) FreeAlphaChannel(a);
    return 0;
}
