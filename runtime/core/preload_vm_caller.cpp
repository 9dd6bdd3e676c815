// The preload pass's calls on the virtual machine's stack.
#include <cstdarg>
#include <cstdio>

#include "base/latin1.h"
#include "runtime/core/errors.h"
#include "runtime/core/object_registry.h"
#include "runtime/core/preload_pass.h"
#include "runtime/core/startup_hooks.h"
#include "runtime/vm/vm_api.h"

namespace {

vlVmState *State(void *context)
{
    return static_cast<vlVmState *>(context);
}

// The name is cut to 71 characters and lower-cased, then replaced on the stack by what the globals
// hold for it. That value is not checked here; CallPushed does so before calling.
void PushGlobal(vlVmState *state, const char *name)
{
    char lower[72];
    std::snprintf(lower, sizeof lower, "%s", name);
    LowerCaseInPlace(lower);
    VmPushString(state, lower);
    VmGetTable(state, VM_GLOBALS_INDEX);
}

// The function lies below the arguments; anything else is no command.
vlErrorCode CallPushed(vlVmState *state, const char *name, int32_t argumentCount, int32_t resultCount)
{
    // With two arguments the function is expected at -3, just below them.
    if (VmType(state, -(argumentCount + 1)) != VM_TFUNCTION) {
        // The arguments and the value below them are dropped, so a failed call leaves the stack as
        // it was before the command was pushed. With two arguments, the top set to -4 removes
        // three values.
        VmSetTop(state, -(argumentCount + 2));
        SetErrorArgString(name);
        return ERR_UNKNOWNCMD;
    }
    return VmCall(state, argumentCount, resultCount);
}

// The name of the command pushed last, for the error of a missing one.
thread_local char sPushedName[72];

}  // namespace

vlPreloadCaller MakeVmPreloadCaller(vlVmState *state)
{
    // Members not set below stay null, which RunPreloadList and CallDisplay take as "no plug-in
    // manager" and "no screen size".
    vlPreloadCaller c{};
    c.context = state;
    // The lambdas capture nothing, as they must to convert to plain function pointers, so the
    // state travels in `context`. The name is kept aside for `call`, which is not given it; a
    // second pushCommand before that call would replace it.
    c.pushCommand = [](void *x, const char *name) {
        std::snprintf(sPushedName, sizeof sPushedName, "%s", name);
        PushGlobal(State(x), name);
    };
    c.pushNumber = [](void *x, double v) { VmPushNumber(State(x), v); };
    c.pushString = [](void *x, const char *text) { VmPushString(State(x), text); };
    c.pushTable = [](void *x) { VmNewTable(State(x)); };
    c.setField = [](void *x, const char *name) {
        vlVmState *s = State(x);
        // The value is already on top when the key arrives, but VmSetTable wants the key below it.
        // The insert turns table, value, key into table, key, value, with the table at -3.
        VmPushString(s, name);
        VmInsert(s, -2);
        VmSetTable(s, -3);
    };
    c.setIndex = [](void *x, int32_t index) {
        vlVmState *s = State(x);
        VmPushNumber(s, index);
        VmInsert(s, -2);
        VmSetTable(s, -3);
    };
    c.call = [](void *x, int32_t n) -> vlErrorCode { return CallPushed(State(x), sPushedName, n, 0); };
    // The hook is tested here but read again at each call, so it must stay set for as long as the
    // caller is in use.
    if (gStartupHooks.RequirePlugin != nullptr) {
        c.requirePlugin = [](void *x, const char *name, int32_t version, int32_t revision) -> vlErrorCode {
            return gStartupHooks.RequirePlugin(State(x), name, version, revision);
        };
    }
    return c;
}

vlErrorCode CallCommandByName(vlVmState *state, const char *name, int32_t resultCount, int32_t argumentCount,
                              ...)
{
    if (state == nullptr)
        return 0;
    // The command, its arguments and the look-up's key.
    if (argumentCount < 0 || !VmCheckStack(state, argumentCount + 2))
        return ERR_STACK;
    PushGlobal(state, name);
    va_list args;
    va_start(args, argumentCount);
    int32_t pushed = 0;
    for (int32_t i = 0; i < argumentCount; i++) {
        // The kind decides which type va_arg reads next, so the value passed must have exactly
        // that type; a double or a 64-bit integer given for CALLARG_INT32 is undefined behaviour.
        int32_t kind = va_arg(args, int32_t);
        switch (kind) {
        case CALLARG_INT32:
            VmPushNumber(state, va_arg(args, int32_t));
            pushed++;
            break;
        case CALLARG_UINT32:
            VmPushNumber(state, va_arg(args, uint32_t));
            pushed++;
            break;
        case CALLARG_STRING:
            VmPushString(state, va_arg(args, const char *));
            pushed++;
            break;
        case CALLARG_NIL:
            // A nil takes a place on the stack like any other argument, so it is counted too.
            VmPushNil(state);
            pushed++;
            break;
        case CALLARG_POINTER:
            VmPushLightUserdata(state, va_arg(args, void *));
            pushed++;
            break;
        case CALLARG_OBJECTREF: {
            const vlObjectRef *ref = va_arg(args, const vlObjectRef *);
            if (ref->handle != nullptr)
                VmPushLightUserdata(state, ref->handle);
            else
                VmPushNumber(state, ref->id);
            pushed++;
            break;
        }
        default:
            break;
        }
    }
    va_end(args);
    // The count of values really pushed is passed on, since CallPushed finds the function by
    // counting down from the top.
    return CallPushed(state, name, pushed, resultCount);
}
