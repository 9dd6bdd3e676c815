// The ILBM helpers that the picture reader and the IFF ANIM reader share:
// the chunk scan, the BODY decoders, planar-to-chunky conversion and HAM.
#include <cstring>

#include "media/formats/ilbm.h"
#include "media/formats/ilbm_rows.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"

// The loop stops as soon as the row is full, so a literal or run never carries over into the next
// row and each call starts at a fresh control byte. On false, what was stored before the data
// ended stays in `out`.
bool UnpackByteRun1Row(vlByteCursor *in, uint8_t *out, int64_t count) {
    int64_t i = 0;
    while (i < count) {
        if (in->at == in->end) return false;
        // The cast makes the control signed: 0xFE becomes -2 and repeats the next byte 1 - (-2) =
        // 3 times.
        const int8_t control = static_cast<int8_t>(*in->at++);
        if (control >= 0) {
            // A literal: bytes past the row's end are read and dropped.
            const int64_t n = int64_t(control) + 1;
            const int64_t available = in->end - in->at;
            const int64_t take = n < available ? n : available;
            // `take` is what the cursor moves by, `keep` what still fits the row. With count 10, i
            // 8 and control 4, five bytes are consumed and two stored; moving by two would leave
            // the cursor inside the literal.
            const int64_t keep = take < count - i ? take : count - i;
            std::memcpy(out + i, in->at, static_cast<size_t>(keep));
            i += keep;
            in->at += take;
            if (take < n) return false;
        } else if (control != -128) {
            // A run control as the very last byte has no value to repeat, so it counts as data
            // that ended early. A -128 stores nothing but has used up its byte, so the loop still
            // ends.
            if (in->at == in->end) return false;
            const uint8_t value = *in->at++;
            int64_t n = 1 - int64_t(control);
            if (n > count - i) n = count - i;
            std::memset(out + i, value, static_cast<size_t>(n));
            i += n;
        }
    }
    return true;
}

// The cursor moves by the bytes there are, even when they are fewer than asked, so the caller can
// tell from it how much was used.
bool ReadPlainRow(vlByteCursor *in, uint8_t *out, int64_t count) {
    const int64_t available = in->end - in->at;
    const int64_t take = count < available ? count : available;
    if (out != nullptr && take > 0) std::memcpy(out, in->at, static_cast<size_t>(take));
    in->at += take;
    return take == count;
}

bool CursorFromStream(vlByteStream *stream, vlByteCursor *cursor, uint8_t **copy) {
    *copy = nullptr;
    const uint64_t remaining = StreamRemaining(stream);
    if (stream->data != nullptr) {
        cursor->at = stream->data + stream->position;
    } else {
        // The size is handed to AllocMemory as an int32_t, so a larger remainder is refused before
        // the cast.
        if (remaining > 0x7FFFFFFF) return false;
        *copy = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(remaining), 0));
        // With nothing remaining the allocation result does not matter: the cursor is empty and is
        // never read through.
        if (remaining > 0 && (*copy == nullptr || !StreamRead(stream, *copy, remaining))) {
            FreeMemory(*copy);
            *copy = nullptr;
            return false;
        }
        cursor->at = *copy;
        // Reading the block moved the stream past all of it. Stepping back lets ReadPlaneBody
        // advance the stream by only the bytes that decoding used.
        stream->position -= remaining;
    }
    cursor->end = cursor->at + remaining;
    return true;
}

namespace {

// Both BODY decoders: plane rows of each row, then the mask row.
int32_t ReadPlaneBody(vlByteStream *body, uint8_t *planes, int32_t width, int32_t height,
                      int32_t planeCount, int32_t masking, bool packed) {
    vlByteCursor in;
    uint8_t *copy = nullptr;
    if (!CursorFromStream(body, &in, &copy)) return 0;
    const uint8_t *start = in.at;
    const int64_t bytesPerRow = IlbmBytesPerRow(width);
    const int64_t planeSize = bytesPerRow * height;
    uint8_t *maskRow = masking == 1
                           ? static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(bytesPerRow), 0))
                           : nullptr;
    // A mask row that could not be allocated keeps both loops from running, so the caller sees the
    // same 0 as for data that ended early.
    bool complete = masking != 1 || maskRow != nullptr;
    for (int32_t y = 0; y < height && complete; y++) {
        for (int32_t p = 0; p < planeCount && complete; p++) {
            // In the data the planes alternate row by row, while in memory each plane is one
            // block. For width 20 and height 10 a plane row has 4 bytes and a plane 40, so row 3
            // of plane 2 goes to offset 2 * 40 + 3 * 4 = 92.
            uint8_t *row = planes + p * planeSize + y * bytesPerRow;
            complete = packed ? UnpackByteRun1Row(&in, row, bytesPerRow)
                              : ReadPlainRow(&in, row, bytesPerRow);
        }
        // The length of a packed mask row is known only by unpacking it, hence the scratch row; a
        // plain one is just skipped.
        if (complete && masking == 1)
            complete = packed ? UnpackByteRun1Row(&in, maskRow, bytesPerRow)
                              : ReadPlainRow(&in, nullptr, bytesPerRow);
    }
    FreeMemory(maskRow);
    // This has to come before the copy is freed, because both pointers may lie inside it.
    StreamSkip(body, static_cast<uint64_t>(in.at - start));
    FreeMemory(copy);
    return complete ? 1 : 0;
}

}  // namespace

