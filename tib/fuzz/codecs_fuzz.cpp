// The LZW, PackBits, BMP RLE and TGA RLE codecs decoding arbitrary code
// data into small images (the first bytes pick the codec and geometry),
// then encoding what they decoded.
#include <vector>

#include "fuzz_host.h"
#include "tib/codecs/lzw.h"
#include "tib/codecs/run_length.h"
#include "tib/pixel_format.h"
#include "tib/streams.h"

// Runs one codec per input: decodes the bytes as code data into a small image and, if that
// succeeds, encodes the result into a fixed 64 KiB block. The first bytes choose codec, flags,
// size and pixel format; whatever remains is the code. Errors end the run quietly, with 0 as the
// result throughout.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tibfuzz::Input in{data, size};
  const uint8_t codec = in.Byte() % 4, flags = in.Byte();
  TibImageCallbacks cb = {nullptr, tibfuzz::Alloc, nullptr, nullptr, nullptr, nullptr};
  TibImage image;
  TibImageInit(&image, &cb, nullptr);
  image.width = 1 + in.Byte() % 64;
  image.height = 1 + in.Byte() % 64;
  TibPixelFormat f = {};
  static const uint8_t depths[] = {1, 2, 4, 8, 8, 16};
  TibError e;
  tib::SetPixelFormat(&f, 0, depths[in.Byte() % 6], uint8_t(1 + in.Byte() % 4), uint8_t(in.Byte() % 5),
                      (flags & 1) != 0, 0, false, &e);
  // LZW and BMP runs replace the random format by a single channel: 1 to 8 bits with row alignment
  // 0 for LZW, 4 or 8 bits with row alignment 4 for BMP.
  if (codec == 0 || codec == 2) tib::SetPixelFormat(&f, 0, codec == 0 ? uint8_t(1 + in.Byte() % 8) : (flags & 2) ? 4 : 8,
                                                    1, codec == 0 ? 0 : 4, false, 1, false, &e);
  if (e) return 0;
  std::vector<uint8_t> code(in.data, in.data + in.size);
  TibStream s;
  if (!tib::OpenMemoryStream(&s, code.data(), uint32_t(code.size()))) return 0;
  std::vector<uint8_t> rows(tib::ImageByteSize(&f, image.width, image.height));
  std::vector<uint32_t> counts(tib::PlaneCount(&f) * image.height);
  std::vector<uint8_t> again(1 << 16);
  TibStream out;
  tib::OpenMemoryStream(&out, again.data(), uint32_t(again.size()));
  // Encoding needs a full set of rows, so a decoder that fails in Init or in the read, by
  // returning anything but zero, ends the run first.
  auto run = [&](auto& decoder, auto& encoder) {
    if (decoder.Init() || decoder.GetStream()->read(decoder.GetStream()->user, uint32_t(rows.size()), rows.data()))
      return;
    if (!encoder.Init()) encoder.GetStream()->write(encoder.GetStream()->user, uint32_t(rows.size()), rows.data());
  };
  switch (codec) {
    case 0: {
      tib::TibCodecLzw decoder(&s, &image, &f, (flags & 4) != 0, uint8_t(flags >> 4));
      if (decoder.Init() || decoder.Decode()) break;
      // The encoder's code size is the depth but at least 2, so 1-bit pixels get 2 and 8-bit
      // pixels 8, whereas the decoder above takes 0 to 15 from the top flag bits.
      tib::TibCodecLzw encoder(&out, &image, &f, false, uint8_t(f.depth < 2 ? 2 : f.depth));
      if (!encoder.Init())
        encoder.GetStream()->write(encoder.GetStream()->user, uint32_t(decoder.PixelBytes()), decoder.Pixels());
      encoder.Finish();
      break;
    }
    case 1: {
      tib::TibCodecPackbits decoder(&s, &image, &f, counts.data(), flags & 1);
      tib::TibCodecPackbits encoder(&out, &image, &f, counts.data(), flags & 1);
      run(decoder, encoder);
      break;
    }
    case 2: {
      tib::TibCodecRleBmp decoder(&s, &image, &f, (flags & 2) != 0);
      tib::TibCodecRleBmp encoder(&out, &image, &f, (flags & 2) != 0);
      run(decoder, encoder);
      break;
    }
    default: {
      tib::TibCodecRleTga decoder(&s, &image, &f);
      tib::TibCodecRleTga encoder(&out, &image, &f);
      run(decoder, encoder);
      break;
    }
  }
  // The case scopes have destroyed the codecs by now, so no codec outlives its stream.
  tib::CloseStreamAdapter(&out);
  tib::CloseStreamAdapter(&s);
  return 0;
}
