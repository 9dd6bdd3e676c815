/*
 * Makes the sprite commands callable and puts the sprite list under the object registry.
 * RegisterSpriteLibrary enters the commands first and stops at an error, so the list is registered
 * only after the commands are in.
 */
#include "display/sprite/sprite_library.h"

#include "display/sprite/sprite_record.h"
#include "libs/library_registration.h"
#include "runtime/core/object_registry.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_aux.h"

namespace {

// The command table in its fixed order.
const vlVmCommand kSpriteCommands[] = {
    {"CreateSprite", CmdCreateSprite}, {"DisplaySprite", CmdDisplaySprite}, {"RemoveSprite", CmdRemoveSprite},
    {"FreeSprite", CmdFreeSprite},     {"LoadSprite", CmdLoadSprite},       {"ScaleSprite", CmdScaleSprite},
    {"CopySprite", CmdCopySprite},     {"FlipSprite", CmdFlipSprite},       {"RemoveSprites", CmdRemoveSprites},
    {nullptr, nullptr},
};
// Counts the null end row as well: nine commands give 10 rows.
constexpr int32_t kSpriteCommandCount = sizeof kSpriteCommands / sizeof kSpriteCommands[0];

// The library registry keeps its own rows; they must live until shutdown.
vlCommandEntry gSpriteLibraryRows[kSpriteCommandCount];

}  // namespace

int32_t RegisterSpriteLibrary(vlVmState *state) {
    vlErrorCode e = RegisterLibraryCommands(state, "sprite", kSpriteCommands, gSpriteLibraryRows);
    if (e != 0) return e;
    // The cast needs header to stay the first field of vlSprite.
    return RegisterObjectList(reinterpret_cast<vlObjectHeader **>(&gSpriteList));
}
