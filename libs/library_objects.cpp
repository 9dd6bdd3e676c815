#include "libs/library_objects.h"

#include "platform/linux/memory.h"
#include "runtime/core/object_registry.h"
#include "runtime/vm/vm_api.h"

void *NewLibraryObject(vlObjectHeader **list, size_t size, int32_t type, int32_t id, int32_t automatic) {
    if (size < sizeof(vlObjectHeader) || size > static_cast<size_t>(INT32_MAX)) return nullptr;
    auto *header = static_cast<vlObjectHeader *>(AllocMemory(static_cast<int32_t>(size), 1));
    if (header == nullptr) return nullptr;
    header->type = type;
    header->id = automatic ? 0 : id;
    header->handle = automatic ? header : nullptr;
    if (LinkObject(list, header) != 0) {
        FreeMemory(header);
        return nullptr;
    }
    return header;
}

int32_t ReturnNewObject(vlVmState *state, void *object, int32_t automatic) {
    if (!automatic) return 0;
    VmPushLightUserdata(state, object);
    return 1;
}

void FreeLibraryObjects(vlVmState *state, vlObjectHeader **list, void (*release)(vlVmState *, vlObjectHeader *)) {
    while (*list != nullptr) {
        vlObjectHeader *object = *list;
        UnlinkObject(list, object);
        release(state, object);
    }
}
