// Screen modes through XF86VidMode: the mode list, switching to the
// smallest mode that holds a size, and restoring the desktop's mode.
#include <cstring>

#include "display/display_record.h"
#include "display/display_library.h"
#include "display/x11/x11_window.h"
#include "platform/linux/optional_libs_x11.h"
#include "platform/linux/x11_platform.h"
#include "runtime/core/applet.h"
#include "base/error_codes.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/core/settings.h"

int32_t gVidModeQueried = 0;

namespace {

XF86VidModeModeInfo gSavedVideoMode;
int32_t gSavedScreenWidth = 0, gSavedScreenHeight = 0;
int32_t gVideoModeSaved = 0;

// Only a successful query is remembered in gVidModeQueried. After a failed one the next call asks
// the server again, so each caller must be ready for false.
bool VidModeAvailable() {
    if (!gXDisplay || !gXvidmode.complete) return false;
    if (!gVidModeQueried) {
        int eventBase = 0, errorBase = 0;
        if (!gXvidmode.XF86VidModeQueryExtension(gXDisplay, &eventBase, &errorBase)) return false;
        gVidModeQueried = 1;
    }
    return true;
}

}  // namespace

// With a null list the raw count is returned, repeated sizes included. With a list each size is
// stored once. Modes 1024x768, 1024x768 and 800x600 therefore give 3 without a list and 2 with
// room for them, which makes the first number an upper bound for the allocation.
int32_t ListVideoModes(vlVideoMode *list, int32_t capacity) {
    if (!VidModeAvailable()) return 0;
    int count = 0;
    XF86VidModeModeInfo **modes = nullptr;
    if (!gXvidmode.XF86VidModeGetAllModeLines(gXDisplay, gXScreen, &count, &modes) || !modes) return 0;
    int32_t result = count;
    if (list) {
        int32_t n = 0;
        for (int i = 0; i < count; i++) {
            vlVideoMode mode{modes[i]->hdisplay, modes[i]->vdisplay};
            bool listed = false;
            for (int32_t j = 0; j < n && !listed; j++) listed = list[j].width == mode.width && list[j].height == mode.height;
            // Repeated sizes are skipped before the capacity test, so they never use up a slot.
            if (listed) continue;
            if (n >= capacity) break;
            list[n++] = mode;
        }
        result = n;
    }
    XFree(modes);
    return result;
}

int32_t SwitchVideoMode(int32_t width, int32_t height, vlDisplay *) {
    if (!VidModeAvailable()) return ERR_XF86VIDMODEEXT;
    int count = 0;
    XF86VidModeModeInfo **modes = nullptr;
    if (!gXvidmode.XF86VidModeGetAllModeLines(gXDisplay, gXScreen, &count, &modes) || !modes) return ERR_SCREEN;
    XF86VidModeModeInfo *best = nullptr;
    // Mode sizes are 16-bit fields, so these starting values lie above anything the server can
    // report.
    int32_t bestW = 100000, bestH = 100000;
    for (int i = 0; i < count; i++) {
        XF86VidModeModeInfo *m = modes[i];
        if (m->hdisplay >= width && m->vdisplay >= height && m->hdisplay < bestW && m->vdisplay < bestH) {
            best = m;
            bestW = m->hdisplay;
            bestH = m->vdisplay;
        }
    }
    if (!best) {
        XFree(modes);
        return ERR_SCREEN;
    }
    // The desktop's mode is kept before the first switch only: a second
    // switch must not make the first switched mode the one to go back to.
    if (!gVideoModeSaved && count > 0) {
        // The server lists the current mode first, so entry 0 is the desktop's mode as long as
        // nothing has been switched yet.
        gSavedVideoMode = *modes[0];
        // The saved copy outlives the mode list, so it must not keep a pointer to the private data
        // that came with it.
        gSavedVideoMode.privsize = 0;
        gSavedVideoMode.c_private = nullptr;
        gSavedScreenWidth = gScreenWidth;
        gSavedScreenHeight = gScreenHeight;
        gVideoModeSaved = 1;
    }
    gXvidmode.XF86VidModeSwitchToMode(gXDisplay, gXScreen, best);
    // The virtual screen can be larger than the new mode; without this the monitor might show some
    // other part of it than the top-left corner.
    gXvidmode.XF86VidModeSetViewPort(gXDisplay, gXScreen, 0, 0);
    XFlush(gXDisplay);
    gScreenWidth = bestW;
    gScreenHeight = bestH;
    XFree(modes);
    return 0;
}

// Does nothing and returns 0 when no mode was saved, so it may be called without a switch before
// it.
int32_t RestoreVideoMode() {
    if (!gVideoModeSaved || !VidModeAvailable()) return 0;
    gXvidmode.XF86VidModeSwitchToMode(gXDisplay, gXScreen, &gSavedVideoMode);
    gXvidmode.XF86VidModeSetViewPort(gXDisplay, gXScreen, 0, 0);
    XFlush(gXDisplay);
    gScreenWidth = gSavedScreenWidth;
    gScreenHeight = gSavedScreenHeight;
    // Clearing the flag lets the next switch save the desktop's mode afresh.
    gVideoModeSaved = 0;
    return 0;
}

// Without an applet record, or in window mode, it returns 0 and leaves width, height and mode as
// the caller set them.
int32_t ChooseVideoMode(vlVmState *state, vlDisplay *display, int32_t *width, int32_t *height, int32_t *mode) {
    vlAppletRecord *record = GetAppletRecord(state);
    if (!record || record->display.displayMode == DISPMODE_WINDOW) return 0;
    GetFullScreenSize(state, display, width, height);
    *mode = record->display.displayMode;
    return 0;
}
