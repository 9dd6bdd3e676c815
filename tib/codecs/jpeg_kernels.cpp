/*
 * Rebuilds blocks of JPEG samples from their coefficients and turns YCbCr samples into pixels. The
 * inverse DCT runs one butterfly over the rows and then over the columns; the colour conversion
 * works in 16.16 fixed point, and its half-width form first doubles each chroma sample. The
 * unsuffixed entry points ask UseAvx2 at each call and take the vector or the scalar route. Both
 * routes share constants, rounding and clamping, so a change to one has to be made in the other,
 * or the output would depend on the machine.
 */
#include "tib/codecs/jpeg_kernels.h"

#include <cstring>

#include "tib/convert.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tib {

namespace {

// Products are taken in 11-bit fixed point, rounded: (p * C + 1024) >> 11.
__attribute__((always_inline)) inline int32_t Mul(int32_t p, int32_t c) { return (p * c + 1024) >> 11; }

// One 8-point inverse transform (the same butterfly for rows and columns).
__attribute__((always_inline)) inline void Butterfly(const int32_t x[8], int32_t out[8]) {
  // Even inputs give L, D, B and M, odd ones t, v, U and O. Two outputs that mirror each other
  // share an even part and differ in the sign of the odd one, as out[0] = B + L + t and out[7] = B
  // + L - t. A lone x[0] reaches each output unchanged, since Mul(0, c) is 1024 >> 11 = 0.
  const int32_t L = x[0] + x[4], D = x[0] - x[4];
  const int32_t m = Mul(x[2] + x[6], 1108);
  const int32_t B = m + Mul(x[2], 1568), M = m - Mul(x[6], 3784);
  const int32_t c = Mul(x[5], 2896), g = Mul(x[3], 2896);
  // With coefficients in the range the header states, row results stay below 62,000 in magnitude,
  // so in the column pass g + c + 2 * x[1] stays below 300,000. Times 2009 that is about 600
  // million, which still fits 32 bits.
  const int32_t o = Mul(g + c + 2 * x[1], 1703);
  const int32_t t = o - Mul(c + x[1] - x[7], 565);
  const int32_t O = o - Mul(x[7] + x[1] + g, 2841);
  const int32_t u = Mul(2 * x[1] - g - c, 2009);
  const int32_t v = u - Mul(x[7] + x[1] - g, 1609);
  const int32_t U = u - Mul(x[1] - x[7] - c, 2409);
  out[0] = B + L + t;
  out[7] = B + L - t;
  out[1] = M + D + v;
  out[6] = M + D - v;
  out[2] = D - M + U;
  out[5] = D - M - U;
  out[3] = L - B + O;
  out[4] = L - B - O;
}

inline int32_t Clamp(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
inline uint8_t Clamp255(int32_t v) { return uint8_t(Clamp(v)); }

#if defined(__x86_64__)
// The attribute allows AVX2 instructions in single functions while the rest of the file is built
// for the plain target. Such a function may run only after UseAvx2 has said yes.
#define TIB_AVX2 __attribute__((target("avx2")))
#define TIB_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

TIB_AVX2_INLINE __m256i VMul(__m256i p, int32_t c) {
  return _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(p, _mm256_set1_epi32(c)), _mm256_set1_epi32(1024)),
                           11);
}

