/*
 * Turns palette-indexed frames into a GIF stream on disk. BeginGifFile comes first and creates the
 * writer, WriteGifFrame then appends one image per call, and FinishGifFile ends the stream and
 * frees the writer. With optimising, a frame is cut down by ChangedArea against the indices and
 * palette kept in the writer from earlier calls, and the reduced pixels pass through frameBuffer.
 * EncodePixels turns pixels into LZW codes, OutputCode packs the codes into bytes, and
 * PutPacketByte and FlushPacket group the bytes into length-prefixed blocks. The encoder is
 * created anew for each image, so no LZW state crosses frames.
 */
#include "media/formats/gif_writer.h"

#include <cstring>

#include "platform/linux/memory.h"
#include "runtime/core/errors.h"

namespace {

// A prime size lets any probe step from 1 to 5002 reach every slot. At most 4090 strings are
// stored between clears (4096 less the 6 codes taken at minimum size 2), so a search always meets
// a free slot.
constexpr int32_t kHashSize = 5003;
constexpr int32_t kMaxCodes = 4096;
constexpr int32_t kPacketSize = 254;

// The LZW encoder: codes packed least significant bit first into data
// sub-blocks of 254 bytes; strings are found through an open-addressing
// hash table with separate code slots.
struct vlGifEncoder {
    vlFileWriter *out;
    int32_t keys[kHashSize];  // (pixel << 12) + prefix code, -1 when free
    uint16_t codes[kHashSize];
    // Bits not yet written, the oldest lowest. OutputCode leaves at most 7 behind, so a 12-bit
    // code needs 19 bits at most.
    uint32_t accumulator;
    int32_t accumulated;
    uint8_t packet[kPacketSize];
    int32_t packetLength;
    int32_t minimumSize;
    int32_t clearCode;
    int32_t nextFree;
    int32_t width;
    int32_t maxCode;
    // Set just before a clear code is output: that code still goes out in the old width, and the
    // width restarts after it.
    int32_t clearPending;
};

// An empty packet must write nothing, because a length byte of 0 would end the image data.
void FlushPacket(vlGifEncoder *e) {
    if (e->packetLength == 0) return;
    PutByte(e->out, static_cast<uint8_t>(e->packetLength));
    PutBytes(e->out, e->packet, static_cast<uint32_t>(e->packetLength));
    e->packetLength = 0;
}

inline void PutPacketByte(vlGifEncoder *e, uint8_t byte) {
    e->packet[e->packetLength++] = byte;
    if (e->packetLength == kPacketSize) FlushPacket(e);
}

// Writes a code in the current width, then widens the codes once the next
// free code no longer fits (or restarts the width after a clear code).
void OutputCode(vlGifEncoder *e, int32_t code) {
    e->accumulator |= uint32_t(code) << e->accumulated;
    e->accumulated += e->width;
    while (e->accumulated >= 8) {
        PutPacketByte(e, static_cast<uint8_t>(e->accumulator));
        e->accumulator >>= 8;
        e->accumulated -= 8;
    }
    if (e->clearPending) {
        e->width = e->minimumSize + 1;
        e->maxCode = (1 << e->width) - 1;
        e->clearPending = 0;
    } else if (e->nextFree > e->maxCode) {
        // At minimum size 8 the codes start 9 bits wide with a limit of 511, and once nextFree is
        // 512 the following code takes 10 bits. At 12 bits the limit is 4096, which nextFree never
        // exceeds, so the width stops there.
        e->width++;
        e->maxCode = e->width == 12 ? kMaxCodes : (1 << e->width) - 1;
    }
}

void ClearHash(vlGifEncoder *e) {
    for (int32_t &k : e->keys) k = -1;
}

// Needs out and minimumSize set and at least one pixel. It extends the current string while the
// table knows it, otherwise outputs its code and starts again at the new pixel. For pixels 1, 1, 1
// at minimum size 2, clear is 4, end is 5 and the first free code is 6: the output is 4, 1, 6, 5,
// where 6 stands for the pair 1, 1.
void EncodePixels(vlGifEncoder *e, const uint8_t *pixels, int64_t count) {
    e->clearCode = 1 << e->minimumSize;
    e->nextFree = e->clearCode + 2;
    e->width = e->minimumSize + 1;
    e->maxCode = (1 << e->width) - 1;
    e->clearPending = 0;
    e->accumulator = 0;
    e->accumulated = 0;
    e->packetLength = 0;
    ClearHash(e);
    OutputCode(e, e->clearCode);
    int32_t current = pixels[0];
    for (int64_t n = 1; n < count; n++) {
        const int32_t c = pixels[n];
        // Codes stay below 4096, so pixel and prefix never overlap and the key identifies the pair
        // exactly. It is never negative, which leaves -1 for free slots.
        const int32_t key = (c << 12) + current;
        int32_t i = 16 * c + current;
        // The sum is at most 16 * 255 + 4095 = 8175, so one subtraction brings it into the table.
        if (i >= kHashSize) i -= kHashSize;
        if (e->keys[i] == key) {
            current = e->codes[i];
            continue;
        }
        bool found = false;
        if (e->keys[i] >= 0) {
            const int32_t step = i == 0 ? 1 : kHashSize - i;
            for (;;) {
                i -= step;
                if (i < 0) i += kHashSize;
                if (e->keys[i] == key) {
                    found = true;
                    break;
                }
                // Stopping here leaves i on the free slot, where the new string is stored below.
                if (e->keys[i] < 0) break;
            }
        }
        if (found) {
            current = e->codes[i];
            continue;
        }
        OutputCode(e, current);
        current = c;
        if (e->nextFree < kMaxCodes) {
            e->codes[i] = static_cast<uint16_t>(e->nextFree++);
            e->keys[i] = key;
        } else {
            // All 4096 codes are in use, so both sides start over. The pixel in current is kept
            // and begins the first string after the clear.
            ClearHash(e);
            e->nextFree = e->clearCode + 2;
            e->clearPending = 1;
            OutputCode(e, e->clearCode);
        }
    }
    OutputCode(e, current);
    OutputCode(e, e->clearCode + 1);
    // The last bits are padded with zeros to a whole byte.
    if (e->accumulated > 0) PutPacketByte(e, static_cast<uint8_t>(e->accumulator));
    FlushPacket(e);
}

vlErrorCode WriteFailure(vlGifWriter *w) {
    SetErrorArgString(w->path);
    return ERR_WRITEFILE;
}

}  // namespace

