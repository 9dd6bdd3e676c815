/*
 * Runs the script's event handlers in cycles of fixed stages, from music fill and timers to queued
 * events and hover. Each call of DispatchNextEvent runs at most one handler or reports a label
 * jump, and leaves a resume point in gDispatchState from which the next call goes on. RunEventWait
 * repeats such calls for CheckEvent and WaitEvent and turns the outcome into the table the script
 * receives. The queue mutex is held while an event is chosen and released before its handler runs.
 * ServiceEvents pumps X events between script lines, at a limited rate.
 */
#include "libs/event/event_dispatch.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "libs/event/event_buttons.h"
#include "libs/event/event_display.h"
#include "libs/event/event_handlers.h"
#include "libs/event/event_intervals.h"
#include "libs/event/event_keys.h"
#include "libs/event/event_media.h"
#include "libs/event/event_message.h"
#include "libs/event/event_network.h"
#include "libs/event/key_names.h"
#include "libs/event/legacy_events.h"
#include "libs/event/plugin_event_types.h"
#include "platform/linux/event_pump.h"
#include "platform/linux/memory.h"
#include "platform/linux/mutex.h"
#include "platform/linux/timer.h"
#include "platform/linux/user_messages.h"
#include "platform/linux/wakeup.h"
#include "runtime/core/arg_accessors.h"
#include "base/run_globals.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_call.h"

// Holds the cycle's place between calls: resume point, cursors and the event in hand. The entry
// points check it for null before use.
vlDispatchState *gDispatchState = nullptr;

