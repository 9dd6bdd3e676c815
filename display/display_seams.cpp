// The display subsystem's parts that are not built yet, at the least that
// is true without them. Each owner replaces its definitions here when it
// lands.
#include "display/display_seams.h"

#include "runtime/core/object_registry.h"

// Layers (the layers library and the layer redraw): no picture has layers,
// and drawing layers at another scale cannot be done yet.
void FreeAllLayers(vlVmState *, vlBGPic *, int32_t) {}
int32_t RedrawAllLayers(vlVmState *, vlDisplay *, vlBGPic *) { return ERR_NOLAYERS; }
int32_t RescaleLayersForScale(vlVmState *, vlDisplay *, vlBGPic *, int32_t) { return ERR_NOLAYERS; }
int32_t TurnLayersOn(vlVmState *, vlDisplay *) { return ERR_NOLAYERS; }
void DetachClipRegionFromLayers(vlClipRegion *) {}
int32_t CountLayers(vlBGPic *) { return 0; }
int32_t SetLayerXYFrame(vlVmState *, vlLayer *, int32_t, int32_t, int32_t, int32_t) { return ERR_NOLAYERS; }

// Layer redraw (the layer engine): no picture has layers, so no layer can
// be dirty.
void AddLayerDirtyRect(vlDisplay *, void *) {}

// Fonts (the text library): a display has no current font until it is
// built, so there is no default font to describe.
int32_t PushDisplayFontAttribute(vlVmState *, vlDisplay *, int32_t) { return ERR_DEFFONT; }
// Layers (the layers library): no picture has layers.
int32_t PushLayerAttribute(vlVmState *, vlBGPic *, int32_t, int32_t, int32_t) { return ERR_NOLAYERS; }
