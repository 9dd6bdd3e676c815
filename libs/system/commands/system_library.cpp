#include "libs/system/commands/system_library.h"

#include "libs/system/commands/error_handler_call.h"
#include "libs/system/commands/object_data_refs.h"
#include "libs/system/commands/system_catalogs.h"
#include "libs/system/commands/system_catalogs.h"
#include "libs/system/commands/system_commands.h"
#include "libs/system/commands/system_timers.h"
#include "libs/system/commands/system_dates.h"
#include "libs/system/commands/system_debug.h"
#include "libs/system/commands/system_lists.h"
#include "libs/system/commands/system_timers.h"
#include "libs/library_constants.h"
#include "libs/system/system_constants.h"
#include "runtime/core/object_registry.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_call.h"
#include "runtime/vm/vm_event_services.h"

vlObjectHeader *gTimerObjectList = nullptr;

namespace {

// The commands in the order of the library's command table. The rows of
// the commands that are not built yet (requesters, clipboard, table and
// collector commands, GetPlugins ...) are entered at their places by the
// modules that implement them.
const vlVmCommand kSystemCommands[] = {
    {"Wait", CmdWait},
    {"OpenCatalog", CmdOpenCatalog},
    {"CloseCatalog", CmdCloseCatalog},
    {"GetCatalogString", CmdGetCatalogString},
    {"GetDate", CmdGetDate},
    {"GetTime", CmdGetTime},
    {"GetWeekday", CmdGetWeekday},
    {"GetDateNum", CmdGetDateNum},
    {"GetTimer", CmdGetTimer},
    {"PauseTimer", CmdPauseTimer},
    {"ResumeTimer", CmdResumeTimer},
    {"StartTimer", CmdStartTimer},
    {"StopTimer", CmdStopTimer},
    {"End", CmdEnd},
    {"Sort", CmdSort},
    {"DebugStr", CmdDebugPrint},
    {"DebugVal", CmdDebugPrint},
    {"DebugPrint", CmdDebugPrint},
    {"ExitOnError", CmdExitOnError},
    {"GetLastError", CmdGetLastError},
    {"DebugOutput", CmdDebugOutput},
    {"GetType", CmdGetType},
    {"IIf", CmdIIf},
    {"InsertItem", CmdInsertItem},
    {"RemoveItem", CmdRemoveItem},
    {"ListItems", CmdListItems},
    {"Unpack", CmdUnpack},
    {"Error", CmdError},
    {"WaitTimer", CmdWaitTimer},
    {"NextItem", CmdNextItem},
    {"GetVersion", CmdGetVersion},
    {"GetProgramInfo", CmdGetProgramInfo},
    {"ResetTimer", CmdResetTimer},
    {"CompareDates", CmdCompareDates},
    {"GetFileArgument", CmdGetFileArgument},
    {"Assert", CmdAssert},
    {"ForEach", CmdForEach},
    {"ForEachI", CmdForEachI},
    {"Concat", CmdConcat},
    {"GetObjectType", CmdGetObjectType},
    {"GetObjectData", CmdGetObjectData},
    {"SetObjectData", CmdSetObjectData},
    {"ClearObjectData", CmdClearObjectData},
    {"CopyObjectData", CmdCopyObjectData},
    {"GetObjects", CmdGetObjects},
    {"RaiseOnError", CmdRaiseOnError},
    {"HaveObject", CmdHaveObject},
    {"GetSystemInfo", CmdGetSystemInfo},
    {nullptr, nullptr},
};
constexpr int32_t kSystemCommandCount = sizeof kSystemCommands / sizeof kSystemCommands[0];

// The library registry keeps its own rows; they must live until shutdown.
vlCommandEntry gSystemLibraryRows[kSystemCommandCount];

}  // namespace

int32_t RegisterSystemLibrary(vlVmState *state) {
    VmPushCopy(state, VM_GLOBALS_INDEX);
    RegisterCommands(state, nullptr, kSystemCommands, 0);
    VmSetTop(state, -2);
    // GetLastError must see the code of the command before it.
    gVmGetLastErrorCommand = CmdGetLastError;
    // A command error goes to the script's RaiseOnError handler through this.
    gRaiseOnErrorRunner = RunRaiseOnErrorHandler;
    // Object data keeps its values through registry references.
    InstallObjectDataRefs();
    for (int32_t i = 0; i < kSystemCommandCount; i++)
        gSystemLibraryRows[i] = {kSystemCommands[i].name, kSystemCommands[i].function};
    vlErrorCode e = RegisterLibrary(gSystemLibraryRows, "system");
    if (e != 0) return e;
    RegisterLibraryConstants(state, gSystemConstants);
    return RegisterObjectList(&gTimerObjectList);
}

void FreeSystemLibrary(vlVmState *state) {
    FreeSystemTimers(state);
    CloseScriptCatalog();
    ReleaseRaiseOnErrorHandler(state);
}
