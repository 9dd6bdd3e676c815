// The X back-end (display connection, pointer-poll and requester threads)
// fills ShutdownPlatform once it is built; until then the player opens no
// display, so there is nothing to shut down.
#include "platform/linux/x_backend.h"

char gXServerName[256];

void ShutdownPlatform() {}
