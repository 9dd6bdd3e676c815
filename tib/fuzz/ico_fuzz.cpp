// The ICO and CUR loaders on arbitrary bytes, saving what loaded and loading it again.
#include "loader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The last input byte picks icons or cursors.
  if (size < 2) return 0;
  tibfuzz::FuzzLoader(data[size - 1] & 1 ? TIB_FORMAT_CUR : TIB_FORMAT_ICO, data, size - 1);
  return 0;
}
