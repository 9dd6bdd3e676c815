// The X back-end's start-up state and its shutdown.
#pragma once

// The X display name of the "-xserver" option: 255 characters and a NUL;
// a first byte 0 means the default display.
extern char gXServerName[256];

// Ends the X back-end: joysticks, pointer-poll thread, requester thread,
// cursors, visuals, the wake-up pipe and the display connection.
void ShutdownPlatform();
