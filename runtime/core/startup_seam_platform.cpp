// Seam of the X back-end's start-up and shutdown: the X display name buffer
// and ShutdownPlatform. The X back-end (display connection, pointer-poll and
// requester threads) defines both once it is built; until then the player
// opens no display, so there is nothing to shut down.
#include "runtime/core/startup_seams.h"

char gXServerName[256];

void ShutdownPlatform() {
    // Filled by the X back-end: joysticks, pointer-poll thread, requester
    // thread, cursors, visuals, the wake-up pipe and the display connection.
}
