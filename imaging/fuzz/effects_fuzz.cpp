// Ripple and swirl parameters from arbitrary bytes (wavelength, amplitude,
// phase, centre, maximum distance, frame counts, steps, alpha and blend
// modes) on small pictures: no faults, and the fast steps must give the
// scalar rules' bits. Also pixelate, dissolve and roll records.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/fuzz/fuzz_reader.h"
#include "imaging/kernels/effects.h"

namespace {

// The three planes of one test picture, filled with a fixed pattern that depends only on the seed,
// so two objects of equal size and seed start out identical. Mask rows take w / 8 + 1 bytes, which
// is 2 for a width of 8.
struct Planes {
    std::vector<uint32_t> px;
    std::vector<uint8_t> mask, alpha;
    Planes(int32_t w, int32_t h, uint32_t seed) : px(static_cast<size_t>(w) * h), mask(static_cast<size_t>(w / 8 + 1) * h), alpha(static_cast<size_t>(w) * h) {
        for (size_t i = 0; i < px.size(); i++) px[i] = static_cast<uint32_t>((i + seed) * 2654435761u);
        for (size_t i = 0; i < mask.size(); i++) mask[i] = static_cast<uint8_t>(i * 37 + seed);
        for (size_t i = 0; i < alpha.size(); i++) alpha[i] = static_cast<uint8_t>(i * 11 + seed);
    }
    // Whole buffers are compared, so mask padding bits and pixels a step left alone must match as
    // well.
    bool operator==(const Planes &o) const { return px == o.px && mask == o.mask && alpha == o.alpha; }
};

// The low bit of the first byte picks the form. Odd reads a raw double, which may be NaN or
// infinite; even gives a signed quarter of the byte, from -32 to 31.5 in steps of 0.5, so 0xFE
// becomes -0.5.
double Real(FuzzReader &in) {
    const uint8_t kind = in.Take<uint8_t>();
    if (kind & 1) return in.Take<double>();
    return static_cast<double>(static_cast<int8_t>(kind)) / 4;
}

}  // namespace

