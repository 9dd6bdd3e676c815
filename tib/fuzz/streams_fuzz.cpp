// Stream adapters and field readers driven by the input: a program of
// reads, writes and seeks over memory, window and inverting streams,
// field strings, palettes, blocks and suffix tests.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_host.h"
#include "tib/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tibfuzz::Input in{data, size};
  // Gives 0 to 767 bytes (255 * 3 + 2), so the empty block is tried as well.
  std::vector<uint8_t> block(in.Byte() * 3 + in.Byte() % 3);
  for (auto& b : block) b = in.Byte();
  TibStream mem, window, inverted;
  if (!tib::OpenMemoryStream(&mem, block.data(), uint32_t(block.size()))) return 0;
  // The window may start or end beyond a short block, which exercises the limits of the window
  // stream.
  uint64_t start = in.Byte() % 64, length = in.Byte() % 128;
  tib::OpenWindowStream(&window, &mem, start, length);
  tib::OpenInvertingStream(&inverted, &window);
  TibStream* streams[3] = {&mem, &window, &inverted};
  TibImageCallbacks cb = {nullptr, tibfuzz::Alloc, nullptr, nullptr, nullptr, nullptr};
  TibImage image;
  TibImageInit(&image, &cb, nullptr);
  image.pixelFormat.rowAlign = in.Byte() % 9;
  void* extra = nullptr;
  uint8_t buf[256];
  // At most 64 steps, fewer when the input runs out.
  for (int step = 0; step < 64 && in.size; step++) {
    TibStream* s = streams[in.Byte() % 3];
    uint8_t op = in.Byte() % 9;
    // One byte, at most 255, so reads and writes of n bytes stay inside buf.
    uint32_t n = in.Byte();
    switch (op) {
      case 0: s->read(s->user, n, buf); break;
      case 1: s->write(s->user, n, buf); break;
      // The signed byte gives offsets from -32640 to 32385, so seeks before the start occur too.
      case 2: s->seek(s->user, int64_t(int8_t(in.Byte())) * n, in.Byte() % 4); break;
      case 3: s->tell(s->user), tib::GetStreamSize(s); break;
      case 4: {
        // One field width per call, so every pointer has its field's type.
        char letter = "124"[in.Byte() % 3];
        // Eight fields at most; the ninth byte stays zero and ends the string.
        char fields[9] = {};
        for (int i = 0; i < 8; i++) {
          uint8_t pick = in.Byte() % 8;
          fields[i] = pick == 0 ? ' ' : pick == 1 ? 'x' : letter;
        }
        uint8_t b[8];
        uint16_t h[8];
        uint32_t w[8];
        // Bit 0 of n sets the byte order for reading and bit 1 that for writing, so n = 1 reads
        // big-endian and writes little-endian.
        bool be = n & 1;
        auto rd = be ? tib::ReadFieldsBE : tib::ReadFieldsLE;
        if (letter == '1') rd(s, fields, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7]);
        else if (letter == '2') rd(s, fields, &h[0], &h[1], &h[2], &h[3], &h[4], &h[5], &h[6], &h[7]);
        else rd(s, fields, &w[0], &w[1], &w[2], &w[3], &w[4], &w[5], &w[6], &w[7]);
        auto wr = (n & 2) ? tib::WriteFieldsBE : tib::WriteFieldsLE;
        wr(s, fields, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u);
        break;
      }
      case 5: {
        TibError e;
        tib::ReadPalette(s, &image, n, (n & 1) ? 3 : 4, &e);
        break;
      }
      // Asks for up to 65025 bytes. The extra pointer carries over from step to step.
      case 6: tib::ReadBlock(&cb, s, n * in.Byte(), &extra, nullptr); break;
      case 7: {
        // The name takes up to 15 bytes and the suffix up to 4 from offset 16, so they never
        // overlap. A zero byte ends either one early in c_str().
        std::string name(reinterpret_cast<const char*>(buf), n % 16), suffix(reinterpret_cast<const char*>(buf) + 16, n % 5);
        tib::MatchFileSuffix(name.c_str(), suffix.c_str());
        break;
      }
      default: std::memset(buf, in.Byte(), sizeof buf); break;
    }
  }
  // Size 0 frees. Both blocks are released by hand because TibImageFree is not called here.
  tibfuzz::Alloc(&extra, 0);
  tibfuzz::Alloc(&image.palette.data, 0);
  // Closed in reverse order of opening, so each stream goes before the one it is laid over.
  tib::CloseStreamAdapter(&inverted);
  tib::CloseStreamAdapter(&window);
  tib::CloseStreamAdapter(&mem);
  return 0;
}
