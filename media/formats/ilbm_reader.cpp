/*
 * Loads an ILBM picture into freshly allocated 32-bit pixels. LoadIlbmFile opens the file and
 * hands a zeroed vlIlbmLoad to LoadIlbm, which first notes where the chunks lie and only then
 * reads them, so their order in the file does not matter. The header decides the path: 24 planes
 * are decoded row by row straight into pixels, fewer planes pass through separate plane and index
 * buffers and then a palette or HAM step. Whatever the outcome, FreeLoad releases what the
 * vlIlbmLoad still owns; on success the pixels have already been taken out of it.
 */
#include <cstring>

#include "imaging/bitmap.h"
#include "media/formats/ilbm.h"
#include "media/formats/ilbm_rows.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"

namespace {

// An offset of 0 can mean not found because the first chunk starts at 12 and its data therefore at
// 20.
struct vlIffChunk {
    uint64_t offset;  // of the data; 0 when the chunk was not found
    uint64_t size;    // of the data, cut to what the FORM and the file hold
};

struct vlIlbmChunks {
    vlIffChunk bmhd, camg, cmap, body;
};

// Walks the chunks of the FORM (name, size, data padded to an even length),
// never past the FORM's size or the file's end; keeps the first of each.
bool WalkIlbmForm(vlByteStream *in, vlIlbmChunks *chunks) {
    std::memset(chunks, 0, sizeof *chunks);
    uint8_t form[12];
    if (!StreamSeek(in, 0) || !StreamRead(in, form, 12) || std::memcmp(form, "FORM", 4) != 0 ||
        std::memcmp(form + 8, "ILBM", 4) != 0)
        return false;
    const uint64_t formSize = uint32_t(form[4]) << 24 | uint32_t(form[5]) << 16 |
                              uint32_t(form[6]) << 8 | form[7];
    // The FORM size counts from byte 8. A size of 100 ends the walk at 108, or at 90 when the file
    // has only 90 bytes.
    const uint64_t end = 8 + formSize < in->size ? 8 + formSize : in->size;
    uint64_t at = 12;
    // A chunk header must fit completely. This also keeps `end - data` below from wrapping, as
    // `data` is at most `end`.
    while (at + 8 <= end) {
        uint8_t name[4];
        StreamSeek(in, at);
        StreamRead(in, name, 4);
        const uint64_t size = StreamReadU32(in);
        if (in->failed) break;
        const uint64_t data = at + 8;
        const vlIffChunk chunk = {data, size < end - data ? size : end - data};
        vlIffChunk *slot = nullptr;
        if (std::memcmp(name, "BMHD", 4) == 0) slot = &chunks->bmhd;
        else if (std::memcmp(name, "CAMG", 4) == 0) slot = &chunks->camg;
        else if (std::memcmp(name, "CMAP", 4) == 0) slot = &chunks->cmap;
        else if (std::memcmp(name, "BODY", 4) == 0) slot = &chunks->body;
        // Only an empty slot is filled, so a later chunk of the same name is ignored.
        if (slot != nullptr && slot->offset == 0) *slot = chunk;
        // The step uses the stated size, not the cut one, so a chunk that claims too much carries
        // `at` past `end` and stops the walk. A size of 5 moves on by 6 because of the padding.
        at = data + size + (size & 1);
    }
    return true;
}

// A stream over one chunk's data.
void ChunkStream(const vlByteStream *file, const vlIffChunk &chunk, vlByteStream *out) {
    InitFileStream(out, file->file, chunk.offset, chunk.size);
}

// The values are as read from the file, with no range check; LoadIlbm tests the size and plane
// count before it uses them.
struct vlBitMapHeader {
    int32_t width;
    int32_t height;
    int32_t planes;
    int32_t masking;
    int32_t compression;
    int32_t transparentIndex;
};

bool ReadBitMapHeader(vlByteStream *in, const vlIffChunk &chunk, vlBitMapHeader *h) {
    vlByteStream s;
    ChunkStream(in, chunk, &s);
    // The reads follow the chunk's byte layout, so neither they nor the skips between them can
    // change places.
    h->width = StreamReadU16(&s);
    h->height = StreamReadU16(&s);
    StreamSkip(&s, 4);  // x, y
    h->planes = StreamReadU8(&s);
    h->masking = StreamReadU8(&s);
    h->compression = StreamReadU8(&s);
    StreamSkip(&s, 1);  // pad
    h->transparentIndex = StreamReadU16(&s);
    // One test for all the reads: it relies on `failed` staying set once a read has run short.
    return !s.failed;
}

// 24 planes: rows in file order straight into pixels 0x00RRGGBB. Rows the
// data does not reach stay black.
vlErrorCode Decode24Planes(vlByteCursor *in, const vlBitMapHeader &h, uint32_t *pixels) {
    const int64_t bytesPerRow = IlbmBytesPerRow(h.width);
    // The width comes from 16 bits, so a row has at most 8192 * 24 = 196608 bytes and the casts to
    // int32_t below lose nothing.
    const int64_t rowBytes = bytesPerRow * 24;
    uint8_t *row = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(rowBytes), 0));
    uint8_t *mask = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(bytesPerRow), 0));
    if (row == nullptr || mask == nullptr) {
        FreeMemory(row);
        FreeMemory(mask);
        return ERR_MEM;
    }
    // Once false it stays false: the remaining rows are no longer read and come out of the zeroed
    // row buffer as black.
    bool more = true;
    for (int32_t y = 0; y < h.height; y++) {
        uint32_t *out = pixels + int64_t(y) * h.width;
        // Clearing for every row keeps the previous row's bits out of a row that the data only
        // partly fills.
        std::memset(row, 0, static_cast<size_t>(rowBytes));
        if (more) {
            // All 24 plane rows are unpacked as one stretch, so a run may cross from one plane row
            // into the next here, which ReadPlaneBody does not allow.
            more = h.compression != 0 ? UnpackByteRun1Row(in, row, rowBytes)
                                      : ReadPlainRow(in, row, rowBytes);
            if (more && h.masking == 1)
                more = h.compression != 0 ? UnpackByteRun1Row(in, mask, bytesPerRow)
                                          : ReadPlainRow(in, nullptr, bytesPerRow);
        }
        PlanarToChunky(row, h.width, 1, 24, static_cast<int32_t>(bytesPerRow), out, h.width);
        // PlanarToChunky leaves the bytes 0, red, green, blue in memory. A little-endian load
        // gives 0xBBGGRR00, and the swap turns it into 0x00RRGGBB.
        for (int32_t x = 0; x < h.width; x++) out[x] = __builtin_bswap32(out[x]);
    }
    FreeMemory(row);
    FreeMemory(mask);
    return 0;
}

