/*
 * Converts a rectangle of pixels from one format to another. ConvertPixels validates both formats,
 * expands a palette when indices have to become colours, and takes the rows through an
 * intermediate image where the colour families need it. ConvertMain then records channel map,
 * depth changes and row direction in a Plan and offers it to the kernels; if none accepts,
 * ConvertGeneral does the work. A kernel declines before it writes, so the next can still be
 * tried. ConvertPalette and ConvertPaletteTo use the same path, treating a palette as an image one
 * row high.
 */
#include "tib/convert.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "tib/channels.h"
#include "tib/library.h"
#include "tib/pixel_format.h"
#include "tib/rows.h"

namespace tib {

namespace {

std::atomic<bool> gFastPaths{true};

bool ScalarOnlyFromEnvironment() {
  // Read once, at the first call, so later changes to the environment have no effect. A value
  // counts unless it is empty or starts with 0.
  static const bool scalarOnly = [] {
    const char* v = std::getenv("TIB_SCALAR_ONLY");
    return v && *v && *v != '0';
  }();
  return scalarOnly;
}

// A block from the host's alloc, freed when it goes out of scope unless
// released.
struct HostBlock {
  // Keeps just the pointer, so the callbacks must outlive the block.
  explicit HostBlock(const TibImageCallbacks* cb) : callbacks(cb) {}
  ~HostBlock() {
    if (data) callbacks->alloc(&data, 0);
  }
  TibError Alloc(uint64_t size, TibError failure) {
    // The host may return an error itself or leave data null; the latter becomes the caller's
    // failure code. Null is accepted for size 0.
    if (TibError e = callbacks->alloc(&data, size)) return e;
    return size && !data ? failure : TibError(TIB_OK);
  }
  // Passes ownership to the caller, and the destructor then has nothing to free.
  void* Release() {
    void* d = data;
    data = nullptr;
    return d;
  }
  HostBlock(const HostBlock&) = delete;
  HostBlock& operator=(const HostBlock&) = delete;
  const TibImageCallbacks* callbacks;
  void* data = nullptr;
};

// The palette rows are looked up in: entries in the destination format.
struct Lookup {
  // Borrowed from the source palette or from a block held in ConvertPixels, so it is valid only
  // during that call.
  const uint8_t* table;
  ChannelGeometry geometry;
  uint32_t count;
};

// What ConvertMain works out once for the whole image. map, change and ones are indexed by
// destination channel: map gives the source channel or kMapFill, and change is set only where
// there is a source channel. Positions in sg and dg are in bits.
struct Plan {
  ChannelGeometry sg, dg;
  int8_t map[8];
  DepthChange change[8];
  uint32_t ones[8];
  const Lookup* lookup;
  bool flip;
  uint32_t width, height;
};

// The general path: every value read, scaled and written as a bit field.
void ConvertGeneral(const Plan& p, const uint8_t* src, uint8_t* dst) {
  for (uint32_t r = 0; r < p.height; r++) {
    uint64_t sRow = p.sg.rowBits * r;
    // With opposite row directions source row r lands in row height - 1 - r: of 10 rows, row 0
    // goes to row 9.
    uint64_t dRow = p.dg.rowBits * (p.flip ? p.height - 1 - r : r);
    for (uint32_t x = 0; x < p.width; x++) {
      uint32_t index = 0;
      if (p.lookup) {
        // An index without an entry takes the first entry.
        uint32_t raw = ReadBits(src, sRow + p.sg.first[0] + p.sg.step * x, p.sg.depth[0]);
        index = raw < p.lookup->count ? raw : 0;
      }
      for (uint32_t j = 0; j < p.dg.channels; j++) {
        int8_t m = p.map[j];
        uint32_t v;
        if (m == kMapFill) {
          v = p.ones[j];
        } else if (p.lookup && m == 0) {
          // Source channel 0 is the index. Each channel mapped to it reads its own field of the
          // palette entry, which already has the destination's depth and needs no change.
          const ChannelGeometry& tg = p.lookup->geometry;
          v = ReadBits(p.lookup->table, tg.first[j] + tg.step * index, p.dg.depth[j]);
        } else {
          v = ApplyDepthChange(p.change[j], ReadBits(src, sRow + p.sg.first[m] + p.sg.step * x, p.sg.depth[m]));
        }
        WriteBits(dst, dRow + p.dg.first[j] + p.dg.step * x, p.dg.depth[j], v);
      }
    }
  }
}

// The byte kernels divide bit positions by 8, which is exact only if this holds.
bool ByteAligned(const ChannelGeometry& g) {
  if (g.rowBits % 8 || g.step % 8) return false;
  for (uint32_t c = 0; c < g.channels; c++)
    if (g.first[c] % 8) return false;
  return true;
}

// ---- Byte kernels: 8- or 16-bit channels into 8-bit channels ----

template <int D>
void ByteRow(const uint8_t* s, uint32_t sStep, uint8_t* d, const int* offsets, uint32_t width) {
  int off[D];  // a local copy: the byte stores below could alias offsets
  for (int j = 0; j < D; j++) off[j] = offsets[j];
  for (uint32_t x = 0; x < width; x++, s += sStep, d += D)
    for (int j = 0; j < D; j++) d[j] = off[j] < 0 ? 0xFF : s[off[j]];
}

// 3- or 4-byte pixels into 4-byte pixels (BGR to RGBA, BGRA to ARGB and
// their relatives): every destination byte is a source byte or 255.
void ByteRowTo4(const uint8_t* s, uint32_t sStep, uint8_t* d, const int* offsets, uint32_t width) {
  int off[4];
  uint32_t fill = 0;
  for (int j = 0; j < 4; j++) {
    // A filled channel reads byte 0 of the pixel, so the load stays inside it; keep then clears
    // the value and fill sets 255. BGR to RGBA has offsets 2, 1, 0, -1, which gives fill =
    // 0xFF000000.
    off[j] = offsets[j] < 0 ? 0 : offsets[j];
    if (offsets[j] < 0) fill |= 0xFFu << (8 * j);
  }
  const uint32_t keep = ~fill;
  for (uint32_t x = 0; x < width; x++, s += sStep, d += 4) {
    // Channel j goes into bits 8 * j and up, which is byte j in memory on a little-endian host.
    uint32_t v = uint32_t(s[off[0]]) | uint32_t(s[off[1]]) << 8 | uint32_t(s[off[2]]) << 16 | uint32_t(s[off[3]]) << 24;
    v = (v & keep) | fill;
    std::memcpy(d, &v, 4);
  }
}

#if defined(__x86_64__)
// The same with one byte shuffle per four pixels.
__attribute__((target("ssse3"))) void ByteRowTo4Ssse3(const uint8_t* s, uint32_t sStep, uint8_t* d,
                                                       const int* offsets, uint32_t width) {
  alignas(16) uint8_t mask[16];
  alignas(16) uint8_t fill[16];
  for (int k = 0; k < 4; k++)
    for (int j = 0; j < 4; j++) {
      // The shuffle writes zero where the mask has its top bit set, and the OR with fill turns
      // that into 255. For 3-byte pixels and offsets 2, 1, 0, -1 the second pixel's mask is 5, 4,
      // 3, 0x80.
      mask[4 * k + j] = offsets[j] < 0 ? 0x80 : uint8_t(int(sStep) * k + offsets[j]);
      fill[4 * k + j] = offsets[j] < 0 ? 0xFF : 0;
    }
  const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(mask));
  const __m128i f = _mm_load_si128(reinterpret_cast<const __m128i*>(fill));
  uint32_t x = 0;
  // Four pixels take 4 * sStep bytes; the 16-byte load may read past them
  // but never past the row.
  for (; x + 4 <= width && uint64_t(x) * sStep + 16 <= uint64_t(width) * sStep; x += 4) {
    // A row of 8 pixels of 3 bytes has 24 bytes: the load at x = 0 ends at 16, but one at x = 4
    // would end at 28, so the last four pixels are left to ByteRowTo4.
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + uint64_t(x) * sStep));
    v = _mm_or_si128(_mm_shuffle_epi8(v, m), f);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * uint64_t(x)), v);
  }
  ByteRowTo4(s + uint64_t(x) * sStep, sStep, d + 4 * uint64_t(x), offsets, width - x);
}

