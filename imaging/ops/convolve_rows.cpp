// The two row walks of a convolution pass. The AVX2 walk converts each copy
// row once into planar doubles (a ring of kv rows) and then sums the very
// products of the scalar walk in the same order, eight pixels at a time.
// Products and sums are plain double multiplications and additions (no
// fused multiply-add), so both give the same bits.
#include <immintrin.h>

#include <cmath>
#include <cstring>

#include "imaging/kernels/pixel_utils.h"
#include "imaging/ops/convolve_pass.h"
#include "imaging/ops/op_common.h"
#include "platform/linux/memory.h"

namespace {

// Byte offset of channel c inside a copy element.
inline int32_t ChannelOffset(int32_t channels, int32_t c) { return channels == 1 ? 0 : 2 - c; }

// Stores one output pixel from channel values that the callers have already clamped to 0..255. The
// row product is widened to 64 bits before x is added, so a large y times the row length does not
// overflow a 32-bit int.
inline void WriteOut(const ConvolvePass &p, int32_t x, int32_t y, const int32_t *ch) {
    if (p.channels == 1) {
        p.alpha[static_cast<int64_t>(y) * p.alphaBytesPerRow + x] = static_cast<uint8_t>(ch[0]);
    } else {
        p.pixels[static_cast<int64_t>(y) * p.pixelsPerRow + x] =
            ColorToPixel32(p.pixelFormat, RgbOf(ch[0], ch[1], ch[2]));
    }
}

}  // namespace

// Each output is summed straight from the copy, v outside and u inside. That order is part of the
// result, because double additions in another order can round differently, so the vector walks'
// double sums must follow it. Nothing is bounds-checked: copy rows rowBegin + oy to rowEnd + oy +
// kv - 2 must exist.
void ConvolveRowsScalar(const ConvolvePass &p, int32_t rowBegin, int32_t rowEnd) {
    const ConvolveCopy &cp = *p.copy;
    const int32_t e = cp.elem, nc = p.channels;
    // With three channels the offsets come out as 2, 1, 0, which are the bytes of red, green and
    // blue in a little-endian 0x00RRGGBB word, so ch[0] is red. With one channel the offset is 0.
    int32_t off[3];
    for (int32_t c = 0; c < nc; c++) off[c] = ChannelOffset(nc, c);
    for (int32_t y = rowBegin; y < rowEnd; y++) {
        for (int32_t x = 0; x < p.width; x++) {
            double s[3] = {0, 0, 0};
            for (int64_t v = 0; v < p.kv; v++) {
                // Points at the first tap of the window, not its centre; ox and oy do the
                // shifting. With ox = 0 and ku = 5, output x = 10 reads copy columns 10 to 14.
                const uint8_t *row = cp.data + ((y + v + p.oy) * cp.stride + x + p.ox) * e;
                const double *mv = p.m + v * p.ku;
                for (int64_t u = 0; u < p.ku; u++)
                    for (int32_t c = 0; c < nc; c++) s[c] += mv[u] * row[u * e + off[c]];
            }
            int32_t ch[3];
            for (int32_t c = 0; c < nc; c++) ch[c] = ChannelOf(s[c]);
            WriteOut(p, x, y, ch);
        }
    }
}

