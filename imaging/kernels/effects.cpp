// Pixelate, dissolve, roll, water ripple and swirl.
#include "imaging/kernels/effects.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

#include "imaging/kernels/displace.h"
#include "imaging/kernels/mask_bits.h"
#include "imaging/kernels/pixel_utils.h"
#include "imaging/kernels/row_bands.h"
#include "imaging/kernels/trunc_to_int.h"
#include "platform/linux/memory.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// The ripple's turn: this truncated value, not full-precision 2 pi.
constexpr double kRippleTurn = 6.28318530717959;

// Square roots of 0 to 255 with four fractional bits. The largest entry, floor(16 * sqrt(255)) =
// 255, just fits a byte.
struct SqrtTable {
    uint8_t v[256];
    SqrtTable() {
        for (int i = 0; i < 256; i++) v[i] = static_cast<uint8_t>(std::floor(16 * std::sqrt(i)));
    }
};
const SqrtTable kSqrtTable;

}  // namespace

// Returns floor(sqrt(v)), or -1 for a negative v.
int32_t IntegerSqrt(int32_t v) {
    if (v < 0) return -1;
    // The shift drops the fraction: for v = 200 the entry is 226, and 226 >> 4 = 14.
    if (v < 256) return kSqrtTable.v[v] >> 4;
    // A first estimate from the table entry of v's top bits, then Newton.
    int32_t shift = 0;
    while ((v >> shift) >= 256) shift += 2;
    // The shift is even, so half of it scales the root. For v = 10000 it is 6: entry 156 holds
    // 199, and (199 << 3) >> 4 gives 99, which the first Newton step turns into 100.
    int64_t e = (static_cast<int64_t>(kSqrtTable.v[v >> shift]) << (shift / 2)) >> 4;
    if (e < 1) e = 1;
    // Two rounds only bring the estimate near; the loops after them make it exact. The estimate is
    // 64 bits wide because 46341 squared already exceeds INT32_MAX.
    for (int i = 0; i < 2; i++) e = (e + v / e + 1) >> 1;
    while (e * e > v) e--;
    while ((e + 1) * (e + 1) <= v) e++;
    return static_cast<int32_t>(e);
}

int64_t IntegerSqrt64(int64_t v) {
    if (v <= INT32_MAX) return IntegerSqrt(static_cast<int32_t>(v < 0 ? -1 : v));
    // A double cannot hold every large v exactly, so the root may be slightly off and is corrected
    // below. Comparing with v / e instead of multiplying avoids overflow near the top of the
    // range.
    int64_t e = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
    while (e > 0 && e > v / e) e--;
    while ((e + 1) <= v / (e + 1)) e++;
    return e;
}

// ---- Pixelate and dissolve ---------------------------------------------------

void PixelatePixels(const vlPixelateJob *job) {
    const int32_t bs = job->blockSize;
    // With a block size of 0 the loops below would never advance.
    if (bs < 1) return;
    for (int32_t by = 0; by < job->height; by += bs) {
        // Blocks at the bottom and right edges are cut short: height 10 with blocks of 4 gives 4,
        // 4 and 2 rows.
        const int32_t bh = job->height - by < bs ? job->height - by : bs;
        for (int32_t bx = 0; bx < job->width; bx += bs) {
            const int32_t bw = job->width - bx < bs ? job->width - bx : bs;
            bool visible = true;
            // A source mask decides visibility alone, even when there is also a source alpha
            // channel.
            if (job->srcMask)
                visible = MaskBit(job->srcMask + static_cast<int64_t>(by) * job->srcMaskBytesPerRow, bx);
            else if (job->srcAlpha)
                visible = job->srcAlpha[static_cast<int64_t>(by) * job->srcAlphaBytesPerRow + bx] != 0;
            // Without a source alpha channel a visible block is opaque.
            const uint8_t alpha =
                job->srcAlpha ? job->srcAlpha[static_cast<int64_t>(by) * job->srcAlphaBytesPerRow + bx]
                              : 255;
            // The block takes its top-left pixel, not an average. Everything read for a block lies
            // in that block and is read before it is filled, so the source and target may be the
            // same plane.
            const uint32_t pixel = job->srcPixels[static_cast<int64_t>(by) * job->srcPixelsPerRow + bx];
            for (int32_t y = by; y < by + bh; y++) {
                // A hidden block leaves the target's colours alone and only clears its mask bits
                // or alpha bytes below.
                if (visible) {
                    uint32_t *row = job->dstPixels + static_cast<int64_t>(y) * job->dstPixelsPerRow;
                    for (int32_t x = bx; x < bx + bw; x++) row[x] = pixel;
                }
                // A target mask takes precedence, and the target alpha is then not written.
                if (job->dstMask) {
                    uint8_t *m = job->dstMask + static_cast<int64_t>(y) * job->dstMaskBytesPerRow;
                    for (int32_t x = bx; x < bx + bw; x++) SetMaskBit(m, x, visible);
                } else if (job->dstAlpha) {
                    uint8_t *a = job->dstAlpha + static_cast<int64_t>(y) * job->dstAlphaBytesPerRow;
                    std::memset(a + bx, visible ? alpha : 0, static_cast<size_t>(bw));
                }
            }
        }
    }
}

