// What the fuzz targets share: an allocator with a size limit and a reader
// of the input's leading control bytes.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "tib/tib.h"

namespace tibfuzz {

// Blocks above 64 MiB are refused, as a host would refuse them.
inline TibError Alloc(void** block, uint64_t size) {
  if (size == 0) {
    std::free(*block);
    *block = nullptr;
    return TIB_OK;
  }
  if (size > (uint64_t(64) << 20)) return TIB_ERROR_BUFFER;
  void* p = std::realloc(*block, size_t(size));
  if (!p) return TIB_ERROR_BUFFER;
  *block = p;
  return TIB_OK;
}

// Takes control bytes from the front of the input; zeros once it is used up.
struct Input {
  const uint8_t* data;
  size_t size;
  uint8_t Byte() {
    if (!size) return 0;
    size--;
    return *data++;
  }
  uint32_t Word() { return uint32_t(Byte()) << 8 | Byte(); }
};

}  // namespace tibfuzz
