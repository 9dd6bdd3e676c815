// Gradient rendering. Positions along the gradient are 16.16 fixed point:
// 0 is its first end, 65536 the other. Every conversion from floating point
// to integer truncates toward zero; values beyond the int32 range saturate
// (NaN gives 0), so damaged records never produce undefined conversions.
#include "imaging/kernels/gradient.h"

#include <climits>
#include <cmath>

#include "imaging/kernels/pixel_utils.h"
#include "imaging/kernels/row_bands.h"
#include "imaging/kernels/trunc_to_int.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Segment bounds are built in 64 bits and saturate here, so a segment near either end of the int32
// range keeps start <= end instead of wrapping.
int32_t ClampToInt32(int64_t v) {
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
}

int32_t Clamp255(int64_t v) {
    return v < 0 ? 0 : (v > 255 ? 255 : static_cast<int32_t>(v));
}

// ---- The ramp ------------------------------------------------------------

struct RampStop {
    int32_t pos;  // 16.16
    // Both channels share one word so that one multiply blends them. With weights adding up to
    // 256, blue's sum is at most 255 * 256 = 65280 and cannot carry into red.
    uint32_t rb;  // red << 16 | blue
    uint32_t g;   // green
};

// BuildRamp leaves count at 1 or more. With a single stop the first and last are the same one, so
// each lookup ends in an open-ended segment and FindSegment is not reached.
struct Ramp {
    RampStop stops[VL_GRADIENT_MAX_STOPS];
    int32_t count;
};

// The current segment: [start, end) from colour 0 to colour 1.
struct Cursor {
    bool valid;
    int32_t start;
    int32_t end;
    uint32_t rb0, g0, rb1, g1;
    // 2^24 / length, or 0 for a segment of one colour. For length 65536 it is 256, so position
    // 32768 gives 32768 * 256 >> 16 = 128, half of the full weight 256.
    int32_t scale;
};

RampStop MakeStop(int32_t pos, uint32_t colour) {
    RampStop s;
    s.pos = pos;
    s.rb = colour & 0xFF00FFu;
    s.g = (colour >> 8) & 0xFFu;
    return s;
}

// Stored stops take precedence over the two colours, whatever the type. A count of zero or below
// falls back to the two colours.
void BuildRamp(const vlGradient *g, Ramp *ramp) {
    int32_t n = g->stopCount;
    if (n > VL_GRADIENT_MAX_STOPS) n = VL_GRADIENT_MAX_STOPS;
    if (n > 0) {
        for (int32_t i = 0; i < n; i++)
            ramp->stops[i] = MakeStop(TruncToInt(g->stops[i].position * 65536.0),
                                      static_cast<uint32_t>(g->stops[i].colour));
        ramp->count = n;
    } else if (g->type == GRADIENT_CONICAL) {
        // The end colour sits at both 0 and 65536, so the sweep meets itself without a seam after
        // a full turn; balance places the start colour between them.
        ramp->stops[0] = MakeStop(0, static_cast<uint32_t>(g->endColour));
        ramp->stops[1] =
            MakeStop(TruncToInt(g->balance * 65536.0), static_cast<uint32_t>(g->startColour));
        ramp->stops[2] = MakeStop(65536, static_cast<uint32_t>(g->endColour));
        ramp->count = 3;
    } else {
        // Only radial gradients get here, because Render sends a linear gradient without stops to
        // RenderLinearTwoColour. The start colour is at the centre.
        ramp->stops[0] = MakeStop(0, static_cast<uint32_t>(g->startColour));
        ramp->stops[1] = MakeStop(65536, static_cast<uint32_t>(g->endColour));
        ramp->count = 2;
    }
}

// Sets the segment. The colours are compared before the length is taken,
// so the open-ended segments (which reach INT32_MIN or INT32_MAX and carry
// one colour) never compute end - start.
void SetSegment(Cursor *c, int64_t start, int64_t end, const RampStop &s0, const RampStop &s1) {
    c->start = ClampToInt32(start);
    c->end = ClampToInt32(end);
    c->rb0 = s0.rb;
    c->g0 = s0.g;
    c->rb1 = s1.rb;
    c->g1 = s1.g;
    c->valid = true;
    // Equal bounds, which clamping can also produce, must leave here, since the division below
    // would be by zero. A zero scale makes CursorColour return colour 0.
    if ((s0.rb == s1.rb && s0.g == s1.g) || c->start == c->end) {
        c->scale = 0;
        return;
    }
    int64_t len = static_cast<int64_t>(c->end) - c->start;
    // Half the length is added first to round to nearest: length 100000 gives 168, where plain
    // division would give 167. A length of at least 1 keeps the result within 2^24.
    int64_t scale = (len / 2 + 16777216) / len;  // 2^24 / length, rounded
    c->scale = ClampToInt32(scale);
}

