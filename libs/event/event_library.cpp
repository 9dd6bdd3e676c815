/*
 * Brings the event library up and takes it down for a script state. Registration prepares the
 * shared dispatch state and empty global slots, publishes commands and constants to scripts, then
 * interns the event field names and registers the interval and timeout lists. It stops at the
 * first error and returns it. Shutdown releases timers, plug-in types and queued events, and frees
 * the dispatch state last.
 */
#include "libs/event/event_library.h"

#include "libs/event/button_commands.h"
#include "libs/event/event_dispatch.h"
#include "libs/event/event_handlers.h"
#include "libs/event/event_input.h"
#include "libs/event/event_intervals.h"
#include "libs/event/event_keys.h"
#include "libs/event/event_queue.h"
#include "libs/event/event_waits.h"
#include "libs/event/legacy_events.h"
#include "libs/event/plugin_event_types.h"
#include "platform/linux/memory.h"
#include "runtime/core/object_registry.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_aux.h"

namespace {

// The commands in the order of the library's command table.
const vlVmCommand kEventCommands[] = {
    {"WaitLeftMouse", CmdWaitLeftMouse},
    {"WaitRightMouse", CmdWaitRightMouse},
    {"WaitKeyDown", CmdWaitKeyDown},
    {"IsKeyDown", CmdIsKeyDown},
    {"WhileRightMouseDown", CmdWhileRightMouseDown},
    {"WhileMouseDown", CmdWhileMouseDown},
    {"WhileKeyDown", CmdWhileKeyDown},
    {"IsLeftMouse", CmdIsLeftMouse},
    {"IsRightMouse", CmdIsRightMouse},
    {"BreakWhileMouseOn", CmdBreakWhileMouseOn},
    {"SetEventTimeout", CmdSetEventTimeout},
    {"GetEventCode", CmdGetEventCode},
    {"LeftMouseQuit", CmdLeftMouseQuit},
    {"EscapeQuit", CmdEscapeQuit},
    {"CtrlCQuit", CmdCtrlCQuit},
    {"EnableEvent", CmdEnableEvent},
    {"DisableEvent", CmdDisableEvent},
    {"RemoveButton", CmdRemoveButton},
    {"RemoveKeyDown", CmdRemoveKeyDown},
    {"ModifyButton", CmdModifyButton},
    {"ModifyKeyDown", CmdModifyKeyDown},
    {"WhileMouseOn", CmdWhileMouseOn},
    {"CreateButton", CmdCreateButton},
    {"CreateKeyDown", CmdCreateKeyDown},
    {"FreeEventCache", CmdFreeEventCache},
    {"ClearEvents", CmdClearEvents},
    {"CheckEvent", CmdCheckEvent},
    {"WaitEvent", CmdWaitEvent},
    {"MouseX", CmdMouseX},
    {"MouseY", CmdMouseY},
    {"MakeButton", CmdMakeButton},
    {"DeleteButton", CmdDeleteButton},
    {"DisableButton", CmdDisableButton},
    {"EnableButton", CmdEnableButton},
    {"InstallEventHandler", CmdInstallEventHandler},
    {"SetInterval", CmdSetInterval},
    {"SetTimeout", CmdSetTimeout},
    {"ClearInterval", CmdClearInterval},
    {"ClearTimeout", CmdClearTimeout},
    {"ChangeInterval", CmdChangeInterval},
    {"DumpButtons", CmdDumpButtons},
    {"WaitMidMouse", CmdWaitMidMouse},
    {"IsMidMouse", CmdIsMidMouse},
    {"ResetKeyStates", CmdResetKeyStates},
    {"JoyDir", CmdJoyDir},
    {"JoyFire", CmdJoyFire},
    {"CountJoysticks", CmdCountJoysticks},
    {"BreakEventHandler", CmdBreakEventHandler},
    {"CreatePort", CmdCreatePort},
    {"SendMessage", CmdSendMessage},
    {nullptr, nullptr},
};
// Counts the closing null row too, so the copy made at registration is also terminated.
constexpr int32_t kEventCommandCount = sizeof kEventCommands / sizeof kEventCommands[0];

// The numbers are unique within a group of uses, not across the table: 6 is both MOVEWINDOW and
// JOYLEFT, 1 both ONBUTTONOVER and LAYERBUTTON. The joystick directions run clockwise from 0 for
// up, with 8 for none.
const vlVmConstant kEventConstants[] = {
    {"MOVEWINDOW", nullptr, 6},
    {"SIZEWINDOW", nullptr, 7},
    {"INACTIVEWINDOW", nullptr, 8},
    {"ACTIVEWINDOW", nullptr, 9},
    {"CLOSEWINDOW", nullptr, 10},
    {"ONBUTTONCLICKALL", nullptr, 11},
    {"ONBUTTONRIGHTCLICKALL", nullptr, 12},
    {"ONBUTTONOVERALL", nullptr, 13},
    {"ONKEYDOWNALL", nullptr, 14},
    {"JOYUP", nullptr, 0},
    {"JOYUPRIGHT", nullptr, 1},
    {"JOYRIGHT", nullptr, 2},
    {"JOYDOWNRIGHT", nullptr, 3},
    {"JOYDOWN", nullptr, 4},
    {"JOYDOWNLEFT", nullptr, 5},
    {"JOYLEFT", nullptr, 6},
    {"JOYUPLEFT", nullptr, 7},
    {"JOYNODIR", nullptr, 8},
    {"ONBUTTONCLICK", nullptr, 2},
    {"ONBUTTONOVER", nullptr, 1},
    {"ONKEYDOWN", nullptr, 3},
    {"ONBUTTONRIGHTCLICK", nullptr, 5},
    {"SIMPLEBUTTON", nullptr, 0},
    {"LAYERBUTTON", nullptr, 1},
    {nullptr, nullptr, 0},
};

// The library registry keeps its own rows; they must live until shutdown.
vlCommandEntry gEventLibraryRows[kEventCommandCount];

}  // namespace

