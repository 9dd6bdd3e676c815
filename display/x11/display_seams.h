// What the X windows call in the display library, the media library and
// the geometric image operations before those are built. Each keeps the
// name its owner gives it; display_seams.cpp says what fills it.
#pragma once

#include <cstdint>

struct vlDisplay;
struct vlVmState;
struct vlBitMap;

// Resets the display's input state after its window opened.
void ResetDisplayInput(vlDisplay *display);
// The size of the screen mode that a full-screen display asks for.
int32_t GetFullScreenSize(vlVmState *state, vlDisplay *display, int32_t *width, int32_t *height);

// One video rectangle shown on a display (its shown position plus the
// letterbox offsets, and its shown size).
struct vlVideoRect {
    int32_t x, y, width, height;
};
// Stores at most `capacity` rectangles of the videos that play or are
// paused on the display and returns their number. The video library
// installs it; until then the video list is empty (0).
typedef int32_t (*vlDisplayVideoRects)(const vlDisplay *display, vlVideoRect *out, int32_t capacity);
void SetDisplayVideoRectsHook(vlDisplayVideoRects hook);
int32_t DisplayVideoRects(const vlDisplay *display, vlVideoRect *out, int32_t capacity);

// Scales the width x height rectangle at (sx, sy) of `source` into the whole
// of `target`, smooth or nearest, without mask or alpha.
void ScaleBitMapForWindow(const vlBitMap *source, int32_t sx, int32_t sy, int32_t width, int32_t height,
                          vlBitMap *target, int32_t smooth);
