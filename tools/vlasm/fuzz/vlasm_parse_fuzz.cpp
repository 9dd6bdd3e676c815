// Feeds arbitrary text to the listing parser and the disassembler.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/vlasm/src/vlasm_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  std::unique_ptr<vlAsmFunction> fn = VlasmParse(text, &error);
  if (fn) {
    std::string dump;
    VlasmDisassemble(*fn, &dump);
  }
  return 0;
}