namespace {

// Planar doubles of copy row r, columns ox .. ox + len - 1, channel by channel.
void ConvertRow(const ConvolvePass &p, int64_t r, int64_t len, double *out) {
    const ConvolveCopy &cp = *p.copy;
    // Starting at column ox means that index x + u in the converted row is the sample for output x
    // and tap u, with no further offset.
    const uint8_t *row = cp.data + (r * cp.stride + p.ox) * cp.elem;
    for (int32_t c = 0; c < p.channels; c++) {
        const int32_t o = ChannelOffset(p.channels, c);
        double *d = out + c * len;
        for (int64_t i = 0; i < len; i++) d[i] = row[i * cp.elem + o];
    }
}

// Keeps kv converted rows in a ring, with copy row r in slot r % kv. Any kv consecutive rows fall
// in different slots, so each row is converted once per call. Row numbers must not be negative, or
// the remainder would point before the ring. C is a compile-time constant so that the channel
// loops can unroll.
template <int C>
__attribute__((target("avx2"))) void Rows(const ConvolvePass &p, int32_t rowBegin, int32_t rowEnd,
                                          double *ring, int64_t len) {
    const int64_t kv = p.kv, ku = p.ku;
    const int64_t slot = static_cast<int64_t>(C) * len;
    // Loads the whole window of the first output row, so a band depends on nothing left by another
    // band and can start at any row.
    for (int64_t v = 0; v < kv; v++) {
        const int64_t r = rowBegin + v + p.oy;
        ConvertRow(p, r, len, ring + (r % kv) * slot);
    }
    const __m256d zero = _mm256_setzero_pd(), top = _mm256_set1_pd(255.0);
    for (int32_t y = rowBegin; y < rowEnd; y++) {
        // The first row's window is already loaded. Each later row needs one new copy row, which
        // replaces the one that just left the window: with kv = 5 and oy = 0, moving to y = 1
        // converts row 5 into slot 0, where row 0 was.
        if (y > rowBegin) {
            const int64_t r = y + kv - 1 + p.oy;
            ConvertRow(p, r, len, ring + (r % kv) * slot);
        }
        int32_t x = 0;
        // The widest load stays inside the slot: at the last tap it ends at column x + 7 + ku - 1,
        // at most len - 1. With width 16 and ku 5, len is 20 and the block at x = 8 reads up to
        // column 19.
        for (; x + 8 <= p.width; x += 8) {
            __m256d a0[C], a1[C];
            _Pragma("GCC unroll 3") for (int c = 0; c < C; c++) a0[c] = a1[c] = zero;
            for (int64_t v = 0; v < kv; v++) {
                const double *base = ring + ((y + v + p.oy) % kv) * slot + x;
                const double *mv = p.m + v * ku;
                for (int64_t u = 0; u < ku; u++) {
                    // One weight is applied to eight neighbouring outputs at once. Each lane still
                    // sees its own products in v, u order, so vectorizing across pixels leaves
                    // every pixel's order of additions unchanged.
                    const __m256d w = _mm256_broadcast_sd(mv + u);
                    _Pragma("GCC unroll 3") for (int c = 0; c < C; c++) {
                        const double *q = base + c * len + u;
                        a0[c] = _mm256_add_pd(a0[c], _mm256_mul_pd(w, _mm256_loadu_pd(q)));
                        a1[c] = _mm256_add_pd(a1[c], _mm256_mul_pd(w, _mm256_loadu_pd(q + 4)));
                    }
                }
            }
            alignas(32) int32_t ch[C][8];
            _Pragma("GCC unroll 3") for (int c = 0; c < C; c++) {
                // max(v, 0) takes 0 for NaN, as ChannelOf does.
                const __m128i lo = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(a0[c], zero), top));
                // The clamp has to come before the conversion, since a double outside the int
                // range converts to the most negative int. Truncation then turns 254.9 into 254,
                // while 300 has already become 255 and -3 has become 0.
                const __m128i hi = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(a1[c], zero), top));
                _mm_store_si128(reinterpret_cast<__m128i *>(ch[c]), lo);
                _mm_store_si128(reinterpret_cast<__m128i *>(ch[c] + 4), hi);
            }
            for (int i = 0; i < 8; i++) {
                int32_t px[3] = {0, 0, 0};
                _Pragma("GCC unroll 3") for (int c = 0; c < C; c++) px[c] = ch[c][i];
                WriteOut(p, x + i, y, px);
            }
        }
        // The last width % 8 pixels read the same ring in the same order, one at a time, so their
        // bits also match the scalar walk.
        for (; x < p.width; x++) {
            double s[3] = {0, 0, 0};
            for (int64_t v = 0; v < kv; v++) {
                const double *base = ring + ((y + v + p.oy) % kv) * slot + x;
                const double *mv = p.m + v * ku;
                for (int64_t u = 0; u < ku; u++)
                    _Pragma("GCC unroll 3") for (int c = 0; c < C; c++) s[c] += mv[u] * base[c * len + u];
            }
            int32_t px[3] = {0, 0, 0};
            _Pragma("GCC unroll 3") for (int c = 0; c < C; c++) px[c] = ChannelOf(s[c]);
            WriteOut(p, x, y, px);
        }
    }
}

}  // namespace

