// The display library's registration: command table, constants and the
// display list.
#include "display/library_registration.h"
#include "display/display_library.h"

#include <malloc.h>

#include "display/bgpic/bgpic_pictures.h"
#include "display/bgpic/bgpic_record.h"
#include "display/display_list.h"
#include "imaging/draw_state.h"
#include "platform/linux/mutex.h"
#include "runtime/core/object_registry.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_aux.h"

namespace {

// The display library's commands, in the order of its table.
const vlVmCommand kDisplayCommands[] = {
    {"ChangeDisplaySize", CmdChangeDisplaySize},
    {"SetTitle", CmdSetTitle},
    {"MoveDisplay", CmdMoveDisplay},
    {"HideDisplay", CmdHideDisplay},
    {"ShowDisplay", CmdShowDisplay},
    {"SetDisplayAttributes", CmdSetDisplayAttributes},
    {"CreateDisplay", CmdCreateDisplay},
    {"FreeDisplay", CmdFreeDisplay},
    {"OpenDisplay", CmdOpenDisplay},
    {"CloseDisplay", CmdCloseDisplay},
    {"SelectDisplay", CmdSelectDisplay},
    {"ActivateDisplay", CmdActivateDisplay},
    {"ChangeDisplayMode", CmdChangeDisplayMode},
    {"GetDisplayModes", CmdGetDisplayModes},
    {nullptr, nullptr},
};
constexpr int32_t kDisplayCommandCount = sizeof kDisplayCommands / sizeof kDisplayCommands[0];

const vlVmConstant kDisplayConstants[] = {
    {"DISPSTATE_OPEN", nullptr, 1},
    {"DISPSTATE_CLOSED", nullptr, 0},
    {"DISPSTATE_MINIMIZED", nullptr, 2},
    {"DISPMODE_FULLSCREEN", nullptr, 2},
    {"DISPMODE_WINDOWED", nullptr, 1},
    {"SCALEMODE_NONE", nullptr, 0},
    {"SCALEMODE_AUTO", nullptr, 1},
    {"SCALEMODE_LAYER", nullptr, 2},
    {"KEEPPOSITION", nullptr, 100000},
    {"ORIENTATION_NONE", nullptr, 0},
    {"ORIENTATION_PORTRAIT", nullptr, 1},
    {"ORIENTATION_LANDSCAPE", nullptr, 3},
    {"ORIENTATION_PORTRAITREV", nullptr, 2},
    {"ORIENTATION_LANDSCAPEREV", nullptr, 4},
    {"DENSITY_NONE", nullptr, 0},
    {"DENSITY_LOW", nullptr, 1},
    {"DENSITY_MEDIUM", nullptr, 2},
    {"DENSITY_HIGH", nullptr, 3},
    {nullptr, nullptr, 0},
};

// The library registry keeps its own rows; they must live until shutdown.
vlCommandEntry gDisplayLibraryRows[kDisplayCommandCount];

vlDisplay *CurrentDisplayHook() { return gCurrentDisplay; }

void OutputExtentHook(vlOutputExtent *extent) {
    *extent = vlOutputExtent{0, 0, 0, 0};
    const vlBGPic *target = gCurrentOutputTarget;
    if (!target) return;
    extent->width = target->shownWidth;
    extent->height = target->shownHeight;
}

const vlOutputHooks kOutputHooks = {CurrentDisplayHook, OutputExtentHook};


// Pictures, canvases and composites of several megabytes are freed and
// made anew at every size change of a display (a window the user drags
// larger resizes its picture many times a second). The C library would
// hand their pages back to the system at each free and fault them in again
// at the next allocation, which costs more than the scaling itself; the
// heap keeps up to 256 MB free instead, and blocks up to 64 MB (a 3840 x
// 2160 picture) come from it.
void KeepPictureMemory() {
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

}  // namespace

vlErrorCode RegisterDisplayLibrary(vlVmState *state) {
    KeepPictureMemory();
    if (!gDisplayListMutex && !(gDisplayListMutex = NewMutex())) return ERR_SEMAPHORE;
    vlErrorCode e =
        RegisterLibraryCommands(state, kDisplayCommands, gDisplayLibraryRows, kDisplayCommandCount, "display");
    if (e) return e;
    RegisterConstants(state, kDisplayConstants, 0);
    SetOutputHooks(&kOutputHooks);
    InstallDisplayEventServices();
    InstallPictureBitMapsHook();
    return RegisterObjectList(reinterpret_cast<vlObjectHeader **>(&gDisplayList));
}
