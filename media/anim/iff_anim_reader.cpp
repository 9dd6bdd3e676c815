/*
 * Plays IFF ANIM files by keeping the first picture's bit planes and applying deltas, in file
 * order, to one of two work plane sets. Opening parses the first picture, settles the frame count,
 * checks the first delta's mode and, for interlaced files, decodes ahead to learn the field order
 * before rewinding. Fetching a frame decodes forward to it, or rewinds first if it lies behind,
 * then turns planes into colour indices and those into pixels. The stream position, work planes,
 * toggle and palette must all match nextFrame, which is why they are rewound together.
 */
#include "media/anim/iff_anim_reader.h"

#include <cstring>

#include "imaging/bitmap.h"
#include "media/anim/iff_anim_deltas.h"
#include "media/formats/ilbm.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"

namespace {

// The largest block AllocMemory hands out.
constexpr uint64_t kMaxBlock = 0x7FFFFFFF;

inline bool SameId(const uint8_t *id, const char *name) { return std::memcmp(id, name, 4) == 0; }

// Chunks are padded to even length, so a size of 7 takes up 8 bytes.
inline uint64_t Even(uint64_t size) { return size + (size & 1); }

// Reads a chunk header at the stream's position: false at the end of the
// file or when the header is cut off.
bool ReadChunkHeader(vlByteStream *in, uint8_t id[4], uint64_t *size) {
    if (!StreamRead(in, id, 4)) return false;
    *size = StreamReadU32(in);
    // StreamReadU32 returns the value itself, so a cut-off size shows only in the failed flag.
    return !in->failed;
}

// Moves to the end of a chunk whose data starts at `data` (padded to even
// size); false when that lies past the file.
bool SkipChunk(vlByteStream *in, uint64_t data, uint64_t size) {
    // The size came from a 32-bit field, so padding and adding it in 64 bits cannot wrap.
    const uint64_t end = data + Even(size);
    if (end > in->size) {
        in->failed = 1;
        return false;
    }
    // The seek is absolute, so it does not matter how much of the chunk its handler has read.
    return StreamSeek(in, end) != 0;
}

// The next chunk inside a delta FORM: a nested "FORM" is stepped into (its
// 4-byte type skipped). False when the file ends first.
bool ReadDeltaChunk(vlByteStream *in, uint8_t id[4], uint64_t *size) {
    for (;;) {
        if (!ReadChunkHeader(in, id, size)) return false;
        // Stepping into FORMs makes a row of delta FORMs read as one flat run of chunks, so the
        // decoder need not track where one FORM ends.
        if (!SameId(id, "FORM")) return true;
        if (!StreamSkip(in, 4)) return false;
    }
}

// Colour map entries into the palette (at most 256), read from the chunk.
bool ReadColourMapChunk(vlByteStream *in, uint64_t size, uint32_t *palette) {
    // A trailing partial entry is dropped and the cap keeps rgb from overflowing: 800 bytes give
    // 266 entries, cut to 256. Palette entries the chunk does not cover keep their colours.
    uint64_t count = size / 3;
    if (count > 256) count = 256;
    uint8_t rgb[256 * 3];
    if (!StreamRead(in, rgb, count * 3)) return false;
    for (uint64_t i = 0; i < count; i++)
        palette[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    return true;
}

// Extra Half-Brite: colours 32 to 63 are 0 to 31 at half brightness.
void HalveColours(uint32_t *palette) {
    // The mask removes bits shifted in from the neighbouring channel: 0xFF8001 becomes 0x7FC000,
    // then 0x7F4000. Entries 32 to 63 are overwritten, so this must run again after each colour
    // map.
    for (int32_t i = 0; i < 32; i++) palette[32 + i] = (palette[i] >> 1) & 0x7F7F7F;
}

uint8_t *AllocBlock(uint64_t size, int32_t clear) {
    // AllocMemory takes a signed 32-bit size, so anything larger must be refused before the cast.
    // A size of 0 counts as a failure too.
    if (size == 0 || size > kMaxBlock) return nullptr;
    return static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(size), clear));
}

