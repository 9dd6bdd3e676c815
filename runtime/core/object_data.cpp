/*
 * Keeps named script values in a singly linked list whose head the caller owns, holding each value
 * by a reference number. Taking, copying and releasing references goes through the sRefs table, so
 * the list code itself does not touch the registry. An entry and its name share one allocation,
 * and its reference must be released before that memory is freed.
 */
#include "runtime/core/object_data.h"

#include <cstring>

#include "base/latin1.h"
#include "platform/linux/memory.h"
#include "runtime/vm/vm_aux.h"

namespace {

// References in the virtual machine's registry.
int32_t TakeVmRef(vlVmState *state, int32_t stackIndex)
{
    // The value is pushed as a copy so that the caller's stack slot keeps its own.
    VmPushCopy(state, stackIndex);
    return VmRef(state, VM_REGISTRY_INDEX);
}

int32_t CopyVmRef(vlVmState *state, int32_t reference)
{
    // The second reference is independent, so releasing one list leaves the value alive for its
    // copy.
    VmRawGetIndex(state, VM_REGISTRY_INDEX, reference);
    return VmRef(state, VM_REGISTRY_INDEX);
}

void ReleaseVmRef(vlVmState *state, int32_t reference)
{
    VmUnref(state, VM_REGISTRY_INDEX, reference);
}

const vlObjectDataRefs kVmRefs = {TakeVmRef, CopyVmRef, ReleaseVmRef};
const vlObjectDataRefs *sRefs = &kVmRefs;

struct vlNamedNode {
    vlNamedNode *next;
    const char *name;
};

vlObjectData *NewEntry(const char *name, int32_t reference)
{
    // The allocator takes an int32_t size, so the sum of record, name and terminator must fit one;
    // "abc" needs the record plus 4 bytes.
    size_t length = std::strlen(name);
    if (length > 0x7FFFFFFF - sizeof(vlObjectData) - 1)
        return nullptr;
    auto *entry = static_cast<vlObjectData *>(AllocMemory(static_cast<int32_t>(sizeof(vlObjectData) + length + 1), 1));
    if (entry == nullptr)
        return nullptr;
    entry->name = reinterpret_cast<char *>(entry + 1);
    std::memcpy(entry->name, name, length + 1);
    entry->reference = reference;
    return entry;
}

// With the registry's own operations and a NULL state this does nothing, so a list can still be
// freed without a virtual machine.
void Release(vlVmState *state, int32_t reference)
{
    if (state != nullptr || sRefs != &kVmRefs)
        sRefs->release(state, reference);
}

}  // namespace

void SetObjectDataRefs(const vlObjectDataRefs *refs)
{
    // References go back through the table active at release time, so switch only while no list
    // holds entries.
    sRefs = refs != nullptr ? refs : &kVmRefs;
}

void *FindNamedNode(void *list, const char *name)
{
    for (auto *node = static_cast<vlNamedNode *>(list); node != nullptr; node = node->next)
        if (node->name == name || (node->name != nullptr && name != nullptr && CompareNoCase(node->name, name) == 0))
            return node;
    return nullptr;
}

vlErrorCode StoreObjectData(vlVmState *state, const char *name, int32_t stackIndex, vlObjectData **list)
{
    if (state == nullptr && sRefs == &kVmRefs)
        return ERR_WRONGUSAGE;
    auto *existing = static_cast<vlObjectData *>(FindNamedNode(*list, name));
    if (existing != nullptr) {
        // The new value sits on the stack, so dropping the old reference first cannot lose it,
        // even when both are the same value.
        Release(state, existing->reference);
        existing->reference = sRefs->take(state, stackIndex);
        return 0;
    }
    vlObjectData *entry = NewEntry(name, -1);
    if (entry == nullptr)
        return ERR_MEM;
    // Taken only once the entry exists, so running out of memory leaves no reference behind.
    entry->reference = sRefs->take(state, stackIndex);
    vlObjectData **tail = list;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = entry;
    return 0;
}

int32_t RemoveObjectData(vlVmState *state, vlObjectData **list, const char *name)
{
    // Walking the links rather than the entries lets the first entry be removed like any other.
    for (vlObjectData **link = list; *link != nullptr; link = &(*link)->next) {
        vlObjectData *entry = *link;
        if (CompareNoCase(entry->name, name) == 0) {
            *link = entry->next;
            Release(state, entry->reference);
            FreeMemory(entry);
            return 1;
        }
    }
    return 0;
}

void FreeObjectDataList(vlVmState *state, vlObjectData **list)
{
    vlObjectData *entry = *list;
    *list = nullptr;
    while (entry != nullptr) {
        vlObjectData *next = entry->next;
        Release(state, entry->reference);
        FreeMemory(entry);
        entry = next;
    }
}

vlErrorCode CopyObjectDataList(vlVmState *state, const vlObjectData *list, vlObjectData **out)
{
    // An empty list needs no references, so it copies even with a NULL state.
    if (list != nullptr && state == nullptr && sRefs == &kVmRefs)
        return ERR_WRONGUSAGE;
    vlObjectData *copy = nullptr;
    vlObjectData **tail = &copy;
    for (const vlObjectData *entry = list; entry != nullptr; entry = entry->next) {
        vlObjectData *made = NewEntry(entry->name, -1);
        if (made == nullptr) {
            FreeObjectDataList(state, &copy);
            return ERR_MEM;
        }
        made->reference = sRefs->copy(state, entry->reference);
        *tail = made;
        tail = &made->next;
    }
    *out = copy;
    return 0;
}
