/*
 * Forwards display queries and changes from the event library to a table of functions held in one
 * static pointer. Each wrapper tests that pointer before using it, and those that name a display
 * also turn away NULL, so callers need no checks of their own and get a fixed fallback answer
 * instead. Apart from the output-target entry, the table's entries are called without a test, so
 * an installed table has to fill them in.
 */
#include "libs/event/event_display.h"

namespace {

// Holds the caller's pointer and no copy of the table, so the table must stay alive until another
// one, or NULL, is installed.
const vlDisplayEventServices *gServices = nullptr;

}  // namespace

void SetDisplayEventServices(const vlDisplayEventServices *services) { gServices = services; }

vlDisplay *EventCurrentDisplay() { return gServices ? gServices->currentDisplay() : nullptr; }

vlDisplay *EventFirstDisplay() { return gServices ? gServices->firstDisplay() : nullptr; }

vlDisplay *EventNextDisplay(vlDisplay *display) {
    return gServices && display ? gServices->nextDisplay(display) : nullptr;
}

// The result can be NULL, so a caller has to test it before indexing a slot.
vlEventHandlerSlot *DisplayHandlerSlots(vlDisplay *display) {
    return gServices && display ? gServices->handlerSlots(display) : nullptr;
}

void SetDisplayCloseHandlerFlag(vlDisplay *display, int32_t flag) {
    if (gServices && display) gServices->setCloseHandlerFlag(display, flag);
}

int32_t DisplayWindowOpen(vlDisplay *display) {
    return gServices && display ? gServices->windowOpen(display) : 0;
}

int32_t DisplayScalesItself(vlDisplay *display) {
    return gServices && display ? gServices->scalesItself(display) : 0;
}

// The outputs are zeroed before the service runs, so a caller may pass uninitialised variables.
// All four pointers are written without a test and must be valid.
void DisplayGeometry(vlDisplay *display, int32_t *x, int32_t *y, int32_t *width, int32_t *height) {
    *x = *y = *width = *height = 0;
    if (gServices && display) gServices->geometry(display, x, y, width, height);
}

void DisplayPointer(vlDisplay *display, int32_t *x, int32_t *y) {
    *x = *y = 0;
    if (gServices && display) gServices->pointer(display, x, y);
}

void DisplayWindowPointer(vlDisplay *display, int32_t *x, int32_t *y) {
    *x = *y = 0;
    if (gServices && display) gServices->windowPointer(display, x, y);
}

// With no service or display the position passes through unchanged: (40, 30) comes back as (40,
// 30), not as (0, 0).
void DisplayWindowToPicture(vlDisplay *display, int32_t x, int32_t y, int32_t *pictureX, int32_t *pictureY) {
    *pictureX = x;
    *pictureY = y;
    if (gServices && display) gServices->windowToPicture(display, x, y, pictureX, pictureY);
}

// The zero time is stored even when the answer is 0, so lastMotion is defined in both cases.
int32_t DisplayPointerMoved(vlDisplay *display, vlTimeval *lastMotion) {
    *lastMotion = vlTimeval{0, 0};
    return gServices && display ? gServices->pointerMoved(display, lastMotion) : 0;
}

void ClearDisplayPointerMoved(vlDisplay *display) {
    if (gServices && display) gServices->clearPointerMoved(display);
}

// The fallback is 1, the value for no switched mode being held, and not 0 as in most wrappers
// here.
int32_t DisplayScreenMode(vlDisplay *display) {
    return gServices && display ? gServices->screenMode(display) : 1;
}

int32_t DisplayOrientation(vlDisplay *display) {
    return gServices && display ? gServices->orientation(display) : 0;
}

// The picture is cleared first, so a NULL list from the fallback comes with a NULL picture and not
// a stale one.
vlBGPicButton **DisplayShownButtons(vlDisplay *display, vlBGPic **picture) {
    *picture = nullptr;
    return gServices && display ? gServices->shownButtons(display, picture) : nullptr;
}

void EventResetDisplayInput(vlDisplay *display) {
    if (gServices && display) gServices->resetInput(display);
}

void EventSetRequesterOpen(vlDisplay *display, int32_t open) {
    if (gServices && display) gServices->setRequesterOpen(display, open);
}

int32_t DisplayMouseButton(vlDisplay *display, int32_t button) {
    return gServices && display ? gServices->mouseButton(display, button) : 0;
}

int32_t DisplayKeyState(vlDisplay *display, int32_t code) {
    // The range test comes before the call, so the service sees only codes 0 to 299; -1 and 300
    // both answer 0.
    return gServices && display && code >= 0 && code < 300 ? gServices->keyState(display, code) : 0;
}

uint32_t DisplayQualifiers(vlDisplay *display) {
    // The fallback mask has its top bit set, so callers cannot compare the result with 0 to detect
    // a missing display.
    return gServices && display ? gServices->qualifiers(display) : 0x80000000u;
}

vlBGPicButton **OutputTargetButtons(vlBGPic **picture, int32_t *id, int32_t *width, int32_t *height) {
    // This entry may be left NULL in an installed table. On the fallback path none of the four
    // outputs is written, so the caller must look at the returned pointer before reading them.
    return gServices && gServices->outputButtons ? gServices->outputButtons(picture, id, width, height) : nullptr;
}
