// The system library's core commands: ending the script, error handling,
// version and program information, type tests, iteration and object data.
#include <cstring>

#include "libs/system/commands/system_commands.h"
#include "libs/system/commands/system_clipboard.h"

#include "base/run_globals.h"
#include "libs/system/commands/error_handler_call.h"
#include "platform/linux/environment.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/core/object_data.h"
#include "runtime/core/object_registry.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/core/settings.h"
#include "runtime/plugins/plugin_manager.h"
#include "runtime/vm/vm_aux.h"

namespace {

// Value type numbers that GetType reports (the system constants).
enum : int32_t {
    // GetType translates the machine's type tags to these numbers one by one, so a change here
    // changes what scripts see.
    TYPE_NIL = 0,
    TYPE_NUMBER = 2,
    TYPE_STRING = 3,
    TYPE_TABLE = 4,
    TYPE_FUNCTION = 5,
    TYPE_USERDATA = 8,
    TYPE_LIGHTUSERDATA = 9,
    TYPE_THREAD = 10,
};

// Program kinds of GetProgramInfo.
enum : int32_t { PRGTYPE_SCRIPT = 0, PRGTYPE_APPLET = 1, PRGTYPE_PROGRAM = 2 };

// The table must be on top of the stack at the call: once name and value are pushed it lies at -3,
// and VmSetTable takes both off again, leaving it on top for the next field.
void SetStringField(vlVmState *state, const char *name, const char *value) {
    VmPushString(state, name);
    VmPushString(state, value);
    VmSetTable(state, -3);
}

void SetNumberField(vlVmState *state, const char *name, double value) {
    VmPushString(state, name);
    VmPushNumber(state, value);
    VmSetTable(state, -3);
}

// The object data list of the object named by (type, id) at the argument
// indices; 0 with *list set, or the error code.
vlErrorCode ResolveObjectData(vlVmState *state, int32_t typeIndex, int32_t idIndex, vlObjectData ***list) {
    const int32_t type = GetArgInteger(state, typeIndex);
    if (type == OBJ_LAYER) {
        // Layers keep their data in the layer record of the current output
        // target.
        if (!gSystemObjectHooks.GetLayerObjectData) return ERR_NOLAYERS;
        // For a layer the hook reads the id argument itself, so idIndex is passed on instead of a
        // finished reference.
        return gSystemObjectHooks.GetLayerObjectData(state, idIndex, list);
    }
    const vlObjectRef ref = GetArgObjectRef(state, idIndex);
    vlObjectHeader *object = FindObject(type, &ref);
    // The same code is returned for every object type other than layers.
    if (object == nullptr) return ERR_FINDARRAY;
    *list = &object->objectData;
    return 0;
}

// The key argument: an empty key is refused.
const char *KeyArgument(vlVmState *state, int32_t index) {
    // Callers turn the null result into ERR_WRONGUSAGE. The length decides, so a key that begins
    // with a zero byte is not counted as empty.
    size_t length = 0;
    const char *key = GetArgString(state, index, &length);
    return length == 0 ? nullptr : key;
}

// Calls the function at index 2 with the key and value on the top, in a
// protected call with the callback flag raised; 1 and the result left
// pushed when it is not nil, 0 when the loop goes on; errors in *error.
int32_t CallIterationFunction(vlVmState *state, vlErrorCode *error) {
    // The function goes on top and is then moved below its two arguments: key, value becomes
    // function, key, value, the order VmPCall expects.
    VmPushCopy(state, 2);
    VmInsert(state, -3);
    SetRuntimeTag(state, VL_TAG_CALLBACKDEPTH, 1);
    const int32_t r = VmPCall(state, 2, 1, 0);
    // VmPCall returns on failure too, so the flag is lowered on both paths before the result is
    // looked at.
    SetRuntimeTag(state, VL_TAG_CALLBACKDEPTH, 0);
    if (r != 0) {
        *error = r;
        // Returning 1 here also ends the loop; callers must test *error first, since only a 0
        // there means that a result is on the stack.
        return 1;
    }
    if (VmType(state, -1) != VM_TNIL) return 1;
    // Pops the nil, so each round leaves the stack as high as it found it and long loops do not
    // fill it.
    VmSetTop(state, -2);
    return 0;
}

}  // namespace

