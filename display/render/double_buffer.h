// Double buffering: all drawing goes into an off-screen draw buffer of the
// display's size, and Flip copies what was drawn since the last flip into
// the window buffer (the display's scale size while it scales) and shows
// it. The display's pending rectangles record what was drawn. Only
// displays without layers, sprites, transparency, videos or a held refresh
// double buffer. Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlVmState;
struct vlDisplay;

// The script commands' cores, on the current display.
vlErrorCode BeginDoubleBuffer(vlVmState *state, int32_t hardware);
vlErrorCode FlipDoubleBuffer(vlVmState *state, int32_t vsync);
// Ends double buffering: the draw buffer becomes the canvas's picture (the
// window keeps the last flipped frame); ERR_NODOUBLEBUFFER when the display
// does not double buffer.
vlErrorCode StopDoubleBuffer(vlVmState *state, vlDisplay *display);
// Shows the window buffer (whole = 1).
void RefreshFromBackBuffer(vlDisplay *display, int32_t whole, int32_t blitFlags);
// Replaces the window buffer by a black one of the size and, unless noBlit,
// shows it. 0 or ERR_MEM.
vlErrorCode ResizeWindowBuffer(vlDisplay *display, int32_t width, int32_t height, int32_t noBlit);