// Runs Butterfly on eight independent transforms, one per 32-bit element. Sums are formed before
// each VMul exactly as in the scalar code; regrouping them would round differently and break the
// match.
TIB_AVX2_INLINE void VButterfly(const __m256i x[8], __m256i out[8]) {
  const __m256i L = _mm256_add_epi32(x[0], x[4]), D = _mm256_sub_epi32(x[0], x[4]);
  const __m256i m = VMul(_mm256_add_epi32(x[2], x[6]), 1108);
  const __m256i B = _mm256_add_epi32(m, VMul(x[2], 1568)), M = _mm256_sub_epi32(m, VMul(x[6], 3784));
  const __m256i c = VMul(x[5], 2896), g = VMul(x[3], 2896);
  const __m256i x1x2 = _mm256_add_epi32(x[1], x[1]);
  const __m256i o = VMul(_mm256_add_epi32(_mm256_add_epi32(g, c), x1x2), 1703);
  const __m256i t = _mm256_sub_epi32(o, VMul(_mm256_sub_epi32(_mm256_add_epi32(c, x[1]), x[7]), 565));
  const __m256i O = _mm256_sub_epi32(o, VMul(_mm256_add_epi32(_mm256_add_epi32(x[7], x[1]), g), 2841));
  const __m256i u = VMul(_mm256_sub_epi32(_mm256_sub_epi32(x1x2, g), c), 2009);
  const __m256i v = _mm256_sub_epi32(u, VMul(_mm256_sub_epi32(_mm256_add_epi32(x[7], x[1]), g), 1609));
  const __m256i U = _mm256_sub_epi32(u, VMul(_mm256_sub_epi32(_mm256_sub_epi32(x[1], x[7]), c), 2409));
  const __m256i BL = _mm256_add_epi32(B, L), MD = _mm256_add_epi32(M, D);
  const __m256i DM = _mm256_sub_epi32(D, M), LB = _mm256_sub_epi32(L, B);
  out[0] = _mm256_add_epi32(BL, t);
  out[7] = _mm256_sub_epi32(BL, t);
  out[1] = _mm256_add_epi32(MD, v);
  out[6] = _mm256_sub_epi32(MD, v);
  out[2] = _mm256_add_epi32(DM, U);
  out[5] = _mm256_sub_epi32(DM, U);
  out[3] = _mm256_add_epi32(LB, O);
  out[4] = _mm256_sub_epi32(LB, O);
}

// Unpacking works inside 128-bit halves, so after two rounds u0 holds column 0 of rows 0-3 in its
// low half and column 4 in its high half, and u4 the same for rows 4-7. Joining the low halves
// (0x20) gives r[0], joining the high ones (0x31) gives r[4].
TIB_AVX2_INLINE void Transpose(__m256i r[8]) {
  __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
  __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
  __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
  __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
  __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
  __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
  __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
  __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
  r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
  r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
  r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
  r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
  r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
  r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
  r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
  r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// Coefficients lie column by column, so a plain load already puts coefficient k of all eight rows
// in one vector, and the row pass needs no transpose. One is needed before the column pass, and
// its results come out as whole rows, ready to store.
TIB_AVX2 void InverseDctAvx2(const int32_t* coefficients, uint8_t* out, uint32_t stride) {
  __m256i r[8], o[8];
  // r[k]: coefficient k of every row.
  for (int i = 0; i < 8; i++) r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(coefficients + 8 * i));
  VButterfly(r, o);   // o[k]: output k of every row
  Transpose(o);       // o[i]: row i
  VButterfly(o, r);   // r[i]: output row i of every column
  const __m256i four = _mm256_set1_epi32(4), bias = _mm256_set1_epi32(128);
  for (int i = 0; i < 8; i++) {
    __m256i v = _mm256_add_epi32(_mm256_srai_epi32(_mm256_add_epi32(r[i], four), 3), bias);
    v = _mm256_packs_epi32(v, v);   // lanes: 0-3 0-3 | 4-7 4-7
    v = _mm256_packus_epi16(v, v);  // saturated to 0..255
    // Each half of the vector holds its four samples in its lowest 32 bits. Two 4-byte copies
    // write exactly the 8 bytes of the row and leave what lies beside the block untouched.
    uint32_t lo = uint32_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(v)));
    uint32_t hi = uint32_t(_mm_cvtsi128_si32(_mm256_extracti128_si256(v, 1)));
    uint8_t* row = out + size_t(stride) * i;
    __builtin_memcpy(row, &lo, 4);
    __builtin_memcpy(row + 4, &hi, 4);
  }
}

