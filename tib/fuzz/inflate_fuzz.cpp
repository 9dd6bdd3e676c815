// Bounded inflation of arbitrary data: the first two bytes give the
// destination size in units of 16 bytes (at most 1 MiB), the rest is the
// zlib stream.
#include <vector>

#include "fuzz_host.h"
#include "tib/streams.h"
#include "tib/zlib_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tibfuzz::Input in{data, size};
  uint32_t outSize = in.Word() * 16 + in.Byte() % 16;
  std::vector<uint8_t> out(outSize + 1);
  std::vector<uint8_t> packed(in.data, in.data + in.size);
  TibStream s;
  if (!tib::OpenMemoryStream(&s, packed.data(), uint32_t(packed.size()))) return 0;
  tib::InflateFromStream(out.data(), outSize, &s, uint32_t(packed.size()));
  tib::CloseStreamAdapter(&s);
  return 0;
}
