// The PNG loader on arbitrary bytes, saving what loaded.
#include "loader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tibfuzz::FuzzLoader(TIB_FORMAT_PNG, data, size);
  return 0;
}