// Works for any level and defines what the faster version must produce. The noise plane has no row
// padding.
void MakeDissolveMaskReference(const vlDissolveJob *job, int32_t level) {
    for (int32_t y = 0; y < job->height; y++) {
        const uint8_t *n = job->noise + static_cast<int64_t>(y) * job->width;
        const uint8_t *s =
            job->srcPlane ? job->srcPlane + static_cast<int64_t>(y) * job->srcBytesPerRow : nullptr;
        uint8_t *d = job->dstPlane + static_cast<int64_t>(y) * job->dstBytesPerRow;
        for (int32_t x = 0; x < job->width; x++) {
            // The inequality acts as an exclusive or. Noise 100 at level 128 is shown, and with
            // invert it is hidden; level 0 shows nothing and level 256 everything, before
            // inversion.
            const bool shown = (n[x] < level) != (job->invert != 0);
            // Without a source plane the alpha mode writes 0, while the mask mode treats every
            // source pixel as visible.
            if (job->alpha)
                d[x] = shown && s ? s[x] : 0;
            else
                SetMaskBit(d, x, shown && (!s || MaskBit(s, x)));
        }
    }
}

namespace {

// The byte with its bits in the opposite order (movemask puts pixel 0 in
// bit 0; masks keep it in bit 7).
struct vlBitReverse {
    // Bits 1 and 2 (0x06) become 0x40 and 0x20, so entry 0x06 is 0x60.
    uint8_t table[256];
    vlBitReverse() {
        for (int32_t i = 0; i < 256; i++) {
            uint8_t r = 0;
            for (int32_t b = 0; b < 8; b++)
                if (i & (1 << b)) r = uint8_t(r | (0x80 >> b));
            table[i] = r;
        }
    }
};
const vlBitReverse kBitReverse;

}  // namespace

void MakeDissolveMask(const vlDissolveJob *job, int32_t level) {
    // The vector code needs level - 1 to fit an unsigned byte. Level 0 would wrap to 255 there and
    // show every pixel instead of none.
    if (job->alpha || level < 1 || level > 256) {
        MakeDissolveMaskReference(job, level);
        return;
    }
    // Mask mode, 16 pixels at a time: noise < level is min(noise, level - 1)
    // == noise for unsigned bytes (every byte is below 256).
    const __m128i limit = _mm_set1_epi8(static_cast<char>(level - 1));
    const uint8_t flip = job->invert ? 0xFF : 0x00;
    const bool all = level == 256;
    for (int32_t y = 0; y < job->height; y++) {
        const uint8_t *n = job->noise + static_cast<int64_t>(y) * job->width;
        const uint8_t *s =
            job->srcPlane ? job->srcPlane + static_cast<int64_t>(y) * job->srcBytesPerRow : nullptr;
        uint8_t *d = job->dstPlane + static_cast<int64_t>(y) * job->dstBytesPerRow;
        int32_t x = 0;
        for (; x + 16 <= job->width; x += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(n + x));
            const uint32_t bits =
                all ? 0xFFFFu : static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, limit), v)));
            // The inversion comes before the source mask is applied, so pixels hidden in the
            // source stay hidden in an inverted dissolve too.
            uint8_t b0 = static_cast<uint8_t>(kBitReverse.table[bits & 0xFF] ^ flip);
            uint8_t b1 = static_cast<uint8_t>(kBitReverse.table[bits >> 8] ^ flip);
            if (s) {
                b0 &= s[x >> 3];
                b1 &= s[(x >> 3) + 1];
            }
            // x is a multiple of 16 here, so the two bytes hold exactly these 16 pixels and can be
            // stored whole.
            d[x >> 3] = b0;
            d[(x >> 3) + 1] = b1;
        }
        // Up to 15 last pixels are set one by one, as their bytes may also contain bits beyond the
        // row's width.
        for (; x < job->width; x++) {
            const bool shown = (n[x] < level) != (job->invert != 0);
            SetMaskBit(d, x, shown && (!s || MaskBit(s, x)));
        }
    }
}