// Index i of the segment [i, i + 1) holding f, for s0 <= f < last: the last
// stop at or below f among the first count - 1 (always contains f, even for
// stops out of order).
int32_t FindSegment(const Ramp &r, int32_t f) {
    // Needs at least two stops, which holds because callers come here only when first.pos <= f <
    // last.pos. The last stop is left out of the search so that i + 1 is a valid index.
    int32_t i = r.count - 2;
    while (i > 0 && r.stops[i].pos > f) i--;
    return i;
}

// Clamped lookup (LINEAR and RADIAL).
void LoadClamped(const Ramp &r, int32_t p, Cursor *c) {
    const RampStop &first = r.stops[0];
    const RampStop &last = r.stops[r.count - 1];
    if (p < first.pos) {
        SetSegment(c, INT32_MIN, first.pos, first, first);
    } else if (p >= last.pos) {
        // INT32_MAX itself lies outside this half-open segment, so a saturated position reloads it
        // at each pixel, with the same colour.
        SetSegment(c, last.pos, INT32_MAX, last, last);
    } else {
        int32_t i = FindSegment(r, p);
        SetSegment(c, r.stops[i].pos, r.stops[i + 1].pos, r.stops[i], r.stops[i + 1]);
    }
}

// Mirrored lookup with period 131072 (CONICAL).
void LoadMirrored(const Ramp &r, int32_t p, Cursor *c) {
    // The masks also work for negative p in two's complement: -16384 has raw 49152 and the reflect
    // bit set, so f is 16384, the mirror image about 0.
    int32_t raw = p & 0xFFFF;
    bool reflect = (p & 0x10000) != 0;
    int32_t f = reflect ? 65536 - raw : raw;
    const RampStop &first = r.stops[0];
    const RampStop &last = r.stops[r.count - 1];
    int64_t start, end;
    RampStop c0, c1;
    if (f < first.pos) {
        // Below the first stop the colour is constant on both sides of the mirror point 0, so one
        // segment spans both. The branch for the last stop does the same around 65536.
        start = -static_cast<int64_t>(first.pos);
        end = first.pos;
        c0 = c1 = first;
    } else if (f >= last.pos) {
        start = last.pos;
        end = 131072 - static_cast<int64_t>(last.pos);
        c0 = c1 = last;
    } else {
        int32_t i = FindSegment(r, f);
        start = r.stops[i].pos;
        end = r.stops[i + 1].pos;
        c0 = r.stops[i];
        c1 = r.stops[i + 1];
    }
    // Start of the 65536-wide period holding p; it moves the segment from ramp positions back to
    // the caller's, so later pixels compare p directly. For p = 81920 base is 65536 and f is
    // 49152; a ramp segment [32768, 65536) becomes [65536, 98304), with its colours swapped
    // because the ramp runs backwards there.
    int64_t base = static_cast<int64_t>(p) - raw;
    if (!reflect)
        SetSegment(c, base + start, base + end, c0, c1);
    else
        SetSegment(c, base + 65536 - end, base + 65536 - start, c1, c0);
}

inline uint32_t CursorColour(const Cursor &c, int32_t p) {
    // The product is taken in 64 bits because a distance times the scale can exceed 32. The weight
    // runs from 0 to 256, not 255, so that full weight yields colour 1 exactly.
    int64_t f = c.scale == 0 ? 0 : ((static_cast<int64_t>(p) - c.start) * c.scale) >> 16;
    if (f < 0) f = 0;
    // A scale rounded up over a very long segment can push the weight past 256, which would make
    // 256 - w wrap around.
    if (f > 256) f = 256;
    uint32_t w = static_cast<uint32_t>(f);
    uint32_t rb = ((c.rb0 * (256 - w) + c.rb1 * w) >> 8) & 0xFF00FFu;
    // Green is not shifted down: multiplying by an 8-bit weight already puts it in bits 8 to 15.
    // Levels 0 and 255 at weight 128 give 32640, masked to 0x7F00, which is green 127.
    uint32_t g = ((256 - w) * c.g0 + w * c.g1) & 0xFF00u;
    return rb | g;
}

