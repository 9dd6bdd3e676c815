// The command library "sprite": sprites made, loaded, copied, scaled,
// flipped, shown on the current display, removed and freed. Main thread
// only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlVmState;
struct vlObjectRef;
struct vlSpriteInstance;

// Enters the command table, registers the library as "sprite" and
// registers gSpriteList with the object registry: 0 or ERR_MEM.
int32_t RegisterSpriteLibrary(vlVmState *state);

// The refusals of DisplaySprite, RemoveSprite and RemoveSprites (and of
// moving a sprite): a selected picture, brush, anim frame, mask or alpha
// channel, a double buffer, or layers. 0 when sprites may be shown.
vlErrorCode SpriteOutputError();
// The instance of the sprite on the current output's picture: 0,
// ERR_SPRITEONSCREEN2 (a handle) or ERR_SPRITEONSCREEN (the id).
vlErrorCode FindSpriteInstance(const vlObjectRef *ref, vlSpriteInstance **out);
// Shows the sprite at (x, y) (position constants allowed) with its frame
// (1-based; 0 the next one), refreshing what changed: 0 or an error.
vlErrorCode ShowSprite(vlVmState *state, const vlObjectRef *ref, int32_t x, int32_t y, int32_t frame);

int32_t CmdCreateSprite(vlVmState *state);
int32_t CmdDisplaySprite(vlVmState *state);
int32_t CmdRemoveSprite(vlVmState *state);
int32_t CmdFreeSprite(vlVmState *state);
int32_t CmdLoadSprite(vlVmState *state);
int32_t CmdScaleSprite(vlVmState *state);
int32_t CmdCopySprite(vlVmState *state);
int32_t CmdFlipSprite(vlVmState *state);
int32_t CmdRemoveSprites(vlVmState *state);
