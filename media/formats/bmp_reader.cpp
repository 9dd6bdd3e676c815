/*
 * Loads a palette or 24-bit BMP picture into 32-bit pixels, or reports its size alone. The header
 * is read and checked first. Palette pictures then pass through a temporary index buffer, filled
 * from plain or RLE8 rows and finally mapped through the colour table, while 24-bit rows go
 * straight into the pixels. The row decoders seek to the data offset themselves, so the colour
 * table can be read before them. Data that ends early is no error: the buffers start out cleared,
 * and what was not decoded keeps that value.
 */
#include "media/formats/bmp_reader.h"

#include <cstring>

#include "imaging/bitmap.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"
#include "runtime/core/byte_stream.h"

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;

struct vlBmpHeader {
    uint32_t fileSize;
    uint32_t dataOffset;
    uint32_t headerSize;
    int32_t width;
    int32_t height;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t coloursUsed;
};

// The file header and the 40-byte info header, field by field; 0 when the
// file ends inside them or the signature is not "BM".
bool ReadBmpHeader(vlByteStream *in, vlBmpHeader *h) {
    uint8_t signature[2] = {};
    // The results of the single reads are not checked here; a read past the end leaves in->failed
    // set, and the return line tests it once for the whole header.
    StreamRead(in, signature, 2);
    h->fileSize = StreamReadU32LE(in);
    StreamReadU32LE(in);  // reserved
    h->dataOffset = StreamReadU32LE(in);
    h->headerSize = StreamReadU32LE(in);
    h->width = StreamReadS32LE(in);
    h->height = StreamReadS32LE(in);
    StreamReadU16LE(in);  // planes
    h->bitCount = StreamReadU16LE(in);
    h->compression = StreamReadU32LE(in);
    StreamReadU32LE(in);  // image size
    StreamReadU32LE(in);  // horizontal resolution
    StreamReadU32LE(in);  // vertical resolution
    h->coloursUsed = StreamReadU32LE(in);
    StreamReadU32LE(in);  // important colours
    return !in->failed && signature[0] == 'B' && signature[1] == 'M';
}

// The colour table that follows the info header, whatever its size: at
// most 256 entries; entries the file does not hold stay 0.
void ReadColourTable(vlByteStream *in, const vlBmpHeader &h, uint32_t *table) {
    // Clearing the whole table gives a defined colour to every index a row can hold, even when the
    // file stores fewer entries.
    std::memset(table, 0, 256 * sizeof *table);
    // A count of 0 stands for the full palette of the bit depth, so 4 bits give 16 entries. The
    // caller comes here with 1, 4 or 8 bits, which keeps the shift within 256.
    uint64_t count = h.coloursUsed != 0 ? h.coloursUsed : (1u << h.bitCount);
    if (count > 256) count = 256;
    // The table is found through the stored header size, not the 40 bytes read so far: a 124-byte
    // header puts it at offset 138.
    if (!StreamSeek(in, uint64_t(kFileHeaderSize) + h.headerSize)) return;
    const uint64_t available = StreamRemaining(in) / 4;
    // A table cut short by the end of the file is reduced to its whole entries, so the read below
    // still succeeds.
    if (count > available) count = available;
    uint8_t entries[256 * 4];
    if (!StreamRead(in, entries, count * 4)) return;
    for (uint64_t i = 0; i < count; i++) {
        const uint8_t *e = entries + i * 4;
        // Entries are stored as blue, green, red and a fourth byte. That byte is dropped, so the
        // result is 0x00RRGGBB.
        table[i] = uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
    }
}