// ---- Roll ----------------------------------------------------------------------

int32_t CopyMaskedRect(const vlRollJob *job, int32_t sx, int32_t sy, int32_t columns, int32_t rows,
                       int32_t tx, int32_t ty) {
    // Nothing is clipped here, so the caller must pass a rectangle inside both planes. A source
    // mask requires a target mask, and a source alpha used without a mask requires a target alpha.
    for (int32_t r = 0; r < rows; r++) {
        const int64_t srow = static_cast<int64_t>(sy) + r, trow = static_cast<int64_t>(ty) + r;
        const uint32_t *s = job->srcPixels + srow * job->srcPixelsPerRow;
        uint32_t *t = job->dstPixels + trow * job->dstPixelsPerRow;
        if (job->srcMask) {
            const uint8_t *sm = job->srcMask + srow * job->srcMaskBytesPerRow;
            uint8_t *tm = job->dstMask + trow * job->dstMaskBytesPerRow;
            for (int32_t c = 0; c < columns; c++) {
                const bool on = MaskBit(sm, static_cast<int64_t>(sx) + c);
                // A hidden pixel keeps the target's colour, but its visibility is still copied.
                if (on) t[tx + c] = s[sx + c];
                SetMaskBit(tm, static_cast<int64_t>(tx) + c, on);
            }
        } else if (job->srcAlpha) {
            const uint8_t *sa = job->srcAlpha + srow * job->srcAlphaBytesPerRow;
            uint8_t *ta = job->dstAlpha + trow * job->dstAlphaBytesPerRow;
            for (int32_t c = 0; c < columns; c++) {
                if (sa[sx + c]) t[tx + c] = s[sx + c];
                ta[tx + c] = sa[sx + c];
            }
        } else {
            // Source and target spans must not overlap here. A negative column count copies
            // nothing.
            std::memcpy(t + tx, s + sx, static_cast<size_t>(columns > 0 ? columns : 0) * 4);
        }
    }
    return rows > 0 ? 1 : 0;
}

void RenderRollStrip(vlRollJob *job) {
    // The angle that stands for one line: the strip's lines share one full turn, so a curve value
    // divided by it is an offset in lines.
    const double step = 2 * kPi / job->count;
    const int32_t limit = job->direction ? job->width : job->height;
    int32_t copied = 0, first = -100000;
    for (int32_t i = 0; i < job->count; i++) {
        // The strip's last line is the current position. With position 50 and count 10, c runs
        // from 41 to 50; a curve value of 2.0 over a step of 0.628 gives 3, so that line is taken
        // from d = 53.
        const int64_t c = static_cast<int64_t>(job->position) - job->count + 1 + i;
        const int64_t d = static_cast<int64_t>(job->position) + TruncToInt(job->curve[i] / step);
        // Lines whose source or target falls outside the picture are skipped, as is everything
        // when pixels are not 4 bytes. If nothing is copied, the first line stays at -100000.
        if (c < 0 || c >= limit || d < 0 || d >= limit || job->bytesPerPixel != 4) continue;
        if (job->direction)
            CopyMaskedRect(job, static_cast<int32_t>(d), 0, 1, job->height, static_cast<int32_t>(c), 0);
        else
            CopyMaskedRect(job, 0, static_cast<int32_t>(d), job->width, 1, 0, static_cast<int32_t>(c));
        // c grows with i, so the first line copied is also the lowest.
        if (first == -100000) first = static_cast<int32_t>(c);
        copied++;
    }
    job->linesCopied = copied;
    job->firstLine = first;
    job->resultPosition = job->position;
}

