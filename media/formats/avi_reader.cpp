/*
 * Walks the chunks of a RIFF file to find the video stream and turns its chunks, one per call,
 * into pixel arrays. Opening parses the headers and a possible index; reading a frame moves the
 * file to the right place, scans to the chunk and hands it to one of two decoders. The cursor ties
 * the calls together: it numbers the video chunk that the file position meets next, so frames read
 * in order need no seek back. After a failure it is -1, which makes the next call set the position
 * anew.
 */
#include "media/formats/avi_reader.h"

#include <cstdio>
#include <cstring>

#include "media/formats/jpeg_glue.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"

namespace {

constexpr int32_t kMaxStreams = 16;
// DecodeMjpeg adds this to the chunk size when it sizes the output, because RebuildMjpegFrame may
// insert the segment once.
constexpr int32_t kDhtSize = 420;

// The Huffman tables of the JPEG standard's Annex K.3 as one DHT segment:
// DC luminance, DC chrominance, AC luminance, AC chrominance.
const uint8_t kStandardDht[kDhtSize] = {
    0xFF, 0xC4, 0x01, 0xA2, 0x00, 0x00, 0x01, 0x05, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02,
    0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x01, 0x00, 0x03,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
    0x0A, 0x0B, 0x10, 0x00, 0x02, 0x01, 0x03, 0x03, 0x02, 0x04, 0x03, 0x05,
    0x05, 0x04, 0x04, 0x00, 0x00, 0x01, 0x7D, 0x01, 0x02, 0x03, 0x00, 0x04,
    0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22,
    0x71, 0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15,
    0x52, 0xD1, 0xF0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0A, 0x16, 0x17,
    0x18, 0x19, 0x1A, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x34, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A,
    0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64, 0x65, 0x66,
    0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A,
    0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95,
    0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8,
    0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2,
    0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5,
    0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7,
    0xE8, 0xE9, 0xEA, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9,
    0xFA, 0x11, 0x00, 0x02, 0x01, 0x02, 0x04, 0x04, 0x03, 0x04, 0x07, 0x05,
    0x04, 0x04, 0x00, 0x01, 0x02, 0x77, 0x00, 0x01, 0x02, 0x03, 0x11, 0x04,
    0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xA1, 0xB1, 0xC1, 0x09, 0x23, 0x33,
    0x52, 0xF0, 0x15, 0x62, 0x72, 0xD1, 0x0A, 0x16, 0x24, 0x34, 0xE1, 0x25,
    0xF1, 0x17, 0x18, 0x19, 0x1A, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A,
    0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64, 0x65, 0x66,
    0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94,
    0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
    0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA,
    0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4,
    0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7,
    0xE8, 0xE9, 0xEA, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA,
};

// The place in the array is taken as the frame number; Reposition tells the two kinds of offset
// apart.
struct vlAviIndexEntry {
    int64_t offset;  // as the file gives it: absolute or from "movi"
    uint32_t size;
};

}  // namespace

// The code relies on the block starting out zeroed: headers, indexCount and the two capacities
// count up from there without being set. chunk and frame grow to the largest need so far and are
// reused, while each pixel array goes to the caller.
struct vlAviReader {
    vlFileHandle *file;
    int64_t fileSize;
    // During opening, bit 0x100 is also set here to mark success; OpenAviFile takes it out again.
    int32_t codec;  // 0 uncompressed 24-bit, 1 Motion-JPEG
    int32_t width, height;
    int32_t streamCount;
    int32_t channels, sampleRate, blockAlign, bitsPerSample;  // the last PCM stream's
    int32_t planes, bitCount;
    int64_t moviStart;  // just after the "movi" identifier
    int32_t cursor;     // frame number of the next video chunk met; -1 after a failure
    int32_t frameCount;
    char types[kMaxStreams][4];
    char handlers[kMaxStreams][4];
    // Stream headers read so far; a format chunk belongs to stream headers - 1.
    int32_t headers;
    char compression[4];
    // -1 until a video format is read; with several video streams the last one wins.
    int32_t videoStream;
    char chunkIds[2][4];  // "NNdb" and "NNdc" of the video stream
    uint8_t *chunk;       // the chunk as read
    int64_t chunkCapacity;
    uint8_t *frame;  // the rebuilt JPEG image
    int64_t frameCapacity;
    // NULL when there is no usable index; frames from indexCount on are found by scanning.
    vlAviIndexEntry *index;  // the video stream's "idx1" entries
    int32_t indexCount;
};

