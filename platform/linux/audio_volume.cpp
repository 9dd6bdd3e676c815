// The volume kernel: a plain form and SSE2, AVX2 and AVX-512 forms that
// give the same bytes. The fastest form the processor has is chosen once;
// VL_NO_SIMD keeps the plain one.
#include "platform/linux/audio_volume.h"

#include <immintrin.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/linux/optional_libs_alsa.h"
#include "platform/linux/sound_channel.h"

namespace {

// The 0-64 range is a precondition of every kernel. Products of a byte stay within 16 bits (-128 *
// 64 = -8192), and 64 means an unchanged copy.
int32_t ClampVolume(int32_t volume) { return volume < 0 ? 0 : volume > 64 ? 64 : volume; }

// Bytes per sample value (not per frame) and values per frame.
bool DescribeCode(int32_t pcmCode, int32_t *valueBytes, int32_t *values) {
    // Indexed by pcmCode: odd codes have two values per frame, and codes 4 and 5 have two bytes
    // per value. Code 5 thus makes 2 * 2 = 4 bytes a frame.
    static const int8_t kValues[6] = {1, 2, 1, 2, 1, 2};
    static const int8_t kBytes[6] = {1, 1, 1, 1, 2, 2};
    // Tested before the tables are indexed. On false the outputs keep what the caller put in them.
    if (pcmCode < 0 || pcmCode > 5) return false;
    *valueBytes = kBytes[pcmCode];
    *values = kValues[pcmCode];
    return true;
}

// The order matters: the kernels test kind >= KIND_S16 for two-byte values and kind <= KIND_S8 for
// single bytes, so a new kind must go on the proper side.
enum SampleKind { KIND_U8, KIND_S8, KIND_S16, KIND_S16_SWAPPED };

// Expects a code that DescribeCode accepted, since anything above 3 is taken as 16-bit. The
// byte-order flag has no effect on byte formats.
SampleKind KindOf(int32_t pcmCode, int32_t flags) {
    if (pcmCode <= 1) return KIND_U8;
    if (pcmCode <= 3) return KIND_S8;
    return (flags & PCM_FLAG_BIGENDIAN) ? KIND_S16_SWAPPED : KIND_S16;
}

// --- plain forms ----------------------------------------------------------

// Integer division truncates toward zero, which is the rule.
void ScaleU8Plain(const uint8_t *in, uint8_t *out, size_t n, int32_t v) {
    // Unsigned samples rest at 128, so the distance from 128 is scaled. At volume 32 the byte 100
    // becomes 128 + (-28 * 32 / 64) = 114, and 127 becomes 128 because -32 / 64 truncates to 0.
    for (size_t i = 0; i < n; i++) out[i] = static_cast<uint8_t>(128 + (static_cast<int32_t>(in[i]) - 128) * v / 64);
}

void ScaleS8Plain(const uint8_t *in, uint8_t *out, size_t n, int32_t v) {
    for (size_t i = 0; i < n; i++)
        out[i] = static_cast<uint8_t>(static_cast<int8_t>(static_cast<int8_t>(in[i]) * v / 64));
}

void ScaleS16Plain(const uint8_t *in, uint8_t *out, size_t n, int32_t v, bool swapped) {
    for (size_t i = 0; i < n; i++) {
        // Copied through memcpy because the byte pointers need not be aligned for 16-bit access.
        uint16_t raw;
        memcpy(&raw, in + 2 * i, 2);
        if (swapped) raw = static_cast<uint16_t>((raw << 8) | (raw >> 8));
        int32_t s = static_cast<int16_t>(raw);
        // The product is formed in 32 bits, where 32768 * 64 fits easily. At volume 32 the value
        // -3 gives -96 / 64 = -1, where a plain right shift would give -2.
        uint16_t r = static_cast<uint16_t>(static_cast<int16_t>(s * v / 64));
        if (swapped) r = static_cast<uint16_t>((r << 8) | (r >> 8));
        memcpy(out + 2 * i, &r, 2);
    }
}

// The rule the wider forms must match byte for byte. They also end here for the tail too short for
// a vector, so `values` may be 0.
void ScalePlain(SampleKind kind, const uint8_t *in, uint8_t *out, size_t values, int32_t v) {
    switch (kind) {
    case KIND_U8: ScaleU8Plain(in, out, values, v); break;
    case KIND_S8: ScaleS8Plain(in, out, values, v); break;
    case KIND_S16: ScaleS16Plain(in, out, values, v, false); break;
    case KIND_S16_SWAPPED: ScaleS16Plain(in, out, values, v, true); break;
    }
}

// --- SSE2 -----------------------------------------------------------------

// trunc(t / 64) of 16-bit lanes: negative values are biased by 63 before
// the arithmetic shift.
inline __m128i Div64x16(__m128i t) {
    // For t = -65 the sign mask selects a bias of 63, and -2 >> 6 is -1, as in the division;
    // unbiased, the shift would give -2. Byte products lie within -8192 to 8192, so adding the
    // bias cannot overflow.
    return _mm_srai_epi16(_mm_add_epi16(t, _mm_and_si128(_mm_srai_epi16(t, 15), _mm_set1_epi16(63))), 6);
}
inline __m128i Div64x32(__m128i t) {
    return _mm_srai_epi32(_mm_add_epi32(t, _mm_and_si128(_mm_srai_epi32(t, 31), _mm_set1_epi32(63))), 6);
}
inline __m128i Swap16(__m128i x) { return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8)); }

