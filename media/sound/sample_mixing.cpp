/*
 * Converts, mixes and splices PCM frames, using 16-bit values as the common ground between sample
 * layouts. ReadSampleFrames copies a range of one sample into a buffer of a given PCM code;
 * SpliceSampleFrames builds on it to insert frames into a copy of another sample. MixSamples
 * resamples its sources to one rate, taking the frame at the truncated offset without
 * interpolation, and sums them block by block before clipping and narrowing. Source samples are
 * only read: results go to the caller's buffer or to newly allocated memory that passes to the
 * caller.
 */
#include "media/sound/sample_mixing.h"

#include <cmath>
#include <cstring>

#include "media/sound/sample_data.h"
#include "platform/linux/memory.h"

namespace {

// A source frame's value of channel `c` as 16-bit.
inline int32_t Value16(const vlSampleData *s, int64_t frame, int32_t c) {
    const int32_t channels = s->format.channels;
    // A mono source answers for both sides of a stereo request.
    if (c >= channels) c = channels - 1;
    if (s->format.bits == 8) {
        uint8_t b = s->frames[frame * channels + c];
        // Both 8-bit forms land on the same scale: signed -128 and unsigned 0 give -32768, signed
        // 127 and unsigned 255 give 32512.
        return (s->format.flags & PCM_FLAG_SIGNED) ? static_cast<int8_t>(b) * 256 : (b - 128) * 256;
    }
    const uint8_t *p = s->frames + (frame * channels + c) * 2;
    uint16_t v = (s->format.flags & PCM_FLAG_BIGENDIAN) ? static_cast<uint16_t>(p[0] << 8 | p[1])
                                                        : static_cast<uint16_t>(p[1] << 8 | p[0]);
    return static_cast<int16_t>(v);
}

void Store(uint8_t *out, int64_t index, int32_t code, int32_t value) {
    switch (code) {
    case PCM_MONO_U8:
    // Division truncates toward zero, so values from -255 to 255 all become 128, the unsigned
    // midpoint.
    case PCM_STEREO_U8: out[index] = static_cast<uint8_t>(value / 256 + 128); break;
    case PCM_MONO_S8:
    case PCM_STEREO_S8: out[index] = static_cast<uint8_t>(static_cast<int8_t>(value / 256)); break;
    default: {
        int16_t v = static_cast<int16_t>(value);
        memcpy(out + 2 * index, &v, 2);
        break;
    }
    }
}

uint8_t SilenceOf(int32_t code) { return code == PCM_MONO_U8 || code == PCM_STEREO_U8 ? 0x80 : 0; }

}  // namespace

vlErrorCode ReadSampleFrames(const vlSampleData *s, void *buffer, int64_t frames, int32_t code,
                             const vlSampleReadOptions &o) {
    if (code < 0 || code > 5 || frames < 0) return ERR_WRONGUSAGE;
    const int64_t count = s->frameCount;
    // An end of 0 stands for the sample's end; any other end must lie past start and within the
    // sample.
    if (o.offset < 0 || o.start < 0 || o.end > count || (o.end != 0 && o.start >= o.end)) return ERR_SMPRANGE;
    const int64_t start = o.start, end = o.end ? o.end : count;
    if (start >= end) return ERR_SMPRANGE;  // an empty sample, or a start at or past its end
    const int64_t range = end - start;
    const int32_t channels = code % 2 == 1 ? 2 : 1;
    uint8_t *out = static_cast<uint8_t *>(buffer);
    // The offset counts from start, not from the sample's first frame: with start 100, end 300,
    // loop on and offset 450, the position becomes 450 % 200 = 50 and reading begins at frame 150.
    int64_t position = o.offset;
    bool silent = false;
    if (position >= range) {
        if (o.loop)
            position %= range;
        else
            silent = true;
    }
    for (int64_t j = 0; j < frames; j++) {
        if (!silent && position >= range) {
            if (o.loop)
                position = 0;
            else
                silent = true;
        }
        if (silent) {
            if (code >= PCM_MONO_S16)
                memset(out + j * channels * 2, 0, static_cast<size_t>(channels) * 2);
            else
                memset(out + j * channels, SilenceOf(code), static_cast<size_t>(channels));
            continue;
        }
        const int64_t frame = start + position;
        // For mono output just channel 0 is asked for, so a stereo source gives its first channel
        // here rather than the average that MixSamples makes.
        for (int32_t c = 0; c < channels; c++) Store(out, j * channels + c, code, Value16(s, frame, c));
        position++;
    }
    return 0;
}