struct RampLookup {
    const Ramp *ramp;
    bool mirrored;
    Cursor cursor;

    uint32_t Colour(int32_t p) {
        if (!cursor.valid || p < cursor.start || p >= cursor.end) {
            if (mirrored)
                LoadMirrored(*ramp, p, &cursor);
            else
                LoadClamped(*ramp, p, &cursor);
        }
        return CursorColour(cursor, p);
    }
};

// ---- The two-colour linear gradient ----------------------------------------

// The rule in integers of type Int: int32_t where every product of the
// rectangle fits (the common case, and the faster divisions), else int64_t;
// both give the same pixels.
template <typename Int>
void RenderLinearTwoColour(const vlGradientJob *job, uint32_t *origin) {
    // Position t runs from 0 to H as n / den, and each channel is start + difference * t / H. At
    // angle 0, s = 0 and c = -255, so den = 255 * H, n = 255 * H * row and t is the row. At 180
    // the signs turn this into t = H - row.
    const vlGradient *g = job->gradient;
    const Int W = job->width;
    const Int H = job->height;
    const double a = kPi * static_cast<double>(g->angle) / 180.0;
    const Int s = TruncToInt(255.0 * std::sin(a));
    const Int c = TruncToInt(-255.0 * std::cos(a));
    const int64_t angle = g->angle;
    // Brings the angle into 0..359, as the quadrant table needs: -90 becomes 270 and -360 becomes
    // 0. The 64-bit copy lets the most negative angle be negated.
    const int64_t m = angle >= 0 ? angle % 360 : (360 - (-angle % 360)) % 360;

    // By the angle's quadrant: Y0 and the row start are 0 or H, D is +H or
    // -H, and the row and column signs.
    struct Quadrant {
        int y0IsH, dSign, rowSign, rowStartIsH, colSign;
    };
    static const Quadrant kQuadrants[4] = {
        {0, 1, 1, 0, 1},     // 0..90
        {0, -1, -1, 1, -1},  // 91..180
        {1, 1, -1, 1, -1},   // 181..270
        {1, -1, 1, 0, 1},    // 271..359
    };
    const Quadrant &q = kQuadrants[m <= 90 ? 0 : m <= 180 ? 1 : m <= 270 ? 2 : 3];
    const Int Y0 = q.y0IsH ? H : 0;
    const Int D = q.dSign * H;
    const Int rowSign = q.rowSign;
    const Int rowStart = q.rowStartIsH ? H : 0;
    const Int colSign = q.colSign;
    const Int den = W * s - c * D;
    if (den == 0) return;  // cannot happen for a non-empty rectangle

    const uint32_t c0 = static_cast<uint32_t>(g->startColour);
    const uint32_t c1 = static_cast<uint32_t>(g->endColour);
    const Int r0 = (c0 >> 16) & 0xFF, g0 = (c0 >> 8) & 0xFF, b0 = c0 & 0xFF;
    const Int dr = static_cast<Int>((c1 >> 16) & 0xFF) - r0;
    const Int dg = static_cast<Int>((c1 >> 8) & 0xFF) - g0;
    const Int db = static_cast<Int>(c1 & 0xFF) - b0;
    const int32_t format = job->pixelFormat;
    const Int colStep = colSign * s * D;
    // The numerator at row 0, column 0. Columns then add colStep, while each row computes its
    // start anew from base.
    const Int base = Y0 * W * s - rowStart * c * D;

    for (Int row = 0; row < H; row++) {
        uint32_t *out = origin + static_cast<int64_t>(row) * job->pixelsPerRow;
        Int n = base - row * rowSign * c * D;
        // Neighbouring pixels mostly share t: its pixel is kept.
        Int lastT = 0;
        uint32_t pixel = 0;
        // Needed because 0 is a real value of t, so lastT alone cannot show that no pixel has been
        // made yet.
        bool known = false;
        for (Int col = 0; col < W; col++, n += colStep) {
            const Int t = n / den;
            if (!known || t != lastT) {
                const uint32_t colour = static_cast<uint32_t>(Clamp255(r0 + (dr * t) / H) << 16) |
                                        static_cast<uint32_t>(Clamp255(g0 + (dg * t) / H) << 8) |
                                        static_cast<uint32_t>(Clamp255(b0 + (db * t) / H));
                pixel = ColorToPixel32(format, colour);
                lastT = t;
                known = true;
            }
            out[col] = pixel;
        }
    }
}

