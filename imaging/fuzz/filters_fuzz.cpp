// Filter and tone parameters from arbitrary bytes on small pictures: any
// radius, sigma, kernel letter, block size, wavelength, amplitude, phase,
// centre, angle and factor must run without faults or hangs, and the fast
// convolution must give the scalar rule's bits.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "imaging/fuzz/fuzz_reader.h"
#include "imaging/ops/convolve.h"
#include "imaging/ops/filters.h"
#include "imaging/ops/image_frame.h"
#include "imaging/ops/tone.h"
#include "imaging/tests/support/convolve_twice.h"
#include "imaging/tests/support/op_images.h"

namespace {

// A radius or sigma: small values usually, raw doubles sometimes.
double Real(FuzzReader &in) {
    const uint8_t kind = in.Take<uint8_t>();
    if (kind & 1) return in.Take<double>();
    return static_cast<double>(static_cast<int8_t>(kind)) / 8;
}

void CompareConvolution(FuzzReader &in, int32_t w, int32_t h) {
    const int32_t letters[5] = {'b', 'e', 'g', 's', 'x'};
    vlConvolveJob job{};
    job.letter = letters[in.Take<uint8_t>() % 5];
    job.radius = Real(in);
    job.sigma = Real(in);
    if (!(job.radius > 0)) job.radius = 0;
    if (job.radius == 0) job.sigma = 1;
    if (!ConvolveBothWaysAgree(job, w, h, 3, in.Take<uint8_t>() & 1)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzReader in{data, size};
    UseFormat(10 + in.Take<uint8_t>() % 4);
    const uint8_t op = in.Take<uint8_t>();
    const int32_t w = in.Take<uint8_t>() % 24 + 1, h = in.Take<uint8_t>() % 24 + 1;
    vlBitMap *b = RandomBitMap(w, h, op);
    vlMask *m = op & 0x40 ? RandomMask(w, h, 1) : nullptr;
    vlAlphaChannel *a = op & 0x80 ? RandomAlpha(w, h, 2) : nullptr;
    switch (op % 16) {
    case 0: CompareConvolution(in, w, h); break;
    case 1: {
        const int32_t letters[4] = {'b', 'e', 'g', 's'};
        ConvolveBitMap(letters[in.Take<uint8_t>() % 4], b, a, w, h, Real(in), Real(in), nullptr);
        break;
    }
    case 2: {
        // The window grows with the square of the radius: keep it small.
        OilPaintBitMap(b, w, h, static_cast<double>(in.Take<uint8_t>() % 16) / 2);
        break;
    }
    case 3: CharcoalBitMap(b, a, w, h, Real(in), Real(in)); break;
    case 4: PixelateBitMap(b, m, a, w, h, in.Take<int32_t>()); break;
    case 5: {
        const int32_t wl = in.Take<int32_t>(), amp = in.Take<int32_t>(), phase = in.Take<int32_t>();
        WaterRippleBitMap(b, m, a, w, h, wl, amp, phase, Real(in), Real(in));
        break;
    }
    case 6: SwirlBitMap(b, m, a, w, h, in.Take<int32_t>()); break;
    case 7: MonochromeBitMap(b, w, h, in.Take<uint8_t>() & 1); break;
    case 8: ModulateBitMap(b, w, h, Real(in), Real(in), in.Take<double>()); break;
    case 9: GammaBitMap(b, w, h, Real(in), Real(in), Real(in)); break;
    case 10: SepiaBitMap(b, w, h, in.Take<int32_t>()); break;
    case 11: ContrastBitMap(b, w, h, in.Take<uint8_t>() & 1, in.Take<uint8_t>() % 4, nullptr); break;
    case 12: TintBitMap(b, 0, 0, w, h, in.Take<uint32_t>(), in.Take<uint8_t>()); break;
    case 13: SolarizeBitMap(b, w, h, in.Take<int32_t>()); break;
    case 14: {
        // The shadow's channel grows by the radius on every side and its blur
        // has 2 x radius + 1 taps: the work is cubic in the radius, so keep
        // it small here (huge radii are refused by size, in the tests).
        double radius = Real(in);
        if (radius > 64) radius = std::fmod(radius, 64.0);
        vlAlphaChannel *s = MakeShadowAlpha(a, m, 0, 0, w, h, radius, Real(in), in.Take<uint8_t>(),
                                            in.Take<uint8_t>() & 1, in.Take<uint8_t>() & 1);
        if (s) FreeAlphaChannel(s);
        break;
    }
    default: {
        vlBitMap *src = RandomBitMap(w, h, 9);
        MixBitMaps(b, src, m, 0, 0, 0, 0, w, h, in.Take<uint8_t>(), a, w, h);
        FreeBitMap(src);
        break;
    }
    }
    FreeBitMap(b);
    if (m) FreeMask(m);
    if (a) FreeAlphaChannel(a);
    return 0;
}
