// The layers library's side of layer buttons, through the hooks it
// installs; without them there are no layers, so no layer button can be
// made and none of these is reached with a layer.
#include "libs/event/event_buttons.h"

vlButtonLayerHooks gButtonLayerHooks = {};

vlLayer *FindButtonLayer(vlVmState *state, int32_t argIndex) {
    return gButtonLayerHooks.FindButtonLayer ? gButtonLayerHooks.FindButtonLayer(state, argIndex) : nullptr;
}

bool ButtonLayerVisible(const vlLayer *layer) {
    return gButtonLayerHooks.ButtonLayerVisible && gButtonLayerHooks.ButtonLayerVisible(layer);
}

bool ButtonLayerHit(vlVmState *state, int32_t x, int32_t y, const vlBGPicButton *button) {
    return gButtonLayerHooks.ButtonLayerHit && gButtonLayerHooks.ButtonLayerHit(state, x, y, button);
}

int32_t ButtonLayerPosition(const vlLayer *layer) {
    return gButtonLayerHooks.ButtonLayerPosition ? gButtonLayerHooks.ButtonLayerPosition(layer) : -1;
}

const char *ButtonLayerName(const vlLayer *layer) {
    return gButtonLayerHooks.ButtonLayerName ? gButtonLayerHooks.ButtonLayerName(layer) : "";
}