// ---- Water ripple -------------------------------------------------------------

void InitWaterRipple(vlWaterJob *job) {
    double a = 0;
    job->sine[0] = 0;
    for (int32_t i = 1; i < kEffectTableSize; i++) {
        // The angle is summed up rather than computed as i * 0.001. The two round differently, so
        // replacing one by the other would alter table values.
        a += 0.001;
        job->sine[i] = std::sin(a);
    }
    // Distances are stored row by row without padding, the order in which the cursor later reads
    // them.
    int32_t *d = job->distances;
    for (int32_t y = 0; y < job->height; y++) {
        const int64_t dy = static_cast<int64_t>(y) - job->centreY;
        for (int32_t x = 0; x < job->width; x++) {
            const int64_t dx = static_cast<int64_t>(x) - job->centreX;
            const int64_t s = IntegerSqrt64(dy * dy + dx * dx);
            *d++ = s > INT32_MAX ? INT32_MAX : static_cast<int32_t>(s);
        }
    }
}

// Each call consumes one distance, so points must be visited left to right and top to bottom from
// where the cursor was set. x and y do not select the distance.
void RippleDisplacePoint(int32_t phase, int32_t x, int32_t y, vlWaterJob *job) {
    const int32_t d = *job->cursor++;
    // One wavelength of distance is one turn, and the phase is in radians. With d = 40, wavelength
    // 20 and phase 2 the angle is 12.566 - 2 = 10.566, reduced to 4.283, which selects sine entry
    // 4283.
    double angle = d / job->wavelength * kRippleTurn - phase;
    // Far outside one turn a floor step brings the angle close; the loops
    // below then finish as they would have from the start.
    if (angle > 64 * kRippleTurn || angle < -64 * kRippleTurn)
        angle -= std::floor(angle / kRippleTurn) * kRippleTurn;
    while (angle > kRippleTurn) angle -= kRippleTurn;
    while (angle < 0) angle += kRippleTurn;
    int32_t k = TruncToInt(angle / 0.001);
    if (k < 0) k = 0;
    if (k >= kEffectTableSize) k = kEffectTableSize - 1;
    double amp = 0;
    // A maximum distance of 0 (centre at the top-left corner) displaces nothing.
    if (job->maxDistance != 0) {
        // The wave fades linearly to nothing at the maximum distance: at d = 25 of 100 it keeps
        // 0.75 of its strength.
        amp = job->amplitude * job->sine[k] * (job->maxDistance - static_cast<double>(d)) /
              job->maxDistance;
        // It also weakens with distance from the centre, where d = 0 must not be divided by.
        if (d != 0) amp = amp * job->wavelength / d;
    }
    // The shift is proportional to the offset from the centre, so samples move along the line
    // through it. With amp 0.1 and centre 100, column 150 reads column 155.
    int32_t sx = TruncToInt(amp * (static_cast<double>(x) - job->centreX) + x);
    int32_t sy = TruncToInt(amp * (static_cast<double>(y) - job->centreY) + y);
    // Waves near the border can point outside the picture. ApplyDisplacedRow does not check, so
    // the position is held to the edge pixels here.
    if (sx < 0) sx = 0;
    if (sx > job->width - 1) sx = job->width - 1;
    if (sy < 0) sy = 0;
    if (sy > job->height - 1) sy = job->height - 1;
    job->sampleX = sx;
    job->sampleY = sy;
}

