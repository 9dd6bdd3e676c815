// The X event pump of the displays' windows. It turns what the X server
// reports about the player's windows into entries of the event library's
// queue (PostEvent) and into changes of the display records, and runs the
// window behaviour the player implements itself: dragging and sizing
// borderless windows by their regions, the Alt+Return switch between full
// screen and window, Ctrl+C, the quit inputs, drops of files and the
// answers to clipboard requests. It never blocks: it handles what is
// pending for at most 50 ms and returns, with gPumpOutOfTime set when
// events were left.
//
// The pump works on display records, so it lives beside the windows; the
// platform's waits, the line hook and the requesters reach it through
// gXInputHooks (platform/linux/event_pump.h), which InstallXInput fills.
// Main thread only.
#pragma once

#include <cstdint>

struct vlDisplay;
struct vlDisplayRegion;
struct vlVmState;

// One pump: 1 when the program is to quit (a close request of a display
// without a close handler, Ctrl+C, Escape or a left click with their quit
// options), which also sets gStopFlag; else 0. The word at errorOut is not
// changed (no step of the pump has an error to report).
int32_t PumpXEvents(int32_t *errorOut, vlVmState *state);

// Window zone codes of the size regions of borderless displays (the
// pointer shown for zone n is gEdgeCursors[n]).
enum : int32_t {
    ZONE_TOPLEFT = 0, ZONE_BOTTOMLEFT = 1, ZONE_TOPRIGHT = 2, ZONE_BOTTOMRIGHT = 3,
    ZONE_LEFT = 4, ZONE_RIGHT = 5, ZONE_TOP = 6, ZONE_BOTTOM = 7, ZONE_NONE = 8
};
// The zone of a size region, which depends on where the region lies on
// the display only; the point (x, y in window coordinates) gives the
// offsets the zone names: its distance from the region's left column (zones
// 0, 1, 4) or right column (2, 3, 5) in offsets[0], from its top row (0, 2,
// 6) or bottom row (1, 3, 7) in offsets[1]. The other offsets are left as
// they were.
int32_t HitTestWindowZone(const vlDisplay *display, int32_t x, int32_t y, const vlDisplayRegion *region,
                          int32_t offsets[2]);

// Installs the pump and the clipboard in gXInputHooks.
void InstallXInput();