int32_t CmdEnd(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    // Only raises the flag; the command itself returns normally with no results.
    gStopFlag = 1;
    return 0;
}

int32_t CmdGetSystemInfo(vlVmState *state) {
    CheckArgCount(state, 0, 1);
    VmNewTable(state);
    // Each pair is a field name and the environment variable it is read from. A variable that is
    // not set leaves its field out of the table.
    const char *fields[][2] = {{"username", "USER"}, {"userhome", "HOME"}};
    for (const auto &f : fields) {
        char *value = GetEnvVarCopy(f[1]);
        if (value != nullptr) {
            SetStringField(state, f[0], value);
            FreeMemory(value);
        }
    }
    return 1;
}

int32_t CmdGetLastError(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    VmPushNumber(state, gLastErrorCode);
    return 1;
}

int32_t CmdGetVersion(vlVmState *state) {
    CheckArgCount(state, 0, 1);
    VmNewTable(state);
    SetStringField(state, "application", "ValloriumPlayer");
    SetStringField(state, "version", "5.3");
    SetStringField(state, "version_date", "05.07.13");
    SetStringField(state, "kernel", "5.3");
    SetStringField(state, "kernel_date", "05.07.13");
    SetNumberField(state, "beta", 0);
    SetStringField(state, "platform", "Linux");
    SetStringField(state, "cpu", "i386");
    // The key is pushed before PushPluginTable adds the value, giving the table, key, value order
    // that VmSetTable needs with the table at -3.
    VmPushString(state, "plugins");
    PushPluginTable(state);
    VmSetTable(state, -3);
    return 1;
}

int32_t CmdGetPlugins(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    PushPluginTable(state);
    return 1;
}

int32_t CmdDebugOutput(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    gTraceCalls = GetArgInteger(state, 1);
    return 0;
}

int32_t CmdHaveObject(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    const int32_t type = GetArgInteger(state, 1);
    const vlObjectRef ref = GetArgObjectRef(state, 2);
    VmPushNumber(state, FindObject(type, &ref) != nullptr ? 1 : 0);
    return 1;
}

int32_t CmdGetType(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    int32_t type = -1;
    switch (VmType(state, 1)) {
        case VM_TNIL: type = TYPE_NIL; break;
        case VM_TNUMBER: type = TYPE_NUMBER; break;
        case VM_TSTRING: type = TYPE_STRING; break;
        case VM_TTABLE: type = TYPE_TABLE; break;
        case VM_TFUNCTION: type = TYPE_FUNCTION; break;
        case VM_TUSERDATA: type = TYPE_USERDATA; break;
        case VM_TLIGHTUSERDATA: type = TYPE_LIGHTUSERDATA; break;
        case VM_TTHREAD: type = TYPE_THREAD; break;
        default: type = -1; break;  // booleans
    }
    VmPushNumber(state, type);
    return 1;
}

int32_t CmdGetObjects(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const int32_t type = GetArgInteger(state, 1);
    VmNewTable(state);
    // The id count is worked out while the new table is still on top; the number is pushed after
    // it, so the script gets the table first and the count second.
    VmPushNumber(state, PushObjectIds(state, type));
    return 2;
}

int32_t CmdGetObjectType(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    VmPushNumber(state, GetObjectTypeOfHandle(VmToUserdata(state, 1)));
    return 1;
}

int32_t CmdSetObjectData(vlVmState *state) {
    CheckArgCount(state, 4, 4);
    const char *key = KeyArgument(state, 3);
    // The key is checked before the object is looked up, so an empty key gives ERR_WRONGUSAGE even
    // when the object does not exist.
    if (key == nullptr) return ERR_WRONGUSAGE;
    vlObjectData **list = nullptr;
    vlErrorCode e = ResolveObjectData(state, 1, 2, &list);
    if (e != 0) return e;
    // The value stays at index 4 and is stored from there under the key.
    return StoreObjectData(state, key, 4, list);
}

