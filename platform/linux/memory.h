// The player's one allocator. Every allocation of the player and of its
// plug-ins goes through these two functions; they add nothing to the C
// library's allocator (no header, no accounting, no lock of their own).
// Thread-safe.
#pragma once

#include <cstdint>

// Returns `size` bytes, zero-filled when `clear` is non-zero. Returns NULL
// when `size` is 0 or negative (nothing is allocated) or when memory is
// exhausted.
void *AllocMemory(int32_t size, int32_t clear);

// Releases memory from AllocMemory. NULL does nothing.
void FreeMemory(void *ptr);