bool ConvolveRowsAvx2(const ConvolvePass &p, int32_t rowBegin, int32_t rowEnd) {
    if (rowEnd <= rowBegin) return true;
    // The last output needs ku - 1 samples beyond its own column, hence the extra length.
    const int64_t len = p.width + p.ku - 1;
    const int64_t bytes = p.kv * p.channels * len * static_cast<int64_t>(sizeof(double));
    // The limit of 64 MB also makes the cast to int32_t below lossless. A false return comes
    // before any output is written, so the caller can still run the same rows another way.
    if (bytes <= 0 || bytes > (64 << 20)) return false;
    double *ring = static_cast<double *>(AllocMemory(static_cast<int32_t>(bytes), 0));
    if (!ring) return false;
    if (p.channels == 1) Rows<1>(p, rowBegin, rowEnd, ring, len);
    else Rows<3>(p, rowBegin, rowEnd, ring, len);
    FreeMemory(ring);
    return true;
}

// ---- The single-precision walk ---------------------------------------------------

namespace {

// The scalar walk's double sum of one channel of output (x, y).
inline double ExactSum(const ConvolvePass &p, int32_t x, int32_t y, int32_t c) {
    // Reads the copy itself rather than the ring, so it works for any single pixel whatever rows
    // the ring holds.
    const ConvolveCopy &cp = *p.copy;
    const int32_t e = cp.elem, off = ChannelOffset(p.channels, c);
    double s = 0;
    for (int64_t v = 0; v < p.kv; v++) {
        const uint8_t *row = cp.data + ((y + v + p.oy) * cp.stride + x + p.ox) * e;
        const double *mv = p.m + v * p.ku;
        for (int64_t u = 0; u < p.ku; u++) s += mv[u] * row[u * e + off];
    }
    return s;
}

// Planar floats of copy row r, columns ox .. ox + len - 1.
__attribute__((target("avx2"))) void ConvertRowFloat(const ConvolvePass &p, int64_t r, int64_t len,
                                                     float *out) {
    const ConvolveCopy &cp = *p.copy;
    // The single-channel path indexes by byte and the other by 32-bit word, so the copy's elem
    // must be 1 or 4 to match. Values 0..255 are exact in float, which lets the ring also serve
    // the double re-sums.
    if (p.channels == 1) {
        const uint8_t *row = cp.data + r * cp.stride + p.ox;
        for (int64_t i = 0; i < len; i++) out[i] = row[i];
        return;
    }
    const uint32_t *row = reinterpret_cast<const uint32_t *>(cp.data) + r * cp.stride + p.ox;
    float *R = out, *G = out + len, *B = out + 2 * len;
    int64_t i = 0;
    const __m256i byte = _mm256_set1_epi32(0xFF);
    for (; i + 8 <= len; i += 8) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + i));
        _mm256_storeu_ps(R + i, _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(w, 16), byte)));
        _mm256_storeu_ps(G + i, _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(w, 8), byte)));
        _mm256_storeu_ps(B + i, _mm256_cvtepi32_ps(_mm256_and_si256(w, byte)));
    }
    for (; i < len; i++) {
        R[i] = static_cast<float>((row[i] >> 16) & 0xFF);
        G[i] = static_cast<float>((row[i] >> 8) & 0xFF);
        B[i] = static_cast<float>(row[i] & 0xFF);
    }
}