// Eight pixels from widened samples: Y in 16.16, Cb, and Cr - 128.
TIB_AVX2_INLINE __m256i YccPixels(__m256i Y, __m256i Cb, __m256i Cr) {
  const __m256i c128 = _mm256_set1_epi32(128), alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
  const __m256i zero = _mm256_setzero_si256(), max = _mm256_set1_epi32(255);
  __m256i r = _mm256_srai_epi32(_mm256_add_epi32(Y, _mm256_mullo_epi32(Cr, _mm256_set1_epi32(91881))), 16);
  __m256i g = _mm256_sub_epi32(Y, _mm256_mullo_epi32(Cb, _mm256_set1_epi32(22554)));
  g = _mm256_sub_epi32(g, _mm256_mullo_epi32(Cr, _mm256_set1_epi32(46802)));
  // Cb comes in without its 128 taken off; the added 2886912 is 22554 * 128 and makes up for it in
  // green, while blue subtracts c128 itself.
  g = _mm256_srai_epi32(_mm256_add_epi32(g, _mm256_set1_epi32(2886912)), 16);
  __m256i b = _mm256_srai_epi32(
      _mm256_add_epi32(Y, _mm256_mullo_epi32(_mm256_sub_epi32(Cb, c128), _mm256_set1_epi32(116130))), 16);
  r = _mm256_min_epi32(_mm256_max_epi32(r, zero), max);
  g = _mm256_min_epi32(_mm256_max_epi32(g, zero), max);
  b = _mm256_min_epi32(_mm256_max_epi32(b, zero), max);
  return _mm256_or_si256(_mm256_or_si256(b, _mm256_slli_epi32(g, 8)), _mm256_or_si256(_mm256_slli_epi32(r, 16), alpha));
}

TIB_AVX2_INLINE __m256i Widen(__m128i eight) { return _mm256_cvtepu8_epi32(eight); }

TIB_AVX2 void YccToBgraAvx2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, uint32_t count) {
  const __m256i c128 = _mm256_set1_epi32(128);
  uint32_t i = 0;
  // The 64-bit loads read just the eight samples used, so the loop stays inside the inputs.
  for (; i + 8 <= count; i += 8) {
    __m256i Y = _mm256_slli_epi32(Widen(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + i))), 16);
    __m256i Cb = Widen(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + i)));
    __m256i Cr = _mm256_sub_epi32(Widen(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + i))), c128);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * size_t(i)), YccPixels(Y, Cb, Cr));
  }
  // Takes the remaining 0 to 7 pixels: for a count of 19, the loop converts 16 and this call 3.
  YccToBgraScalar(y + i, cb + i, cr + i, out + 4 * size_t(i), count - i);
}

TIB_AVX2 void YccToBgraHalfAvx2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out,
                                 uint32_t count) {
  const __m256i c128 = _mm256_set1_epi32(128);
  uint32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    // Eight chroma samples, each doubled, serve sixteen pixels.
    __m128i b8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + i / 2));
    __m128i r8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + i / 2));
    // Interleaving a vector with itself doubles each byte: b0 b1 becomes b0 b0 b1 b1, one copy for
    // each pixel of the pair.
    __m128i b16 = _mm_unpacklo_epi8(b8, b8), r16 = _mm_unpacklo_epi8(r8, r8);
    __m128i y16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i));
    for (int half = 0; half < 2; half++) {
      __m128i ys = half ? _mm_srli_si128(y16, 8) : y16;
      __m128i bs = half ? _mm_srli_si128(b16, 8) : b16;
      __m128i rs = half ? _mm_srli_si128(r16, 8) : r16;
      __m256i Y = _mm256_slli_epi32(Widen(ys), 16);
      __m256i Cr = _mm256_sub_epi32(Widen(rs), c128);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * (size_t(i) + 8 * half)), YccPixels(Y, Widen(bs), Cr));
    }
  }
  // i is a multiple of 16 here, so the tail starts on a pair and i / 2 is its first chroma sample.
  // For a count of 35, the last three pixels use chroma samples 16, 16 and 17.
  YccToBgraHalfScalar(y + i, cb + i / 2, cr + i / 2, out + 4 * size_t(i), count - i);
}

bool UseAvx2() {
  // The processor is asked once, the engine's switch at each call, so turning fast paths off takes
  // effect on the next one.
  static const bool has = __builtin_cpu_supports("avx2");
  return has && FastPathsEnabled();
}
#endif

}  // namespace

