/*
 * Builds and releases sample records, each owning one block of interleaved PCM frames, and
 * converts between numeric PCM codes and format descriptors. A record keeps its layout twice, as
 * the format descriptor and as bytesPerFrame, flags and pcmCode beside it, so code that changes
 * one must change the other. The functions that wrap a caller's block take it over only when they
 * succeed; afterwards FreeSampleData releases block and record together.
 */
#include "media/sound/sample_data.h"

#include <cstring>

#include "platform/linux/memory.h"

int32_t PcmCodeOf(const vlPcmFormat *format) {
    bool stereo = format->channels == 2;
    bool isSigned = (format->flags & PCM_FLAG_SIGNED) != 0;
    if (format->bits == 8) {
        if (stereo) return isSigned ? PCM_STEREO_S8 : PCM_STEREO_U8;
        return isSigned ? PCM_MONO_S8 : PCM_MONO_U8;
    }
    // Byte order does not show in the code: big-endian and little-endian 16-bit data share 4 or 5,
    // and only the flags tell them apart.
    if (format->bits == 16) return stereo ? PCM_STEREO_S16 : PCM_MONO_S16;
    return -1;
}

bool PcmFormatOfCode(int32_t code, bool bigEndian, vlPcmFormat *out) {
    if (code < 0 || code > 5) return false;
    bool wide = code >= PCM_MONO_S16;
    out->bits = wide ? 16 : 8;
    // Odd codes are stereo, and codes from 2 up are signed: code 3 becomes 8 bits, two channels,
    // signed.
    out->channels = code % 2 == 1 ? 2 : 1;
    out->bytesPerFrame = GetPcmFrameSize(code);
    out->flags = (code >= PCM_MONO_S8 ? PCM_FLAG_SIGNED : 0) | (wide && bigEndian ? PCM_FLAG_BIGENDIAN : 0);
    return true;
}

void *GetSampleDataBuffer(const vlSampleData *data) { return data->frames; }
bool IsSampleDataBigEndian(const vlSampleData *data) { return (data->flags & PCM_FLAG_BIGENDIAN) != 0; }
bool IsModuleKind(int32_t kind) { return kind == MUSIC_MODULE; }

void FlipSignedBytes(const uint8_t *in, uint8_t *out, int64_t count) {
    int64_t i = 0;
    // Bytes up to the output's first aligned word, then whole words (which
    // the compiler widens to vectors), then the tail.
    while (i < count && (reinterpret_cast<uintptr_t>(out + i) & 7) != 0) {
        out[i] = static_cast<uint8_t>(in[i] ^ 0x80);
        i++;
    }
    const uint64_t mask = 0x8080808080808080ull;
    for (; i + 8 <= count; i += 8) {
        uint64_t w;
        // Only out was aligned, so in may sit at any address; memcpy makes the unaligned load
        // legal.
        memcpy(&w, in + i, 8);
        w ^= mask;
        memcpy(out + i, &w, 8);
    }
    for (; i < count; i++) out[i] = static_cast<uint8_t>(in[i] ^ 0x80);
}

int64_t SampleBytes(int64_t frames, int32_t bytesPerFrame) {
    if (frames < 0 || bytesPerFrame <= 0) return -1;
    // Dividing the limit keeps the product from overflowing: with 4 bytes per frame, 536870911
    // frames pass and one more gives -1.
    if (frames > INT32_MAX / bytesPerFrame) return -1;
    return frames * bytesPerFrame;
}

vlErrorCode NewSampleData(void *pcm, int64_t frames, int32_t rate, const vlPcmFormat *format,
                          vlSampleData **out) {
    vlSampleData *d = static_cast<vlSampleData *>(AllocMemory(sizeof(vlSampleData), 1));
    if (!d) return ERR_MEM;
    d->frames = static_cast<uint8_t *>(pcm);
    d->format = *format;
    d->bytesPerFrame = format->bytesPerFrame;
    d->flags = format->flags;
    d->frameCount = frames;
    d->pcmCode = PcmCodeOf(format);
    d->rate = rate;
    *out = d;
    return 0;
}

vlErrorCode NewSampleDataFromPcm(void *pcm, int64_t frames, int32_t rate, int32_t code, vlSampleData **out,
                                 int32_t *outCode) {
    vlPcmFormat format;
    if (code < PCM_MONO_S8 || !PcmFormatOfCode(code, false, &format)) return -1;
    if (format.bits == 8) format.flags &= ~PCM_FLAG_SIGNED;  // stored unsigned
    // The record is made before the bytes are touched, so after an error the caller still holds
    // its block unchanged.
    vlErrorCode e = NewSampleData(pcm, frames, rate, &format, out);
    if (e) return e;
    if (format.bits == 8 && pcm) {
        uint8_t *bytes = static_cast<uint8_t *>(pcm);
        FlipSignedBytes(bytes, bytes, frames * format.channels);
    }
    if (outCode) *outCode = (*out)->pcmCode;
    return 0;
}

vlErrorCode CopySampleData(const vlSampleData *src, vlSampleData **out) {
    int64_t bytes = SampleBytes(src->frameCount, src->bytesPerFrame);
    if (bytes < 0) return ERR_MEM;
    uint8_t *block = nullptr;
    if (bytes > 0) {
        block = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(bytes), 0));
        if (!block) return ERR_MEM;
        memcpy(block, src->frames, static_cast<size_t>(bytes));
    }
    vlSampleData *d = static_cast<vlSampleData *>(AllocMemory(sizeof(vlSampleData), 1));
    if (!d) {
        FreeMemory(block);
        return ERR_MEM;
    }
    *d = *src;
    // The struct copy took the source's pointer along; it must be replaced, or both records would
    // free one block.
    d->frames = block;
    *out = d;
    return 0;
}

vlErrorCode ReplaceSampleData(vlSampleData *data, void *pcm, int64_t frames, int32_t rate) {
    // pcm must be a different block from the current one, which is gone after this call, and must
    // match the kept format.
    FreeMemory(data->frames);
    data->frames = static_cast<uint8_t *>(pcm);
    data->frameCount = frames;
    data->rate = rate;
    return 0;
}

void FreeSampleData(vlSampleData *data) {
    if (!data) return;
    FreeMemory(data->frames);
    FreeMemory(data);
}