// Also used when opening stops halfway, with pointers not yet set still null from the cleared
// allocation. The reader goes last because it holds all the others.
void FreeReader(vlIffAnimReader *r) {
    FreeMemory(r->firstPlanes);
    FreeMemory(r->workPlanes[0]);
    FreeMemory(r->workPlanes[1]);
    FreeMemory(r->fieldPlanes);
    FreeMemory(r->indexBuffer);
    FreeMemory(r->fieldIndexBuffer);
    FreeMemory(r->delays);
    CloseFileHandle(r->file);
    FreeMemory(r);
}

// Puts both work plane sets (and the field planes) back to the first frame,
// the palette to the first one and the file to the first delta.
void RewindIffAnim(vlIffAnimReader *r) {
    // Both sets need the first picture, because the first two deltas may each work on a different
    // one. Delays and field order are left alone, as they stay true for the file.
    std::memcpy(r->workPlanes[0], r->firstPlanes, size_t(r->planeSetSize));
    std::memcpy(r->workPlanes[1], r->firstPlanes, size_t(r->planeSetSize));
    if (r->fieldPlanes != nullptr) std::memcpy(r->fieldPlanes, r->firstPlanes, size_t(r->planeSetSize));
    std::memcpy(r->palette, r->firstPalette, sizeof r->palette);
    r->workToggle = 0;
    // A failed read leaves this flag set, and ReadChunkHeader would then go on returning false.
    r->in.failed = 0;
    StreamSeek(&r->in, r->firstDeltaOffset);
}

// The switch in DecodeIffAnimDelta sends everything but 5, 7 and 8 to the offset list decoder, so
// a mode added here needs its own case there.
bool IsDeltaMode(uint32_t mode) {
    return mode == 5 || mode == 7 || mode == 8 || mode == 100 || mode == 101;
}

// What a delta FORM's ANHD says.
struct vlAnimHeader {
    uint32_t operation;
    uint32_t relativeTime;
    uint32_t interleave;
    uint32_t bits;
};

bool ReadAnimHeader(vlByteStream *in, vlAnimHeader *h) {
    h->operation = StreamReadU8(in);
    // The fields used lie at byte offsets 0, 14, 18 and 20 of the chunk; the skips pass over the
    // rest.
    StreamSkip(in, 13);
    h->relativeTime = StreamReadU32(in);
    h->interleave = StreamReadU8(in);
    StreamSkip(in, 1);
    h->bits = StreamReadU32(in);
    return !in->failed;
}

// The first row (of any plane) where the target differs from the field
// planes gives the field order: 1 for an odd row, 2 for an even one.
void DetectFieldOrder(vlIffAnimReader *r, const uint8_t *target) {
    // Rows are the outer loop so that the topmost changed row decides, whichever plane it is in.
    // The field planes must hold the target as it was before the delta. If nothing differs, the
    // order stays 0 and the next delta can settle it.
    for (int32_t y = 0; y < r->height; y++)
        for (int32_t p = 0; p < r->planes; p++) {
            const int64_t at = p * r->planeSize + y * r->bytesPerRow;
            if (std::memcmp(target + at, r->fieldPlanes + at, size_t(r->bytesPerRow)) != 0) {
                r->fieldOrder = (y & 1) ? 1 : 2;
                return;
            }
        }
}