// ByteRowTo4Ssse3 may run only when this is true, since it uses instructions a processor may lack.
// The answer is kept after the first call.
bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

void ByteRow4(const uint8_t* s, uint32_t sStep, uint8_t* d, const int* off, uint32_t width) {
#if defined(__x86_64__)
  if (HasSsse3()) return ByteRowTo4Ssse3(s, sStep, d, off, width);
#endif
  ByteRowTo4(s, sStep, d, off, width);
}

// Turns the channel map into byte offsets within a source pixel, so that a row is a plain
// rearrangement of bytes.
bool TryByteKernel(const Plan& p, const TibPixelFormat* sf, const TibPixelFormat* df, const uint8_t* src,
                   uint8_t* dst) {
  if (p.lookup || sf->kind != 0 || df->kind != 0 || sf->planar || df->planar) return false;
  if ((sf->depth != 8 && sf->depth != 16) || df->depth != 8) return false;
  if (!ByteAligned(p.sg) || !ByteAligned(p.dg)) return false;
  const uint32_t channels = p.dg.channels;
  // The switch below ends at five channels, with default standing for five.
  if (channels > 5) return false;
  int off[8];
  const uint32_t bytes = sf->depth / 8;
  for (uint32_t j = 0; j < channels; j++) {
    if (p.map[j] == kMapFill) {
      off[j] = -1;
      continue;
    }
    // 16 to 8 bits: the high byte when rescaling, else the low byte.
    uint32_t select = bytes == 2 && !p.change[j].rescale ? 1 : 0;
    // Samples lie high byte first. Channel 2 of a 16-bit pixel starts at byte 4, so byte 4 is
    // taken when rescaling and byte 5 when not.
    off[j] = int(p.map[j] * bytes + select);
  }
  const uint32_t sStep = uint32_t(p.sg.step / 8);
  // Source pixels of at most 4 bytes keep the shuffle indices within one load: the highest is 4 *
  // 3 + 3 = 15.
  const bool to4 = channels == 4 && (sStep == 3 || sStep == 4);
  for (uint32_t r = 0; r < p.height; r++) {
    const uint8_t* s = src + p.sg.rowBits / 8 * r;
    uint8_t* d = dst + p.dg.rowBits / 8 * (p.flip ? p.height - 1 - r : r);
    if (to4) {
      ByteRow4(s, sStep, d, off, p.width);
      continue;
    }
    switch (channels) {
      case 1: ByteRow<1>(s, sStep, d, off, p.width); break;
      case 2: ByteRow<2>(s, sStep, d, off, p.width); break;
      case 3: ByteRow<3>(s, sStep, d, off, p.width); break;
      case 4: ByteRow<4>(s, sStep, d, off, p.width); break;
      default: ByteRow<5>(s, sStep, d, off, p.width); break;
    }
  }
  return true;
}

