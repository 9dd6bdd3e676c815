// The leading fields of every script object record, and the reference by
// which a script names an object. The object registry (runtime/core) keeps
// the lists; records of every layer begin with the header.
#pragma once

#include <cstdint>

struct vlObjectData;

struct vlObjectHeader {
    int32_t type;               // vlObjectType
    int32_t id;                 // 0 when the identifier was automatic
    void *handle;               // the record's own address when automatic, else NULL
    vlObjectData *objectData;   // named script values attached to the object
    vlObjectHeader *next;       // next object of the same library list
};

// How a script names an object: an id with a NULL handle, or id 0 with a handle.
struct vlObjectRef {
    int32_t id;
    void *handle;
};