namespace {

// Little-endian, put together byte by byte, so p needs no alignment: 0x34 0x12 gives 0x1234.
inline uint32_t Load16(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t Load32(const uint8_t *p) { return Load16(p) | Load16(p + 2) << 16; }

// A short read counts as failure, so the end of the file also ends the chunk loops.
bool ReadExact(vlAviReader *r, void *buffer, uint32_t count) {
    return ReadFileData(r->file, buffer, count) == count;
}

// A seek by zero bytes reports where the file stands.
int64_t Position(vlAviReader *r) { return SeekFile(r->file, 0, SEEKMODE_CURRENT); }

bool SkipBytes(vlAviReader *r, int64_t count) {
    return count == 0 || SeekFile(r->file, count, SEEKMODE_CURRENT) >= 0;
}

bool SameId(const uint8_t *id, const char *text) { return std::memcmp(id, text, 4) == 0; }

// Folds id alone, so text must be given in lower case.
bool SameIdNoCase(const char *id, const char *text) {
    for (int32_t i = 0; i < 4; i++) {
        char c = id[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != text[i]) return false;
    }
    return true;
}

// Two decimal digits and "db", "dc" or "wb": the stream number, else -1.
int32_t ChunkStream(const uint8_t *id) {
    if (id[0] < '0' || id[0] > '9' || id[1] < '0' || id[1] > '9') return -1;
    if (!((id[2] == 'd' && (id[3] == 'b' || id[3] == 'c')) || (id[2] == 'w' && id[3] == 'b')))
        return -1;
    // "01dc" gives 0 * 10 + 1 = 1. The result can reach 99, so ReadIdx1 still compares it with the
    // stream count.
    return (id[0] - '0') * 10 + (id[1] - '0');
}

// Does not keep the old contents, since the buffers are refilled for each frame. The new block is
// obtained before the old one is freed, so after a failure buffer and capacity still belong
// together. Needs above INT32_MAX are refused because AllocMemory is given a 32-bit size.
bool Grow(uint8_t **buffer, int64_t *capacity, int64_t need) {
    if (*capacity >= need) return true;
    if (need > INT32_MAX) return false;
    uint8_t *grown = static_cast<uint8_t *>(AllocMemory(int32_t(need), 0));
    if (grown == nullptr) return false;
    FreeMemory(*buffer);
    *buffer = grown;
    *capacity = need;
    return true;
}

// A stream format: PCM audio or the video format of the last stream header.
bool ReadStreamFormat(vlAviReader *r, uint32_t size) {
    // RIFF chunks are padded to even length: a size of 17 takes 18 bytes, of which 16 are read
    // below and 2 skipped. The sum is done in 64 bits so that 0xFFFFFFFF does not wrap to 0.
    const int64_t padded = (int64_t(size) + 1) & ~int64_t(1);
    if (r->headers == 0) return false;
    const char *type = r->types[r->headers - 1];
    uint8_t f[40];
    if (std::memcmp(type, "auds", 4) == 0) {
        if (size < 16 || !ReadExact(r, f, 16)) return false;
        // Sound of another format makes the whole open fail, since the false travels up through
        // ReadHeaders.
        if (Load16(f) != 1) return false;  // PCM only
        r->channels = int32_t(Load16(f + 2));
        r->sampleRate = int32_t(Load32(f + 4));
        r->blockAlign = int32_t(Load16(f + 12));
        r->bitsPerSample = int32_t(Load16(f + 14));
        return SkipBytes(r, padded - 16);
    }
    if (std::memcmp(type, "vids", 4) == 0) {
        if (size < 40 || !ReadExact(r, f, 40)) return false;
        // The picture must have the size from the main header, so "avih" has to come before this
        // chunk.
        if (int32_t(Load32(f + 4)) != r->width || int32_t(Load32(f + 8)) != r->height)
            return false;
        r->planes = int32_t(Load16(f + 12));
        r->bitCount = int32_t(Load16(f + 14));
        std::memcpy(r->compression, f + 16, 4);
        r->videoStream = r->headers - 1;
        return SkipBytes(r, padded - 40);
    }
    return SkipBytes(r, padded);
}

// The header chunks up to the "movi" list; true when it was reached.
bool ReadHeaders(vlAviReader *r) {
    // Lists are walked flat: of a "LIST" just the head and type are consumed, so its children come
    // up as the next chunks and nesting need not be tracked. On success the file stands on the
    // first byte after "movi", which OpenReader records.
    uint8_t head[8];
    uint8_t body[56];
    while (ReadExact(r, head, 8)) {
        const uint32_t size = Load32(head + 4);
        if (SameId(head, "LIST")) {
            if (!ReadExact(r, body, 4)) return false;
            if (SameId(body, "movi")) return true;
        } else if (SameId(head, "avih")) {
            if (size != 56 || !ReadExact(r, body, 56)) return false;
            r->frameCount = int32_t(Load32(body + 16));
            r->streamCount = int32_t(Load32(body + 24));
            r->width = int32_t(Load32(body + 32));
            r->height = int32_t(Load32(body + 36));
            // The unsigned comparison also refuses stream counts with the top bit set, which are
            // negative as int32_t.
            if (r->frameCount == 0 || uint32_t(r->streamCount) > kMaxStreams) return false;
        } else if (SameId(head, "strh")) {
            // The count is tested before the copies because types and handlers have room for 16
            // streams.
            if (size != 56 || r->headers == kMaxStreams || !ReadExact(r, body, 56)) return false;
            std::memcpy(r->types[r->headers], body, 4);
            std::memcpy(r->handlers[r->headers], body + 4, 4);
            r->headers++;
        } else if (SameId(head, "strf")) {
            if (!ReadStreamFormat(r, size)) return false;
        } else if (!SkipBytes(r, (int64_t(size) + 1) & ~int64_t(1))) {
            return false;
        }
    }
    return false;
}

// The "idx1" entries of the video stream (at most the frame count, and
// no more than the chunk holds); an entry of another kind or of a stream
// the file does not have abandons the whole index.
void ReadIdx1(vlAviReader *r, uint32_t size) {
    const int64_t total = size / 16;
    // total drops an incomplete last entry, and OpenReader has already made sure that frameCount
    // is above 0. With 100 frames and 250 entries for two streams, capacity is 100.
    const int64_t capacity = total < r->frameCount ? total : r->frameCount;
    if (capacity == 0) return;
    r->index = static_cast<vlAviIndexEntry *>(
        AllocMemory(int32_t(capacity * int64_t(sizeof(vlAviIndexEntry))), 0));
    if (r->index == nullptr) return;
    uint8_t block[16 * 256];
    // Goes through the whole index, 256 entries or 4096 bytes at a time, even once the array is
    // full, so that a bad entry near the end still discards it. A failed read keeps the entries
    // gathered so far.
    for (int64_t done = 0; done < total;) {
        const int64_t n = total - done < 256 ? total - done : 256;
        if (!ReadExact(r, block, uint32_t(n * 16))) break;
        for (int64_t i = 0; i < n; i++) {
            const uint8_t *e = block + 16 * i;
            // These entries stand for groups of chunks and carry no stream number.
            if (SameId(e, "rec ")) continue;
            const int32_t stream = ChunkStream(e);
            // Without an index, Reposition falls back to scanning from the first frame.
            if (stream < 0 || stream >= r->streamCount) {
                FreeMemory(r->index);
                r->index = nullptr;
                r->indexCount = 0;
                return;
            }
            if (stream == r->videoStream && r->indexCount < capacity)
                r->index[r->indexCount++] = {int64_t(Load32(e + 8)), Load32(e + 12)};
        }
        done += n;
    }
}

// Returns NULL if the reader itself cannot be allocated. Later failures return it without bit
// 0x100 in codec, so the early returns can leave the cleaning up to OpenAviFile.
vlAviReader *OpenReader(const char *path) {
    vlAviReader *r = static_cast<vlAviReader *>(AllocMemory(int32_t(sizeof(vlAviReader)), 1));
    if (r == nullptr) return nullptr;
    // 0 would be a valid stream number.
    r->videoStream = -1;
    r->file = OpenFileHandle(path, FILEMODE_READ);
    if (r->file == nullptr) return r;
    r->fileSize = r->file->size;
    uint8_t head[12];
    if (!ReadExact(r, head, 12) || !SameId(head, "RIFF") || !SameId(head + 8, "AVI ")) return r;
    if (!ReadHeaders(r)) return r;
    if (r->videoStream < 0 || r->streamCount == 0 || r->frameCount <= 0) return r;
    // Sides of a 16-bit rectangle, pictures the allocator can hold, and at
    // least one chunk head per frame.
    if (r->width < 1 || r->width > 65535 || r->height < 1 || r->height > 65535) return r;
    // At four bytes per pixel, 23170 x 23170 needs 2147395600 bytes and passes; 23171 x 23171 does
    // not.
    if (int64_t(r->width) * r->height * 4 > INT32_MAX) return r;
    if (r->fileSize < 0 || r->frameCount > r->fileSize / 8) return r;
    // The handler in the stream header chooses the decoder, not the compression field of the
    // format.
    const char *handler = r->handlers[r->videoStream];
    if (SameIdNoCase(handler, "mjpg")) {
        r->codec = 1;
    } else if (SameIdNoCase(handler, "dib ") || SameIdNoCase(handler, "raw ") ||
               std::memcmp(handler, "\0\0\0\0", 4) == 0) {
        if (r->bitCount != 24) return r;
        r->codec = 0;
    } else {
        return r;
    }
    // Both spellings are accepted for either codec: stream 1 gives "01db" and "01dc".
    for (int32_t k = 0; k < 2; k++) {
        r->chunkIds[k][0] = char('0' + r->videoStream / 10);
        r->chunkIds[k][1] = char('0' + r->videoStream % 10);
        std::memcpy(r->chunkIds[k] + 2, k == 0 ? "db" : "dc", 2);
    }

    r->moviStart = Position(r);
    // The "movi" list's size, read again: it sits just before its type.
    uint8_t size[4];
    // Counted back from moviStart, the type begins at -4 and the size at -8. Skipping the type
    // after the read leads to moviStart again.
    if (SeekFile(r->file, r->moviStart - 8, SEEKMODE_START) < 0 || !ReadExact(r, size, 4) ||
        !SkipBytes(r, 4))
        return r;
    const int64_t moviSize = (int64_t(Load32(size)) + 1) & ~int64_t(1);
    // The list size counts the four type bytes already passed, hence the 4 taken off. The index is
    // looked for directly behind the list; if something else stands there, the reader works
    // without one.
    if (SkipBytes(r, moviSize - 4)) {
        uint8_t idx[8];
        if (ReadExact(r, idx, 8) && SameId(idx, "idx1")) ReadIdx1(r, Load32(idx + 4));
    }
    // Makes cursor 0 true: the next video chunk met is frame 0.
    if (SeekFile(r->file, r->moviStart, SEEKMODE_START) < 0) return r;
    r->cursor = 0;
    r->codec |= 0x100;  // opened
    return r;
}

// Moves to the chunk of frame n: through the index when it has the frame,
// else back to the first frame.
void Reposition(vlAviReader *r, int32_t n) {
    if (r->index != nullptr && n < r->indexCount) {
        const int64_t offset = r->index[n].offset;
        uint8_t id[4];
        // An offset counts as absolute when a chunk identifier with a stream number is found
        // there. Otherwise it is taken from the "movi" identifier, four bytes before moviStart: an
        // offset of 4 leads to moviStart itself.
        if (SeekFile(r->file, offset, SEEKMODE_START) >= 0 && ReadExact(r, id, 4) &&
            ChunkStream(id) >= 0) {
            SeekFile(r->file, offset, SEEKMODE_START);
        } else {
            SeekFile(r->file, r->moviStart - 4 + offset, SEEKMODE_START);
        }
        r->cursor = n;
        return;
    }
    // FindFrameChunk then counts the cursor up from 0 until it reaches n.
    SeekFile(r->file, r->moviStart, SEEKMODE_START);
    r->cursor = 0;
}

// Scans to the video chunk of frame n; its size, or -1 at the end.
int64_t FindFrameChunk(vlAviReader *r, int32_t n) {
    uint8_t head[8];
    // Needs a cursor no higher than n, which Reposition provides. On success the file stands on
    // the first data byte of the chunk, and cursor is still n.
    while (ReadExact(r, head, 8)) {
        const int64_t size = Load32(head + 4);
        const int64_t padded = (size + 1) & ~int64_t(1);
        // Skipping just the type enters the list, so frames inside groups are found too.
        if (SameId(head, "LIST")) {
            if (!SkipBytes(r, 4)) return -1;
            continue;
        }
        if (SameId(head, "RIFF")) {
            uint8_t type[4];
            if (!ReadExact(r, type, 4)) return -1;
            // An "AVIX" segment is entered and its "movi" list then taken by the branch above.
            // Another type is skipped whole, less the four bytes just read.
            if (!SameId(type, "AVIX") && !SkipBytes(r, padded - 4)) return -1;
            continue;
        }
        const bool video = std::memcmp(head, r->chunkIds[0], 4) == 0 ||
                           std::memcmp(head, r->chunkIds[1], 4) == 0;
        if (video && r->cursor == n) return size;
        if (video) r->cursor++;
        if (!SkipBytes(r, padded)) return -1;
    }
    return -1;
}

// Takes a chunk of exactly width * 3 * height bytes: 4 x 2 pixels need 24. Rows lie bottom-up in
// the chunk, so output row 0 comes from its last row. The bytes run blue, green, red: hex 10 20 30
// becomes 0x00302010.
uint32_t *DecodeUncompressed(vlAviReader *r, int64_t size) {
    const int64_t rowBytes = int64_t(r->width) * 3;
    if (size != rowBytes * r->height) return nullptr;
    if (!Grow(&r->chunk, &r->chunkCapacity, size) || !ReadExact(r, r->chunk, uint32_t(size)))
        return nullptr;
    uint32_t *pixels = static_cast<uint32_t *>(
        AllocMemory(int32_t(int64_t(r->width) * r->height * 4), 0));
    if (pixels == nullptr) return nullptr;
    for (int32_t y = 0; y < r->height; y++) {
        const uint8_t *s = r->chunk + (int64_t(r->height) - 1 - y) * rowBytes;
        uint32_t *d = pixels + int64_t(y) * r->width;
        for (int32_t x = 0; x < r->width; x++, s += 3)
            d[x] = uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0];
    }
    return pixels;
}

uint32_t *DecodeMjpeg(vlAviReader *r, int64_t size) {
    if (size < 6) return nullptr;  // not even SOI and one marker
    if (!Grow(&r->chunk, &r->chunkCapacity, size) ||
        !Grow(&r->frame, &r->frameCapacity, size + kDhtSize) ||
        !ReadExact(r, r->chunk, uint32_t(size)))
        return nullptr;
    const int64_t length = RebuildMjpegFrame(r->chunk, size, r->frame);
    if (length <= 0) return nullptr;
    int32_t width = 0, height = 0;
    // The first call passes no pixel pointer and serves to learn the size. A picture that differs
    // from the header is dropped here, so the caller can rely on the width and height it got at
    // opening.
    if (LoadJpegFile(r->frame, length, &width, &height, nullptr) != 0 || width != r->width ||
        height != r->height)
        return nullptr;
    uint32_t *pixels = nullptr;
    if (LoadJpegFile(r->frame, length, &width, &height, &pixels) != 0) return nullptr;
    return pixels;
}

}  // namespace