vlErrorCode BeginGifFile(const char *fileName, int32_t width, int32_t height,
                         vlGifWriter **writer) {
    *writer = nullptr;
    SetErrorArgString(fileName);
    if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF) return ERR_WRITEFILE;
    // WriteGifFrame recognises the first frame by framesWritten being 0 and previousFrame being
    // null. Neither is set in this function, so they must start as zero.
    vlGifWriter *w = static_cast<vlGifWriter *>(AllocMemory(sizeof(vlGifWriter), 1));
    if (w == nullptr) return ERR_MEM;
    bool outOfMemory = false;
    if (!OpenFileWriter(&w->out, fileName, &outOfMemory)) {
        FreeMemory(w);
        return outOfMemory ? ERR_MEM : ERR_WRITEFILE;
    }
    w->frameBuffer = static_cast<uint8_t *>(
        AllocMemory(static_cast<int32_t>(int64_t(width) * height > 0x7FFFFFFF ? 0 : int64_t(width) * height), 0));
    if (w->frameBuffer == nullptr) {
        CloseFileWriter(&w->out);
        FreeMemory(w);
        return ERR_MEM;
    }
    std::strncpy(w->path, fileName, sizeof w->path - 1);
    w->width = width;
    w->height = height;
    PutBytes(&w->out, "GIF89a", 6);
    PutU16LE(&w->out, static_cast<uint32_t>(width));
    PutU16LE(&w->out, static_cast<uint32_t>(height));
    const uint8_t screen[3] = {0xF7, 0, 0};  // 256-entry global table, 8-bit colour
    PutBytes(&w->out, screen, 3);
    // Every image brings its own local table, so these entries colour no pixel.
    uint8_t table[768] = "Amiga rules!";
    PutBytes(&w->out, table, sizeof table);
    if (w->out.failed) {
        CloseFileWriter(&w->out);
        FreeMemory(w->frameBuffer);
        FreeMemory(w);
        return ERR_WRITEFILE;
    }
    *writer = w;
    return 0;
}

