// Working blocks from the image's alloc callback, typed.
#pragma once

#include <cstdint>

#include "tib/tib.h"

namespace tib {

// Sizes *block to bytes (keeping its contents); 2 when it cannot be had.
template <typename T>
TibError ResizeBlock(const TibImage* image, T** block, uint64_t bytes) {
  void* p = *block;
  TibError e = image->callbacks.alloc(&p, bytes);
  *block = static_cast<T*>(p);
  return e || (bytes && !p) ? TibError(TIB_ERROR_BUFFER) : TibError(TIB_OK);
}

// Frees *block (when set) and clears the pointer.
template <typename T>
void ReleaseBlock(const TibImage* image, T** block) {
  if (!*block) return;
  void* p = *block;
  image->callbacks.alloc(&p, 0);
  *block = nullptr;
}

}  // namespace tib