vlErrorCode MixSamples(const vlMixSource *sources, int32_t count, int64_t frames, int32_t pitch, int32_t format,
                       vlSampleData **out) {
    if (frames < 1 || format < SAMPLEFMT_MONO8 || format > SAMPLEFMT_STEREO16 || count < 0) return ERR_WRONGUSAGE;
    if (pitch < 256) return ERR_LOWFREQ;
    // Sources are checked before anything is allocated. A pitch of 0 means the sample's own rate;
    // the lower bound of 1 keeps the step above zero, which the division by step further down
    // relies on.
    for (int32_t i = 0; i < count; i++) {
        const vlMixSource &m = sources[i];
        double p = m.pitch != 0 ? m.pitch : m.sample->rate;
        if (!std::isfinite(p) || p < 1 || !std::isfinite(m.offset) || !std::isfinite(m.scale)) return ERR_WRONGUSAGE;
        if (m.offset < 0) return ERR_SMPRANGE;
    }
    static const int32_t kCodes[4] = {PCM_MONO_S8, PCM_MONO_S16, PCM_STEREO_S8, PCM_STEREO_S16};
    const int32_t code = kCodes[format];
    const int64_t bytes = SampleBytes(frames, GetPcmFrameSize(code));
    if (bytes < 0) return ERR_MEM;
    // The output in blocks whose 64-bit sums stay in the cache; each source
    // keeps its offset and count from block to block.
    constexpr int64_t kBlock = 2048;
    struct Cursor {
        double offset;
        int64_t contributed;
        bool ended;
    };
    Cursor *cursors = static_cast<Cursor *>(AllocMemory(static_cast<int32_t>(sizeof(Cursor)) * (count > 0 ? count : 1), 1));
    // 16 bytes per frame: a 64-bit left and right sum.
    int64_t *sums = static_cast<int64_t *>(AllocMemory(static_cast<int32_t>(kBlock * 16), 0));
    uint8_t *block = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(bytes), 0));
    if (!sums || !block || !cursors) {
        FreeMemory(sums);
        FreeMemory(block);
        FreeMemory(cursors);
        return ERR_MEM;
    }
    for (int32_t i = 0; i < count; i++) cursors[i] = {sources[i].offset, 0, false};
    // The sums carry 8 fraction bits, so these are the 16-bit limits times 256, the upper one with
    // its fraction filled: 32767 * 256 + 255.
    const int64_t lo = -8388608, hi = 8388607;
    for (int64_t first = 0; first < frames; first += kBlock) {
        const int64_t last = first + kBlock < frames ? first + kBlock : frames;
        memset(sums, 0, static_cast<size_t>(last - first) * 16);
        for (int32_t i = 0; i < count; i++) {
            const vlMixSource &m = sources[i];
            Cursor &c = cursors[i];
            const vlSampleData *src = m.sample;
            const int64_t n = src->frameCount;
            if (n <= 0 || c.ended) continue;
            // Source frames advanced per output frame: a 22050 source mixed at 44100 steps by 0.5,
            // so each frame is used twice.
            const double step = (m.pitch != 0 ? m.pitch : src->rate) / pitch;
            const bool stereo = src->format.channels == 2;
            const bool scaled = m.scale != 1.0;
            // 16-bit words in native order are read straight.
            const bool native16 = src->format.bits == 16 && !(src->format.flags & PCM_FLAG_BIGENDIAN);
            const int16_t *words = reinterpret_cast<const int16_t *>(src->frames);
            const int32_t channels = src->format.channels;
            double offset = c.offset;
            int64_t contributed = c.contributed;
            // Output frames before the threshold get nothing from this source. If it lies beyond
            // this block, the loops do not run and the cursor stays as it was.
            int64_t j = m.threshold > first ? m.threshold : first;
            if (native16 && !scaled && j < last && offset >= 0 && offset < static_cast<double>(n)) {
                // A run that cannot reach the end or the length (one frame of
                // margin for the rounding of the summed steps): no tests per
                // frame. The offsets are summed as in the loop below.
                double run = std::floor((static_cast<double>(n) - 1 - offset) / step) - 1;
                // With 1000 source frames, offset 0 and step 0.5 the bound is floor(999 / 0.5) - 1
                // = 1997 frames, the last read at offset 998; the block's end then caps it.
                if (run > static_cast<double>(last - j)) run = static_cast<double>(last - j);
                int64_t k = run > 0 ? static_cast<int64_t>(run) : 0;
                // A negative length means no limit; otherwise the run stops at what the source may
                // still contribute.
                if (m.length >= 0 && k > m.length - contributed) k = m.length - contributed > 0 ? m.length - contributed : 0;
                int64_t *sum = sums + 2 * (j - first);
                if (stereo) {
                    for (int64_t i = 0; i < k; i++) {
                        const int64_t index = static_cast<int64_t>(offset);
                        sum[2 * i] += static_cast<int64_t>(words[index * 2]) * 256;
                        sum[2 * i + 1] += static_cast<int64_t>(words[index * 2 + 1]) * 256;
                        offset += step;
                    }
                } else {
                    for (int64_t i = 0; i < k; i++) {
                        const int64_t v = static_cast<int64_t>(words[static_cast<int64_t>(offset)]) * 256;
                        sum[2 * i] += v;
                        sum[2 * i + 1] += v;
                        offset += step;
                    }
                }
                j += k;
                contributed += k;
            }
            // Takes what the fast run left over, and does all the work for scaled, big-endian and
            // 8-bit sources.
            for (; j < last; j++) {
                if (m.length >= 0 && contributed >= m.length) {
                    c.ended = true;
                    break;
                }
                // Past the end (tested before the offset becomes an index,
                // which it may not fit): wrapped by the remainder, or the end.
                if (!(offset < static_cast<double>(n))) {
                    if (!m.loop) {
                        // The flag outlives the block, so later blocks skip this source.
                        c.ended = true;
                        break;
                    }
                    // Keeps the fractional phase: 250.5 in 100 frames becomes 50.5.
                    offset = std::fmod(offset, static_cast<double>(n));
                    if (!(offset >= 0 && offset < static_cast<double>(n))) offset = 0;
                }
                int64_t index = static_cast<int64_t>(offset);
                if (index >= n) index = n - 1;
                int64_t left, right;
                if (native16) {
                    left = static_cast<int64_t>(words[index * channels]) * 256;
                    right = stereo ? static_cast<int64_t>(words[index * 2 + 1]) * 256 : left;
                } else {
                    left = static_cast<int64_t>(Value16(src, index, 0)) * 256;
                    right = stereo ? static_cast<int64_t>(Value16(src, index, 1)) * 256 : left;
                }
                // Scaling works on the value times 256, so small parts survive until the sum: two
                // sources of 3 at scale 0.5 give 384 + 384 = 768, which is 3, not 1 + 1.
                if (scaled) {
                    left = std::llround(static_cast<double>(left) * m.scale);
                    right = std::llround(static_cast<double>(right) * m.scale);
                }
                sums[2 * (j - first)] += left;
                sums[2 * (j - first) + 1] += right;
                offset += step;
                contributed++;
            }
            c.offset = offset;
            c.contributed = contributed;
        }
        if (code == PCM_STEREO_S16) {
            // The common layout without the choice per frame.
            int16_t *o = reinterpret_cast<int16_t *>(block) + 2 * first;
            for (int64_t k = 0; k < 2 * (last - first); k++) {
                // Clipping waits until the sources are summed, so loud ones of opposite sign can
                // cancel without distortion.
                const int64_t v = sums[k] < lo ? lo : sums[k] > hi ? hi : sums[k];
                o[k] = static_cast<int16_t>(v >> 8);
            }
            continue;
        }
        for (int64_t j = first; j < last; j++) {
            const int64_t *sum = sums + 2 * (j - first);
            int64_t l = sum[0] < lo ? lo : sum[0] > hi ? hi : sum[0];
            int64_t r = sum[1] < lo ? lo : sum[1] > hi ? hi : sum[1];
            switch (code) {
            // The shift drops 8 fraction bits, narrows by 8 more and halves the sum of both sides:
            // 17 in all.
            case PCM_MONO_S8: block[j] = static_cast<uint8_t>(static_cast<int8_t>((l + r) >> 17)); break;
            case PCM_STEREO_S8:
                block[2 * j] = static_cast<uint8_t>(static_cast<int8_t>(l >> 16));
                block[2 * j + 1] = static_cast<uint8_t>(static_cast<int8_t>(r >> 16));
                break;
            case PCM_MONO_S16: {
                int16_t v = static_cast<int16_t>((l + r) >> 9);
                memcpy(block + 2 * j, &v, 2);
                break;
            }
            default: {
                int16_t v[2] = {static_cast<int16_t>(l >> 8), static_cast<int16_t>(r >> 8)};
                memcpy(block + 4 * j, v, 4);
                break;
            }
            }
        }
    }
    FreeMemory(cursors);
    FreeMemory(sums);
    // 8-bit output was written signed and is turned unsigned in place here, so the new sample's
    // code becomes 0 or 1. On failure the block is still ours to free.
    vlErrorCode e = NewSampleDataFromPcm(block, frames, pitch, code, out, nullptr);
    if (e) FreeMemory(block);
    return e;
}

