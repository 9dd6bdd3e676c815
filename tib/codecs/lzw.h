// The variable-length-code LZW codec of GIF images. Decoding turns the
// whole code stream of one image into a pixel buffer; encoding turns a whole
// pixel buffer into one code stream. Towards the format code the codec is a
// stream: reads hand out decoded rows, writes take rows to encode.
#pragma once

#include <cstdint>

#include "tib/tib.h"
#include "tib/zlib_stream.h"

namespace tib {

class TibCodecLzw {
 public:
  // codeStream: where code bytes are read from (decoding) or written to
  // (encoding). format: the pixel buffer's format (its depth is the bits
  // per pixel). Init must succeed before anything else is used.
  TibCodecLzw(TibStream* codeStream, TibImage* image, const TibPixelFormat* format, bool interlaced,
              uint8_t minCodeSize);
  ~TibCodecLzw();
  TibCodecLzw(const TibCodecLzw&) = delete;
  TibCodecLzw& operator=(const TibCodecLzw&) = delete;

  // 13 for a minimum code size outside 2..8, 2 when a buffer cannot be had.
  TibError Init();
  // The embedded stream: read hands out decoded rows, write collects rows
  // and encodes them once the whole image is in.
  TibStream* GetStream() { return &stream_; }
  // Decodes the whole code stream into the pixel buffer.
  TibError Decode();
  // Writes the pending bits of the last code as one byte.
  TibError Finish();
  uint8_t* Pixels() const { return pixels_; }
  uint64_t PixelBytes() const { return pixelBytes_; }

 private:
  static TibError StreamRead(void* user, uint32_t size, void* buf);
  static TibError StreamWrite(void* user, uint32_t size, const void* buf);
  TibError ReadCode(uint32_t* code) {
    if (bitCount_ >= codeSize_) {
      *code = uint32_t(bits_ & ((1u << codeSize_) - 1));
      bits_ >>= codeSize_;
      bitCount_ -= codeSize_;
      return TIB_OK;
    }
    return ReadCodeSlow(code);
  }
  TibError ReadCodeSlow(uint32_t* code);
  TibError Encode();
  TibError PutCode(uint32_t code);
  TibError FlushOutput();
  void ResetDecoder();

  struct Entry {
    uint16_t prefix;
    uint8_t value;  // last pixel
    uint8_t first;  // first pixel
    uint16_t length;
    uint32_t at;    // where the string stands in the pixels (byte pixels in row order)
  };

  TibStream* codeStream_;
  TibImage* image_;
  uint32_t depth_;
  uint64_t lineBits_;  // bits from one row start to the next
  uint32_t clearCode_, endCode_;
  uint8_t minCodeSize_;
  bool interlaced_;
  Entry* table_ = nullptr;      // 4096 entries, decoding
  uint32_t* rowOrder_ = nullptr;  // the row each decoded row goes to
  int32_t* hash_ = nullptr;     // encoding: (prefix, pixel) -> code
  uint8_t* pixels_ = nullptr;
  uint64_t pixelBytes_ = 0;
  uint32_t nextFree_ = 0, codeSize_ = 0;
  // Code input.
  uint64_t bits_ = 0;
  uint32_t bitCount_ = 0;
  const uint8_t* in_ = nullptr;
  uint32_t inLeft_ = 0;
  // Code output: whole bytes gathered, then the pending bits.
  TibBitWriter writer_;
  uint8_t out_[256];
  uint32_t outCount_ = 0;
  // Hand-out and collection position in the pixel buffer.
  uint64_t position_ = 0;
  bool decoded_ = false;
  TibStream stream_;
};

}  // namespace tib