namespace {

// The stages of one cycle, in their order.
enum Stage : int32_t {
    // DispatchNextEvent compares these values with <=, so the order here must match the order of
    // its calls. STAGE_LABELS is never an entry point; its scan is done inside Queue.
    STAGE_MUSIC, STAGE_TIMERS, STAGE_MEDIA, STAGE_MOTION, STAGE_NETWORK, STAGE_USER, STAGE_LABELS,
    STAGE_QUEUE, STAGE_OVER, STAGE_HOVER,
};

// What a stage found: a handler to run or a label to jump to ends the call.
struct Found {
    // Kept apart from the result because a handler that ran without error also gives 0.
    bool done = false;
    int32_t result = 0;
};

Found Done(int32_t result) { return Found{true, result}; }

void Lock() {
    // Without a mutex the queue is used unlocked.
    if (gEventQueueMutex) LockMutex(gEventQueueMutex);
}

void Unlock() {
    if (gEventQueueMutex) UnlockMutex(gEventQueueMutex);
}

void SetAction(vlEventMessage *message, const char *action) {
    // A name too long for the buffer is cut, leaving room for the terminator.
    const size_t length = strnlen(action, sizeof message->action - 1);
    std::memcpy(message->action, action, length);
    message->action[length] = '\0';
}

// Fills the common part of a message and sets the resume point.
void Prepare(vlEventMessage *message, int32_t kind, const char *action, const vlEventHandlerSlot &slot,
             int32_t resume) {
    message->kind = kind;
    SetAction(message, action);
    message->handler = slot.function;
    message->userdata = slot.userdata;
    // Set before the handler is called, so that a BreakEventCycle from inside the handler has the
    // last word.
    gDispatchState->resume = resume;
}

int32_t Call(vlVmState *state, vlEventMessage *message) { return CallEventHandler(state, message, 0); }

// Frees only data of the types that own it, but clears the pointer in every case, so a second call
// does nothing.
void FreeCurrentData() {
    vlEventInfo &current = gDispatchState->current;
    if (current.data != nullptr && EventOwnsData(current.type)) FreeMemory(current.data);
    current.data = nullptr;
}

// ---- 1. Music fill ----------------------------------------------------------

Found MusicFill(vlVmState *state, vlEventMessage *message) {
    vlObjectRef music{};
    int32_t count = 0;
    const int32_t missing = GetMusicFillRequestHook(&music, &count);
    if (missing <= 0 || !HandlerInstalled(gGlobalEventHandlers[GH_FILLMUSICBUFFER])) return {};
    // The next call starts at the timers, so the music is asked about only once per cycle.
    gDispatchState->resume = RESUME_AFTER_FILL;
    return Done(CallFillMusicBuffer(state, message, &music, missing, count, 0));
}

// ---- 2. Timers --------------------------------------------------------------

Found Timers(vlVmState *state, vlEventMessage *message) {
    vlDispatchState *g = gDispatchState;
    for (;;) {
        int32_t kind = TIMER_NONE;
        vlTimerIdPair ids{};
        // The advanced cursor is stored before any handler runs. A handler may remove timers, and
        // MoveTimerCursorPast can then correct the stored pointer.
        g->timerCursor = NextExpiredTimer(g->timerCursor, &kind, &ids);
        const vlObjectRef ref{ids.id, ids.handle};
        if (kind == TIMER_INTERVAL) {
            vlInterval *interval = nullptr;
            // An interval that can no longer be found, or has no handler, is passed over and the
            // walk goes on.
            if (FindInterval(&ref, &interval) == 0 && interval->handler != -1) {
                Prepare(message, MSG_INTERVAL, "Interval", vlEventHandlerSlot{interval->handler, interval->userdata},
                        RESUME_TIMERS);
                message->idSource = ref;
                return Done(Call(state, message));
            }
        } else if (kind == TIMER_TIMEOUT) {
            vlInterval *timeout = nullptr;
            if (FindTimeout(&ref, &timeout) == 0) {
                int32_t function = -1, userdata = -1;
                // From here the two references belong to this function: they keep the handler and
                // its user data alive during the call and are released after it.
                TakeTimeout(state, timeout, &function, &userdata);
                Prepare(message, MSG_TIMEOUT, "Timeout", vlEventHandlerSlot{function, userdata}, RESUME_TIMERS);
                message->idSource = ref;
                const int32_t result = Call(state, message);
                VmUnref(state, VM_REGISTRY_INDEX, function);
                VmUnref(state, VM_REGISTRY_INDEX, userdata);
                return Done(result);
            }
        }
        // Tested only after the timer just returned has been dealt with, because the last one may
        // come together with a null cursor.
        if (g->timerCursor == nullptr) return {};
    }
}

// ---- 3. Media events --------------------------------------------------------

Found Media(vlVmState *state, vlEventMessage *message) {
    // Returns before anything is popped, so without media handlers the events stay where they are.
    if (!MediaHandlersInstalled()) return {};
    struct MediaHandler {
        int32_t kind;
        int32_t slot;
        const char *action;
    };
    static const MediaHandler kHandlers[] = {{MEDIA_SAMPLE_END, GH_ONSAMPLEEND, "OnSampleEnd"},
                                             {MEDIA_SAMPLE_LOOP, GH_ONSAMPLELOOP, "OnSampleLoop"},
                                             {MEDIA_MUSIC_END, GH_ONMUSICEND, "OnMusicEnd"},
                                             {MEDIA_VIDEO_END, GH_ONVIDEOEND, "OnVideoEnd"}};
    int32_t kind = 0, time = 0, starts = 0;
    vlObjectRef ids{};
    // An event whose own handler is missing is popped and lost, and the loop tries the next one.
    while (PopMediaEventHook(&kind, &ids, &time, &starts)) {
        for (const MediaHandler &h : kHandlers) {
            if (h.kind != kind || !HandlerInstalled(gGlobalEventHandlers[h.slot])) continue;
            Prepare(message, MSG_MEDIA, h.action, gGlobalEventHandlers[h.slot], RESUME_MEDIA);
            message->idSource = ids;
            message->time = time;
            message->starts = starts;
            return Done(Call(state, message));
        }
    }
    return {};
}

// ---- 4. Pointer motion ------------------------------------------------------

Found Motion(vlVmState *state, vlEventMessage *message, bool resumed) {
    vlDispatchState *g = gDispatchState;
    // The moved flag is not cleared in this stage, since Hover still needs it. A resumed call
    // therefore starts after the display served last, or the same move would be reported again.
    vlDisplay *d = resumed ? EventNextDisplay(g->displayCursor) : EventFirstDisplay();
    for (; d != nullptr; d = EventNextDisplay(d)) {
        vlEventHandlerSlot *slots = DisplayHandlerSlots(d);
        if (slots == nullptr || !HandlerInstalled(slots[DH_ONMOUSEMOVE])) continue;
        vlTimeval last{}, now{};
        if (!DisplayPointerMoved(d, &last)) continue;
        EventClockNow(&now);
        // A move older than the event timeout runs no OnMouseMove, but its flag stays set for
        // Hover.
        if (EventAgeMs(&last, &now) > gEventTimeout) continue;
        g->displayCursor = d;
        Prepare(message, MSG_MOUSEMOVE, "OnMouseMove", slots[DH_ONMOUSEMOVE], RESUME_MOUSEMOVE);
        message->display = d;
        return Done(Call(state, message));
    }
    return {};
}

// ---- 9. User messages -------------------------------------------------------

Found UserMessages(vlVmState *state, vlEventMessage *message) {
    for (;;) {
        size_t length = 0;
        void *data = nullptr;
        char *text = GetUserMessage(&length, &data);
        if (text == nullptr) return {};
        // Without a handler the waiting messages are still taken out and freed, one after another.
        if (!HandlerInstalled(gGlobalEventHandlers[GH_ONUSERMESSAGE])) {
            FreeMemory(text);
            continue;
        }
        Prepare(message, MSG_USERMESSAGE, "OnUserMessage", gGlobalEventHandlers[GH_ONUSERMESSAGE],
                RESUME_USERMESSAGE);
        // The text handed on starts after the first zero byte and ends at the next one, if there
        // is one. For the 6 bytes "abc", 0, "hi" the text starts at offset 4 and its length is 6 -
        // 4 = 2. With no zero byte the text is empty.
        const char *zero = static_cast<const char *>(std::memchr(text, 0, length));
        message->text = zero != nullptr ? zero + 1 : text + length;
        message->textLength = zero != nullptr ? length - static_cast<size_t>(zero + 1 - text) : 0;
        const size_t end = strnlen(message->text, message->textLength);
        message->textLength = end;
        const int32_t result = Call(state, message);
        // message->text points into this buffer, so it can be freed only after the call. The
        // pointer is then cleared because the caller goes on using the message.
        FreeMemory(text);
        message->text = nullptr;
        return Done(result);
    }
}

// ---- 11. Queue events -------------------------------------------------------

// Step 4: a display's own mouse-button or wheel handler for the event.
int32_t DisplayMouseSlot(const vlEventInfo &e, const char **action) {
    struct Row {
        uint32_t type;
        int32_t down;  // -1: either
        int32_t slot;
        const char *action;
    };
    static const Row kRows[] = {
        {EVT_LEFTMOUSE, 1, DH_ONMOUSEDOWN, "OnMouseDown"},
        {EVT_LEFTMOUSE, 0, DH_ONMOUSEUP, "OnMouseUp"},
        {EVT_RIGHTMOUSE, 1, DH_ONRIGHTMOUSEDOWN, "OnRightMouseDown"},
        {EVT_RIGHTMOUSE, 0, DH_ONRIGHTMOUSEUP, "OnRightMouseUp"},
        {EVT_MIDMOUSE, 1, DH_ONMIDMOUSEDOWN, "OnMidMouseDown"},
        {EVT_MIDMOUSE, 0, DH_ONMIDMOUSEUP, "OnMidMouseUp"},
        {EVT_WHEELUP, -1, DH_ONWHEELUP, "OnWheelUp"},
        {EVT_WHEELDOWN, -1, DH_ONWHEELDOWN, "OnWheelDown"},
    };
    for (const Row &r : kRows) {
        // Any nonzero down counts as 1; wheel rows match whatever its value.
        if (r.type == e.type && (r.down < 0 || r.down == (e.down ? 1 : 0))) {
            *action = r.action;
            return r.slot;
        }
    }
    // Also the result for events that are neither mouse buttons nor the wheel; the action is then
    // left unset.
    return -1;
}

// Step 5: the window events, each with its message kind and slot.
struct WindowEvent {
    uint32_t type;
    int32_t kind;
    int32_t slot;
    const char *action;
};
// The search stops at the first row of a type, so each type has one row. The kind is copied to the
// message and the slot indexes the display's handlers.
const WindowEvent kWindowEvents[] = {
    {EVT_MOVEWINDOW, MSG_MOVEWINDOW, DH_MOVEWINDOW, "MoveWindow"},
    {EVT_SIZEWINDOW, MSG_SIZEWINDOW, DH_SIZEWINDOW, "SizeWindow"},
    {EVT_INACTIVEWINDOW, MSG_DISPLAY, DH_INACTIVEWINDOW, "InactiveWindow"},
    {EVT_CLOSEWINDOW, MSG_DISPLAY, DH_CLOSEWINDOW, "CloseWindow"},
    {EVT_ACTIVEWINDOW, MSG_DISPLAY, DH_ACTIVEWINDOW, "ActiveWindow"},
    {EVT_HIDEWINDOW, MSG_DISPLAY, DH_HIDEWINDOW, "HideWindow"},
    {EVT_SHOWWINDOW, MSG_DISPLAY, DH_SHOWWINDOW, "ShowWindow"},
    {EVT_MODESWITCH, MSG_MODESWITCH, DH_MODESWITCH, "ModeSwitch"},
    {EVT_DROPFILES, MSG_DROPFILE, DH_ONDROPFILE, "OnDropFile"},
    {EVT_CLIPBOARDCHANGE, MSG_DISPLAY, DH_CLIPBOARDCHANGE, "ClipboardChange"},
    {EVT_ORIENTATION, MSG_ORIENTATION, DH_ORIENTATIONCHANGE, "OrientationChange"},
    {EVT_SHOWKEYBOARD, MSG_DISPLAY, DH_SHOWKEYBOARD, "ShowKeyboard"},
    {EVT_HIDEKEYBOARD, MSG_DISPLAY, DH_HIDEKEYBOARD, "HideKeyboard"},
    {EVT_HOTKEY, MSG_DISPLAY, DH_HOTKEY, "Hotkey"},
    {EVT_TRAYICON, MSG_DISPLAY, DH_TRAYICON, "TrayIcon"},
    {EVT_TOUCH, MSG_TOUCH, DH_ONTOUCH, "OnTouch"},
};

// Step 5 to 7 for the current event: true when a handler is to run (the
// message is filled and the resume point is RESUME_QUEUE).
bool ChooseQueueHandler(vlVmState *state, const vlEventInfo &e, vlEventMessage *message) {
    vlEventHandlerSlot *slots = DisplayHandlerSlots(e.display);
    // Tested before the slots are checked for null, because these events go to the buttons of the
    // shown picture, not to the display's own handlers. Queue has already offered them to those.
    if (e.type == EVT_LEFTMOUSE || e.type == EVT_RIGHTMOUSE || e.type == EVT_MIDMOUSE) {
        if (!FindButtonPressHandler(state, e.display, &e, message)) return false;
        gDispatchState->resume = RESUME_QUEUE;
        return true;
    }
    if (slots == nullptr) return false;
    if (e.type == EVT_KEY) {
        const int32_t slot = e.down ? DH_ONKEYDOWN : DH_ONKEYUP;
        if (!HandlerInstalled(slots[slot])) return false;
        Prepare(message, MSG_KEY, e.down ? "OnKeyDown" : "OnKeyUp", slots[slot], RESUME_QUEUE);
        message->display = e.display;
        EventKeyText(e.key, message->key);
        return true;
    }
    for (const WindowEvent &w : kWindowEvents) {
        if (w.type != e.type) continue;
        // A known event without a handler is reported as not handled, and Queue then drops it.
        if (!HandlerInstalled(slots[w.slot])) return false;
        Prepare(message, w.kind, w.action, slots[w.slot], RESUME_QUEUE);
        message->display = e.display;
        message->x = e.x;
        message->y = e.y;
        // Only borrowed: Queue frees the data once the handler has returned.
        message->data = e.data;
        return true;
    }
    return false;
}

// Stages 10 and 11 (the legacy scan only when `scanLabels`); the mutex is
// taken here and released before any handler runs.
Found Queue(vlVmState *state, vlEventMessage *message, bool scanLabels, bool sameEvent) {
    vlDispatchState *g = gDispatchState;
    Lock();
    // Done before both the label scan and the reading, so neither meets an expired event.
    ExpireQueuedEventsLocked(state);
    if (scanLabels && gLegacyEventList != nullptr) {
        const int32_t n = ScanLegacyLabels(state);
        // The result is the queue index of the event that matched. Only that event is removed, and
        // the jump ends the cycle, so the next call starts a new one.
        if (n >= 0) {
            RemoveQueuedEvents(state, n, 0);
            Unlock();
            g->resume = RESUME_START;
            message->kind = MSG_LABEL;
            return Done(VM_GOSUB_NEXT);
        }
    }
    vlEventInfo &e = g->current;
    for (;;) {
        // The event is already in g->current and the display's own handler has had it. Reading is
        // skipped for this one pass, which leaves only the buttons to be tried.
        if (sameEvent) {
            sameEvent = false;
        } else {
            if (gEventQueueCount == 0) break;
            ReadQueuedEvent(state, 0, &e, 1);
            // The event leaves the queue before its handler runs; from now on g->current is its
            // only record.
            RemoveQueuedEvents(state, 0, 0);
            if (e.type >= EVT_FIRST_PLUGIN) {
                vlPluginEventType *type = FindPluginEventType(static_cast<int32_t>(e.type));
                void *data = e.data;
                // The data pointer was saved above. Emptying the current event keeps a later
                // FreeCurrentData from touching plugin data.
                e = vlEventInfo{};
                if (type == nullptr || !HandlerInstalled(type->slot)) continue;
                Prepare(message, MSG_PLUGIN, type->name, type->slot, RESUME_QUEUE);
                message->pluginType = type;
                message->pluginData = data;
                Unlock();
                return Done(Call(state, message));
            }
            vlEventHandlerSlot *slots = DisplayHandlerSlots(e.display);
            const char *action = nullptr;
            const int32_t slot = slots != nullptr ? DisplayMouseSlot(e, &action) : -1;
            if (slot >= 0 && HandlerInstalled(slots[slot])) {
                // The display's handler comes first and the event stays in hand. For a click on a
                // button, this call runs the display's OnMouseDown and the next call the button's.
                Prepare(message, MSG_DISPLAY, action, slots[slot], RESUME_SAME_EVENT);
                message->display = e.display;
                Unlock();
                return Done(Call(state, message));
            }
        }
        // An event whose display was closed is dropped.
        if (e.display != nullptr && ChooseQueueHandler(state, e, message)) {
            // Unlocked first, so that the handler does not run with the queue locked. The data is
            // freed only afterwards, because message->data may point to it.
            Unlock();
            const int32_t result = Call(state, message);
            FreeCurrentData();
            return Done(result);
        }
        // Nothing wanted the event; its data goes before the next one overwrites the record.
        FreeCurrentData();
    }
    Unlock();
    return {};
}

// ---- 13. Hover ------------------------------------------------------------------

Found Hover(vlVmState *state, vlEventMessage *message, bool resumed) {
    vlDispatchState *g = gDispatchState;
    // Unlike Motion, a resumed call stays on the same display, which may have more to report:
    // leaving one button and entering another takes two calls.
    vlDisplay *d = resumed ? g->displayCursor : EventFirstDisplay();
    for (; d != nullptr; d = EventNextDisplay(d), resumed = false) {
        if (!resumed) {
            vlTimeval last{};
            if (!DisplayPointerMoved(d, &last)) continue;
            // Cleared before any handler runs, so that one move is worked through once and a later
            // move can be seen by the next cycle.
            ClearDisplayPointerMoved(d);
            // FindButtonHoverHandler fills these two only while they are null, so they must be
            // emptied for each display.
            g->hovered = g->pressed = nullptr;
            g->buttonCursor = nullptr;
        }
        g->displayCursor = d;
        if (FindButtonHoverHandler(state, d, message, resumed)) {
            g->resume = RESUME_HOVER;
            return Done(Call(state, message));
        }
    }
    return {};
}

// Maps a resume point to the stage where the next call enters. RESUME_START and values not listed
// begin a new cycle.
Stage EntryStage(int32_t resume) {
    switch (resume) {
    case RESUME_TIMERS:
    case RESUME_AFTER_FILL: return STAGE_TIMERS;
    case RESUME_MEDIA: return STAGE_MEDIA;
    case RESUME_MOUSEMOVE: return STAGE_MOTION;
    case RESUME_UDP:
    case RESUME_CONNECT:
    case RESUME_RECEIVE:
    case RESUME_DISCONNECT: return STAGE_NETWORK;
    case RESUME_USERMESSAGE: return STAGE_USER;
    case RESUME_SAME_EVENT:
    case RESUME_QUEUE: return STAGE_QUEUE;
    case RESUME_HOVER: return STAGE_HOVER;
    default: return STAGE_MUSIC;
    }
}

}  // namespace

