// 16-bit pixel conversions and the plane utilities: alpha extraction, colour
// keys, colour replacement, flips and plane inversion.
#include "imaging/kernels/pixel_utils.h"

#include <algorithm>
#include <cstring>

#include "imaging/kernels/mask_bits.h"

namespace {

// Only the low 16 bits take part, and a second swap restores them, so one helper serves both
// directions.
uint32_t Swap16(uint32_t v) { return ((v & 0xFFu) << 8) | ((v >> 8) & 0xFFu); }

}  // namespace

// Channels are split out of RGB565 first and packed again in the format's order; byte-swapped
// formats are packed normally and swapped last. Full green, 0x07E0, is 63, which R5G5B5 halves to
// 31 and stores as 0x03E0.
uint32_t Rgb565ToPixel16(int32_t format, uint32_t value) {
    const uint32_t r = (value >> 11) & 0x1Fu;
    const uint32_t g = (value >> 5) & 0x3Fu;
    const uint32_t b = value & 0x1Fu;
    switch (format) {
    case PIXFMT_R5G5B5: return r << 10 | (g >> 1) << 5 | b;
    case PIXFMT_B5G5R5: return b << 10 | (g >> 1) << 5 | r;
    case PIXFMT_R5G5B5_SWAPPED: return Swap16(r << 10 | (g >> 1) << 5 | b);
    case PIXFMT_B5G5R5_SWAPPED: return Swap16(b << 10 | (g >> 1) << 5 | r);
    case PIXFMT_R5G6B5: return value;
    case PIXFMT_B5G6R5: return b << 11 | g << 5 | r;
    case PIXFMT_R5G6B5_SWAPPED: return Swap16(value);
    case PIXFMT_B5G6R5_SWAPPED: return Swap16(b << 11 | g << 5 | r);
    default: return value;
    }
}

uint32_t Pixel16ToRgb565(int32_t format, uint32_t value) {
    // Undoing the byte swap first lets each swapped format share the unpacking case of its plain
    // counterpart below.
    switch (format) {
    case PIXFMT_R5G5B5_SWAPPED:
    case PIXFMT_B5G5R5_SWAPPED:
    case PIXFMT_R5G6B5_SWAPPED:
    case PIXFMT_B5G6R5_SWAPPED: value = Swap16(value); break;
    default: break;
    }
    switch (format) {
    case PIXFMT_R5G5B5:
    case PIXFMT_R5G5B5_SWAPPED:
        // Shifting green by 6 instead of 5 puts its five bits at the top of the six-bit field, so
        // 31 becomes 62 and white 0x7FFF comes back as 0xFFDF. Bit 15 of the input is ignored.
        return ((value >> 10) & 0x1Fu) << 11 | ((value >> 5) & 0x1Fu) << 6 | (value & 0x1Fu);
    case PIXFMT_B5G5R5:
    case PIXFMT_B5G5R5_SWAPPED:
        return (value & 0x1Fu) << 11 | ((value >> 5) & 0x1Fu) << 6 | ((value >> 10) & 0x1Fu);
    case PIXFMT_R5G6B5:
    case PIXFMT_R5G6B5_SWAPPED: return value;
    case PIXFMT_B5G6R5:
    case PIXFMT_B5G6R5_SWAPPED:
        // Green already sits in the middle six bits of both layouts, so it is masked in place and
        // only red and blue trade ends.
        return (value & 0x1Fu) << 11 | (value & 0x7E0u) | ((value >> 11) & 0x1Fu);
    default: return value;
    }
}

void ExtractAlphaFromARGB(const uint32_t *argb, int32_t width, int32_t height,
                          int32_t argbPixelsPerRow, uint8_t *plane, int32_t planeBytesPerRow) {
    for (int32_t y = 0; y < height; ++y) {
        // The row offset is computed in pointer width, since a 32-bit product of row and stride
        // could overflow on large planes.
        const uint32_t *src = argb + static_cast<intptr_t>(y) * argbPixelsPerRow;
        uint8_t *dst = plane + static_cast<intptr_t>(y) * planeBytesPerRow;
        for (int32_t x = 0; x < width; ++x) dst[x] = static_cast<uint8_t>(src[x] >> 24);
    }
}