// ---- Planar kernel: 8- or 16-bit planes into packed 8-bit channels ----

bool TryPlanarKernel(const Plan& p, const TibPixelFormat* sf, const TibPixelFormat* df, const uint8_t* src,
                     uint8_t* dst) {
  if (p.lookup || sf->kind != 0 || df->kind != 0 || !sf->planar || df->planar) return false;
  if ((sf->depth != 8 && sf->depth != 16) || df->depth != 8) return false;
  if (!ByteAligned(p.sg) || !ByteAligned(p.dg)) return false;
  const uint32_t channels = p.dg.channels, bytes = sf->depth / 8;
  const uint64_t dStep = p.dg.step / 8;
  // Works channel by channel within a row, so one plane is read in sequence while the writes step
  // over the destination pixels.
  for (uint32_t r = 0; r < p.height; r++) {
    uint8_t* d = dst + p.dg.rowBits / 8 * (p.flip ? p.height - 1 - r : r);
    for (uint32_t j = 0; j < channels; j++) {
      uint8_t* out = d + p.dg.first[j] / 8;
      if (p.map[j] == kMapFill) {
        for (uint32_t x = 0; x < p.width; x++) out[dStep * x] = 0xFF;
        continue;
      }
      // 16 to 8 bits: the high byte when rescaling, else the low byte.
      const uint32_t select = bytes == 2 && !p.change[j].rescale ? 1 : 0;
      // first includes the start of the plane, so adding r rows leads to the right row within that
      // plane.
      const uint8_t* in = src + (p.sg.first[p.map[j]] + p.sg.rowBits * r) / 8 + select;
      for (uint32_t x = 0; x < p.width; x++) out[dStep * x] = in[bytes * x];
    }
  }
  return true;
}

// ---- Palette kernel: indices of up to 8 bits into 8-bit channels ----