// The float sums of sixteen outputs (x .. x + 15) of row y, per channel,
// in plain local accumulators (two per channel). Mirrored taps add their
// two values first (exact: both are whole numbers).
struct Acc16 {
    // Indexed by channel, then by half: [0] holds outputs x to x + 7 and [1] holds x + 8 to x +
    // 15. With one channel the entries for channels 1 and 2 stay zero.
    __m256 v[3][2];
};

// a += w x (the sixteen values at q, plus those at m when given).
__attribute__((target("avx2"), always_inline)) inline void AddTaps(__m256 &a0, __m256 &a1, __m256 w,
                                                                   const float *q, const float *m) {
    __m256 s0 = _mm256_loadu_ps(q), s1 = _mm256_loadu_ps(q + 8);
    // Two mirrored samples share one weight, so adding them first saves a multiplication. Their
    // sum is at most 510.
    if (m) {
        s0 = _mm256_add_ps(s0, _mm256_loadu_ps(m));
        s1 = _mm256_add_ps(s1, _mm256_loadu_ps(m + 8));
    }
    a0 = _mm256_add_ps(a0, _mm256_mul_ps(w, s0));
    a1 = _mm256_add_ps(a1, _mm256_mul_ps(w, s1));
}

template <int C>
__attribute__((target("avx2"), always_inline)) inline Acc16 Sum16(const ConvolvePass &p, const ConvolveFloatPlan &plan,
                                                   const float *ring, int64_t slot, int64_t len, int32_t y,
                                                   int32_t x) {
    const int64_t kv = p.kv, ku = p.ku;
    __m256 r0 = _mm256_setzero_ps(), r1 = r0, g0 = r0, g1 = r0, b0 = r0, b1 = r0;
// Applies one weight to every channel; the planes of a slot lie len floats apart. The null test on
// m keeps an offset from being added to a null pointer, which would then look like a real mirrored
// row.
#define VL_TAPS(w, q, m)                                   \
    do {                                                   \
        AddTaps(r0, r1, (w), (q), (m));                    \
        if (C == 3) {                                      \
            AddTaps(g0, g1, (w), (q) + len, (m) ? (m) + len : nullptr);         \
            AddTaps(b0, b1, (w), (q) + 2 * len, (m) ? (m) + 2 * len : nullptr); \
        }                                                  \
    } while (0)
    // Mirrored row: tap u pairs with ku - 1 - u and the middle tap is added once, so ku must be
    // odd. For ku = 5 the pairs are 0 with 4 and 1 with 3, then 2 alone. With kv = 1 the ring has
    // a single slot, so no remainder is needed.
    if (plan.symmetric && kv == 1) {
        const float *base = ring + x;
        const int64_t half = ku / 2;
        for (int64_t u = 0; u < half; u++) {
            const float *q = base + u, *m = base + ku - 1 - u;
            VL_TAPS(_mm256_broadcast_ss(plan.m + u), q, m);
        }
        const float *q = base + half, *none = nullptr;
        VL_TAPS(_mm256_broadcast_ss(plan.m + half), q, none);
    } else if (plan.symmetric && ku == 1) {
        // Mirrored column: the pairs come from two ring slots. With kv = 5 and y + oy = 7, rows 7
        // and 11 are in slots 2 and 1, rows 8 and 10 in slots 3 and 0, and the middle row 9 in
        // slot 4.
        const int64_t half = kv / 2;
        for (int64_t v = 0; v < half; v++) {
            const float *q = ring + ((y + v + p.oy) % kv) * slot + x;
            const float *m = ring + ((y + kv - 1 - v + p.oy) % kv) * slot + x;
            VL_TAPS(_mm256_broadcast_ss(plan.m + v), q, m);
        }
        const float *q = ring + ((y + half + p.oy) % kv) * slot + x, *none = nullptr;
        VL_TAPS(_mm256_broadcast_ss(plan.m + half), q, none);
    } else {
        for (int64_t v = 0; v < kv; v++) {
            const float *base = ring + ((y + v + p.oy) % kv) * slot + x;
            const float *mv = plan.m + v * ku;
            for (int64_t u = 0; u < ku; u++) {
                const float *q = base + u, *none = nullptr;
                VL_TAPS(_mm256_broadcast_ss(mv + u), q, none);
            }
        }
    }
#undef VL_TAPS
    Acc16 out;
    out.v[0][0] = r0;
    out.v[0][1] = r1;
    out.v[1][0] = g0;
    out.v[1][1] = g1;
    out.v[2][0] = b0;
    out.v[2][1] = b1;
    return out;
}