void MaskFromColorKey(const uint32_t *pixels, uint8_t *maskData, int32_t width, int32_t height,
                      int32_t maskBytesPerRow, uint32_t keyPixel, int32_t pixelsPerRow,
                      uint32_t compareMask) {
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t *src = pixels + static_cast<intptr_t>(y) * pixelsPerRow;
        uint8_t *dst = maskData + static_cast<intptr_t>(y) * maskBytesPerRow;
        for (int32_t x0 = 0; x0 < width; x0 += 8) {
            const int32_t n = std::min(8, width - x0);
            // Eight pixels are gathered before the mask byte is written once. The touched bits
            // mark which of them belong to the row: at width 10 the second byte has n = 2 and
            // touched = 0xC0, so its low six bits survive.
            uint8_t bits = 0;
            uint8_t touched = 0;
            for (int32_t i = 0; i < n; ++i) {
                const uint8_t bit = static_cast<uint8_t>(0x80u >> i);
                touched |= bit;
                // Only the pixel is masked, not the key. A key with bits set outside compareMask
                // therefore matches nothing, and every mask bit in the width is set.
                if ((src[x0 + i] & compareMask) != keyPixel) bits |= bit;
            }
            uint8_t &byte = dst[x0 >> 3];
            byte = static_cast<uint8_t>((byte & ~touched) | bits);
        }
    }
}

void ReplaceColorsInPixels(int32_t width, int32_t height, const uint32_t *pairs,
                           uint32_t *pixels, int32_t pixelsPerRow, uint32_t compareMask) {
    if (pairs[0] == 0xFFFFFFFFu) return;
    for (int32_t y = 0; y < height; ++y) {
        uint32_t *row = pixels + static_cast<intptr_t>(y) * pixelsPerRow;
        for (int32_t x = 0; x < width; ++x) {
            uint32_t v = row[x];
            for (const uint32_t *p = pairs; p[0] != 0xFFFFFFFFu; p += 2) {
                // The whole word is replaced, including the byte that compareMask ignores. Because
                // v carries on through the list, pairs {1, 2}, {2, 3} turn a 1 into 3.
                if (p[0] == (v & compareMask)) v = p[1];
            }
            row[x] = v;
        }
    }
}

