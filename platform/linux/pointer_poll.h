// The pointer-poll thread: with a connection of its own to the player's X
// display it asks for the pointer's root position every 20 ms and writes a
// WAKE_POINTER message into the wake-up pipe when the position changed.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>

// The last root position the thread reported (read and written only by it,
// atomic for the tests that look).
extern std::atomic<int32_t> gLastPointerX, gLastPointerY;

// Main thread. Starts the thread on the display `name` (NULL: DISPLAY);
// 0, or 1 when no thread could be started. A thread whose connection does
// not open ends at once; the player then runs without movement messages.
int32_t StartPointerPoll(const char *name);
// Main thread. Sets the stop flag and joins the thread; nothing when none
// runs.
void StopPointerPoll();
// True for the thread's own connection (for the X error handler).
bool IsPointerPollConnection(Display *display);