namespace {

// The phase, amplitude and level of one water step.
void WaterStepSetup(vlWaterJob *job, int32_t step, int32_t *phase, int32_t *level) {
    const int32_t half = job->halfFrames;
    // Step -1 leaves the amplitude of the preceding step in place and uses the stored phase.
    if (step == -1) {
        *phase = job->stillPhase;
    } else {
        *phase = step;
        // The amplitude climbs to the middle of the run and falls back to 0 at 2 * half. With half
        // = 10 and 0.5 per frame, steps 5 and 15 both give 2.5, while the level goes on rising
        // from 63 to 191.
        job->amplitude = step < half ? step * job->amplitudePerFrame
                                     : (2.0 * half - step) * job->amplitudePerFrame;
    }
    *level = half > 0 ? static_cast<int32_t>(255LL * step / (2LL * half)) : 0;
}

// The planes of a water or swirl record (both name them alike).
template <typename Job>
DisplacePlanes PlanesOf(const Job *job, int32_t level) {
    // The alpha copy stays null here; only MakeDisplaceCopies sets it.
    DisplacePlanes p;
    p.src = job->srcPixels;
    p.srcPixelsPerRow = job->srcPixelsPerRow;
    p.blend = job->blendPixels;
    p.blendPixelsPerRow = job->blendPixelsPerRow;
    p.dst = job->dstPixels;
    p.dstPixelsPerRow = job->dstPixelsPerRow;
    p.srcAlpha = job->srcAlpha;
    p.srcAlphaBytesPerRow = job->srcAlphaBytesPerRow;
    p.dstAlpha = job->dstAlpha;
    p.dstAlphaBytesPerRow = job->dstAlphaBytesPerRow;
    p.srcMask = job->srcMask;
    p.srcMaskBytesPerRow = job->srcMaskBytesPerRow;
    p.dstMask = job->dstMask;
    p.dstMaskBytesPerRow = job->dstMaskBytesPerRow;
    p.width = job->width;
    p.height = job->height;
    p.pixelFormat = job->pixelFormat;
    p.fadeDirection = job->fadeDirection;
    p.level = level;
    return p;
}

// Rows [begin, end) of a water step: each band walks its own cursor.
void WaterRows(const vlWaterJob *job, const DisplacePlanes &planes, int32_t phase, int32_t begin,
               int32_t end, int32_t *sxs, int32_t *sys) {
    // Every point writes the cursor and the sample position into the record, so each band works on
    // its own copy and cannot disturb another's.
    vlWaterJob local = *job;
    local.cursor = job->distances + static_cast<int64_t>(begin) * job->width;
    for (int32_t y = begin; y < end; y++) {
        for (int32_t x = 0; x < job->width; x++) {
            RippleDisplacePoint(phase, x, y, &local);
            sxs[x] = local.sampleX;
            sys[x] = local.sampleY;
        }
        ApplyDisplacedRow(planes, y, sxs, sys);
    }
}

void WaterStep(vlWaterJob *job, int32_t step, bool fast) {
    int32_t phase, level;
    // Must run before the bands start, since they copy the amplitude it stores in the job.
    WaterStepSetup(job, step, &phase, &level);
    job->cursor = job->distances;
    DisplacePlanes planes = PlanesOf(job, level);
    DisplaceCopies copies;
    // If a copy cannot be made, the step leaves the target's pixels untouched.
    if (!MakeDisplaceCopies(&planes, &copies)) return;
    const int32_t bands =
        fast ? BandCount(static_cast<int64_t>(job->width) * job->height, job->height) : 1;
    RunRowBands(0, job->height, bands, [&](int32_t begin, int32_t end) {
        // Position rows belong to one band. A band that cannot allocate them leaves its rows
        // unchanged.
        DisplaceRowBuffers rows(job->width);
        if (rows.ok()) WaterRows(job, planes, phase, begin, end, rows.sx, rows.sy);
    });
    // The bands moved only their own cursors; this leaves the job's cursor where one pass over all
    // points would have left it.
    job->cursor = job->distances + static_cast<int64_t>(job->width) * job->height;
    FreeDisplaceCopies(&copies);
}

}  // namespace

void WaterRippleStep(vlWaterJob *job, int32_t step) { WaterStep(job, step, true); }
void WaterRippleStepReference(vlWaterJob *job, int32_t step) { WaterStep(job, step, false); }

// ---- Swirl ---------------------------------------------------------------------

void InitSwirl(vlSwirlJob *job) {
    double a = 0;
    for (int32_t i = 0; i < kEffectTableSize; i++) {
        // Sine and cosine share the summed angle, so entry k of both tables belongs to the same
        // turn of about k / 1000 radians.
        if (i > 0) a += 0.001;
        job->sine[i] = std::sin(a);
        job->cosine[i] = std::cos(a);
    }
}

