/*
 * Decodes GIF animations into a canvas of the screen's size and hands out single frames as 32-bit
 * pixels. Opening a file decodes it once from start to end, which checks it and builds a table of
 * stream offsets, delays and full-screen frames. A later request continues from the current
 * position where it can, or restarts at the nearest full-screen frame before the wanted one. The
 * reader's canvas, stream position, nextFrame, shownFrame and pending disposal describe one common
 * state, so they must change together.
 */
#include "media/formats/gif_reader.h"

#include <cstring>

#include "imaging/bitmap.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"

namespace {

constexpr int32_t kFrameTableStep = 4096;
// Codes have at most 12 bits, hence 4096 strings. The same number bounds the length of one string,
// which sizes the row buffer.
constexpr int32_t kMaxCodes = 4096;

// True at the end of the data, or once a read ran past it.
inline bool AtEnd(const vlByteStream *in) { return in->failed || StreamRemaining(in) == 0; }

// Skips data sub-blocks up to and including the zero-size terminator;
// false when the file ends first.
bool SkipSubBlocks(vlByteStream *in) {
    for (;;) {
        if (AtEnd(in)) return false;
        const uint8_t size = StreamReadU8(in);
        if (size == 0) return true;
        if (!StreamSkip(in, size)) return false;
    }
}

// Reads `count` RGB triples into a 256-entry palette; the rest becomes 0.
bool ReadColourTable(vlByteStream *in, int32_t count, uint32_t *palette) {
    // Callers pass 2 << (flags & 7), so count lies between 2 and 256 and fits the buffer.
    uint8_t rgb[256 * 3];
    if (!StreamRead(in, rgb, uint64_t(count) * 3)) return false;
    for (int32_t i = 0; i < count; i++)
        palette[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    for (int32_t i = count; i < 256; i++) palette[i] = 0;
    return true;
}

// The rectangle of the screen that an image covers, clipped.
struct vlClipRect {
    int32_t x0, y0, x1, y1;  // x1, y1 exclusive; empty when x0 >= x1 or y0 >= y1
};

// Positions come from unsigned 16-bit fields, so only the right and bottom edges need clipping. On
// a screen 100 wide, left 90 and width 30 give 90 to 100; left 120 gives 100 to 100, which is
// empty.
vlClipRect ClipToScreen(const vlGifReader *r, int32_t left, int32_t top, int32_t width,
                        int32_t height) {
    vlClipRect c;
    c.x0 = left < r->screenWidth ? left : r->screenWidth;
    c.y0 = top < r->screenHeight ? top : r->screenHeight;
    c.x1 = left + width < r->screenWidth ? left + width : r->screenWidth;
    c.y1 = top + height < r->screenHeight ? top + height : r->screenHeight;
    return c;
}

void FillCanvasRect(vlGifReader *r, const vlClipRect &c, uint32_t colour) {
    for (int32_t y = c.y0; y < c.y1; y++) {
        uint32_t *row = r->canvas + int64_t(y) * r->screenWidth;
        for (int32_t x = c.x0; x < c.x1; x++) row[x] = colour;
    }
}

// The save buffer has the canvas's layout, so a rectangle is at the same offsets in both and
// saving or restoring is one copy per row.
void CopyCanvasRect(vlGifReader *r, const vlClipRect &c, bool toSave) {
    if (c.x0 >= c.x1) return;
    const size_t bytes = size_t(c.x1 - c.x0) * 4;
    for (int32_t y = c.y0; y < c.y1; y++) {
        const int64_t at = int64_t(y) * r->screenWidth + c.x0;
        if (toSave)
            std::memcpy(r->saveBuffer + at, r->canvas + at, bytes);
        else
            std::memcpy(r->canvas + at, r->saveBuffer + at, bytes);
    }
}

void FillCanvas(vlGifReader *r, uint32_t colour) {
    const int64_t count = int64_t(r->screenWidth) * r->screenHeight;
    for (int64_t i = 0; i < count; i++) r->canvas[i] = colour;
}

// Applies the disposal of the image drawn last: 2 restores its area to the
// colour of its transparent index (or the background index), 3 to what it
// covered; other values leave the canvas as drawn.
void ApplyPendingDisposal(vlGifReader *r) {
    const vlClipRect c =
        ClipToScreen(r, r->pendingLeft, r->pendingTop, r->pendingWidth, r->pendingHeight);
    if (r->pendingDisposal == 2) {
        // The colour comes from the palette of the image drawn last. This has to run before
        // DecodeGifFrames starts the next frame, which resets activePalette to the global one.
        const int32_t index =
            r->pendingTransparent >= 0 ? r->pendingTransparent : r->backgroundIndex;
        FillCanvasRect(r, c, r->activePalette[index & 0xFF]);
    } else if (r->pendingDisposal == 3) {
        CopyCanvasRect(r, c, false);
    }
}

// The screen row of the r-th row of an image in interlaced order.
int32_t InterlacedRow(int32_t r, int32_t height) {
    // The passes take rows 0, 8, 16 and so on, then 4, 12, then 2, 6, 10, then the odd rows. With
    // height 10 they hold 2, 1, 2 and 5 rows, so stored row 4 is the second of the third pass and
    // goes to screen row 6 of the image.
    const int32_t pass1 = (height + 7) / 8, pass2 = (height + 3) / 8, pass3 = (height + 1) / 4;
    if (r < pass1) return r * 8;
    r -= pass1;
    if (r < pass2) return 4 + r * 8;
    r -= pass2;
    if (r < pass3) return 2 + r * 4;
    r -= pass3;
    return 1 + r * 2;
}

// Codes packed least significant bit first in data sub-blocks.
struct vlGifBitReader {
    vlByteStream *in;
    // Unread bits, the next code lowest; count tells how many are valid. With codes of at most 12
    // bits, no more than 19 are held.
    uint64_t bits;
    int32_t count;
    int32_t blockPos;
    int32_t blockLen;
    uint8_t block[256];
};

// The next code of `width` bits, or -1 when the data runs out.
inline int32_t ReadCode(vlGifBitReader *b, int32_t width) {
    // Adds whole bytes above the bits left over until a code is complete. A 9-bit code at the
    // start takes the first byte and the lowest bit of the second; the other 7 bits wait for the
    // next call.
    while (b->count < width) {
        if (b->blockPos == b->blockLen) {
            if (AtEnd(b->in)) return -1;
            const uint8_t size = StreamReadU8(b->in);
            // A size of 0 is the terminator, so a code that is still incomplete there counts as
            // missing data.
            if (size == 0 || !StreamRead(b->in, b->block, size)) return -1;
            b->blockPos = 0;
            b->blockLen = size;
        }
        b->bits |= uint64_t(b->block[b->blockPos++]) << b->count;
        b->count += 8;
    }
    const int32_t code = static_cast<int32_t>(b->bits & ((1u << width) - 1));
    b->bits >>= width;
    b->count -= width;
    return code;
}

struct vlGifImage {
    int32_t left, top, width, height;
    int32_t interlaced;
    int32_t transparent;  // -1 for none
};

// Puts one decoded image row into the canvas.
void DrawImageRow(vlGifReader *r, const vlGifImage &img, int32_t imageRow, const uint8_t *row) {
    const int32_t y = img.top + (img.interlaced ? InterlacedRow(imageRow, img.height) : imageRow);
    // Rows below the screen are decoded but not drawn, and wider images are cut at the right edge.
    if (y >= r->screenHeight || img.left >= r->screenWidth) return;
    const int32_t count =
        img.width < r->screenWidth - img.left ? img.width : r->screenWidth - img.left;
    uint32_t *dst = r->canvas + int64_t(y) * r->screenWidth + img.left;
    const uint32_t *palette = r->activePalette;
    if (img.transparent < 0) {
        for (int32_t x = 0; x < count; x++) dst[x] = palette[row[x]];
    } else {
        // Pixels of the transparent index are skipped, so the canvas shows through from earlier
        // frames.
        const uint8_t key = static_cast<uint8_t>(img.transparent);
        for (int32_t x = 0; x < count; x++)
            if (row[x] != key) dst[x] = palette[row[x]];
    }
}

// Decodes an image's LZW data into the canvas; the stream stands at the
// minimum code size. False for a bad or premature code stream.
bool DecodeImageData(vlGifReader *r, const vlGifImage &img) {
    vlByteStream *in = &r->in;
    if (AtEnd(in)) return false;
    const int32_t minSize = StreamReadU8(in);
    // Pixels are bytes that index a palette of 256 entries, so larger code sizes are refused.
    if (minSize > 8) return false;
    if (img.width == 0 || img.height == 0) return true;

    // Between codes fewer than width pixels wait in the buffer, and one string adds at most 4096,
    // so this size holds any string without further checks. The buffer is kept for later images
    // and replaced when a wider one comes.
    const int64_t needed = int64_t(img.width) + kMaxCodes;
    if (r->rowBufferSize < needed) {
        FreeMemory(r->rowBuffer);
        r->rowBuffer = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(needed), 0));
        r->rowBufferSize = r->rowBuffer != nullptr ? needed : 0;
        if (r->rowBuffer == nullptr) return false;
    }
    // With a minimum size of 8, the clear code is 256, the end code 257, the first free entry 258
    // and the first codes have 9 bits.
    const int32_t clear = 1 << minSize;
    const int32_t end = clear + 1;
    for (int32_t i = 0; i < clear; i++) {
        r->prefix[i] = 0;
        r->suffix[i] = static_cast<uint8_t>(i);
        r->first[i] = static_cast<uint8_t>(i);
        r->length[i] = 1;
    }
    int32_t nextFree = clear + 2;
    int32_t width = minSize + 1;
    // -1 means that no string precedes the code, as at the start and after a clear code. The next
    // code must then be a single pixel, and it adds no table entry.
    int32_t previous = -1;

