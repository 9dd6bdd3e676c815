/*
 * Fills event tables field by field, taking each field name from the registry of the state that
 * interned it and pushing it as a plain string for a different state, so the setters also work
 * before registration and after release.
 */
#include "libs/event/event_keys.h"

#include "runtime/vm/vm_aux.h"

namespace {

const char *const kNames[KEY_COUNT] = {"action", "id", "triggered", "nresults", "results", "userdata"};

vlVmState *gKeyState = nullptr;
int32_t gKeyRefs[KEY_COUNT];

}  // namespace

void PushEventKey(vlVmState *state, vlEventKey key) {
    if (state == gKeyState) VmRawGetIndex(state, VM_REGISTRY_INDEX, gKeyRefs[key]);
    else VmPushString(state, kNames[key]);
}

void InternEventKeys(vlVmState *state) {
    // References from an earlier registration are released first, as gKeyRefs is about to be
    // overwritten.
    if (gKeyState != nullptr) ReleaseEventKeys(gKeyState);
    for (int32_t i = 0; i < KEY_COUNT; i++) {
        VmPushString(state, kNames[i]);
        gKeyRefs[i] = VmRef(state, VM_REGISTRY_INDEX);
    }
    gKeyState = state;
}

void ReleaseEventKeys(vlVmState *state) {
    if (state != gKeyState || state == nullptr) return;
    for (int32_t &ref : gKeyRefs) VmUnref(state, VM_REGISTRY_INDEX, ref);
    gKeyState = nullptr;
}

void SetKeyNumber(vlVmState *state, vlEventKey key, double value) {
    PushEventKey(state, key);
    VmPushNumber(state, value);
    VmRawSet(state, -3);
}

void SetKeyString(vlVmState *state, vlEventKey key, const char *value) {
    PushEventKey(state, key);
    VmPushString(state, value);
    VmRawSet(state, -3);
}

void SetKeyValue(vlVmState *state, vlEventKey key) {
    PushEventKey(state, key);
    // The value is already on the top, so the key is moved below it to get the table, key, value
    // order that VmRawSet takes at -3.
    VmInsert(state, -2);
    VmRawSet(state, -3);
}
