// Object data: named script values attached to an object (SetObjectData,
// GetObjectData ...). Each entry keeps its value through a reference in the
// virtual machine's registry. Names are compared without regard to case
// (Latin-1). Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlVmState;

struct vlObjectData {
    vlObjectData *next;
    char *name;          // the characters below, in the same allocation
    int32_t reference;   // in the registry
    // the name's characters and terminator follow
};

// The reference operations: by default the virtual machine's registry
// (VmPushCopy and VmRef, VmRawGetIndex and VmRef, VmUnref); tests may
// install their own.
struct vlObjectDataRefs {
    // A new reference to the value at the stack index (-1 for nil).
    int32_t (*take)(vlVmState *state, int32_t stackIndex);
    // A new reference to the value that `reference` holds.
    int32_t (*copy)(vlVmState *state, int32_t reference);
    void (*release)(vlVmState *state, int32_t reference);
};
// Installs the reference operations (NULL: the registry's again).
void SetObjectDataRefs(const vlObjectDataRefs *refs);

// The first node of a {next, name} list whose name is `name` (the same
// pointer, or equal without regard to case); NULL when none. `list` is the
// first node; nodes begin with the next pointer and the name pointer.
void *FindNamedNode(void *list, const char *name);

// Stores a reference to the value at the stack index under the name:
// replaces the value of an entry of that name, else appends an entry with a
// copy of the name. 0; ERR_MEM; ERR_WRONGUSAGE for a NULL state.
vlErrorCode StoreObjectData(vlVmState *state, const char *name, int32_t stackIndex, vlObjectData **list);
// Unlinks and frees the entry of that name after releasing its reference:
// 1 when found, 0 when not.
int32_t RemoveObjectData(vlVmState *state, vlObjectData **list, const char *name);
// Releases every entry's reference and frees the entries; the list is empty afterwards.
void FreeObjectDataList(vlVmState *state, vlObjectData **list);
// A copy in the same order, each entry with a new reference to the same
// value. On ERR_MEM the partial copy is released and *out is not written;
// ERR_WRONGUSAGE for a NULL state.
vlErrorCode CopyObjectDataList(vlVmState *state, const vlObjectData *list, vlObjectData **out);
