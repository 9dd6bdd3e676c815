// Snapshots of the window, the display's picture or the desktop, saved
// through the image savers. Main thread only.
#pragma once

#include <cstdint>

struct vlVmState;

// Snapshot modes.
enum : int32_t { SNAPWINDOW = 0, SNAPDISPLAY = 1, SNAPDESKTOP = 2 };

// SaveSnapshot(file [, mode [, format [, quality | {quality, colors, dither}]]]).
int32_t CmdSaveSnapshot(vlVmState *state);
