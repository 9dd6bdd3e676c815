/*
 * Holds the runtime's process-wide state: tag hooks, host hooks, registered command libraries and
 * the records of the current run. The hooks and libraries are linked lists that grow at the end,
 * so searches follow the order of registration. A tag is first offered to the core switch, which
 * maps it to a global variable, and then to the hooks until one of them accepts it. Command names
 * are looked up across the library tables in the same way. InitRuntimeSupport creates the event
 * queue's mutex, and FreeRuntimeSupport releases it together with the lists.
 */
#include "runtime/core/runtime_tags.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/latin1.h"
#include "base/run_globals.h"
#include "platform/linux/memory.h"
#include "platform/linux/mutex.h"
#include "runtime/core/errors.h"
#include "runtime/core/object_registry.h"
#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_aux.h"

namespace {

// Setters and getters share this node type but not a list: a node in sSetters has a null getter
// and one in sGetters a null setter, so each list may be walked only for its own kind.
struct vlTagHook {
    vlTagHook *next;
    vlTagSetter setter;
    vlTagGetter getter;
};

struct vlHostHook {
    vlHostHook *next;
    int32_t kind;
    int32_t values[3];
};

vlTagHook *sSetters = nullptr;
vlTagHook *sGetters = nullptr;
vlHostHook *sHostHooks = nullptr;
// The nodes belong to this list, but the command tables they point to remain the property of
// whoever registered them.
vlLibraryEntry *sLibraries = nullptr;

// Both records are borrowed: SetRunRecords stores the pointers, and FreeRuntimeSupport does not
// free them.
vlAppletRecord *sAppletRecord = nullptr;
vlRunSettings *sRunSettings = nullptr;


// The node's `next` must already be null, because it is not written here.
template <typename T>
void AppendNode(T **head, T *node) {
    while (*head) head = &(*head)->next;
    *head = node;
}

template <typename T>
void FreeNodes(T **head) {
    // The head ends up null, so the list can be filled again and freeing it twice does no harm.
    while (*head) {
        T *next = (*head)->next;
        FreeMemory(*head);
        *head = next;
    }
}

// Core setter: 1 when the tag is a core tag.
bool SetCoreTag(int32_t tag, int32_t value) {
    switch (tag) {
    case VL_TAG_EVENTTIMEOUT: gEventTimeout = value; return true;
    case VL_TAG_QUIET: gQuietFlag = value; return true;
    case VL_TAG_PRELOADACTIVE: gPreloadActive = value; return true;
    case VL_TAG_CALLBACKDEPTH:
        // This tag counts instead of storing: any non-zero value enters one level and 0 leaves
        // one, never going below 0. Setting 5, 5 and 0 from a depth of 0 gives 1.
        if (value) gCallbackDepth++;
        else if (gCallbackDepth > 0) gCallbackDepth--;
        return true;
    case VL_TAG_EXITONERROR: gExitOnErrorFlag = value; return true;
    case VL_TAG_LINEINFOVALID: gLineInfoValid = value; return true;
    default: return false;
    }
}

bool GetCoreTag(int32_t tag, int32_t *value) {
    switch (tag) {
    case VL_TAG_EVENTTIMEOUT: *value = gEventTimeout; return true;
    case VL_TAG_QUIET: *value = gQuietFlag; return true;
    case VL_TAG_PRELOADACTIVE: *value = gPreloadActive; return true;
    // Reading returns the current depth, not the value last set.
    case VL_TAG_CALLBACKDEPTH: *value = gCallbackDepth; return true;
    case VL_TAG_EXITONERROR: *value = gExitOnErrorFlag; return true;
    default: return false;
    }
}

// Applies `one` to each tag and value (Value: int32_t to set, int32_t * to
// read) of a list that VL_TAG_END ends; the count of tags served.
template <typename Value>
int32_t ForEachTag(vlVmState *state, va_list args, int32_t (*one)(vlVmState *, int32_t, Value)) {
    int32_t served = 0;
    for (;;) {
        int32_t tag = va_arg(args, int32_t);
        if (tag == VL_TAG_END) break;
        // The value is read even if nobody serves the tag, which keeps tags and values in step.
        // Three tags with one unknown among them return 2. VL_TAG_END itself has no value after
        // it.
        Value value = va_arg(args, Value);
        served += one(state, tag, value);
    }
    return served;
}

vlErrorCode AddTagHook(vlTagHook **list, vlTagSetter setter, vlTagGetter getter) {
    vlTagHook *h = static_cast<vlTagHook *>(AllocMemory(sizeof(vlTagHook), 1));
    if (!h) return ERR_MEM;
    h->setter = setter;
    h->getter = getter;
    AppendNode(list, h);
    return 0;
}

}  // namespace

