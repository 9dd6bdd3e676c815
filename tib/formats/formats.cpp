/*
 * Helpers that format loaders and savers share: image-owned scratch blocks, four-byte palettes and
 * 32-bit words kept in the info's format data. Blocks come from and return to the image's own
 * alloc callback, where size 0 releases.
 */
#include "tib/formats/formats.h"

#include <cstring>

#include "tib/convert.h"
#include "tib/pixel_format.h"
#include "tib/rows.h"

namespace tib {

TibError ImageBlock::Alloc(uint64_t size) {
  if (image->callbacks.alloc(&data, size) != TIB_OK || (size && !data)) return TIB_ERROR_BUFFER;
  return TIB_OK;
}

void ImageBlock::Free() {
  if (data) image->callbacks.alloc(&data, 0);
  data = nullptr;
}

bool ReservedBytePalette(TibImage* image, uint32_t bits, TibPalette* out, TibBuffer* buffer, uint32_t* entries,
                         TibError* error) {
  uint32_t count = 1u << bits;
  // A shorter image palette limits the count; without one, all 1 << bits entries are made as a
  // grey ramp.
  if (image->palette.count && image->palette.count < count) count = image->palette.count;
  TibPixelFormat bgrx;
  SetPixelFormat(&bgrx, 0, 8, 4, 4, false, TIB_LAYOUT_BGRA, false, nullptr);
  if (!ConvertPaletteTo(out, image, &bgrx, count, buffer, error)) return false;
  for (uint32_t i = 0; i < count; i++) static_cast<uint8_t*>(out->data)[4 * i + 3] = 0;
  *entries = count;
  return true;
}

uint32_t InfoWord(const TibImageInfo& info, uint32_t offset) {
  uint32_t v;
  // Copying bytes works at offsets not aligned for a 32-bit read.
  std::memcpy(&v, info.formatData + offset, 4);
  return v;
}

void SetInfoWord(TibImageInfo* info, uint32_t offset, uint32_t value) {
  std::memcpy(info->formatData + offset, &value, 4);
}

}  // namespace tib
