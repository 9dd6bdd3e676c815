// Screen modes: switching between full screen and windowed mode, and the
// list of modes.
#include <algorithm>

#include "display/display_library.h"
#include "display/display_list.h"
#include "display/x11/x11_window.h"
#include "imaging/positions.h"
#include "platform/linux/memory.h"
#include "runtime/core/applet.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/preload_pass.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/core/settings.h"
#include "runtime/vm/vm_aux.h"

namespace {

// Switches the screen between full screen and windowed mode and gives scripts the list of
// available modes. RebuildDisplaysForMode closes the open windows, frees the old backdrop through
// the script commands, switches the mode, builds a new backdrop where one is wanted and opens the
// windows again. Between closing and opening, reopenAfterModeChange and active carry each
// display's state, while gScreenModeSwitched remembers which mode is on.
void FreeByName(vlVmState *state, const char *command, vlObjectRef *ref) {
    if (ref->id || ref->handle) CallCommandByName(state, command, 0, 1, CALLARG_OBJECTREF, ref);
    *ref = vlObjectRef{0, nullptr};
}

}  // namespace

vlErrorCode RebuildDisplaysForMode(vlVmState *state, int32_t fullScreen, int32_t width, int32_t height) {
    // 1.
    if (fullScreen && gScreenModeSwitched && QueryAttr(nullptr, 14) == width && QueryAttr(nullptr, 15) == height)
        return 0;
    // Leaving early also spares the windows the recentring and the flag changes of step 6.
    if (!fullScreen && !gScreenModeSwitched) return 0;
    // 2.
    for (vlDisplay *d = gDisplayList; d; d = NextDisplay(d)) {
        if (d->windowState == DISPSTATE_CLOSED) {
            // Clears an old mark, so that a display closed before the switch stays closed after
            // it.
            d->reopenAfterModeChange = 0;
            continue;
        }
        // Kept across the close because step 6 passes it to OpenDisplayCore, which gives the input
        // focus back to the window that had it.
        const int32_t active = d->active;
        CloseDisplayCore(d, nullptr);
        d->active = active;
        d->reopenAfterModeChange = 1;
    }
    // 3.
    FreeByName(state, "FreeDisplay", &gBackdropDisplay);
    FreeByName(state, "FreeBGPic", &gBackdropBGPic);
    FreeByName(state, "FreeBrush", &gBackdropBrush);
    // 4.
    vlErrorCode e = fullScreen ? SwitchVideoMode(width, height, gCurrentDisplay) : RestoreVideoMode();
    if (e) return e;
    gScreenModeSwitched = fullScreen ? 1 : 0;
    // 5.
    vlBackdrop backdrop{};
    backdrop.brushFile = "";
    const vlAppletRecord *record = GetAppletRecord(state);
    const vlBackfillSettings *fill = record ? &record->display.backfill : nullptr;
    // The applet's backfill serves both modes unless full screen was chosen at start-up. Otherwise
    // full screen gets a plain backdrop in colour 0, from the zeroed struct, and windowed mode
    // gets none.
    if (fill && fill->type != BACKFILL_NONE && !gFullScreenChosen) {
        backdrop.kind = fill->type;
        backdrop.startColor = fill->startColor;
        backdrop.endColor = fill->endColor;
        backdrop.pictureX = fill->pictureX;
        backdrop.pictureY = fill->pictureY;
        backdrop.brushId = fill->brushId;
        backdrop.scalePicture = fill->scalePicture;
        backdrop.transparency = fill->transparentColor;
        backdrop.brushFile = fill->brushFile;
        backdrop.hideTitleBar = record->display.hideTitleBar > 0 ? 1 : 0;
    } else {
        backdrop.kind = fullScreen ? BACKFILL_COLOR : BACKFILL_NONE;
        backdrop.hideTitleBar = 1;
    }
    if (backdrop.kind != BACKFILL_NONE && (e = CreateBackdropDisplay(state, &backdrop))) return e;
    // 6.
    vlDisplay *backdropDisplay = nullptr;
    // The result can be ignored: on failure backdropDisplay is NULL and no display is treated as
    // the backdrop.
    if (gBackdropDisplay.id || gBackdropDisplay.handle) FindDisplay(&gBackdropDisplay, &backdropDisplay);
    for (vlDisplay *d = gDisplayList; d; d = NextDisplay(d)) {
        const bool isBackdrop = d == backdropDisplay;
        // Passes the displays marked in step 2 and a backdrop that is still closed.
        if (!d->reopenAfterModeChange && !(isBackdrop && d->windowState == DISPSTATE_CLOSED)) continue;
        d->reopenAfterModeChange = 0;
        if (!isBackdrop) {
            // Coordinates chosen for the old screen size may not fit the new one, so all but the
            // backdrop are centred.
            d->x = d->y = VL_POS_CENTER;
            if (fullScreen) {
                d->flags |= DISPF_BORDERLESS | DISPF_FIXED;
                d->flags &= ~DISPF_SIZEABLE;
            } else {
                d->flags &= ~(DISPF_BORDERLESS | DISPF_FIXED);
            }
        }
        if ((e = OpenDisplayCore(state, d, d->active))) return e;
    }
    return 0;
}

int32_t CmdChangeDisplayMode(vlVmState *state) {
    CheckArgCount(state, 1, 3);
    const int32_t mode = GetArgInteger(state, 1);
    if (mode == 1) return RebuildDisplaysForMode(state, 0, 0, 0);
    if (mode != 2) return ERR_WRONGUSAGE;
    // Missing arguments read as 0 and fail the next test, so mode 2 needs both sizes.
    const int32_t width = GetArgIntegerOpt(state, 2, 0), height = GetArgIntegerOpt(state, 3, 0);
    if (width <= 0 || height <= 0) return ERR_WRONGUSAGE;
    return RebuildDisplaysForMode(state, 1, width, height);
}

int32_t CmdGetDisplayModes(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    // The first call asks for the number of modes to size the array, the second fills it. From
    // there on the second call's count is the one that holds.
    const int32_t lines = ListVideoModes(nullptr, 0);
    if (lines <= 0) return ERR_NODISPMODES;
    vlVideoMode *modes = static_cast<vlVideoMode *>(AllocMemory(int32_t(sizeof(vlVideoMode)) * lines, 0));
    if (!modes) return ERR_MEM;
    const int32_t count = ListVideoModes(modes, lines);
    if (count <= 0) {
        FreeMemory(modes);
        return ERR_NODISPMODES;
    }
    // Sorts by width, then height: 800 x 600, 1024 x 600, 1024 x 768.
    std::sort(modes, modes + count, [](const vlVideoMode &a, const vlVideoMode &b) {
        return a.width != b.width ? a.width < b.width : a.height < b.height;
    });
    VmNewTable(state);
    for (int32_t i = 0; i < count; i++) {
        VmNewTable(state);
        SetFieldNumber(state, "width", modes[i].width);
        SetFieldNumber(state, "height", modes[i].height);
        // The entry's table is on top of the stack, so -2 is the list. Entries count from 0.
        VmRawSetIndex(state, -2, i);
    }
    FreeMemory(modes);
    return 1;
}