vlMutex *gEventQueueMutex = nullptr;

// Core tags are answered first, so a registered hook never sees them and cannot change their
// meaning. The first hook that returns non-zero ends the search.
int32_t SetRuntimeTag(vlVmState *state, int32_t tag, int32_t value) {
    if (SetCoreTag(tag, value)) return 1;
    for (vlTagHook *h = sSetters; h; h = h->next)
        if (h->setter(state, tag, value)) return 1;
    return 0;
}

int32_t GetRuntimeTag(vlVmState *state, int32_t tag, int32_t *value) {
    // In a list given to GetRuntimeTags, a null pointer is thus passed over and not counted, and
    // the tags after it are still read.
    if (!value) return 0;
    if (GetCoreTag(tag, value)) return 1;
    for (vlTagHook *h = sGetters; h; h = h->next)
        if (h->getter(state, tag, value)) return 1;
    return 0;
}

// The arguments are pairs of int32_t tag and int32_t value and must end with VL_TAG_END, the only
// thing that stops the reading.
int32_t SetRuntimeTags(vlVmState *state, ...) {
    va_list args;
    va_start(args, state);
    int32_t served = ForEachTag<int32_t>(state, args, SetRuntimeTag);
    va_end(args);
    return served;
}

// Each tag is followed by an int32_t pointer that receives its value; a tag nobody serves is not
// counted in the result.
int32_t GetRuntimeTags(vlVmState *state, ...) {
    va_list args;
    va_start(args, state);
    int32_t served = ForEachTag<int32_t *>(state, args, GetRuntimeTag);
    va_end(args);
    return served;
}

vlErrorCode AddTagSetter(vlTagSetter callback) { return AddTagHook(&sSetters, callback, nullptr); }

vlErrorCode AddTagGetter(vlTagGetter callback) { return AddTagHook(&sGetters, nullptr, callback); }

// Only kind 0 is accepted. The result is 1 for success and 0 for a refused kind or lack of memory,
// the opposite sense of the functions here that return a vlErrorCode.
int32_t AddHostHook(int32_t kind, int32_t value1, int32_t value2, int32_t value3) {
    if (kind != 0) return 0;
    vlHostHook *h = static_cast<vlHostHook *>(AllocMemory(sizeof(vlHostHook), 1));
    if (!h) return 0;
    h->kind = kind;
    h->values[0] = value1;
    h->values[1] = value2;
    h->values[2] = value3;
    AppendNode(&sHostHooks, h);
    return 1;
}

// The table is kept by pointer, so it must stay valid while registered, and it must end with an
// entry whose name is null. A null table is allowed: the searches skip it and the export lists no
// commands for it.
vlErrorCode RegisterLibrary(const vlCommandEntry *table, const char *libraryName) {
    vlLibraryEntry *e = static_cast<vlLibraryEntry *>(AllocMemory(sizeof(vlLibraryEntry), 1));
    if (!e) return ERR_MEM;
    e->commands = table;
    snprintf(e->name, sizeof e->name, "%s", libraryName ? libraryName : "");
    AppendNode(&sLibraries, e);
    // Error locations name the failing command as its table spells it.
    SetCommandNameLookup(FindRegisteredCommandName);
    return 0;
}

const vlLibraryEntry *FirstRegisteredLibrary() { return sLibraries; }

