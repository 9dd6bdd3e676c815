/*
 * Decides which button handler a mouse event or pointer move should run, and frees buttons. Both
 * searches walk the list of the display's shown picture and only fill a message; the caller makes
 * the call. A press or release is settled in one walk, while hover reports one handler per call
 * and keeps its place in gDispatchState. ReleaseButton corrects those shared pointers, because a
 * handler may delete buttons between two calls.
 */
#include "libs/event/event_buttons.h"

#include <cstdio>

#include "libs/event/event_dispatch.h"
#include "libs/event/event_display.h"
#include "libs/event/event_message.h"
#include "libs/event/event_queue.h"
#include "platform/linux/memory.h"
#include "runtime/vm/vm_aux.h"

// Indexed by vlButtonHandler, as is the next table, so both must keep the order of the enum. These
// are the keys looked up in the script's table.
const char *const kButtonHandlerNames[BH_COUNT] = {"onmouseover",      "onmouseout",     "onmousedown",
                                                   "onmouseup",        "onrightmousedown", "onrightmouseup",
                                                   "onmidmousedown",   "onmidmouseup"};
const char *const kButtonActionNames[BH_COUNT] = {"OnMouseOver",      "OnMouseOut",     "OnMouseDown",
                                                  "OnMouseUp",        "OnRightMouseDown", "OnRightMouseUp",
                                                  "OnMidMouseDown",   "OnMidMouseUp"};

namespace {

// Any type other than left or right is taken as middle, so callers must pass one of the three
// mouse-button types.
int32_t *PressedFlag(vlBGPicButton *b, uint32_t type) {
    return type == EVT_LEFTMOUSE ? &b->leftPressed : type == EVT_RIGHTMOUSE ? &b->rightPressed : &b->middlePressed;
}

// In the enum each release handler directly follows its press handler, so callers add 1 for it:
// BH_ONRIGHTMOUSEDOWN is 4, BH_ONRIGHTMOUSEUP 5.
int32_t DownHandler(uint32_t type) {
    return type == EVT_LEFTMOUSE ? BH_ONMOUSEDOWN : type == EVT_RIGHTMOUSE ? BH_ONRIGHTMOUSEDOWN : BH_ONMIDMOUSEDOWN;
}

// The references are copied, not taken over; the button still owns them. The resume point is left
// to the caller.
void PrepareButtonMessage(vlEventMessage *m, vlDisplay *display, vlBGPic *picture, vlBGPicButton *b,
                          int32_t handler) {
    m->kind = MSG_BUTTON;
    std::snprintf(m->action, sizeof m->action, "%s", kButtonActionNames[handler]);
    m->display = display;
    m->picture = picture;
    m->button = b;
    m->handler = b->handlers[handler];
    m->userdata = b->userdata;
}

}  // namespace

int32_t HitTestButton(vlVmState *state, int32_t x, int32_t y, const vlBGPicButton *b) {
    const vlHitPoint point = MapHitPoint(x, y);
    return HitTestButtonAt(state, point, b) ? 1 : 0;
}

// Both forms are kept because area buttons are tested in picture coordinates and layer buttons in
// window coordinates.
vlHitPoint MapHitPoint(int32_t x, int32_t y) {
    vlHitPoint p{x, y, 0, 0};
    DisplayWindowToPicture(EventCurrentDisplay(), x, y, &p.pictureX, &p.pictureY);
    return p;
}

void ReleaseButton(vlVmState *state, vlBGPicButton **list, vlBGPicButton *button) {
    for (int32_t &h : button->handlers) {
        VmUnref(state, VM_REGISTRY_INDEX, h);
        h = -1;
    }
    VmUnref(state, VM_REGISTRY_INDEX, button->userdata);
    button->userdata = -1;
    vlDispatchState *g = gDispatchState;
    if (g != nullptr) {
        // The successor has to be read before the record is freed below.
        if (g->buttonCursor == button) g->buttonCursor = button->next;
        if (g->hovered == button) g->hovered = nullptr;
        if (g->pressed == button) g->pressed = nullptr;
    }
    // Walking the links instead of the records lets the head be unlinked like any other button.
    for (vlBGPicButton **link = list; *link != nullptr; link = &(*link)->next) {
        if (*link == button) {
            *link = button->next;
            break;
        }
    }
    FreeMemory(button);
}

void ResetButtonStates(vlBGPicButton *list) {
    for (vlBGPicButton *b = list; b != nullptr; b = b->next) b->leftPressed = b->rightPressed = b->middlePressed = 0;
}

