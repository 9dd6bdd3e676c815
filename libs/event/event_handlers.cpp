/*
 * Lets a script's handler table fill the slots that hold its event functions.
 * CmdInstallEventHandler walks the known names of the current display, the global list and the
 * plug-in types, asks GetHandlerArg what the table says about each, and passes a new function or a
 * removal to SetHandlerSlot. Slots hold registry references, with -1 for empty, so a replaced
 * function or user data has to be released. Once the slots are settled, the close flag, window
 * watches, network ticker and media tags are brought into line with them.
 */
#include "libs/event/event_handlers.h"

#include <cstring>

#include "libs/event/event_dispatch.h"
#include "libs/event/event_message.h"
#include "libs/event/event_queue.h"
#include "libs/event/plugin_event_types.h"
#include "platform/linux/memory.h"
#include "platform/linux/ticker.h"
#include "platform/linux/window_watch.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "base/latin1.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_error.h"

// Entry i names slots[i], so the order has to follow the DH_ values. A missing last entry would
// still compile, leaving a null pointer that GetHandlerArg would read through.
const char *const kDisplayHandlerNames[DH_COUNT] = {
    "onkeydown",        "onkeyup",          "onmousemove",     "closewindow",       "movewindow",
    "sizewindow",       "activewindow",     "inactivewindow",  "hidewindow",        "showwindow",
    "onmousedown",      "onmouseup",        "onrightmousedown", "onrightmouseup",   "onwheeldown",
    "onwheelup",        "modeswitch",       "ondropfile",      "clipboardchange",   "onmidmousedown",
    "onmidmouseup",     "orientationchange", "showkeyboard",   "hidekeyboard",      "hotkey",
    "trayicon",         "ontouch",
};

const char *const kGlobalHandlerNames[GH_COUNT] = {
    "onsampleloop",  "onsampleend",      "onmusicend",  "onarexx",       "onconnect",      "ondisconnect",
    "onreceivedata", "onreceiveudpdata", "onvideoend",  "onusermessage", "fillmusicbuffer",
};

vlEventHandlerSlot gGlobalEventHandlers[GH_COUNT];

namespace {

// One name of a handler table applied to its slot; true when the table
// named it (the slot was installed or removed).
bool ApplyHandler(vlVmState *state, const char *name, vlEventHandlerSlot *slot, int32_t userdataIndex) {
    const int32_t function = GetHandlerArg(state, 1, name);
    // HANDLER_KEEP (-2) stops here, so it never reaches a slot, where it would count as installed
    // because it differs from -1.
    if (function == HANDLER_KEEP) return false;
    SetHandlerSlot(state, slot, function, userdataIndex);
    return true;
}

}  // namespace

void ResetGlobalEventHandlers() {
    // Static storage starts as zero, and HandlerInstalled counts 0 as a reference, so this has to
    // run before the slots are first tested. It overwrites references without releasing them.
    for (vlEventHandlerSlot &slot : gGlobalEventHandlers) slot = vlEventHandlerSlot{-1, -1};
}

int32_t NetworkHandlersInstalled() {
    return HandlerInstalled(gGlobalEventHandlers[GH_ONCONNECT]) ||
           HandlerInstalled(gGlobalEventHandlers[GH_ONDISCONNECT]) ||
           HandlerInstalled(gGlobalEventHandlers[GH_ONRECEIVEDATA]) ||
           HandlerInstalled(gGlobalEventHandlers[GH_ONRECEIVEUDPDATA]);
}

int32_t MediaHandlersInstalled() {
    return HandlerInstalled(gGlobalEventHandlers[GH_ONSAMPLELOOP]) ||
           HandlerInstalled(gGlobalEventHandlers[GH_ONSAMPLEEND]) ||
           HandlerInstalled(gGlobalEventHandlers[GH_ONMUSICEND]) ||
           HandlerInstalled(gGlobalEventHandlers[GH_ONVIDEOEND]);
}

// Pushes the name, so tableIndex must be a positive stack index: a negative one would point one
// place off after the push. The exits that return leave the stack as it was.
int32_t GetHandlerArg(vlVmState *state, int32_t tableIndex, const char *name) {
    char lower[VL_EVENT_NAME_MAX + 1];
    size_t n = 0;
    // Stops at VL_EVENT_NAME_MAX characters, leaving room for the terminator; a longer name is
    // looked up cut short. The unsigned cast keeps characters above 127 from becoming negative
    // indexes.
    for (; name[n] != '\0' && n + 1 < sizeof lower; n++)
        lower[n] = static_cast<char>(gLatin1LowerMap[static_cast<unsigned char>(name[n])]);
    lower[n] = '\0';
    VmPushString(state, lower);
    VmGetTable(state, tableIndex);
    const int32_t type = VmType(state, -1);
    if (type == VM_TNIL || type == VM_TNONE) {
        VmSetTop(state, -2);
        return HANDLER_KEEP;
    }
    if (type == VM_TNUMBER) {
        VmSetTop(state, -2);
        return HANDLER_REMOVE;
    }
    if (type != VM_TFUNCTION) {
        VmSetTop(state, -2);
        SetErrorArgNumber(tableIndex);
        RaiseError(state, ERR_FUNCEXPECTED);
    }
    return VmRef(state, VM_REGISTRY_INDEX);
}

