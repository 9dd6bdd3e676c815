// Streams the library lays over other streams (a memory block, a window on
// a parent stream, a byte-inverting view) and the helpers every format
// reader and writer uses: field readers and writers driven by a field
// string, palette and block reading, the stream size and the suffix test.
#pragma once

#include <cstdint>

#include "tib/tib.h"

namespace tib {

// Adapters. Each allocates its state with malloc (false when that fails);
// CloseStreamAdapter frees it. Memory streams and windows refuse reads,
// writes and seeks past their end with 37.
bool OpenMemoryStream(TibStream* s, void* data, uint32_t size);
bool OpenWindowStream(TibStream* s, TibStream* parent, uint64_t start, uint64_t size);
bool OpenInvertingStream(TibStream* s, TibStream* parent);
void CloseStreamAdapter(TibStream* s);

// True when s is a memory stream opened by OpenMemoryStream.
bool IsMemoryStream(const TibStream* s);
// For a memory stream: the next n bytes in place, skipped over; null when
// fewer remain (a read would then give 37).
const uint8_t* TakeMemoryBytes(TibStream* s, uint64_t n);
// For a memory stream: up to max of the next bytes in place, skipped over;
// their count (0 at the end, or for another kind of stream).
uint32_t TakeMemoryUpTo(TibStream* s, uint32_t max, const uint8_t** bytes);

uint64_t GetStreamSize(TibStream* s);

// Field strings: '1', '2', '4' read or write a u8, u16 or u32 (one 1-byte
// call per byte), blanks are skipped. A failed read zeroes its field and
// every later one and is returned; a failed write is returned at once; a
// character other than blank, '1', '2', '4' ends reading, and gives 4 when
// writing.
TibError ReadFieldsBE(TibStream* s, const char* fields, ...);
TibError ReadFieldsLE(TibStream* s, const char* fields, ...);
TibError WriteFieldsBE(TibStream* s, const char* fields, ...);
TibError WriteFieldsLE(TibStream* s, const char* fields, ...);

// Reads count entries of bytesPerEntry (3: blue, green, red; 4: with alpha)
// into the image's palette, padded to the image rows' alignment. The
// palette's count is set once the entries are in.
bool ReadPalette(TibStream* s, TibImage* image, uint32_t count, uint8_t bytesPerEntry, TibError* error);

// Sizes *block to size bytes through alloc and fills it from the stream.
TibError ReadBlock(const TibImageCallbacks* callbacks, TibStream* s, uint64_t size, void** block,
                   uint64_t* sizeOut);

// Reads or writes a block of any 64-bit size in pieces the stream takes.
TibError ReadAll(TibStream* s, void* data, uint64_t size);
TibError WriteAll(TibStream* s, const void* data, uint64_t size);

// True when the characters after some '.' of name begin with suffix (its
// leading '.' skipped), ASCII letters compared without case.
bool MatchFileSuffix(const char* name, const char* suffix);

}  // namespace tib
