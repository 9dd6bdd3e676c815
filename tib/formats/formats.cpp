#include "tib/formats/formats.h"

#include <cstring>

namespace tib {

TibError ImageBlock::Alloc(uint64_t size) {
  if (image->callbacks.alloc(&data, size) != TIB_OK || (size && !data)) return TIB_ERROR_BUFFER;
  return TIB_OK;
}

void ImageBlock::Free() {
  if (data) image->callbacks.alloc(&data, 0);
  data = nullptr;
}

uint32_t InfoWord(const TibImageInfo& info, uint32_t offset) {
  uint32_t v;
  std::memcpy(&v, info.formatData + offset, 4);
  return v;
}

void SetInfoWord(TibImageInfo* info, uint32_t offset, uint32_t value) {
  std::memcpy(info->formatData + offset, &value, 4);
}

}  // namespace tib
