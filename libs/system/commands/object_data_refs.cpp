/*
 * Gives the object data lists a table of three operations, so that they can hold script values as
 * registry references without calling the machine themselves.
 */
#include "libs/system/commands/object_data_refs.h"

#include "runtime/core/object_data.h"
#include "runtime/vm/vm_aux.h"

namespace {

int32_t TakeReference(vlVmState *state, int32_t stackIndex) {
    VmPushCopy(state, stackIndex);
    return VmRef(state, VM_REGISTRY_INDEX);
}

int32_t CopyReference(vlVmState *state, int32_t reference) {
    // Pushing the value and referencing it again yields a second number for the same value, which
    // is released separately.
    VmRawGetIndex(state, VM_REGISTRY_INDEX, reference);
    return VmRef(state, VM_REGISTRY_INDEX);
}

void ReleaseReference(vlVmState *state, int32_t reference) { VmUnref(state, VM_REGISTRY_INDEX, reference); }

const vlObjectDataRefs kRegistryRefs = {TakeReference, CopyReference, ReleaseReference};

}  // namespace

void InstallObjectDataRefs() { SetObjectDataRefs(&kRegistryRefs); }
