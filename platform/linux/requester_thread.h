// The requester thread: it shows the requests of requester.h as GTK 2
// dialogs and keeps GTK's own event processing running between them. It
// runs only when GTK 2, GLib and GObject are bound and GTK opened its
// connection (gGtkInitialised); every GTK call of the player is made on
// it. Texts cross from the player's ISO-8859-1 to GTK's UTF-8 and back;
// file names keep the file system's bytes.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <pthread.h>

#include "base/error_codes.h"

extern pthread_t gRequesterThread;  // 0 when not running
extern std::atomic<int32_t> gRequesterStop;

// Main thread, during the platform start-up: starts the thread, which also
// opens a connection of its own to the display `name` (NULL: DISPLAY) for
// the dialogs' transient hints, and sets gGtkAvailable. 0 or ERR_THREAD.
vlErrorCode StartRequesterThread(const char *name);
// Main thread, during the shutdown: stops and joins the thread; clears
// gGtkAvailable. Nothing when none runs.
void StopRequesterThread();
// True for the thread's own connection (for the X error handler).
bool IsRequesterConnection(Display *display);

// Test tooling: called on the requester thread with each dialog (a
// GtkWidget) once it is built, just before it runs.
extern void (*gRequesterDialogHook)(int32_t type, void *dialog);