// Channel c of outputs x .. x + 7 summed again in double, in the scalar
// walk's order (the ring's floats are the exact bytes).
__attribute__((target("avx2"))) inline void Exact8(const ConvolvePass &p, const float *ring, int64_t slot,
                                                   int64_t len, int32_t y, int32_t x, int c, int32_t *out) {
    __m256d d0 = _mm256_setzero_pd(), d1 = _mm256_setzero_pd();
    for (int64_t v = 0; v < p.kv; v++) {
        const float *base = ring + ((y + v + p.oy) % p.kv) * slot + c * len + x;
        // Uses the double matrix, not the plan's float one: the rounded weights are what made the
        // result doubtful.
        const double *mv = p.m + v * p.ku;
        for (int64_t u = 0; u < p.ku; u++) {
            const __m256d w = _mm256_broadcast_sd(mv + u);
            d0 = _mm256_add_pd(d0, _mm256_mul_pd(w, _mm256_cvtps_pd(_mm_loadu_ps(base + u))));
            d1 = _mm256_add_pd(d1, _mm256_mul_pd(w, _mm256_cvtps_pd(_mm_loadu_ps(base + u + 4))));
        }
    }
    const __m256d dz = _mm256_setzero_pd(), dt = _mm256_set1_pd(255.0);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(d0, dz), dt)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4),
                     _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(d1, dz), dt)));
}

// Channel c of outputs x .. x + 7 when every window holds one value: the
// plan's table has the scalar walk's result for it. False when a window is
// not flat.
__attribute__((target("avx2"))) inline bool Flat8(const ConvolvePass &p, const ConvolveFloatPlan &plan,
                                                  const float *ring, int64_t slot, int64_t len, int32_t y,
                                                  int32_t x, int c, int32_t *out) {
    // Each lane is a separate window, shifted by one column, and is compared with its own first
    // sample. Flat areas are worth this test because weights that sum to about 1 put the result
    // next to a whole number, where the float proof fails: a flat 200 may sum to just under or
    // just over 200.
    const __m256 first = _mm256_loadu_ps(ring + ((y + p.oy) % p.kv) * slot + c * len + x);
    __m256 same = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    for (int64_t v = 0; v < p.kv; v++) {
        const float *base = ring + ((y + v + p.oy) % p.kv) * slot + c * len + x;
        for (int64_t u = 0; u < p.ku; u++)
            same = _mm256_and_ps(same, _mm256_cmp_ps(_mm256_loadu_ps(base + u), first, _CMP_EQ_OQ));
        // Checked after every kernel row so that a textured area gives up early. One uneven window
        // among the eight is enough to reject them all.
        if (_mm256_movemask_ps(same) != 0xFF) return false;
    }
    alignas(32) int32_t value[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(value), _mm256_cvttps_epi32(first));
    // The samples came from bytes, so the index stays within the 256 entries.
    for (int i = 0; i < 8; i++) out[i] = plan.flat[value[i]];
    return true;
}

