// The input event queue: 256 entries that the window system's pump, the
// display library and plug-ins fill with PostEvent (from any thread), and
// that the dispatcher, the wait commands and line input drain from the
// front. One recursive mutex (gEventQueueMutex) guards it; the queue itself
// never allocates. Entries older than the event time-out are dropped before
// every dispatch cycle.
#pragma once

#include <cstdint>

#include "platform/linux/time_locale.h"

struct vlVmState;
struct vlDisplay;

// Event types and their payloads (a, b, c; data).
enum vlEventType : uint32_t {
    EVT_LEFTMOUSE = 1,         // x, y, pressed flag
    EVT_RIGHTMOUSE = 2,        // x, y, pressed flag
    EVT_KEY = 3,               // pressed flag, second key value, key code
    EVT_MOVEWINDOW = 4,
    EVT_SIZEWINDOW = 5,
    EVT_INACTIVEWINDOW = 6,
    EVT_CLOSEWINDOW = 7,
    EVT_ACTIVEWINDOW = 8,
    EVT_HIDEWINDOW = 9,
    EVT_SHOWWINDOW = 10,
    EVT_WHEELUP = 11,          // x, y
    EVT_WHEELDOWN = 12,        // x, y
    EVT_MODESWITCH = 13,
    EVT_DROPFILES = 14,        // x, y; data: names, each ended by a zero byte, then an empty name
    EVT_CLIPBOARDCHANGE = 15,
    EVT_MIDMOUSE = 16,         // x, y, pressed flag
    EVT_ORIENTATION = 17,
    EVT_SHOWKEYBOARD = 18,
    EVT_HIDEKEYBOARD = 19,
    EVT_HOTKEY = 20,
    EVT_TRAYICON = 21,
    EVT_TOUCH = 22,            // x, y
    EVT_FIRST_PLUGIN = 23,     // plug-in types: data stays the plug-in's
};

constexpr int32_t VL_EVENT_QUEUE_SIZE = 256;

// The data of an event of this type belongs to the queue (and later to the
// reader that takes it), which frees it with FreeMemory.
inline bool EventOwnsData(uint32_t type) { return type < EVT_FIRST_PLUGIN; }

struct vlQueuedEvent {
    uint32_t type;
    int32_t a, b, c;
    vlTimeval stamp;     // when it was posted
    vlDisplay *display;  // NULL for plug-in events and after the display closed
    void *data;
};

// A decoded copy of an entry (ReadQueuedEvent).
struct vlEventInfo {
    vlDisplay *display;
    uint32_t type;
    int32_t x, y;
    int32_t down;      // mouse button or key pressed 1, released 0
    int32_t key;       // key code
    int32_t key2;      // second key value
    void *data;
};

// Entries 0 .. gEventQueueCount - 1 in posting order; read under the mutex.
extern vlQueuedEvent gEventQueue[VL_EVENT_QUEUE_SIZE];
extern int32_t gEventQueueCount;

// Appends an entry stamped with the current time. From the call on the
// queue owns the data (types 22 and below): an event that is dropped (the
// queue is full, or a size event of a display that scales itself) has its
// data freed here, so posters never free it. Any thread; a poster other
// than the main thread wakes the main thread when its post made the queue
// non-empty.
void PostEvent(vlDisplay *display, uint32_t type, int32_t a, int32_t b, int32_t c, void *data);

// Copies entry n into *info; returns n + 1, or 0 when n is not an entry in
// use. With take set the entry's data moves into the info (the caller then
// owns it). The caller holds the mutex while it walks the queue.
int32_t ReadQueuedEvent(vlVmState *state, int32_t n, vlEventInfo *info, int32_t take);

// Removes entries 0 .. n (n = -1: all), freeing their data; locks the mutex
// itself when `lock` is set. n beyond the entries in use removes them all.
int32_t RemoveQueuedEvents(vlVmState *state, int32_t n, int32_t lock);

// Removes the front of the queue up to the last entry older than the event
// time-out (gEventTimeout ms).
int32_t ExpireQueuedEvents(vlVmState *state);
// The same for a caller that holds the mutex.
int32_t ExpireQueuedEventsLocked(vlVmState *state);

// Forgets a display that is being closed: every entry that names it, and
// the dispatcher's current event and display cursor, no longer do.
void ForgetDisplayEvents(vlDisplay *display);

// The age in milliseconds of a time stamp at `now`, in signed 64 bits; a
// stamp after `now` (the clock was set back) is 0 ms old.
int64_t EventAgeMs(const vlTimeval *stamp, const vlTimeval *now);

// The clock of the time stamps and the expiry (the time of day, as
// GetTimeval gives it, at the kernel's tick); tests install their own. NULL
// restores the time of day. Any thread may read it.
typedef void (*vlEventClock)(vlTimeval *now);
void SetEventClock(vlEventClock clock);
// The current time by that clock.
void EventClockNow(vlTimeval *now);

// Remembers the calling thread as the main thread (the event library's
// registration), so that posts from other threads wake it.
void SetEventMainThread();
