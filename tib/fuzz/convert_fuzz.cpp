// Conversions between formats taken from the input: random formats,
// palettes and options, through ConvertPixels and fixed-size palettes.
#include <cstring>
#include <vector>

#include "fuzz_host.h"
#include "tib/convert.h"
#include "tib/library.h"
#include "tib/pixel_format.h"
#include "tib/rows.h"

namespace {

// Drives the pixel and palette conversions with formats built from raw input bytes, with depths up
// to 39 and up to 9 channels. A format takes 14 bytes, so the first 42 give source, destination
// and palette; then come size, flags and options, then pixel and palette data. One palette record
// runs through it all: ConvertPixels may change it, the image then takes it over, and its block is
// freed at the end.
TibPixelFormat TakeFormat(tibfuzz::Input& in) {
  TibPixelFormat f = {};
  f.kind = in.Byte() & 3;
  f.depth = in.Byte() % 40;
  for (int i = 0; i < 8; i++) f.channelDepths[i] = in.Byte() % 36;
  f.channels = in.Byte() % 10;
  f.rowAlign = in.Byte() % 9;
  uint8_t flags = in.Byte();
  f.planar = flags & 1;
  f.bottomUp = (flags >> 1) & 1;
  f.layout = in.Byte() % 17;
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tibfuzz::Input in{data, size};
  TibPixelFormat src = TakeFormat(in), dst = TakeFormat(in), palFmt = TakeFormat(in);
  uint32_t width = 1 + in.Byte() % 48, height = 1 + in.Byte() % 16, count = in.Byte();
  uint8_t flags = in.Byte();
  TibOptions options = tib::DefaultOptions();
  options.ignorePalette = flags & 1;
  options.noRescale = (flags >> 1) & 1;
  if (flags & 4) {
    options.redWeight = float(in.Byte()) / 64;
    options.greenWeight = -float(in.Byte()) / 16;
  }
  // Set from the defaults on every run, so one input's options do not carry over to the next.
  TibLibSetOptions(&options);
  TibImageCallbacks cb = {nullptr, tibfuzz::Alloc, nullptr, nullptr, nullptr, nullptr};

  uint64_t srcBytes = tib::ImageByteSize(&src, width, height);
  uint64_t dstBytes = tib::ImageByteSize(&dst, width, height);
  uint64_t palBytes = tib::ImageByteSize(&palFmt, count, 1);
  if (srcBytes > (1u << 22) || dstBytes > (1u << 22) || palBytes > (1u << 16)) return 0;
  std::vector<uint8_t> s(srcBytes), d(dstBytes), p(palBytes);
  // The index is mixed in so that pixels still vary once the input runs out and Byte gives 0.
  for (size_t i = 0; i < s.size(); i++) s[i] = in.Byte() ^ uint8_t(i);
  for (size_t i = 0; i < p.size(); i++) p[i] = in.Byte();

  // The palette record may be handed back expanded: it owns an alloc block.
  TibPalette palette = {};
  palette.count = count;
  palette.format = palFmt;
  // Alloc with size 0 frees, so an empty palette still asks for 1 byte.
  if (tibfuzz::Alloc(&palette.data, palBytes ? palBytes : 1) != TIB_OK) return 0;
  if (palBytes) std::memcpy(palette.data, p.data(), palBytes);
  tib::ConvertPixels(&cb, s.data(), &src, (flags & 8) ? &palette : nullptr, d.data(), &dst,
                     (flags & 16) ? &palette : nullptr, width, height, (flags & 32) != 0);

  // Fixed-size palettes of an image holding that palette.
  TibImage image;
  TibImageInit(&image, &cb, nullptr);
  // Copied after ConvertPixels, which may have changed palette.data; from here the image's record
  // is the one to free.
  image.palette = palette;
  tib::TibBuffer buffer;
  tib::InitBuffer(&buffer);
  TibPalette out = {};
  TibError e;
  tib::ConvertPaletteTo(&out, &image, &dst, in.Byte(), (flags & 64) ? &buffer : nullptr, &e);
  if (!(flags & 64)) tibfuzz::Alloc(&out.data, 0);  // else the buffer owns it
  tib::FreeBuffer(&buffer);
  tibfuzz::Alloc(&image.palette.data, 0);
  return 0;
}