int32_t ReadByteRun1Body(vlByteStream *body, uint8_t *planes, int32_t width, int32_t height,
                         int32_t planeCount, int32_t masking) {
    return ReadPlaneBody(body, planes, width, height, planeCount, masking, true);
}

int32_t ReadRawBody(vlByteStream *body, uint8_t *planes, int32_t width, int32_t height,
                    int32_t planeCount, int32_t masking) {
    return ReadPlaneBody(body, planes, width, height, planeCount, masking, false);
}

int32_t FindIffChunk(vlFileHandle *file, const char *name) {
    for (int32_t attempt = 0; attempt < 2; attempt++) {
        if (IsEndOfFile(file)) SeekFile(file, 12, SEEKMODE_START);
        char window[4];
        bool filled = true;
        for (char &c : window) {
            const int32_t b = GetFileChar(file);
            // Fewer than four bytes were left, so this attempt is a miss and the window is not
            // compared.
            if (b < 0) {
                filled = false;
                break;
            }
            c = static_cast<char>(b);
        }
        // The window slides on by one byte at a time, so a name is found at any offset, odd ones
        // too, without regard to chunk sizes.
        while (filled) {
            if (std::memcmp(window, name, 4) == 0) return 1;
            if (std::memcmp(window, "BODY", 4) == 0 && std::memcmp(name, "BODY", 4) != 0) break;
            const int32_t b = GetFileChar(file);
            if (b < 0) break;
            std::memmove(window, window + 1, 3);
            window[3] = static_cast<char>(b);
        }
    }
    return 0;
}

namespace {

// kSpread[b]: the eight bits of b, leftmost first, as the bytes 0 or 1 of a
// little-endian word; OR-ing kSpread[b] << p sets bit p of eight pixels.
struct vlSpreadTable {
    uint64_t bits[256];
    // Bit 7 - i goes to byte i. For b = 0xA0 pixels 0 and 2 are set, giving 0x10001; shifted left
    // by 3 that sets bit 3 in these two pixels.
    vlSpreadTable() {
        for (uint32_t b = 0; b < 256; b++) {
            uint64_t v = 0;
            for (int32_t i = 0; i < 8; i++) v |= uint64_t((b >> (7 - i)) & 1) << (8 * i);
            bits[b] = v;
        }
    }
};
// The constructor fills the table during static initialisation, so static constructors in other
// files must not rely on the plane conversion.
const vlSpreadTable kSpread;

// Adds plane row `row` as bit `bit` of `width` index bytes.
void AddPlaneRow(const uint8_t *row, int32_t width, int32_t bit, uint8_t *dst) {
    // Bits are only OR-ed in, so `dst` must be zero before the first plane; the order of the
    // planes does not matter.
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        // memcpy allows a `dst` of any alignment. With `bit` at most 7 a table byte of 1 becomes
        // at most 0x80, so no shift reaches into the neighbouring pixel.
        uint64_t v;
        std::memcpy(&v, dst + x, 8);
        v |= kSpread.bits[row[x >> 3]] << bit;
        std::memcpy(dst + x, &v, 8);
    }
    // The last width % 8 pixels go one by one, since a full word would write past the row. For
    // width 20 these are pixels 16 to 19, from row[2].
    for (; x < width; x++)
        if (row[x >> 3] & (0x80 >> (x & 7))) dst[x] |= uint8_t(1u << bit);
}

}  // namespace

