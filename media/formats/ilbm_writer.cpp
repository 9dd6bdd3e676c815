/*
 * Saves pixels as a 24-plane ByteRun1 ILBM by writing the headers with sizes of 0, packing the
 * picture, and seeking back to fill in both sizes. SaveIlbmFile splits each pixel row into 24
 * plane rows and gives them one at a time to PackRow, which writes them through PutLiteral and
 * PutRun. A vlPacker carries the pending bytes and the running total from which the sizes are
 * computed. Write errors are not looked at on the way; the result of CloseFileWriter decides.
 */
#include <cstring>

#include "media/formats/file_writer.h"
#include "media/formats/ilbm.h"
#include "platform/linux/memory.h"
#include "runtime/core/errors.h"

namespace {

// The classic IFF packer: literal stretches of at most 128 bytes and
// replicate runs of at most 128; a run starts at three equal bytes, or at
// two at the very start of a stretch.
constexpr int32_t kMinRun = 3;
constexpr int32_t kMaxRun = 128;
constexpr int32_t kMaxLiteral = 128;

// `buffer` holds the `count` bytes of the current stretch, with room for a literal followed by a
// full run. `written` totals the BODY bytes over all rows.
struct vlPacker {
    vlFileWriter *out;
    uint8_t buffer[kMaxLiteral + kMaxRun + 2];
    int32_t count;
    int64_t written;
};

// Writes from the start of the buffer; n is 1 to 128, giving controls 0 to 127.
void PutLiteral(vlPacker *p, int32_t n) {
    PutByte(p->out, static_cast<uint8_t>(n - 1));
    PutBytes(p->out, p->buffer, static_cast<uint32_t>(n));
    p->written += 1 + n;
}

// A run of 3 gets the control -2 (0xFE), the longest of 128 gets -127, so -128 never occurs.
void PutRun(vlPacker *p, int32_t n, uint8_t value) {
    PutByte(p->out, static_cast<uint8_t>(-(n - 1)));
    PutByte(p->out, value);
    p->written += 2;
}

// Needs at least one byte, as row[0] is read at once. No state crosses rows, so a reader can
// unpack each plane row separately.
void PackRow(vlPacker *p, const uint8_t *row, int64_t size) {
    enum { LITERAL, RUN } mode = LITERAL;
    int32_t runStart = 0;
    uint8_t last = row[0];
    p->count = 0;
    p->buffer[p->count++] = last;
    for (int64_t i = 1; i < size; i++) {
        const uint8_t c = row[i];
        p->buffer[p->count++] = c;
        if (mode == LITERAL) {
            // The 129th byte forces out the 128 before it and opens the next stretch itself.
            if (p->count > kMaxLiteral) {
                PutLiteral(p, p->count - 1);
                p->buffer[0] = c;
                p->count = 1;
                runStart = 0;
            } else if (c == last) {
                // For A B B B C, runStart is 1 at the third B: A goes out as a literal, and C
                // later closes a run of 4 - 1 = 3.
                if (p->count - runStart >= kMinRun) {
                    if (runStart > 0) PutLiteral(p, runStart);
                    mode = RUN;
                } else if (runStart == 0) {
                    mode = RUN;
                }
            } else {
                runStart = p->count - 1;
            }
        } else if (c != last || p->count - runStart > kMaxRun) {
            // The byte just added is not part of the run, hence the - 1; it starts the next
            // literal. At the row's end below there is no such byte.
            PutRun(p, p->count - 1 - runStart, last);
            p->buffer[0] = c;
            p->count = 1;
            runStart = 0;
            mode = LITERAL;
        }
        last = c;
    }
    if (mode == LITERAL)
        PutLiteral(p, p->count);
    else
        PutRun(p, p->count - runStart, last);
}

vlErrorCode WriteFailed(const char *path) {
    SetErrorArgString(path);
    return ERR_WRITEFILE;
}

}  // namespace