// No minimum size is needed, since the reader returns zeros past the end. The one flags byte picks
// both the effect and its options: 48 is 3 modulo 5, so it means dissolve, with bits 16 and 32
// giving it a source plane and inversion.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzReader in{data, size};
    const uint8_t flags = in.Take<uint8_t>();
    const int32_t w = in.Take<uint8_t>() % 40 + 1, h = in.Take<uint8_t>() % 40 + 1;
    static double sine[kEffectTableSize], cosine[kEffectTableSize];
    Planes src(w, h, 1), blend(w, h, 2);
    // Both outputs start from the same seed, so a difference after the two runs can only come from
    // the steps.
    Planes out[2] = {Planes(w, h, 3), Planes(w, h, 3)};
    // What the water and swirl records share, named alike in both.
    auto shared = [&](auto &job) {
        job.width = w;
        job.height = h;
        job.pixelFormat = 10 + in.Take<uint8_t>() % 4;
        job.fadeDirection = flags & 8;
        job.srcPixelsPerRow = job.blendPixelsPerRow = job.dstPixelsPerRow = w;
        job.srcMaskBytesPerRow = job.dstMaskBytesPerRow = w / 8 + 1;
        job.srcAlphaBytesPerRow = job.dstAlphaBytesPerRow = w;
        // Each source plane is optional; without its bit the pointer stays null from the job's
        // value initialisation.
        if (flags & 16) job.srcPixels = src.px.data();
        if (flags & 32) job.blendPixels = blend.px.data();
        if (flags & 64) job.srcAlpha = src.alpha.data();
        if (flags & 128) job.srcMask = src.mask.data();
    };
    switch (flags % 5) {
    case 0: {  // water ripple
        std::vector<int32_t> dist(static_cast<size_t>(w) * h);
        vlWaterJob job{};
        job.distances = dist.data();
        job.sine = sine;
        const double wl = Real(in);
        // NaN, infinity and anything below 1 become 1, so the wavelength is finite and never 0 or
        // negative.
        job.wavelength = std::isfinite(wl) && wl >= 1 ? wl : 1;
        job.amplitude = Real(in);
        job.amplitudePerFrame = Real(in);
        job.halfFrames = in.Take<int8_t>();
        shared(job);
        // The modulus is w + 1, so the centre may lie one column past the right edge; the same
        // holds for the row below.
        job.centreX = in.Take<uint8_t>() % (w + 1);
        job.centreY = in.Take<uint8_t>() % (h + 1);
        // Either any 32-bit value or the larger centre coordinate, for example 9 for a centre at
        // (5, 9).
        job.maxDistance = in.Take<uint8_t>() & 1 ? in.Take<int32_t>() : std::max(job.centreX, job.centreY);
        job.stillPhase = in.Take<int32_t>();
        InitWaterRipple(&job);
        // An odd byte forces -1, which a random 16-bit step would rarely hit.
        const int32_t step = in.Take<uint8_t>() & 1 ? -1 : in.Take<int16_t>();
        // The copy is taken after the initialisation so that it carries whatever that wrote into
        // the record. Both records share the distance and sine tables and differ only in their
        // output planes.
        vlWaterJob twin = job;
        for (int k = 0; k < 2; k++) {
            vlWaterJob &j = k ? twin : job;
            j.dstPixels = out[k].px.data();
            j.dstMask = out[k].mask.data();
            j.dstAlpha = out[k].alpha.data();
            if (k) WaterRippleStepReference(&j, step);
            else WaterRippleStep(&j, step);
        }
        if (!(out[0] == out[1])) std::abort();
        break;
    }
    case 1: {  // swirl
        vlSwirlJob job{};
        job.sine = sine;
        job.cosine = cosine;
        InitSwirl(&job);
        shared(job);
        const int32_t step = in.Take<int16_t>();
        // Unlike the ripple, one record serves both runs and only its output pointers change: the
        // fast step draws first, the reference second.
        for (int k = 0; k < 2; k++) {
            job.dstPixels = out[k].px.data();
            job.dstMask = out[k].mask.data();
            job.dstAlpha = out[k].alpha.data();
            if (k) SwirlStepReference(&job, step);
            else SwirlStep(&job, step);
        }
        if (!(out[0] == out[1])) std::abort();
        break;
    }
    case 2: {  // pixelate
        vlPixelateJob job{};
        job.srcPixels = src.px.data();
        job.dstPixels = out[0].px.data();
        // Source and target planes are switched by separate bits, so a mask or alpha plane may be
        // present on one side only. There is no reference to compare with here.
        if (flags & 16) job.srcMask = src.mask.data();
        if (flags & 32) job.dstMask = out[0].mask.data();
        if (flags & 64) job.srcAlpha = src.alpha.data();
        if (flags & 128) job.dstAlpha = out[0].alpha.data();
        job.srcPixelsPerRow = job.dstPixelsPerRow = w;
        job.srcMaskBytesPerRow = job.dstMaskBytesPerRow = w / 8 + 1;
        job.srcAlphaBytesPerRow = job.dstAlphaBytesPerRow = w;
        job.width = w;
        job.height = h;
        // Any 32-bit block size is passed on, 0 and negative values included.
        job.blockSize = in.Take<int32_t>();
        PixelatePixels(&job);
        break;
    }
    case 3: {  // dissolve
        std::vector<uint8_t> noise(static_cast<size_t>(w) * h);
        // Values run from 0 to 254 and never reach 255; as 97 and 255 share no factor, 255 pixels
        // in a row get 255 different values. Pixel 3 gets 291 % 255 = 36.
        for (size_t i = 0; i < noise.size(); i++) noise[i] = static_cast<uint8_t>(i * 97 % 255);
        vlDissolveJob job{};
        // This choice must agree with the planes and the row size below: alpha rows take w bytes,
        // mask rows w / 8 + 1.
        job.alpha = flags & 8;
        job.srcPlane = flags & 16 ? (job.alpha ? src.alpha.data() : src.mask.data()) : nullptr;
        job.dstPlane = job.alpha ? out[0].alpha.data() : out[0].mask.data();
        job.width = w;
        job.height = h;
        job.srcBytesPerRow = job.dstBytesPerRow = job.alpha ? w : w / 8 + 1;
        job.noise = noise.data();
        job.invert = flags & 32;
        MakeDissolveMask(&job, in.Take<int32_t>());
        break;
    }
    default: {  // roll
        // At least one entry, so the curve is never empty.
        const int32_t count = in.Take<uint8_t>() % 64 + 1;
        std::vector<double> curve(static_cast<size_t>(count));
        for (double &c : curve) c = Real(in);
        vlRollJob job{};
        job.srcPixels = src.px.data();
        job.dstPixels = out[0].px.data();
        // The strip gets a mask or an alpha plane, never both; with both bits set the mask wins.
        if (flags & 16) {
            job.srcMask = src.mask.data();
            job.dstMask = out[0].mask.data();
        } else if (flags & 32) {
            job.srcAlpha = src.alpha.data();
            job.dstAlpha = out[0].alpha.data();
        }
        job.curve = curve.data();
        job.srcPixelsPerRow = job.dstPixelsPerRow = w;
        job.width = w;
        job.height = h;
        job.srcMaskBytesPerRow = job.dstMaskBytesPerRow = w / 8 + 1;
        job.srcAlphaBytesPerRow = job.dstAlphaBytesPerRow = w;
        job.direction = flags & 8;
        job.count = count;
        job.position = in.Take<int32_t>();
        job.bytesPerPixel = 4;
        RenderRollStrip(&job);
        break;
    }
    }
    return 0;
}
