// Seams of the event library, which the line hook and the requesters call.
// The event library defines ServiceEvents once it is built; until then there
// is no window-system input to pump, so it reports nothing to do.
#include "platform/linux/event_seams.h"

int32_t ServiceEvents(vlVmState *, void *, int32_t *errorOut) {
    if (errorOut) *errorOut = 0;
    return 0;
}
