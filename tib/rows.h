// Row traffic with the host: loaders hand their decoded rows to
// LoadImageRows, savers take the rows to encode from SaveImageRows. Both
// move rows in bands through deliverRows and fetchRows, convert between the
// file's pixel format and the host's, and put 16- and 32-bit units into the
// host's byte order.
#pragma once

#include <cstdint>

#include "tib/tib.h"

namespace tib {

// A working block from the host's alloc with a memory stream over it.
struct TibBuffer {
  void* data;
  uint32_t size;
  TibError (*alloc)(void** block, uint64_t size);
  TibStream stream;
};

void InitBuffer(TibBuffer* buffer);
// Sizes the block (keeping its contents) and opens the stream over it.
bool AllocBuffer(TibBuffer* buffer, const TibImageCallbacks* callbacks, uint64_t size);
void FreeBuffer(TibBuffer* buffer);

// begin, then prepare with wanted in the image's pixelFormat for the call.
bool PrepareHost(TibImage* image, const TibPixelFormat* wanted, TibError* error);

// src yields ImageByteSize bytes of the image's rows in its pixelFormat;
// swapBytes: the file stores 16- and 32-bit units least significant byte
// first; opaqueAlpha: the alpha channel is set to all ones.
TibError LoadImageRows(TibStream* src, TibImage* image, const TibPixelFormat* wanted, bool swapBytes,
                       bool opaqueAlpha);
// The same for rows in a block of the loader's own (size bytes, at least the
// image's byte size), which may be changed in place on the way.
TibError LoadImageRowsFromBlock(void* block, uint64_t size, TibImage* image, const TibPixelFormat* wanted,
                                bool swapBytes, bool opaqueAlpha);
// Writes all rows in fileFormat (the image's own when null) to dst.
TibError SaveImageRows(TibStream* dst, TibImage* image, const TibPixelFormat* fileFormat, bool swapBytes);

// Reverses the bytes of the 16- and 32-bit units of the rows.
void AdaptByteOrder(void* rows, uint32_t width, uint32_t height, const TibPixelFormat* fmt);
// The unit size AdaptByteOrder reverses for fmt (0, 2 or 4).
uint32_t ByteOrderUnit(const TibPixelFormat* fmt);

// Sets the image's alpha channel, when it has one, to all ones.
TibError FillAlpha(void* rows, TibImage* image);

}  // namespace tib
