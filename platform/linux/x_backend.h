// What the start-up and the shutdown call of the X back-end. Includes no X
// header (x11_platform.h holds the X state for the platform's own code).
#pragma once

#include "base/error_codes.h"

// The X display name of the "-xserver" option: at most 255 characters and
// a NUL; a first byte 0 means the default display (DISPLAY).
extern char gXServerName[256];

// Main thread, once, early in the start-up: binds the optional libraries,
// connects to the X display and starts the platform's threads. 0 or
// ERR_THREAD, ERR_XDISPLAY, ERR_PIXELFORMAT, ERR_PIPE, ERR_SIGNAL; a failing
// step leaves the earlier ones in place for ShutdownPlatform. A second call
// while started returns 0.
vlErrorCode InitPlatform();
// The last step of the shutdown: releases everything InitPlatform made.
// Safe after a failed InitPlatform and when called twice.
void ShutdownPlatform();
