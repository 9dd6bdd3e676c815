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

// Sprites (the sprite library): no sprite is on screen, so none is clipped.
void DetachClipRegionFromSprites(vlVmState *, vlBGPic *, const vlClipRegion *) {}
int32_t GetSpriteFrameBitMaps(vlVmState *, const vlObjectRef *ref, int32_t, vlBitMap **, vlMask **,
                              vlAlphaChannel **, int32_t *, int32_t *) {
    vlObjectHeader *found = nullptr;
    return FindObjectOrError(OBJ_SPRITE, ref, ERR_FINDSPRITE, &found);
}

// Fonts (the text library): a display has no current font until it is
// built, so there is no default font to describe.
int32_t PushDisplayFontAttribute(vlVmState *, vlDisplay *, int32_t) { return ERR_DEFFONT; }