namespace {

void SwirlStepImpl(vlSwirlJob *job, int32_t step, bool fast) {
    // An empty picture would otherwise lead to divisions by zero in the scales below.
    if (job->width < 1 || job->height < 1) return;
    SwirlGeometry g;
    // The picture winds up to a full turn and then unwinds: step 540 turns 180 degrees, and step
    // 720 is back at 0.
    g.angle = step >= 360 ? 720 - step : step;
    g.rad = g.angle * kPi / 180;
    g.cx = job->width / 2.0;
    g.cy = job->height / 2.0;
    g.r = g.cx > g.cy ? g.cx : g.cy;
    // The shorter axis is stretched so that the circle touches all four edges. For 200 x 100, r is
    // 100 and yscale 2, so row 0 lies at dy = 2 * (0 - 50) = -100.
    if (job->height < job->width) {
        g.xscale = 1;
        g.yscale = static_cast<double>(job->width) / job->height;
    } else {
        g.xscale = static_cast<double>(job->height) / job->width;
        g.yscale = 1;
    }
    g.width = job->width;
    g.height = job->height;
    g.sine = job->sine;
    g.cosine = job->cosine;
    // Unlike the angle, the level rises over the whole run: step 540 gives 191.
    const int32_t level = static_cast<int32_t>(static_cast<int64_t>(step) * 255 / 720);
    DisplacePlanes planes = PlanesOf(job, level);
    DisplaceCopies copies;
    if (!MakeDisplaceCopies(&planes, &copies)) return;
    // Steps beyond 720 make the angle negative, which only the scalar code handles. The limit of
    // 1e15 stays below 2^50, up to which the vector root is exact.
    const bool simd = fast && SwirlUsesSimd() && g.angle >= 0 && g.r * g.r < 1e15;
    const int32_t bands =
        fast ? BandCount(static_cast<int64_t>(job->width) * job->height, job->height) : 1;
    RunRowBands(0, job->height, bands, [&](int32_t begin, int32_t end) {
        DisplaceRowBuffers rows(job->width);
        if (!rows.ok()) return;
        for (int32_t y = begin; y < end; y++) {
            if (simd) SwirlSamplesAvx2(g, y, rows.sx, rows.sy);
            else SwirlSamples(g, y, 0, rows.sx, rows.sy);
            ApplyDisplacedRow(planes, y, rows.sx, rows.sy);
        }
    });
    FreeDisplaceCopies(&copies);
}

}  // namespace

void SwirlSamples(const SwirlGeometry &g, int32_t y, int32_t xBegin, int32_t *sxs, int32_t *sys) {
    const double dy = g.yscale * (y - g.cy);
    const double r2 = g.r * g.r;
    for (int32_t x = xBegin; x < g.width; x++) {
        const double dx = g.xscale * (x - g.cx);
        const double d2 = dx * dx + dy * dy;
        // The rim itself counts as outside, matching the strict comparison in the vector code.
        if (!(d2 < r2)) {
            sxs[x] = x;
            sys[x] = y;
            continue;
        }
        // f falls from 1 at the centre to 0 at the rim, using the whole-number distance. Squaring
        // it makes the turn die away smoothly: halfway out, f = 0.5 leaves a quarter of the angle.
        const double f = 1 - static_cast<double>(IntegerSqrt64(static_cast<int64_t>(d2))) / g.r;
        const double t = f * (f * g.rad);
        double s, c;
        // The tables start at angle 0, so a negative turn has to call the library functions.
        if (g.angle >= 0) {
            int32_t k = TruncToInt(t / 0.001);
            if (k < 0) k = 0;
            if (k >= kEffectTableSize) k = kEffectTableSize - 1;
            s = g.sine[k];
            c = g.cosine[k];
        } else {
            s = std::sin(t);
            c = std::cos(t);
        }
        // The offset is rotated in the stretched space, then divided by the scale to return to
        // picture columns before the centre is added.
        int32_t sx = TruncToInt(g.cx + (c * dx - s * dy) / g.xscale);
        int32_t sy = TruncToInt(g.cy + (s * dx + c * dy) / g.yscale);
        // The turned point can still round to a place beyond the last column or row, so it is
        // clamped before ApplyDisplacedRow uses it.
        sxs[x] = sx < 0 ? 0 : (sx > g.width - 1 ? g.width - 1 : sx);
        sys[x] = sy < 0 ? 0 : (sy > g.height - 1 ? g.height - 1 : sy);
    }
}

void SwirlStep(vlSwirlJob *job, int32_t step) { SwirlStepImpl(job, step, true); }
void SwirlStepReference(vlSwirlJob *job, int32_t step) { SwirlStepImpl(job, step, false); }
