// Event types that plug-ins add (ids from 23 on): registered while the
// plug-ins start, installed by name with InstallEventHandler, posted from
// any thread with PostPluginEvent, freed at shutdown.
#pragma once

#include <cstdint>

#include "libs/event/event_display.h"

struct vlVmState;

// Called while the handler's table is built: sets the fields of the table
// on the top of the stack from the plug-in's data.
typedef void (*vlPluginEventCallback)(vlVmState *state, int32_t typeId, void *data);

struct vlPluginEventType {
    vlPluginEventType *next;
    char *name;                      // the text below, in the same allocation
    int32_t id;                      // 23 and up
    vlEventHandlerSlot slot;         // -1, -1 at registration
    int32_t foreign;                 // registered through the foreign plug-in interface
    vlPluginEventCallback callback;  // NULL: the table gets only "action"
    // the name's characters and terminator follow
};

// The types in registration order.
extern vlPluginEventType *gPluginEventTypeList;

// Registers a type: its id (the last id + 1, 23 for the first), or 0 when
// the name is empty, longer than 139 characters, or equal without regard to
// case to a display or global handler name or a registered type's name;
// ERR_MEM when the record cannot be allocated. Main thread.
int32_t RegisterPluginEventType(const char *name, vlPluginEventCallback callback, int32_t foreign);

// Posts an event of a plug-in type (23 and up; others are ignored) without
// display; the data stays the plug-in's. Any thread.
void PostPluginEvent(int32_t type, void *data);

// Unlinks and frees the type with that id (a plug-in whose load failed after
// it registered the type: its callback lies in the plug-in). Its handler
// slot is still empty then, as no script has run. Unknown ids do nothing.
void RemovePluginEventType(int32_t id);

// The registered type with that id; NULL when none.
vlPluginEventType *FindPluginEventType(int32_t id);

// Releases every type's handler references and frees the types (the event
// library's shutdown).
void FreePluginEventTypes(vlVmState *state);
