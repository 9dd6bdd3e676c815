// The object registry: every library's object list is registered here, so
// that generic code can count, find and list the objects of any library,
// and plug-ins can add object types of their own.
//
// Every object record of every library begins with a vlObjectHeader and
// lives in a singly linked list that its library owns. Libraries link and
// unlink their objects with LinkObject and UnlinkObject, which keep the
// lookup index of FindObject in step; an object linked by hand is still
// found (by a walk, when the index has no match), but one unlinked by hand
// must never be looked up again. Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "base/object_header.h"  // vlObjectHeader, vlObjectRef

struct vlVmState;
struct vlObjectData;

// Object type numbers shared by all libraries (and script constants of the
// same names). Plug-in types are numbered from 57 upward.
enum vlObjectType : int32_t {
    OBJ_BGPIC = 1, OBJ_SAMPLE = 2, OBJ_BRUSH = 3, OBJ_ANIM = 4, OBJ_SNDMODULE = 5,
    OBJ_KEYDOWN = 6, OBJ_NOOBJECT = 7, OBJ_TEXTOBJECT = 8, OBJ_TEXTOUT = 9, OBJ_UNDO = 10,
    OBJ_PRINT = 11, OBJ_BRUSHPART = 12, OBJ_BGPICPART = 13, OBJ_BOX = 14, OBJ_CIRCLE = 15,
    OBJ_ELLIPSE = 16, OBJ_LINE = 17, OBJ_PLOT = 18, OBJ_MAINWINDOW = 19, OBJ_ANIMDISK = 20,
    OBJ_DISPLAY = 21, OBJ_LAYER = 22, OBJ_HIDEBRUSH = 23, OBJ_INSERTBRUSH = 24, OBJ_HIDELAYER = 25,
    OBJ_REMOVELAYER = 26, OBJ_POLYGON = 27, OBJ_MASK = 28, OBJ_NEXTFRAME = 29, OBJ_ALPHACHANNEL = 30,
    OBJ_ARC = 31, OBJ_SPRITE = 32, OBJ_MUSIC = 33, OBJ_NEXTFRAME2 = 34, OBJ_CLIPREGION = 35,
    OBJ_POINTER = 36, OBJ_ASYNCDRAW = 37, OBJ_DOUBLEBUFFER = 38, OBJ_MEMORY = 39,
    OBJ_EVENTHANDLER = 40, OBJ_INTERVAL = 41, OBJ_TIMEOUT = 42, OBJ_FONT = 43, OBJ_FILE = 44,
    OBJ_DIRECTORY = 45, OBJ_VECTORPATH = 49, OBJ_VIDEO = 50, OBJ_MOVELIST = 51,
    OBJ_ANIMSTREAM = 52, OBJ_TIMER = 53, OBJ_CLIENT = 54, OBJ_SERVER = 55, OBJ_UDPOBJECT = 56
};
constexpr int32_t VL_FIRST_PLUGIN_OBJECT_TYPE = 57;
constexpr int32_t VL_BUILTIN_OBJECT_TYPE_COUNT = 57;  // names 0 to 56

// The names of the built-in types, index = type number ("" for 0, "X" for
// the unused 46 to 48).
extern const char *const gObjectTypeNames[VL_BUILTIN_OBJECT_TYPE_COUNT];

// The message callback of a plug-in object type.
typedef int32_t (*vlObjectTypeHandler)(vlVmState *state, int32_t message, void *data);

// One registry entry.
struct vlObjectList {
    vlObjectList *next;
    char *typeName;                 // plug-in types only (a copy), else NULL
    int32_t typeId;                 // plug-in types only
    int32_t foreignCall;            // the plug-in uses the other calling convention
    vlObjectTypeHandler handler;    // plug-in types only
    vlObjectHeader **head;          // the owning library's list head
    int32_t ordinal;                // position in registration order
};

// Appends a registry entry for a library's list: 0 or ERR_MEM.
vlErrorCode RegisterObjectList(vlObjectHeader **head);
// Appends an entry for a plug-in's list; with a name it stores a copy,
// takes the next type id (written to *typeIdOut when given), the handler
// and the flag. 0 or ERR_MEM.
vlErrorCode AddObjectType(vlObjectHeader **head, const char *typeName, vlObjectTypeHandler handler,
                          int32_t *typeIdOut, int32_t foreignCall);
// Removes the entry of a plug-in type again (a plug-in whose load failed
// after it registered the type; its list head lies in the plug-in): the
// objects of that list are no longer indexed or walked. Its id is not
// given out again. An unknown id does nothing.
void RemoveObjectType(int32_t typeId);
// Frees every registry entry, the plug-in type names and the lookup index;
// the lists and their objects stay the libraries'. Type ids start at 57 again.
void FreeObjectRegistry();

// Appends an object to a registered list (or any list) and indexes it.
// 0 or ERR_MEM (the object is then not linked).
vlErrorCode LinkObject(vlObjectHeader **head, vlObjectHeader *object);
// Unlinks an object from its list and from the index; 1 when it was in the list.
int32_t UnlinkObject(vlObjectHeader **head, vlObjectHeader *object);

// The first object of that type over all lists in registration order whose
// id and handle both equal the reference's; NULL when none.
vlObjectHeader *FindObject(int32_t type, const vlObjectRef *ref);
// FindObject for a command: 0 with *out set; otherwise ERR_FINDARRAY when
// the reference is a handle, else `notFoundCode` with the id as the error's
// number argument.
vlErrorCode FindObjectOrError(int32_t type, const vlObjectRef *ref, vlErrorCode notFoundCode,
                              vlObjectHeader **out);
// The number of objects of that type over all lists.
int32_t CountObjects(int32_t type);
// The type of the object whose handle is `handle`; -1 for NULL or none.
int32_t GetObjectTypeOfHandle(const void *handle);
// For every object of the type, in registry and list order, sets t[i] (i
// from 0) of the table on the top of the stack to its handle (light
// userdata) when it has one, else its id; returns the count.
int32_t PushObjectIds(vlVmState *state, int32_t type);
// The number of plug-in types registered so far.
int32_t CountPluginObjectTypes();
// The name of a plug-in type; NULL for built-in and unknown ids.
const char *GetObjectTypeName(int32_t typeId);
// Calls the handler of the plug-in type with that id and returns its
// result; ERR_WRONGUSAGE when no entry with that id has a handler.
int32_t CallObjectTypeHandler(vlVmState *state, int32_t typeId, int32_t message, void *data);
// The first registry entry (walk with ->next); NULL when none.
const vlObjectList *FirstObjectList();