// Copies segment by segment, with p as the read and o as the write offset, and notes whether a
// Huffman segment (0xC4) came by. Input bytes are copied at most once and the tables inserted at
// most once, which bounds the output. The two buffers must not overlap.
int64_t RebuildMjpegFrame(const uint8_t *in, int64_t size, uint8_t *out) {
    if (size < 6 || in[0] != 0xFF || in[1] != 0xD8) return -1;
    int64_t o = 0;
    int64_t p = 0;
    bool haveDht = false;
    auto copy = [&](int64_t count) {
        std::memcpy(out + o, in + p, size_t(count));
        o += count;
        p += count;
    };
    copy(2);
    // The marker after SOI, then each marker segment in turn up to SOS.
    int32_t marker = in[p + 1];
    for (;;) {
        if (p + 4 > size) return -1;
        // Big-endian, counting its own two bytes but not the marker: FF E0 00 10 gives 16, so 18
        // bytes are copied.
        const int64_t length = int64_t(in[p + 2]) << 8 | in[p + 3];
        if (marker == 0xC4) haveDht = true;
        if (length < 2 || p + 2 + length > size) return -1;
        copy(2 + length);
        const int64_t start = p;
        // 0xFF before 0x00 is data and before another 0xFF is fill, so neither is taken as a
        // marker. Bytes between segments are copied as they stand.
        while (p + 1 < size &&
               !(in[p] == 0xFF && in[p + 1] != 0xFF && in[p + 1] != 0x00))
            p++;
        if (p + 1 >= size) {  // no further marker: the frame ends here
            p = start;
            copy(size - start);
            break;
        }
        const int64_t data = p - start;
        p = start;
        copy(data);
        marker = in[p + 1];
        // Compressed data follows this header and may contain restart markers, so the rest is
        // copied without being searched.
        if (marker == 0xDA) {
            if (!haveDht) {
                std::memcpy(out + o, kStandardDht, kDhtSize);
                o += kDhtSize;
            }
            copy(size - p);
            break;
        }
    }
    // In a leading APP0 segment the identifier comes after SOI, marker and length: 2 + 2 + 2 = 6
    // bytes.
    if (o >= 10 && std::memcmp(out + 6, "AVI1", 4) == 0) std::memcpy(out + 6, "JFIF", 4);
    return o;
}