// Applies the next delta FORM, which produces frame `frame`; returns the
// work plane set it changed, or NULL.
uint8_t *DecodeIffAnimDelta(vlIffAnimReader *r, int32_t frame) {
    vlByteStream *in = &r->in;
    vlAnimHeader header = {};
    bool haveHeader = false;
    uint64_t dltaSize = 0;
    for (;;) {
        uint8_t id[4];
        uint64_t size;
        if (!ReadDeltaChunk(in, id, &size)) return nullptr;
        const uint64_t data = in->position;
        if (SameId(id, "DLTA")) {
            // Without an ANHD the compression mode is unknown, so the data cannot be decoded.
            if (!haveHeader) return nullptr;
            // The pad byte is counted in, so reading the chunk leaves the stream at the header of
            // the next one.
            dltaSize = Even(size);
            break;
        }
        if (SameId(id, "ANHD")) {
            if (!ReadAnimHeader(in, &header) || !IsDeltaMode(header.operation)) return nullptr;
            haveHeader = true;
            // Delays become known only as their deltas are decoded; until then the entry is 0. The
            // mask keeps the value from turning negative.
            if (frame >= 0 && frame < r->frameCount)
                r->delays[frame] = static_cast<int32_t>(header.relativeTime & 0x7FFFFFFF);
        } else if (SameId(id, "CMAP")) {
            // A new colour map stays in force for later frames until one replaces it or the reader
            // is rewound.
            if (!ReadColourMapChunk(in, size, r->palette)) return nullptr;
            if (r->halfBrite) HalveColours(r->palette);
        }
        if (!SkipChunk(in, data, size)) return nullptr;
    }
    // The whole DLTA, checked against the file before anything is allocated.
    if (dltaSize > StreamRemaining(in) || dltaSize == 0 || dltaSize > kMaxBlock) {
        in->failed = 1;
        return nullptr;
    }
    uint8_t *dlta = AllocBlock(dltaSize, 0);
    if (dlta == nullptr || !StreamRead(in, dlta, dltaSize)) {
        FreeMemory(dlta);
        return nullptr;
    }

    // With an interleave of 0 the sets alternate: frame 1 changes set 0, frame 2 set 1, frame 3
    // set 0 again, so from frame 3 on a delta builds on the picture two frames back. Any other
    // interleave leaves the toggle, and the next delta works on the same set.
    uint8_t *target = r->workPlanes[r->workToggle];
    if (header.interleave == 0) r->workToggle ^= 1;
    uint64_t rowStep = uint64_t(r->bytesPerRow);
    const bool fields = (header.operation == 100 || header.operation == 101) && (header.bits & 0x40);
    bool detect = false;
    if (fields) {
        if (r->fieldOrder == 0 || r->deinterlace == DEINTERLACE_DEFAULT) {
            if (r->fieldPlanes == nullptr) r->fieldPlanes = AllocBlock(uint64_t(r->planeSetSize), 0);
            if (r->fieldPlanes == nullptr) {
                FreeMemory(dlta);
                return nullptr;
            }
            // The copy must be taken before the delta changes the target: it serves to find the
            // field order and, when weaving, supplies the rows of the other field.
            std::memcpy(r->fieldPlanes, target, size_t(r->planeSetSize));
            detect = r->fieldOrder == 0;
        }
        // A field covers every second row, so runs move two rows at a time: 80 bytes when a row
        // has 40.
        rowStep *= 2;
    }

    const vlDeltaData delta = {dlta, dltaSize};
    const uint32_t elementSize = (header.bits & 1) ? 4 : 2;
    bool ok = true;
    for (int32_t p = 0; p < r->planes && ok; p++) {
        // The chunk opens with one big-endian offset per plane; plane 2 has bytes 8 to 11 and so
        // needs at least 12.
        if (dltaSize < 4 * uint64_t(p) + 4) {
            ok = false;
            break;
        }
        const uint64_t o = uint64_t(dlta[4 * p]) << 24 | uint64_t(dlta[4 * p + 1]) << 16 |
                           uint64_t(dlta[4 * p + 2]) << 8 | dlta[4 * p + 3];
        // An offset of 0 marks a plane this frame does not change.
        if (o == 0) continue;
        const vlDeltaPlane plane = {target + p * r->planeSize, uint64_t(r->planeSize),
                                    uint64_t(r->bytesPerRow), rowStep};
        switch (header.operation) {
        case 5: ok = ApplyByteVerticalDelta(delta, o, plane, header.interleave == 1); break;
        case 7: {
            // Mode 7 has a second table, of data offsets, from byte 32: plane 1 uses bytes 36 to
            // 39 and so needs a chunk of at least 40.
            if (dltaSize < 36 + 4 * uint64_t(p)) {
                ok = false;
                break;
            }
            const uint8_t *at = dlta + 32 + 4 * p;
            const uint64_t d = uint64_t(at[0]) << 24 | uint64_t(at[1]) << 16 |
                               uint64_t(at[2]) << 8 | at[3];
            ok = ApplySplitVerticalDelta(delta, o, d, elementSize, plane);
            break;
        }
        case 8: ok = ApplyWordVerticalDelta(delta, o, elementSize, plane); break;
        default: ok = ApplyOffsetListDelta(delta, o, header.operation == 101, plane); break;
        }
    }
    FreeMemory(dlta);
    // Earlier planes may already be changed by now, so the caller has to rewind before it decodes
    // anything else.
    if (!ok) return nullptr;
    if (detect) DetectFieldOrder(r, target);
    return target;
}