bool TryPaletteKernel(const Plan& p, const TibPixelFormat* sf, const TibPixelFormat* df, const uint8_t* src,
                      uint8_t* dst) {
  if (!p.lookup || sf->kind != 0 || sf->planar || sf->layout != TIB_LAYOUT_GREY) return false;
  if (sf->depth != 1 && sf->depth != 2 && sf->depth != 4 && sf->depth != 8) return false;
  if (df->kind != 0 || df->planar || df->depth != 8 || !ByteAligned(p.dg) || p.dg.channels > 8) return false;
  if (p.sg.rowBits % 8) return false;
  const uint32_t channels = p.dg.channels;
  const uint32_t entries = 1u << sf->depth;
  // The palette is resolved once for every possible index, which leaves a table copy per pixel.
  uint8_t table[256][8];
  for (uint32_t i = 0; i < entries; i++) {
    // Same rule as in ConvertGeneral: with 4-bit indices and 10 entries, 10 to 15 take entry 0.
    uint32_t index = i < p.lookup->count ? i : 0;
    const ChannelGeometry& tg = p.lookup->geometry;
    for (uint32_t j = 0; j < channels; j++)
      table[i][j] = p.map[j] == kMapFill ? 0xFF
                                          : uint8_t(ReadBits(p.lookup->table, tg.first[j] + tg.step * index, 8));
  }
  const uint32_t depth = sf->depth;
  uint32_t words[256];
  // Here one source byte gives four output bytes, copied as one word. Words are filled and stored
  // by memcpy, so the host's byte order does not matter.
  const bool wordTable = depth == 8 && channels == 4;
  if (wordTable)
    for (uint32_t i = 0; i < 256; i++) std::memcpy(&words[i], table[i], 4);
  for (uint32_t r = 0; r < p.height; r++) {
    const uint8_t* s = src + p.sg.rowBits / 8 * r;
    uint8_t* d = dst + p.dg.rowBits / 8 * (p.flip ? p.height - 1 - r : r);
    if (wordTable) {
      for (uint32_t x = 0; x < p.width; x++) std::memcpy(d + 4 * x, &words[s[x]], 4);
      continue;
    }
    const uint32_t perByte = 8 / depth, mask = (1u << depth) - 1;
    for (uint32_t x = 0; x < p.width; x++, d += channels) {
      // The leftmost pixel sits in the top bits. At 2 bits, x = 1 gives 8 - 2 * 2 = 4, so bits 5
      // and 4 of the first byte are read.
      uint32_t shift = 8 - depth * (x % perByte + 1);
      uint32_t index = (s[x / perByte] >> shift) & mask;
      std::memcpy(d, table[index], channels);
    }
  }
  return true;
}

// ---- Packed kernel: kind-1 pixels of 8 to 32 bits into 8-bit channels ----

// Every destination byte is a table lookup of one field of the pixel; a
// filled channel looks up field 0 of width 0 in a table holding 255.
struct PackedTables {
  // 4096 entries hold fields of up to 12 bits, which is why TryPackedKernel declines deeper ones.
  // It keeps this structure of over 32 KB on the stack.
  uint8_t lut[8][4096];
  uint32_t shift[8], mask[8];
};

template <int B, int C>
void PackedRows(const Plan& p, const PackedTables& t, const uint8_t* src, uint8_t* dst) {
  // Local copies: the byte stores below could alias the tables' fields.
  const uint8_t* lut[C];
  uint32_t shift[C], mask[C];
  for (int j = 0; j < C; j++) lut[j] = t.lut[j], shift[j] = t.shift[j], mask[j] = t.mask[j];
  const uint32_t width = p.width, height = p.height;
  const uint64_t sLine = p.sg.rowBits / 8, dLine = p.dg.rowBits / 8;
  for (uint32_t r = 0; r < height; r++) {
    const uint8_t* s = src + sLine * r;
    uint8_t* d = dst + dLine * (p.flip ? height - 1 - r : r);
    for (uint32_t x = 0; x < width; x++, s += B, d += C) {
      uint32_t v = 0;
      // The pixel's bytes are joined high byte first, the order the shifts are worked out for.
      for (int b = 0; b < B; b++) v = (v << 8) | s[b];
      for (int j = 0; j < C; j++) d[j] = lut[j][(v >> shift[j]) & mask[j]];
    }
  }
}