// One stored row of 1, 4 or 8 bits into indices.
void UnpackIndexRow(const uint8_t *row, int32_t bits, int32_t width, uint8_t *out) {
    switch (bits) {
    case 1:
        // The leftmost pixel is in the highest bit: x = 10 reads byte 1 and shifts it right by 5.
        for (int32_t x = 0; x < width; x++) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
        break;
    case 4:
        // Even pixels are in the high half of a byte, odd ones in the low half.
        for (int32_t x = 0; x < width; x++)
            out[x] = (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
        break;
    default:
        std::memcpy(out, row, static_cast<size_t>(width));
        break;
    }
}

// Uncompressed rows, bottom-up: indices (bits <= 8) or 24-bit pixels. Rows
// the file does not hold are left as they are (cleared by the caller).
vlErrorCode ReadPlainRows(vlByteStream *in, const vlBmpHeader &h, uint8_t *indices,
                          uint32_t *pixels) {
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, which round up to 4
    // words or 16 bytes.
    const int64_t rowBytes = (int64_t(h.width) * h.bitCount + 31) / 32 * 4;
    uint8_t *row = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(rowBytes), 0));
    if (row == nullptr) return ERR_MEM;
    // A data offset that cannot be reached still counts as success and leaves the cleared buffer
    // as the picture.
    if (StreamSeek(in, h.dataOffset)) {
        // The first stored row is the bottom of the picture, so a file that ends early lacks the
        // upper rows.
        for (int32_t y = h.height - 1; y >= 0; y--) {
            if (!StreamRead(in, row, static_cast<uint64_t>(rowBytes))) break;
            if (h.bitCount == 24) {
                uint32_t *out = pixels + int64_t(y) * h.width;
                for (int32_t x = 0; x < h.width; x++) {
                    const uint8_t *p = row + 3 * int64_t(x);
                    out[x] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
                }
            } else {
                UnpackIndexRow(row, h.bitCount, h.width, indices + int64_t(y) * h.width);
            }
        }
    }
    FreeMemory(row);
    return 0;
}

// RLE8 data into the index buffer (cleared by the caller: uncoded rows and
// pixels are index 0). At most file size - data offset bytes are used.
vlErrorCode DecodeRle8(vlByteStream *in, const vlBmpHeader &h, uint8_t *indices) {
    // The budget is the data size by the header's own figures, then cut to what the stream still
    // holds. If nothing is left, the result is a picture of index 0, not an error.
    int64_t budget = int64_t(h.fileSize) - int64_t(h.dataOffset);
    if (budget <= 0 || !StreamSeek(in, h.dataOffset)) return 0;
    if (uint64_t(budget) > StreamRemaining(in)) budget = static_cast<int64_t>(StreamRemaining(in));
    if (budget > 0x7FFFFFFF) budget = 0x7FFFFFFF;
    if (budget == 0) return 0;
    uint8_t *data = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(budget), 0));
    // Runs may code the padding up to a multiple of 4 pixels, so the line buffer has room for it:
    // width 5 gives 8 bytes. storeLine copies just the first 5.
    const int64_t lineLength = (int64_t(h.width) + 3) / 4 * 4;
    uint8_t *line = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(lineLength), 1));
    if (data == nullptr || line == nullptr || !StreamRead(in, data, uint64_t(budget))) {
        const bool memory = data == nullptr || line == nullptr;
        FreeMemory(data);
        FreeMemory(line);
        return memory ? ERR_MEM : 0;
    }
    int64_t pos = 0;
    int64_t x = 0;
    int64_t row = h.height - 1;
    // Copies the finished line to its row and clears the buffer, so that pixels skipped in the
    // next line come out as index 0.
    auto storeLine = [&]() {
        if (row >= 0 && row < h.height)
            std::memcpy(indices + row * h.width, line, static_cast<size_t>(h.width));
        std::memset(line, 0, static_cast<size_t>(lineLength));
    };
    // Each command takes two bytes. Decoding ends when no full pair is left or the row has moved
    // above the top of the picture.
    while (pos + 2 <= budget && row >= 0) {
        const uint8_t count = data[pos++];
        const uint8_t value = data[pos++];
        if (count > 0) {
            // Pixels past the line's end are dropped, which keeps x within the buffer.
            for (int32_t i = 0; i < count && x < lineLength; i++) line[x++] = value;
            continue;
        }
        if (value == 0) {  // end of line
            storeLine();
            row--;
            x = 0;
        } else if (value == 1) {  // end of bitmap
            storeLine();
            break;
        } else if (value == 2) {  // delta
            if (pos + 2 > budget) break;
            const uint8_t dx = data[pos++];
            const uint8_t dy = data[pos++];
            // A move to another row finishes the current line first; the rows jumped over keep
            // index 0. From row 9, a dy of 3 continues in row 6. The column is kept and dx is
            // added to it.
            if (dy > 0) {
                storeLine();
                row -= dy;
            }
            x += dx;
            if (x > lineLength) x = lineLength;
        } else {  // absolute run of `value` bytes
            for (int32_t i = 0; i < value && x < lineLength && pos < budget; i++)
                line[x++] = data[pos++];
            // Absolute runs are padded to an even length: 3 pixels take 4 bytes.
            if ((value & 1) && pos < budget) pos++;
        }
    }
    FreeMemory(data);
    FreeMemory(line);
    return 0;
}