// Returns 0 with kind MSG_NONE when the cycle is complete, and 0 with another kind after a handler
// has run. A nonzero result is an error or VM_GOSUB_NEXT, which the caller passes on.
int32_t DispatchNextEvent(vlVmState *state, int32_t skipOverLabels, vlEventMessage *message) {
    message->kind = MSG_NONE;
    message->hasId = 0;
    vlDispatchState *g = gDispatchState;
    if (g == nullptr) return 0;
    const int32_t resume = g->resume;
    const Stage entry = EntryStage(resume);
    // Only a new cycle resets the cursors; a resumed one needs them as they were left.
    if (entry == STAGE_MUSIC) {
        g->resume = RESUME_START;
        g->timerCursor = nullptr;
        g->buttonCursor = g->hovered = g->pressed = nullptr;
        g->displayCursor = nullptr;
        ResetNetworkStages();
    }
    Found f;
    // Stages before the entry stage are skipped. After RESUME_MEDIA, music and timers are passed
    // over, Media goes on popping, and Motion starts at the first display because it was not the
    // entry stage.
    if (entry <= STAGE_MUSIC && (f = MusicFill(state, message)).done) return f.result;
    if (entry <= STAGE_TIMERS && (f = Timers(state, message)).done) return f.result;
    if (entry <= STAGE_MEDIA && (f = Media(state, message)).done) return f.result;
    if (entry <= STAGE_MOTION && (f = Motion(state, message, entry == STAGE_MOTION)).done) return f.result;
    // The exact resume point matters only when the network stage is the entry; reached from an
    // earlier stage, it starts from its beginning.
    if (entry <= STAGE_NETWORK && FindNetworkEvent(state, message, entry == STAGE_NETWORK ? resume : RESUME_START))
        return Call(state, message);
    if (entry <= STAGE_USER && (f = UserMessages(state, message)).done) return f.result;
    // Labels are scanned only when the cycle comes from an earlier stage, not again after each
    // queue handler.
    if (entry <= STAGE_QUEUE &&
        (f = Queue(state, message, entry < STAGE_QUEUE, resume == RESUME_SAME_EVENT)).done)
        return f.result;
    // A label jump ends the cycle here as well, so Hover is not reached in this one.
    if (entry <= STAGE_OVER && gLegacyEventList != nullptr && !skipOverLabels &&
        DisplayWindowOpen(EventCurrentDisplay()) && ScanLegacyOver(state)) {
        g->resume = RESUME_START;
        message->kind = MSG_LABEL;
        return VM_GOSUB_NEXT;
    }
    if ((f = Hover(state, message, entry == STAGE_HOVER)).done) return f.result;
    g->resume = RESUME_START;
    message->kind = MSG_NONE;
    return 0;
}