template <int B>
void PackedRowsFor(uint32_t channels, const Plan& p, const PackedTables& t, const uint8_t* src, uint8_t* dst) {
  // Turns the channel count into a template argument, so PackedRows has fixed inner loop counts.
  // More than five channels are ruled out by the caller.
  switch (channels) {
    case 1: PackedRows<B, 1>(p, t, src, dst); break;
    case 2: PackedRows<B, 2>(p, t, src, dst); break;
    case 3: PackedRows<B, 3>(p, t, src, dst); break;
    case 4: PackedRows<B, 4>(p, t, src, dst); break;
    default: PackedRows<B, 5>(p, t, src, dst); break;
  }
}

// 16-bit pixels into four 8-bit channels when no field narrows: each
// output value is its field times a whole factor, so the two bytes of a
// pixel contribute independent sums, looked up in one table per byte.
bool PackedWordsBySums(const Plan& p, const PackedTables& t, const uint8_t* src, uint8_t* dst) {
  uint32_t high[256], low[256];
  for (uint32_t j = 0; j < 4; j++) {
    // A filled channel has only entry 0 of its table set, so the test below must not read it.
    if (p.map[j] == kMapFill) continue;
    uint32_t depth = p.sg.depth[p.map[j]];
    // The largest output has to be the first step times the mask. A 4-bit field scaled to 8 bits
    // passes with 17 * 15 = 255; a 5-bit one cannot, as 255 is no multiple of 31.
    if (depth > 8 || (t.lut[j][1] * t.mask[j] != t.lut[j][t.mask[j]])) return false;
  }
  for (uint32_t b = 0; b < 256; b++) {
    uint32_t hi = 0, lo = 0;
    for (uint32_t j = 0; j < 4; j++) {
      if (p.map[j] == kMapFill) {
        // The fill goes into the high table alone; added from both it would carry into the next
        // channel.
        hi += 0xFFu << (8 * j);
        continue;
      }
      uint32_t factor = t.lut[j][1];
      // A field may lie across both bytes. For 6 bits at shift 5, high byte 0x07 gives 0x700 >> 5
      // = 56 and low byte 0xE0 gives 7, together 63.
      hi += (((b << 8) >> t.shift[j]) & t.mask[j]) * factor << (8 * j);
      lo += ((b >> t.shift[j]) & t.mask[j]) * factor << (8 * j);
    }
    high[b] = hi;
    low[b] = lo;
  }
  const uint32_t width = p.width, height = p.height;
  const uint64_t sLine = p.sg.rowBits / 8, dLine = p.dg.rowBits / 8;
  for (uint32_t r = 0; r < height; r++) {
    const uint8_t* s = src + sLine * r;
    uint8_t* d = dst + dLine * (p.flip ? height - 1 - r : r);
    for (uint32_t x = 0; x < width; x++) {
      // The two parts of a field cover separate bits and add up to 255 at most, so nothing carries
      // between output bytes.
      uint32_t v = high[s[2 * x]] + low[s[2 * x + 1]];
      std::memcpy(d + 4 * x, &v, 4);
    }
  }
  return true;
}

// Handles pixels of 1 to 4 whole bytes with packed fields. The depth change is worked out in
// advance for each field value, one table per destination channel.
bool TryPackedKernel(const Plan& p, const TibPixelFormat* sf, const TibPixelFormat* df, const uint8_t* src,
                     uint8_t* dst) {
  if (p.lookup || sf->kind != 1 || df->kind != 0 || df->planar || df->depth != 8) return false;
  const uint32_t bpp = uint32_t(p.sg.step);
  if (bpp % 8 || bpp > 32 || p.sg.rowBits % 8 || !ByteAligned(p.dg) || p.dg.channels > 5) return false;
  const uint32_t channels = p.dg.channels;
  PackedTables t;
  for (uint32_t j = 0; j < channels; j++) {
    if (p.map[j] == kMapFill) {
      t.shift[j] = 0;
      t.mask[j] = 0;
      // With mask 0 each lookup hits this entry, so a filled channel needs no branch in the pixel
      // loop.
      t.lut[j][0] = 0xFF;
      continue;
    }
    uint32_t depth = p.sg.depth[p.map[j]];
    if (depth > 12) return false;
    // first counts from the pixel's top bit, shift from its lowest. In a 5-6-5 pixel the first
    // field gets 16 - 0 - 5 = 11 and the second 16 - 5 - 6 = 5.
    t.shift[j] = bpp - uint32_t(p.sg.first[p.map[j]]) - depth;
    t.mask[j] = (1u << depth) - 1;
    for (uint32_t v = 0; v <= t.mask[j]; v++) t.lut[j][v] = uint8_t(ApplyDepthChange(p.change[j], v));
  }
  // May decline without having written, and the table lookup per channel then follows.
  if (bpp == 16 && channels == 4 && PackedWordsBySums(p, t, src, dst)) return true;
  switch (bpp / 8) {
    case 1: PackedRowsFor<1>(channels, p, t, src, dst); break;
    case 2: PackedRowsFor<2>(channels, p, t, src, dst); break;
    case 3: PackedRowsFor<3>(channels, p, t, src, dst); break;
    default: PackedRowsFor<4>(channels, p, t, src, dst); break;
  }
  return true;
}

