/*
 * Writes a Motion-JPEG movie with a silent PCM track into a RIFF file that may spread over several
 * segments. Opening puts out provisional heads, each frame call appends one sound and one video
 * chunk, and closing goes back to fill in sizes, counts and indexes. Index chunks are reserved
 * ahead of the frames they cover and overwritten when they are full or their segment ends. The
 * entries of the "idx1" index gather in a temporary file until the first segment is finished. A
 * failed write is remembered in the writer; later output is then skipped and the public calls
 * report it.
 */
#include "media/formats/avi_writer.h"

#include <cstdio>
#include <cstring>

#include "imaging/bitmap.h"
#include "imaging/ops/geometry.h"
#include "media/formats/jpeg_glue.h"
#include "platform/linux/environment.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"
#include "runtime/core/errors.h"

// superEntries is read for each frame, while the two byte limits are copied into segmentLimit when
// a segment begins.
vlAviWriterLimits gAviWriterLimits = {1000000000, 2000000000, 1022};

namespace {

constexpr int32_t kSuperEntries = 1022;     // entries of an "indx" super index
constexpr int32_t kStandardEntries = 2044;  // entries of an "ix00"/"ix01" index
// Both kinds have 24 bytes of fields before the entries: 24 + 1022 * 16 and 24 + 2044 * 8 are each
// 16376.
constexpr int32_t kIndexChunkSize = 16376;  // both index kinds, without the chunk head
// Must hold a whole standard index; 16376 bytes and the 8-byte chunk head fill it exactly.
constexpr int32_t kCopyBuffer = 16384;
// A title of 1023 bytes makes 8 + 33092 + 1228 = 34328 bytes.
constexpr int32_t kHeaderBuffer = 36 * 1024;  // the header with the longest title
constexpr int32_t kBlockAlign = 4;             // 2 channels of 16 bits
// 4 for the type, 64 for "avih", 16484 and 16508 for the stream lists, 24 for "odml" and 8 for the
// head of the "INFO" list. It has to change along with BuildHeader.
constexpr int32_t kHdrlFixedSize = 33092;      // "hdrl" size without the "INFO" list

const char kSoftware[] = "Vallorium by Orvasto Pellvane";
// __DATE__ expands to 11 characters on any day, so the length stays the same from build to build.
const char kComment[] =
    "Written by ValloriumPlayer 5.3 (built " __DATE__
    ") on Linux x86-64, the player of multimedia Vallorium applets, made in 2026 by Orvasto Pellvane";
static_assert(sizeof kSoftware == 30, "ISFT holds 30 bytes");
static_assert(sizeof kComment == 145, "ICMT holds 145 bytes");

struct vlSuperEntry {
    uint64_t offset;  // file offset of the standard index chunk
    uint32_t size;    // 16384
    uint32_t duration;  // frames it covers (frames in all when reserved)
};

struct vlStandardEntry {
    uint32_t offset;  // chunk data from the segment's RIFF start
    uint32_t size;
};

}  // namespace

// The code relies on the block starting out zeroed; FreeAviWriter tells by NULL handles and an
// empty name what there is to release. Counters ending in All run over the whole movie, those
// ending in Segment are reset by FinishSegment.
struct vlAviWriter {
    vlFileHandle *file;
    vlFileHandle *indexFile;  // the temporary "idx1" entries
    char indexName[VL_TEMPNAME_BUFFER];
    uint8_t copyBuffer[kCopyBuffer];

    int32_t width, height, fps, framePeriod, quality, smooth;

    int32_t framesAll, framesSegment;
    uint64_t videoBytesAll;
    int32_t videoBytesSegment;
    uint32_t largestChunk;
    int32_t audioFramesAll, audioFramesSegment;

    // The compressor, kept for every frame. Its block holds, in front of
    // each image, the frame's sound chunk and the video chunk's head, so
    // that one write puts out the whole frame.
    vlJpegEncoder *encoder;
    int32_t frameHead;  // bytes in front of the image
    uint8_t *lastData;  // the last image, in the encoder's block
    int32_t lastSize;

    int32_t sampleRate, samplesPerFrame;

    char title[1024];
    char path[1024];