int32_t RunEventWait(vlVmState *state, int32_t block) {
    // A wait inside a running callback is refused; it would move the same resume point and cursors
    // that the outer dispatch is using.
    if (gCallbackDepth > 0) return ERR_WRONGUSAGE;
    vlDispatchState *g = gDispatchState;
    if (g == nullptr) return ERR_WRONGUSAGE;
    vlEventMessage message{};
    // One complete cycle, after finishing the one that was under way.
    int32_t cycles = g->resume != RESUME_START ? 2 : 1;
    for (;;) {
        // With a resume point of RESUME_QUEUE, cycles is 2: the first MSG_NONE only closes the old
        // cycle and leaves 1, the second closes a complete new one and ends the loop. A handler
        // that ran ends it at once.
        const int32_t r = DispatchNextEvent(state, 0, &message);
        if (r != 0) return r;
        if (message.kind != MSG_NONE || --cycles == 0) break;
    }
    if (message.kind == MSG_NONE && block) {
        const vlErrorCode e = PrepareWakeups();
        if (e != 0) return e;
        while (message.kind == MSG_NONE) {
            // Each wakeup is followed by a pump of the X events and then a dispatch; if no handler
            // ran, the wait starts over.
            WaitForWakeup(state, 0);
            int32_t error = 0;
            // A nonzero result from the pump ends the wait with no value for the script.
            if (PumpXEventsHook(&error, state)) return 0;
            do {
                const int32_t r = DispatchNextEvent(state, 0, &message);
                if (r != 0) return r;
            } while (message.kind == MSG_NONE && g->resume != RESUME_START);
        }
    }
    VmCheckStack(state, 6);
    // Only a call that does not block gets here, as the waiting loop ends only with a handler run
    // or a return. The table has the same keys as after a handler, except the one for results.
    if (message.kind == MSG_NONE) {
        VmNewTableSized(state, 0, 4);
        SetKeyNumber(state, KEY_TRIGGERED, 0);
        SetKeyNumber(state, KEY_NRESULTS, 0);
        SetKeyString(state, KEY_ACTION, "");
        SetKeyNumber(state, KEY_ID, 0);
        return 1;
    }
    // The handler's call left the action string, the table and the
    // handler's results.
    const int32_t actionIndex = message.stackBase + 1;
    const int32_t tableIndex = message.stackBase + 2;
    // With stackBase 3 the action is at 4, the table at 5 and the results start at 6, so a top of
    // 7 means two results.
    const int32_t n = VmGetTop(state) - tableIndex;
    if (n > 0) {
        VmNewTableSized(state, 0, n);
        for (int32_t i = 0; i < n; i++) {
            VmPushCopy(state, tableIndex + 1 + i);
            // The results are numbered from 0 in the new table.
            VmRawSetIndex(state, -2, i);
        }
        // The results table takes the place of the first result and the rest are cut off, so that
        // it lies directly above the event table, where SetKeyValue can store it.
        VmReplace(state, tableIndex + 1);
        VmSetTop(state, tableIndex + 1);
        SetKeyValue(state, KEY_RESULTS);
    }
    VmSetTop(state, tableIndex);
    SetKeyNumber(state, KEY_TRIGGERED, 1);
    SetKeyNumber(state, KEY_NRESULTS, n > 0 ? n : 0);
    PushEventKey(state, KEY_ACTION);
    VmPushCopy(state, actionIndex);
    VmRawSet(state, -3);
    PushEventKey(state, KEY_ID);
    // The id takes the form the script used: 0 when the event has none, the handle for an
    // automatic id, otherwise the number.
    if (!message.hasId) VmPushNumber(state, 0);
    else if (message.id.handle != nullptr) VmPushLightUserdata(state, message.id.handle);
    else VmPushNumber(state, message.id.id);
    VmRawSet(state, -3);
    // The action string lies below the table; removing it leaves the table as the single return
    // value on top.
    VmRemove(state, actionIndex);
    return 1;
}

