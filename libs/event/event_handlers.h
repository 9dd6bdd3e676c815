// The handler slots in which a script installs its event functions: 27 per
// display (event_display.h), 11 global ones, and one per plug-in event
// type; InstallEventHandler and BreakEventHandler. Main thread only.
#pragma once

#include <cstdint>

#include "libs/event/event_display.h"

struct vlVmState;

enum vlGlobalHandler : int32_t {
    GH_ONSAMPLELOOP, GH_ONSAMPLEEND, GH_ONMUSICEND, GH_ONAREXX, GH_ONCONNECT, GH_ONDISCONNECT,
    GH_ONRECEIVEDATA, GH_ONRECEIVEUDPDATA, GH_ONVIDEOEND, GH_ONUSERMESSAGE, GH_FILLMUSICBUFFER,
    GH_COUNT  // 11
};

// The lower-case names of the slots, in slot order.
extern const char *const kDisplayHandlerNames[DH_COUNT];
extern const char *const kGlobalHandlerNames[GH_COUNT];

extern vlEventHandlerSlot gGlobalEventHandlers[GH_COUNT];

inline bool HandlerInstalled(const vlEventHandlerSlot &slot) { return slot.function != -1; }

// Sets every global slot to -1 (registration).
void ResetGlobalEventHandlers();

// What a handler table says about one name (looked up lower-cased):
// HANDLER_KEEP for a missing or Nil field, HANDLER_REMOVE for a number,
// else a registry reference to the function (any other value raises
// ERR_FUNCEXPECTED).
constexpr int32_t HANDLER_KEEP = -2;
constexpr int32_t HANDLER_REMOVE = -1;
int32_t GetHandlerArg(vlVmState *state, int32_t tableIndex, const char *name);

// Installs `function` (HANDLER_REMOVE: removes) into the slot, releasing
// the old function. With `userdataIndex` (a stack index, 0 for none) or
// when removing the old user data is released; with `userdataIndex` a new
// reference to that value becomes the user data.
void SetHandlerSlot(vlVmState *state, vlEventHandlerSlot *slot, int32_t function, int32_t userdataIndex);

// 1 while a network handler (onconnect, ondisconnect, onreceivedata,
// onreceiveudpdata) is installed.
int32_t NetworkHandlersInstalled();
// 1 while onsampleloop, onsampleend, onmusicend or onvideoend is.
int32_t MediaHandlersInstalled();

int32_t CmdInstallEventHandler(vlVmState *state);
int32_t CmdBreakEventHandler(vlVmState *state);