// Uses the same ring scheme as the double walk, but sums in float and then decides, for eight
// outputs of one channel at a time, whether the float result can be trusted to truncate correctly.
template <int C>
__attribute__((target("avx2"))) void FloatRows(const ConvolvePass &p, const ConvolveFloatPlan &plan,
                                               int32_t rowBegin, int32_t rowEnd, float *ring, int64_t len) {
    const int64_t kv = p.kv;
    const int64_t slot = static_cast<int64_t>(C) * len;
    for (int64_t v = 0; v < kv; v++) {
        const int64_t r = rowBegin + v + p.oy;
        ConvertRowFloat(p, r, len, ring + (r % kv) * slot);
    }
    const __m256 zero = _mm256_setzero_ps(), top = _mm256_set1_ps(255.0f);
    // The bound, rounded up into float.
    const float b = static_cast<float>(plan.bound * 1.0001 + 1e-7);
    // A sum is doubtful when its fraction is below b or above 1 - b. With b = 0.001, 41.0004 could
    // really be 40.9999 and is redone, while 41.5 must truncate to 41.
    const __m256 lo = _mm256_set1_ps(b), hi = _mm256_set1_ps(1.0f - b);
    for (int32_t y = rowBegin; y < rowEnd; y++) {
        if (y > rowBegin) {
            const int64_t r = y + kv - 1 + p.oy;
            ConvertRowFloat(p, r, len, ring + (r % kv) * slot);
        }
        int32_t x = 0;
        for (; x + 16 <= p.width; x += 16) {
            const Acc16 acc = Sum16<C>(p, plan, ring, slot, len, y, x);
            alignas(32) int32_t ch[C][16];
            _Pragma("GCC unroll 3") for (int c = 0; c < C; c++) {
                for (int h = 0; h < 2; h++) {
                    __m256 s = acc.v[c][h];
                    int near = 0;
                    if (!plan.exact) {
                        const __m256 fl = _mm256_floor_ps(s);
                        const __m256 frac = _mm256_sub_ps(s, fl);
                        near = _mm256_movemask_ps(_mm256_or_ps(_mm256_cmp_ps(frac, lo, _CMP_LT_OQ),
                                                               _mm256_cmp_ps(frac, hi, _CMP_GT_OQ)));
                        // Floor and truncation differ only below zero, and the clamp turns those
                        // values into 0 either way.
                        s = fl;
                    }
                    // One doubtful lane sends its whole group of eight to the slower path, but the
                    // other half and the other channels keep their float results. The flat table
                    // is tried first because it needs no double sums.
                    if (near) {
                        if (!Flat8(p, plan, ring, slot, len, y, x + 8 * h, c, ch[c] + 8 * h))
                            Exact8(p, ring, slot, len, y, x + 8 * h, c, ch[c] + 8 * h);
                    } else {
                        _mm256_store_si256(reinterpret_cast<__m256i *>(ch[c] + 8 * h),
                                           _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(s, zero), top)));
                    }
                }
            }
            for (int i = 0; i < 16; i++) {
                int32_t px[3] = {0, 0, 0};
                _Pragma("GCC unroll 3") for (int c = 0; c < C; c++) px[c] = ch[c][i];
                WriteOut(p, x + i, y, px);
            }
        }
        // Up to fifteen pixels at the end of a row, or the entire row when width is below 16, are
        // summed in double directly, so they need no proof.
        for (; x < p.width; x++) {
            int32_t px[3] = {0, 0, 0};
            _Pragma("GCC unroll 3") for (int c = 0; c < C; c++) px[c] = ChannelOf(ExactSum(p, x, y, c));
            WriteOut(p, x, y, px);
        }
    }
}

}  // namespace