void SetHandlerSlot(vlVmState *state, vlEventHandlerSlot *slot, int32_t function, int32_t userdataIndex) {
    VmUnref(state, VM_REGISTRY_INDEX, slot->function);
    slot->function = function;
    // Without a user data argument a new function inherits the old user data: after a call with f
    // and "a", a call with only g leaves g with "a". Removal drops it, as HANDLER_REMOVE is -1 and
    // has just emptied the slot.
    if (userdataIndex != 0 || function == HANDLER_REMOVE) {
        VmUnref(state, VM_REGISTRY_INDEX, slot->userdata);
        slot->userdata = -1;
    }
    if (userdataIndex != 0) {
        // The copy gives each slot a reference of its own, so releasing one slot's user data
        // leaves the others intact.
        VmPushCopy(state, userdataIndex);
        slot->userdata = VmRef(state, VM_REGISTRY_INDEX);
    }
}

int32_t CmdInstallEventHandler(vlVmState *state) {
    CheckArgCount(state, 1, 2);
    CheckArgTable(state, 1);
    const int32_t userdataIndex = VmGetTop(state) >= 2 ? 2 : 0;
    const int32_t networkBefore = NetworkHandlersInstalled();

    vlDisplay *display = EventCurrentDisplay();
    vlEventHandlerSlot *slots = DisplayHandlerSlots(display);
    bool dropFileChanged = false;
    bool clipboardChanged = false;
    if (slots != nullptr) {
        for (int32_t i = 0; i < DH_COUNT; i++) {
            const bool changed = ApplyHandler(state, kDisplayHandlerNames[i], &slots[i], userdataIndex);
            if (i == DH_ONDROPFILE) dropFileChanged = changed;
            if (i == DH_CLIPBOARDCHANGE) clipboardChanged = changed;
        }
    }
    for (int32_t i = 0; i < GH_COUNT; i++)
        ApplyHandler(state, kGlobalHandlerNames[i], &gGlobalEventHandlers[i], userdataIndex);
    for (vlPluginEventType *t = gPluginEventTypeList; t != nullptr; t = t->next)
        ApplyHandler(state, t->name, &t->slot, userdataIndex);

    if (slots != nullptr) {
        SetDisplayCloseHandlerFlag(display, HandlerInstalled(slots[DH_CLOSEWINDOW]) ? 1 : 0);
        if (DisplayWindowOpen(display)) {
            int32_t e = 0;
            if (dropFileChanged && (e = UpdateDropFileWatch(display)) != 0) return e;
            if (clipboardChanged && (e = UpdateClipboardWatch(display)) != 0) return e;
        }
    }

    const int32_t networkNow = NetworkHandlersInstalled();
    // Only the passage between no network handler and at least one touches the ticker. Going from
    // onconnect alone to onconnect plus onreceivedata leaves both tests false, so the ticker is
    // neither enabled twice nor stopped early.
    if (networkBefore && !networkNow) DisableTicker(state, TICKER_USER_NETWORK);
    if (!networkBefore && networkNow) {
        const int32_t e = EnableTicker(state, TICKER_USER_NETWORK);
        if (e != 0) return e;
    }

    SetRuntimeTag(state, VL_TAG_ONSAMPLELOOP, HandlerInstalled(gGlobalEventHandlers[GH_ONSAMPLELOOP]));
    SetRuntimeTag(state, VL_TAG_ONSAMPLEEND, HandlerInstalled(gGlobalEventHandlers[GH_ONSAMPLEEND]));
    SetRuntimeTag(state, VL_TAG_ONMUSICEND, HandlerInstalled(gGlobalEventHandlers[GH_ONMUSICEND]));
    SetRuntimeTag(state, VL_TAG_ONVIDEOEND, HandlerInstalled(gGlobalEventHandlers[GH_ONVIDEOEND]));
    return 0;
}

int32_t CmdBreakEventHandler(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    BreakEventCycle();
    return 0;
}
