// PNG files: every colour type and depth, Adam7 interlacing read; saved
// with per-row adaptive filtering, an optional palette and resolution.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <zlib.h>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "tib/channels.h"
#include "tib/convert.h"
#include "tib/formats/formats.h"
#include "tib/library.h"
#include "tib/pixel_format.h"
#include "tib/rows.h"
#include "tib/streams.h"
#include "tib/zlib_stream.h"

namespace tib {

namespace {

// Reads and writes PNG images with zlib doing the compression. Loading walks the chunks once,
// storing size, format and palette and noting where the image data lies; it then goes back,
// inflates through IdatReader, undoes the row filters and, for interlaced images, moves the pixels
// of each pass into place. Saving packs the rows, filters them from the last up and deflates them
// through IdatWriter, which cuts the output into chunks. Both directions drop or add the filter
// bytes within one buffer, so the order in which rows are handled matters.
constexpr uint32_t kSignature1 = 0x89504E47u, kSignature2 = 0x0D0A1A0Au;
constexpr uint32_t kInterlacedAt = 0;  // formatData: the interlace flag
constexpr uint32_t kMaxChunk = 0x80000000u;
constexpr uint32_t kMaxIdat = 0x20000000u;

uint32_t Type(const char* t) {
  return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 | uint8_t(t[3]);
}

uint32_t BigEndian(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

struct ColourType {
  uint8_t type, channels;
  uint32_t layout;
};
// Types 0 and 3 share layout and channels. PngSave takes the first match, so 0 has to stay ahead
// of 3, which it sets itself when a palette goes along.
constexpr ColourType kColourTypes[] = {
    {0, 1, TIB_LAYOUT_GREY}, {2, 3, TIB_LAYOUT_RGB}, {3, 1, TIB_LAYOUT_GREY}, {4, 2, TIB_LAYOUT_GREY_ALPHA},
    {6, 4, TIB_LAYOUT_RGBA}};

// The Adam7 passes: start column, start row, column step, row step.
constexpr uint32_t kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                    {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// Counts the pixels at start, start + step and so on below size, or gives 0 when the pass begins
// beyond it. With start 4 and step 8, a width of 13 gives 8 / 8 + 1 = 2, for columns 4 and 12.
uint32_t PassExtent(uint32_t size, uint32_t start, uint32_t step) {
  return size > start ? (size - start - 1) / step + 1 : 0;
}

uint64_t RowBytesOf(uint32_t bitsPerPixel, uint32_t width) { return (uint64_t(bitsPerPixel) * width + 7) / 8; }

// ---- Unfiltering ----

inline uint8_t Paeth(int a, int b, int c) {
  // The distances are those of a + b - c from a, b and c, with the common terms cancelled. For a =
  // 10, b = 20, c = 12 they are 8, 2 and 6, so b is chosen. Ties go to a, then b; the encoder and
  // both decoding loops have to agree on this.
  int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return uint8_t(a);
  return uint8_t(pb <= pc ? b : c);
}

// The filters whose predictors use the pixel to the left, for pixels of
// BPP bytes: the left and upper-left bytes stay in locals.
template <int BPP>
void UnfilterSub(const uint8_t* in, uint8_t* out, uint64_t bytes) {
  uint8_t left[BPP] = {};
  for (uint64_t i = 0; i + BPP <= bytes; i += BPP) {
#pragma GCC unroll 8
    for (int k = 0; k < BPP; k++) out[i + k] = left[k] = uint8_t(in[i + k] + left[k]);
  }
}

template <int BPP>
void UnfilterAverage(const uint8_t* in, uint8_t* out, const uint8_t* prev, uint64_t bytes) {
  uint8_t left[BPP] = {};
  for (uint64_t i = 0; i + BPP <= bytes; i += BPP) {
#pragma GCC unroll 8
    for (int k = 0; k < BPP; k++) out[i + k] = left[k] = uint8_t(in[i + k] + ((left[k] + (prev ? prev[i + k] : 0)) >> 1));
  }
}

// A nonzero from lets this loop finish a row begun by the SSE2 version; the neighbours are then
// reloaded from the finished output and the row above. It has to be 0 or a multiple of BPP, and
// prev must not be null, which UnfilterRow ensures by turning Paeth on the first row into sub.
template <int BPP>
void UnfilterPaeth(const uint8_t* in, uint8_t* out, const uint8_t* prev, uint64_t bytes, uint64_t from = 0) {
  int left[BPP] = {}, corner[BPP] = {};
  if (from >= BPP)
    for (int k = 0; k < BPP; k++) left[k] = out[from - BPP + k], corner[k] = prev[from - BPP + k];
  for (uint64_t i = from; i + BPP <= bytes; i += BPP) {
#pragma GCC unroll 8
    for (int k = 0; k < BPP; k++) {
      const int up = prev[i + k], a = left[k], c = corner[k];
      const int pa = std::abs(up - c), pb = std::abs(a - c), pc = std::abs(a + up - 2 * c);
      const int predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? up : c);
      const int v = uint8_t(in[i + k] + predicted);
      out[i + k] = uint8_t(v);
      left[k] = v;
      corner[k] = up;
    }
  }
}

#if defined(__x86_64__)
// Paeth for pixels of 3 to 8 bytes with the bytes of a pixel side by side
// in 16-bit lanes; the last pixel of the row is left to the caller.
template <int BPP>
uint64_t UnfilterPaethSse2(const uint8_t* in, uint8_t* out, const uint8_t* prev, uint64_t bytes) {
  const __m128i zero = _mm_setzero_si128();
  __m128i a = zero, c = zero;
  uint64_t i = 0;
  // Stops one pixel short and returns how far it got: a row of 12 bytes with BPP 3 runs at 0, 3
  // and 6 and returns 9, where UnfilterPaeth takes over.
  for (; i + 2 * BPP <= bytes; i += BPP) {
    int64_t up = 0, raw = 0;
    std::memcpy(&up, prev + i, BPP);
    std::memcpy(&raw, in + i, BPP);
    const __m128i b = _mm_unpacklo_epi8(_mm_cvtsi64_si128(up), zero);
    const __m128i x = _mm_unpacklo_epi8(_mm_cvtsi64_si128(raw), zero);
    const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
    const __m128i pa = _mm_max_epi16(bc, _mm_sub_epi16(zero, bc));
    const __m128i pb = _mm_max_epi16(ac, _mm_sub_epi16(zero, ac));
    // a + b - 2c reaches from -510 to 510, hence the 16-bit lanes.
    const __m128i sum = _mm_add_epi16(bc, ac);
    const __m128i pc = _mm_max_epi16(sum, _mm_sub_epi16(zero, sum));
    // Ones where a loses. The strict comparisons are the negation of the <= tests in Paeth, so
    // ties fall the same way.
    const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    const __m128i useC = _mm_and_si128(notA, _mm_cmpgt_epi16(pb, pc));
    __m128i predicted = _mm_or_si128(_mm_andnot_si128(notA, a), _mm_and_si128(notA, b));
    predicted = _mm_or_si128(_mm_andnot_si128(useC, predicted), _mm_and_si128(useC, c));
    // The mask wraps the sum modulo 256 before packing, because _mm_packus_epi16 saturates: 300
    // has to become 44, not 255.
    const __m128i v = _mm_and_si128(_mm_add_epi16(x, predicted), _mm_set1_epi16(0xFF));
    const int64_t packed = _mm_cvtsi128_si64(_mm_packus_epi16(v, v));
    std::memcpy(out + i, &packed, BPP);
    a = v;
    c = b;
  }
  return i;
}
#endif

template <int BPP>
void UnfilterLeft(uint8_t filter, const uint8_t* in, uint8_t* out, const uint8_t* prev, uint64_t bytes) {
  if (filter == 1) {
    UnfilterSub<BPP>(in, out, bytes);
  } else if (filter == 3) {
    UnfilterAverage<BPP>(in, out, prev, bytes);
  } else {
    uint64_t done = 0;
#if defined(__x86_64__)
    // This is a plain if, so the call is still instantiated for pixels of 1 and 2 bytes, where BPP
    // >= 3 keeps it from running; the 3 gives the template a size it is written for.
    if (BPP >= 3 && FastPathsEnabled()) done = UnfilterPaethSse2<BPP < 3 ? 3 : BPP>(in, out, prev, bytes);
#endif
    UnfilterPaeth<BPP>(in, out, prev, bytes, done);
  }
}

// Undoes one row's filter from in into out (which may lie up to the filter
// byte before in); prev is the unfiltered row above or null on the first.
TibError UnfilterRow(uint8_t filter, const uint8_t* in, uint8_t* out, const uint8_t* prev, uint64_t bytes,
                     uint32_t bpp) {
  switch (filter) {
    case 0:
      std::memmove(out, in, bytes);
      return TIB_OK;
    case 2:
      if (!prev) {
        std::memmove(out, in, bytes);
      } else {
        for (uint64_t i = 0; i < bytes; i++) out[i] = uint8_t(in[i] + prev[i]);
      }
      return TIB_OK;
    case 1:
    case 3:
    case 4: {
      // Paeth on the first row predicts from the left alone, like sub.
      const uint8_t f = filter == 4 && !prev ? 1 : filter;
      // bpp is the pixel size rounded up to whole bytes. The depths and channel counts that
      // PngLoad admits give 1, 2, 3, 4, 6 or 8, so default stands for 8.
      switch (bpp) {
        case 1: UnfilterLeft<1>(f, in, out, prev, bytes); break;
        case 2: UnfilterLeft<2>(f, in, out, prev, bytes); break;
        case 3: UnfilterLeft<3>(f, in, out, prev, bytes); break;
        case 4: UnfilterLeft<4>(f, in, out, prev, bytes); break;
        case 6: UnfilterLeft<6>(f, in, out, prev, bytes); break;
        default: UnfilterLeft<8>(f, in, out, prev, bytes); break;
      }
      return TIB_OK;
    }
    default:
      return TIB_ERROR_CODED_DATA;
  }
}

// Unfilters rows of (bytes + 1) at data into packed rows at out.
TibError Unfilter(const uint8_t* data, uint8_t* out, uint64_t bytes, uint32_t rows, uint32_t bpp) {
  // data and out may be the same block. Row r is read from (bytes + 1) * r + 1 and written to
  // bytes * r, which is r + 1 bytes earlier, so going forward the output never runs over input
  // still to be read, and the row above is already unfiltered.
  for (uint32_t r = 0; r < rows; r++) {
    const uint8_t* in = data + (bytes + 1) * r;
    uint8_t* row = out + bytes * r;
    if (TibError e = UnfilterRow(in[0], in + 1, row, r ? row - bytes : nullptr, bytes, bpp)) return e;
  }
  return TIB_OK;
}

// ---- The image-data reader: IDAT chunk data, CRCs checked ----

struct IdatReader {
  TibStream* file;
  const TibImage* image;
  ImageBlock chunk;
  // left counts the chunk's bytes not yet handed out, and at is the position of the next one after
  // the 4-byte type.
  uint32_t left = 0, at = 0;
  TibStream stream;

  IdatReader(TibStream* f, const TibImage* img) : file(f), image(img), chunk(img) {
    // The stream carries a pointer to this object, so the reader must stay where it is while the
    // stream is in use.
    stream = {Read, nullptr, nullptr, nullptr, this};
  }
  static TibError Read(void* user, uint32_t size, void* buf) {
    IdatReader* r = static_cast<IdatReader*>(user);
    uint8_t* out = static_cast<uint8_t*>(buf);
    // One request may span several chunks. An empty IDAT leaves left at 0, copies nothing and goes
    // round again for the next.
    while (size > 0) {
      if (r->left == 0)
        if (TibError e = r->Next()) return e;
      uint32_t n = r->left < size ? r->left : size;
      std::memcpy(out, r->chunk.bytes() + 4 + r->at, n);
      r->at += n;
      r->left -= n;
      out += n;
      size -= n;
    }
    return TIB_OK;
  }
  TibError Next() {
    uint32_t length, crc;
    if (TibError e = ReadFieldsBE(file, "4", &length)) return e;
    if (length >= kMaxChunk) return TIB_ERROR_HEADER;
    if (chunk.Alloc(uint64_t(length) + 4)) return TIB_ERROR_BUFFER;
    // Type and data are read together because the CRC covers both. PngLoad passes over IDAT chunks
    // without checking theirs, so this is where damage in the image data shows.
    if (TibError e = ReadAll(file, chunk.data, uint64_t(length) + 4)) return e;
    if (TibError e = ReadFieldsBE(file, "4", &crc)) return e;
    if (BigEndian(chunk.bytes()) != Type("IDAT")) return TIB_ERROR_DATA;
    if (ComputeCrc32(chunk.data, length + 4) != crc) return TIB_ERROR_CHECKSUM;
    left = length;
    at = 0;
    return TIB_OK;
  }
};

// ---- The image-data writer: IDAT chunks of at most 0x20000000 bytes ----

struct IdatWriter {
  TibStream* file;
  ImageBlock chunk;
  // held counts data bytes waiting in chunk after the 4-byte type. Write flushes as soon as it
  // reaches capacity, so there is room whenever a copy begins; capacity must be above 0 or the
  // loop would not advance.
  uint32_t capacity, held = 0;
  TibStream stream;

  IdatWriter(TibStream* f, const TibImage* image, uint32_t cap) : file(f), chunk(image), capacity(cap) {
    stream = {nullptr, Write, nullptr, nullptr, this};
  }
  static TibError Write(void* user, uint32_t size, const void* buf) {
    IdatWriter* w = static_cast<IdatWriter*>(user);
    if (!w->chunk.data) {
      if (w->chunk.Alloc(uint64_t(w->capacity) + 4)) return TIB_ERROR_BUFFER;
      std::memcpy(w->chunk.data, "IDAT", 4);
    }
    const uint8_t* p = static_cast<const uint8_t*>(buf);
    while (size > 0) {
      uint32_t n = w->capacity - w->held < size ? w->capacity - w->held : size;
      std::memcpy(w->chunk.bytes() + 4 + w->held, p, n);
      w->held += n;
      p += n;
      size -= n;
      if (w->held == w->capacity)
        if (TibError e = w->Flush()) return e;
    }
    return TIB_OK;
  }
  TibError Flush() {
    // Nothing held means no chunk, so no empty one is written. PngSave has to call this once more
    // after deflating, or the last part-filled chunk would be lost.
    if (held == 0) return TIB_OK;
    uint32_t n = held;
    held = 0;
    if (TibError e = WriteFieldsBE(file, "4", n)) return e;
    if (TibError e = file->write(file->user, n + 4, chunk.data)) return e;
    return WriteFieldsBE(file, "4", ComputeCrc32(chunk.data, n + 4));
  }
};

TibError WriteChunk(TibStream* s, const char* type, const uint8_t* data, uint32_t length) {
  // The CRC runs over type and data but not the length. The length test matters for IEND: crc32
  // with a null buffer returns the starting value and would throw away the CRC of the type.
  uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(type), 4));
  if (length) crc = uint32_t(crc32(crc, data, length));
  if (TibError e = WriteFieldsBE(s, "4", length)) return e;
  if (TibError e = s->write(s->user, 4, type)) return e;
  if (length)
    if (TibError e = s->write(s->user, length, data)) return e;
  return WriteFieldsBE(s, "4", crc);
}

// ---- Saving: adaptive filtering ----

// Filters row (packed at raw, the row above at prev or null) into out
// (bytes + 1), choosing the filter whose bytes, taken as signed, sum to
// the least.
void FilterRow(const uint8_t* raw, const uint8_t* prev, uint64_t bytes, uint32_t bpp, uint8_t* candidates,
               uint8_t* out) {
  uint64_t best = UINT64_MAX;
  int bestFilter = 0;
  for (int f = 0; f < 5; f++) {
    // Five full candidates are built, filter byte included, so candidates needs (bytes + 1) * 5.
    // out is written only at the end because PngSave lets it overlap raw.
    uint8_t* c = candidates + (bytes + 1) * f;
    c[0] = uint8_t(f);
    uint64_t sum = 0;
    for (uint64_t i = 0; i < bytes; i++) {
      int left = i >= bpp ? raw[i - bpp] : 0, up = prev ? prev[i] : 0, corner = prev && i >= bpp ? prev[i - bpp] : 0;
      int pred = 0;
      switch (f) {
        case 1: pred = left; break;
        case 2: pred = up; break;
        case 3: pred = (left + up) >> 1; break;
        case 4: pred = prev ? Paeth(left, up, corner) : left; break;
      }
      uint8_t v = uint8_t(raw[i] - pred);
      c[i + 1] = v;
      // As signed bytes, 255 is -1 and counts 1, so small steps either way score low.
      sum += uint64_t(std::abs(int(int8_t(v))));
    }
    if (sum < best) {
      best = sum;
      bestFilter = f;
    }
  }
  std::memcpy(out, candidates + (bytes + 1) * bestFilter, bytes + 1);
}

// One channel, 1 to 16 bits; 2 to 4 channels of 8 or 16; byte rows, top-down.
const TibSupportedFormat kPngFormats[] = {
    {0, {{1}, {2}, {4}, {8}, {16}}, 5, 1, 1, kChoiceFalse, TIB_LAYOUT_GREY, kChoiceFalse},
    {0, {{8}, {16}}, 2, 2, 1, kChoiceFalse, TIB_LAYOUT_GREY_ALPHA, kChoiceFalse},
    {0, {{8}, {16}}, 2, 3, 1, kChoiceFalse, TIB_LAYOUT_RGB, kChoiceFalse},
    {0, {{8}, {16}}, 2, 4, 1, kChoiceFalse, TIB_LAYOUT_RGBA, kChoiceFalse},
};

}  // namespace