// ---- The general path ----------------------------------------------------

void RenderLinearStops(const vlGradientJob *job, uint32_t *origin, RampLookup *lookup,
                       int32_t rowBegin, int32_t rowEnd) {
    // Projects each pixel centre onto an axis from (x0, y0) to (x1, y1), scaled so that the axis
    // ends are 0 and 65536. The axis is the rectangle's left edge turned about its centre. At
    // angle 0 with H = 101, row 0 gives 327.68 and row 100 gives 65863.68, already past the end
    // and so in the last stop's colour.
    const vlGradient *g = job->gradient;
    const int32_t W = job->width;
    const int32_t H = job->height;
    double x0, y0, x1, y1;
    if (g->angle == 0) {
        x0 = 0;
        y0 = 0;
        x1 = 0;
        y1 = H - 1;
    } else {
        const double cx = TruncToInt(W * 0.5);
        const double cy = TruncToInt(H * 0.5);
        const double r = static_cast<double>(360 - g->angle % 360) * kPi / 180.0;
        const double co = std::cos(r), si = std::sin(r);
        auto rotX = [&](double x, double y) { return TruncToInt(x * co - y * si) + cx; };
        auto rotY = [&](double x, double y) { return TruncToInt(x * si + y * co) + cy; };
        x0 = rotX(-cx, -cy);
        y0 = rotY(-cx, -cy);
        x1 = rotX(-cx, H - 1 - cy);
        y1 = rotY(-cx, H - 1 - cy);
    }
    const double dx = x1 - x0, dy = y1 - y0;
    const double len = dx * dx + dy * dy;
    const int32_t format = job->pixelFormat;
    // A one-row rectangle has both axis ends at the same point. Length 0 then puts each pixel at
    // position 0 instead of dividing by zero.
    const double step = len == 0 ? 0 : 65536.0 * dx / len;
    for (int32_t row = rowBegin; row < rowEnd; row++) {
        uint32_t *out = origin + static_cast<int64_t>(row) * job->pixelsPerRow;
        // Recomputed for each row, not carried over, so rounding from adding step does not depend
        // on where a band begins.
        double v = len == 0 ? 0 : 65536.0 * ((0.5 - x0) * dx + (row + 0.5 - y0) * dy) / len;
        for (int32_t col = 0; col < W; col++, v += step)
            out[col] = ColorToPixel32(format, lookup->Colour(TruncToInt(v)));
    }
}

void RenderRadial(const vlGradientJob *job, uint32_t *origin, RampLookup *lookup, int32_t rowBegin,
                  int32_t rowEnd) {
    const vlGradient *g = job->gradient;
    const int32_t W = job->width;
    const int32_t H = job->height;
    // A border of exactly 1 would make the radius zero, and the distance is divided by it below.
    const double b = g->border == 1.0 ? 0.99 : g->border;
    const double cx = TruncToInt(g->centreX * W * 65536.0) / 65536.0;
    const double cy = TruncToInt(g->centreY * H * 65536.0) / 65536.0;
    // 0.5 for a centred gradient, rising to 1 with the centre at a corner. For 300 x 400, centred
    // and without a border, the diagonal is 500 and the radius 250, which just reaches the
    // corners; a border of 0.2 shortens it to about 200, and pixels beyond take the last stop's
    // colour.
    const double spread = std::fmax(std::fabs(0.5 - g->centreX), std::fabs(0.5 - g->centreY)) + 0.5;
    const double diag = std::sqrt(static_cast<double>(W) * W + static_cast<double>(H) * H);
    const double radius = TruncToInt((1 - b) * spread * diag * 65536.0) / 65536.0;
    const int32_t format = job->pixelFormat;
    for (int32_t row = rowBegin; row < rowEnd; row++) {
        uint32_t *out = origin + static_cast<int64_t>(row) * job->pixelsPerRow;
        const double ddy = row + 0.5 - cy;
        for (int32_t col = 0; col < W; col++) {
            const double ddx = col + 0.5 - cx;
            const double dist = std::sqrt(ddx * ddx + ddy * ddy);
            out[col] = ColorToPixel32(format, lookup->Colour(TruncToInt(65536.0 * dist / radius)));
        }
    }
}

