/*
 * Connects the script names of the system commands to the functions that run them, and does the
 * library's start-up and shutdown work. The commands themselves live in the other modules; here
 * they meet only as rows of one table, so several names can share one function, as DebugStr,
 * DebugVal and DebugPrint do. At start-up the hooks are set first, then the command table, the
 * constants and the timer list are handed to the registry. The registration keeps using the static
 * rows and the timer list head afterwards, so both have static storage. Shutdown needs the same
 * machine state, still open.
 */
#include "libs/system/commands/system_library.h"

#include "libs/library_registration.h"
#include "libs/system/commands/error_handler_call.h"
#include "libs/system/commands/object_data_refs.h"
#include "libs/system/commands/system_catalogs.h"
#include "libs/system/commands/system_clipboard.h"
#include "libs/system/commands/system_commands.h"
#include "libs/system/commands/system_dates.h"
#include "libs/system/commands/system_debug.h"
#include "libs/system/commands/system_lists.h"
#include "libs/system/commands/system_requesters.h"
#include "libs/system/commands/system_tables.h"
#include "libs/system/commands/system_timers.h"
#include "libs/system/system_constants.h"
#include "runtime/core/object_registry.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_call.h"
#include "runtime/vm/vm_event_services.h"

// Null stands for an empty list. Registration passes the address of this variable, not its value,
// so the head can change later without registering again.
vlObjectHeader *gTimerObjectList = nullptr;

namespace {

// The commands in the order of the library's command table. GetPlugins
// joins at its place with the plug-in manager's listing.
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
    {"SystemRequest", CmdSystemRequest},
    {"GetMemoryInfo", CmdGetMemoryInfo},
    {"End", CmdEnd},
    {"GetErrorName", CmdGetErrorName},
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
    {"StringRequest", CmdStringRequest},
    {"Unpack", CmdUnpack},
    {"SetMetaTable", CmdSetMetaTable},
    {"GetMetaTable", CmdGetMetaTable},
    {"RawEqual", CmdRawEqual},
    {"RawGet", CmdRawGet},
    {"RawSet", CmdRawSet},
    {"GCInfo", CmdGCInfo},
    {"CollectGarbage", CmdCollectGarbage},
    {"Error", CmdError},
    {"WaitTimer", CmdWaitTimer},
    {"FileRequest", CmdFileRequest},
    {"PathRequest", CmdPathRequest},
    {"IPairs", CmdIPairs},
    {"Pairs", CmdPairs},
    {"NextItem", CmdNextItem},
    {"GetVersion", CmdGetVersion},
    {"GetCommandLine", CmdGetCommandLine},
    {"GetProgramInfo", CmdGetProgramInfo},
    {"ResetTimer", CmdResetTimer},
    {"GetConstant", CmdGetConstant},
    {"SetClipboard", CmdSetClipboard},
    {"GetClipboard", CmdGetClipboard},
    {"PeekClipboard", CmdPeekClipboard},
    {"ClearClipboard", CmdClearClipboard},
    {"CompareDates", CmdCompareDates},
    {"OpenURL", CmdOpenURL},
    {"CopyTable", CmdCopyTable},
    {"FontRequest", CmdFontRequest},
    {"ListRequest", CmdListRequest},
    {"ColorRequest", CmdColorRequest},
    {"GetSystemLanguage", CmdGetSystemLanguage},
    {"GetSystemCountry", CmdGetSystemCountry},
    {"DebugPrompt", CmdDebugPrompt},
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
    {"GetPlugins", CmdGetPlugins},
    {"GetSystemInfo", CmdGetSystemInfo},
    {nullptr, nullptr},
};
// The closing null row is counted too: three commands would give 4. The row array below takes its
// size from this, so a command added to the table needs no second change.
constexpr int32_t kSystemCommandCount = sizeof kSystemCommands / sizeof kSystemCommands[0];

// The library registry keeps its own rows; they must live until shutdown.
vlCommandEntry gSystemLibraryRows[kSystemCommandCount];

}  // namespace

// The steps run in a fixed order and stop at the first error that is tested, without undoing
// earlier ones: when the commands fail to register, the hooks stay set, but no constants are
// entered and the timer list is not registered.
int32_t RegisterSystemLibrary(vlVmState *state) {
    // GetLastError must see the code of the command before it.
    gVmGetLastErrorCommand = CmdGetLastError;
    // A command error goes to the script's RaiseOnError handler through this.
    gRaiseOnErrorRunner = RunRaiseOnErrorHandler;
    // Object data keeps its values through registry references.
    InstallObjectDataRefs();
    vlErrorCode e = RegisterLibraryCommands(state, "system", kSystemCommands, gSystemLibraryRows);
    if (e != 0) return e;
    RegisterLibraryConstants(state, gSystemConstants);
    // The result of this last step becomes the result of the whole registration; the commands and
    // constants are already entered by then.
    return RegisterObjectList(&gTimerObjectList);
}

// Call it while the machine state is still open, since the timers and the handler's reference are
// released through it.
void FreeSystemLibrary(vlVmState *state) {
    FreeSystemTimers(state);
    CloseScriptCatalog();
    ReleaseRaiseOnErrorHandler(state);
}