bool PngNameCheck(const char* fileName) { return MatchFileSuffix(fileName, ".PNG"); }

bool PngHeaderCheck(TibStream* s) {
  uint32_t a = 0, b = 0;
  if (s->seek(s->user, 0, 0) != TIB_OK) return false;
  bool ok = ReadFieldsBE(s, "44", &a, &b) == TIB_OK && a == kSignature1 && b == kSignature2;
  s->seek(s->user, 0, 0);
  return ok;
}

// Runs the chunk loop to IEND before it decompresses anything, so the size of the filtered data is
// known before its buffer is allocated. With flags equal to 1 the work ends after the loop, with
// size, format, palette and resolution set.
TibError PngLoad(TibStream* s, TibImage* image, uint32_t flags, const TibPixelFormat* wanted) {
  TibError e;
  const uint64_t fileSize = GetStreamSize(s);
  uint32_t a, b;
  if ((e = s->seek(s->user, 0, 0))) return e;
  if (ReadFieldsBE(s, "44", &a, &b) != TIB_OK || a != kSignature1 || b != kSignature2) return TIB_ERROR_HEADER;

  ImageBlock chunk(image);
  bool first = true, sawIdat = false, inIdats = false, palette = false;
  uint64_t idatAt = 0, idatBytes = 0;
  uint8_t depth = 0, colourType = 0, interlace = 0;
  for (;;) {
    uint32_t length;
    if ((e = ReadFieldsBE(s, "4", &length))) return e;
    uint64_t here = s->tell(s->user);
    // A length must leave room for the type and CRC in what remains.
    if (length >= kMaxChunk || here > fileSize || uint64_t(length) + 8 > fileSize - here) return TIB_ERROR_HEADER;
    if (chunk.Alloc(uint64_t(length) + 4)) return TIB_ERROR_BUFFER;
    if ((e = s->read(s->user, 4, chunk.data))) return e;
    const uint32_t type = BigEndian(chunk.bytes());
    // One comparison holds two rules: the first chunk is IHDR, and no later one is. It also means
    // depth and colourType are set before PLTE uses them.
    if (first != (type == Type("IHDR"))) return TIB_ERROR_HEADER;
    first = false;
    if (type == Type("IDAT")) {
      // IDAT chunks have to follow one another; another chunk in between clears inIdats, and an
      // IDAT after that is refused. IdatReader relies on this when it expects the next chunk to be
      // IDAT.
      if (sawIdat && !inIdats) return TIB_ERROR_CODED_DATA;
      // here lies just past the length field, so this is where the first IDAT begins and where
      // IdatReader::Next can start with the length.
      if (!sawIdat) idatAt = here - 4;
      sawIdat = inIdats = true;
      idatBytes += length;
      if ((e = s->seek(s->user, int64_t(length) + 4, 1))) return e;
      continue;
    }
    inIdats = false;
    uint32_t crc;
    if ((e = ReadAll(s, chunk.bytes() + 4, length))) return e;
    if ((e = ReadFieldsBE(s, "4", &crc))) return e;
    if (ComputeCrc32(chunk.data, length + 4) != crc) return TIB_ERROR_CHECKSUM;
    const uint8_t* d = chunk.bytes() + 4;
    if (type == Type("IHDR")) {
      if (length != 13) return TIB_ERROR_HEADER;
      uint32_t width = BigEndian(d), height = BigEndian(d + 4);
      depth = d[8];
      colourType = d[9];
      interlace = d[12];
      if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return TIB_ERROR_HEADER;
      if (depth == 0 || depth > 16 || (depth & (depth - 1))) return TIB_ERROR_BIT_COUNT;
      if (colourType == 1 || colourType == 5 || colourType > 6) return TIB_ERROR_COLOUR_MODEL;
      const ColourType* ct = nullptr;
      for (const ColourType& c : kColourTypes)
        if (c.type == colourType) ct = &c;
      if ((depth < 8 && ct->channels > 1) || (depth > 8 && colourType == 3)) return TIB_ERROR_BIT_COUNT;
      if (d[10] != 0) return TIB_ERROR_DATA;
      if (interlace > 1 || d[11] != 0) return TIB_ERROR_HEADER;
      if (!SetImageSize(image, width, height, &e)) return e;
      if (!SetPixelFormat(&image->pixelFormat, 0, depth, ct->channels, 1, false, ct->layout, false, &e)) return e;
      if (!SetImageInfo(&image->info, 1, 1, 3, 0, 0, &e)) return e;
      SetInfoWord(&image->info, kInterlacedAt, interlace);
    } else if (type == Type("PLTE")) {
      if (colourType == 0 || colourType == 4) return TIB_ERROR_PALETTE;
      if (length == 0 || length % 3 || length / 3 > (1u << depth)) return TIB_ERROR_PALETTE;
      void* block = image->palette.data;
      if (image->callbacks.alloc(&block, length) != TIB_OK || !block) return TIB_ERROR_BUFFER;
      image->palette.data = block;
      std::memcpy(block, d, length);
      image->palette.count = length / 3;
      SetPixelFormat(&image->palette.format, 0, 8, 3, 1, false, TIB_LAYOUT_RGB, false, nullptr);
      palette = true;
    } else if (type == Type("pHYs")) {
      if (length < 9) return TIB_ERROR_HEADER;
      image->info.xResolution = BigEndian(d);
      image->info.yResolution = BigEndian(d + 4);
      image->info.resolutionUnit = d[8] ? 1 : 0;
    } else if (type == Type("IEND")) {
      break;
    } else if (!(type & 0x20000000u)) {
      // Bit 0x20000000 is the lower-case bit of the first letter. A capital marks a chunk a reader
      // must understand, so an unknown one stops the load, while tEXt and the like are skipped.
      return TIB_ERROR_UNSUPPORTED;
    }
  }
  chunk.Free();
  if (!sawIdat) return TIB_ERROR_CODED_DATA;
  if (colourType == 3 && !palette) return TIB_ERROR_PALETTE;
  if (flags == 1) return TIB_OK;

  // The filtered rows, exactly: one filter byte per row of every pass.
  const uint32_t width = image->width, height = image->height;
  const uint32_t bits = BitsPerPixel(&image->pixelFormat), bpp = (bits + 7) / 8;
  const uint64_t rowBytes = RowBytesOf(bits, width);
  uint64_t filtered = 0;
  if (!interlace) {
    filtered = (rowBytes + 1) * height;
  } else {
    for (const auto& p : kPasses) {
      // A pass with no columns or no rows adds nothing, not even filter bytes: a 1 by 1 image has
      // the first pass alone.
      uint32_t w = PassExtent(width, p[0], p[2]), h = PassExtent(height, p[1], p[3]);
      if (w && h) filtered += (RowBytesOf(bits, w) + 1) * h;
    }
  }
  const uint64_t imageBytes = ImageByteSize(&image->pixelFormat, width, height);
  ImageBlock data(image);
  if (data.Alloc(filtered > imageBytes ? filtered : imageBytes)) return TIB_ERROR_BUFFER;
  if ((e = s->seek(s->user, int64_t(idatAt), 0))) return e;
  {
    IdatReader reader(s, image);
    if (idatBytes > 0xFFFFFFFFu) return TIB_ERROR_TOO_LARGE;
    if ((e = InflateFromStream(data.data, filtered, &reader.stream, uint32_t(idatBytes)))) return e;
  }
  if (!interlace) {
    if ((e = Unfilter(data.bytes(), data.bytes(), rowBytes, height, bpp))) return e;
    return LoadImageRowsFromBlock(data.data, imageBytes, image, wanted, false, false);
  }

  // Adam7: every pass unfiltered in place, then its pixels moved to their
  // places in the image.
  ImageBlock rows(image);
  if (rows.Alloc(imageBytes)) return TIB_ERROR_BUFFER;
  std::memset(rows.data, 0, imageBytes);
  const uint32_t channels = image->pixelFormat.channels;
  uint64_t at = 0;
  for (const auto& p : kPasses) {
    uint32_t w = PassExtent(width, p[0], p[2]), h = PassExtent(height, p[1], p[3]);
    if (!w || !h) continue;
    const uint64_t passBytes = RowBytesOf(bits, w);
    uint8_t* pass = data.bytes() + at;
    if ((e = Unfilter(pass, pass, passBytes, h, bpp))) return e;
    for (uint32_t y = 0; y < h; y++) {
      // Positions are in bits. For the third pass, with start row 4 and step 8, y = 1 goes to
      // image row 12. from counts rows without filter bytes, as Unfilter has just removed them.
      const uint64_t from = passBytes * 8 * y;
      const uint64_t to = rowBytes * 8 * (p[1] + uint64_t(y) * p[3]);
      for (uint32_t x = 0; x < w; x++) {
        const uint64_t column = p[0] + uint64_t(x) * p[2];
        if (bits % 8 == 0) {
          std::memcpy(rows.bytes() + (to / 8) + column * bpp, pass + from / 8 + uint64_t(x) * bpp, bpp);
          continue;
        }
        // Pixels smaller than a byte share bytes with their neighbours, so they go through
        // ReadBits and WriteBits one sample at a time.
        for (uint32_t c = 0; c < channels; c++)
          WriteBits(rows.bytes(), to + (column * channels + c) * depth, depth,
                    ReadBits(pass, from + (uint64_t(x) * channels + c) * depth, depth));
      }
    }
    // The next pass starts after the filtered size of this one, although its unfiltered rows now
    // take h bytes less.
    at += (passBytes + 1) * h;
  }
  data.Free();
  return LoadImageRowsFromBlock(rows.data, imageBytes, image, wanted, false, false);
}