    // Standard indexes reserved per stream; the one being filled is number indexesStarted - 1.
    // Both streams move in step.
    int32_t indexesStarted;
    vlSuperEntry superVideo[kSuperEntries];
    vlSuperEntry superAudio[kSuperEntries];
    int32_t entries;
    int32_t pairsSegment;
    vlStandardEntry standardVideo[kStandardEntries];
    vlStandardEntry standardAudio[kStandardEntries];

    int64_t segmentLimit;
    int64_t riffStart;
    // Offset of the "LIST" head, unlike the reader's field of the same name.
    int64_t moviStart;
    // 1 until AppendIdx1 has run; while it is set, each frame also adds entries to the temporary
    // file.
    int32_t firstSegment;

    int64_t position;      // where the next byte of the AVI file goes
    int32_t failed;        // ERR_WRITEFILE once a write, seek or close failed
    char failedName[1024];  // the file that failed
    uint8_t header[kHeaderBuffer];
};

namespace {

// ---- Checked output ------------------------------------------------------

void Fail(vlAviWriter *w, const char *name) {
    if (w->failed) return;
    w->failed = ERR_WRITEFILE;
    std::snprintf(w->failedName, sizeof w->failedName, "%s", name);
}

// Does nothing after a failure, so a caller can put out a whole sequence and test failed once at
// the end.
void Write(vlAviWriter *w, const void *data, uint32_t count) {
    if (w->failed) return;
    if (WriteFileData(w->file, data, count) != count) {
        Fail(w, w->path);
        return;
    }
    w->position += count;
}

// Moves position as well, so callers that go back to patch something save it first and return to
// it.
void Seek(vlAviWriter *w, int64_t offset) {
    if (w->failed) return;
    if (SeekFile(w->file, offset, SEEKMODE_START) < 0) {
        Fail(w, w->path);
        return;
    }
    w->position = offset;
}

// Writes to the temporary file, so position, which belongs to the AVI file, stays as it is.
void WriteIndexFile(vlAviWriter *w, const void *data, uint32_t count) {
    if (w->failed) return;
    if (WriteFileData(w->indexFile, data, count) != count) Fail(w, w->indexName);
}

inline void Store16(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void Store32(uint8_t *p, uint32_t v) {
    Store16(p, v & 0xFFFF);
    Store16(p + 2, v >> 16);
}
inline void Store64(uint8_t *p, uint64_t v) {
    Store32(p, uint32_t(v));
    Store32(p + 4, uint32_t(v >> 32));
}

// Little-endian fields into a block of memory.
struct vlByteSink {
    uint8_t *base;
    int32_t used;
};
void Put4cc(vlByteSink *s, const char *id) {
    std::memcpy(s->base + s->used, id, 4);
    s->used += 4;
}
void Put16(vlByteSink *s, uint32_t v) {
    Store16(s->base + s->used, v);
    s->used += 2;
}
void Put32(vlByteSink *s, uint32_t v) {
    Store32(s->base + s->used, v);
    s->used += 4;
}
void Put64(vlByteSink *s, uint64_t v) {
    Store64(s->base + s->used, v);
    s->used += 8;
}
void PutZeros(vlByteSink *s, int32_t count) {
    std::memset(s->base + s->used, 0, size_t(count));
    s->used += count;
}
void PutChunkHead(vlByteSink *s, const char *id, uint32_t size) {
    Put4cc(s, id);
    Put32(s, size);
}
// A text chunk whose size counts the NUL, with a pad byte for an odd size.
void PutText(vlByteSink *s, const char *id, const char *text, int32_t length) {
    PutChunkHead(s, id, uint32_t(length + 1));
    std::memcpy(s->base + s->used, text, size_t(length));
    s->used += length;
    // With the NUL, 29 characters make 30 bytes and get one zero; 144 make 145 and get a second
    // one as pad.
    PutZeros(s, 1 + ((length + 1) & 1));
}
// Must agree with PutText byte for byte, since BuildHeader writes the list sizes before the texts.
int32_t TextChunkBytes(int32_t length) { return 8 + length + 1 + ((length + 1) & 1); }

// Unused slots are written too, which keeps the header's length fixed. Durations are held in
// frames and scaled here: by 1 for video and by the samples per frame for sound, so 2044 frames of
// 1764 samples become 3605616.
void PutSuperIndex(vlByteSink *s, const vlAviWriter *w, const char *chunkId,
                   const vlSuperEntry *entries, uint32_t durationScale) {
    PutChunkHead(s, "indx", kIndexChunkSize);
    Put16(s, 4);
    s->base[s->used++] = 0;  // sub-type
    s->base[s->used++] = 0;  // index of indexes
    Put32(s, uint32_t(w->indexesStarted));
    Put4cc(s, chunkId);
    PutZeros(s, 12);
    for (int32_t i = 0; i < kSuperEntries; i++) {
        Put64(s, entries[i].offset);
        Put32(s, entries[i].size);
        Put32(s, entries[i].duration * durationScale);
    }
}

// The "hdrl" list with the current values, from offset 12 of the file.
int32_t BuildHeader(vlAviWriter *w) {
    // Gives the same length on each call for one writer, because the title stays and the indexes
    // have a fixed size. CloseAviWriter depends on this: a longer header would run into the "movi"
    // list behind it.
    vlByteSink s = {w->header, 0};
    const int32_t titleLength = int32_t(std::strlen(w->title));
    const int32_t infoSize = 4 + TextChunkBytes(titleLength) +
                             TextChunkBytes(int32_t(sizeof kSoftware) - 1) +
                             TextChunkBytes(int32_t(sizeof kComment) - 1);
    PutChunkHead(&s, "LIST", uint32_t(kHdrlFixedSize + infoSize));
    Put4cc(&s, "hdrl");

    // The average frame size times the frame rate, without the sound: 50000 bytes per frame at a
    // period of 40000 microseconds give 1250000. The test for no frames avoids a division by zero.
    const uint64_t maxBytesPerSecond =
        w->framesAll == 0 ? 0
                          : w->videoBytesAll / uint64_t(w->framesAll) * 1000000u /
                                uint64_t(w->framePeriod);
    PutChunkHead(&s, "avih", 56);
    Put32(&s, uint32_t(w->framePeriod));
    Put32(&s, uint32_t(maxBytesPerSecond));
    Put32(&s, 0);     // padding granularity
    Put32(&s, 0x10);  // has an index
    Put32(&s, uint32_t(w->framesAll));
    Put32(&s, 0);  // initial frames
    Put32(&s, 2);  // streams
    Put32(&s, 0);  // suggested buffer size
    Put32(&s, uint32_t(w->width));
    Put32(&s, uint32_t(w->height));
    PutZeros(&s, 16);

    // Stream 0: the PCM silence.
    PutChunkHead(&s, "LIST", 16476);
    Put4cc(&s, "strl");
    PutChunkHead(&s, "strh", 56);
    Put4cc(&s, "auds");
    PutZeros(&s, 4);  // handler
    Put32(&s, 0);     // flags
    Put16(&s, 0);     // priority
    Put16(&s, 0);     // language
    Put32(&s, 0);     // initial frames
    // Rate divided by this scale is the sample rate; the stream length below counts the same
    // 4-byte units.
    Put32(&s, kBlockAlign);
    Put32(&s, uint32_t(kBlockAlign * w->sampleRate));
    Put32(&s, 0);  // start
    Put32(&s, uint32_t(w->audioFramesAll));
    Put32(&s, uint32_t(kBlockAlign * w->samplesPerFrame));
    Put32(&s, 0xFFFFFFFFu);  // quality
    Put32(&s, kBlockAlign);  // sample size
    PutZeros(&s, 8);         // frame rectangle
    PutChunkHead(&s, "strf", 16);
    Put16(&s, 1);  // PCM
    Put16(&s, 2);  // channels
    Put32(&s, uint32_t(w->sampleRate));
    Put32(&s, uint32_t(kBlockAlign * w->sampleRate));
    Put16(&s, kBlockAlign);
    Put16(&s, 16);
    PutSuperIndex(&s, w, "00wb", w->superAudio, uint32_t(w->samplesPerFrame));

    // Stream 1: the Motion-JPEG pictures.
    PutChunkHead(&s, "LIST", 16500);
    Put4cc(&s, "strl");
    PutChunkHead(&s, "strh", 56);
    Put4cc(&s, "vids");
    Put4cc(&s, "MJPG");
    Put32(&s, 0);
    Put16(&s, 0);
    Put16(&s, 0);
    Put32(&s, 0);
    // Scale and rate express the frame rate as 1000000 / framePeriod, in keeping with the period
    // in "avih".
    Put32(&s, uint32_t(w->framePeriod));
    Put32(&s, 1000000);
    Put32(&s, 0);
    Put32(&s, uint32_t(w->framesAll));
    Put32(&s, w->largestChunk);
    Put32(&s, 0);  // quality
    Put32(&s, 0);  // sample size
    Put16(&s, 0);
    Put16(&s, 0);
    Put16(&s, uint32_t(w->width));
    Put16(&s, uint32_t(w->height));
    PutChunkHead(&s, "strf", 40);
    Put32(&s, 40);
    Put32(&s, uint32_t(w->width));
    Put32(&s, uint32_t(w->height));
    Put16(&s, 1);   // planes
    Put16(&s, 24);  // bit count
    Put4cc(&s, "MJPG");
    Put32(&s, uint32_t(int64_t(w->width) * w->height * 3));
    PutZeros(&s, 16);
    PutSuperIndex(&s, w, "01dc", w->superVideo, 1);

    PutChunkHead(&s, "LIST", 16);
    Put4cc(&s, "odml");
    PutChunkHead(&s, "dmlh", 4);
    Put32(&s, uint32_t(w->framesAll));

    PutChunkHead(&s, "LIST", uint32_t(infoSize));
    Put4cc(&s, "INFO");
    PutText(&s, "INAM", w->title, titleLength);
    PutText(&s, "ISFT", kSoftware, int32_t(sizeof kSoftware) - 1);
    PutText(&s, "ICMT", kComment, int32_t(sizeof kComment) - 1);
    return s.used;
}

// One standard index chunk (entries in use, then all 2044 slots) into the
// copy buffer; returns its length with the chunk head.
uint32_t BuildStandardIndex(vlAviWriter *w, const char *id, const char *chunkId,
                            const vlStandardEntry *entries, int32_t count, int64_t base) {
    // Overwrites copyBuffer, so the result has to be written out before the next call.
    vlByteSink s = {w->copyBuffer, 0};
    PutChunkHead(&s, id, kIndexChunkSize);
    Put16(&s, 2);
    s.base[s.used++] = 0;  // sub-type
    s.base[s.used++] = 1;  // index of chunks
    Put32(&s, uint32_t(count));
    Put4cc(&s, chunkId);
    // Entries hold 32-bit offsets from this 64-bit base, so later segments can lie beyond 4 GB.
    Put64(&s, uint64_t(base));
    Put32(&s, 0);
    // The test against count comes before the access, so a placeholder can be built with count 0
    // and entries NULL.
    for (int32_t i = 0; i < kStandardEntries; i++) {
        Put32(&s, i < count ? entries[i].offset : 0);
        Put32(&s, i < count ? entries[i].size : 0);
    }
    return uint32_t(s.used);
}

void WriteChunkHead(vlAviWriter *w, const char *id, uint32_t size) {
    uint8_t head[8];
    std::memcpy(head, id, 4);
    Store32(head + 4, size);
    Write(w, head, 8);
}

void WriteListHead(vlAviWriter *w, const char *id, uint32_t size, const char *type) {
    WriteChunkHead(w, id, size);
    Write(w, type, 4);
}

// Writes the current standard index of one stream over its placeholder
// and records how many frames it covers.
void FinishStandardIndex(vlAviWriter *w, vlSuperEntry *super, const char *id,
                         const char *chunkId, const vlStandardEntry *entries, int64_t base) {
    // The index to finish must still be the newest one, so this runs before the next is reserved.
    vlSuperEntry *last = &super[w->indexesStarted - 1];
    // The patch goes behind frames already written; the place to continue is kept and restored.
    const int64_t back = w->position;
    Seek(w, int64_t(last->offset));
    Write(w, w->copyBuffer, BuildStandardIndex(w, id, chunkId, entries, w->entries, base));
    Seek(w, back);
    // Until here duration held framesAll from the time of reserving: reserved at 2044 and finished
    // at 4088, it becomes 2044. A second call for the same index would spoil it.
    last->duration = uint32_t(w->framesAll) - last->duration;
}

// Reserves the next standard index of one stream at the current position.
void ReserveStandardIndex(vlAviWriter *w, vlSuperEntry *super, const char *id,
                          const char *chunkId) {
    // Takes up the full 16384 bytes now, so the finished index fits later without moving the
    // frames. The caller raises indexesStarted once both streams have reserved theirs.
    super[w->indexesStarted] = {uint64_t(w->position), 16384, uint32_t(w->framesAll)};
    Write(w, w->copyBuffer, BuildStandardIndex(w, id, chunkId, nullptr, 0, 0));
}

// Appends the collected "idx1" entries after the first segment's "movi".
void AppendIdx1(vlAviWriter *w) {
    if (w->failed) return;
    uint8_t size[4];
    // Two entries of 16 bytes per frame. framesAll is still the first segment's frame count when
    // this runs.
    Store32(size, uint32_t(w->framesAll) * 32u);
    if (SeekFile(w->indexFile, 4, SEEKMODE_START) < 0) Fail(w, w->indexName);
    WriteIndexFile(w, size, 4);
    if (w->failed) return;
    // The file was opened for writing, so it is closed and reopened to be read from its start.
    // indexFile takes the new handle at once, even NULL, so FreeAviWriter cannot close the old one
    // again.
    const int32_t closed = CloseFileHandle(w->indexFile);
    w->indexFile = OpenFileHandle(w->indexName, FILEMODE_READ);
    if (!closed || w->indexFile == nullptr) {
        Fail(w, w->indexName);
        return;
    }
    const int64_t total = 8 + int64_t(w->framesAll) * 32;
    int64_t copied = 0;
    // 1000 frames make 32008 bytes, copied as 16384 and 15624.
    while (copied < total && !w->failed) {
        const uint32_t want = uint32_t(total - copied < kCopyBuffer ? total - copied : kCopyBuffer);
        if (ReadFileData(w->indexFile, w->copyBuffer, want) != want) {
            Fail(w, w->indexName);
            return;
        }
        Write(w, w->copyBuffer, want);
        copied += want;
    }
    w->firstSegment = 0;
}

// Writes the RIFF and "movi" sizes of the segment that ends here.
void FinishSegment(vlAviWriter *w) {
    // The RIFF size is taken from the position, so AppendIdx1 must run first for "idx1" to be
    // counted. The "movi" size comes from counters and leaves "idx1" out.
    const int64_t end = w->position;
    uint8_t size[4];
    Store32(size, uint32_t(end - w->riffStart - 8));
    Seek(w, w->riffStart + 4);
    Write(w, size, 4);
    // Each frame has two 8-byte chunk heads and each index pair takes 2 * 16384 bytes. Two frames
    // of 1000 and 1001 bytes at 1764 samples give 4 + 32 + 2002 + 32768 + 14112 = 48918, with the
    // pad byte counted in 2002.
    const uint64_t movi = 4 + 16 * uint64_t(w->framesSegment) + uint64_t(w->videoBytesSegment) +
                          32768 * uint64_t(w->pairsSegment) +
                          uint64_t(kBlockAlign) * uint64_t(w->audioFramesSegment);
    Store32(size, uint32_t(movi));
    Seek(w, w->moviStart + 4);
    Write(w, size, 4);
    Seek(w, end);
    w->framesSegment = 0;
    w->videoBytesSegment = 0;
    w->pairsSegment = 0;
    w->audioFramesSegment = 0;
}

// Has to run before FreeAviWriter, because the name lies inside the writer.
void ReturnFailure(const vlAviWriter *w) { SetErrorArgString(w->failedName); }

// The picture as a JPEG whose APP0 identifier reads "AVI1": 0 or an error
// code, with nothing of the file touched.
vlErrorCode EncodeFrame(vlAviWriter *w, const vlBitMap *picture, int32_t width, int32_t height) {
    vlBitMap *scaled = nullptr;
    // width and height describe the picture. One of another size is scaled, since the header
    // states a single size for the movie.
    if (width != w->width || height != w->height) {
        const int32_t error =
            ScaleBitMap(picture, nullptr, nullptr, 0, 0, nullptr, width, height, w->width,
                        w->height, w->smooth, &scaled, nullptr, nullptr);
        if (error != 0) return error;
        if (scaled == nullptr) return ERR_MEM;
        picture = scaled;
    }
    vlBitMapLock lock;
    if (!LockBitMap(picture, &lock)) {
        FreeBitMap(scaled);
        return ERR_LOCKBMAP;
    }
    vlJpegJob job = {};
    uint32_t *copy = nullptr;
    // The 32-bit words go to the encoder in place, in the order they have.
    const int32_t format = lock.pixelFormat;
    // The two flags tell the four orders apart: ARGB sets neither, RGBA both, BGRA the first and
    // ABGR the second.
    if (format == PIXFMT_ARGB32 || format == PIXFMT_BGRA32 || format == PIXFMT_RGBA32 ||
        format == PIXFMT_ABGR32) {
        job.pixels = lock.pixels;
        job.bytesPerRow = lock.pixelsPerRow * 4;
        job.argbBigEndian = format == PIXFMT_BGRA32 || format == PIXFMT_RGBA32;
        job.redBlueSwapped = format == PIXFMT_RGBA32 || format == PIXFMT_ABGR32;
    } else {
        // The lock is given up before BitMapToARGB works on the same picture.
        UnlockBitMap(&lock);
        copy = BitMapToARGB(picture, w->width, w->height);
        if (copy == nullptr) {
            FreeBitMap(scaled);
            return ERR_MEM;
        }
        job.pixels = copy;
        job.bytesPerRow = w->width * 4;
    }
    job.width = w->width;
    job.height = w->height;
    job.quality = w->quality;
    EncodeJpegWith(w->encoder, &job);
    // copy is NULL when the pixels were used in place, and then the lock had to last through the
    // encoding.
    if (copy == nullptr) UnlockBitMap(&lock);
    FreeMemory(copy);
    FreeBitMap(scaled);
    // Bytes 6 to 9 are overwritten below, so the image needs at least 10.
    if (job.error != 0 || job.size < 10) return ERR_MEM;
    w->lastData = job.data;
    w->lastSize = job.size;
    std::memcpy(w->lastData + 6, "AVI1", 4);
    return 0;
}

}  // namespace

// On failure *writer stays NULL and FreeAviWriter releases what was obtained so far.
vlErrorCode OpenAviWriter(const char *path, int32_t fps, int32_t width, int32_t height,
                          int32_t quality, int32_t smooth, const char *title,
                          vlAviWriter **writer) {
    *writer = nullptr;
    if (fps < 1 || fps > 44100 || width < 1 || width > 65500 || height < 1 || height > 65500)
        return ERR_WRONGUSAGE;
    // The sound's rate is the largest multiple of the true frame rate up
    // to 44100; frame periods that give more than 44100 frames leave none.
    const int32_t framePeriod = 1000000 / fps;
    const int32_t f = 1000000 / framePeriod;
    const int32_t sampleRate = 44100 % f == 0 ? 44100 : 44100 / f * f;
    if (sampleRate == 0) return ERR_WRONGUSAGE;

    vlAviWriter *w = static_cast<vlAviWriter *>(AllocMemory(int32_t(sizeof(vlAviWriter)), 1));
    if (w == nullptr) return ERR_MEM;
    w->width = width;
    w->height = height;
    w->fps = fps;
    w->framePeriod = framePeriod;
    w->quality = quality;
    w->smooth = smooth;
    w->segmentLimit = gAviWriterLimits.firstSegment;
    w->firstSegment = 1;
    // The provisional header states one frame. Counting starts from 0 once it is written, and
    // CloseAviWriter puts in the true number.
    w->framesAll = 1;
    w->sampleRate = sampleRate;
    w->samplesPerFrame = sampleRate / f;
    // At 25 frames per second this is 8 + 4 * 1764 + 8 = 7072.
    w->frameHead = 8 + kBlockAlign * w->samplesPerFrame + 8;
    w->encoder = NewJpegEncoder(w->frameHead);
    if (w->encoder == nullptr) {
        FreeAviWriter(w);
        return ERR_MEM;
    }
    std::snprintf(w->title, sizeof w->title, "%s", title != nullptr ? title : "");
    std::snprintf(w->path, sizeof w->path, "%s", path);

    w->file = OpenFileHandle(path, FILEMODE_WRITE);
    if (w->file == nullptr) {
        SetErrorArgString(path);
        FreeAviWriter(w);
        return ERR_WRITEFILE;
    }
    if (MakeTempName(w->indexName) == nullptr ||
        (w->indexFile = OpenFileHandle(w->indexName, FILEMODE_WRITE)) == nullptr) {
        SetErrorArgString(w->indexName);
        FreeAviWriter(w);
        return ERR_WRITEFILE;
    }

    // FinishSegment replaces the zero sizes here and in "movi". riffStart stays 0 for the first
    // segment.
    WriteListHead(w, "RIFF", 0, "AVI ");
    Write(w, w->header, uint32_t(BuildHeader(w)));
    w->framesAll = 0;
    w->moviStart = w->position;
    WriteListHead(w, "LIST", 0, "movi");
    const uint8_t idx1[8] = {'i', 'd', 'x', '1', 0, 0, 0, 0};
    WriteIndexFile(w, idx1, 8);
    if (w->failed) {
        ReturnFailure(w);
        // Read before the writer that holds it is freed.
        const vlErrorCode error = w->failed;
        FreeAviWriter(w);
        return error;
    }
    *writer = w;
    return 0;
}

vlErrorCode WriteAviFrame(vlAviWriter *w, const vlBitMap *picture, int32_t width,
                          int32_t height) {
    if (w->failed) {
        ReturnFailure(w);
        return w->failed;
    }
    // Tested before the frame is added, so a segment ends after the frame that took it past the
    // limit.
    const bool changeSegment = w->position - w->riffStart > w->segmentLimit;
    const bool newIndex =
        w->entries == kStandardEntries || w->framesSegment == 0 || changeSegment;
    // Values outside 1 to 1022 fall back to 1022. Full indexes then cover 1022 * 2044 = 2088968
    // frames; a change of segment ends an index early and lowers that.
    int32_t superLimit = gAviWriterLimits.superEntries;
    if (superLimit < 1 || superLimit > kSuperEntries) superLimit = kSuperEntries;
    // Comes before any encoding or writing, so the movie so far can still be closed properly.
    if (newIndex && w->indexesStarted >= superLimit) return ERR_SAVEANIM;

    // Encoding precedes the first write, so a picture that fails leaves the file and the counters
    // as they were.
    const vlErrorCode encoded = EncodeFrame(w, picture, width, height);
    if (encoded != 0) return encoded;

    const uint32_t audioSize = uint32_t(kBlockAlign * w->samplesPerFrame);
    // The old index counts its offsets from the old segment's start, and riffStart may move before
    // that index is finished.
    const int64_t frameRiff = w->riffStart;
    if (changeSegment) {
        if (w->firstSegment) AppendIdx1(w);
        FinishSegment(w);
        w->riffStart = w->position;
        WriteListHead(w, "RIFF", 0, "AVIX");
        w->moviStart = w->position;
        WriteListHead(w, "LIST", 0, "movi");
        w->segmentLimit = gAviWriterLimits.laterSegments;
    }
    if (newIndex) {
        // On a change of segment the old index is finished after the new heads are out, by seeking
        // back to it. The first frame has no earlier index.
        if (w->indexesStarted > 0 && (w->entries == kStandardEntries || changeSegment)) {
            FinishStandardIndex(w, w->superAudio, "ix00", "00wb", w->standardAudio, frameRiff);
            FinishStandardIndex(w, w->superVideo, "ix01", "01dc", w->standardVideo, frameRiff);
        }
        ReserveStandardIndex(w, w->superAudio, "ix00", "00wb");
        ReserveStandardIndex(w, w->superVideo, "ix01", "01dc");
        w->entries = 0;
        w->indexesStarted++;
        w->pairsSegment++;
    }

    // The sound chunk (silence), then the video chunk, in one write.
    const uint32_t size = uint32_t(w->lastSize);
    const int64_t audioHead = w->position;
    const int64_t videoHead = audioHead + 8 + audioSize;
    // The encoder was created with frameHead bytes of room before the image, so nothing has to be
    // moved. The parts filled in add up to it: 8 + audioSize + 8.
    uint8_t *head = w->lastData - w->frameHead;
    std::memcpy(head, "00wb", 4);
    Store32(head + 4, audioSize);
    std::memset(head + 8, 0, audioSize);
    std::memcpy(head + 8 + audioSize, "01dc", 4);
    Store32(head + 12 + audioSize, size);
    Write(w, head, uint32_t(w->frameHead) + size);
    // Offsets in the standard index point at the chunk data, 8 bytes past the head, and count from
    // the segment's RIFF start.
    w->standardAudio[w->entries] = {uint32_t(audioHead + 8 - w->riffStart), audioSize};
    const uint32_t pad = size & 1;
    // The chunk's size field leaves the pad byte out, while the byte counters below include it.
    if (pad) Write(w, "", 1);
    w->standardVideo[w->entries] = {uint32_t(videoHead + 8 - w->riffStart), size};
    w->entries++;
    if (size > w->largestChunk) w->largestChunk = size;

    if (w->firstSegment) {
        uint8_t entries[32];
        std::memcpy(entries, "00wb", 4);
        Store32(entries + 4, 16);
        // These offsets point at chunk heads and count from the start of the file, which the
        // reader's Reposition recognises as absolute.
        Store32(entries + 8, uint32_t(audioHead));
        Store32(entries + 12, audioSize);
        std::memcpy(entries + 16, "01dc", 4);
        Store32(entries + 20, 16);
        Store32(entries + 24, uint32_t(videoHead));
        Store32(entries + 28, size);
        WriteIndexFile(w, entries, 32);
    }

    w->framesAll++;
    w->framesSegment++;
    w->videoBytesAll += size + pad;
    w->videoBytesSegment += int32_t(size + pad);
    w->audioFramesAll += w->samplesPerFrame;
    w->audioFramesSegment += w->samplesPerFrame;
    if (w->failed) {
        ReturnFailure(w);
        return w->failed;
    }
    return 0;
}

// Releases the writer whatever the outcome, so it must not be used afterwards. Unlike
// FreeAviWriter it needs a writer that is not NULL.
vlErrorCode CloseAviWriter(vlAviWriter *w) {
    // A movie without frames has no index to finish.
    if (w->indexesStarted > 0) {
        FinishStandardIndex(w, w->superAudio, "ix00", "00wb", w->standardAudio, w->riffStart);
        FinishStandardIndex(w, w->superVideo, "ix01", "01dc", w->standardVideo, w->riffStart);
    }
    if (w->firstSegment) AppendIdx1(w);
    FinishSegment(w);
    // The header begins behind "RIFF", the size and "AVI ", and is rewritten there with the final
    // counts.
    Seek(w, 12);
    Write(w, w->header, uint32_t(BuildHeader(w)));
    if (!w->failed) {
        // A failed close is reported like a failed write. file is set to NULL so that
        // FreeAviWriter does not close it again.
        const int32_t closed = CloseFileHandle(w->file);
        w->file = nullptr;
        if (!closed) Fail(w, w->path);
    }
    const vlErrorCode error = w->failed;
    if (error) ReturnFailure(w);
    FreeAviWriter(w);
    return error;
}

// Also takes a writer that is partly set up. Called without CloseAviWriter it leaves the AVI file
// with its provisional header, while the temporary file is removed.
void FreeAviWriter(vlAviWriter *w) {
    if (w == nullptr) return;
    if (w->indexFile != nullptr) CloseFileHandle(w->indexFile);
    if (w->indexName[0] != '\0') std::remove(w->indexName);
    if (w->file != nullptr) CloseFileHandle(w->file);
    FreeJpegEncoder(w->encoder);
    FreeMemory(w);
}
