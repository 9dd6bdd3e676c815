/*
 * Opens IFF and RIFF sound files as stream records and delivers their frames interleaved, through
 * a table of open and read functions indexed by stream type. An open function stores the file
 * handle in the stream, walks the chunks up to the sample data, and sets the format, the data
 * offset and then the frame count, in that order, because each step divides by or builds on the
 * one before. The read functions take their position from framesRead and leave it unchanged, so
 * the caller has to advance it between reads. Data missing from the file is delivered as silence
 * and does not fail the read.
 */
#include "media/sound/sample_readers.h"

#include <cstring>

#include "media/sound/sample_data.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"

namespace {

// The open functions store the handle here before their first check, so that Refuse can close it
// on every later failure.
vlFileHandle *FileOf(const vlAudioStream *s) { return static_cast<vlFileHandle *>(s->reader); }

uint32_t Be32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint32_t Le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}
uint16_t Be16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(p[1] << 8 | p[0]); }

// Reads exactly `n` bytes at `offset`.
bool ReadAt(vlFileHandle *f, int64_t offset, void *buffer, uint32_t n) {
    // A negative size skips the upper check, and the read below then decides. An offset equal to
    // the size passes, but a read of one or more bytes there comes up short and returns false.
    if (offset < 0 || (f->size >= 0 && offset > f->size)) return false;
    if (SeekFile(f, offset, SEEKMODE_START) < 0) return false;
    return ReadFileData(f, buffer, n) == n;
}

// Reads up to `n` bytes at `offset`; the rest of the buffer becomes `fill`.
void ReadOrFill(vlFileHandle *f, int64_t offset, uint8_t *buffer, int64_t n, uint8_t fill) {
    int64_t got = 0;
    if (SeekFile(f, offset, SEEKMODE_START) >= 0) {
        while (got < n) {
            int64_t want = n - got;
            // ReadFileData takes a 32-bit count, so larger requests go in pieces of at most 1 GiB.
            if (want > 0x40000000) want = 0x40000000;
            uint32_t r = ReadFileData(f, buffer + got, static_cast<uint32_t>(want));
            got += r;
            if (r < want) break;
        }
    }
    // A failed seek leaves `got` at 0, so the whole buffer is filled; a short read fills only the
    // tail.
    if (got < n) memset(buffer + got, fill, static_cast<size_t>(n - got));
}

// The walk over chunks from `offset`: an id and a 32-bit length (unsigned),
// bodies padded to even lengths. Stops at `stopId` (true, the chunk's
// offset and length) or at the end of the file (false). `visit` sees every
// other chunk and may refuse the file.
template <typename Visit>
bool WalkChunks(vlFileHandle *f, int64_t offset, bool bigEndian, const char *stopId, int64_t *bodyOffset,
                uint32_t *length, Visit visit) {
    for (;;) {
        uint8_t header[8];
        if (!ReadAt(f, offset, header, 8)) return false;
        uint32_t len = bigEndian ? Be32(header + 4) : Le32(header + 4);
        if (memcmp(header, stopId, 4) == 0) {
            *bodyOffset = offset + 8;
            *length = len;
            return true;
        }
        // A refusal by `visit` looks the same to the caller as a missing stop chunk: both return
        // false.
        if (!visit(header, offset + 8, len)) return false;
        // The length is widened to 64 bits first, so a huge one moves the offset forward past the
        // end instead of wrapping. A chunk at 12 with length 5 leads to 12 + 8 + 5 + 1 = 26.
        offset += 8 + static_cast<int64_t>(len) + (len & 1);
    }
}

// The frames that lie behind the data offset, at most the header's count.
int64_t FramesPresent(const vlAudioStream *s, int64_t headerFrames) {
    // Needs dataOffset and the format set already. With 2002 bytes behind the offset and 4 bytes
    // per frame, a header count of 1000 becomes 500, the partial frame being dropped. An unknown
    // (negative) size gives 0 frames.
    int64_t size = FileOf(s)->size;
    int64_t avail = size > s->dataOffset ? size - s->dataOffset : 0;
    int64_t present = avail / s->format.bytesPerFrame;
    return headerFrames < present ? headerFrames : present;
}

// The result is always false, so that an open function can close the file and fail in one return
// statement.
bool Refuse(vlAudioStream *s) {
    CloseFileHandle(FileOf(s));
    s->reader = nullptr;
    return false;
}

// 16 bits and 2 channels give 4 bytes per frame. The later frame counts divide by this value, so
// the call must come before FramesPresent and SetFrames.
void SetFormat(vlAudioStream *s, int32_t bits, int32_t channels, int32_t flags) {
    s->format.bits = bits;
    s->format.channels = channels;
    s->format.bytesPerFrame = bits / 8 * channels;
    s->format.flags = flags;
    s->bytesPerFrame = s->format.bytesPerFrame;
    s->flags = flags;
    s->decodeFrameBytes = s->format.bytesPerFrame;
    s->frameDivisor = 1;
}

