/*
 * Keeps the chain of registered object lists and a hash index over their objects, so that an
 * object of any library can be found by type, id and handle. Registering a list gives it an
 * ordinal and indexes what it already holds; LinkObject and UnlinkObject then change list and
 * index together. FindObject asks the index first and walks the lists when it has no match, while
 * counting and listing walk them directly. The registry owns its entries, type names and slots but
 * no objects, and an object must be unlinked before its memory is freed, because lookups follow
 * the indexed pointer.
 */
#include "runtime/core/object_registry.h"

#include <cstring>

#include "platform/linux/memory.h"
#include "runtime/core/errors.h"
#include "runtime/vm/vm_api.h"

// The position is the type number, so BRUSH must stay at index 3; inserting a name in the middle
// would shift all later ones.
const char *const gObjectTypeNames[VL_BUILTIN_OBJECT_TYPE_COUNT] = {
    "",           "BGPIC",       "SAMPLE",     "BRUSH",        "ANIM",         "SNDMODULE",
    "KEYDOWN",    "NOOBJECT",    "TEXTOBJECT", "TEXTOUT",      "UNDO",         "PRINT",
    "BRUSHPART",  "BGPICPART",   "BOX",        "CIRCLE",       "ELLIPSE",      "LINE",
    "PLOT",       "MAINWINDOW",  "ANIMDISK",   "DISPLAY",      "LAYER",        "HIDEBRUSH",
    "INSERTBRUSH", "HIDELAYER",  "REMOVELAYER", "POLYGON",     "MASK",         "NEXTFRAME",
    "ALPHACHANNEL", "ARC",       "SPRITE",     "MUSIC",        "NEXTFRAME2",   "CLIPREGION",
    "POINTER",    "ASYNCDRAW",   "DOUBLEBUFFER", "MEMORY",     "EVENTHANDLER", "INTERVAL",
    "TIMEOUT",    "FONT",        "FILE",       "DIRECTORY",    "X",            "X",
    "X",          "VECTORPATH",  "VIDEO",      "MOVELIST",     "ANIMSTREAM",   "TIMER",
    "CLIENT",     "SERVER",      "UDPOBJECT"};