vlErrorCode SaveIlbmFile(const char *path, const uint32_t *pixels, int32_t width,
                         int32_t height) {
    if (width > 0xFFFF || height > 0xFFFF) return WriteFailed(path);
    // A negative size is treated as 0, which gives a file with an empty BODY.
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    vlFileWriter out;
    bool outOfMemory = false;
    if (!OpenFileWriter(&out, path, &outOfMemory)) return outOfMemory ? ERR_MEM : WriteFailed(path);
    const int64_t bytesPerRow = IlbmBytesPerRow(width);
    PutBytes(&out, "FORM", 4);
    PutU32BE(&out, 0);
    PutBytes(&out, "ILBMBMHD", 8);
    PutU32BE(&out, 20);
    PutU16BE(&out, static_cast<uint32_t>(width));
    PutU16BE(&out, static_cast<uint32_t>(height));
    PutU32BE(&out, 0);  // x, y
    const uint8_t planes[4] = {24, 0, 1, 0};  // planes, masking, compression, pad
    PutBytes(&out, planes, 4);
    PutU16BE(&out, 0);  // transparent index
    PutByte(&out, 1);   // x aspect
    PutByte(&out, 1);   // y aspect
    PutU16BE(&out, static_cast<uint32_t>(width));
    PutU16BE(&out, static_cast<uint32_t>(height));
    PutBytes(&out, "BODY", 4);
    PutU32BE(&out, 0);

    vlPacker *packer = static_cast<vlPacker *>(AllocMemory(sizeof(vlPacker), 0));
    uint8_t *rows = static_cast<uint8_t *>(
        width > 0 ? AllocMemory(static_cast<int32_t>(bytesPerRow * 24), 0) : nullptr);
    if (packer == nullptr || (width > 0 && rows == nullptr)) {
        FreeMemory(packer);
        FreeMemory(rows);
        CloseFileWriter(&out);
        return ERR_MEM;
    }
    packer->out = &out;
    packer->written = 0;
    for (int32_t y = 0; y < height && width > 0; y++) {
        // The 24 plane rows of this row: bit k of red in plane k, green in
        // 8 + k, blue in 16 + k; the leftmost pixel in the top bit.
        std::memset(rows, 0, static_cast<size_t>(bytesPerRow * 24));
        const uint32_t *src = pixels + int64_t(y) * width;
        for (int32_t x = 0; x < width; x++) {
            const uint32_t p = src[x];
            // Swaps red and blue so that bit k belongs to plane k: 0x112233 becomes 0x332211, with
            // red in bits 0 to 7.
            const uint32_t value = ((p >> 16) & 0xFF) | (p & 0xFF00) | (p & 0xFF) << 16;
            const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
            for (int32_t k = 0; k < 24; k++)
                if (value & (1u << k)) rows[k * bytesPerRow + (x >> 3)] |= bit;
        }
        for (int32_t k = 0; k < 24; k++) PackRow(packer, rows + k * bytesPerRow, bytesPerRow);
    }
    const int64_t bodySize = packer->written;
    FreeMemory(packer);
    FreeMemory(rows);
    // The pad byte counts in the FORM size but not in the BODY size: a body of 101 bytes gives 101
    // and 40 + 101 + 1 = 142.
    const int64_t pad = bodySize & 1;
    if (pad) PutByte(&out, 0);
    if (bodySize + 40 + pad > 0xFFFFFFFFll) {
        CloseFileWriter(&out);
        return WriteFailed(path);
    }
    // Offsets 44 and 4 are where the two zero sizes were written; changing the header fields
    // before BODY moves the first and alters the 40.
    SeekFileWriter(&out, 44);
    PutU32BE(&out, static_cast<uint32_t>(bodySize));
    SeekFileWriter(&out, 4);
    PutU32BE(&out, static_cast<uint32_t>(40 + bodySize + pad));
    return CloseFileWriter(&out) ? 0 : WriteFailed(path);
}