// The byte count follows from the frames given here, which the open functions have already cut to
// what the file holds.
void SetFrames(vlAudioStream *s, int64_t frames) {
    s->frames = s->endFrame = frames;
    s->dataBytes = frames * s->format.bytesPerFrame;
}

bool OpenIff(const char *fileName, vlAudioStream *s, bool wide) {
    vlFileHandle *f = OpenFileHandle(fileName, FILEMODE_READ);
    if (!f) return false;
    s->reader = f;
    uint8_t vhdr[28];
    if (!ReadAt(f, 12, vhdr, sizeof vhdr)) return Refuse(s);
    // The length of 20 is what makes the walk below start at 40: 12 bytes of file header, 8 of
    // chunk header and 20 of body.
    if (Be32(vhdr + 4) != 20) return Refuse(s);
    s->rate = Be16(vhdr + 20);
    s->compression = vhdr[23];
    if (s->compression != 0 || s->rate == 0) return Refuse(s);
    int32_t channels = 1;
    int64_t body = 0;
    uint32_t length = 0;
    bool found = WalkChunks(f, 40, true, "BODY", &body, &length, [&](const uint8_t *id, int64_t at, uint32_t len) {
        if (memcmp(id, "CHAN", 4) == 0 && len >= 4) {
            uint8_t v[4];
            if (!ReadAt(f, at, v, 4)) return false;
            // Without a CHAN chunk ahead of BODY the channel count stays 1, because the walk ends
            // at BODY.
            channels = Be32(v) == 6 ? 2 : 1;
        }
        return true;
    });
    if (!found) return Refuse(s);
    // The 8-bit format is declared unsigned although the file holds signed bytes, because ReadIff
    // converts them on delivery.
    SetFormat(s, wide ? 16 : 8, channels, wide ? PCM_FLAG_BIGENDIAN | PCM_FLAG_SIGNED : 0);
    s->dataOffset = body;
    // Taken from the chunk's length and not from the file's size, so the right plane is found
    // where the header puts it even in a shortened file. A stereo 8-bit BODY of 2000 bytes has
    // 1000 frames per plane, and the right one starts 1000 bytes in.
    s->planeFrames = length / s->format.bytesPerFrame;
    SetFrames(s, FramesPresent(s, s->planeFrames));
    return true;
}

bool Open8svx(const char *fileName, vlAudioStream *s) { return OpenIff(fileName, s, false); }
bool Open16sv(const char *fileName, vlAudioStream *s) { return OpenIff(fileName, s, true); }

bool OpenWave(const char *fileName, vlAudioStream *s) {
    vlFileHandle *f = OpenFileHandle(fileName, FILEMODE_READ);
    if (!f) return false;
    s->reader = f;
    int32_t channels = 0, bits = 0;
    int64_t body = 0;
    uint32_t length = 0;
    bool found = WalkChunks(f, 12, false, "data", &body, &length, [&](const uint8_t *id, int64_t at, uint32_t len) {
        if (memcmp(id, "fmt ", 4) != 0) return true;
        uint8_t fmt[16];
        // Only the plain 16-byte form with format tag 1 (PCM) is accepted; anything else ends the
        // walk and the file is refused.
        if (len != 16 || !ReadAt(f, at, fmt, 16)) return false;
        if (Le16(fmt) != 1) return false;
        channels = Le16(fmt + 2) == 2 ? 2 : 1;
        // A rate that does not fit a signed 32-bit value becomes 0, which the check after the walk
        // refuses.
        s->rate = static_cast<int32_t>(Le32(fmt + 4) > INT32_MAX ? 0 : Le32(fmt + 4));
        bits = Le16(fmt + 14);
        return bits == 8 || bits == 16;
    });
    // A "data" chunk before a usable "fmt " chunk leaves the rate at 0.
    if (!found || s->rate == 0 || bits == 0) return Refuse(s);
    SetFormat(s, bits, channels, bits == 16 ? PCM_FLAG_SIGNED : 0);
    s->dataOffset = body;
    SetFrames(s, FramesPresent(s, length / s->format.bytesPerFrame));
    return true;
}

// Frames left at the read position, and the ended flag.
int64_t FramesToRead(const vlAudioStream *s, int64_t frames, int32_t *ended) {
    int64_t left = s->frames - s->framesRead;
    if (left < 0) left = 0;
    // The flag is set only when more is asked than is left. With 100 frames left, a request for
    // 200 returns 100 and sets it; a request for exactly 100 leaves it 0, and the next read
    // reports the end.
    if (ended) *ended = frames > left ? 1 : 0;
    return frames > left ? left : frames;
}

uint8_t SilenceOf(const vlAudioStream *s) { return s->format.bits == 8 && !(s->format.flags & PCM_FLAG_SIGNED) ? 0x80 : 0; }