namespace {

vlObjectList *sRegistry = nullptr;
int32_t sNextTypeId = VL_FIRST_PLUGIN_OBJECT_TYPE;
// RemoveObjectType does not give ordinals back, so they may have gaps, but a list registered later
// has the higher one.
int32_t sNextOrdinal = 0;

// The lookup index: open addressing over (type, id, handle), linear
// probing, at most half full. A slot holds an object and the key it was
// indexed under; several objects may share a key (FindObject picks the
// first in registry and list order).
struct vlIndexSlot {
    vlObjectHeader *object;  // NULL: empty; kTombstone: removed
    // The key as it was at link time. Changing the object's own fields later does not move its
    // slot.
    int32_t type, id;
    void *handle;
    int32_t ordinal;      // of the list it was linked into
    uint64_t sequence;    // link order within the run
};

// A non-null, aligned address that no real object has. It must never be dereferenced, so loops
// test for it before reading the object.
vlObjectHeader *const kTombstone = reinterpret_cast<vlObjectHeader *>(alignof(vlObjectHeader));

vlIndexSlot *sSlots = nullptr;
uint32_t sCapacity = 0;  // a power of two, or 0
// Tombstones count because they lengthen probe chains just as live entries do.
uint32_t sUsed = 0;      // live entries and tombstones
uint32_t sLive = 0;
uint64_t sSequence = 0;

// Mixes the three key parts in turn. Callers mask the result with capacity - 1, so the final
// shifts and multiplication bring high bits down into the low ones.
uint32_t Hash(int32_t type, int32_t id, const void *handle)
{
    uint64_t h = static_cast<uint32_t>(type) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint32_t>(id) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
    h ^= reinterpret_cast<uintptr_t>(handle) + 0x94D049BB133111EBull + (h << 6) + (h >> 2);
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return static_cast<uint32_t>(h);
}

bool Grow()
{
    // Doubles only when more than a quarter of the slots are live; otherwise it rebuilds at the
    // same size just to drop tombstones. With 64 slots, 17 live entries give 128, while 16 stay at
    // 64.
    uint32_t capacity = sCapacity == 0 ? 64 : (sLive * 4 > sCapacity ? sCapacity * 2 : sCapacity);
    // The block size must fit the allocator's int32_t: at 40 bytes a slot this many slots still
    // do, twice as many would not.
    if (capacity > 0x2000000u)
        return false;
    auto *slots = static_cast<vlIndexSlot *>(AllocMemory(static_cast<int32_t>(capacity * sizeof(vlIndexSlot)), 1));
    if (slots == nullptr)
        return false;
    for (uint32_t i = 0; i < sCapacity; i++) {
        const vlIndexSlot &s = sSlots[i];
        if (s.object == nullptr || s.object == kTombstone)
            continue;
        uint32_t at = Hash(s.type, s.id, s.handle) & (capacity - 1);
        // Slots are tested before anything is written to them, so the new block has to start
        // zeroed.
        while (slots[at].object != nullptr)
            at = (at + 1) & (capacity - 1);
        // The whole slot moves, so ordinal and link order survive the rebuild.
        slots[at] = s;
    }
    FreeMemory(sSlots);
    sSlots = slots;
    sCapacity = capacity;
    sUsed = sLive;
    return true;
}

// Returns the ordinal of the first entry with this head, or -1 when the list is not registered.
int32_t OrdinalOf(vlObjectHeader **head)
{
    for (const vlObjectList *l = sRegistry; l != nullptr; l = l->next)
        if (l->head == head)
            return l->ordinal;
    return -1;
}

// Objects of lists that are not registered are not indexed (the walk
// finds nothing there either).
bool IndexObject(vlObjectHeader **head, vlObjectHeader *object)
{
    int32_t ordinal = OrdinalOf(head);
    if (ordinal < 0)
        return true;
    // Keeps at least half the slots empty, so probing always meets an empty one. The 33rd used
    // slot of 64 triggers Grow, and so does the very first object, as the capacity is then 0.
    if ((sUsed + 1) * 2 > sCapacity && !Grow())
        return false;
    uint32_t at = Hash(object->type, object->id, object->handle) & (sCapacity - 1);
    while (sSlots[at].object != nullptr && sSlots[at].object != kTombstone)
        at = (at + 1) & (sCapacity - 1);
    // A reused tombstone is already counted in sUsed.
    if (sSlots[at].object == nullptr)
        sUsed++;
    sSlots[at] = {object, object->type, object->id, object->handle, ordinal, sSequence++};
    sLive++;
    return true;
}

void UnindexObject(const vlObjectHeader *object)
{
    if (sCapacity == 0)
        return;
    uint32_t at = Hash(object->type, object->id, object->handle) & (sCapacity - 1);
    for (uint32_t n = 0; n < sCapacity && sSlots[at].object != nullptr; n++, at = (at + 1) & (sCapacity - 1)) {
        if (sSlots[at].object == object) {
            // Emptying the slot would cut the probe chain and hide entries stored behind it. For
            // the same reason sUsed stays as it is until Grow rebuilds.
            sSlots[at].object = kTombstone;
            sLive--;
            return;
        }
    }
    // Its key changed after linking: look everywhere.
    for (uint32_t i = 0; i < sCapacity; i++) {
        if (sSlots[i].object == object) {
            sSlots[i].object = kTombstone;
            sLive--;
            return;
        }
    }
}

// Compares the objects' present fields, so it also finds records that were renumbered or linked by
// hand.
vlObjectHeader *WalkFind(int32_t type, int32_t id, const void *handle)
{
    for (const vlObjectList *l = sRegistry; l != nullptr; l = l->next)
        for (vlObjectHeader *o = *l->head; o != nullptr; o = o->next)
            if (o->type == type && o->id == id && o->handle == handle)
                return o;
    return nullptr;
}

vlObjectList *NewEntry(vlObjectHeader **head)
{
    auto *entry = static_cast<vlObjectList *>(AllocMemory(sizeof(vlObjectList), 1));
    if (entry == nullptr)
        return nullptr;
    entry->head = head;
    return entry;
}

void AppendEntry(vlObjectList *entry)
{
    // The ordinal must be set and the entry chained before the indexing loop, because IndexObject
    // looks both up through OrdinalOf.
    entry->ordinal = sNextOrdinal++;
    vlObjectList **tail = &sRegistry;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = entry;
    // Objects already in the list become indexed too.
    for (vlObjectHeader *o = *entry->head; o != nullptr; o = o->next)
        IndexObject(entry->head, o);
}

}  // namespace

