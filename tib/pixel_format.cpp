/*
 * Works out the sizes, validity and writable forms of pixel formats. Kind 0 gives its channels one
 * shared depth, while kind 1 packs channels whose depths stand in channelDepths. A table ties each
 * layout code to its channel count, alpha position and family. The size functions build on each
 * other, from the bits of a row up to the bytes of an image. Functions with an error pointer
 * return true only when they report TIB_OK, and accept null there. ChooseFileFormat brings these
 * parts together to fit a format to a saver's tables.
 */
#include "tib/pixel_format.h"

namespace tib {

namespace {

// alpha is the index of the alpha channel, or -1 without one. family is the row to use in
// kFamilyBase.
struct LayoutInfo {
  uint8_t channels;
  int8_t alpha;
  int8_t family;
};

// Indexed by TibLayout code.
constexpr LayoutInfo kLayouts[] = {
    {0, -1, 0},  // 0 any
    {1, -1, 1},  // 1 grey or index
    {2, 1, 1},   // 2 grey or index, alpha
    {3, -1, 2},  // 3 RGB
    {3, -1, 2},  // 4 BGR
    {4, 0, 2},   // 5 ARGB
    {4, 0, 2},   // 6 ABGR
    {4, 3, 2},   // 7 RGBA
    {4, 3, 2},   // 8 BGRA
    {3, -1, 3},  // 9 other model
    {4, 3, 3},   // 10 other model, alpha
    {4, -1, 4},  // 11 CMYK
    {5, 4, 4},   // 12 CMYK, alpha
    {3, -1, 5},  // 13 second model
    {4, 3, 5},   // 14 second model, alpha
};
constexpr uint32_t kLayoutCount = sizeof kLayouts / sizeof kLayouts[0];

// Base layouts of each family: without alpha, with alpha.
constexpr uint32_t kFamilyBase[6][2] = {{0, 0}, {1, 2}, {3, 7}, {9, 10}, {11, 12}, {13, 14}};

// Saturates at UINT64_MAX, so an oversized image cannot wrap to a small size and pass a limit
// check.
uint64_t MulSat(uint64_t a, uint64_t b) {
  uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

// Capped at the eight entries of channelDepths, as the format may not have been validated yet.
uint32_t ChannelsOf(const TibPixelFormat* fmt) { return fmt->channels > 8 ? 8 : fmt->channels; }

// The image's layout may be written as the row's layout.
bool IsSubstitute(uint32_t rowLayout, uint32_t imageLayout) {
  // RGB and BGR may stand in for each other, and so may the four layouts with alpha: only the
  // channel order differs. Equal layouts give false, since callers test for them first.
  if ((rowLayout == 3 && imageLayout == 4) || (rowLayout == 4 && imageLayout == 3)) return true;
  return rowLayout >= 5 && rowLayout <= 8 && imageLayout >= 5 && imageLayout <= 8 && rowLayout != imageLayout;
}

// A true value needs bit 0 and a false one bit 1, so a choice of 0 allows neither.
bool ChoiceAllows(uint8_t choice, uint32_t value) { return (choice & (value ? kChoiceTrue : kChoiceFalse)) != 0; }

// With both allowed the format keeps its own setting, reduced to 0 or 1. Otherwise bit 0 decides:
// kChoiceTrue gives 1 and kChoiceFalse, which is 2, gives 0.
uint32_t Chosen(uint8_t choice, uint32_t own) { return choice == kChoiceBoth ? (own ? 1 : 0) : (choice & 1u); }

}  // namespace

uint32_t LayoutChannels(uint32_t layout) { return layout < kLayoutCount ? kLayouts[layout].channels : 0; }

int AlphaChannelOf(uint32_t layout) { return layout < kLayoutCount ? kLayouts[layout].alpha : -1; }

int LayoutFamily(uint32_t layout) { return layout < kLayoutCount ? kLayouts[layout].family : -1; }

uint32_t FamilyBaseLayout(uint32_t layout) {
  if (layout >= kLayoutCount) return 0;
  // BGRA (8) is in family 2 with alpha and gives RGBA (7); BGR (4) gives RGB (3).
  return kFamilyBase[kLayouts[layout].family][kLayouts[layout].alpha >= 0 ? 1 : 0];
}

// Two unknown codes both have family -1 and so count as the same.
bool FamiliesDiffer(uint32_t a, uint32_t b) { return LayoutFamily(a) != LayoutFamily(b); }

// Counts all channels even for planar formats. Depths 1, 5, 5, 5 give 16.
uint32_t BitsPerPixel(const TibPixelFormat* fmt) {
  if (fmt->kind == 0) return uint32_t(fmt->channels) * fmt->depth;
  uint32_t bits = 0;
  for (uint32_t i = 0; i < ChannelsOf(fmt); i++) bits += fmt->channelDepths[i];
  return bits;
}

uint64_t RowBits(const TibPixelFormat* fmt, uint32_t width) {
  // A planar row holds one channel: 10 pixels of three 8-bit channels take 80 bits planar and 240
  // interleaved.
  if (fmt->kind == 0) return uint64_t(fmt->depth) * width * (fmt->planar ? 1 : fmt->channels);
  return uint64_t(BitsPerPixel(fmt)) * width;
}

uint64_t RowBytes(const TibPixelFormat* fmt, uint32_t width) { return (RowBits(fmt, width) + 7) / 8; }

uint64_t BytesPerLine(const TibPixelFormat* fmt, uint32_t width) {
  uint64_t bytes = RowBytes(fmt, width);
  // Row alignments 0 and 1 both add no padding here. Ten 24-bit pixels take 30 bytes, or 32 with
  // alignment 4.
  return fmt->rowAlign > 1 ? AlignUp(bytes, fmt->rowAlign) : bytes;
}

uint64_t BitsPerLine(const TibPixelFormat* fmt, uint32_t width) {
  // Alignment 0 leaves rows unpadded even to a whole byte: three 1-bit pixels take 3 bits, but 8
  // with alignment 1.
  return fmt->rowAlign == 0 ? RowBits(fmt, width) : 8 * BytesPerLine(fmt, width);
}

uint64_t ImageByteSize(const TibPixelFormat* fmt, uint32_t width, uint32_t height) {
  return MulSat(MulSat(BytesPerLine(fmt, width), height), PlaneCount(fmt));
}

// Works for any multiple, not just powers of two: 10 aligned to 3 gives 12.
uint64_t AlignUp(uint64_t n, uint32_t a) { return a <= 1 ? n : (n + a - 1) / a * a; }

uint64_t AlignDown(uint64_t n, uint32_t a) { return a <= 1 ? n : n / a * a; }

uint64_t PaddingTo(uint64_t n, uint32_t a) {
  if (a <= 1) return 0;
  // Zero gets a full unit of padding, unlike in AlignUp, where it stays 0. Otherwise 10 to 4 gives
  // 2, and 8 to 4 gives 0.
  if (n == 0) return a;
  uint64_t rest = n % a;
  return rest == 0 ? 0 : a - rest;
}

uint32_t ChannelDepth(const TibPixelFormat* fmt, uint32_t channel) {
  // The mask keeps the index within the eight entries.
  return fmt->kind == 0 ? fmt->depth : fmt->channelDepths[channel & 7];
}

uint32_t PlaneCount(const TibPixelFormat* fmt) { return fmt->planar ? fmt->channels : 1; }

bool StoreError(TibError e, TibError* error) {
  if (error) *error = e;
  return e == TIB_OK;
}

bool ValidatePixelFormat(const TibPixelFormat* fmt, TibError* error) {
  // The error is stored up front, so the early returns below need only return false.
  StoreError(TIB_ERROR_PIXEL_FORMAT, error);
  if (fmt->channels < 1 || fmt->channels > 8) return false;
  // Layout 0 goes with any channel count; the other codes must match exactly.
  if (fmt->layout != 0 && LayoutChannels(fmt->layout) != fmt->channels) return false;
  if (fmt->kind == 0) {
    // Depth 0 would divide the band and rescale arithmetic by zero; values
    // wider than 32 bits cannot be read as one number.
    if (fmt->depth < 1 || fmt->depth > 32) return false;
  } else if (fmt->kind == 1) {
    // Packed pixels cannot be split into planes, and depth must be 0 because the depths stand in
    // channelDepths.
    if (fmt->planar || fmt->channels < 2 || fmt->depth != 0 || fmt->layout == 1) return false;
    for (uint32_t i = 0; i < fmt->channels; i++)
      if (fmt->channelDepths[i] < 1 || fmt->channelDepths[i] > 32) return false;
  } else {
    return false;
  }
  return StoreError(TIB_OK, error);
}

// Stores the fields even when they turn out invalid. channelDepths are left alone, so for kind 1
// the caller must fill them first.
bool SetPixelFormat(TibPixelFormat* fmt, uint32_t kind, uint8_t depth, uint8_t channels, uint8_t rowAlign,
                    bool planar, uint32_t layout, bool bottomUp, TibError* error) {
  fmt->kind = kind;
  fmt->depth = depth;
  fmt->channels = channels;
  fmt->rowAlign = rowAlign;
  fmt->planar = planar ? 1 : 0;
  fmt->layout = layout;
  fmt->bottomUp = bottomUp ? 1 : 0;
  return ValidatePixelFormat(fmt, error);
}

// Turns kind 1 with equal depths into kind 0, so 8, 8, 8, 8 becomes depth 8. Returns true only
// when the format changed.
bool NormalisePixelFormat(TibPixelFormat* fmt) {
  if (fmt->kind != 1) return false;
  for (uint32_t i = 1; i < ChannelsOf(fmt); i++)
    if (fmt->channelDepths[i] != fmt->channelDepths[0]) return false;
  fmt->kind = 0;
  fmt->depth = fmt->channelDepths[0];
  return true;
}

bool PixelFormatsDiffer(const TibPixelFormat* a, const TibPixelFormat* b, uint32_t ignore) {
  // A missing format counts as no difference.
  if (!a || !b) return false;
  if (a->depth != b->depth || a->kind != b->kind || a->channels != b->channels || a->layout != b->layout)
    return true;
  if (!(ignore & kIgnoreRowAlign) && a->rowAlign != b->rowAlign) return true;
  // Flags are compared as truth values, so 1 and 2 are the same.
  if (!(ignore & kIgnoreBottomUp) && (a->bottomUp != 0) != (b->bottomUp != 0)) return true;
  if (!(ignore & kIgnorePlanar) && (a->planar != 0) != (b->planar != 0)) return true;
  // Kind 0 does not use channelDepths, so leftovers there must not count as a difference.
  if (a->kind == 1)
    for (uint32_t i = 0; i < ChannelsOf(a); i++)
      if (a->channelDepths[i] != b->channelDepths[i]) return true;
  return false;
}

bool HasAlpha(const TibPixelFormat* fmt) { return AlphaChannelOf(fmt->layout) >= 0; }

uint32_t AlphaDepth(const TibPixelFormat* fmt) {
  int alpha = AlphaChannelOf(fmt->layout);
  if (alpha < 0) return 0;
  return ChannelDepth(fmt, uint32_t(alpha));
}

bool FormatFromBitCount(TibPixelFormat* fmt, uint8_t bits, bool bottomUp, TibError* error) {
  switch (bits) {
    case 1:
    case 4:
    case 8:
      return SetPixelFormat(fmt, 0, bits, 1, 4, false, TIB_LAYOUT_GREY, bottomUp, error);
    case 15:
    case 16:
      // Set before SetPixelFormat, which validates them. 15 bits are treated like 16: the spare
      // bit becomes a 1-bit alpha channel.
      fmt->channelDepths[0] = 1;
      fmt->channelDepths[1] = fmt->channelDepths[2] = fmt->channelDepths[3] = 5;
      return SetPixelFormat(fmt, 1, 0, 4, 4, false, TIB_LAYOUT_ARGB, bottomUp, error);
    case 24:
    case 32:
      return SetPixelFormat(fmt, 0, 8, uint8_t(bits / 8), 4, false, bits == 24 ? TIB_LAYOUT_BGR : TIB_LAYOUT_BGRA,
                            bottomUp, error);
    default:
      return StoreError(TIB_ERROR_BIT_COUNT, error);
  }
}

bool FormatFromDepthAndAlpha(TibPixelFormat* fmt, uint8_t alphaBits, uint8_t bits, bool bottomUp,
                             TibError* error) {
  // Pixels go packed when they have 16 bits or when alpha is not a quarter of them. Alpha 2 of 32
  // bits gives 2, 10, 10, 10, while alpha 8 of 32 stays kind 0.
  if (bits == 16 || (alphaBits != 0 && alphaBits != bits / 4)) {
    // Without alpha one bit is still set aside, so 16 bits become 1, 5, 5, 5.
    uint32_t a = alphaBits ? alphaBits : 1;
    // Each colour channel needs at least one bit.
    if (a + 3 > bits) return StoreError(TIB_ERROR_BIT_COUNT, error);
    uint8_t c = uint8_t((bits - a) / 3);
    fmt->channelDepths[0] = uint8_t(a);
    fmt->channelDepths[1] = fmt->channelDepths[2] = fmt->channelDepths[3] = c;
    return SetPixelFormat(fmt, 1, 0, 4, 0, false, TIB_LAYOUT_ARGB, bottomUp, error);
  }
  uint8_t channels = bits <= 8 ? 1 : 3;
  // 32 bits get a fourth channel even when no alpha was declared.
  bool extra = alphaBits != 0 || bits == 32;
  uint32_t layout = channels == 1 ? TIB_LAYOUT_GREY : TIB_LAYOUT_BGR;
  if (extra) {
    channels++;
    layout = TIB_LAYOUT_BGRA;
  }
  // The bits are shared out evenly: 24 give three channels of 8, and 48 give three of 16.
  return SetPixelFormat(fmt, 0, uint8_t(bits / channels), channels, 0, false, layout, bottomUp, error);
}

// The size is stored even when it is refused for a zero side.
bool SetImageSize(TibImage* image, uint32_t width, uint32_t height, TibError* error) {
  image->width = width;
  image->height = height;
  return StoreError(width == 0 || height == 0 ? TIB_ERROR_SIZE : TIB_OK, error);
}

bool SetImageInfo(TibImageInfo* info, uint32_t count, uint32_t compression, uint32_t unit, uint32_t xResolution,
                  uint32_t yResolution, TibError* error) {
  // Stored before the index test, so the caller learns the count even when the wanted index is out
  // of range. A count of 0 fails for every index.
  info->subImageCount = count;
  if (info->wantedIndex >= count) return StoreError(TIB_ERROR_INDEX, error);
  info->compression = compression;
  info->resolutionUnit = unit;
  info->xResolution = xResolution;
  info->yResolution = yResolution;
  return StoreError(TIB_OK, error);
}

// Both a substitutable and an unknown code return false; only the stored error tells them apart.
bool IsCodeIn(uint32_t code, const uint32_t* accepted, uint8_t acceptedCount, const uint32_t* substitutable,
              uint8_t substitutableCount, TibError substitute, TibError fallback, TibError* error) {
  for (uint32_t i = 0; i < acceptedCount; i++)
    if (accepted[i] == code) return StoreError(TIB_OK, error);
  for (uint32_t i = 0; i < substitutableCount; i++)
    if (substitutable[i] == code) {
      StoreError(substitute, error);
      return false;
    }
  StoreError(fallback, error);
  return false;
}

bool ChooseFileFormat(TibPixelFormat* fmt, const TibSupportedFormat* supported, uint32_t supportedCount,
                      const TibPackedFormat* packed, uint32_t packedCount, TibError* error) {
  // Equal channel depths become kind 0 first, so they match the kind 0 rows of a table. When no
  // row fits, this is the only change made to fmt.
  NormalisePixelFormat(fmt);
  const uint32_t channels = ChannelsOf(fmt);

  // First pass: rows that write the format's own kind and channel count.
  const TibSupportedFormat* found = nullptr;
  const uint8_t* foundChoice = nullptr;
  for (uint32_t r = 0; r < supportedCount; r++) {
    const TibSupportedFormat& row = supported[r];
    if (row.kind != fmt->kind || row.channels != fmt->channels) continue;
    const uint8_t* choice = nullptr;
    for (uint32_t c = 0; c < row.depthCount && c < 32 && !choice; c++) {
      const uint8_t* d = row.depths[c];
      bool equal = true;
      if (fmt->kind == 0) {
        // Kind 0 rows keep their depth in byte 0, and the other bytes are not looked at.
        equal = d[0] == fmt->depth;
      } else {
        for (uint32_t i = 0; i < channels; i++) equal = equal && d[i] == fmt->channelDepths[i];
      }
      if (equal) choice = d;
    }
    if (!choice) continue;
    if (row.layout == fmt->layout) {
      // Same layout with both flags allowed is the best match and ends the search, replacing any
      // earlier find.
      if (ChoiceAllows(row.bottomUp, fmt->bottomUp) && ChoiceAllows(row.planar, fmt->planar)) {
        found = &row;
        foundChoice = choice;
        break;
      }
      // A row with the right layout but other flags is kept as a fallback, unless an earlier row
      // already is.
      if (!found) {
        found = &row;
        foundChoice = choice;
      }
    } else if (fmt->kind == 0 && !found && IsSubstitute(row.layout, fmt->layout)) {
      // Another channel order is accepted for kind 0 only, for example a BGR image with an RGB
      // row.
      found = &row;
      foundChoice = choice;
    }
  }
  if (found) {
    fmt->kind = found->kind;
    fmt->channels = found->channels;
    fmt->rowAlign = found->rowAlign;
    fmt->layout = found->layout;
    if (found->kind == 0) {
      fmt->depth = foundChoice[0];
    } else {
      fmt->depth = 0;
      for (uint32_t i = 0; i < channels; i++) fmt->channelDepths[i] = foundChoice[i];
    }
    // A fallback row may not allow the format's own flags, so they move to what the row permits.
    fmt->planar = Chosen(found->planar, fmt->planar);
    fmt->bottomUp = Chosen(found->bottomUp, fmt->bottomUp);
    return ValidatePixelFormat(fmt, error);
  }

  // Second pass: packed rows of the same pixel size.
  const TibPackedFormat* take = nullptr;
  for (uint32_t r = 0; r < packedCount; r++) {
    const TibPackedFormat& row = packed[r];
    // Only the total pixel size has to agree, so depths 5, 6, 5 fit a row of 16 bits with three
    // channels.
    if (row.channels != fmt->channels || row.bitsPerPixel != BitsPerPixel(fmt)) continue;
    if (row.layout == fmt->layout) {
      if (ChoiceAllows(row.bottomUp, fmt->bottomUp) && ChoiceAllows(row.planar, fmt->planar)) {
        take = &row;
        break;
      }
      // Unlike in the first pass, the right layout ends the search even with other flags. After a
      // substitute was taken, the search goes on for a full match.
      if (!take) {
        take = &row;
        break;
      }
    } else if (!take && IsSubstitute(row.layout, fmt->layout)) {
      take = &row;
    }
  }
  // A packed row serves kind 1 only, so a kind 0 format fails here even if one was found.
  if (!take || fmt->kind != 1) return StoreError(TIB_ERROR_NO_CONVERSION, error);
  fmt->channels = take->channels;
  fmt->rowAlign = take->rowAlign;
  fmt->layout = take->layout;
  // channelDepths stay as they are, since the row fixes only their sum.
  fmt->depth = 0;
  fmt->planar = Chosen(take->planar, fmt->planar);
  fmt->bottomUp = Chosen(take->bottomUp, fmt->bottomUp);
  return ValidatePixelFormat(fmt, error);
}

}  // namespace tib
