// The redraw of a picture's rectangle into the display's composite (the
// background, the layers from back to front, the sprites) and the lists of
// rectangles that wait to be put into a window. Main thread only.
#pragma once

#include <cstdint>

struct vlVmState;
struct vlDisplay;
struct vlBGPic;
struct vlBitMap;
struct vlRectVector;
struct vlMask;
struct vlAlphaChannel;
struct vlClipRegion;

// Flags of Redraw.
enum : int32_t {
    REDRAW_NOSPRITES = 1,
    REDRAW_SPRITESONLY = 2,  // no background and no layers
    REDRAW_CANVAS = 4,       // the background from the display's canvas
    REDRAW_CURRENT = 8,      // the background from the picture's current bitmap
    REDRAW_LOGICAL = 0x10    // the picture's logical size and its display-size bitmap
};

// A rectangle merged into another; every consumer skips it.
constexpr int32_t VL_RECT_MERGED = 100000;
// Growing lists add this many entries at a time.
constexpr int32_t VL_RECT_GROWTH = 1024;

// Composes the rectangle of the picture into a target of the picture's
// size. An empty or negative rectangle, or no target, logs its line and
// draws nothing.
void Redraw(vlVmState *state, vlDisplay *display, vlBGPic *picture, vlBitMap *target, int32_t x, int32_t y,
            int32_t width, int32_t height, int32_t flags);
// A rectangle of the current display's pending list (never growing): one
// covering the whole output target marks the list full; a full list takes
// nothing more.
void AddDirtyRect(int32_t x, int32_t y, int32_t width, int32_t height);
// Appends {x, y, x + width - 1, y + height - 1}; at capacity nothing
// happens unless `grow`, which adds 1024 entries first (an allocation
// failure drops the rectangle).
void RectVectorPush(vlRectVector *vector, int32_t x, int32_t y, int32_t width, int32_t height, int32_t grow);
// Every pair of rectangles that overlap or touch (no empty row or column
// between them) becomes one: the first takes the union, the second is
// marked merged.
void MergeRects(vlRectVector *vector);
// Appends to a growing list; when it cannot grow the last rectangle
// widens to cover the new one (the layer engine's list without any marks
// itself whole).
void PushLayerRect(vlRectVector *vector, int32_t x, int32_t y, int32_t width, int32_t height);
// One layer picture's rectangle into the target: through its mask or alpha
// channel and the clip region, mixed at 255 - transparency when that is
// not 0.
void DrawLayerPicture(vlVmState *state, vlBitMap *target, int32_t tx, int32_t ty, const vlBitMap *picture,
                      int32_t sx, int32_t sy, int32_t width, int32_t height, int32_t pictureWidth,
                      int32_t pictureHeight, int32_t targetWidth, int32_t targetHeight, const vlMask *mask,
                      const vlAlphaChannel *alpha, int32_t transparency, const vlClipRegion *clip);
// Frees the scratch plane of faded layer pictures (shutdown).
void FreeLayerRedrawScratch();