// Abandons the cycle under way, so that the next dispatch starts from the first stage. The display
// and button pointers can stay, because a new cycle resets them before use.
void BreakEventCycle() {
    vlDispatchState *g = gDispatchState;
    if (g == nullptr) return;
    // Only at this resume point is an event still held between calls; in the other cases Queue
    // frees the data itself once the handler has returned.
    if (g->resume == RESUME_SAME_EVENT) FreeCurrentData();
    g->resume = RESUME_START;
    g->timerCursor = nullptr;
    ResetNetworkStages();
}

// For the removal of a timer: a cursor left on the node would be followed by the next timer walk.
void MoveTimerCursorPast(vlTimerNode *node, vlTimerNode *successor) {
    if (gDispatchState != nullptr && gDispatchState->timerCursor == node) gDispatchState->timerCursor = successor;
}

void ForgetDispatchDisplay(vlDisplay *display) {
    vlDispatchState *g = gDispatchState;
    if (g == nullptr) return;
    // An event still in hand for this display loses its target, and Queue then drops it without
    // looking for a handler.
    if (g->current.display == display) g->current.display = nullptr;
    // The successor is read from the display itself, so this must run before the display is
    // destroyed.
    if (g->displayCursor == display) g->displayCursor = EventNextDisplay(display);
}

