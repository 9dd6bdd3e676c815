// Picture data as a picture reader hands it over: ARGB words of a size
// taken from the input. Builds the planes, converts back, flips, keys and
// blends them, checking the round trip on the way.
//
// Input: width (1 byte), height (1 byte), display format selector (1 byte),
// transparent colour (4 bytes, little-endian), then ARGB words (repeated to
// fill the picture).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/kernels/blend.h"
#include "imaging/kernels/pixel_utils.h"
#include "platform/linux/memory.h"

// One picture goes through the whole chain: planes are built from ARGB, converted back and
// compared, then flipped, blended and recoloured in place. Only the round trip is checked by
// value; the later steps just have to run without a fault.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 7) return 0;
    // Width is 0 to 79 and height 0 to 39, so empty pictures are tried too.
    const int32_t w = data[0] % 80, h = data[1] % 40;
    static const int32_t kFormats[] = {PIXFMT_ARGB32, PIXFMT_BGRA32, PIXFMT_RGBA32,
                                       PIXFMT_ABGR32, PIXFMT_R5G6B5, PIXFMT_RGB24};
    // This must be set before the bitmap is built, because the comparison below picks its colour
    // mask from the same global.
    gDisplayPixelFormat = kFormats[data[2] % 6];
    int32_t key;
    std::memcpy(&key, data + 3, 4);
    data += 7;
    size -= 7;

    // The key serves several choices: its low two bits add 0 to 3 padding words per row, bit 2
    // picks the flip direction and its low 24 bits are the colour replaced at the end.
    const int32_t stride = w + (key & 3);
    // The extra word keeps the vector from being empty when a side is 0.
    std::vector<uint32_t> argb(static_cast<size_t>(stride) * h + 1);
    for (size_t i = 0; i < argb.size(); ++i) {
        uint32_t v = 0;
        // Offsets wrap at the last whole word: with 10 bytes left the limit is 8, so words 0, 1
        // and 2 read offsets 0, 4 and 0. With fewer than 4 bytes the picture is all zero, which
        // also avoids a modulo by 0.
        if (size >= 4) std::memcpy(&v, data + (4 * i) % (size - size % 4), 4);
        argb[i] = v;
    }

    vlBitMap *bitmap = nullptr;
    vlMask *mask = nullptr;
    if (BitMapFromARGB(argb.data(), key, w, h, stride, nullptr, &bitmap, &mask) != 0) return 0;

    uint32_t *back = BitMapToARGB(bitmap, w, h);
    if (back) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint32_t in = argb[static_cast<size_t>(y) * stride + x] & 0xFFFFFF;
                const uint32_t out = back[static_cast<size_t>(y) * w + x] & 0xFFFFFF;
                // R5G6B5 keeps the top 5, 6 and 5 bits, so 0x123456 must come back as 0x103450
                // with the lost bits zero. For RGB24 the mask is 0, so the comparison expects 0
                // for every pixel.
                const uint32_t keep = gDisplayPixelFormat == PIXFMT_R5G6B5 ? 0xF8FCF8u
                                      : gDisplayPixelFormat == PIXFMT_RGB24 ? 0u
                                                                             : 0xFFFFFFu;
                if ((in & keep) != out) std::abort();
            }
        FreeMemory(back);
    }

    vlAlphaChannel *alpha = AllocAlphaChannel(w, h, 0);
    if (alpha) {
        ExtractAlphaFromARGB(argb.data(), w, h, stride, alpha->data, alpha->bytesPerRow);
        vlBitMapLock lock;
        if (LockBitMap(bitmap, &lock)) {
            // The scratch buffer holds one mask row, or a single byte when there is no mask.
            std::vector<uint8_t> scratch(mask ? mask->bytesPerRow : 1);
            vlFlipJob flip{};
            flip.pixels = lock.pixels;
            flip.width = w;
            flip.height = h;
            flip.pixelsPerRow = lock.pixelsPerRow;
            flip.maskData = mask ? mask->data : nullptr;
            flip.maskBytesPerRow = mask ? mask->bytesPerRow : 0;
            flip.alphaData = alpha->data;
            flip.alphaBytesPerRow = alpha->bytesPerRow;
            flip.horizontal = key & 4;
            flip.bytesPerPixel = lock.bytesPerPixel;
            flip.scratchRow = scratch.data();
            FlipPixels(&flip);

            // Blend the picture onto itself shifted by one row.
            if (h > 1) {
                // Source and target are the same pixels, so the rows overlap: rows 0 to h - 2 go
                // onto rows 1 to h - 1. Height h - 1 keeps the last target row inside the picture.
                vlAlphaBlendJob job{};
                job.srcPixels = lock.pixels;
                job.srcPixelsPerRow = lock.pixelsPerRow;
                job.dstPixels = lock.pixels;
                job.dstY = 1;
                job.dstPixelsPerRow = lock.pixelsPerRow;
                job.width = w;
                job.height = h - 1;
                job.planeData = alpha->data;
                job.planeBytesPerRow = alpha->bytesPerRow;
                job.pixelFormat = lock.pixelFormat;
                BlendPixelsThroughAlpha(&job);
                BltPixelsWhereAlpha(&job);
            }
            // The array is passed without a count; the all-ones word follows its single pair, key
            // colour to 0.
            const uint32_t pairs[] = {static_cast<uint32_t>(key) & 0xFFFFFF, 0, 0xFFFFFFFFu};
            ReplaceColorsInPixels(w, h, pairs, lock.pixels, lock.pixelsPerRow,
                                  ColorCompareMask(lock.pixelFormat));
            UnlockBitMap(&lock);
        }
        InvertPlaneBytes(alpha->data, h, alpha->bytesPerRow);
        FreeAlphaChannel(alpha);
    }
    FreeMask(mask);
    FreeBitMap(bitmap);
    return 0;
}