int32_t FindButtonPressHandler(vlVmState *state, vlDisplay *display, const vlEventInfo *e, vlEventMessage *m) {
    vlBGPic *picture = nullptr;
    vlBGPicButton **list = DisplayShownButtons(display, &picture);
    if (list == nullptr) return 0;
    const vlHitPoint point = MapHitPoint(e->x, e->y);
    for (vlBGPicButton *b = *list; b != nullptr; b = b->next) {
        if (!ButtonQualifies(b) || !HitTestButtonAt(state, point, b)) continue;
        int32_t *pressed = PressedFlag(b, e->type);
        int32_t handler;
        // The flag is set even without a press handler, so that the release can still run its own
        // handler. A release over a button that was not pressed passes on to older buttons under
        // the same point.
        if (e->down) {
            *pressed = 1;
            handler = DownHandler(e->type);
        } else if (*pressed) {
            *pressed = 0;
            handler = DownHandler(e->type) + 1;
        } else {
            continue;
        }
        // The button takes the event even without a handler; older buttons beneath it do not see
        // it.
        if (b->handlers[handler] == -1) return 0;
        PrepareButtonMessage(m, display, picture, b, handler);
        return 1;
    }
    // No pressed button lay under the release, so the press is forgotten; otherwise a later
    // release over the button would count as its own.
    if (!e->down) {
        for (vlBGPicButton *b = *list; b != nullptr; b = b->next)
            if (b->active) *PressedFlag(b, e->type) = 0;
    }
    return 0;
}

int32_t FindButtonHoverHandler(vlVmState *state, vlDisplay *display, vlEventMessage *m, bool resumed) {
    vlDispatchState *g = gDispatchState;
    vlBGPic *picture = nullptr;
    vlBGPicButton **list = DisplayShownButtons(display, &picture);
    if (list == nullptr) return 0;
    if (!resumed) {
        int32_t x = 0, y = 0;
        DisplayWindowPointer(display, &x, &y);
        const vlHitPoint point = MapHitPoint(x, y);
        // Whether the walk below has anything to do: a button marked over,
        // or a hovered one not yet marked.
        bool marked = false;
        vlBGPicButton *b = *list;
        for (; b != nullptr && !(g->pressed && g->hovered); b = b->next) {
            if (!ButtonQualifies(b)) {
                // A disabled or hidden button can still be marked over; the mark is cleared below
                // when the pointer enters another button.
                marked |= b->over != 0;
                continue;
            }
            marked |= b->over != 0;
            if (g->pressed == nullptr && (b->leftPressed || b->rightPressed || b->middlePressed)) g->pressed = b;
            if (g->hovered == nullptr && HitTestButtonAt(state, point, b)) g->hovered = b;
        }
        g->buttonCursor = nullptr;
        // With nothing marked and nothing hovered there is neither an entry nor an exit to report.
        if (b == nullptr && !marked && g->hovered == nullptr) return 0;
    }
    // A null cursor on a resumed call means starting again from the head, which the exit search
    // below relies on.
    vlBGPicButton *b = resumed && g->buttonCursor != nullptr ? g->buttonCursor->next : *list;
    for (; b != nullptr; b = b->next) {
        // While a button is held down, only that button reports entry and exit.
        if (!ButtonQualifies(b) || (g->pressed != nullptr && b != g->pressed)) continue;
        if (b == g->hovered) {
            if (b->over) continue;
            if (g->pressed == nullptr) {
                // Exits come before the entry. When the pointer goes from A to B, the first call
                // returns OnMouseOut for A with B still unmarked, and the next, restarted from the
                // head, returns OnMouseOver for B.
                for (vlBGPicButton *o = *list; o != nullptr; o = o->next) {
                    if (o == b || !o->over) continue;
                    o->over = 0;
                    if (ButtonQualifies(o) && o->handlers[BH_ONMOUSEOUT] != -1) {
                        PrepareButtonMessage(m, display, picture, o, BH_ONMOUSEOUT);
                        g->buttonCursor = nullptr;
                        return 1;
                    }
                }
            }
            // Marked even without an OnMouseOver handler, so that leaving the button still runs
            // its OnMouseOut.
            b->over = 1;
            if (b->handlers[BH_ONMOUSEOVER] != -1) {
                PrepareButtonMessage(m, display, picture, b, BH_ONMOUSEOVER);
                g->buttonCursor = b;
                return 1;
            }
        } else if (b->over) {
            b->over = 0;
            if (b->handlers[BH_ONMOUSEOUT] != -1) {
                PrepareButtonMessage(m, display, picture, b, BH_ONMOUSEOUT);
                g->buttonCursor = b;
                return 1;
            }
        }
    }
    return 0;
}