vlErrorCode LoadBmp(vlByteStream *in, int32_t *width, int32_t *height, uint32_t **pixelsOut) {
    vlBmpHeader h = {};
    if (!ReadBmpHeader(in, &h) || h.headerSize < kInfoHeaderSize || h.width <= 0)
        return ERR_LOADPICTURE2;
    if (h.bitCount != 1 && h.bitCount != 4 && h.bitCount != 8 && h.bitCount != 24)
        return ERR_LOADPICTURE2;
    // The size query returns before the height check, which is how a negative height reaches the
    // caller.
    if (pixelsOut == nullptr) {
        *width = h.width;
        *height = h.height;
        return 0;
    }
    if (h.height <= 0) return ERR_LOADPICTURE2;
    const bool indexed = h.bitCount <= 8;
    // 24-bit rows the file lacks stay black, palette rows index 0.
    uint32_t *pixels = AllocPictureBuffer(h.width, h.height, indexed ? 0 : 1);
    uint8_t *indices = nullptr;
    // The index buffer must be cleared because both decoders leave rows they do not find
    // untouched. The palette picture's pixels need no clearing, since the mapping loop below
    // writes each of them.
    if (pixels != nullptr && indexed)
        indices = static_cast<uint8_t *>(
            AllocMemory(static_cast<int32_t>(int64_t(h.width) * h.height), 1));
    if (pixels == nullptr || (indexed && indices == nullptr)) {
        FreeMemory(pixels);
        return ERR_MEM;
    }
    uint32_t table[256];
    if (indexed) ReadColourTable(in, h, table);
    vlErrorCode error = h.bitCount == 8 && h.compression == 1 ? DecodeRle8(in, h, indices)
                                                             : ReadPlainRows(in, h, indices, pixels);
    if (error == 0 && indexed) {
        const int64_t count = int64_t(h.width) * h.height;
        for (int64_t i = 0; i < count; i++) pixels[i] = table[indices[i]];
    }
    FreeMemory(indices);
    // On failure the pixels are released here and the caller's outputs stay unwritten.
    if (error != 0) {
        FreeMemory(pixels);
        return error;
    }
    *width = h.width;
    *height = h.height;
    *pixelsOut = pixels;
    return 0;
}

}  // namespace

vlErrorCode LoadBmpFile(const char *path, int32_t *width, int32_t *height, uint32_t **pixels) {
    vlFileHandle *file = OpenFileHandle(path, FILEMODE_READ);
    if (file == nullptr) return ERR_READFILE;
    vlByteStream in;
    // A size of 0 or less gives an empty stream, so such a file fails in the header check with
    // ERR_LOADPICTURE2.
    InitFileStream(&in, file, 0, file->size > 0 ? uint64_t(file->size) : 0);
    const vlErrorCode error = LoadBmp(&in, width, height, pixels);
    CloseFileHandle(file);
    return error;
}
