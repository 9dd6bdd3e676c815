// The window a requester dialog belongs to, and the full-screen grab that
// must step aside while the dialog is up: a grabbed pointer and keyboard
// would otherwise never reach the dialog.
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/x11/x11_window.h"

namespace {

vlWindowState *FindWindow(unsigned long window) {
    for (vlDisplay *d = gDisplayList; d; d = reinterpret_cast<vlDisplay *>(d->header.next))
        if (d->window && d->window->xDisplay && d->window->window == window) return d->window;
    return nullptr;
}

}  // namespace

unsigned long FindRequesterParent(int32_t *grabbed) {
    *grabbed = 0;
    for (vlDisplay *d = gDisplayList; d; d = reinterpret_cast<vlDisplay *>(d->header.next)) {
        if (!d->active || !d->window || !d->window->xDisplay) continue;
        *grabbed = d->window->pointerGrabbed;
        return d->window->window;
    }
    return 0;
}

void ReleaseRequesterGrabs(unsigned long window) {
    vlWindowState *ws = FindWindow(window);
    if (!ws || !ws->pointerGrabbed) return;
    XUngrabPointer(ws->xDisplay, CurrentTime);
    XUngrabKeyboard(ws->xDisplay, CurrentTime);
    XFlush(ws->xDisplay);
}

void RestoreRequesterGrabs(unsigned long window) {
    vlWindowState *ws = FindWindow(window);
    if (!ws || !ws->pointerGrabbed) return;
    ws->pointerGrabbed = GrabWindowInput(ws);
    XFlush(ws->xDisplay);
}
