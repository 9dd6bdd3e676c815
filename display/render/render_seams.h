// What the render core and the brush library call in the graphics library
// that is not built yet, each by the name its owner gives it.
// render_seams.cpp holds the least that is true without the owner and says
// who fills it; the owner replaces the definitions when it lands.
#pragma once

#include <cstdint>

struct vlDrawTransform;
struct vlDrawTags;

// ---- Graphics library: the draw-tag defaults ----------------------------
// Copies the default vlDrawTransform (identity matrix, scales 1, no size,
// no rotation, anchors 0) and the default vlDrawTags (all off; shadow
// colour 0x80000000, size 4, direction SHDWSOUTHEAST, radius 5, sigma
// 5 / 3; border size 2), which SetDrawTagsDefault changes.
void CopyDefaultLayerStyle(vlDrawTransform *transform);
void CopyDefaultLayerEffects(vlDrawTags *tags);

// ---- Blit core and dirty rectangles ----------------------------------------
struct vlVmState;
struct vlBitMap;
struct vlMask;
struct vlAlphaChannel;
struct vlClipRegion;
struct vlRectVector;

// Puts a picture (with its mask or alpha channel) onto the current output
// target: target NULL = the display (canvas and window), else the given
// bitmap, with the selected mask and alpha channel kept in step.
void SafeBlt(vlVmState *state, const vlBitMap *source, int32_t sx, int32_t sy, vlBitMap *target, int32_t tx,
             int32_t ty, int32_t width, int32_t height, int32_t sourceWidth, int32_t sourceHeight,
             int32_t targetWidth, int32_t targetHeight, int32_t flags, const vlMask *mask,
             const vlAlphaChannel *alpha, const vlClipRegion *clip);
// Appends the rectangle to the current display's pending rectangles (a
// rectangle that covers the whole output marks them full).
void AddDirtyRect(int32_t x, int32_t y, int32_t width, int32_t height);
// Joins overlapping and touching pending rectangles (the joined ones get
// x1 = 100000).
void MergeRects(vlRectVector *rects);
// Waits for the next frame of the current display.
void WaitDisplayFrame(vlVmState *state);
