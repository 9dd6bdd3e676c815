// The run-wide options of the windows that the event library's commands and
// the display code set: the quit inputs that the X event pump obeys and the
// frame-rate limit of the window blits. Main thread only.
#pragma once

#include <cstdint>

// 1 when Ctrl+C (gCtrlCBreak, initially 1), a left click (gLeftMouseQuit)
// or Escape (gEscapeQuit) ends the script.
extern int32_t gCtrlCBreak, gLeftMouseQuit, gEscapeQuit;
// Frames per second of LimitFrameRate (gFrameRateExplicit 1 when a script
// chose it, else it follows the screen's refresh rate gDefaultRefreshRate).
extern int32_t gFrameRateLimit, gFrameRateExplicit, gDefaultRefreshRate;

// Option 8: gCtrlCBreak, 9: gLeftMouseQuit, 10: gEscapeQuit, 16: the frame
// rate (0 follows the screen again). Other options change nothing. The
// display argument is not used on this platform.
void SetDisplayOption(void *display, int32_t key, int32_t value);