void InverseDctScalar(const int32_t* coefficients, uint8_t* out, uint32_t stride) {
  int32_t rows[64];
  for (int r = 0; r < 8; r++) {
    int32_t x[8];
    for (int u = 0; u < 8; u++) x[u] = coefficients[8 * u + r];
    // With only x[0] set, the butterfly would give x[0] eight times, so this shortcut changes the
    // time and not the result.
    if (!(x[1] | x[2] | x[3] | x[4] | x[5] | x[6] | x[7])) {
      for (int i = 0; i < 8; i++) rows[8 * r + i] = x[0];
      continue;
    }
    Butterfly(x, rows + 8 * r);
  }
  for (int c = 0; c < 8; c++) {
    int32_t x[8], o[8];
    for (int i = 0; i < 8; i++) x[i] = rows[8 * i + c];
    Butterfly(x, o);
    // The scale of both passes is taken out here, rounded, and samples are centred on 128. A block
    // with only a first coefficient of 80 gives (80 + 4) >> 3 = 10, so each sample is 138.
    for (int i = 0; i < 8; i++) out[size_t(stride) * i + c] = Clamp255(((o[i] + 4) >> 3) + 128);
  }
}

void InverseDct(const int32_t* coefficients, uint8_t* out, uint32_t stride) {
#if defined(__x86_64__)
  if (UseAvx2()) return InverseDctAvx2(coefficients, out, stride);
#endif
  InverseDctScalar(coefficients, out, stride);
}

void YccToBgraScalar(const uint8_t* __restrict y, const uint8_t* __restrict cb, const uint8_t* __restrict cr,
                     uint8_t* __restrict out, uint32_t count) {
  // The __restrict parameters promise that out overlaps none of the inputs; callers of YccToBgra
  // are bound by this too, since it may end up here.
  for (uint32_t i = 0; i < count; i++) {
    const int32_t Y = int32_t(y[i]) << 16, Cb = cb[i], Cr = int32_t(cr[i]) - 128;
    // For y = 100, cb = 128, cr = 228, Cr is 100 and red is (6553600 + 9188100) >> 16 = 240; green
    // comes to 28 and blue stays 100. Strong chroma can leave 0..255, hence the clamp.
    const uint32_t r = uint32_t(Clamp((Y + 91881 * Cr) >> 16));
    const uint32_t g = uint32_t(Clamp((Y - 22554 * Cb - 46802 * Cr + 2886912) >> 16));
    const uint32_t b = uint32_t(Clamp((Y + 116130 * (Cb - 128)) >> 16));
    // Blue is in the lowest byte, so on a little-endian machine the copy lays down blue, green,
    // red, 255.
    const uint32_t px = b | g << 8 | r << 16 | 0xFF000000u;
    std::memcpy(out + 4 * size_t(i), &px, 4);
  }
}

void YccToBgra(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, uint32_t count) {
#if defined(__x86_64__)
  if (UseAvx2()) return YccToBgraAvx2(y, cb, cr, out, count);
#endif
  YccToBgraScalar(y, cb, cr, out, count);
}

void YccToBgraHalfScalar(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, uint32_t count) {
  uint8_t b[64], r[64];
  // Chroma is doubled into small stack buffers, 64 pixels at a time. The piece size has to stay
  // within the buffers, and n cuts the last piece short.
  for (uint32_t i = 0; i < count; i += 64) {
    const uint32_t n = count - i < 64 ? count - i : 64;
    for (uint32_t k = 0; k < n; k++) {
      b[k] = cb[(i + k) / 2];
      r[k] = cr[(i + k) / 2];
    }
    YccToBgraScalar(y + i, b, r, out + 4 * size_t(i), n);
  }
}

void YccToBgraHalf(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, uint32_t count) {
#if defined(__x86_64__)
  if (UseAvx2()) return YccToBgraHalfAvx2(y, cb, cr, out, count);
#endif
  YccToBgraHalfScalar(y, cb, cr, out, count);
}

}  // namespace tib
