// The PICT loader on arbitrary bytes, saving what loaded and loading it again.
#include "loader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tibfuzz::FuzzLoader(TIB_FORMAT_PICT, data, size);
  return 0;
}
