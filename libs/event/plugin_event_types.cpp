/*
 * Keeps the list of plug-in event types and posts their events. Registration checks the name
 * against the built-in handler names and the list, then appends a record whose id is one above the
 * last record's. That id is the key for finding, removing and posting, and shutdown releases the
 * handler references before freeing the records.
 */
#include "libs/event/plugin_event_types.h"

#include <cstring>

#include "libs/event/event_handlers.h"
#include "libs/event/event_message.h"
#include "libs/event/event_queue.h"
#include "platform/linux/memory.h"
#include "base/error_codes.h"
#include "base/latin1.h"
#include "runtime/vm/vm_aux.h"

vlPluginEventType *gPluginEventTypeList = nullptr;

namespace {

bool NameTaken(const char *name) {
    for (const char *known : kDisplayHandlerNames)
        if (CompareNoCase(name, known) == 0) return true;
    for (const char *known : kGlobalHandlerNames)
        if (CompareNoCase(name, known) == 0) return true;
    for (vlPluginEventType *t = gPluginEventTypeList; t != nullptr; t = t->next)
        if (CompareNoCase(name, t->name) == 0) return true;
    return false;
}

}  // namespace

int32_t RegisterPluginEventType(const char *name, vlPluginEventCallback callback, int32_t foreign) {
    if (name == nullptr) return 0;
    const size_t length = std::strlen(name);
    if (length == 0 || length > static_cast<size_t>(VL_EVENT_NAME_MAX) || NameTaken(name)) return 0;
    // One block holds the record, the name and its terminator, so a single FreeMemory releases
    // them together; type + 1 is the first byte after the record.
    vlPluginEventType *type =
        static_cast<vlPluginEventType *>(AllocMemory(static_cast<int32_t>(sizeof(vlPluginEventType) + length + 1), 1));
    if (type == nullptr) return ERR_MEM;
    type->name = reinterpret_cast<char *>(type + 1);
    std::memcpy(type->name, name, length + 1);
    type->slot = vlEventHandlerSlot{-1, -1};
    type->foreign = foreign;
    type->callback = callback;
    int32_t lastId = EVT_FIRST_PLUGIN - 1;
    vlPluginEventType **tail = &gPluginEventTypeList;
    // The last record alone decides the id: with 23 and 24 listed the next is 25, but if 24 is
    // removed first, 24 is given again.
    while (*tail != nullptr) {
        lastId = (*tail)->id;
        tail = &(*tail)->next;
    }
    type->id = lastId + 1;
    *tail = type;
    return type->id;
}

void PostPluginEvent(int32_t type, void *data) {
    // Only the range is checked, without reading the list, so an id that no registered type has is
    // still posted.
    if (type < static_cast<int32_t>(EVT_FIRST_PLUGIN)) return;
    PostEvent(nullptr, static_cast<uint32_t>(type), 0, 0, 0, data);
}

void RemovePluginEventType(int32_t id) {
    for (vlPluginEventType **link = &gPluginEventTypeList; *link != nullptr; link = &(*link)->next) {
        if ((*link)->id != id) continue;
        vlPluginEventType *type = *link;
        *link = type->next;
        FreeMemory(type);
        return;
    }
}

vlPluginEventType *FindPluginEventType(int32_t id) {
    for (vlPluginEventType *t = gPluginEventTypeList; t != nullptr; t = t->next)
        if (t->id == id) return t;
    return nullptr;
}

void FreePluginEventTypes(vlVmState *state) {
    while (gPluginEventTypeList != nullptr) {
        vlPluginEventType *t = gPluginEventTypeList;
        gPluginEventTypeList = t->next;
        // Without a machine only the memory is freed, as the references belong to its registry.
        if (state != nullptr) {
            VmUnref(state, VM_REGISTRY_INDEX, t->slot.function);
            VmUnref(state, VM_REGISTRY_INDEX, t->slot.userdata);
        }
        FreeMemory(t);
    }
}
