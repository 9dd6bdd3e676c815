// Channel values as bit fields: where a format's channels lie, reading and
// writing values at any bit position, depth changes, channel maps, the grey
// and CMYK converters and the whole-channel operations (copy, fill).
#pragma once

#include <cstdint>

#include "tib/tib.h"

namespace tib {

// ---- Bit fields (most significant bit of each byte first) ----

inline uint32_t ReadBits(const uint8_t* base, uint64_t bit, uint32_t n) {
  const uint8_t* p = base + (bit >> 3);
  uint32_t off = uint32_t(bit & 7);
  if (n == 8 && off == 0) return *p;
  uint32_t bytes = (off + n + 7) >> 3;
  uint64_t acc = 0;
  for (uint32_t i = 0; i < bytes; i++) acc = (acc << 8) | p[i];
  acc >>= bytes * 8 - off - n;
  return uint32_t(acc & ((uint64_t(1) << n) - 1));
}

inline void WriteBits(uint8_t* base, uint64_t bit, uint32_t n, uint32_t value) {
  uint8_t* p = base + (bit >> 3);
  uint32_t off = uint32_t(bit & 7);
  if (n == 8 && off == 0) {
    *p = uint8_t(value);
    return;
  }
  uint32_t bytes = (off + n + 7) >> 3;
  uint32_t low = bytes * 8 - off - n;
  uint64_t mask = ((uint64_t(1) << n) - 1) << low;
  uint64_t v = (uint64_t(value) << low) & mask;
  for (uint32_t i = 0; i < bytes; i++) {
    uint32_t shift = (bytes - 1 - i) * 8;
    uint8_t m = uint8_t(mask >> shift);
    p[i] = uint8_t((p[i] & ~m) | (uint8_t(v >> shift) & m));
  }
}

inline uint32_t AllOnes(uint32_t bits) { return uint32_t((uint64_t(1) << bits) - 1); }

// ---- Depth changes ----

// How one value moves from s bits to d bits.
struct DepthChange {
  uint32_t factor;  // rescale up: v * factor
  uint32_t shift;   // rescale down: v >> shift
  uint32_t mask;    // without rescale: the low d bits
  bool up;
  bool rescale;
};

DepthChange MakeDepthChange(uint32_t s, uint32_t d, bool rescale);

inline uint32_t ApplyDepthChange(const DepthChange& c, uint32_t v) {
  if (!c.rescale) return v & c.mask;
  return c.up ? v * c.factor : v >> c.shift;
}

// ---- Where channels lie ----

struct ChannelGeometry {
  uint32_t channels;
  uint32_t depth[8];
  uint64_t first[8];  // bit of channel c of the first pixel of the first row
  uint64_t step;      // bits from one pixel to the next within a row
  uint64_t rowBits;   // bits from one row start to the next
};

// rowCount is the number of rows per plane (needed to find planes).
ChannelGeometry GeometryOf(const TibPixelFormat* fmt, uint32_t width, uint32_t rowCount);

// ---- Channel maps ----

constexpr int8_t kMapFill = -1;     // all one bits
constexpr int8_t kMapInvalid = -2;  // no such conversion

// One entry per destination channel: a source channel, kMapFill or kMapInvalid.
void ChannelMap(uint32_t dstLayout, uint32_t dstChannels, uint32_t srcLayout, uint32_t srcChannels, int8_t map[8]);

// ---- Family converters ----

enum class FamilyConverter { None, GreyMarker, GreyFromRgb, GreyFromBgr, GreyFromArgb, GreyFromAbgr, RgbFromCmyk };

FamilyConverter FindFamilyConverter(uint32_t srcLayout, uint32_t dstLayout);

// One row: src and dst give the channel positions of pixel 0 of the row
// (one per channel), step the bits between pixels.
void ConvertFamilyRow(FamilyConverter conv, const uint8_t* src, const uint64_t* srcPos, uint64_t srcStep,
                      uint8_t* dst, const uint64_t* dstPos, uint64_t dstStep, uint32_t depth, bool srcAlpha,
                      bool dstAlpha, uint32_t width);

// Grey from three colour values: weights summed green, red, blue in single
// precision; the integer part's low bits are kept.
uint32_t GreyValue(uint32_t r, uint32_t g, uint32_t b);

// ---- Whole channels ----

// Copies one channel into another over width x rowCount pixels with depth
// scaling; channel 255 on either side does nothing, 254 gives 4.
TibError CopyChannel(const void* src, const TibPixelFormat* srcFmt, uint8_t srcChannel, void* dst,
                     const TibPixelFormat* dstFmt, uint8_t dstChannel, uint32_t width, uint32_t rowCount);

// Writes the first depth bits of value into one channel of every pixel.
TibError SetChannelBits(const uint8_t* value, void* rows, const TibPixelFormat* fmt, uint8_t channel,
                        uint32_t width, uint32_t rowCount);

}  // namespace tib