// The result points into the library's own table and has its spelling, so a lower-cased name comes
// back in mixed case. If two libraries share a name, the one registered first wins.
const char *FindRegisteredCommandName(const char *name) {
    if (!name) return nullptr;
    for (const vlLibraryEntry *lib = sLibraries; lib; lib = lib->next) {
        if (!lib->commands) continue;
        for (const vlCommandEntry *c = lib->commands; c->name; c++)
            if (CompareNoCase(c->name, name) == 0) return c->name;
    }
    return nullptr;
}

void ExportCommandNames(const char *fileName) {
    if (!fileName) return;
    FILE *f = fopen(fileName, "w");
    if (!f) return;
    for (const vlLibraryEntry *lib = sLibraries; lib; lib = lib->next) {
        // The count is written ahead of the names, so the table is walked once to count and again
        // to print. A library "gfx" with two commands gives "::gfx", "2" and the two names;
        // "::end" closes the file.
        unsigned long count = 0;
        if (lib->commands)
            for (const vlCommandEntry *c = lib->commands; c->name; c++) count++;
        fprintf(f, "::%s\n", lib->name);
        fprintf(f, "%lu\n", count);
        for (unsigned long i = 0; i < count; i++) fprintf(f, "%s\n", lib->commands[i].name);
    }
    fprintf(f, "::end\n");
    fclose(f);
}

void WriteConstantNames(vlVmState *state, const char *fileName) {
    if (!state || !fileName) return;
    FILE *f = fopen(fileName, "w");
    if (!f) return;
    // The height of the stack is noted so that everything pushed below can be dropped at once,
    // whether or not the constants were a table.
    int32_t top = VmGetTop(state);
    VmPushString(state, VM_REG_CONSTANTS);
    VmRawGet(state, VM_REGISTRY_INDEX);
    if (VmType(state, -1) == VM_TTABLE) {
        // The nil key starts the traversal at the table's first pair.
        VmPushNil(state);
        while (VmNext(state, -2)) {
            // The type is tested first, so that only string keys are converted and written.
            if (VmType(state, -2) == VM_TSTRING) fprintf(f, "%s\n", VmToString(state, -2));
            VmSetTop(state, -2);  // keep the key for the next step
        }
    }
    VmSetTop(state, top);
    fclose(f);
}

void ExportConstantNames(vlVmState *state, const char *fileName) { WriteConstantNames(state, fileName); }

vlAppletRecord *GetAppletRecord(vlVmState *) { return sAppletRecord; }
vlRunSettings *GetRunSettings(vlVmState *) { return sRunSettings; }

void SetRunRecords(vlAppletRecord *applet, vlRunSettings *settings) {
    sAppletRecord = applet;
    sRunSettings = settings;
}

// A mutex that already exists is kept, so calling this again is harmless.
vlErrorCode InitRuntimeSupport() {
    // The other support records live elsewhere: the buffer of the current
    // source name is gCurrentSourceName's own, the buffer of virtual file
    // names belongs to the linked-file mapping, and the 256 queued events
    // are allocated by the event library with its queue record.
    if (!gEventQueueMutex) gEventQueueMutex = NewMutex();
    return gEventQueueMutex ? 0 : ERR_SEMAPHORE;
}

void FreeRuntimeSupport() {
    // The owned data of queued events is freed by the event library. The
    // object registry's entries (and the names of plug-in types) end here;
    // the lists and their objects are the libraries', freed before.
    FreeObjectRegistry();
    FreeNodes(&sSetters);
    FreeNodes(&sGetters);
    // From here on FindRegisteredCommandName finds nothing, and PreloadCanCreateDisplays therefore
    // returns 0.
    FreeNodes(&sLibraries);
    FreeNodes(&sHostHooks);
    FreeUserErrors();
    FreeMutex(gEventQueueMutex);
    // With the pointer cleared, a later InitRuntimeSupport creates a new mutex instead of keeping
    // the freed one.
    gEventQueueMutex = nullptr;
}