namespace {

// Exchanges two rows through a fixed stack buffer, so no row length needs an allocation: 600 bytes
// go as 256, 256 and 88. The rows must not overlap, as memcpy requires.
void SwapRows(uint8_t *a, uint8_t *b, size_t bytes) {
    uint8_t tmp[256];
    while (bytes > 0) {
        const size_t n = std::min(bytes, sizeof tmp);
        std::memcpy(tmp, a, n);
        std::memcpy(a, b, n);
        std::memcpy(b, tmp, n);
        a += n;
        b += n;
        bytes -= n;
    }
}

void FlipHorizontal(const vlFlipJob *job) {
    const int32_t w = job->width;
    for (int32_t y = 0; y < job->height; ++y) {
        if (job->bytesPerPixel == 4) {
            uint32_t *row = job->pixels + static_cast<intptr_t>(y) * job->pixelsPerRow;
            std::reverse(row, row + w);
        }
        if (job->maskData) {
            uint8_t *row = job->maskData + static_cast<intptr_t>(y) * job->maskBytesPerRow;
            // Bit j takes the old bit w - 1 - j; the bits beyond the width keep
            // their values. With a scratch row the old row is read from a copy,
            // without one the pairs of bits are exchanged in place.
            if (job->scratchRow) {
                // The full mask stride is copied, not just the bytes the width covers, so the
                // scratch row must hold that many bytes.
                std::memcpy(job->scratchRow, row, static_cast<size_t>(job->maskBytesPerRow));
                for (int32_t j = 0; j < w; ++j) SetMaskBit(row, j, MaskBit(job->scratchRow, w - 1 - j));
            } else {
                // Stopping at half the width keeps pairs from being exchanged back. Width 5 swaps
                // bits 0 and 4, then 1 and 3, and leaves the middle bit alone.
                for (int32_t j = 0; j < w / 2; ++j) {
                    const int left = MaskBit(row, j);
                    SetMaskBit(row, j, MaskBit(row, w - 1 - j));
                    SetMaskBit(row, w - 1 - j, left);
                }
            }
        }
        if (job->alphaData) {
            uint8_t *row = job->alphaData + static_cast<intptr_t>(y) * job->alphaBytesPerRow;
            std::reverse(row, row + w);
        }
    }
}

void FlipVertical(const vlFlipJob *job) {
    const int32_t h = job->height;
    // Row i trades with its mirror k, and i stays below k, so the two never coincide; the middle
    // row of an odd height stays put.
    for (int32_t i = 0; i < h / 2; ++i) {
        const int32_t k = h - 1 - i;
        if (job->bytesPerPixel == 4) {
            SwapRows(reinterpret_cast<uint8_t *>(job->pixels + static_cast<intptr_t>(i) * job->pixelsPerRow),
                     reinterpret_cast<uint8_t *>(job->pixels + static_cast<intptr_t>(k) * job->pixelsPerRow),
                     static_cast<size_t>(job->width) * 4);
        }
        // Mask rows move by their full stride, so bits beyond the width travel with their row,
        // whereas pixels and alpha move only the width.
        if (job->maskData) {
            SwapRows(job->maskData + static_cast<intptr_t>(i) * job->maskBytesPerRow,
                     job->maskData + static_cast<intptr_t>(k) * job->maskBytesPerRow,
                     static_cast<size_t>(job->maskBytesPerRow));
        }
        if (job->alphaData) {
            SwapRows(job->alphaData + static_cast<intptr_t>(i) * job->alphaBytesPerRow,
                     job->alphaData + static_cast<intptr_t>(k) * job->alphaBytesPerRow,
                     static_cast<size_t>(job->width));
        }
    }
}

}  // namespace

void FlipPixels(const vlFlipJob *job) {
    // An empty or negative size must stop here, because the row reversals and the byte counts
    // below need a width that is not negative.
    if (job->width <= 0 || job->height <= 0) return;
    if (job->horizontal)
        FlipHorizontal(job);
    else
        FlipVertical(job);
}

// Rows are inverted over their full stride, so padding beyond the visible width changes too.
// Calling it twice restores the plane.
void InvertPlaneBytes(uint8_t *data, int32_t rows, int32_t bytesPerRow) {
    if (bytesPerRow <= 0) return;
    for (int32_t y = 0; y < rows; ++y) {
        uint8_t *p = data + static_cast<intptr_t>(y) * bytesPerRow;
        uint8_t *end = p + bytesPerRow;
        // Byte by byte up to the first 4-byte boundary, then four at a time.
        while (p < end && (reinterpret_cast<uintptr_t>(p) & 3u) != 0) {
            *p = static_cast<uint8_t>(~*p);
            ++p;
        }
        for (; end - p >= 4; p += 4) {
            uint32_t w;
            // Going through memcpy avoids reading bytes as a differently typed object.
            // Complementing works bit by bit, so the machine's byte order does not matter.
            std::memcpy(&w, p, 4);
            w = ~w;
            std::memcpy(p, &w, 4);
        }
        // At most three bytes remain here. A 10-byte row starting one past a 4-byte boundary takes
        // three single bytes, one word, then three more bytes.
        for (; p < end; ++p) *p = static_cast<uint8_t>(~*p);
    }
}
