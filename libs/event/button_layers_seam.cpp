// The layers library's side of layer buttons until it is built: there are
// no layers, so no layer button can be made and none of these is reached
// with a layer. The layers library replaces these definitions.
#include "libs/event/event_buttons.h"

bool ButtonLayerVisible(const vlLayer *) { return false; }

bool ButtonLayerHit(vlVmState *, int32_t, int32_t, const vlBGPicButton *) { return false; }

int32_t ButtonLayerPosition(const vlLayer *) { return -1; }

const char *ButtonLayerName(const vlLayer *) { return ""; }