vlErrorCode SpliceSampleFrames(const vlSampleData *d, const vlSampleData *source, int64_t position, int64_t frames,
                               const vlSampleReadOptions &options, uint8_t **block, int64_t *outFrames) {
    // n is the whole source unless frames asks for less. It is not reduced to the range in
    // options, so frames past that range come out as silence, or looped if options say so.
    int64_t n = source->frameCount;
    if (frames > 0 && frames < n) n = frames;
    if (position < 0) position = 0;
    if (position > d->frameCount) position = d->frameCount;
    const int32_t bpf = d->bytesPerFrame;
    const int64_t total = n + d->frameCount;
    const int64_t bytes = SampleBytes(total, bpf);
    if (bytes <= 0) return ERR_MEM;
    uint8_t *b = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(bytes), 0));
    if (!b) return ERR_MEM;
    // Three parts fill the block: with 4-byte frames, 1000 of them in d, position 200 and n 50,
    // the head takes bytes 0-799, the insert 800-999 and the tail 1000-4199.
    memcpy(b, d->frames, static_cast<size_t>(position * bpf));
    // The inserted frames in the destination's layout (big-endian words
    // are read as native and swapped back).
    vlErrorCode e = ReadSampleFrames(source, b + position * bpf, n, d->pcmCode, options);
    if (e) {
        FreeMemory(b);
        return e;
    }
    if (d->format.bits == 16 && (d->flags & PCM_FLAG_BIGENDIAN)) {
        uint8_t *p = b + position * bpf;
        for (int64_t i = 0; i + 1 < n * bpf; i += 2) {
            uint8_t t = p[i];
            p[i] = p[i + 1];
            p[i + 1] = t;
        }
    }
    memcpy(b + (position + n) * bpf, d->frames + position * bpf, static_cast<size_t>((d->frameCount - position) * bpf));
    *block = b;
    *outFrames = total;
    return 0;
}
