// The command library "memblock": memory blocks that scripts allocate,
// read and write with big-endian values and strings, fill, copy, move to
// and from file objects and dump. Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "runtime/core/object_registry.h"

struct vlVmState;

struct vlMemBlock {
    vlObjectHeader header;  // type 39
    int32_t size;           // bytes of data
    uint8_t *data;          // owned; cleared when allocated
};

extern vlObjectHeader *gMemBlockList;

// Enters the commands as global commands, registers the library as
// "memblock" and its object list: 0 or ERR_MEM.
int32_t RegisterMemblockLibrary(vlVmState *state);

// At shutdown: frees every memory block.
void FreeMemBlocks(vlVmState *state);

// The block the reference names: 0 with *out set; ERR_FINDARRAY for a
// handle, else ERR_FINDMEMBLK with the id as the error's number.
vlErrorCode FindMemBlock(const vlObjectRef *ref, vlMemBlock **out);
