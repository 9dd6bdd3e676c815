// The planes of the current output target as the draw commands write
// them: the display's canvas, a background picture's bitmap (layers mode),
// or the planes of a selected brush, mask or alpha channel (with SELMODE_COMBO
// all three), with the drawing area (the clip region's rectangle, else the
// whole target, kept inside the target) and the clip mask. Main thread only.
#pragma once

#include <cstdint>

struct vlDisplay;
struct vlBitMap;
struct vlMask;
struct vlAlphaChannel;
struct vlClipRegion;

struct vlDrawTarget {
    vlDisplay *display;
    int32_t kind;  // OUTPUT_...
    vlBitMap *bitmap;
    vlMask *mask;
    vlAlphaChannel *alpha;
    int32_t width, height;
    const vlClipRegion *clip;
    int32_t areaX, areaY, areaWidth, areaHeight;
};

// false when there is no current display or output target.
bool CurrentDrawTarget(vlDrawTarget *target);
// 1 when (x, y) lies in the drawing area and, with a clip mask, its bit is set.
bool DrawTargetVisible(const vlDrawTarget *target, int32_t x, int32_t y);