// Sixteen bytes; `offset` is 128 for unsigned bytes (the bytes are then
// centred first) and 0 for signed ones.
inline __m128i ScaleBytes16(__m128i x, __m128i v, bool unsignedBytes) {
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
    if (unsignedBytes) x = _mm_xor_si128(x, bias);  // u - 128 as a signed byte
    // Sign-extend to 16 bits: the byte in the high half, shifted down.
    __m128i lo = _mm_srai_epi16(_mm_unpacklo_epi8(x, x), 8);
    __m128i hi = _mm_srai_epi16(_mm_unpackhi_epi8(x, x), 8);
    // The low 16 bits hold the whole product here, so no high half is needed.
    lo = Div64x16(_mm_mullo_epi16(lo, v));
    hi = Div64x16(_mm_mullo_epi16(hi, v));
    // Volume never enlarges a value, so the saturation of the pack does not alter a result. Low
    // half first restores the byte order that the unpacking split.
    __m128i r = _mm_packs_epi16(lo, hi);
    return unsignedBytes ? _mm_xor_si128(r, bias) : r;
}

// A 16-bit value times the volume needs up to 23 bits. The low and high product halves are
// interleaved into full 32-bit products, divided there and packed back in the original order.
inline __m128i ScaleWords8(__m128i x, __m128i v) {
    __m128i plo = _mm_mullo_epi16(x, v);
    __m128i phi = _mm_mulhi_epi16(x, v);
    __m128i a = Div64x32(_mm_unpacklo_epi16(plo, phi));
    __m128i b = Div64x32(_mm_unpackhi_epi16(plo, phi));
    return _mm_packs_epi32(a, b);
}

// Handles whole 16-byte blocks and returns the bytes done; the caller finishes the rest. A block
// is loaded before its result is stored, so `in` and `out` may be the same buffer.
template <SampleKind kKind>
size_t ScaleSse2Run(const uint8_t *in, uint8_t *out, size_t bytes, int32_t v) {
    const __m128i vv = _mm_set1_epi16(static_cast<short>(v));
    size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        __m128i r;
        if (kKind == KIND_U8) r = ScaleBytes16(x, vv, true);
        else if (kKind == KIND_S8) r = ScaleBytes16(x, vv, false);
        else if (kKind == KIND_S16) r = ScaleWords8(x, vv);
        else r = Swap16(ScaleWords8(Swap16(x), vv));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), r);
    }
    return i;
}

void ScaleSse2(SampleKind kind, const uint8_t *in, uint8_t *out, size_t values, int32_t v) {
    size_t bytes = kind >= KIND_S16 ? values * 2 : values;
    size_t i = 0;
    switch (kind) {
    case KIND_U8: i = ScaleSse2Run<KIND_U8>(in, out, bytes, v); break;
    case KIND_S8: i = ScaleSse2Run<KIND_S8>(in, out, bytes, v); break;
    case KIND_S16: i = ScaleSse2Run<KIND_S16>(in, out, bytes, v); break;
    case KIND_S16_SWAPPED: i = ScaleSse2Run<KIND_S16_SWAPPED>(in, out, bytes, v); break;
    }
    // The run counts bytes, but ScalePlain wants values. With 21 16-bit values (42 bytes) the run
    // does 32 bytes, which is 16 values, and leaves 5.
    size_t done = kind >= KIND_S16 ? i / 2 : i;
    ScalePlain(kind, in + i, out + i, values - done, v);
}

// --- AVX2 -----------------------------------------------------------------