int32_t CmdGetObjectData(vlVmState *state) {
    CheckArgCount(state, 3, 3);
    const char *key = KeyArgument(state, 3);
    if (key == nullptr) return ERR_WRONGUSAGE;
    vlObjectData **list = nullptr;
    vlErrorCode e = ResolveObjectData(state, 1, 2, &list);
    if (e != 0) return e;
    const vlObjectData *entry = static_cast<const vlObjectData *>(FindNamedNode(*list, key));
    if (entry == nullptr) {
        // Recorded before returning so that the error message can name the missing key.
        SetErrorArgString(key);
        return ERR_FINDOBJECTDATA;
    }
    // The entry holds a registry reference, not the value, so the value is fetched from the
    // registry to become the result.
    VmRawGetIndex(state, VM_REGISTRY_INDEX, entry->reference);
    return 1;
}

int32_t CmdClearObjectData(vlVmState *state) {
    CheckArgCount(state, 2, 3);
    // The argument count tells a missing key from an empty one: without a key the whole list is
    // cleared, while an empty key is an error and clears nothing.
    const bool withKey = VmGetTop(state) >= 3;
    const char *key = withKey ? KeyArgument(state, 3) : nullptr;
    if (withKey && key == nullptr) return ERR_WRONGUSAGE;
    vlObjectData **list = nullptr;
    vlErrorCode e = ResolveObjectData(state, 1, 2, &list);
    if (e != 0) return e;
    if (!withKey) {
        FreeObjectDataList(state, list);
        return 0;
    }
    if (!RemoveObjectData(state, list, key)) {
        SetErrorArgString(key);
        return ERR_FINDOBJECTDATA;
    }
    return 0;
}

int32_t CmdCopyObjectData(vlVmState *state) {
    CheckArgCount(state, 4, 5);
    const int32_t overwrite = GetArgIntegerOpt(state, 5, 1);
    vlObjectData **source = nullptr, **target = nullptr;
    vlErrorCode e = ResolveObjectData(state, 1, 2, &source);
    // Both lists are resolved before anything is copied, so an unknown target leaves its data
    // untouched. The first error wins.
    if (e == 0) e = ResolveObjectData(state, 3, 4, &target);
    if (e != 0) return e;
    for (const vlObjectData *entry = *source; entry != nullptr; entry = entry->next) {
        // With overwrite 0 an entry already in the target keeps its value; the default of 1
        // replaces it.
        if (overwrite == 0 && FindNamedNode(*target, entry->name) != nullptr) continue;
        // A new reference to the same value (a table is shared, not copied).
        VmRawGetIndex(state, VM_REGISTRY_INDEX, entry->reference);
        // The value was just pushed, so the current top is its index.
        e = StoreObjectData(state, entry->name, VmGetTop(state), target);
        // Takes the value off before the error test, keeping the stack level from one entry to the
        // next.
        VmSetTop(state, -2);
        // Entries stored before the failure stay in the target.
        if (e != 0) return e;
    }
    return 0;
}

int32_t CmdError(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    SetErrorArgString(GetArgString(state, 1, nullptr));
    return ERR_ERRORCALLED;
}

int32_t CmdAssert(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const int32_t type = VmType(state, 1);
    // Only nil and the number 0 fail. An empty string passes, unlike in CmdIIf, where it counts as
    // false.
    if (type == VM_TNIL || (type == VM_TNUMBER && VmToNumber(state, 1) == 0)) return ERR_ASSERTFAILED;
    VmPushCopy(state, 1);
    return 1;
}

int32_t CmdIIf(vlVmState *state) {
    CheckArgCount(state, 3, 3);
    bool holds = false;
    switch (VmType(state, 1)) {
        case VM_TNIL: holds = false; break;
        case VM_TNUMBER: holds = VmToNumber(state, 1) != 0; break;
        // Strings go by length, not content: "0" has one byte and so holds, while "" does not.
        case VM_TSTRING: holds = VmStringLength(state, 1) > 0; break;
        default: return ERR_WRONGDTYPE;
    }
    // Both choices were evaluated before the call; this only selects which of them is returned.
    VmPushCopy(state, holds ? 2 : 3);
    return 1;
}