// Interleaves one plane's block into every other sample of `out`.
void Interleave(const uint8_t *plane, uint8_t *out, int64_t frames, int32_t sampleBytes) {
    // `out` points at the first sample of one side, so the stride is two samples: 2 bytes for
    // 8-bit, 4 bytes for 16-bit.
    if (sampleBytes == 1) {
        for (int64_t i = 0; i < frames; i++) out[2 * i] = plane[i];
    } else {
        for (int64_t i = 0; i < frames; i++) memcpy(out + 4 * i, plane + 2 * i, 2);
    }
}

int64_t ReadIff(vlAudioStream *s, uint8_t *out, int64_t frames, int32_t *ended) {
    int64_t n = FramesToRead(s, frames, ended);
    vlFileHandle *f = FileOf(s);
    int32_t sampleBytes = s->format.bits / 8;
    bool eightBit = sampleBytes == 1;
    if (s->format.channels == 1) {
        // The file's silence is signed 0; as delivered, 8-bit silence is 0x80.
        ReadOrFill(f, s->dataOffset + s->framesRead * sampleBytes, out, n * sampleBytes, 0);
    } else {
        // Stereo: the two planes in blocks, each block read and spread.
        const int64_t kBlock = 65536;
        int64_t want = (n < kBlock ? n : kBlock) * sampleBytes;
        // The buffer stays with the stream between reads and only grows, to at most one block of
        // 65536 samples. If the allocation fails its size is set to 0, so the next stereo read
        // tries again.
        if (s->planeBufferBytes < want) {
            FreeMemory(s->planeBuffer);
            s->planeBuffer = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(want), 0));
            s->planeBufferBytes = s->planeBuffer ? want : 0;
            if (!s->planeBuffer) return 0;
        }
        int64_t rightPlane = s->dataOffset + s->planeFrames * sampleBytes;
        for (int64_t done = 0; done < n; done += kBlock) {
            int64_t count = n - done < kBlock ? n - done : kBlock;
            int64_t frame = s->framesRead + done;
            // `done` counts frames, so in 16-bit stereo the second block lands 65536 * 4 = 262144
            // bytes into `out`. The right plane goes one sample further on.
            uint8_t *at = out + done * 2 * sampleBytes;
            ReadOrFill(f, s->dataOffset + frame * sampleBytes, s->planeBuffer, count * sampleBytes, 0);
            Interleave(s->planeBuffer, at, count, sampleBytes);
            ReadOrFill(f, rightPlane + frame * sampleBytes, s->planeBuffer, count * sampleBytes, 0);
            Interleave(s->planeBuffer, at + sampleBytes, count, sampleBytes);
        }
    }
    // Must run after the silence is filled in, so that the filled zeros also become 0x80.
    if (eightBit) FlipSignedBytes(out, out, n * s->format.channels);
    return n;
}

int64_t ReadWave(vlAudioStream *s, uint8_t *out, int64_t frames, int32_t *ended) {
    int64_t n = FramesToRead(s, frames, ended);
    int32_t bpf = s->format.bytesPerFrame;
    ReadOrFill(FileOf(s), s->dataOffset + s->framesRead * bpf, out, n * bpf, SilenceOf(s));
    return n;
}

// The order must follow the stream types from STREAM_8SVX to STREAM_WAVE, since SampleReaderOf
// uses the difference as the index.
const vlSampleReader kReaders[3] = {
    {"IFF 8SVX", Open8svx, ReadIff},
    {"IFF 16SV", Open16sv, ReadIff},
    {"RIFF WAVE", OpenWave, ReadWave},
};

}  // namespace

const vlSampleReader *SampleReaderOf(int32_t type) {
    return type >= STREAM_8SVX && type <= STREAM_WAVE ? &kReaders[type - STREAM_8SVX] : nullptr;
}

int32_t SampleReaderTypeOf(const uint8_t *head, int64_t size) {
    if (size < 12) return 0;
    // Bytes 4 to 7 hold the container's length and are not compared.
    if (memcmp(head, "FORM", 4) == 0 && memcmp(head + 8, "8SVX", 4) == 0) return STREAM_8SVX;
    if (memcmp(head, "FORM", 4) == 0 && memcmp(head + 8, "16SV", 4) == 0) return STREAM_16SV;
    if (memcmp(head, "RIFF", 4) == 0 && memcmp(head + 8, "WAVE", 4) == 0) return STREAM_WAVE;
    return 0;
}

void CloseSampleReader(vlAudioStream *stream) {
    FreeMemory(stream->planeBuffer);
    // Pointer and size are reset together because ReadIff decides by the size alone whether the
    // buffer can be used.
    stream->planeBuffer = nullptr;
    stream->planeBufferBytes = 0;
    CloseFileHandle(FileOf(stream));
    stream->reader = nullptr;
}