// trunc(x * v / 64) = sign(x) * floor(|x| * v / 64), and for v <= 63 the
// floor is the high half of |x| * (v << 10) as unsigned 16-bit words; |x|
// of the lowest value (0x8000, 0x80) is its magnitude read unsigned. The
// sign goes back with psign (which also keeps 0 as 0). Volume 64 is a copy.
__attribute__((target("avx2"))) inline __m256i ScaleWords16(__m256i x, __m256i factor) {
    // At volume 32 the factor is 32768: for x = -3 the high half of 3 * 32768 is 1, and the sign
    // makes it -1.
    return _mm256_sign_epi16(_mm256_mulhi_epu16(_mm256_abs_epi16(x), factor), x);
}
__attribute__((target("avx2"))) inline __m256i ScaleSignedBytes32(__m256i x, __m256i factor) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i magnitude = _mm256_abs_epi8(x);
    // Widening with zeros reads the magnitude 0x80 as 128. Unpack and pack both work within the
    // 128-bit lanes, so the bytes come back in their places.
    __m256i lo = _mm256_mulhi_epu16(_mm256_unpacklo_epi8(magnitude, zero), factor);
    __m256i hi = _mm256_mulhi_epu16(_mm256_unpackhi_epi8(magnitude, zero), factor);
    return _mm256_sign_epi8(_mm256_packus_epi16(lo, hi), x);
}
__attribute__((target("avx2"))) inline __m256i Swap16Avx(__m256i x) {
    // The shuffle works inside each 128-bit lane, so the pattern that swaps byte pairs is given
    // twice.
    const __m256i order = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7,
                                           6, 9, 8, 11, 10, 13, 12, 15, 14);
    return _mm256_shuffle_epi8(x, order);
}

template <SampleKind kKind>
__attribute__((target("avx2"))) size_t ScaleAvx2Run(const uint8_t *in, uint8_t *out, size_t bytes, int32_t v) {
    // The volume must be below 64 here: 63 << 10 is 64512 and fits an unsigned word, while 64 <<
    // 10 would wrap to 0 and silence the sound.
    const __m256i factor = _mm256_set1_epi16(static_cast<short>(v << 10));
    const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
    size_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
        __m256i r;
        if (kKind == KIND_U8)
            r = _mm256_xor_si256(ScaleSignedBytes32(_mm256_xor_si256(x, bias), factor), bias);
        else if (kKind == KIND_S8)
            r = ScaleSignedBytes32(x, factor);
        else if (kKind == KIND_S16)
            r = ScaleWords16(x, factor);
        else
            r = Swap16Avx(ScaleWords16(Swap16Avx(x), factor));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), r);
    }
    return i;
}

void ScaleAvx2(SampleKind kind, const uint8_t *in, uint8_t *out, size_t values, int32_t v) {
    size_t bytes = kind >= KIND_S16 ? values * 2 : values;
    // Must come before the runs, whose factor cannot express 64. Nothing needs copying when
    // scaling in place.
    if (v >= 64) {
        if (out != in) memmove(out, in, bytes);
        return;
    }
    size_t i = 0;
    switch (kind) {
    case KIND_U8: i = ScaleAvx2Run<KIND_U8>(in, out, bytes, v); break;
    case KIND_S8: i = ScaleAvx2Run<KIND_S8>(in, out, bytes, v); break;
    case KIND_S16: i = ScaleAvx2Run<KIND_S16>(in, out, bytes, v); break;
    case KIND_S16_SWAPPED: i = ScaleAvx2Run<KIND_S16_SWAPPED>(in, out, bytes, v); break;
    }
    size_t done = kind >= KIND_S16 ? i / 2 : i;
    // Fewer than 32 bytes are left, and the narrower forms split them further: 50 unsigned bytes
    // are done as 32 here, 16 by SSE2 and 2 by the plain form.
    ScaleSse2(kind, in + i, out + i, values - done, v);
}

// --- AVX-512 (BW and VBMI) ------------------------------------------------

// Bytes go through a 256-entry table of the rule at this volume, looked up
// 64 at a time: two 128-entry lookups by the low seven bits, chosen by the
// top bit. 16-bit values use the AVX2 form's magnitude product; the sign
// goes back through a mask (AVX-512 has no psign).
#define VL_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