vlErrorCode RegisterObjectList(vlObjectHeader **head)
{
    vlObjectList *entry = NewEntry(head);
    if (entry == nullptr)
        return ERR_MEM;
    AppendEntry(entry);
    return 0;
}

vlErrorCode AddObjectType(vlObjectHeader **head, const char *typeName, vlObjectTypeHandler handler,
                          int32_t *typeIdOut, int32_t foreignCall)
{
    vlObjectList *entry = NewEntry(head);
    if (entry == nullptr)
        return ERR_MEM;
    // Without a name the entry is a plain list: handler and flag are not stored, and *typeIdOut is
    // not written.
    if (typeName != nullptr) {
        size_t length = std::strlen(typeName);
        entry->typeName = length < 0x7FFFFFFF ? static_cast<char *>(AllocMemory(static_cast<int32_t>(length + 1), 0))
                                              : nullptr;
        if (entry->typeName == nullptr) {
            FreeMemory(entry);
            return ERR_MEM;
        }
        std::memcpy(entry->typeName, typeName, length + 1);
        // Taken after the last allocation that can fail, so a failed call uses up no id. The first
        // type gets 57, the next 58.
        entry->typeId = sNextTypeId++;
        entry->handler = handler;
        entry->foreignCall = foreignCall;
        if (typeIdOut != nullptr)
            *typeIdOut = entry->typeId;
    }
    AppendEntry(entry);
    return 0;
}

void RemoveObjectType(int32_t typeId)
{
    for (vlObjectList **link = &sRegistry; *link != nullptr; link = &(*link)->next) {
        vlObjectList *entry = *link;
        if (entry->typeName == nullptr || entry->typeId != typeId)
            continue;
        *link = entry->next;
        // Reads the list head and its objects, so the plug-in must still be loaded at this point.
        for (vlObjectHeader *o = *entry->head; o != nullptr; o = o->next)
            UnindexObject(o);
        FreeMemory(entry->typeName);
        FreeMemory(entry);
        return;
    }
}

// Does not read list heads or objects, so it works even when those are already gone.
void FreeObjectRegistry()
{
    vlObjectList *entry = sRegistry;
    sRegistry = nullptr;
    while (entry != nullptr) {
        vlObjectList *next = entry->next;
        FreeMemory(entry->typeName);
        FreeMemory(entry);
        entry = next;
    }
    FreeMemory(sSlots);
    sSlots = nullptr;
    sCapacity = sUsed = sLive = 0;
    sNextTypeId = VL_FIRST_PLUGIN_OBJECT_TYPE;
    sNextOrdinal = 0;
}

vlErrorCode LinkObject(vlObjectHeader **head, vlObjectHeader *object)
{
    // Indexing comes first because it is the step that can fail; the list is then still untouched.
    if (!IndexObject(head, object))
        return ERR_MEM;
    object->next = nullptr;
    vlObjectHeader **tail = head;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = object;
    return 0;
}

int32_t UnlinkObject(vlObjectHeader **head, vlObjectHeader *object)
{
    // Done before the list search, so the object leaves the index even when it is not in this
    // list.
    UnindexObject(object);
    for (vlObjectHeader **link = head; *link != nullptr; link = &(*link)->next) {
        if (*link == object) {
            *link = object->next;
            object->next = nullptr;
            return 1;
        }
    }
    return 0;
}

