// Adapters from the algorithms' output sinks to the machine's string
// builder, shared by the command libraries. Builder pieces live on the VM
// stack, so a command keeps its own pushes balanced around them.
#pragma once

#include <cstddef>

#include "base/error_codes.h"
#include "runtime/vm/vm_aux.h"

// Appends the bytes to the vlVmBuffer given as context; never fails.
inline vlErrorCode AddBytesToVmBuffer(void *context, const char *bytes, size_t length) {
    if (length > 0) VmBufferAddBytes(static_cast<vlVmBuffer *>(context), bytes, length);
    return 0;
}
