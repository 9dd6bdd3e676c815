/*
 * Carries one plot from the pen's state to up to three planes: 32-bit pixels, mask bits and alpha
 * bytes. The clip test and the zero-level test come first and return before anything is written,
 * so a rejected plot leaves all planes as they were. The planes are then handled independently,
 * each with its own row length. Callers set the pen's level before the call, as it drives both the
 * blend and the alpha byte.
 */
#include "imaging/kernels/pen.h"

#include "imaging/bitmap.h"
#include "imaging/blit_contract.h"
#include "imaging/kernels/pixel_utils.h"

void PlotPenPixel(vlPen *pen, int32_t x, int32_t y) {
    if (pen->clipFlag) {
        // The sums run in 64 bits so a large clip origin plus size cannot wrap. Right and bottom
        // edges are exclusive: clipX 10 with clipWidth 5 admits columns 10 to 14.
        if (int64_t(x) >= int64_t(pen->clipX) + pen->clipWidth) return;
        if (int64_t(y) >= int64_t(pen->clipY) + pen->clipHeight) return;
        if (x < pen->clipX || y < pen->clipY) return;
        if (pen->clipMaskData) {
            const int64_t u = int64_t(x) - pen->clipX, v = int64_t(y) - pen->clipY;
            if (!(pen->clipMaskData[v * pen->clipMaskBytesPerRow + (u >> 3)] & (0x80 >> (u & 7))))
                return;
        }
    }
    // Zero coverage draws nothing: no pixel, no mask bit, no alpha byte.
    if (pen->level == 0) return;
#ifdef VL_CHECKED_BUILD
    CheckKernelContract("PlotPenPixel", x >= 0 && y >= 0, "plot at a negative coordinate");
    if (pen->bytesPerPixel == 4)
        CheckKernelContract("PlotPenPixel", x < pen->pixelsPerRow, "plot beyond the pixel row");
    if (pen->maskData)
        CheckKernelContract("PlotPenPixel", int64_t(x) < int64_t(pen->maskBytesPerRow) * 8,
                            "plot beyond the mask row");
    if (pen->alphaData)
        CheckKernelContract("PlotPenPixel", x < pen->alphaBytesPerRow, "plot beyond the alpha row");
#endif

    if (pen->bytesPerPixel == 4) {
        const int64_t at = int64_t(y) * pen->pixelsPerRow + x;
        uint32_t source = pen->pattern
                              ? pen->pattern[int64_t(y) * pen->patternPixelsPerRow + x]
                              : pen->colourPixel;
        // With an alpha channel the colour is stored whole, because the level goes into the alpha
        // byte; blending as well would apply the opacity twice.
        if (pen->level == 255 || pen->alphaData) {
            pen->pixels[at] = source;
        } else {
            // The pattern's channels overwrite the pen's red, green and blue and stay there after
            // the call.
            if (pen->pattern) {
                const uint32_t c = PixelToColor32(pen->pixelFormat, source);
                pen->red = int32_t((c >> 16) & 0xFF);
                pen->green = int32_t((c >> 8) & 0xFF);
                pen->blue = int32_t(c & 0xFF);
            }
            const uint32_t t = PixelToColor32(pen->pixelFormat, pen->pixels[at]);
            const int32_t tr = int32_t((t >> 16) & 0xFF), tg = int32_t((t >> 8) & 0xFF),
                          tb = int32_t(t & 0xFF);
            const int32_t level = pen->level;
            // The shift divides by 256: from 0 towards 200, level 128 gives 100, but level 255
            // would give 199, hence the direct store above.
            const int32_t r = tr + (((pen->red - tr) * level) >> 8);
            const int32_t g = tg + (((pen->green - tg) * level) >> 8);
            const int32_t b = tb + (((pen->blue - tb) * level) >> 8);
            const uint32_t colour =
                ((uint32_t(r) & 0xFF) << 16) | ((uint32_t(g) & 0xFF) << 8) | (uint32_t(b) & 0xFF);
            pen->pixels[at] = ColorToPixel32(pen->pixelFormat, colour);
        }
    }

    if (pen->maskData && pen->maskMode >= MASKVISIBLE && pen->maskMode <= MASKOR) {
        uint8_t &byte = pen->maskData[int64_t(y) * pen->maskBytesPerRow + (x >> 3)];
        const uint8_t bit = uint8_t(0x80u >> (x & 7));
        switch (pen->maskMode) {
        case MASKVISIBLE:
        case MASKVANILLACOPY:
        case MASKOR: byte |= bit; break;
        case MASKINVISIBLE: byte &= uint8_t(~bit); break;
        case MASKXOR: byte ^= bit; break;
        default: break;  // MASKAND leaves it
        }
    }

    if (pen->alphaData) pen->alphaData[int64_t(y) * pen->alphaBytesPerRow + x] = uint8_t(pen->level);
}