TibError ConvertMain(const uint8_t* src, const TibPixelFormat* sf, uint8_t* dst, const TibPixelFormat* df,
                     const Lookup* lookup, bool rescale, uint32_t width, uint32_t height) {
  Plan p;
  p.sg = GeometryOf(sf, width, height);
  p.dg = GeometryOf(df, width, height);
  p.lookup = lookup;
  p.flip = (sf->bottomUp != 0) != (df->bottomUp != 0);
  p.width = width;
  p.height = height;
  ChannelMap(df->layout, df->channels, sf->layout, sf->channels, p.map);
  const bool alphaRescale = CurrentOptions().noRescale == 0;
  for (uint32_t j = 0; j < p.dg.channels; j++) {
    int8_t m = p.map[j];
    // A channel that cannot be derived from the source fails here, before a pixel is written and
    // even for an empty image.
    if (m == kMapInvalid || m >= int8_t(p.sg.channels)) return TIB_ERROR_INVALID;
    p.ones[j] = AllOnes(p.dg.depth[j]);
    if (m >= 0) {
      // Indexed rows: the colour comes unscaled from the palette; an alpha
      // channel beside the index scales like any channel.
      bool scale = lookup ? (m != 0 && alphaRescale) : rescale;
      p.change[j] = MakeDepthChange(p.sg.depth[m], p.dg.depth[j], scale);
    }
  }
  if (width == 0 || height == 0) return TIB_OK;
  if (FastPathsEnabled()) {
    // The kernels' conditions exclude each other by palette, kind and planar flag, so the order of
    // the tries does not matter.
    if (TryByteKernel(p, sf, df, src, dst) || TryPlanarKernel(p, sf, df, src, dst) ||
        TryPaletteKernel(p, sf, df, src, dst) || TryPackedKernel(p, sf, df, src, dst))
      return TIB_OK;
  }
  ConvertGeneral(p, src, dst);
  return TIB_OK;
}

// Runs a family converter over all rows of src into inter.
void ConvertFamily(FamilyConverter conv, const uint8_t* src, const TibPixelFormat* sf, uint8_t* inter,
                   const TibPixelFormat* im, uint32_t width, uint32_t height) {
  // ConvertPixels derives im from sf, so both have the same row direction and rows go one to one.
  // A flip is left to ConvertMain.
  ChannelGeometry sg = GeometryOf(sf, width, height);
  ChannelGeometry ig = GeometryOf(im, width, height);
  uint64_t sPos[8], iPos[8];
  for (uint32_t r = 0; r < height; r++) {
    for (uint32_t c = 0; c < 8; c++) {
      sPos[c] = sg.first[c] + sg.rowBits * r;
      iPos[c] = ig.first[c] + ig.rowBits * r;
    }
    ConvertFamilyRow(conv, src, sPos, sg.step, inter, iPos, ig.step, sf->depth, HasAlpha(sf), HasAlpha(im), width);
  }
}

}  // namespace

// Relaxed order is enough, as the flag guards no other data. A conversion already past the check
// keeps its kernel.
void SetFastPathsEnabled(bool enabled) { gFastPaths.store(enabled, std::memory_order_relaxed); }

// The environment setting wins: it keeps the kernels off even when the switch is on.
bool FastPathsEnabled() { return gFastPaths.load(std::memory_order_relaxed) && !ScalarOnlyFromEnvironment(); }

