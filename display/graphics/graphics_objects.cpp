/*
 * Stamps a new object's header with its type and id pair, appends it to the given list and shapes
 * the create command's result.
 */
#include "display/graphics/graphics_objects.h"

#include "runtime/vm/vm_api.h"

int32_t LinkCreatedObject(vlVmState *state, vlObjectHeader **head, vlObjectHeader *header, int32_t type, int32_t id,
                          int32_t isNil) {
    header->type = type;
    header->id = isNil ? 0 : id;
    header->handle = isNil ? header : nullptr;
    if (vlErrorCode e = LinkObject(head, header)) return e;
    if (!isNil) return 0;
    VmPushLightUserdata(state, header);
    return 1;
}
