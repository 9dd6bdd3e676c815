// Where the applet loader hands values to the virtual machine.
//
// Labels go into a new registry table "labels" (name lower-cased = program
// counter), user constants into "userconstants" through RegisterConstants,
// and after loading the registry string "script" becomes ":none:". These
// need the VM's public stack interface and its auxiliary library
// (VmNewTable, VmSetTable on VM_REGISTRY_INDEX, RegisterConstants,
// SetRegistryString), which fill the bodies below when they are built; until
// then the values are read and checked but not stored.
#include "runtime/core/applet.h"
#include "runtime/core/applet_vm_store.h"

namespace {

void BeginVmLabels(void *)
{
    // VmNewTable, then registry["labels"] = the new table.
}

void StoreVmLabel(void *, const char *, uint32_t)
{
    // labels[lower-cased name] = value (as a number).
}

void StoreVmConstant(void *, const char *, const char *, double)
{
    // RegisterConstants(state, {name, text, number}, user flag 1).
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

void MarkScriptAsApplet(vlVmState *)
{
    // SetRegistryString(state, "script", ":none:").
}