    vlGifBitReader bits;
    bits.in = in;
    bits.bits = 0;
    bits.count = 0;
    bits.blockPos = 0;
    bits.blockLen = 0;
    uint8_t *buffer = r->rowBuffer;
    int64_t fill = 0;
    int32_t rowsDone = 0;
    while (rowsDone < img.height) {
        const int32_t code = ReadCode(&bits, width);
        // An end code before the last row makes the image fail, as does missing data.
        if (code < 0 || code == end) return false;
        if (code == clear) {
            nextFree = clear + 2;
            width = minSize + 1;
            previous = -1;
            continue;
        }
        if (previous < 0) {
            if (code >= clear) return false;
        } else {
            // A code may equal nextFree: it names the string that is being defined right now, the
            // previous string followed by its own first pixel. The entry is therefore added before
            // the string is written out. Larger codes have no meaning yet and are refused.
            if (code > nextFree) return false;
            // A full table adds nothing until the encoder sends a clear code.
            if (nextFree < kMaxCodes) {
                const uint8_t firstChar = code == nextFree ? r->first[previous] : r->first[code];
                r->prefix[nextFree] = static_cast<uint16_t>(previous);
                r->suffix[nextFree] = firstChar;
                // Keeping the first pixel and the length of each string saves a walk along the
                // prefix chain to find them.
                r->first[nextFree] = r->first[previous];
                r->length[nextFree] = static_cast<uint16_t>(r->length[previous] + 1);
                nextFree++;
                // Codes grow by one bit once the next entry no longer fits: when nextFree reaches
                // 512, codes have 10 bits. They stay at 12 bits when the table is full.
                if (nextFree == (1 << width) && width < 12) width++;
            }
        }
        previous = code;
        // Unwind the string backwards into place.
        const int32_t len = r->length[code];
        // The prefix chain yields the last pixel first, so writing starts at the string's end. The
        // length is known, so no reversal is needed.
        uint8_t *p = buffer + fill + len - 1;
        int32_t c = code;
        for (int32_t i = 0; i < len; i++) {
            *p-- = r->suffix[c];
            c = r->prefix[c];
        }
        fill += len;
        // One string can complete several rows. With width 10, 8 waiting pixels and a string of 15
        // make 23: two rows are drawn and 3 pixels move to the front. This keeps fill below the
        // width when the next code is read.
        if (fill >= img.width) {
            int64_t at = 0;
            while (fill - at >= img.width && rowsDone < img.height) {
                DrawImageRow(r, img, rowsDone++, buffer + at);
                at += img.width;
            }
            // ReadCode takes whole sub-blocks from the stream, so after the last row it stands at
            // a size byte, where SkipSubBlocks can carry on.
            if (rowsDone == img.height) break;
            std::memmove(buffer, buffer + at, static_cast<size_t>(fill - at));
            fill -= at;
        }
    }
    // The rest of the data up to its terminator (a file that ends here is
    // taken as it is).
    SkipSubBlocks(in);
    return true;
}

