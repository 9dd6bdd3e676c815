// The pen: one drawing target (32-bit pixels, an optional one-bit mask, an
// optional alpha channel, a clip rectangle with an optional clip mask) and
// one colour or texture, and the plotter that sets one pixel through it.
// The rasterisers of line.h and coverage.h feed the plotter.
//
// Contract: the plotter does not clip against the target's size. The
// caller passes coordinates inside the target, or sets the clip rectangle
// (clipFlag) to a rectangle inside the target. A checked build aborts on a
// plot at a negative coordinate or beyond a row.
#pragma once

#include <cstdint>

// Filled by the caller on its stack, zero-initialised first.
struct vlPen {
    uint32_t *pixels;           // target row 0, column 0
    int32_t pixelsPerRow;
    int32_t bytesPerPixel;      // pixels are written only when 4
    const uint32_t *pattern;    // texture indexed by target coordinates; NULL: the colour
    int32_t patternPixelsPerRow;
    uint8_t *maskData;          // target mask (NULL: none), most significant bit leftmost
    int32_t maskBytesPerRow;
    uint8_t *alphaData;         // target alpha channel (NULL: none)
    int32_t alphaBytesPerRow;
    int32_t width;              // pen width, DrawThickLine only
    int32_t pixelFormat;        // of the target, 10 to 13
    int32_t colour;             // 0xRRGGBB, kept for the caller
    uint32_t colourPixel;       // the colour in the target's pixel format
    int32_t level;              // opacity of the next plot, 0..255 (255: unblended)
    int32_t baseLevel;          // the pen's overall opacity, 0..255
    int32_t red;                // the colour's channels, used by the blend
    int32_t green;
    int32_t blue;
    int32_t clipFlag;           // non-zero: the clip rectangle and clip mask apply
    int32_t clipX;
    int32_t clipY;
    int32_t clipWidth;
    int32_t clipHeight;
    const uint8_t *clipMaskData;  // bit (0, 0) lies at (clipX, clipY); NULL: rectangle only
    int32_t clipMaskBytesPerRow;
    int32_t maskMode;           // MASKVISIBLE .. MASKOR: how a plot changes the mask bit
};

// Plots (x, y) at the pen's current level: clip test, then the pixel
// (stored at level 255 or when an alpha channel is present, else blended),
// the mask bit by the mask mode and the alpha byte (= the level). A plot at
// level 0 changes nothing at all, so the zero-coverage half of an
// anti-aliased step leaves its neighbour's pixel, mask bit and alpha alone.
void PlotPenPixel(vlPen *pen, int32_t x, int32_t y);