int32_t CmdRaiseOnError(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    // Together with the test in CmdExitOnError this keeps one rule: a handler is installed only
    // while the exit-on-error flag is not 0.
    if (gExitOnErrorFlag == 0) return ERR_WRONGUSAGE;
    const bool install = VmType(state, 1) != VM_TNIL;
    // Checked before the old handler is released, so a wrong argument does not cost the script the
    // handler it has.
    if (install) CheckArgFunction(state, 1);
    // Runs for nil as well, which is how a script removes its handler. Releasing first also keeps
    // the old reference from being lost when gErrorHandlerRef is overwritten.
    ReleaseRaiseOnErrorHandler(state);
    if (install) {
        VmPushCopy(state, 1);
        gErrorHandlerRef = VmRef(state, VM_REGISTRY_INDEX);
    }
    return 0;
}

int32_t CmdExitOnError(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const int32_t flag = GetArgInteger(state, 1);
    // Switching the flag off is refused while a handler is installed; the script must first remove
    // it with RaiseOnError(nil).
    if (flag == 0 && gErrorHandlerRef != -1) return ERR_WRONGUSAGE;
    SetRuntimeTag(state, VL_TAG_EXITONERROR, flag);
    return 0;
}

int32_t CmdForEachI(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    CheckArgTable(state, 1);
    CheckArgFunction(state, 2);
    // Counts from index 0 and stops at the first nil, so a table with items at 0, 1 and 3 is
    // visited at 0 and 1 only.
    for (int32_t i = 0; i < INT32_MAX; i++) {
        VmRawGetIndex(state, 1, i);
        if (VmType(state, -1) == VM_TNIL) return 0;
        VmPushNumber(state, i);
        // Moves the index below the item, giving the key, value order that CallIterationFunction
        // takes.
        VmInsert(state, -2);
        vlErrorCode error = 0;
        // On success the function's non-nil result is on top and becomes this command's single
        // result.
        if (CallIterationFunction(state, &error)) return error != 0 ? error : 1;
    }
    return 0;
}

int32_t CmdForEach(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    CheckArgTable(state, 1);
    CheckArgFunction(state, 2);
    VmSetTop(state, 2);
    // A nil key starts the traversal; VmNext then replaces the key on top with the next pair until
    // none is left.
    VmPushNil(state);
    while (VmNext(state, 1)) {
        // key, value -> key, function, key, value
        VmPushCopy(state, -2);
        // A copy of the key stays below the pair, because the call uses up its arguments and
        // VmNext needs the key to go on.
        VmInsert(state, -2);
        vlErrorCode error = 0;
        if (CallIterationFunction(state, &error)) return error != 0 ? error : 1;
    }
    return 0;
}

int32_t CmdNextItem(vlVmState *state) {
    CheckArgCount(state, 1, 2);
    CheckArgTable(state, 1);
    // Fills in nil when no key was given, which asks VmNext for the first pair; it also puts the
    // key on top, where VmNext looks for it.
    VmSetTop(state, 2);
    if (VmNext(state, 1)) return 2;
    // After the last pair a single nil is returned, so a script can loop until the key is nil.
    VmPushNil(state);
    return 1;
}

int32_t CmdGetFileArgument(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    const vlRunSettings *settings = GetRunSettings(state);
    VmPushString(state, settings != nullptr ? settings->scriptArgument : "");
    return 1;
}

int32_t CmdGetProgramInfo(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    const vlRunSettings *settings = GetRunSettings(state);
    const char *programPath = settings != nullptr ? settings->programPath : "";
    // This kind returns two values, the kind and the program path. The others return three, with
    // the script path in between.
    if (gStartupOptions.appendedApplet) {
        VmPushNumber(state, PRGTYPE_PROGRAM);
        VmPushString(state, programPath);
        return 2;
    }
    VmPushNumber(state, (settings != nullptr && settings->isApplet) ? PRGTYPE_APPLET : PRGTYPE_SCRIPT);
    VmPushString(state, settings != nullptr ? settings->scriptPath : "");
    VmPushString(state, programPath);
    return 3;
}
