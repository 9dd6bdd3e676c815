// The VM allocator: the C library's realloc and free, with the byte count of
// the global state kept exact and every size checked before the C
// allocator is asked.
#include "runtime/vm/vm_memory.h"

#include <cstdlib>

#include "runtime/vm/vm_error.h"
#include "runtime/vm/vm_state.h"

namespace {

uint64_t gLiveBytes = 0;          // test tooling: every live VM block of the process
int64_t gFailCountdown = -1;      // test tooling: allocations left before failures start

// The C allocator step: NULL when it fails (or the test countdown says so).
void *RawResize(void *block, uint64_t oldSize, uint64_t newSize) {
    if (newSize > oldSize || block == nullptr) {
        if (gFailCountdown == 0) return nullptr;
        if (gFailCountdown > 0) gFailCountdown--;
    }
    void *result = std::realloc(block, static_cast<size_t>(newSize));
    if (result != nullptr) gLiveBytes = gLiveBytes - oldSize + newSize;
    return result;
}

void Release(vlVmState *state, void *block, uint64_t oldSize) {
    std::free(block);
    gLiveBytes -= oldSize;
    if (state != nullptr && state->global != nullptr)
        state->global->bytesInUse -= static_cast<uint32_t>(oldSize);
}

// 0 when the new size fits the block-size limit and the 32-bit count.
bool SizeRefused(vlVmState *state, uint64_t oldSize, uint64_t newSize) {
    if (newSize > VM_MAX_BLOCK_SIZE) return true;
    if (state != nullptr && state->global != nullptr && newSize > oldSize) {
        uint64_t total = uint64_t(state->global->bytesInUse) + (newSize - oldSize);
        if (total > 0xFFFFFFFFu) return true;
    }
    return false;
}

}  // namespace

void *VmReallocNoThrow(vlVmState *state, void *block, uint64_t oldSize, uint64_t newSize) {
    if (newSize == 0) {
        if (block != nullptr) Release(state, block, oldSize);
        return nullptr;
    }
    if (block == nullptr) oldSize = 0;
    if (SizeRefused(state, oldSize, newSize)) return nullptr;
    void *result = RawResize(block, oldSize, newSize);
    if (result == nullptr) {
        if (block == nullptr || newSize > oldSize) return nullptr;
        // A shrink the C allocator refused: keep the larger block.
        result = block;
        gLiveBytes = gLiveBytes - oldSize + newSize;
    }
    if (state != nullptr && state->global != nullptr)
        state->global->bytesInUse = static_cast<uint32_t>(state->global->bytesInUse - oldSize + newSize);
    return result;
}

void *VmRealloc(vlVmState *state, void *block, uint64_t oldSize, uint64_t newSize) {
    if (newSize == 0) {
        if (block != nullptr) Release(state, block, oldSize);
        return nullptr;
    }
    if (block == nullptr) oldSize = 0;
    if (newSize > VM_MAX_BLOCK_SIZE) {
        if (state == nullptr) return nullptr;
        RaiseError(state, ERR_MEM);
    }
    void *result = VmReallocNoThrow(state, block, oldSize, newSize);
    if (result == nullptr && state != nullptr) VmThrow(state, ERR_MEM);
    return result;
}

void *VmReallocArray(vlVmState *state, void *block, uint64_t oldCount, uint64_t newCount,
                     uint64_t elementSize) {
    // Counts come from 32-bit fields, so the products cannot wrap; anything
    // above the block limit is refused by VmRealloc.
    uint64_t newSize = newCount > VM_MAX_BLOCK_SIZE ? VM_MAX_BLOCK_SIZE + 1 : newCount * elementSize;
    return VmRealloc(state, block, oldCount * elementSize, newSize);
}

uint64_t VmLiveBlockBytes() { return gLiveBytes; }

void VmSetAllocFailCountdown(int64_t count) { gFailCountdown = count < 0 ? -1 : count; }