vlObjectHeader *FindObject(int32_t type, const vlObjectRef *ref)
{
    if (ref == nullptr)
        return nullptr;
    if (sCapacity != 0) {
        const vlIndexSlot *best = nullptr;
        uint32_t at = Hash(type, ref->id, ref->handle) & (sCapacity - 1);
        // Goes on past a match up to the first empty slot, since objects may share a key and a
        // reused tombstone can put a later link earlier in the chain.
        for (uint32_t n = 0; n < sCapacity && sSlots[at].object != nullptr; n++, at = (at + 1) & (sCapacity - 1)) {
            const vlIndexSlot &s = sSlots[at];
            if (s.object == kTombstone || s.type != type || s.id != ref->id || s.handle != ref->handle)
                continue;
            // The record may have been renumbered since it was linked.
            if (s.object->type != type || s.object->id != ref->id || s.object->handle != ref->handle)
                continue;
            // The list registered first wins, then the earlier link: ordinal 0 with sequence 9
            // beats ordinal 2 with sequence 5.
            if (best == nullptr || s.ordinal < best->ordinal ||
                (s.ordinal == best->ordinal && s.sequence < best->sequence))
                best = &s;
        }
        // LinkObject appends, so within one list the earliest link is the
        // first in list order.
        if (best != nullptr)
            return best->object;
    }
    return WalkFind(type, ref->id, ref->handle);
}

vlErrorCode FindObjectOrError(int32_t type, const vlObjectRef *ref, vlErrorCode notFoundCode,
                              vlObjectHeader **out)
{
    *out = FindObject(type, ref);
    if (*out != nullptr)
        return 0;
    // A handle has no number to report, so it gets its own code; a missing id 5 gives notFoundCode
    // with argument 5, and a NULL reference gives argument 0.
    if (ref != nullptr && ref->handle != nullptr)
        return ERR_FINDARRAY;
    SetErrorArgNumber(ref != nullptr ? ref->id : 0);
    return notFoundCode;
}

int32_t CountObjects(int32_t type)
{
    int32_t count = 0;
    for (const vlObjectList *l = sRegistry; l != nullptr; l = l->next)
        for (const vlObjectHeader *o = *l->head; o != nullptr; o = o->next)
            if (o->type == type)
                count++;
    return count;
}

int32_t GetObjectTypeOfHandle(const void *handle)
{
    // Objects known by number have a NULL handle, so without this check the first of them would
    // match.
    if (handle == nullptr)
        return -1;
    for (const vlObjectList *l = sRegistry; l != nullptr; l = l->next)
        for (const vlObjectHeader *o = *l->head; o != nullptr; o = o->next)
            if (o->handle == handle)
                return o->type;
    return -1;
}

int32_t PushObjectIds(vlVmState *state, int32_t type)
{
    int32_t count = 0;
    for (const vlObjectList *l = sRegistry; l != nullptr; l = l->next) {
        for (const vlObjectHeader *o = *l->head; o != nullptr; o = o->next) {
            if (o->type != type)
                continue;
            if (o->handle != nullptr)
                VmPushLightUserdata(state, o->handle);
            else
                VmPushNumber(state, o->id);
            // The pushed value is on top, which puts the table at -2. The count serves as the
            // index before it is raised, so entries start at 0.
            VmRawSetIndex(state, -2, count++);
        }
    }
    return count;
}

int32_t CountPluginObjectTypes()
{
    // Derived from the next id, so types removed since still count.
    return sNextTypeId - VL_FIRST_PLUGIN_OBJECT_TYPE;
}

const char *GetObjectTypeName(int32_t typeId)
{
    if (typeId < VL_FIRST_PLUGIN_OBJECT_TYPE)
        return nullptr;
    for (const vlObjectList *l = sRegistry; l != nullptr; l = l->next)
        if (l->typeName != nullptr && l->typeId == typeId)
            return l->typeName;
    return nullptr;
}

int32_t CallObjectTypeHandler(vlVmState *state, int32_t typeId, int32_t message, void *data)
{
    for (const vlObjectList *l = sRegistry; l != nullptr; l = l->next) {
        // Entries without a handler are passed over, so they end in the error below.
        if (l->typeName != nullptr && l->typeId == typeId && l->handler != nullptr) {
            // x86-64 Linux has one calling convention, so a plug-in that
            // asked for the other one is called the same way.
            return l->handler(state, message, data);
        }
    }
    return ERR_WRONGUSAGE;
}

const vlObjectList *FirstObjectList()
{
    return sRegistry;
}