// Appends a frame-table entry, growing the table by 4096 entries.
bool AddFrameEntry(vlGifReader *r, int32_t delay, int32_t fullFrame, int64_t offset) {
    if (r->frameCount == r->frameCapacity) {
        const int64_t capacity = int64_t(r->frameCapacity) + kFrameTableStep;
        const int64_t bytes = capacity * int64_t(sizeof(vlGifFrameEntry));
        if (bytes > 0x7FFFFFFF) return false;
        vlGifFrameEntry *grown =
            static_cast<vlGifFrameEntry *>(AllocMemory(static_cast<int32_t>(bytes), 0));
        if (grown == nullptr) return false;
        // The old table is released after the copy; if the allocation fails, it still belongs to
        // the reader and FreeReader releases it.
        if (r->frames != nullptr)
            std::memcpy(grown, r->frames, size_t(r->frameCount) * sizeof(vlGifFrameEntry));
        FreeMemory(r->frames);
        r->frames = grown;
        r->frameCapacity = static_cast<int32_t>(capacity);
    }
    r->frames[r->frameCount++] = vlGifFrameEntry{delay, fullFrame, offset};
    return true;
}

// Draws frames from the stream's position until frame `target` has been
// drawn (its disposal left pending), or with target -1 every frame, adding
// each to the frame table. False when a frame cannot be read.
bool DecodeGifFrames(vlGifReader *r, int32_t target) {
    vlByteStream *in = &r->in;
    for (;;) {
        // The offset is taken before the extension blocks, so a later seek to it reads the frame's
        // graphic control again.
        const int64_t offset = static_cast<int64_t>(in->position);
        int32_t transparent = -1;
        int32_t disposal = 0;
        int32_t delay = 0;
        r->activePalette = r->globalPalette;
        for (;;) {
            // The end of the data is a normal end here, even if the target was not reached.
            // ReadGifFrame detects that case by comparing nextFrame.
            if (AtEnd(in)) return true;
            const uint8_t introducer = StreamReadU8(in);
            if (introducer == 0x3B) return true;
            if (introducer == 0x2C) break;
            // Bytes that start no known block are skipped one by one until an introducer turns up.
            if (introducer != 0x21) continue;
            if (AtEnd(in)) return false;
            const uint8_t label = StreamReadU8(in);
            if (label != 0xF9) {
                if (!SkipSubBlocks(in)) return false;
                continue;
            }
            // Graphic control: only its first four bytes count.
            uint8_t control[4] = {};
            int32_t kept = 0;
            for (;;) {
                if (AtEnd(in)) return false;
                const uint8_t size = StreamReadU8(in);
                if (size == 0) break;
                uint8_t data[255];
                if (!StreamRead(in, data, size)) return false;
                for (int32_t i = 0; i < size && kept < 4; i++) control[kept++] = data[i];
            }
            // A first byte of 0x09 gives both a transparent index, from its lowest bit, and
            // disposal 2. The delay has its low byte first.
            if (control[0] & 1) transparent = control[3];
            disposal = control[0] >> 2;
            delay = control[1] | control[2] << 8;
        }
        vlGifImage img;
        img.left = StreamReadU16LE(in);
        img.top = StreamReadU16LE(in);
        img.width = StreamReadU16LE(in);
        img.height = StreamReadU16LE(in);
        const uint8_t packed = StreamReadU8(in);
        if (in->failed) return false;
        img.interlaced = (packed & 0x40) != 0;
        img.transparent = transparent;
        // Such a frame does not depend on what the canvas held, so decoding can start with it.
        // Disposal 3 is excluded because it brings back the earlier content after the frame, which
        // a start at this point would not have.
        const bool covers = img.left == 0 && img.top == 0 && img.width == r->screenWidth &&
                            img.height == r->screenHeight && transparent < 0 && disposal != 3;
        // Just the pass made on opening, with target -1, fills the table; later passes use the
        // entries.
        if (target < 0 && !AddFrameEntry(r, delay, covers, offset)) return false;
        if (packed & 0x80) {
            if (!ReadColourTable(in, 2 << (packed & 7), r->localPalette)) return false;
            r->activePalette = r->localPalette;
        }
        // Stored before drawing because the disposal is applied afterwards, possibly by
        // ReadGifFrame in place of this loop.
        r->pendingTransparent = transparent;
        r->pendingDisposal = disposal;
        r->pendingLeft = img.left;
        r->pendingTop = img.top;
        r->pendingWidth = img.width;
        r->pendingHeight = img.height;
        // The background under the first frame, unless that frame covers
        // the whole screen anyway.
        if (r->backgroundPending) {
            if (!covers) FillCanvas(r, r->globalPalette[r->backgroundIndex]);
            r->backgroundPending = 0;
        }
        // A first frame with transparency and disposal 2 starts on the colour of its transparent
        // index, the one its disposal will restore. This replaces the background fill above and
        // needs the local palette to be chosen already.
        if (r->nextFrame == 0 && transparent >= 0 && disposal == 2)
            FillCanvas(r, r->activePalette[transparent]);
        if (disposal == 3) {
            // The save buffer is allocated for the first frame that needs it and then reused. The
            // area has to be copied before the image is drawn over it.
            if (r->saveBuffer == nullptr)
                r->saveBuffer = AllocPictureBuffer(r->screenWidth, r->screenHeight, 0);
            if (r->saveBuffer == nullptr) return false;
            CopyCanvasRect(r, ClipToScreen(r, img.left, img.top, img.width, img.height), true);
        }
        if (!DecodeImageData(r, img)) return false;
        r->nextFrame++;
        // Returning here leaves the target's disposal pending, so the canvas still shows the frame
        // as drawn. With target -1 the comparison is with 0, which nextFrame has already passed,
        // so each frame is drawn and disposed of.
        if (r->nextFrame == target + 1) return true;
        ApplyPendingDisposal(r);
    }
}