// Opens the file and reads the first frame; 0 when anything is missing.
bool OpenFirstFrame(vlIffAnimReader *r, const char *fileName) {
    // On failure the reader stays partly filled, and OpenIffAnim frees it.
    r->file = OpenFileHandle(fileName, FILEMODE_READ);
    if (r->file == nullptr) return false;
    r->fileSize = r->file->size > 0 ? uint64_t(r->file->size) : 0;
    vlByteStream *in = &r->in;
    InitFileStream(in, r->file, 0, r->fileSize);
    // These 24 bytes are the outer FORM with its type and the header and type of the first inner
    // FORM, so the stream is left at that FORM's first chunk.
    uint8_t head[24];
    if (!StreamRead(in, head, 24) || !SameId(head, "FORM") || !SameId(head + 8, "ANIM") ||
        !SameId(head + 12, "FORM"))
        return false;

    bool haveHeader = false;
    uint32_t displayMode = 0;
    int32_t firstDelay = 0;
    int64_t dpanFrames = -1;
    uint64_t bodyAt = 0, bodySize = 0;
    for (;;) {
        uint8_t id[4];
        uint64_t size;
        if (!ReadChunkHeader(in, id, &size)) return false;
        const uint64_t data = in->position;
        // The loop ends at BODY, so the BMHD and other chunks must come before it to count.
        if (SameId(id, "BODY")) {
            bodyAt = data;
            bodySize = Even(size);
            break;
        }
        if (SameId(id, "BMHD")) {
            r->width = StreamReadU16(in);
            r->height = StreamReadU16(in);
            StreamSkip(in, 4);
            r->planes = StreamReadU8(in);
            r->masking = StreamReadU8(in);
            r->compression = StreamReadU8(in);
            // Pixels are unpacked to one byte each, which leaves room for at most 8 planes.
            if (in->failed || r->planes < 1 || r->planes > 8) return false;
            haveHeader = true;
        } else if (SameId(id, "ANHD")) {
            vlAnimHeader h;
            if (!ReadAnimHeader(in, &h)) return false;
            firstDelay = static_cast<int32_t>(h.relativeTime & 0x7FFFFFFF);
        } else if (SameId(id, "CMAP")) {
            if (!ReadColourMapChunk(in, size, r->palette)) return false;
        } else if (SameId(id, "DPAN")) {
            StreamSkip(in, 2);
            dpanFrames = StreamReadU16(in);
            if (in->failed) return false;
        } else if (SameId(id, "CAMG")) {
            displayMode = StreamReadU32(in);
            if (in->failed) return false;
        }
        if (!SkipChunk(in, data, size)) return false;
    }
    if (!haveHeader || r->width == 0 || r->height == 0) return false;
    r->depth = r->planes;
    r->halfBrite = (displayMode & 0x80) != 0;
    // In hold-and-modify pictures the indices are commands that build up colours, not plain
    // palette entries, so the depth is given as 24. Up to 6 planes use the HAM6 decoder, more use
    // HAM8.
    if (displayMode & 0x800) {
        r->depth = 24;
        (r->planes < 7 ? r->ham6 : r->ham8) = 1;
    }
    // This waits until all chunks are read, because the CAMG may follow the CMAP. It comes before
    // the palette is saved, so a rewind brings the halved colours back too.
    if (r->halfBrite) HalveColours(r->palette);
    std::memcpy(r->firstPalette, r->palette, sizeof r->palette);

    r->bytesPerRow = IlbmBytesPerRow(r->width);
    r->planeSize = r->bytesPerRow * r->height;
    r->planeSetSize = r->planeSize * r->planes;
    r->firstPlanes = AllocBlock(uint64_t(r->planeSetSize), 1);
    r->workPlanes[0] = AllocBlock(uint64_t(r->planeSetSize), 1);
    r->workPlanes[1] = AllocBlock(uint64_t(r->planeSetSize), 1);
    r->indexBuffer = AllocBlock(uint64_t(r->width) * uint64_t(r->height), 1);
    if (r->firstPlanes == nullptr || r->workPlanes[0] == nullptr || r->workPlanes[1] == nullptr ||
        r->indexBuffer == nullptr)
        return false;
    const uint64_t bodyEnd = bodyAt + bodySize;
    vlByteStream body;
    // The body stream ends with the chunk or with the file, whichever comes first. The results of
    // the body readers are not looked at, so a damaged body does not stop the open.
    InitFileStream(&body, r->file, bodyAt, bodyEnd <= r->fileSize ? bodySize : r->fileSize - bodyAt);
    if (r->compression != 0)
        ReadByteRun1Body(&body, r->firstPlanes, r->width, r->height, r->planes, r->masking);
    else
        ReadRawBody(&body, r->firstPlanes, r->width, r->height, r->planes, r->masking);

    // The first delta FORM follows the first FORM; a first FORM whose size
    // does not lead to one is passed by the position after its BODY.
    uint8_t id[4] = {};
    StreamSeek(in, 16);
    const uint64_t firstSize = StreamReadU32(in);
    // The first inner FORM's size field is at 16 and its contents start at 20, so a size of 1001
    // puts the next FORM at 1002 + 20 = 1022.
    uint64_t offset = Even(firstSize) + 20;
    in->failed = 0;
    if (offset + 8 > r->fileSize || !StreamSeek(in, offset) || !StreamRead(in, id, 4) ||
        !SameId(id, "FORM")) {
        in->failed = 0;
        offset = bodyEnd;
        if (offset + 8 > r->fileSize || !StreamSeek(in, offset) || !StreamRead(in, id, 4) ||
            !SameId(id, "FORM"))
            return false;
    }
    // A file with no second FORM has already been refused, so a single still picture does not open
    // as an anim.
    r->firstDeltaOffset = offset;

    // Without a DPAN count, one frame for the first FORM and one for each
    // delta FORM.
    int64_t frames = dpanFrames;
    if (frames < 0) {
        frames = 1;
        uint64_t at = offset;
        int32_t secondOperation = -1;
        while (at + 8 <= r->fileSize) {
            uint64_t size;
            if (!StreamSeek(in, at) || !ReadChunkHeader(in, id, &size) || !SameId(id, "FORM"))
                return false;
            // The count starts at 1 and the first delta FORM makes it 2, so this is true exactly
            // at the second one.
            if (frames == 2) {
                // The ANHD of the second delta FORM, if it starts with one.
                uint8_t inner[8];
                if (StreamSkip(in, 4) && StreamRead(in, inner, 8) && SameId(inner, "ANHD"))
                    secondOperation = StreamReadU8(in);
                // A cut-off look inside is no error here, and the next pass seeks to an absolute
                // position anyway.
                in->failed = 0;
            }
            frames++;
            if (frames > 0x7FFFFFFF) return false;
            at += 8 + Even(size);
        }
        // For these two modes the last two delta FORMs are not counted as frames: 12 delta FORMs
        // give 13 - 2 = 11.
        if (secondOperation == 100 || secondOperation == 101) frames -= 2;
    }
    r->frameCount = static_cast<int32_t>(frames);
    // This also refuses a DPAN count of 0.
    if (r->frameCount < 1) return false;
    r->delays = static_cast<int32_t *>(AllocMemory(r->frameCount * 4, 1));
    if (r->delays == nullptr) return false;
    r->delays[0] = firstDelay;

    // The first delta's compression must be one this reader knows.
    in->failed = 0;
    StreamSeek(in, offset);
    vlAnimHeader first = {};
    for (bool found = false; !found;) {
        uint64_t size;
        if (!ReadDeltaChunk(in, id, &size)) return false;
        const uint64_t data = in->position;
        // A DLTA ahead of its ANHD is refused here just as DecodeIffAnimDelta would refuse it.
        if (SameId(id, "DLTA")) return false;
        if (SameId(id, "ANHD")) {
            if (!ReadAnimHeader(in, &first) || !IsDeltaMode(first.operation)) return false;
            found = true;
        }
        if (!SkipChunk(in, data, size)) return false;
    }
    if ((first.operation == 100 || first.operation == 101) && (first.bits & 0x40)) {
        // Interlaced fields: decode until a delta shows which field comes first.
        RewindIffAnim(r);
        int32_t n = 0;
        while (r->fieldOrder == 0 && n < r->frameCount - 1) {
            // A delta that fails during this search makes the whole open fail.
            if (DecodeIffAnimDelta(r, n + 1) == nullptr) return false;
            n++;
        }
        if (r->fieldOrder != 0) {
            // Here n is the frame whose delta settled the order. If frame 1 first changes row 0,
            // the order is 2 and n is odd, so parity is 1: odd frames carry even rows and even
            // frames odd rows.
            r->fieldParity = r->fieldOrder == 1 ? (n % 2 == 0) : (n % 2 == 1);
            if (r->deinterlace == DEINTERLACE_DEFAULT) {
                // This buffer exists only for the default mode, and Deinterlace weaves only when
                // it is there.
                r->fieldIndexBuffer = AllocBlock(uint64_t(r->width) * uint64_t(r->height), 1);
                if (r->fieldIndexBuffer == nullptr) return false;
            }
        }
    }
    // The search has moved the planes, palette and stream, so all go back to the start. Without a
    // search, this is what first fills the work planes.
    RewindIffAnim(r);
    return true;
}

