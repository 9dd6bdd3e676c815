/*
 * Creates, finds and frees the objects on a library's own list. A record is linked when it is made
 * and unlinked before it goes to the library's release function, so release deals only with the
 * record and what it owns.
 */
#include "libs/library_objects.h"

#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/object_registry.h"
#include "runtime/vm/vm_api.h"

void *NewLibraryObject(vlObjectHeader **list, size_t size, int32_t type, int32_t id, int32_t automatic) {
    // The header fields are written below, so a smaller size would overrun the record; the upper
    // bound keeps the cast to int32_t from changing the size.
    if (size < sizeof(vlObjectHeader) || size > static_cast<size_t>(INT32_MAX)) return nullptr;
    auto *header = static_cast<vlObjectHeader *>(AllocMemory(static_cast<int32_t>(size), 1));
    if (header == nullptr) return nullptr;
    header->type = type;
    // An object has either a number or a handle: an automatic one gets id 0 and its own address, a
    // numbered one a null handle, which is the form FreeObjectById looks up.
    header->id = automatic ? 0 : id;
    header->handle = automatic ? header : nullptr;
    if (LinkObject(list, header) != 0) {
        FreeMemory(header);
        return nullptr;
    }
    return header;
}

void FreeObjectById(vlVmState *state, vlObjectHeader **list, int32_t type, int32_t id,
                    void (*release)(vlVmState *, vlObjectHeader *)) {
    const vlObjectRef ref{id, nullptr};
    vlObjectHeader *old = FindObject(type, &ref);
    if (old == nullptr) return;
    UnlinkObject(list, old);
    release(state, old);
}

int32_t ReturnNewObject(vlVmState *state, void *object, int32_t automatic) {
    if (!automatic) return 0;
    VmPushLightUserdata(state, object);
    return 1;
}

int32_t FreeObjectArgument(vlVmState *state, int32_t index, int32_t type, int32_t notFound, vlObjectHeader **list,
                           void (*release)(vlVmState *, vlObjectHeader *)) {
    const vlObjectRef ref = GetArgObjectRef(state, index);
    vlObjectHeader *object = nullptr;
    const vlErrorCode e = FindObjectOrError(type, &ref, notFound, &object);
    if (e != 0) return e;
    UnlinkObject(list, object);
    release(state, object);
    return 0;
}

void FreeLibraryObjects(vlVmState *state, vlObjectHeader **list, void (*release)(vlVmState *, vlObjectHeader *)) {
    while (*list != nullptr) {
        // The head is read anew each round, because release may free the object just unlinked.
        vlObjectHeader *object = *list;
        UnlinkObject(list, object);
        release(state, object);
    }
}
