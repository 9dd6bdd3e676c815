// What the Tib benchmarks share: a plain allocator for the callbacks.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "tib/tib.h"

namespace tibbench {

inline TibError Alloc(void** block, uint64_t size) {
  if (size == 0) {
    std::free(*block);
    *block = nullptr;
    return TIB_OK;
  }
  void* p = std::realloc(*block, size);
  if (!p) return TIB_ERROR_BUFFER;
  *block = p;
  return TIB_OK;
}

}  // namespace tibbench