// Rebuilds the rows of the other field of an interlaced frame, from the
// neighbouring row or (weave) from the field index buffer.
void Deinterlace(vlIffAnimReader *r, int32_t frame) {
    const int32_t w = r->width;
    const bool even = frame % 2 == 0;
    const bool weave = r->deinterlace == DEINTERLACE_DEFAULT && r->fieldIndexBuffer != nullptr;
    for (int32_t i = 0; i < r->height; i++) {
        const bool odd = (i & 1) != 0;
        int32_t from;
        if (r->fieldParity) {
            if (even == odd) continue;  // even frames keep odd rows, odd frames even rows
            // Even frames take the row below and odd frames the row above, for example row 0 from
            // row 1.
            from = even ? i + 1 : i - 1;
        } else {
            if (even != odd) continue;  // even frames keep even rows, odd frames odd rows
            from = even ? i - 1 : i + 1;
        }
        uint8_t *row = r->indexBuffer + int64_t(i) * w;
        if (weave) {
            std::memcpy(row, r->fieldIndexBuffer + int64_t(i) * w, size_t(w));
        } else if (from >= 0 && from < r->height) {
            std::memcpy(row, r->indexBuffer + int64_t(from) * w, size_t(w));
        }
    }
}

}  // namespace

vlIffAnimReader *OpenIffAnim(const char *fileName, int32_t deinterlace, int32_t *width,
                             int32_t *height, int32_t *frameCount) {
    vlIffAnimReader *r = static_cast<vlIffAnimReader *>(AllocMemory(sizeof(vlIffAnimReader), 1));
    if (r == nullptr) return nullptr;
    // This must be set before the open, because decoding ahead for the field order already depends
    // on it.
    r->deinterlace = deinterlace;
    if (!OpenFirstFrame(r, fileName)) {
        FreeReader(r);
        return nullptr;
    }
    r->nextFrame = 0;
    *width = r->width;
    *height = r->height;
    *frameCount = r->frameCount;
    return r;
}

