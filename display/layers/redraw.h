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

// Redraws a rectangle of the current display's picture into its composite
// and puts it out (the window, or the back buffer while double buffering);
// the rectangle is cut to the current output's size.
void RefreshDisplayRect(vlVmState *state, int32_t x, int32_t y, int32_t width, int32_t height);