// dst must have room for the whole destination image. dstPalette is changed only after the pixels
// have been converted without error.
TibError ConvertPixels(const TibImageCallbacks* callbacks, const void* src, const TibPixelFormat* srcFmt,
                       TibPalette* srcPalette, void* dst, const TibPixelFormat* dstFmt, TibPalette* dstPalette,
                       uint32_t width, uint32_t height, bool swapBytes) {
  TibError e;
  if (!ValidatePixelFormat(srcFmt, &e) || !ValidatePixelFormat(dstFmt, &e)) return e;
  const TibOptions& options = CurrentOptions();
  // A palette counts only for grey layouts, whose first channel is then the index. Without one the
  // values are plain grey levels.
  const bool indexed = srcPalette && srcPalette->count && !options.ignorePalette &&
                       (srcFmt->layout == TIB_LAYOUT_GREY || srcFmt->layout == TIB_LAYOUT_GREY_ALPHA);
  if (indexed) {
    if (!ValidatePixelFormat(&srcPalette->format, nullptr)) return TIB_ERROR_PALETTE_FORMAT;
    // Indices cut to fewer bits would point at other entries.
    if (dstFmt->layout == TIB_LAYOUT_GREY && dstFmt->depth < srcFmt->depth) return TIB_ERROR_INDEX_DEPTH;
  }

  // Palette expansion: the palette in the destination format, looked up per pixel.
  const bool expand = indexed && (srcFmt->channels != dstFmt->channels || srcFmt->layout != dstFmt->layout ||
                                  srcFmt->kind != dstFmt->kind);
  HostBlock expanded(callbacks);
  Lookup lookup = {};
  const uint32_t paletteCount = indexed ? srcPalette->count : 0;
  // Without expansion the index values themselves go to the destination, and the palette entries
  // are not read.
  if (expand) {
    // A palette already in the destination's format is used in place. expanded then stays empty,
    // and dstPalette is left alone below.
    if (!PixelFormatsDiffer(&srcPalette->format, dstFmt, 0)) {
      lookup.table = static_cast<const uint8_t*>(srcPalette->data);
    } else {
      if (TibError a = expanded.Alloc(ImageByteSize(dstFmt, paletteCount, 1), TIB_ERROR_BUFFER)) return a;
      // The palette is adapted in place and adapted back before the error is looked at, so that
      // happens on failure too.
      if (swapBytes) AdaptByteOrder(srcPalette->data, paletteCount, 1, &srcPalette->format);
      // The nested call gets no palette and so cannot be indexed, which ends the recursion after
      // one level.
      e = ConvertPixels(callbacks, srcPalette->data, &srcPalette->format, nullptr, expanded.data, dstFmt, nullptr,
                        paletteCount, 1, swapBytes);
      if (swapBytes) AdaptByteOrder(srcPalette->data, paletteCount, 1, &srcPalette->format);
      if (e) return e;
      lookup.table = static_cast<const uint8_t*>(expanded.data);
    }
    lookup.geometry = GeometryOf(dstFmt, paletteCount, 1);
    lookup.count = paletteCount;
  }

  // Family pre-conversion into the destination's colour model.
  const uint8_t* rows = static_cast<const uint8_t*>(src);
  TibPixelFormat current = *srcFmt;
  HostBlock intermediate(callbacks);
  if (FamiliesDiffer(srcFmt->layout, dstFmt->layout)) {
    // A planar source goes to the base layout of the destination's family; ConvertMain then maps
    // its channels to the final layout.
    uint32_t interLayout = srcFmt->planar ? FamilyBaseLayout(dstFmt->layout) : dstFmt->layout;
    FamilyConverter conv = FindFamilyConverter(srcFmt->layout, interLayout);
    if (conv == FamilyConverter::None) return TIB_ERROR_NO_CONVERSION;
    // For GreyMarker no intermediate image is made, and ConvertMain maps the source rows directly.
    if (conv != FamilyConverter::GreyMarker) {
      // The converters read one depth for all channels.
      if (srcFmt->kind != 0) return TIB_ERROR_NO_CONVERSION;
      TibPixelFormat im = *srcFmt;
      im.layout = interLayout;
      im.channels = uint8_t(LayoutChannels(interLayout));
      if (!ValidatePixelFormat(&im, &e)) return e;
      if (TibError a = intermediate.Alloc(ImageByteSize(&im, width, height), TIB_ERROR_BUFFER)) return a;
      if (width && height)
        ConvertFamily(conv, rows, srcFmt, static_cast<uint8_t*>(intermediate.data), &im, width, height);
      rows = static_cast<const uint8_t*>(intermediate.data);
      current = im;
    }
  }

  // Indices must keep their value: 5 in 4 bits stays 5 in 8 bits, where scaling to the full range
  // would make it 85.
  const bool rescale = options.noRescale == 0 && !indexed;
  e = ConvertMain(rows, &current, static_cast<uint8_t*>(dst), dstFmt, expand ? &lookup : nullptr, rescale, width,
                  height);
  if (e) return e;

  // The destination takes over the expanded block after its old palette is freed. Release keeps
  // the HostBlock from freeing the new one on return.
  if (expand && dstPalette && expanded.data) {
    void* old = dstPalette->data;
    if (old) callbacks->alloc(&old, 0);
    dstPalette->data = expanded.Release();
    dstPalette->count = paletteCount;
    dstPalette->format = *dstFmt;
  }
  return TIB_OK;
}