// The colour map: at most 256 entries; the rest of the palette is 0.
void ReadColourMap(vlByteStream *in, const vlIffChunk &chunk, uint32_t *palette) {
    std::memset(palette, 0, 256 * sizeof *palette);
    vlByteStream s;
    ChunkStream(in, chunk, &s);
    // Bytes after the last full triple are ignored: a chunk of 97 bytes gives 32 colours.
    uint64_t count = chunk.size / 3;
    if (count > 256) count = 256;
    uint8_t rgb[256 * 3];
    // When the read fails the palette stays all 0 and loading goes on.
    if (!StreamRead(&s, rgb, count * 3)) return;
    for (uint64_t i = 0; i < count; i++)
        palette[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
}

// The transparent colour of a palette picture drawn without a shared
// palette; may change the palette (the stencil pen, the key colour).
int32_t ChooseTransparentColour(const vlBitMapHeader &h, int32_t pen, int32_t keyColour,
                                uint32_t *palette) {
    if (pen == -1 && !keyColour) return -1;
    // A 1-plane picture gets here with a pen or with the key request alone; in the second case
    // entry 1 keeps its colour.
    if (h.planes == 1) {
        if (pen != -1) palette[1] = static_cast<uint32_t>(pen) & 0xFFFFFF;
        return static_cast<int32_t>(palette[0]);
    }
    // The index has 16 bits in the file, so it is checked before it is used on the 256 entries.
    if (h.masking == 2 && keyColour && h.transparentIndex < 256) {
        uint32_t key = 0xA8A8A8;
        // Each hit adds 15 and starts again at entry 0: if 0xA8A8A8 is taken, 0xA8A8B7 is tried
        // against the whole palette. With 256 entries at most 256 candidates can be taken, so the
        // search ends and the key stays within 24 bits.
        for (bool taken = true; taken;) {
            taken = false;
            for (int32_t i = 0; i < 256; i++)
                if (palette[i] == key) {
                    taken = true;
                    key += 15;
                    break;
                }
        }
        palette[h.transparentIndex] = key;
        return static_cast<int32_t>(key);
    }
    return -1;
}

// Owner of the file and all buffers during a load. LoadIlbm can return from anywhere without
// freeing, since FreeLoad does it for every member.
struct vlIlbmLoad {
    vlFileHandle *file;
    uint8_t *body;
    uint8_t *planes;
    uint8_t *indices;
    uint32_t *pixels;
};

void FreeLoad(vlIlbmLoad *l) {
    FreeMemory(l->body);
    FreeMemory(l->planes);
    FreeMemory(l->indices);
    FreeMemory(l->pixels);
    CloseFileHandle(l->file);
}

vlErrorCode LoadIlbm(vlIlbmLoad *l, vlByteStream *in, int32_t *sharedPalette, int32_t pen,
                     int32_t keyColour, int32_t *transparentOut, int32_t *widthOut,
                     int32_t *heightOut, uint32_t **pixelsOut, uint32_t **paletteOut) {
    vlIlbmChunks chunks;
    vlBitMapHeader h;
    if (!WalkIlbmForm(in, &chunks) || chunks.bmhd.offset == 0 ||
        !ReadBitMapHeader(in, chunks.bmhd, &h))
        return ERR_LOADPICTURE2;
    if (h.width == 0 || h.height == 0 || h.planes == 0 || (h.planes > 8 && h.planes != 24))
        return ERR_LOADPICTURE2;
    // The size needs only the header, so a size query succeeds even without a BODY or CMAP.
    if (pixelsOut == nullptr) {
        *widthOut = h.width;
        *heightOut = h.height;
        return 0;
    }
    bool halfBrite = false, ham6 = false, ham8 = false;
    if (h.planes < 24 && chunks.camg.offset != 0) {
        vlByteStream s;
        ChunkStream(in, chunks.camg, &s);
        const uint32_t mode = StreamReadU32(&s);
        halfBrite = (mode & 0x80) != 0;
        // The HAM bit alone does not tell the two kinds apart: 7 or 8 planes mean HAM8, up to 6
        // mean HAM6.
        if (mode & 0x800) (h.planes > 6 ? ham8 : ham6) = true;
    }
    l->pixels = AllocPictureBuffer(h.width, h.height, 0);
    if (l->pixels == nullptr) return ERR_MEM;
    if (chunks.body.offset == 0) return ERR_LOADPICTURE2;
    if (chunks.body.size > 0x7FFFFFFF) return ERR_MEM;
    l->body = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(chunks.body.size), 0));
    // An empty BODY is no error, whatever the allocation returned for it.
    if (chunks.body.size > 0 && l->body == nullptr) return ERR_MEM;
    vlByteStream bodyStream;
    ChunkStream(in, chunks.body, &bodyStream);
    if (!StreamRead(&bodyStream, l->body, chunks.body.size)) return ERR_READFILE;
    vlByteCursor cursor = {l->body, l->body + chunks.body.size};

    int32_t transparent = -1;
    if (h.planes == 24) {
        const vlErrorCode error = Decode24Planes(&cursor, h, l->pixels);
        if (error != 0) return error;
    } else {
        const int64_t bytesPerRow = IlbmBytesPerRow(h.width);
        // Computed in 64 bits because 8192 * 65535 * 8 bytes would overflow an int32_t.
        const int64_t planeBytes = bytesPerRow * h.height * h.planes;
        if (planeBytes > 0x7FFFFFFF) return ERR_MEM;
        // Both blocks have to start as zero: decoding may stop early, and the plane bits are only
        // OR-ed into the indices.
        l->planes = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(planeBytes), 1));
        l->indices = static_cast<uint8_t *>(
            AllocMemory(static_cast<int32_t>(int64_t(h.width) * h.height), 1));
        if (l->planes == nullptr || l->indices == nullptr) return ERR_MEM;
        vlByteStream memory;
        InitMemoryStream(&memory, l->body, chunks.body.size);
        // The decoders' result is not used: a BODY that ends early still gives a picture, with
        // index bits of 0 where no data came.
        if (h.compression != 0)
            ReadByteRun1Body(&memory, l->planes, h.width, h.height, h.planes, h.masking);
        else
            ReadRawBody(&memory, l->planes, h.width, h.height, h.planes, h.masking);
        PlanarToChunky(l->planes, h.width, h.height, h.planes, static_cast<int32_t>(bytesPerRow),
                       l->indices, h.width);
        if (chunks.cmap.offset == 0) return ERR_LOADPICTURE2;
        uint32_t palette[256];
        ReadColourMap(in, chunks.cmap, palette);
        // Extra Half-Brite: colours 32 to 63 are 0 to 31 at half brightness.
        if (halfBrite)
            for (int32_t i = 0; i < 32; i++) palette[32 + i] = (palette[i] >> 1) & 0x7F7F7F;
        // HAM is tested first, so a HAM picture leaves the shared palette, the pen and the key
        // colour untouched.
        if (ham6) {
            DecodeHam6(l->indices, l->pixels, palette, h.width, h.height);
        } else if (ham8) {
            DecodeHam8(l->indices, l->pixels, palette, h.width, h.height);
        } else if (sharedPalette != nullptr) {
            // If entries 0 to 15 are set and 16 is -1, the file's colours 16 to 255 go to the same
            // places. Without any -1 `from` ends at 256 and nothing is copied.
            int32_t from = 0;
            if (sharedPalette[0] != -1) {
                from = 1;
                while (from < 256 && sharedPalette[from] != -1) from++;
            }
            for (int32_t i = from; i < 256; i++) sharedPalette[i] = static_cast<int32_t>(palette[i]);
            ChunkyToArgb(l->indices, l->pixels, reinterpret_cast<const uint32_t *>(sharedPalette),
                         h.width, h.height);
        } else {
            // This may change the palette, so it must run before the pixels are drawn and before
            // the palette is copied out.
            transparent = ChooseTransparentColour(h, pen, keyColour, palette);
            ChunkyToArgb(l->indices, l->pixels, palette, h.width, h.height);
        }
        // The copy holds this file's own colours, even when the picture was drawn with the shared
        // palette.
        if (paletteOut != nullptr && !ham6 && !ham8) {
            *paletteOut = static_cast<uint32_t *>(AllocMemory(sizeof palette, 0));
            if (*paletteOut != nullptr) std::memcpy(*paletteOut, palette, sizeof palette);
        }
    }
    *transparentOut = transparent;
    *widthOut = h.width;
    *heightOut = h.height;
    *pixelsOut = l->pixels;
    // The pixels now belong to the caller; clearing the member keeps FreeLoad from releasing them.
    l->pixels = nullptr;
    return 0;
}

}  // namespace

vlErrorCode LoadIlbmFile(const char *path, int32_t *sharedPalette, int32_t pen,
                         int32_t keyColour, int32_t *transparentColour, int32_t *width,
                         int32_t *height, uint32_t **pixels, uint32_t **palette) {
    // Zeroed, so that FreeLoad finds NULL in the members an early return never filled.
    vlIlbmLoad load = {};
    load.file = OpenFileHandle(path, FILEMODE_READ);
    if (load.file == nullptr) return ERR_READFILE;
    vlByteStream in;
    InitFileStream(&in, load.file, 0, load.file->size > 0 ? uint64_t(load.file->size) : 0);
    int32_t transparent = -1;
    // Set up front, so a failed load, a size query, HAM and 24 planes all leave NULL here.
    if (palette != nullptr) *palette = nullptr;
    const vlErrorCode error = LoadIlbm(&load, &in, sharedPalette, pen, keyColour, &transparent,
                                       width, height, pixels, palette);
    if (error == 0 && transparentColour != nullptr) *transparentColour = transparent;
    FreeLoad(&load);
    return error;
}
