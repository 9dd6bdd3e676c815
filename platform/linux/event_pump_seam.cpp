// The X event pump until the X back-end's connection and windows are
// built: there is no X connection, so there are no X events to pump and
// nothing asks to quit. The X back-end replaces this definition.
#include "platform/linux/event_pump.h"

int32_t PumpXEvents(vlVmState *) { return 0; }