// Converts the image's palette to out->format, which the caller has to set first. The entries lie
// in buffer if one is given, otherwise in a block from the host that out->data points to.
TibError ConvertPalette(TibImage* image, TibPalette* out, TibBuffer* buffer) {
  const uint32_t count = image->palette.count;
  out->count = count;
  const uint64_t size = ImageByteSize(&out->format, count, 1);
  if (buffer) {
    if (!AllocBuffer(buffer, &image->callbacks, size)) return TIB_ERROR_BUFFER;
    out->data = buffer->data;
  } else {
    if (TibError e = image->callbacks.alloc(&out->data, size)) return e;
    if (size && !out->data) return TIB_ERROR_BUFFER;
  }
  if (count == 0) return TIB_OK;
  return ConvertPixels(&image->callbacks, image->palette.data, &image->palette.format, nullptr, out->data,
                       &out->format, nullptr, count, 1, true);
}

// Delivers count entries by converting the palette and then cutting or extending the result.
// out->count stays at the converted number until the rest is filled in.
bool ConvertPaletteTo(TibPalette* out, TibImage* image, const TibPixelFormat* format, uint32_t count,
                      TibBuffer* buffer, TibError* error) {
  out->format = *format;
  out->count = 0;
  if (TibError e = ConvertPalette(image, out, buffer)) return StoreError(e, error);
  const uint32_t converted = out->count;
  if (count != converted) {
    TibError e;
    if (!ValidatePixelFormat(format, &e)) return StoreError(e, error);
    // The fill loop below starts at converted, so it relies on the resized block keeping the
    // entries before that.
    const uint64_t size = ImageByteSize(format, count, 1);
    if (buffer) {
      if (!AllocBuffer(buffer, &image->callbacks, size)) return StoreError(TIB_ERROR_BUFFER, error);
      out->data = buffer->data;
    } else {
      if ((e = image->callbacks.alloc(&out->data, size))) return StoreError(e, error);
      if (size && !out->data) return StoreError(TIB_ERROR_BUFFER, error);
    }
    // Entries without a source: a grey ramp for an image without palette, else zeros.
    uint8_t* data = static_cast<uint8_t*>(out->data);
    ChannelGeometry g = GeometryOf(format, count, 1);
    if (!format->planar && count > converted) {
      // Rounded up to a whole byte so that the last converted entry is not cleared. Free bits in
      // that byte are set by WriteBits below.
      uint64_t from = (g.step * converted + 7) / 8;
      if (size > from) std::memset(data + from, 0, size - from);
    }
    int alpha = AlphaChannelOf(format->layout);
    for (uint32_t i = converted; i < count; i++) {
      for (uint32_t c = 0; c < g.channels; c++) {
        uint32_t ones = AllOnes(g.depth[c]);
        uint32_t v = 0;
        // The ramp runs from 0 to all ones: five 8-bit entries give 0, 63, 127, 191, 255, with
        // alpha at all ones. A single entry gets 0, which avoids dividing by count - 1 = 0. The
        // 64-bit product leaves room for 32-bit channels.
        if (converted == 0)
          v = int(c) == alpha ? ones : count > 1 ? uint32_t(uint64_t(i) * ones / (count - 1)) : 0;
        WriteBits(data, g.first[c] + g.step * i, g.depth[c], v);
      }
    }
    out->count = count;
  }
  return StoreError(TIB_OK, error);
}

}  // namespace tib
