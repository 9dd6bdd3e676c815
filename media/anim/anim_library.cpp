/*
 * Connects the anim commands to the script VM and the anim records to the display code.
 * RegisterAnimLibrary enters the command table and the constants, then fills the shared
 * gDisplayHooks, through which the display side reaches anims, and last registers the lists of
 * anims and anim streams. The command rows live in static storage because the registry goes on
 * using them after the call.
 */
#include "media/anim/anim_library.h"

#include "display/display_hooks.h"
#include "libs/library_registration.h"
#include "media/anim/anim_links.h"
#include "media/anim/anim_edit.h"
#include "media/anim/anim_load.h"
#include "media/anim/anim_playback.h"
#include "media/anim/anim_record.h"
#include "media/anim/anim_stream.h"
#include "media/anim/iff_anim_reader.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_aux.h"

namespace {

// The commands in the order of the library's command table.
const vlVmCommand kAnimCommands[] = {
    {"PlayAnim", CmdPlayAnim},
    {"FreeAnim", CmdFreeAnim},
    {"ScaleAnim", CmdScaleAnim},
    {"PlayAnimDisk", CmdPlayAnimDisk},
    {"LoadAnimFrame", CmdLoadAnimFrame},
    {"LoadAnim", CmdLoadAnim},
    {"IsAnim", CmdIsAnim},
    {"CreateAnim", CmdCreateAnim},
    {"CopyAnim", CmdCopyAnim},
    {"GetAnimFrame", CmdGetAnimFrame},
    {"DisplayAnimFrame", CmdDisplayAnimFrame},
    {"ModifyAnimFrames", CmdModifyAnimFrames},
    {"SelectAnim", CmdSelectAnim},
    {"SaveAnim", CmdSaveAnim},
    {"BeginAnimStream", CmdBeginAnimStream},
    {"WriteAnimFrame", CmdWriteAnimFrame},
    {"FinishAnimStream", CmdFinishAnimStream},
    {"SetAnimFrameDelay", CmdSetAnimFrameDelay},
    {nullptr, nullptr},
};
// Counts the closing null row too: 18 commands give 19 rows, so the registry's copy has space for
// the terminator.
constexpr int32_t kAnimCommandCount = sizeof kAnimCommands / sizeof kAnimCommands[0];

// The library registry keeps its own rows; they must live until shutdown.
vlCommandEntry gAnimLibraryRows[kAnimCommandCount];

const vlLibraryConstant kAnimConstants[] = {
    {"DEINTERLACE_DEFAULT", nullptr, DEINTERLACE_DEFAULT},
    {"DEINTERLACE_DOUBLE", nullptr, DEINTERLACE_DOUBLE},
    {nullptr, nullptr, 0},
};

}  // namespace

// Stops at the first error and undoes nothing: if a list cannot be registered, the commands,
// constants and hooks are already in place. The hooks are set only after the commands went in.
int32_t RegisterAnimLibrary(vlVmState *state) {
    vlErrorCode e = RegisterLibraryCommands(state, "anim", kAnimCommands, gAnimLibraryRows);
    if (e != 0) return e;
    RegisterLibraryConstants(state, kAnimConstants);
    gDisplayHooks.GetAnimFramePictures = GetAnimFramePicturesForDisplay;
    gDisplayHooks.GetAnimFrameTarget = GetAnimFrameTargetForDisplay;
    gDisplayHooks.FreeHiddenAnims = FreeHiddenAnims;
    gDisplayHooks.ModifyLayerAnimFrames = ModifyLayerAnimFramesForDisplay;
    gDisplayHooks.CreateLayerAnim = CreateLayerAnimForDisplay;
    gDisplayHooks.ReleaseLayerAnim = ReleaseLayerAnimForDisplay;
    gDisplayHooks.GetAnimAttribute = GetAnimAttributeForDisplay;
    e = RegisterObjectList(&gAnimList);
    return e != 0 ? e : RegisterObjectList(&gAnimStreamList);
}
