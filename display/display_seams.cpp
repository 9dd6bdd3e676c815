// The display subsystem's parts that are not built yet, at the least that
// is true without them. Each owner replaces its definitions here when it
// lands.
#include "display/display_seams.h"

#include "runtime/core/object_registry.h"

// Sprites (the sprite library): none exists.
void FreeSpriteInstances(vlBGPic *) {}
int32_t SpritesOverlapRect(const vlBGPic *, int32_t, int32_t, int32_t, int32_t) { return 0; }
void RedrawPictureSprites(vlVmState *, vlBGPic *, vlBitMap *, int32_t, int32_t, int32_t, int32_t) {}
int32_t ConvertPreloadedSprites() { return 0; }