void PlanarToChunky(const uint8_t *planes, int32_t width, int32_t height, int32_t planeCount,
                    int32_t bytesPerRow, void *output, int32_t outputRowLength) {
    if (planeCount == 24) {
        // Each run of 8 planes is one byte of the pixel: red (planes 0-7),
        // green, blue, gathered like 8-plane indices, 256 pixels at a time.
        constexpr int32_t kSpan = 256;
        uint8_t channel[3][kSpan];
        uint8_t *out = static_cast<uint8_t *>(output);
        for (int32_t y = 0; y < height; y++) {
            const uint8_t *row = planes + int64_t(y) * bytesPerRow * 24;
            uint8_t *word = out + int64_t(y) * outputRowLength * 4;
            for (int32_t x0 = 0; x0 < width; x0 += kSpan) {
                // A span of 256 is a multiple of 8, so x0 / 8 below is an exact byte offset into
                // each plane row.
                const int32_t n = width - x0 < kSpan ? width - x0 : kSpan;
                std::memset(channel, 0, sizeof channel);
                // Plane 10, for example, is bit 10 & 7 = 2 of channel 10 >> 3 = 1, green.
                for (int32_t k = 0; k < 24; k++)
                    AddPlaneRow(row + int64_t(k) * bytesPerRow + x0 / 8, n, k & 7, channel[k >> 3]);
                for (int32_t x = 0; x < n; x++, word += 4) {
                    word[0] = 0;
                    word[1] = channel[0][x];
                    word[2] = channel[1][x];
                    word[3] = channel[2][x];
                }
            }
        }
        return;
    }
    // Index rows lie `width` bytes apart here; `outputRowLength` counts only for 24 planes.
    uint8_t *out = static_cast<uint8_t *>(output);
    const int64_t planeSize = int64_t(bytesPerRow) * height;
    for (int32_t y = 0; y < height; y++)
        for (int32_t p = 0; p < planeCount; p++)
            AddPlaneRow(planes + p * planeSize + int64_t(y) * bytesPerRow, width, p,
                        out + int64_t(y) * width);
}

namespace {

// An index byte holds the value in its low `valueBits` bits and a two-bit control above them: 0
// takes a palette colour, the others replace one channel and keep the other two from the pixel to
// the left.
void DecodeHam(const uint8_t *indices, uint32_t *pixels, const uint32_t *palette, int32_t width,
               int32_t height, int32_t valueBits) {
    const int32_t valueMask = (1 << valueBits) - 1;
    // The value moves to the top of its channel and the low bits stay 0: 0xF becomes 0xF0 with 4
    // value bits, 0x3F becomes 0xFC with 6.
    const int32_t shift = 8 - valueBits;
    for (int32_t y = 0; y < height; y++) {
        // Each row starts from black, so no colour is held over from the row above.
        uint32_t r = 0, g = 0, b = 0;
        const uint8_t *in = indices + int64_t(y) * width;
        uint32_t *out = pixels + int64_t(y) * width;
        for (int32_t x = 0; x < width; x++) {
            const int32_t value = in[x] & valueMask;
            // With 4 value bits the index 0x2A has control 2 and value 10, so red becomes 0xA0
            // while green and blue stay.
            switch ((in[x] >> valueBits) & 3) {
            case 0: {
                const uint32_t c = palette[value];
                r = (c >> 16) & 0xFF;
                g = (c >> 8) & 0xFF;
                b = c & 0xFF;
                break;
            }
            case 1: b = uint32_t(value) << shift; break;
            case 2: r = uint32_t(value) << shift; break;
            default: g = uint32_t(value) << shift; break;
            }
            out[x] = r << 16 | g << 8 | b;
        }
    }
}

}  // namespace

void DecodeHam6(const uint8_t *indices, uint32_t *pixels, const uint32_t *palette, int32_t width,
                int32_t height) {
    DecodeHam(indices, pixels, palette, width, height, 4);
}

void DecodeHam8(const uint8_t *indices, uint32_t *pixels, const uint32_t *palette, int32_t width,
                int32_t height) {
    DecodeHam(indices, pixels, palette, width, height, 6);
}

void ChunkyToArgb(const uint8_t *indices, uint32_t *pixels, const uint32_t *palette,
                  int32_t width, int32_t height) {
    const int64_t count = int64_t(width) * height;
    // An index byte cannot exceed 255, so a palette of 256 entries needs no range check.
    for (int64_t i = 0; i < count; i++) pixels[i] = palette[indices[i]];
}
