// Where the applet loader hands values to the virtual machine: labels into
// a new registry table "labels" (lower-cased name = program counter), user
// constants into "userconstants" through RegisterConstants, and after
// loading the registry string "script" = ":none:".
#include <cstdio>

#include "base/latin1.h"
#include "runtime/core/applet.h"
#include "runtime/core/applet_vm_store.h"
#include "runtime/vm/vm_aux.h"

namespace {

vlVmState *State(void *context)
{
    return static_cast<vlVmState *>(context);
}

void BeginVmLabels(void *context)
{
    vlVmState *state = State(context);
    if (state == nullptr)
        return;
    VmPushString(state, VM_REG_LABELS);
    VmNewTable(state);
    VmSetTable(state, VM_REGISTRY_INDEX);
}

void StoreVmLabel(void *context, const char *name, uint32_t value)
{
    vlVmState *state = State(context);
    if (state == nullptr)
        return;
    char lower[VM_NAME_BUFFER_SIZE];
    std::snprintf(lower, sizeof lower, "%s", name);
    LowerCaseInPlace(lower);
    VmPushString(state, VM_REG_LABELS);
    VmGetTable(state, VM_REGISTRY_INDEX);
    if (VmType(state, -1) != VM_TTABLE) {
        VmSetTop(state, -2);
        return;
    }
    VmPushString(state, lower);
    VmPushNumber(state, value);
    VmSetTable(state, -3);
    VmSetTop(state, -2);
}

void StoreVmConstant(void *context, const char *name, const char *text, double number)
{
    vlVmState *state = State(context);
    if (state == nullptr)
        return;
    const vlVmConstant rows[2] = {{name, text, number}, {nullptr, nullptr, 0}};
    RegisterConstants(state, rows, 1);
}

}  // namespace

vlAppletSink MakeVmAppletSink(vlVmState *state)
{
    vlAppletSink sink{};
    sink.context = state;
    sink.beginLabels = BeginVmLabels;
    sink.label = StoreVmLabel;
    sink.constant = StoreVmConstant;
    return sink;
}

void MarkScriptAsApplet(vlVmState *state)
{
    if (state != nullptr)
        SetRegistryString(state, VM_REG_SCRIPT, ":none:");
}
