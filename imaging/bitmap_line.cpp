// A solid one-pixel line on a bitmap through the pen plotter.
#include "imaging/bitmap.h"

#include "imaging/kernels/line.h"
#include "imaging/kernels/pen.h"

void DrawBitMapLine(vlBitMap *bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    uint32_t colour) {
    if (!bitmap) return;
    vlPen pen{};
    pen.pixels = reinterpret_cast<uint32_t *>(bitmap->pixels);
    pen.bytesPerPixel = bitmap->bytesPerPixel;
    pen.pixelsPerRow = bitmap->bytesPerPixel ? bitmap->bytesPerRow / bitmap->bytesPerPixel : 0;
    pen.pixelFormat = bitmap->pixelFormat;
    pen.width = 1;
    pen.level = 255;
    pen.baseLevel = 255;
    pen.colour = static_cast<int32_t>(colour & 0xFFFFFFu);
    pen.colourPixel = ConvertColorToPixel(colour, bitmap->pixelFormat);
    pen.red = static_cast<int32_t>((colour >> 16) & 0xFFu);
    pen.green = static_cast<int32_t>((colour >> 8) & 0xFFu);
    pen.blue = static_cast<int32_t>(colour & 0xFFu);
    // No pattern, no mask or alpha target, no clipping: the caller clips.
    DrawThickLine(&pen, x1, y1, x2, y2);
}