int32_t CmdWaitEvent(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    return RunEventWait(state, 1);
}

int32_t CmdCheckEvent(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    return RunEventWait(state, 0);
}

namespace {

// The line hook runs between any two lines of a script, a few nanoseconds
// apart in a tight loop, while asking the X connection for pending events
// costs about a microsecond. As the line hook the pump runs at most once a
// millisecond: the clock is read only every 64th line.
constexpr uint32_t kLinesPerClockRead = 64;
constexpr int64_t kLinePumpIntervalNs = 1000000;
uint32_t gLinesSinceClockRead = 0;
int64_t gLastPumpNs = 0;

// The monotonic clock does not jump when the system time is set, so the interval test stays valid.
// The seconds are widened to 64 bits before they are multiplied: 2 s and 5 ns give 2000000005.
int64_t MonotonicNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The pump's call; the line hook's every 64th line comes here too.
__attribute__((noinline)) int32_t PumpFromServiceEvents(vlVmState *state, void *hook, int32_t *status) {
    int32_t error = 0;
    // Gives the pump a place for its status when the caller wants none.
    if (status == nullptr) status = &error;
    *status = 0;
    if (hook != nullptr) {
        // Reset even if the pump turns out not to be due, so the clock is read again only 64 lines
        // later.
        gLinesSinceClockRead = 0;
        const int64_t now = MonotonicNs();
        // With the last pump at 5.0 ms, a read at 5.4 ms returns without pumping and one at 6.1 ms
        // pumps.
        if (now - gLastPumpNs < kLinePumpIntervalNs) return 0;
        gLastPumpNs = now;
    } else {
        // A direct call pumps every time, and it also puts off the next pump from the line hook.
        gLastPumpNs = MonotonicNs();
    }
    return PumpXEventsHook(status, state);
}

}  // namespace

int32_t ServiceEvents(vlVmState *state, void *hook, int32_t *status) {
    // The line hook's usual case, without a frame of its own.
    if (hook != nullptr && ++gLinesSinceClockRead < kLinesPerClockRead) {
        if (status != nullptr) *status = 0;
        return 0;
    }
    return PumpFromServiceEvents(state, hook, status);
}

// The outcome of the wait goes only into status; the return value is 0 whatever happened.
int32_t WaitForEvent(vlVmState *state, int32_t argument, int32_t *status) {
    const int32_t result = WaitForWakeup(state, argument);
    if (status != nullptr) *status = result;
    return 0;
}