vlAviReader *OpenAviFile(const char *path, int32_t *width, int32_t *height, int32_t *frameCount) {
    vlAviReader *r = OpenReader(path);
    if (r == nullptr) return nullptr;
    if (!(r->codec & 0x100)) {
        CloseAviFile(r);
        return nullptr;
    }
    // ReadAviFrame compares codec with 0, so the success mark must go.
    r->codec &= 0xFF;
    if (width != nullptr) *width = r->width;
    if (height != nullptr) *height = r->height;
    if (frameCount != nullptr) *frameCount = r->frameCount;
    return r;
}

uint32_t *ReadAviFrame(vlAviReader *r, int32_t n) {
    if (r == nullptr || n < 0 || n >= r->frameCount) return nullptr;
    // When frames are read in order, n equals cursor and the file already stands before the chunk.
    if (n != r->cursor) Reposition(r, n);
    const int64_t size = FindFrameChunk(r, n);
    const int64_t at = size >= 0 ? Position(r) : -1;
    // The whole chunk must lie in the file before anything is allocated.
    if (size < 0 || at < 0 || at + size > r->fileSize) {
        r->cursor = -1;
        return nullptr;
    }
    uint32_t *pixels = r->codec == 0 ? DecodeUncompressed(r, size) : DecodeMjpeg(r, size);
    if (pixels == nullptr) {
        r->cursor = -1;
        return nullptr;
    }
    // The decoder has read exactly size bytes. Without this skip the next chunk head would be read
    // one byte early.
    if (size & 1) SkipBytes(r, 1);
    // After the last frame the file returns to the first, so playing in a loop goes on without
    // Reposition.
    if (++r->cursor >= r->frameCount) {
        r->cursor = 0;
        SeekFile(r->file, r->moviStart, SEEKMODE_START);
    }
    return pixels;
}

// Also takes a reader that OpenReader left half filled, hence the test of file.
void CloseAviFile(vlAviReader *r) {
    if (r == nullptr) return;
    if (r->file != nullptr) CloseFileHandle(r->file);
    FreeMemory(r->index);
    FreeMemory(r->chunk);
    FreeMemory(r->frame);
    FreeMemory(r);
}
