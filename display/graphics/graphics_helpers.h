// Image helpers of the graphics library that the display, brush, picture,
// layer and draw code share: tiling a texture over a rectangle, filling a
// rectangle with a gradient and completing a size given as KEEPASPRAT.
// The plane helpers (ScaleAlphaChannel, MaskToAlphaRect, CopyMask,
// CopyAlphaChannel) are the imaging engine's (imaging/plane_blits.h).
// Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlBitMap;
struct vlGradient;

// A width or height that keeps the picture's aspect.
constexpr int32_t KEEPASPRAT = 100000;

// Covers the width x height rectangle at (x, y) of the target with copies
// of the texture, starting inside the texture at the offsets (brought into
// the texture first: negative ones from its end). Bitmap mode: target and
// texture are vlBitMap records; direct mode: plain 32-bit pixel arrays, the
// target's rows `width` pixels long and the texture's `textureRowLength`.
// Nothing is drawn for an empty rectangle or texture.
void TileBitMap(void *target, int32_t x, int32_t y, int32_t width, int32_t height, const void *texture,
                int32_t offsetX, int32_t offsetY, int32_t textureWidth, int32_t textureHeight, int32_t direct,
                int32_t textureRowLength);

// Fills the rectangle of the bitmap with the gradient. A NULL bitmap writes
// "ERROR! DRAWGRADIENT() CALLED WITH DST=NULL!\n" to standard output.
void DrawGradient(vlBitMap *bitmap, int32_t x, int32_t y, int32_t width, int32_t height, const vlGradient *gradient);

// Completes a size of which one side is KEEPASPRAT from the original's
// aspect, rounding halves up. ERR_BADDIMENSIONS for a side of 0 or less or
// a result outside 1 .. 2^31 - 1; ERR_WRONGUSAGE when both sides are
// KEEPASPRAT. Sizes without KEEPASPRAT stay as they are.
vlErrorCode ResolveKeepAspect(int32_t originalWidth, int32_t originalHeight, int32_t *width, int32_t *height);
