// The two row walks of a convolution pass. The AVX2 walk converts each copy
// row once into planar doubles (a ring of kv rows) and then sums the very
// products of the scalar walk in the same order, eight pixels at a time.
// Products and sums are plain double multiplications and additions (no
// fused multiply-add), so both give the same bits.
#include <immintrin.h>

#include <cstring>

#include "imaging/kernels/pixel_utils.h"
#include "imaging/ops/convolve_pass.h"
#include "imaging/ops/op_common.h"
#include "platform/linux/memory.h"

namespace {

// Byte offset of channel c inside a copy element.
inline int32_t ChannelOffset(int32_t channels, int32_t c) { return channels == 1 ? 0 : 2 - c; }

inline void WriteOut(const ConvolvePass &p, int32_t x, int32_t y, const int32_t *ch) {
    if (p.channels == 1) {
        p.alpha[static_cast<int64_t>(y) * p.alphaBytesPerRow + x] = static_cast<uint8_t>(ch[0]);
    } else {
        p.pixels[static_cast<int64_t>(y) * p.pixelsPerRow + x] =
            ColorToPixel32(p.pixelFormat, RgbOf(ch[0], ch[1], ch[2]));
    }
}

}  // namespace

void ConvolveRowsScalar(const ConvolvePass &p, int32_t rowBegin, int32_t rowEnd) {
    const ConvolveCopy &cp = *p.copy;
    const int32_t e = cp.elem, nc = p.channels;
    int32_t off[3];
    for (int32_t c = 0; c < nc; c++) off[c] = ChannelOffset(nc, c);
    for (int32_t y = rowBegin; y < rowEnd; y++) {
        for (int32_t x = 0; x < p.width; x++) {
            double s[3] = {0, 0, 0};
            for (int64_t v = 0; v < p.kv; v++) {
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
    const uint8_t *row = cp.data + (r * cp.stride + p.ox) * cp.elem;
    for (int32_t c = 0; c < p.channels; c++) {
        const int32_t o = ChannelOffset(p.channels, c);
        double *d = out + c * len;
        for (int64_t i = 0; i < len; i++) d[i] = row[i * cp.elem + o];
    }
}

template <int C>
__attribute__((target("avx2"))) void Rows(const ConvolvePass &p, int32_t rowBegin, int32_t rowEnd,
                                          double *ring, int64_t len) {
    const int64_t kv = p.kv, ku = p.ku;
    const int64_t slot = static_cast<int64_t>(C) * len;
    for (int64_t v = 0; v < kv; v++) {
        const int64_t r = rowBegin + v + p.oy;
        ConvertRow(p, r, len, ring + (r % kv) * slot);
    }
    const __m256d zero = _mm256_setzero_pd(), top = _mm256_set1_pd(255.0);
    for (int32_t y = rowBegin; y < rowEnd; y++) {
        if (y > rowBegin) {
            const int64_t r = y + kv - 1 + p.oy;
            ConvertRow(p, r, len, ring + (r % kv) * slot);
        }
        int32_t x = 0;
        for (; x + 8 <= p.width; x += 8) {
            __m256d a0[C], a1[C];
            for (int c = 0; c < C; c++) a0[c] = a1[c] = zero;
            for (int64_t v = 0; v < kv; v++) {
                const double *base = ring + ((y + v + p.oy) % kv) * slot + x;
                const double *mv = p.m + v * ku;
                for (int64_t u = 0; u < ku; u++) {
                    const __m256d w = _mm256_broadcast_sd(mv + u);
                    for (int c = 0; c < C; c++) {
                        const double *q = base + c * len + u;
                        a0[c] = _mm256_add_pd(a0[c], _mm256_mul_pd(w, _mm256_loadu_pd(q)));
                        a1[c] = _mm256_add_pd(a1[c], _mm256_mul_pd(w, _mm256_loadu_pd(q + 4)));
                    }
                }
            }
            alignas(32) int32_t ch[C][8];
            for (int c = 0; c < C; c++) {
                // max(v, 0) takes 0 for NaN, as ChannelOf does.
                const __m128i lo = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(a0[c], zero), top));
                const __m128i hi = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(a1[c], zero), top));
                _mm_store_si128(reinterpret_cast<__m128i *>(ch[c]), lo);
                _mm_store_si128(reinterpret_cast<__m128i *>(ch[c] + 4), hi);
            }
            for (int i = 0; i < 8; i++) {
                int32_t px[3] = {0, 0, 0};
                for (int c = 0; c < C; c++) px[c] = ch[c][i];
                WriteOut(p, x + i, y, px);
            }
        }
        for (; x < p.width; x++) {
            double s[3] = {0, 0, 0};
            for (int64_t v = 0; v < kv; v++) {
                const double *base = ring + ((y + v + p.oy) % kv) * slot + x;
                const double *mv = p.m + v * ku;
                for (int64_t u = 0; u < ku; u++)
                    for (int c = 0; c < C; c++) s[c] += mv[u] * base[c * len + u];
            }
            int32_t px[3] = {0, 0, 0};
            for (int c = 0; c < C; c++) px[c] = ChannelOf(s[c]);
            WriteOut(p, x, y, px);
        }
    }
}

}  // namespace

bool ConvolveRowsAvx2(const ConvolvePass &p, int32_t rowBegin, int32_t rowEnd) {
    if (rowEnd <= rowBegin) return true;
    const int64_t len = p.width + p.ku - 1;
    const int64_t bytes = p.kv * p.channels * len * static_cast<int64_t>(sizeof(double));
    if (bytes <= 0 || bytes > (64 << 20)) return false;
    double *ring = static_cast<double *>(AllocMemory(static_cast<int32_t>(bytes), 0));
    if (!ring) return false;
    if (p.channels == 1) Rows<1>(p, rowBegin, rowEnd, ring, len);
    else Rows<3>(p, rowBegin, rowEnd, ring, len);
    FreeMemory(ring);
    return true;
}
