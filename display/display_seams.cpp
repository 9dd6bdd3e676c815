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
void Redraw(vlVmState *, vlDisplay *, vlBGPic *, vlBitMap *, int32_t, int32_t, int32_t, int32_t, int32_t) {}

// Sprites (the sprite library): none exists.
void FreeSpriteInstances(vlBGPic *) {}
int32_t ConvertPreloadedSprites() { return 0; }

// Window output (the blit core and the display refresh): the window shows
// no picture yet.
void RefreshDisplay(vlVmState *, vlDisplay *, int32_t) {}
void BltToWindow(const vlBitMap *, int32_t, int32_t, vlDisplay *, int32_t, int32_t, int32_t, int32_t, int32_t) {}