namespace {

// The area a frame is written as.
struct vlGifArea {
    int32_t left, top, width, height;
};

// The optimised area: the bounding box of the pixels whose colour differs
// from the previous frame's, or 2 x 1 pixels at 0, 0 (cut to the frame)
// when none does. A previous index maps to the first new index of the same
// colour (-1 for none), found once per previous index.
vlGifArea ChangedArea(const vlGifWriter *w, const uint8_t *indices, const uint32_t *palette) {
    int32_t map[256];
    bool mapped[256] = {};
    int32_t x0 = w->width, y0 = w->height, x1 = -1, y1 = -1;
    for (int32_t y = 0; y < w->height; y++) {
        const uint8_t *row = indices + int64_t(y) * w->width;
        const uint8_t *old = w->previousFrame + int64_t(y) * w->width;
        int32_t first = -1, last = -1;
        for (int32_t x = 0; x < w->width; x++) {
            const uint8_t p = old[x];
            if (!mapped[p]) {
                // A colour absent from the new palette stays -1, which equals no index, so its
                // pixels count as changed.
                map[p] = -1;
                for (int32_t i = 0; i < 256; i++)
                    if (palette[i] == w->previousPalette[p]) {
                        map[p] = i;
                        break;
                    }
                mapped[p] = true;
            }
            // A pixel using a later duplicate of the same colour also counts as changed. That only
            // enlarges the box, since WriteGifFrame compares the colours themselves.
            if (row[x] != map[p]) {
                if (first < 0) first = x;
                last = x;
            }
        }
        if (first < 0) continue;
        if (first < x0) x0 = first;
        if (last > x1) x1 = last;
        if (y0 > y) y0 = y;
        y1 = y;
    }
    if (x1 < 0) return {0, 0, w->width < 2 ? w->width : 2, 1};
    // Both edges are inclusive: changes in columns 3 to 7 give a width of 5.
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

}  // namespace

vlErrorCode WriteGifFrame(vlGifWriter *w, uint8_t *indices, int32_t width, int32_t height,
                          int32_t delay, uint32_t *palette, int32_t colourCount,
                          int32_t transparentIndex, int32_t optimise) {
    if (width != w->width || height != w->height) return WriteFailure(w);
    if (colourCount < 1) colourCount = 1;
    if (colourCount > 256) colourCount = 256;
    // The top byte makes the filler differ from every 0x00RRGGBB colour, white included, so it
    // cannot match a real colour in the comparisons.
    for (int32_t i = colourCount; i < 256; i++) palette[i] = 0xFFFFFFFFu;
    int32_t tableBits = 1;
    while ((1 << tableBits) < colourCount) tableBits++;
    const int64_t pixels = int64_t(width) * height;

    // Only what changed since the previous frame is written; inside that
    // area the pixels that keep their colour become the transparent index
    // colour count - 1, so the previous frame shows through (disposal 1).
    vlGifArea area = {0, 0, width, height};
    const uint8_t *data = indices;
    const bool optimising = optimise && w->previousFrame != nullptr && transparentIndex < 0;
    if (optimising) {
        area = ChangedArea(w, indices, palette);
        const uint8_t keep = static_cast<uint8_t>(colourCount - 1);
        uint8_t *out = w->frameBuffer;
        for (int32_t y = area.top; y < area.top + area.height; y++) {
            const int64_t at = int64_t(y) * width + area.left;
            for (int32_t x = 0; x < area.width; x++) {
                // The area is packed without gaps into frameBuffer, as the encoder reads its rows
                // back to back.
                const uint8_t index = indices[at + x];
                *out++ = palette[index] == w->previousPalette[w->previousFrame[at + x]] ? keep : index;
            }
        }
        data = w->frameBuffer;
    }
    if (optimise) {
        // The next frame is compared with this whole frame's own indices and
        // its palette.
        if (w->previousFrame == nullptr)
            w->previousFrame = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(pixels), 0));
        if (w->previousFrame == nullptr) return ERR_MEM;
        // Must come before the marks are copied back into indices, or the next frame would be
        // compared with the reserve index instead of real colours.
        std::memcpy(w->previousFrame, indices, size_t(pixels));
    }
    if (optimising) {
        const uint8_t *in = w->frameBuffer;
        for (int32_t y = area.top; y < area.top + area.height; y++, in += area.width)
            std::memcpy(indices + int64_t(y) * width + area.left, in, size_t(area.width));
    }

    vlFileWriter *out = &w->out;
    // Graphic control: disposal 1 with colour count - 1 as the transparent
    // index, or disposal 2 with the caller's transparent index.
    const int32_t hundredths = delay > 0 ? delay / 10 : 0;
    // The flags hold the disposal method shifted left by 2 plus the transparency bit: 1 gives
    // 0x05, 2 gives 0x09. The delay is rounded down and stored low byte first, so 45 ms becomes 4.
    const uint8_t control[8] = {0x21, 0xF9, 4, uint8_t(transparentIndex < 0 ? 0x05 : 0x09),
                                uint8_t(hundredths), uint8_t(hundredths >> 8),
                                uint8_t(transparentIndex < 0 ? colourCount - 1 : transparentIndex),
                                0};
    PutBytes(out, control, sizeof control);
    if (w->framesWritten == 0) {
        static const uint8_t kLoop[19] = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                          'E',  '2',  '.', '0', 3,   1,   0,   0,   0};
        // Written once per file; the loop count of 0 means endless repetition.
        PutBytes(out, kLoop, sizeof kLoop);
    }
    PutByte(out, 0x2C);
    PutU16LE(out, static_cast<uint32_t>(area.left));
    PutU16LE(out, static_cast<uint32_t>(area.top));
    PutU16LE(out, static_cast<uint32_t>(area.width));
    PutU16LE(out, static_cast<uint32_t>(area.height));
    // The low bits hold the table size as a power of two less one. With 5 colours tableBits is 3,
    // the field is 2 and 8 entries follow, the last three being filler.
    PutByte(out, static_cast<uint8_t>(0x80 | (tableBits - 1)));
    for (int32_t i = 0; i < (1 << tableBits); i++) {
        const uint8_t rgb[3] = {uint8_t(palette[i] >> 16), uint8_t(palette[i] >> 8),
                                uint8_t(palette[i])};
        PutBytes(out, rgb, 3);
    }
    vlGifEncoder *encoder = static_cast<vlGifEncoder *>(AllocMemory(sizeof(vlGifEncoder), 0));
    if (encoder == nullptr) return ERR_MEM;
    encoder->out = out;
    // GIF does not allow a minimum code size below 2, even for a two-colour table.
    encoder->minimumSize = tableBits < 2 ? 2 : tableBits;
    PutByte(out, static_cast<uint8_t>(encoder->minimumSize));
    EncodePixels(encoder, data, int64_t(area.width) * area.height);
    FreeMemory(encoder);
    // The empty block that ends the image data.
    PutByte(out, 0);
    w->framesWritten++;
    std::memcpy(w->previousPalette, palette, sizeof w->previousPalette);
    return out->failed ? WriteFailure(w) : 0;
}

vlErrorCode FinishGifFile(vlGifWriter *w) {
    if (w == nullptr) return 0;
    PutByte(&w->out, 0x3B);
    const bool written = CloseFileWriter(&w->out);
    // WriteFailure reads the path from the writer, so the result is settled before the writer is
    // freed.
    vlErrorCode error = written ? 0 : WriteFailure(w);
    FreeMemory(w->previousFrame);
    FreeMemory(w->frameBuffer);
    FreeMemory(w);
    return error;
}