int32_t RegisterEventLibrary(vlVmState *state) {
    SetEventMainThread();
    ResetGlobalEventHandlers();
    // A dispatch state left from an earlier registration is kept. The allocation comes before the
    // commands are published, so ERR_MEM here leaves no new commands behind.
    if (gDispatchState == nullptr) {
        gDispatchState = static_cast<vlDispatchState *>(AllocMemory(sizeof(vlDispatchState), 1));
        if (gDispatchState == nullptr) return ERR_MEM;
    }
    // With no library name given, the commands go into the table on the top, so the globals table
    // is pushed for the call and popped after it.
    VmPushCopy(state, VM_GLOBALS_INDEX);
    RegisterCommands(state, nullptr, kEventCommands, 0);
    VmSetTop(state, -2);
    for (int32_t i = 0; i < kEventCommandCount; i++)
        gEventLibraryRows[i] = {kEventCommands[i].name, kEventCommands[i].function};
    vlErrorCode e = RegisterLibrary(gEventLibraryRows, "event");
    if (e != 0) return e;
    RegisterConstants(state, kEventConstants, 0);
    InternEventKeys(state);
    e = RegisterObjectList(&gIntervalList);
    if (e == 0) e = RegisterObjectList(&gTimeoutList);
    return e;
}

void FreeEventLibrary(vlVmState *state) {
    // Later steps that push a field name would still work, as PushEventKey falls back to plain
    // strings.
    ReleaseEventKeys(state);
    FreeLegacyEvents();
    // Runs before the dispatch state is freed, because Discard still moves the dispatcher's timer
    // cursor.
    FreeIntervalsAndTimeouts(state);
    FreePluginEventTypes(state);
    RemoveQueuedEvents(state, -1, 1);
    if (gDispatchState != nullptr) {
        BreakEventCycle();
        vlEventInfo &current = gDispatchState->current;
        // The current event may still hold data. It is freed only if the event's type owns it, as
        // other data is not this event's to release.
        if (current.data != nullptr && EventOwnsData(current.type)) FreeMemory(current.data);
        FreeMemory(gDispatchState);
        // Cleared so that a second shutdown skips this block and a new registration allocates
        // again.
        gDispatchState = nullptr;
    }
}
