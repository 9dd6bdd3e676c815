// The graphics library's release of background drawing jobs when the
// displays they draw on go away. Main thread only.
#pragma once

struct vlVmState;
struct vlDisplay;

// Removes every job of the display (every job when display is NULL): its
// free callback with flag 0, its object data list and its record.
void FreeAsyncDraws(vlVmState *state, vlDisplay *display = nullptr);