// Used once the file is open. Buffers not yet allocated, or a canvas handed to the caller, are
// NULL at this point.
void FreeReader(vlGifReader *r) {
    FreeMemory(r->frames);
    FreeMemory(r->canvas);
    FreeMemory(r->saveBuffer);
    FreeMemory(r->rowBuffer);
    CloseFileHandle(r->file);
    FreeMemory(r);
}

}  // namespace

vlErrorCode OpenGifReader(const char *fileName, int32_t sizeOnly, vlGifReader **reader,
                          int32_t *width, int32_t *height, int32_t *frameCount) {
    *reader = nullptr;
    vlGifReader *r = static_cast<vlGifReader *>(AllocMemory(sizeof(vlGifReader), 1));
    if (r == nullptr) return ERR_MEM;
    r->file = OpenFileHandle(fileName, FILEMODE_READ);
    if (r->file == nullptr) {
        FreeMemory(r);
        return ERR_READFILE;
    }
    InitFileStream(&r->in, r->file, 0, r->file->size > 0 ? uint64_t(r->file->size) : 0);
    uint8_t signature[6] = {};
    StreamRead(&r->in, signature, 6);
    r->screenWidth = StreamReadU16LE(&r->in);
    r->screenHeight = StreamReadU16LE(&r->in);
    const uint8_t flags = StreamReadU8(&r->in);
    r->backgroundIndex = StreamReadU8(&r->in);
    StreamReadU8(&r->in);  // aspect
    // The sixth signature character is not compared. A screen without area is refused before any
    // buffer is allocated.
    if (r->in.failed ||
        (std::memcmp(signature, "GIF87", 5) != 0 && std::memcmp(signature, "GIF89", 5) != 0) ||
        r->screenWidth == 0 || r->screenHeight == 0) {
        FreeReader(r);
        return ERR_LOADPICTURE2;
    }
    // A size query succeeds with *reader still NULL and leaves *frameCount unwritten.
    if (sizeOnly) {
        *width = r->screenWidth;
        *height = r->screenHeight;
        FreeReader(r);
        return 0;
    }
    r->canvas = AllocPictureBuffer(r->screenWidth, r->screenHeight, 0);
    if (r->canvas == nullptr) {
        FreeReader(r);
        return ERR_MEM;
    }
    // Without a global table the palette keeps the zeros of the cleared allocation, so the colours
    // are black.
    if ((flags & 0x80) && !ReadColourTable(&r->in, 2 << (flags & 7), r->globalPalette)) {
        FreeReader(r);
        return ERR_LOADPICTURE2;
    }
    r->backgroundPending = 1;
    r->firstFrameOffset = static_cast<int64_t>(r->in.position);
    r->nextFrame = 0;
    // This pass draws the whole animation, so one unreadable frame makes the open fail.
    if (!DecodeGifFrames(r, -1)) {
        FreeReader(r);
        return ERR_LOADPICTURE2;
    }
    r->frameCount = r->nextFrame;
    // The stream now stands behind the last frame. -1 matches no frame number, so the next request
    // that has to decode will seek first.
    r->nextFrame = -1;
    // The canvas shows the last frame with its disposal applied; when that
    // disposal changed nothing, the last frame can be handed out as it is.
    r->shownFrame = r->frameCount > 0 && r->pendingDisposal != 2 && r->pendingDisposal != 3
                        ? r->frameCount - 1
                        : -1;
    *width = r->screenWidth;
    *height = r->screenHeight;
    *frameCount = r->frameCount;
    *reader = r;
    return 0;
}

