// The virtual machine's own allocator and its byte accounting.
//
// Every block of VM memory is allocated, resized and released through
// VmRealloc, which is told the block's old and new sizes; with a state it
// keeps the global state's bytes-in-use count exact (the collector compares
// it with the threshold). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct vlVmState;

// Largest block the VM asks for; larger requests raise ERR_MEM.
constexpr uint64_t VM_MAX_BLOCK_SIZE = 0xFFFFFFFCu;

// Resizes a block. newSize 0 frees it (a NULL block returns NULL with no
// accounting). A size above VM_MAX_BLOCK_SIZE raises ERR_MEM (RaiseError).
// When the C allocator fails: with a NULL state (only while the first state
// is being created) NULL is returned; otherwise ERR_MEM is thrown (VmThrow,
// no line recorded) and the old block stays as it was. With a state the
// bytes in use change by newSize - oldSize; a request that would take them
// past 0xFFFFFFFF also fails with ERR_MEM, so the 32-bit count never wraps.
void *VmRealloc(vlVmState *state, void *block, uint64_t oldSize, uint64_t newSize);

// As VmRealloc, but a failure (of any kind) returns NULL and changes
// nothing, for callers that must release other blocks before they unwind.
// Shrinking never fails: when the C allocator cannot shrink, the old block
// is kept.
void *VmReallocNoThrow(vlVmState *state, void *block, uint64_t oldSize, uint64_t newSize);

// VmRealloc for arrays: count x elementSize computed in 64 bits.
void *VmReallocArray(vlVmState *state, void *block, uint64_t oldCount, uint64_t newCount,
                     uint64_t elementSize);

inline void *VmAllocBlock(vlVmState *state, uint64_t size) { return VmRealloc(state, nullptr, 0, size); }
inline void VmFreeBlock(vlVmState *state, void *block, uint64_t size) { VmRealloc(state, block, size, 0); }

// ---- Test tooling ---------------------------------------------------------
// Bytes of all VM blocks alive in this process, counted in the allocator
// itself (also the blocks made before a global state existed).
uint64_t VmLiveBlockBytes();
// After `count` more successful C allocations, the next ones fail (until
// called again with a negative count, the default: never fail).
void VmSetAllocFailCountdown(int64_t count);