TibError PngSave(TibStream* s, TibImage* image, const TibPixelFormat* fileFormat) {
  TibPixelFormat file = fileFormat ? *fileFormat : image->pixelFormat;
  TibError e;
  if (!ChooseFileFormat(&file, kPngFormats, 4, nullptr, 0, &e)) return e;
  const uint32_t width = image->width, height = image->height;
  if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return TIB_ERROR_TOO_LARGE;
  const TibImageInfo info = SaverInfo(image, TIB_FORMAT_PNG);
  if (InfoWord(info, kInterlacedAt) != 0) return TIB_ERROR_UNSUPPORTED;

  const uint32_t bits = BitsPerPixel(&file);
  TibPixelFormat rgb;
  SetPixelFormat(&rgb, 0, 8, 3, 1, false, TIB_LAYOUT_RGB, false, nullptr);
  TibBuffer paletteBuffer;
  InitBuffer(&paletteBuffer);
  TibPalette palette = {};
  bool withPalette = false;
  // The palette is requested with 1 << bits entries because PLTE is written at that full size: 4
  // bits give 3 << 4 = 48 bytes.
  if (image->palette.count > 0 && bits <= 8) {
    if (!ConvertPaletteTo(&palette, image, &rgb, 1u << bits, &paletteBuffer, &e)) {
      FreeBuffer(&paletteBuffer);
      return e;
    }
    withPalette = true;
  }
  int colourType = -1;
  for (const ColourType& c : kColourTypes)
    if (colourType < 0 && c.layout == file.layout && c.channels == file.channels) colourType = c.type;
  if (colourType < 0) {
    FreeBuffer(&paletteBuffer);
    return TIB_ERROR_INVALID;
  }
  if (colourType == 0 && withPalette) colourType = 3;

  uint8_t header[13];
  const uint32_t fields[2] = {width, height};
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 4; j++) header[4 * i + j] = uint8_t(fields[i] >> (24 - 8 * j));
  header[8] = file.depth;
  header[9] = uint8_t(colourType);
  header[10] = header[11] = header[12] = 0;
  e = s->seek(s->user, 0, 0);
  if (!e) e = WriteFieldsBE(s, "44", kSignature1, kSignature2);
  if (!e) e = WriteChunk(s, "IHDR", header, 13);
  if (!e && colourType == 3)
    e = WriteChunk(s, "PLTE", static_cast<const uint8_t*>(palette.data), 3u << bits);
  FreeBuffer(&paletteBuffer);
  if (e) return e;

  // The rows packed at the start of a buffer of filtered size, then
  // filtered in place from the last row up.
  const uint64_t bytes = RowBytesOf(bits, width);
  const uint64_t total = (bytes + 1) * height;
  if (total > 0xFFFFFFFFu) return TIB_ERROR_TOO_LARGE;
  ImageBlock rows(image), candidates(image);
  if (rows.Alloc(total) || candidates.Alloc((bytes + 1) * 5)) return TIB_ERROR_BUFFER;
  TibStream target;
  if (!OpenMemoryStream(&target, rows.data, uint32_t(total))) return TIB_ERROR_BUFFER;
  e = SaveImageRows(&target, image, &file, false);
  CloseStreamAdapter(&target);
  if (e) return e;
  const uint32_t bpp = (bits + 7) / 8;
  // Row r goes from bytes * r to (bytes + 1) * r, over the raw rows after it, which are already
  // filtered. The row before it, needed as prev, ends at bytes * r and so stays whole. Starting
  // from the first row would overwrite raw rows still to come.
  for (uint32_t r = height; r-- > 0;)
    FilterRow(rows.bytes() + bytes * r, r ? rows.bytes() + bytes * (r - 1) : nullptr, bytes, bpp,
              candidates.bytes(), rows.bytes() + (bytes + 1) * r);
  candidates.Free();
  uint64_t bound = compressBound(uLong(total));
  {
    IdatWriter idat(s, image, uint32_t(bound < kMaxIdat ? bound : kMaxIdat));
    if ((e = DeflateToStream(rows.data, &idat.stream, uint32_t(total)))) return e;
    if ((e = idat.Flush())) return e;
  }
  rows.Free();

  if (info.xResolution && info.yResolution) {
    uint32_t x = info.xResolution, y = info.yResolution, unit = info.resolutionUnit;
    // Unit 3 is per inch and 2 per centimetre, while pHYs counts per metre: 72 per inch becomes 72
    // / 0.0254, rounded to 2835, and 28 per centimetre becomes 2800.
    if (unit == 3) {
      x = uint32_t(std::lround(x / 0.0254));
      y = uint32_t(std::lround(y / 0.0254));
      unit = 1;
    } else if (unit == 2) {
      x *= 100;
      y *= 100;
      unit = 1;
    }
    uint8_t phys[9] = {uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x),
                       uint8_t(y >> 24), uint8_t(y >> 16), uint8_t(y >> 8), uint8_t(y), uint8_t(unit)};
    if ((e = WriteChunk(s, "pHYs", phys, 9))) return e;
  }
  return WriteChunk(s, "IEND", nullptr, 0);
}

}  // namespace tib