VL_AVX512 size_t ScaleBytesAvx512(const uint8_t *in, uint8_t *out, size_t bytes, const uint8_t table[256]) {
    const __m512i t0 = _mm512_loadu_si512(table), t1 = _mm512_loadu_si512(table + 64);
    const __m512i t2 = _mm512_loadu_si512(table + 128), t3 = _mm512_loadu_si512(table + 192);
    size_t i = 0;
    for (; i + 128 <= bytes; i += 128) {
        __m512i x = _mm512_loadu_si512(in + i), y = _mm512_loadu_si512(in + i + 64);
        // Bit 6 of a byte picks between the two table registers and the low six bits the entry.
        // Both table halves are looked up for each byte, and the blend below keeps the right one.
        __m512i xl = _mm512_permutex2var_epi8(t0, x, t1), yl = _mm512_permutex2var_epi8(t0, y, t1);
        __m512i xh = _mm512_permutex2var_epi8(t2, x, t3), yh = _mm512_permutex2var_epi8(t2, y, t3);
        // The mask is the top bit of each input byte. Byte 200 has low seven bits 72, so the upper
        // lookup reads entry 8 of t3, which is table[200].
        _mm512_storeu_si512(out + i, _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), xl, xh));
        _mm512_storeu_si512(out + i + 64, _mm512_mask_blend_epi8(_mm512_movepi8_mask(y), yl, yh));
    }
    // Runs at most once, for a single 64-byte block left by the paired loop.
    for (; i + 64 <= bytes; i += 64) {
        __m512i x = _mm512_loadu_si512(in + i);
        __m512i lo = _mm512_permutex2var_epi8(t0, x, t1);
        __m512i hi = _mm512_permutex2var_epi8(t2, x, t3);
        _mm512_storeu_si512(out + i, _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), lo, hi));
    }
    return i;
}

// Like the AVX2 run, this needs a volume below 64, and it returns the bytes done in whole 64-byte
// blocks.
template <bool kSwapped>
VL_AVX512 size_t ScaleWordsAvx512(const uint8_t *in, uint8_t *out, size_t bytes, int32_t v) {
    const __m512i factor = _mm512_set1_epi16(static_cast<short>(v << 10));
    const __m512i order = _mm512_set_epi64(0x0E0F0C0D0A0B0809LL, 0x0607040502030001LL, 0x0E0F0C0D0A0B0809LL,
                                           0x0607040502030001LL, 0x0E0F0C0D0A0B0809LL, 0x0607040502030001LL,
                                           0x0E0F0C0D0A0B0809LL, 0x0607040502030001LL);
    const __m512i zero = _mm512_setzero_si512();
    size_t i = 0;
    for (; i + 64 <= bytes; i += 64) {
        __m512i x = _mm512_loadu_si512(in + i);
        if (kSwapped) x = _mm512_shuffle_epi8(x, order);
        __m512i r = _mm512_mulhi_epu16(_mm512_abs_epi16(x), factor);
        // Lanes where x was negative become 0 - r; the others keep r.
        r = _mm512_mask_sub_epi16(r, _mm512_movepi16_mask(x), zero, r);
        if (kSwapped) r = _mm512_shuffle_epi8(r, order);
        _mm512_storeu_si512(out + i, r);
    }
    return i;
}

void ScaleAvx512(SampleKind kind, const uint8_t *in, uint8_t *out, size_t values, int32_t v) {
    size_t bytes = kind >= KIND_S16 ? values * 2 : values;
    if (v >= 64) {
        if (out != in) memmove(out, in, bytes);
        return;
    }
    size_t i = 0;
    if (kind <= KIND_S8) {
        uint8_t index[256], table[256];
        for (int32_t b = 0; b < 256; b++) index[b] = static_cast<uint8_t>(b);
        // The table is made by the AVX2 form itself, so a lookup gives the same bytes. Its 256
        // entries fill eight whole AVX2 blocks, and it is rebuilt on every call because it depends
        // on volume and kind.
        ScaleAvx2(kind, index, table, 256, v);
        i = ScaleBytesAvx512(in, out, bytes, table);
    } else if (kind == KIND_S16) {
        i = ScaleWordsAvx512<false>(in, out, bytes, v);
    } else {
        i = ScaleWordsAvx512<true>(in, out, bytes, v);
    }
    size_t done = kind >= KIND_S16 ? i / 2 : i;
    ScaleAvx2(kind, in + i, out + i, values - done, v);
}

// The shared kernel signature: the size counts sample values, not frames or bytes, and the volume
// is already clamped.
typedef void (*ScaleFn)(SampleKind, const uint8_t *, uint8_t *, size_t, int32_t);

bool SimdDisabled() {
    const char *env = std::getenv("VL_NO_SIMD");
    // Unset, empty and "0" leave the vector forms on; any other text turns them off.
    return env != nullptr && *env != '\0' && std::strcmp(env, "0") != 0;
}