uint32_t *GetIffAnimFrame(vlIffAnimReader *r, int32_t frame) {
    if (frame < 0 || frame >= r->frameCount) return nullptr;
    // Deltas only lead forward, so an earlier frame means starting again from the first picture.
    if (frame < r->nextFrame) {
        RewindIffAnim(r);
        r->nextFrame = 0;
    }
    while (r->nextFrame < frame) {
        // Frame 0 has no delta and is merely counted. Asking a fresh reader for frame 2 steps over
        // 0, decodes 1 here and decodes 2 below.
        if (r->nextFrame > 0 && DecodeIffAnimDelta(r, r->nextFrame) == nullptr) {
            r->nextFrame = r->frameCount;  // the next request starts again from the first
            return nullptr;
        }
        r->nextFrame++;
    }
    r->nextFrame = frame + 1;
    const uint8_t *planes;
    if (frame == 0) {
        planes = r->firstPlanes;
        std::memcpy(r->palette, r->firstPalette, sizeof r->palette);
    } else {
        planes = DecodeIffAnimDelta(r, frame);
        if (planes == nullptr) {
            // No valid frame number reaches frameCount, so the next request is sure to rewind and
            // drop the half-changed planes.
            r->nextFrame = r->frameCount;
            return nullptr;
        }
    }
    const int64_t pixels = int64_t(r->width) * r->height;
    std::memset(r->indexBuffer, 0, size_t(pixels));
    PlanarToChunky(planes, r->width, r->height, r->planes, static_cast<int32_t>(r->bytesPerRow),
                   r->indexBuffer, r->width);
    if (r->fieldOrder != 0) {
        if (r->fieldIndexBuffer != nullptr) {
            std::memset(r->fieldIndexBuffer, 0, size_t(pixels));
            // The field planes hold the work set as it was before this frame's delta, or the first
            // picture for frame 0.
            PlanarToChunky(r->fieldPlanes, r->width, r->height, r->planes,
                           static_cast<int32_t>(r->bytesPerRow), r->fieldIndexBuffer, r->width);
        }
        Deinterlace(r, frame);
    }
    uint32_t *out = AllocPictureBuffer(r->width, r->height, 0);
    if (out != nullptr) {
        if (r->ham6)
            DecodeHam6(r->indexBuffer, out, r->palette, r->width, r->height);
        else if (r->ham8)
            DecodeHam8(r->indexBuffer, out, r->palette, r->width, r->height);
        else
            ChunkyToArgb(r->indexBuffer, out, r->palette, r->width, r->height);
    }
    // This has to wait until the pixels are made, since planes may point into a work set and the
    // rewind overwrites both work sets and the palette.
    if (r->nextFrame == r->frameCount) {
        RewindIffAnim(r);
        r->nextFrame = 0;
    }
    return out;
}

int32_t GetIffAnimFrameDelay(const vlIffAnimReader *r, int32_t frame) {
    if (frame < 0 || frame >= r->frameCount) return 0;
    // Stored delays are in sixtieths of a second and the result is in milliseconds, rounded down:
    // 3 gives 50 and 1 gives 16. The product is taken in 64 bits so that it cannot overflow.
    return static_cast<int32_t>(int64_t(r->delays[frame]) * 1000 / 60);
}

void CloseIffAnim(vlIffAnimReader *reader) {
    if (reader != nullptr) FreeReader(reader);
}
