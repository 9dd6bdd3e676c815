// What the event library reads and changes of the displays: the list, the
// current display, the handler slots and the input state of each display.
#include "display/bgpic/bgpic_record.h"
#include "display/display_library.h"
#include "display/display_list.h"
#include "display/x11/x11_window.h"
#include "libs/event/event_display.h"

namespace {

// Undoes the letterbox shift first and then the scale, the reverse of how the picture is placed in
// the window. With letterboxLeft 100 and scaleX 2, window x 300 gives (300 - 100) / 2 = 100.
// Nothing is clamped, so a point in the left or top border can come out negative.
void WindowToPicture(vlDisplay *d, int32_t x, int32_t y, int32_t *px, int32_t *py) {
    // A factor of zero or below counts as 1, which also keeps the divisions below defined.
    const double sx = d->scaleX > 0 ? d->scaleX : 1.0, sy = d->scaleY > 0 ? d->scaleY : 1.0;
    *px = static_cast<int32_t>((x - d->letterboxLeft) / sx);
    *py = static_cast<int32_t>((y - d->letterboxTop) / sy);
}

void WindowPointer(vlDisplay *d, int32_t *x, int32_t *y) {
    *x = static_cast<int32_t>(QueryAttr(d, 6));
    *y = static_cast<int32_t>(QueryAttr(d, 7));
}

// The entries are matched to the members of vlDisplayEventServices by position alone, so their
// order must follow that struct.
const vlDisplayEventServices kServices = {
    [] { return gCurrentDisplay; },
    [] { return gDisplayList; },
    [](vlDisplay *d) { return NextDisplay(d); },
    [](vlDisplay *d) { return d->handlers; },
    [](vlDisplay *d, int32_t flag) { d->closeWindowFlag = flag; },
    [](vlDisplay *d) { return d->windowState != DISPSTATE_CLOSED ? 1 : 0; },
    [](vlDisplay *d) { return d->autoScale || d->layerScale ? 1 : 0; },
    [](vlDisplay *d, int32_t *x, int32_t *y, int32_t *width, int32_t *height) {
        *x = d->x;
        *y = d->y;
        *width = d->width;
        *height = d->height;
    },
    [](vlDisplay *d, int32_t *x, int32_t *y) {
        *x = *y = 0;
        // A closed display answers 0, 0 and its pointer is not queried.
        if (d->windowState == DISPSTATE_CLOSED) return;
        int32_t wx, wy;
        WindowPointer(d, &wx, &wy);
        WindowToPicture(d, wx, wy, x, y);
    },
    WindowPointer,
    WindowToPicture,
    [](vlDisplay *d, vlTimeval *lastMotion) {
        *lastMotion = d->lastMoveTime;
        // Reading leaves the flag set; the next entry is the one that clears it.
        return d->mouseMoved;
    },
    [](vlDisplay *d) { d->mouseMoved = 0; },
    [](vlDisplay *) { return gScreenModeSwitched ? 2 : 1; },
    [](vlDisplay *d) { return d->orientation; },
    [](vlDisplay *d, vlBGPic **picture) -> vlBGPicButton ** {
        *picture = d->bgpic;
        return d->bgpic ? &d->bgpic->buttons : nullptr;
    },
    ResetDisplayInput,
    [](vlDisplay *d, int32_t open) { d->requesterOpen = open; },
    [](vlDisplay *d, int32_t button) {
        // A button number other than 0, 1 or 2 reads as not pressed.
        return button == 0 ? d->leftButton : button == 1 ? d->rightButton : button == 2 ? d->middleButton : 0;
    },
    [](vlDisplay *d, int32_t code) { return code >= 0 && code < VL_DISPLAY_KEYS ? int32_t(d->keyStates[code]) : 0; },
    GetQualifiers,
    [](vlBGPic **picture, int32_t *id, int32_t *width, int32_t *height) -> vlBGPicButton ** {
        vlDisplay *d = gCurrentDisplay;
        vlBGPic *target = gCurrentOutputTarget;
        // On this return the four output parameters are left unwritten, so the caller must test
        // the result before using them.
        if (!d || !target || (d->outputKind != OUTPUT_BGPIC && d->outputKind != OUTPUT_DISPLAY)) return nullptr;
        *picture = target;
        *id = target->header.id;
        *width = target->baseWidth > 0 ? target->baseWidth : target->width;
        *height = target->baseHeight > 0 ? target->baseHeight : target->height;
        return &target->buttons;
    },
};

}  // namespace

// The table has static storage, so the pointer handed over stays valid for the whole run.
void InstallDisplayEventServices() { SetDisplayEventServices(&kServices); }