bool Supported(int32_t kernel) {
    switch (kernel) {
    case VOLUME_PLAIN:
    case VOLUME_SSE2: return true;
    case VOLUME_AVX2: return __builtin_cpu_supports("avx2");
    case VOLUME_AVX512:
        // AVX2 is required as well because ScaleAvx512 uses that form for its byte table and its
        // tails.
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vbmi");
    // Unknown numbers are refused here, which keeps them from indexing the table in
    // KernelFunction.
    default: return false;
    }
}

ScaleFn KernelFunction(int32_t kernel) {
    // The order must match the VOLUME_ constants, which serve as the index without a range check.
    static const ScaleFn kKernels[] = {ScalePlain, ScaleSse2, ScaleAvx2, ScaleAvx512};
    return kKernels[kernel];
}

int32_t ChosenKernel() {
    // Initialised once, even when several threads arrive together; later changes to the
    // environment variable have no effect.
    static const int32_t chosen = []() -> int32_t {
        if (SimdDisabled()) return VOLUME_PLAIN;
        // Tries the widest form first.
        for (int32_t k = VOLUME_AVX512; k > VOLUME_SSE2; k--)
            if (Supported(k)) return k;
        return VOLUME_SSE2;
    }();
    return chosen;
}

int64_t Scale(ScaleFn fn, const uint8_t *in, uint8_t *out, int64_t frames, int32_t volume, int32_t pcmCode,
              int32_t flags) {
    int32_t valueBytes = 0, values = 0;
    // Returns 0 and leaves `out` untouched for an empty request or an unknown code.
    if (frames <= 0 || !DescribeCode(pcmCode, &valueBytes, &values)) return 0;
    fn(KindOf(pcmCode, flags), in, out, static_cast<size_t>(frames) * static_cast<size_t>(values),
       ClampVolume(volume));
    // The result is in bytes: 100 frames of code 5 return 400.
    return frames * valueBytes * values;
}

}  // namespace

int64_t ScalePcmFrames(const uint8_t *in, uint8_t *out, int64_t frames, int32_t volume, int32_t pcmCode,
                       int32_t flags) {
    return Scale(KernelFunction(ChosenKernel()), in, out, frames, volume, pcmCode, flags);
}

// Ignores both the processor and VL_NO_SIMD, so it can serve as the yardstick for the other forms.
int64_t ScalePcmFramesReference(const uint8_t *in, uint8_t *out, int64_t frames, int32_t volume,
                                int32_t pcmCode, int32_t flags) {
    return Scale(ScalePlain, in, out, frames, volume, pcmCode, flags);
}

int64_t ScalePcmFramesWith(int32_t kernel, const uint8_t *in, uint8_t *out, int64_t frames, int32_t volume,
                           int32_t pcmCode, int32_t flags) {
    // -1 marks a kernel this processor cannot run, distinct from the 0 returned when there is
    // nothing to scale.
    if (!Supported(kernel)) return -1;
    return Scale(KernelFunction(kernel), in, out, frames, volume, pcmCode, flags);
}

int32_t ChosenVolumeKernel() { return ChosenKernel(); }

// Returns the frames the PCM took, which may be fewer than asked, or a negative error. The serving
// functions advance by that count and hand anything not positive to RecoverPcm.
long WriteChannelFrames(void *pcm, const uint8_t *frames, int64_t count, int32_t volume, int32_t pcmCode,
                        int32_t flags, uint8_t *scratch) {
    if (pcmCode < 0 || pcmCode > 5) return -EINVAL;
    if (count <= 0) return 0;
    snd_pcm_t *handle = static_cast<snd_pcm_t *>(pcm);
    // Full volume writes straight from the source, so the scratch limit does not apply.
    if (ClampVolume(volume) == 64) return gAlsa.snd_pcm_writei(handle, frames, static_cast<snd_pcm_uframes_t>(count));
    // Keeps the scaled frames within the scratch buffer; the caller sees a short write and offers
    // the rest later.
    if (count > VL_VOLUME_MAX_FRAMES) count = VL_VOLUME_MAX_FRAMES;
    // The source stays unscaled, so frames the PCM does not take can be scaled afresh at the
    // volume of the next attempt.
    ScalePcmFrames(frames, scratch, count, volume, pcmCode, flags);
    return gAlsa.snd_pcm_writei(handle, scratch, static_cast<snd_pcm_uframes_t>(count));
}