bool PlanFloatPass(const ConvolvePass &p, ConvolveFloatPlan *plan) {
    const int64_t n = p.kv * p.ku;
    // A 63 x 63 matrix has 3969 taps and fits; 65 x 65 has 4225 and is refused. After any false
    // return the plan may be partly filled and must not be used.
    if (n <= 0 || n > static_cast<int64_t>(sizeof plan->m / sizeof plan->m[0])) return false;
    double total = 0;
    bool integers = true;
    for (int64_t i = 0; i < n; i++) {
        const double v = p.m[i];
        if (!std::isfinite(v)) return false;
        // The sum of absolute weights times 255 limits the size of every partial sum, even when
        // positive and negative taps cancel in the end.
        total += std::fabs(v);
        integers = integers && v == std::rint(v);
        plan->m[i] = static_cast<float>(v);
    }
    // Taps that mirror each other up to the last bits of their sums (the
    // blur's do) share one float: the difference is far inside the bound.
    plan->symmetric = p.kv == 1 || p.ku == 1;
    // Compares each tap with its mirror image relative to its own size, so tiny outer taps are
    // held to the same standard as the centre. One mismatch ends the loop and selects the general
    // summation.
    for (int64_t i = 0; i < n && plan->symmetric; i++)
        plan->symmetric = std::fabs(p.m[i] - p.m[n - 1 - i]) <= 1e-12 * std::fabs(p.m[i]);
    if (plan->symmetric)
        for (int64_t i = n / 2 + 1; i < n; i++) plan->m[i] = plan->m[n - 1 - i];
    // A 3 x 3 matrix with 8 in the middle and eight taps of -1 has total 16, and 16 x 255 = 4080,
    // so every partial sum is an exact whole number. The flat table is left unfilled here, as the
    // exact case skips the test that leads to it.
    if (integers && total * 255 < 16777216.0) {
        plan->exact = true;
        plan->bound = 0;
        return true;
    }
    // Float products and n additions of terms up to 255 x |m| each, and the
    // rounding of the matrix into float: at most (n + 2) float roundings of
    // the largest partial sum (the double sum's own error is far smaller).
    plan->exact = false;
    // For nine taps with total 1 this gives 12 x 2^-23 x 255, about 0.00036.
    plan->bound = static_cast<double>(n + 3) * std::ldexp(1.0, -23) * 255 * total;
    // At 0.02 about 4 in 100 evenly spread fractions would already need the double sum. With total
    // 1 the limit admits up to 654 taps. The negated comparison also rejects a NaN bound.
    if (!(plan->bound < 0.02)) return false;
    // Each entry adds the products in the scalar walk's tap order with the double weights, so it
    // carries the same rounding as that walk would on a flat window.
    for (int32_t c = 0; c < 256; c++) {
        double sum = 0;
        for (int64_t i = 0; i < n; i++) sum += p.m[i] * c;
        plan->flat[c] = static_cast<uint8_t>(ChannelOf(sum));
    }
    return true;
}

// The plan must have been made from this same pass. It is only read here and each call has its own
// ring, so calls for separate bands can share one plan.
bool ConvolveRowsFloatAvx2(const ConvolvePass &p, const ConvolveFloatPlan &plan, int32_t rowBegin,
                           int32_t rowEnd) {
    if (rowEnd <= rowBegin) return true;
    // Also covers the sixteen-wide loads: the last one ends at column x + 15 + ku - 1, which is at
    // most len - 1.
    const int64_t len = p.width + p.ku - 1;
    const int64_t bytes = p.kv * p.channels * len * static_cast<int64_t>(sizeof(float));
    if (bytes <= 0 || bytes > (64 << 20)) return false;
    float *ring = static_cast<float *>(AllocMemory(static_cast<int32_t>(bytes), 0));
    if (!ring) return false;
    if (p.channels == 1) FloatRows<1>(p, plan, rowBegin, rowEnd, ring, len);
    else FloatRows<3>(p, plan, rowBegin, rowEnd, ring, len);
    FreeMemory(ring);
    return true;
}
