/*
 * Works out where the channels of a pixel format lie and moves, fills or mixes them at bit level.
 * GeometryOf and MakeDepthChange turn formats into bit positions and scaling, which CopyChannel
 * and SetChannelBits then walk row by row. ChannelMap and FindFamilyConverter choose by layout
 * number, one for plain channel moves and the other for conversions that need arithmetic, done by
 * ConvertFamilyRow. Nothing is stored between calls, but grey weights and rescaling come from
 * CurrentOptions. Bit positions count from the high bit of the first byte.
 */
#include "tib/channels.h"

#include "tib/library.h"
#include "tib/pixel_format.h"

namespace tib {

namespace {

// What each channel of a layout means.
enum Meaning : int8_t { kNone = -1, kGrey, kAlpha, kRed, kGreen, kBlue, kCyan, kMagenta, kYellow, kBlack, kX1, kX2, kX3 };

// Indexed by layout number, so the order of rows matters. Entries beyond a row's list are zero,
// which reads as kGrey; loops over a row must therefore stop at LayoutChannels.
constexpr int8_t kMeanings[15][5] = {
    {kNone},                                  // 0
    {kGrey},                                  // 1
    {kGrey, kAlpha},                          // 2
    {kRed, kGreen, kBlue},                    // 3
    {kBlue, kGreen, kRed},                    // 4
    {kAlpha, kRed, kGreen, kBlue},            // 5
    {kAlpha, kBlue, kGreen, kRed},            // 6
    {kRed, kGreen, kBlue, kAlpha},            // 7
    {kBlue, kGreen, kRed, kAlpha},            // 8
    {kX1, kX2, kX3},                          // 9
    {kX1, kX2, kX3, kAlpha},                  // 10
    {kCyan, kMagenta, kYellow, kBlack},       // 11
    {kCyan, kMagenta, kYellow, kBlack, kAlpha},  // 12
    {kX1, kX2, kX3},                          // 13
    {kX1, kX2, kX3, kAlpha},                  // 14
};

// Channels of the colour values a family converter reads, by converter.
struct ConverterChannels {
  uint8_t a, b, c;  // grey: red, green, blue; CMYK: cyan, magenta, yellow (black is 3)
  uint8_t alpha;    // source alpha channel
};

// The alpha index counts only if the source has alpha: layouts 3 and 7 share GreyFromRgb, but
// channel 3 exists only in 7. ConvertFamilyRow's srcAlpha decides whether it is read.
ConverterChannels ChannelsFor(FamilyConverter conv) {
  switch (conv) {
    case FamilyConverter::GreyFromRgb: return {0, 1, 2, 3};
    case FamilyConverter::GreyFromBgr: return {2, 1, 0, 3};
    case FamilyConverter::GreyFromArgb: return {1, 2, 3, 0};
    case FamilyConverter::GreyFromAbgr: return {3, 2, 1, 0};
    case FamilyConverter::RgbFromCmyk: return {0, 1, 2, 4};
    default: return {0, 0, 0, 0};
  }
}

// The integer part of a float as an unsigned number, modulo 2^64, without
// the undefined conversions of out-of-range values.
uint64_t FloatToBits(float f) {
  // Only NaN differs from itself. Negative values go through int64_t, so -3.7 becomes -3 and then
  // 2^64 - 3.
  if (!(f == f)) return 0;
  if (f >= 0) return f < 18446744073709551616.0f ? uint64_t(f) : 0;
  return f > -9223372036854775808.0f ? uint64_t(int64_t(f)) : 0;
}

}  // namespace

// Going up, factor is the ratio of the largest values with the remainder dropped: 4 to 8 bits
// gives 255 / 15 = 17, 5 to 8 bits gives 255 / 31 = 8. Going down, shift is the number of bits
// lost, 3 for 8 to 5. A source depth of 0 would divide by zero. The 64-bit ones allow depths up to
// 32.
DepthChange MakeDepthChange(uint32_t s, uint32_t d, bool rescale) {
  DepthChange c;
  c.up = d > s;
  c.rescale = rescale;
  c.mask = AllOnes(d);
  c.factor = c.up ? uint32_t(((uint64_t(1) << d) - 1) / ((uint64_t(1) << s) - 1)) : 1;
  c.shift = c.up ? 0 : s - d;
  return c;
}

// Gives each channel's first bit and the distance to the next pixel. Interleaved 5, 6, 5 starts at
// 0, 5 and 11 with step 16. Planar channels start rowBits * rowCount apart, so rowCount must be
// the full height of a plane there, not that of a band.
ChannelGeometry GeometryOf(const TibPixelFormat* fmt, uint32_t width, uint32_t rowCount) {
  ChannelGeometry g = {};
  g.channels = fmt->channels > 8 ? 8 : fmt->channels;
  g.rowBits = BitsPerLine(fmt, width);
  uint64_t offset = 0;
  for (uint32_t c = 0; c < g.channels; c++) {
    g.depth[c] = ChannelDepth(fmt, c);
    if (fmt->planar) {
      g.first[c] = g.rowBits * rowCount * c;
    } else {
      g.first[c] = offset;
      offset += g.depth[c];
    }
  }
  // In a plane the next value follows directly; the depth of channel 0 stands for the whole image.
  g.step = fmt->planar ? g.depth[0] : offset;
  return g;
}

// Tells for each target channel which source channel feeds it, or kMapFill when alpha has no
// source, or kMapInvalid when nothing fits. All eight entries start invalid, so the early returns
// leave a complete map.
void ChannelMap(uint32_t dstLayout, uint32_t dstChannels, uint32_t srcLayout, uint32_t srcChannels, int8_t map[8]) {
  for (uint32_t j = 0; j < 8; j++) map[j] = kMapInvalid;
  if (dstChannels > 8) dstChannels = 8;
  if (dstLayout == 0 && srcLayout == 0) {
    for (uint32_t j = 0; j < dstChannels; j++) map[j] = j < srcChannels ? int8_t(j) : kMapInvalid;
    return;
  }
  if (dstLayout > 14 || srcLayout > 14) return;
  const int8_t* dm = kMeanings[dstLayout];
  const int8_t* sm = kMeanings[srcLayout];
  // Within one family channels are matched by meaning, not position: BGR from RGBA gives 2, 1, 0.
  // Alpha missing from the source is filled, while other missing channels stay invalid.
  if (LayoutFamily(dstLayout) == LayoutFamily(srcLayout) && dstLayout != 0) {
    for (uint32_t j = 0; j < dstChannels && j < LayoutChannels(dstLayout); j++) {
      map[j] = dm[j] == kAlpha ? kMapFill : kMapInvalid;
      for (uint32_t i = 0; i < LayoutChannels(srcLayout); i++)
        if (sm[i] == dm[j]) map[j] = int8_t(i);
    }
    return;
  }
  // Grey spreads over all three colours: RGBA from layout 1 gives 0, 0, 0, fill, and from layout 2
  // gives 0, 0, 0, 1.
  if (dstLayout >= 3 && dstLayout <= 8 && (srcLayout == 1 || srcLayout == 2)) {
    for (uint32_t j = 0; j < dstChannels && j < LayoutChannels(dstLayout); j++) {
      if (dm[j] != kAlpha) map[j] = 0;
      else map[j] = srcLayout == 2 ? 1 : kMapFill;
    }
  }
}

FamilyConverter FindFamilyConverter(uint32_t srcLayout, uint32_t dstLayout) {
  bool toGrey = dstLayout == 1 || dstLayout == 2;
  switch (srcLayout) {
    case 1:
    case 2:
      // GreyMarker has no formula in ChannelsFor; ChannelMap already covers these pairs by
      // repeating the grey channel.
      return dstLayout >= 3 && dstLayout <= 8 ? FamilyConverter::GreyMarker : FamilyConverter::None;
    case 3:
    case 7:
      return toGrey ? FamilyConverter::GreyFromRgb : FamilyConverter::None;
    case 4:
    case 8:
      return toGrey ? FamilyConverter::GreyFromBgr : FamilyConverter::None;
    case 5:
      return toGrey ? FamilyConverter::GreyFromArgb : FamilyConverter::None;
    case 6:
      return toGrey ? FamilyConverter::GreyFromAbgr : FamilyConverter::None;
    case 11:
    case 12:
      // Only targets that begin with red, green, blue qualify, since ConvertFamilyRow writes those
      // to channels 0, 1, 2 and alpha to 3.
      return dstLayout == 3 || dstLayout == 7 ? FamilyConverter::RgbFromCmyk : FamilyConverter::None;
    default:
      return FamilyConverter::None;
  }
}

// The fraction is cut off, so 99.9 gives 99. Float sums depend on their order, so adding green,
// red, blue in another sequence could change a result that lies close to a whole number.
uint32_t GreyValue(uint32_t r, uint32_t g, uint32_t b) {
  const TibOptions& o = CurrentOptions();
  float sum = o.greenWeight * float(g);
  sum = sum + o.redWeight * float(r);
  sum = sum + o.blueWeight * float(b);
  return uint32_t(FloatToBits(sum));
}

// Converts one row with source and target at the same depth; a change of depth is not handled
// here. The positions give the first pixel's bit for each channel, and the steps lead on from
// there.
void ConvertFamilyRow(FamilyConverter conv, const uint8_t* src, const uint64_t* srcPos, uint64_t srcStep,
                      uint8_t* dst, const uint64_t* dstPos, uint64_t dstStep, uint32_t depth, bool srcAlpha,
                      bool dstAlpha, uint32_t width) {
  ConverterChannels ch = ChannelsFor(conv);
  const uint32_t ones = AllOnes(depth);
  for (uint32_t x = 0; x < width; x++) {
    uint64_t s = srcStep * x, d = dstStep * x;
    // Without source alpha the pixel counts as opaque.
    uint32_t alpha = srcAlpha ? ReadBits(src, srcPos[ch.alpha] + s, depth) : ones;
    if (conv == FamilyConverter::RgbFromCmyk) {
      // Black is added to each ink, the sum is limited to full, and the rest is the colour: in 8
      // bits, ink 50 and black 20 leave 185, while 200 and 100 leave 0. The 64-bit sums cannot
      // wrap even at 32-bit depth.
      uint64_t k = ReadBits(src, srcPos[3] + s, depth);
      uint64_t c = ReadBits(src, srcPos[ch.a] + s, depth) + k;
      uint64_t m = ReadBits(src, srcPos[ch.b] + s, depth) + k;
      uint64_t y = ReadBits(src, srcPos[ch.c] + s, depth) + k;
      WriteBits(dst, dstPos[0] + d, depth, uint32_t(ones - (c < ones ? c : ones)));
      WriteBits(dst, dstPos[1] + d, depth, uint32_t(ones - (m < ones ? m : ones)));
      WriteBits(dst, dstPos[2] + d, depth, uint32_t(ones - (y < ones ? y : ones)));
      if (dstAlpha) WriteBits(dst, dstPos[3] + d, depth, alpha);
    } else {
      uint32_t r = ReadBits(src, srcPos[ch.a] + s, depth);
      uint32_t g = ReadBits(src, srcPos[ch.b] + s, depth);
      uint32_t b = ReadBits(src, srcPos[ch.c] + s, depth);
      WriteBits(dst, dstPos[0] + d, depth, GreyValue(r, g, b) & ones);
      if (dstAlpha) WriteBits(dst, dstPos[1] + d, depth, alpha);
    }
  }
}

TibError CopyChannel(const void* src, const TibPixelFormat* srcFmt, uint8_t srcChannel, void* dst,
                     const TibPixelFormat* dstFmt, uint8_t dstChannel, uint32_t width, uint32_t rowCount) {
  TibError e;
  if (!ValidatePixelFormat(srcFmt, &e) || !ValidatePixelFormat(dstFmt, &e)) return e;
  // Channel 255 on either side means nothing to do, and is tested first, so it wins over 254 on
  // the other side.
  if (srcChannel == 255 || dstChannel == 255) return TIB_OK;
  if (srcChannel == 254 || dstChannel == 254) return TIB_ERROR_INVALID;
  if (srcChannel >= srcFmt->channels || dstChannel >= dstFmt->channels) return TIB_ERROR_INVALID;
  ChannelGeometry sg = GeometryOf(srcFmt, width, rowCount);
  ChannelGeometry dg = GeometryOf(dstFmt, width, rowCount);
  uint32_t sd = sg.depth[srcChannel], dd = dg.depth[dstChannel];
  DepthChange change = MakeDepthChange(sd, dd, CurrentOptions().noRescale == 0);
  // Rows are mirrored only when the two formats run in opposite directions: of 10 rows, source row
  // 0 then lands in row 9.
  bool flip = (srcFmt->bottomUp != 0) != (dstFmt->bottomUp != 0);
  const uint8_t* s = static_cast<const uint8_t*>(src);
  uint8_t* d = static_cast<uint8_t*>(dst);
  // The shortcut needs each target value to fill a whole byte, which start, step and row size must
  // all guarantee. Other cases take the bit-by-bit loop below.
  if (sd == 1 && dd == 8 && dg.step % 8 == 0 && dg.first[dstChannel] % 8 == 0 && dg.rowBits % 8 == 0) {
    // Bits into whole bytes (masks into alpha channels).
    const uint8_t ones = uint8_t(ApplyDepthChange(change, 1));
    const uint64_t step = dg.step / 8;
    for (uint32_t r = 0; r < rowCount; r++) {
      uint64_t sp = sg.first[srcChannel] + sg.rowBits * r;
      uint8_t* out = d + (dg.first[dstChannel] + dg.rowBits * (flip ? rowCount - 1 - r : r)) / 8;
      // High bit first: position 10 is byte 1, shifted right by 5.
      for (uint32_t x = 0; x < width; x++, sp += sg.step, out += step) *out = ((s[sp >> 3] >> (7 - (sp & 7))) & 1) ? ones : 0;
    }
    return TIB_OK;
  }
  for (uint32_t r = 0; r < rowCount; r++) {
    uint64_t sp = sg.first[srcChannel] + sg.rowBits * r;
    uint64_t dp = dg.first[dstChannel] + dg.rowBits * (flip ? rowCount - 1 - r : r);
    for (uint32_t x = 0; x < width; x++, sp += sg.step, dp += dg.step)
      WriteBits(d, dp, dd, ApplyDepthChange(change, ReadBits(s, sp, sd)));
  }
  return TIB_OK;
}

// Writes one constant into a channel of all pixels. The constant is the first depth bits of value,
// so value must hold at least that many. Row direction plays no part, as the rows all receive the
// same.
TibError SetChannelBits(const uint8_t* value, void* rows, const TibPixelFormat* fmt, uint8_t channel,
                        uint32_t width, uint32_t rowCount) {
  TibError e;
  if (!ValidatePixelFormat(fmt, &e)) return e;
  if (channel == 255) return TIB_OK;
  if (channel == 254 || channel >= fmt->channels) return TIB_ERROR_INVALID;
  ChannelGeometry g = GeometryOf(fmt, width, rowCount);
  uint32_t depth = g.depth[channel];
  uint32_t v = ReadBits(value, 0, depth);
  uint8_t* d = static_cast<uint8_t*>(rows);
  // As in CopyChannel, whole-byte targets skip the bit arithmetic.
  if (depth == 8 && g.step % 8 == 0 && g.first[channel] % 8 == 0 && g.rowBits % 8 == 0) {
    uint64_t step = g.step / 8;
    for (uint32_t r = 0; r < rowCount; r++) {
      uint8_t* p = d + (g.first[channel] + g.rowBits * r) / 8;
      for (uint32_t x = 0; x < width; x++, p += step) *p = uint8_t(v);
    }
    return TIB_OK;
  }
  for (uint32_t r = 0; r < rowCount; r++) {
    uint64_t p = g.first[channel] + g.rowBits * r;
    for (uint32_t x = 0; x < width; x++, p += g.step) WriteBits(d, p, depth, v);
  }
  return TIB_OK;
}

}  // namespace tib
