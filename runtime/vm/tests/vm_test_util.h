// Helpers of the machine's own tests: running a piece of test code inside a
// protected call, and checking the byte accounting against the allocator.
#pragma once

#include <cstdint>
#include <functional>

#include "runtime/vm/vm_error.h"
#include "runtime/vm/vm_memory.h"
#include "runtime/vm/vm_state.h"

namespace vmtest {

inline void RunBody(vlVmState *, void *userData) { (*static_cast<std::function<void()> *>(userData))(); }

// Runs the body inside VmRunProtected: 0 or the code it was unwound with.
inline vlErrorCode Protected(vlVmState *state, std::function<void()> body) {
    return VmRunProtected(state, RunBody, &body);
}

}  // namespace vmtest
