// CRC-32, zlib inflation from a stream and deflation to a stream, and two
// small utilities of the codecs.
#pragma once

#include <cstdint>

#include "tib/tib.h"

namespace tib {

// CRC-32 of ISO-HDLC and zlib.
uint32_t ComputeCrc32(const void* data, uint32_t length);

// Output size of InflateFromStream when the caller only promises room for
// the whole output.
constexpr uint64_t kUnboundedOutput = UINT64_MAX;

// Inflates one zlib stream of compressedSize bytes read from the stream
// into dst, which holds dstSize bytes: producing more, or (for a bounded
// size) fewer, bytes than dstSize gives 13, like damaged or cut data; 4
// when the inflater cannot start; read errors unchanged.
TibError InflateFromStream(void* dst, uint64_t dstSize, TibStream* stream, uint32_t compressedSize);

// Compresses size bytes into one zlib stream written to the stream at the
// highest level; the first failed write's error, else 0.
TibError DeflateToStream(const void* src, TibStream* stream, uint32_t size);

// A code writer: bits collected least significant first.
struct TibBitWriter {
  TibStream* stream;
  uint8_t count;
  uint32_t buffer;
};

// Writes pending bits as one last byte.
TibError FlushBitWriter(TibBitWriter* writer);

// Reverses the four bytes of one 32-bit word in place.
void SwapWord32(void* word);

}  // namespace tib