vlGifReader *OpenGifAnim(const char *fileName, int32_t *width, int32_t *height,
                         int32_t *frameCount, int32_t sizeOnly) {
    vlGifReader *reader = nullptr;
    int32_t frames = 0;
    if (OpenGifReader(fileName, sizeOnly, &reader, width, height, &frames) != 0) return nullptr;
    // NULL is returned for a failure and for a size query alike; the frame count is stored just
    // when there is a reader.
    if (reader != nullptr) *frameCount = frames;
    return reader;
}

namespace {

// GetGifFramePixels, or with `take` TakeGifFramePixels.
vlErrorCode ReadGifFrame(vlGifReader *r, int32_t frame, uint32_t **pixels, bool take) {
    *pixels = nullptr;
    // The canvas is NULL after a frame was taken, so further requests to this reader fail here.
    if (frame < 0 || frame >= r->frameCount || r->canvas == nullptr) return ERR_LOADPICTURE2;
    if (frame != r->shownFrame) {
        // An earlier pass may have run past the end of the data; the flag would make AtEnd stop
        // this one at once.
        r->in.failed = 0;
        // If the wanted frame is next, stream and canvas are ready for it. Otherwise decoding goes
        // back to the nearest full-screen frame: if 0 and 4 are such frames, a request for 6
        // decodes 4, 5 and 6.
        if (frame != r->nextFrame) {
            int32_t k = frame;
            while (k >= 0 && !r->frames[k].fullFrame) k--;
            if (k >= 0) {
                r->nextFrame = k;
                StreamSeek(&r->in, static_cast<uint64_t>(r->frames[k].offset));
            } else {
                // No full-screen frame comes before the wanted one, so decoding restarts at the
                // first frame, on a fresh background.
                r->backgroundPending = 1;
                r->nextFrame = 0;
                StreamSeek(&r->in, static_cast<uint64_t>(r->firstFrameOffset));
            }
        }
        // The canvas is about to change, so it must not pass for the old frame if decoding fails.
        r->shownFrame = -1;
        if (!DecodeGifFrames(r, frame) || r->nextFrame != frame + 1) {
            r->nextFrame = -1;  // the next call starts afresh
            return ERR_LOADPICTURE2;
        }
    }
    if (take) {
        *pixels = r->canvas;
        // The canvas itself goes to the caller without a copy. Clearing the pointer keeps
        // FreeReader from releasing memory the caller now holds.
        r->canvas = nullptr;
        return 0;
    }
    const int64_t count = int64_t(r->screenWidth) * r->screenHeight;
    uint32_t *out = AllocPictureBuffer(r->screenWidth, r->screenHeight, 0);
    if (out != nullptr) std::memcpy(out, r->canvas, size_t(count) * 4);
    // The copy has to be made before the disposal alters the canvas. If the disposal changes
    // nothing, the frame stays on view and a repeated request needs no decoding.
    if (frame != r->shownFrame) {
        ApplyPendingDisposal(r);
        if (r->pendingDisposal != 2 && r->pendingDisposal != 3) r->shownFrame = frame;
    }
    // Set even when the copy could not be allocated, because the canvas and stream have moved on
    // and the next request relies on their state.
    r->nextFrame = frame + 1;
    if (out == nullptr) return ERR_MEM;
    *pixels = out;
    return 0;
}

}  // namespace

vlErrorCode GetGifFramePixels(vlGifReader *reader, int32_t frame, uint32_t **pixels) {
    return ReadGifFrame(reader, frame, pixels, false);
}

vlErrorCode TakeGifFramePixels(vlGifReader *reader, int32_t frame, uint32_t **pixels) {
    return ReadGifFrame(reader, frame, pixels, true);
}

// Drops the error code; NULL stands for any failure.
uint32_t *GetGifFrame(vlGifReader *reader, int32_t frame) {
    uint32_t *pixels = nullptr;
    GetGifFramePixels(reader, frame, &pixels);
    return pixels;
}

int32_t GetGifFrameDelay(const vlGifReader *reader, int32_t frame) {
    if (frame < 0 || frame >= reader->frameCount) return 0;
    // The file stores hundredths of a second, so a delay of 10 is returned as 100 milliseconds.
    return reader->frames[frame].delay * 10;
}

void CloseGifAnim(vlGifReader *reader) {
    if (reader != nullptr) FreeReader(reader);
}
