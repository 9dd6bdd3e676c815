// Seam of the display library's frame pacing, which the network waits ask
// how long they may wait on a socket that makes no progress. The display
// library defines DisplayFrameMilliseconds from the current display's
// frame-rate limit once it is built (this file then goes); until then no
// display is open and a frame is 20 ms.
#include "libs/network/network_objects.h"

int32_t DisplayFrameMilliseconds(vlVmState *) { return 20; }
