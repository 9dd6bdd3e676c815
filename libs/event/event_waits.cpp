#include "libs/event/event_waits.h"

#include "libs/event/event_display.h"
#include "libs/event/event_queue.h"
#include "libs/event/key_names.h"
#include "libs/event/legacy_events.h"
#include "platform/linux/display_options.h"
#include "platform/linux/event_pump.h"
#include "platform/linux/mutex.h"
#include "platform/linux/wakeup.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_aux.h"

namespace {

// One step of a wait: sleep until something happens, then let the pump
// handle it. False when the pump asks the program to quit.
bool Step(vlVmState *state) {
    WaitForWakeup(state, 0);
    int32_t error = 0;
    return PumpXEventsHook(&error, state) == 0;
}

// The state of the current display's button or key (the display may come
// and go while waiting, so it is asked for at every step).
bool Held(int32_t button, int32_t key) {
    vlDisplay *display = EventCurrentDisplay();
    return key >= 0 ? DisplayKeyState(display, key) != 0 : DisplayMouseButton(display, button) != 0;
}

// Steps while the button or key is in state `down`; false on a quit request.
bool StepWhile(vlVmState *state, int32_t button, int32_t key, bool down) {
    while (Held(button, key) == down)
        if (!Step(state)) return false;
    return true;
}

// Whether a press of the button or key on the current display was queued
// at entry `from` or later. A pump that handles both the press and the
// release of a quick click leaves the state up, but the press in the queue.
bool PressQueuedSince(int32_t from, int32_t button, int32_t key) {
    static const uint32_t kButtonTypes[3] = {EVT_LEFTMOUSE, EVT_RIGHTMOUSE, EVT_MIDMOUSE};
    const uint32_t type = key >= 0 ? EVT_KEY : kButtonTypes[button];
    vlDisplay *display = EventCurrentDisplay();
    bool found = false;
    LockMutex(gEventQueueMutex);
    for (int32_t i = from; i < gEventQueueCount && !found; i++) {
        const vlQueuedEvent &e = gEventQueue[i];
        if (e.type != type || e.display != display) continue;
        found = key >= 0 ? e.a == 1 && e.c == key : e.c == 1;
    }
    UnlockMutex(gEventQueueMutex);
    return found;
}

int32_t QueuedCount() {
    LockMutex(gEventQueueMutex);
    const int32_t count = gEventQueueCount;
    UnlockMutex(gEventQueueMutex);
    return count;
}

// Steps until the button or key is pressed and released again (a press
// from now on counts when it is already over); false on a quit request.
bool StepUntilClicked(vlVmState *state, int32_t button, int32_t key) {
    const int32_t from = QueuedCount();
    while (!Held(button, key) && !PressQueuedSince(from, button, key))
        if (!Step(state)) return false;
    return StepWhile(state, button, key, true);
}

int32_t WaitForClick(vlVmState *state, int32_t button) {
    CheckArgCount(state, 0, 0);
    StepUntilClicked(state, button, -1);
    RemoveQueuedEvents(state, -1, 1);
    return 0;
}

int32_t WhileHeld(vlVmState *state, int32_t button, int32_t key) {
    StepWhile(state, button, key, true);
    return 0;
}

int32_t SetQuitOption(vlVmState *state, int32_t option) {
    CheckArgCount(state, 1, 1);
    SetDisplayOption(nullptr, option, GetArgInteger(state, 1));
    return 0;
}

}  // namespace

int32_t CmdWaitLeftMouse(vlVmState *state) { return WaitForClick(state, 0); }
int32_t CmdWaitRightMouse(vlVmState *state) { return WaitForClick(state, 1); }
int32_t CmdWaitMidMouse(vlVmState *state) { return WaitForClick(state, 2); }

int32_t CmdWaitKeyDown(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    size_t length = 0;
    const char *name = GetArgString(state, 1, &length);
    // Keys only: modifiers are not waited for.
    const int32_t key = KeyCodeOfName(name, length, KEYROW_LAST_KEY);
    if (key <= 0) return ERR_WRONGUSAGE;
    // A key held at the start is first let go.
    if (StepWhile(state, -1, key, true)) StepUntilClicked(state, -1, key);
    RemoveQueuedEvents(state, -1, 1);
    return 0;
}

int32_t CmdWhileMouseDown(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    return WhileHeld(state, 0, -1);
}

int32_t CmdWhileRightMouseDown(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    return WhileHeld(state, 1, -1);
}

int32_t CmdWhileKeyDown(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    return WhileHeld(state, -1, gLegacyKeyCode);
}

int32_t CmdCtrlCQuit(vlVmState *state) { return SetQuitOption(state, 8); }
int32_t CmdLeftMouseQuit(vlVmState *state) { return SetQuitOption(state, 9); }
int32_t CmdEscapeQuit(vlVmState *state) { return SetQuitOption(state, 10); }
