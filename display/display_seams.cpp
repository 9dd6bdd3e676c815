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

// Sprites (the sprite library): none exists.
void FreeSpriteInstances(vlBGPic *) {}
int32_t SpritesOverlapRect(const vlBGPic *, int32_t, int32_t, int32_t, int32_t) { return 0; }
void RedrawPictureSprites(vlVmState *, vlBGPic *, vlBitMap *, int32_t, int32_t, int32_t, int32_t) {}
int32_t ConvertPreloadedSprites() { return 0; }
