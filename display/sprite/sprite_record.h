// Sprites: multi-frame pictures shown on top of a display's background
// without layers. The sprite library keeps every sprite in gSpriteList
// (appended at the end); the on-screen instances of a sprite belong to the
// background picture that the display shows (its `sprites` list, in the
// order they were first shown, the last on top). A linked sprite shows the
// frames of other sprites (its chunks) without copying them. Sprites loaded
// by the preload list keep ARGB frames until the first display opens.
// Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "runtime/core/object_registry.h"

struct vlVmState;
struct vlBGPic;
struct vlBitMap;
struct vlMask;
struct vlAlphaChannel;
struct vlClipRegion;

struct vlSprite {
    vlObjectHeader header;  // type SPRITE (32)
    int32_t width, height;  // every frame's size
    int32_t frameCount;
    int32_t locked;         // raised while a background move job moves the sprite
    vlSprite **chunks;      // NULL, or the NULL-ended sprites whose frames this one shows
    int32_t transparentColour;  // the colour masks are made from at conversion; -1 none
    void *animFile;             // the file preloaded frames came from, until they are converted
    vlBitMap **bitmaps;
    vlMask **masks;
    vlAlphaChannel **alphas;
    uint32_t **framePixels;     // ARGB frames waiting for the first display; NULL after
};

struct vlSpriteInstance {
    vlSpriteInstance *next;
    vlObjectRef ref;  // the sprite's id pair
    int32_t x, y, width, height;
    int32_t frame;    // 1-based
    vlSprite *sprite;
    vlClipRegion *clip;  // the output's clip region when first shown, or NULL
};

extern vlSprite *gSpriteList;

inline vlSprite *NextSprite(const vlSprite *s) { return reinterpret_cast<vlSprite *>(s->header.next); }

// Flags of FindSprite.
enum : int32_t { FINDSPRITE_MODIFY = 1 };  // a locked sprite gives ERR_LOCKEDOBJ

// The first record with the id pair: 0, ERR_LOCKEDOBJ (with MODIFY),
// ERR_FINDARRAY for a handle, else ERR_FINDSPRITE with the id.
vlErrorCode FindSprite(const vlObjectRef *ref, vlSprite **out, int32_t flags);
// Appends a record that takes over the arrays (and the chunk list); a
// non-NULL handle in *ref asks for an automatic handle, written back.
// 0 or ERR_MEM (nothing taken over then).
vlErrorCode NewSprite(vlObjectRef *ref, int32_t width, int32_t height, void *animFile, uint32_t **framePixels,
                      vlBitMap **bitmaps, vlMask **masks, vlAlphaChannel **alphas, int32_t frameCount,
                      int32_t transparentColour, vlSprite **chunks, vlSprite **out);
// The record that holds frame n (0-based) and its pictures; NULL beyond
// the frames (a linked sprite walks its chunks).
vlSprite *GetSpriteFrame(const vlSprite *sprite, int32_t n, vlBitMap **bitmap, vlMask **mask,
                         vlAlphaChannel **alpha);
// Frees the pictures, arrays, file and object data, not the record.
void FreeSpriteData(vlVmState *state, vlSprite *sprite);
// Unlinks and frees the sprite of the reference, its instances on every
// background picture, and every linked sprite that shows its frames.
// 0, ERR_LOCKEDOBJ, ERR_FINDARRAY or ERR_FINDSPRITE.
vlErrorCode FreeSpriteRecord(vlVmState *state, const vlObjectRef *ref);
// Before an id is used again: a locked sprite gives ERR_LOCKEDOBJ; a
// missing one is an error only with reportMissing.
vlErrorCode FreeSpriteById(vlVmState *state, const vlObjectRef *ref, int32_t reportMissing);
// Shutdown: frees every sprite.
void FreeAllSprites(vlVmState *state);
// The preloaded sprites' ARGB frames become bitmaps: 0 or the first error.
int32_t MakePendingSpriteBitMaps();

// The number of sprites shown on the picture.
int32_t CountSpriteInstances(const vlBGPic *picture);
// 1 when some background picture shows the sprite.
int32_t IsSpriteShownAnywhere(const vlSprite *sprite);
// 1 when the sprite is a chunk of a linked sprite.
int32_t IsSpriteChunk(const vlSprite *sprite);