void RenderConical(const vlGradientJob *job, uint32_t *origin, RampLookup *lookup, int32_t rowBegin,
                   int32_t rowEnd) {
    const vlGradient *g = job->gradient;
    const int32_t W = job->width;
    const int32_t H = job->height;
    const double cx = TruncToInt(W * g->centreX * 65536.0) / 65536.0;
    const double cy = TruncToInt(H * g->centreY * 65536.0) / 65536.0;
    const double turn = 2 * kPi;
    // The extra turn keeps the sum with atan2, which starts at -pi, from going negative for angles
    // down to -180. Below that fmod can return a negative q, giving positions above 65536 that the
    // mirrored lookup handles.
    const double offset = turn + (static_cast<double>(g->angle) * 65536.0) * kPi / 180.0 / 65536.0;
    const int32_t format = job->pixelFormat;
    for (int32_t row = rowBegin; row < rowEnd; row++) {
        uint32_t *out = origin + static_cast<int64_t>(row) * job->pixelsPerRow;
        const double ddy = row + 0.5 - cy;
        for (int32_t col = 0; col < W; col++) {
            double q = std::atan2(ddy, col + 0.5 - cx) + offset;
            q = std::fmod(q, turn);
            // Position falls as the angle grows. At angle 0 a pixel directly right of the centre
            // has q = 0 and position 65536, and one directly below is a quarter turn on, at about
            // 49152.
            out[col] =
                ColorToPixel32(format, lookup->Colour(TruncToInt((q / -turn + 1) * 65536.0)));
        }
    }
}

}  // namespace

namespace {

void Render(const vlGradientJob *job, bool allowBands) {
    if (job == nullptr || job->gradient == nullptr || job->pixels == nullptr) return;
    if (job->bytesPerPixel != 4 || job->width <= 0 || job->height <= 0) return;
    const vlGradient *g = job->gradient;
    // The row offset is computed in 64 bits, so a large y times the row length does not overflow.
    uint32_t *origin = job->pixels + static_cast<int64_t>(job->y) * job->pixelsPerRow + job->x;

    if (g->stopCount <= 0 && g->type != GRADIENT_RADIAL && g->type != GRADIENT_CONICAL) {
        // |N| stays below 255 * H * (2 W + 2 H); channel products below 255 * H.
        const int64_t bound =
            255 * static_cast<int64_t>(job->height) *
            (2 * static_cast<int64_t>(job->width) + 2 * static_cast<int64_t>(job->height));
        // 1000 x 1000 gives 1,020,000,000 and stays in 32 bits; 1500 x 1500 gives 2,295,000,000
        // and needs 64.
        if (bound < INT32_MAX)
            RenderLinearTwoColour<int32_t>(job, origin);
        else
            RenderLinearTwoColour<int64_t>(job, origin);
        return;
    }
    Ramp ramp;
    BuildRamp(g, &ramp);
    // Rows are independent (each band keeps its own cursor, which only
    // caches a segment), so large rectangles run in bands of rows.
    const int32_t bands =
        allowBands ? BandCount(static_cast<int64_t>(job->width) * job->height, job->height) : 1;
    // The ramp is captured by reference from this stack frame, so the bands must finish before
    // Render returns. They only read it, and each writes its own rows.
    RunRowBands(0, job->height, bands, [job, g, origin, &ramp](int32_t rowBegin, int32_t rowEnd) {
        // One lookup per band, because Colour rewrites the cursor and sharing it between threads
        // would be a data race.
        RampLookup lookup;
        lookup.ramp = &ramp;
        lookup.mirrored = g->type == GRADIENT_CONICAL;
        lookup.cursor.valid = false;
        if (g->type == GRADIENT_RADIAL)
            RenderRadial(job, origin, &lookup, rowBegin, rowEnd);
        else if (g->type == GRADIENT_CONICAL)
            RenderConical(job, origin, &lookup, rowBegin, rowEnd);
        else
            RenderLinearStops(job, origin, &lookup, rowBegin, rowEnd);
    });
}

}  // namespace

void RenderGradient(const vlGradientJob *job) {
    Render(job, true);
}

// Differs from RenderGradient only in forcing a single band; two-colour linear gradients take the
// identical path in both.
void RenderGradientReference(const vlGradientJob *job) {
    Render(job, false);
}
