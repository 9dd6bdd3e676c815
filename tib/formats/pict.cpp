// QuickDraw pictures: the first bit image of a version 1 or 2 picture
// (indexed, direct or a 1-bit BitMap), raw or PackBits rows; saved as a
// version 2 picture with one bit image.
#include <cstring>

#include "tib/codecs/run_length.h"
#include "tib/convert.h"
#include "tib/formats/formats.h"
#include "tib/host_memory.h"
#include "tib/library.h"
#include "tib/pixel_format.h"
#include "tib/rows.h"
#include "tib/streams.h"

namespace tib {

namespace {

// Reads and writes QuickDraw pictures behind a 512-byte file header. Loading checks the version,
// then steps over drawing opcodes by their data lengths until a bit image opcode appears, and from
// there reads the pixel map fields, the colour table and at last the rows. Those fields settle the
// pixel format before the rows are touched, since unpacking and conversion both work from it. Rows
// come through a chain of streams: the file, a PackBits decoder when packed, and an inverting
// stream for BitMaps. Saving writes a fixed run of opcodes around one image.
constexpr uint64_t kHeader = 512;
enum : uint32_t { kUnpacked = 1, kPackBits = 2, kUnreadable = 3 };
constexpr int32_t kLengthWord = -1;  // a u16 counting itself precedes the data

// Data lengths of the opcodes below 0x100.
int32_t ShortOpcodeLength(uint32_t op, bool v2) {
  static const int8_t k02[] = {8, 2, 1, 2, 4, 4, 2, 8, 8, 4, 4, 2, 4, 4};
  if (op == 0x00) return 0;
  if (op == 0x01) return kLengthWord;
  if (op >= 0x02 && op <= 0x0F) return k02[op - 2];
  if (op == 0x10) return 8;
  if (op == 0x11) return 1;
  if (op >= 0x12 && op <= 0x14) return kLengthWord;
  if (op == 0x15 || op == 0x16) return v2 ? 2 : kLengthWord;
  if (op >= 0x17 && op <= 0x19) return kLengthWord;
  if (op >= 0x1A && op <= 0x1F) {
    static const int8_t k1A[] = {6, 6, 0, 6, 0, 6};
    return v2 ? k1A[op - 0x1A] : kLengthWord;
  }
  if (op >= 0x20 && op <= 0x23) {
    static const int8_t k20[] = {8, 4, 6, 2};
    return k20[op - 0x20];
  }
  if (op >= 0x24 && op <= 0x2C) return kLengthWord;
  if (op == 0x2D || op == 0x2E) return v2 ? (op == 0x2D ? 10 : 8) : kLengthWord;
  if (op == 0x2F) return kLengthWord;
  // The shape opcodes repeat in groups of sixteen, so the low four bits pick the variant: the
  // first eight bring a shape, the later ones reuse an earlier one. In version 2, 0x31 has 8 bytes
  // and 0x38 has none.
  const uint32_t k = op & 15;
  if (op >= 0x30 && op <= 0x5F) {
    if (v2) return k < 8 ? 8 : 0;
    return k < 5 ? 8 : k < 8 ? kLengthWord : k < 13 ? 0 : kLengthWord;
  }
  if (op >= 0x60 && op <= 0x6F) {
    if (v2) return k < 8 ? 12 : 4;
    return k < 5 ? 12 : k < 8 ? kLengthWord : k < 13 ? 4 : kLengthWord;
  }
  if (op >= 0x70 && op <= 0x8F) {
    if (v2) return k < 8 ? kLengthWord : 0;
    return k < 8 ? kLengthWord : k < 13 ? 0 : kLengthWord;
  }
  if (op >= 0x90 && op <= 0x9F) return kLengthWord;
  if (op == 0xA0) return 2;
  if (op >= 0xA1 && op <= 0xAF) return kLengthWord;
  if (op >= 0xB0 && op <= 0xCF) return v2 ? 0 : kLengthWord;
  if (op >= 0xD0 && op <= 0xFE) return kLengthWord;
  return v2 ? 2 : 0;  // 0xFF
}

// Skips n bytes; past the end of the file the picture is damaged.
TibError Skip(TibStream* s, uint64_t fileSize, uint64_t n) {
  // Testing here first keeps fileSize - here from wrapping below zero when the stream already
  // stands past the end.
  const uint64_t here = s->tell(s->user);
  if (here > fileSize || n > fileSize - here) return TIB_ERROR_FORMAT;
  return s->seek(s->user, int64_t(n), 1);
}

// Skips one opcode's data.
TibError SkipOpcode(TibStream* s, uint64_t fileSize, uint32_t op, bool v2) {
  int64_t length;
  if (v2 && op >= 0x100) {
    if (op <= 0x7FFF) {
      // The high byte of the opcode counts 16-bit words: 0x0C00 gives 12 * 2 = 24 bytes.
      length = (op >> 8) * 2;
    } else if (op <= 0x80FF) {
      length = 0;
    } else {
      uint32_t n;
      if (ReadFieldsBE(s, "4", &n) != TIB_OK) return TIB_ERROR_FORMAT;
      length = n;
    }
  } else {
    length = ShortOpcodeLength(op, v2);
    if (length == kLengthWord) {
      uint16_t n;
      // The word counts its own two bytes, so 2 means no data and anything smaller is damage; a
      // word of 10 leaves 8 bytes to skip.
      if (ReadFieldsBE(s, "2", &n) != TIB_OK || n < 2) return TIB_ERROR_FORMAT;
      length = n - 2;
    }
  }
  return Skip(s, fileSize, uint64_t(length));
}

// Row alignment from the stored row bytes; 20 when none matches.
bool RowAlignment(uint32_t rowBytes, uint64_t minimum, uint8_t* align) {
  // The tightest fit wins: a minimum of 5 bytes matches 5, 6 or 8 as alignments 1, 2 and 4, while
  // a minimum of 8 matches 8 as alignment 1. On false, align is left unset.
  if (rowBytes == minimum) *align = 1;
  else if (rowBytes == AlignUp(minimum, 2)) *align = 2;
  else if (rowBytes == AlignUp(minimum, 4)) *align = 4;
  else return false;
  return true;
}

// A leading 0 means one depth for all channels, picked from the list; a leading 1 means a depth
// for each channel.
const TibSupportedFormat kPictFormats[] = {
    {0, {{1}, {2}, {4}, {8}}, 4, 1, 2, kChoiceFalse, TIB_LAYOUT_GREY, kChoiceFalse},
    {0, {{8}}, 1, 3, 2, kChoiceFalse, TIB_LAYOUT_RGB, kChoiceFalse},
    {0, {{8}}, 1, 4, 2, kChoiceFalse, TIB_LAYOUT_ARGB, kChoiceFalse},
    {1, {{1, 5, 5, 5}}, 1, 4, 2, kChoiceFalse, TIB_LAYOUT_ARGB, kChoiceFalse},
};

}  // namespace

bool PictNameCheck(const char* fileName) {
  return MatchFileSuffix(fileName, ".pct") || MatchFileSuffix(fileName, ".pict");
}

// Offset 522 is the 512-byte header plus a size word and four bounds words, so the read starts at
// the version. The stream goes back to the start whether or not the test passes. Only version 2
// matches here.
bool PictHeaderCheck(TibStream* s) {
  uint16_t version = 0, headerVersion = 0;
  uint32_t opcodes = 0;
  bool ok = s->seek(s->user, 522, 0) == TIB_OK && ReadFieldsBE(s, "242", &version, &opcodes, &headerVersion) == TIB_OK;
  s->seek(s->user, 0, 0);
  return ok && version == 0x0011 && opcodes == 0x02FF0C00u &&
         (headerVersion == 0xFFFF || headerVersion == 0xFFFE || headerVersion == 0);
}

// Fills in image as the fields are read, so a late failure can leave its size, format or palette
// already changed. With flags equal to 1 it stops once these are known and reads no rows.
TibError PictLoad(TibStream* s, TibImage* image, uint32_t flags, const TibPixelFormat* wanted) {
  TibError e;
  const uint64_t fileSize = GetStreamSize(s);
  if ((e = s->seek(s->user, int64_t(kHeader), 0))) return e;
  uint16_t size, top, left, bottom, right, version;
  if (ReadFieldsBE(s, "22222 2", &size, &top, &left, &bottom, &right, &version) != TIB_OK) return TIB_ERROR_FORMAT;
  bool v2;
  uint32_t xRes = 0, yRes = 0;
  // 0x1101 is the one-byte version opcode 0x11 followed by the number 1. Version 2 opcodes are
  // words, so there the same opcode reads 0x0011.
  if (version == 0x1101) {
    v2 = false;
  } else if (version == 0x0011) {
    uint32_t opcodes;
    uint16_t headerVersion;
    if (ReadFieldsBE(s, "42", &opcodes, &headerVersion) != TIB_OK || opcodes != 0x02FF0C00u) return TIB_ERROR_FORMAT;
    if (headerVersion != 0 && headerVersion != 0xFFFF && headerVersion != 0xFFFE) return TIB_ERROR_FORMAT;
    v2 = true;
    if (headerVersion == 0xFFFE) {
      uint16_t reserved;
      uint32_t h, v;
      if (ReadFieldsBE(s, "244", &reserved, &h, &v) != TIB_OK) return TIB_ERROR_FORMAT;
      // The resolutions are 16.16 fixed point and only the whole part is kept: 0x00480000 gives
      // 72.
      xRes = h >> 16;
      yRes = v >> 16;
      // The header opcode has 24 bytes of data. Here 2 + 2 + 4 + 4 were read and 12 remain; in the
      // other branch 2 were read and 22 remain.
      if ((e = Skip(s, fileSize, 12))) return e;
    } else if ((e = Skip(s, fileSize, 22))) {
      return e;
    }
  } else {
    return TIB_ERROR_FORMAT;
  }

  // Opcodes up to the first bit image.
  uint32_t mark = kUnpacked, op = 0;
  bool direct = false;
  for (;;) {
    // Version 2 opcodes start at even offsets, so a pad byte follows data of odd length. Skipping
    // it at the top of the loop covers both ways of coming round again.
    if (v2 && (s->tell(s->user) - kHeader) % 2 && (e = Skip(s, fileSize, 1))) return e;
    if (v2) {
      uint16_t word;
      if (ReadFieldsBE(s, "2", &word) != TIB_OK) return TIB_ERROR_FORMAT;
      op = word;
    } else {
      uint8_t byte;
      if (ReadFieldsBE(s, "1", &byte) != TIB_OK) return TIB_ERROR_FORMAT;
      op = byte;
    }
    if (op == 0x90 || op == 0x98) break;
    if (op == 0x9A) {
      direct = true;
      if ((e = Skip(s, fileSize, 4))) return e;
      break;
    }
    // The end of the picture before any bit image.
    if (op == 0xFF) return TIB_ERROR_CONTENT;
    // The walk goes on past these images, but the mark stays, so a plain bit image found later is
    // refused too instead of passing for the picture's first.
    if (op == 0x91 || op == 0x99 || op == 0x9B || op == 0x8200 || op == 0x8201) mark = kUnreadable;
    // The length rule in SkipOpcode would give 0x02FF 2 * 2 = 4 bytes, but the version opcode has
    // only 2.
    if (v2 && op == 0x02FF) {
      if ((e = Skip(s, fileSize, 2))) return e;
      continue;
    }
    if ((e = SkipOpcode(s, fileSize, op, v2))) return e;
  }
  if (mark == kUnreadable) return TIB_ERROR_CONTENT;

  // The pixel map, or a BitMap: row bytes without bit 15, bounds only.
  uint16_t rowWord, bTop, bLeft, bBottom, bRight;
  if (ReadFieldsBE(s, "2 2222", &rowWord, &bTop, &bLeft, &bBottom, &bRight) != TIB_OK) return TIB_ERROR_FORMAT;
  const bool pixelMap = (rowWord & 0x8000) != 0;
  // Bit 15 marks a pixel map and bit 14 is dropped too, so a row has at most 0x3FFF bytes;
  // PictSave keeps to the same limit.
  uint32_t rowBytes = rowWord & 0x3FFF;
  const int32_t width = int32_t(bRight) - int32_t(bLeft), height = int32_t(bBottom) - int32_t(bTop);
  // An empty or reversed rectangle has to stop here, before the signed sizes are cast to unsigned
  // ones.
  if (width <= 0 || height <= 0) return TIB_ERROR_SIZE;
  uint16_t pmVersion = 0, packType = 0, pixelType = 0, pixelSize = 1, components = 1, componentSize = 1;
  uint32_t packSize, hRes = 0, vRes = 0, planeBytes = 0, table, reserved;
  uint32_t layout = TIB_LAYOUT_GREY, channels = 1;
  bool bitmap = !pixelMap, pad = false;
  if (pixelMap) {
    if (ReadFieldsBE(s, "224 44 2222 444", &pmVersion, &packType, &packSize, &hRes, &vRes, &pixelType, &pixelSize,
                     &components, &componentSize, &planeBytes, &table, &reserved) != TIB_OK)
      return TIB_ERROR_FORMAT;
    if (packType == 0 && pixelSize == 32) packType = 4;
    if (packType > 4) return TIB_ERROR_CONTENT;
    if (packType == 4) mark = kPackBits;
    if ((packType == 2 || packType == 4) && components == 3) {
      // Three 8-bit components: rows of 24-bit pixels (planes when packed).
      if (rowBytes % 4) return TIB_ERROR_DATA;
      // The stored row bytes count four bytes a pixel although three are kept: 100 pixels are
      // stored as 400 and become 300, which the row check below expects.
      rowBytes = rowBytes / 4 * 3;
      pixelSize = 24;
    }
    if (packType == 0 || packType == 3) mark = kPackBits;
    if (pixelSize == 1) return TIB_ERROR_FORMAT;
    // A nonzero value here overrides the pixel size and is taken as bits: 24 with 8-bit components
    // makes 3 components. The zero test on componentSize must come before the remainder.
    if (planeBytes) {
      if (!componentSize || planeBytes % componentSize) return TIB_ERROR_UNSUPPORTED;
      pixelSize = uint16_t(planeBytes);
      components = uint16_t(planeBytes / componentSize);
    }
    if (pixelType == 16) {
      if (!direct) return TIB_ERROR_FORMAT;
      if ((components != 3 && components != 4) || (pixelSize != 16 && pixelSize != 24 && pixelSize != 32) ||
          (componentSize != 5 && componentSize != 8))
        return TIB_ERROR_COLOUR_MODEL;
      channels = components;
      layout = components == 3 ? TIB_LAYOUT_RGB : TIB_LAYOUT_ARGB;
      // 32-bit pixels of three components: a pad byte, then red, green, blue.
      if (pixelSize == 32 && components == 3) pad = true, channels = 4, layout = TIB_LAYOUT_ARGB;
      // 16-bit pixels: a pad bit and three 5-bit components.
      if (pixelSize == 16) pad = true, channels = 4, layout = TIB_LAYOUT_ARGB;
    } else {
      if (direct) return TIB_ERROR_FORMAT;
      if (components != 1 || componentSize != pixelSize ||
          (componentSize != 1 && componentSize != 2 && componentSize != 4 && componentSize != 8))
        return TIB_ERROR_COLOUR_MODEL;
    }
  } else if (direct) {
    return TIB_ERROR_FORMAT;
  }
  uint8_t align;
  // Whole bytes needed for a row, in 64 bits so that the product cannot overflow: 10 pixels of 1
  // bit give 17 / 8 = 2 bytes.
  const uint64_t minimum = (uint64_t(width) * (pixelMap ? pixelSize : 1) + 7) / 8;
  if (!RowAlignment(rowBytes, minimum, &align)) return TIB_ERROR_ROW_BYTES;
  // Bits rectangles hold unpacked rows whatever the pixel map says.
  if (op == 0x90) mark = kUnpacked;
  if (!SetImageSize(image, uint32_t(width), uint32_t(height), &e)) return e;
  TibPixelFormat& f = image->pixelFormat;
  if (pixelMap && pixelSize == 16) {
    f.channelDepths[0] = 1;
    f.channelDepths[1] = f.channelDepths[2] = f.channelDepths[3] = 5;
    if (!SetPixelFormat(&f, 1, 0, 4, align, false, TIB_LAYOUT_ARGB, false, &e)) return e;
  } else if (!SetPixelFormat(&f, 0, uint8_t(pixelMap ? componentSize : 1), uint8_t(channels), align, false, layout,
                             false, &e)) {
    return e;
  }
  if (!SetImageInfo(&image->info, 1, mark, 3, xRes ? xRes : hRes >> 16, yRes ? yRes : vRes >> 16, &e)) return e;
  if (pixelMap && pixelType == 0) {
    // The colour table: seed and flags, then entries of value, red, green, blue.
    uint16_t entries;
    if ((e = Skip(s, fileSize, 6))) return e;
    if (ReadFieldsBE(s, "2", &entries) != TIB_OK) return TIB_ERROR_FORMAT;
    // The file stores the last index, not the count: 255 means 256 entries. The size test below
    // bounds the allocation by what a file of this length could hold.
    const uint32_t count = entries + 1u;
    if (uint64_t(count) * 8 > fileSize) return TIB_ERROR_FORMAT;
    void* block = image->palette.data;
    if (image->callbacks.alloc(&block, uint64_t(count) * 6) != TIB_OK || !block) return TIB_ERROR_BUFFER;
    image->palette.data = block;
    uint8_t* p = static_cast<uint8_t*>(block);
    for (uint32_t i = 0; i < count; i++) {
      uint8_t entry[8];
      if (s->read(s->user, 8, entry) != TIB_OK) return TIB_ERROR_FORMAT;
      std::memcpy(p + 6 * i, entry + 2, 6);
    }
    image->palette.count = count;
    SetPixelFormat(&image->palette.format, 0, 16, 3, 1, false, TIB_LAYOUT_RGB, false, nullptr);
  }
  // Source rectangle, destination rectangle and transfer mode, 8 + 8 + 2 bytes, are not used for
  // the load.
  if ((e = Skip(s, fileSize, 18))) return e;
  if (mark != kUnpacked && mark != kPackBits) return TIB_ERROR_DATA;
  if (flags == 1) return TIB_OK;

  // Rows of fewer than 8 bytes are never packed.
  const bool packed = mark == kPackBits && rowBytes >= 8;
  uint32_t* counts = nullptr;
  if (packed && ResizeBlock(image, &counts, uint64_t(height) * 4)) return TIB_ERROR_BUFFER;
  TibCodecPackbits codec(s, image, &f, counts, 0);
  TibStream* source = s;
  if (packed) {
    e = codec.Init();
    source = codec.GetStream();
  }
  // A BitMap stores 1 for black.
  TibStream inverted = {};
  // The inverter is put around source after the decoder, so it flips unpacked pixels and not
  // PackBits control bytes.
  if (!e && bitmap) {
    if (!OpenInvertingStream(&inverted, source)) e = TIB_ERROR_BUFFER;
    source = &inverted;
  }
  // Only a pad byte is forced opaque; a fourth component is alpha.
  if (!e) e = LoadImageRows(source, image, wanted, false, pad);
  CloseStreamAdapter(&inverted);
  ReleaseBlock(image, &counts);
  return e;
}

TibError PictSave(TibStream* s, TibImage* image, const TibPixelFormat* fileFormat) {
  TibPixelFormat file = fileFormat ? *fileFormat : image->pixelFormat;
  const TibImageInfo info = SaverInfo(image, TIB_FORMAT_PICT);
  const bool automatic = info.compression == 0;
  bool packed = automatic || info.compression == kPackBits;
  TibError e;
  if (!ChooseFileFormat(&file, kPictFormats, 4, nullptr, 0, &e)) return e;
  const uint32_t w = image->width, h = image->height;
  if (w > 65535 || h > 65535) return TIB_ERROR_TOO_LARGE;
  const bool direct = file.channels > 1;
  if (direct && file.channels == 3 && !packed) {
    // Unpacked red, green, blue rows go as 32-bit pixels behind a pad byte.
    file.channels = 4;
    file.layout = TIB_LAYOUT_ARGB;
  }
  const uint32_t bits = BitsPerPixel(&file);
  // Packed 24-bit rows are three planes of one byte a pixel.
  if (direct && bits == 24) file.rowAlign = 1;
  const uint32_t rowBytes = uint32_t(BytesPerLine(&file, w));
  // The row word has 14 bits for the length, and for 24-bit data it counts four bytes a pixel:
  // 4096 pixels take 12288 bytes but would be written as 16384, one over 0x3FFF, so 4095 is the
  // widest.
  if (rowBytes > 0x3FFF || (bits == 24 && uint64_t(rowBytes) * 4 / 3 > 0x3FFF)) return TIB_ERROR_TOO_LARGE;
  uint32_t packType = 0, pixelSize = bits, components = 1, componentSize = bits, rowWord = rowBytes | 0x8000;
  if (bits == 16) {
    // 16-bit rows go unpacked: a pad bit and three 5-bit components.
    packType = 1;
    packed = false;
    components = 3;
    componentSize = 5;
  } else if (bits == 24) {
    packType = 4;
    pixelSize = 32;
    components = 3;
    componentSize = 8;
    rowWord = (rowBytes / 3 * 4) | 0x8000;
  } else if (bits == 32) {
    // Alpha, red, green, blue: packed as four planes a row, or unpacked.
    packType = packed ? 4 : 1;
    components = HasAlpha(&image->pixelFormat) ? 4 : 3;
    componentSize = 8;
  }
  // Rows of fewer than 8 bytes are never packed.
  if (rowBytes < 8) packed = false;
  // Direct pixels use 0x9A packed or not, and the pack type tells which; indexed ones tell by the
  // opcode itself. This must follow the test above, which can clear packed.
  const uint32_t opcode = direct ? 0x9A : packed ? 0x98 : 0x90;
  // One bit per pixel is a BitMap: no pixel map fields, no colour table.
  const bool bitmap = bits == 1;
  if (bitmap) rowWord = rowBytes;

  TibBuffer paletteBuffer;
  InitBuffer(&paletteBuffer);
  TibPalette palette = {};
  uint32_t entries = 0;
  bool invert = true;
  auto word = [](const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; };
  if (!direct) {
    // The colour table in 16-bit red, green, blue, as the file holds it.
    TibPixelFormat rgb;
    SetPixelFormat(&rgb, 0, 16, 3, 1, false, TIB_LAYOUT_RGB, false, nullptr);
    if (!ConvertPaletteTo(&palette, image, &rgb, 1u << bits, &paletteBuffer, &e)) {
      FreeBuffer(&paletteBuffer);
      return e;
    }
    // Entry 0 starts at p and entry 1 at p + 6. With black first and white second the sums are 0
    // and 196605, so invert is set and black pixels are written as 1. entries stays 0 for a
    // BitMap, so no table is written.
    const uint8_t* p = static_cast<const uint8_t*>(palette.data);
    // A BitMap stores 1 for black: the darker of the two indices.
    if (bitmap) invert = word(p) + word(p + 2) + word(p + 4) <= word(p + 6) + word(p + 8) + word(p + 10);
    else entries = 1u << bits;
  }
  const uint8_t zeros[512] = {};
  e = s->seek(s->user, 0, 0);
  if (!e) e = s->write(s->user, sizeof zeros, zeros);
  if (!e) e = WriteFieldsBE(s, "22222 2 22", 0u, 0u, 0u, h, w, 0x0011u, 0x02FFu, 0x0C00u);
  // The 24 bytes of header data. The zero word after w and after h completes a 16.16 fixed-point
  // number.
  if (!e) e = WriteFieldsBE(s, "22 4 4 22 22 4", 0xFFFFu, 0xFFFFu, 0u, 0u, w, 0u, h, 0u, 0u);
  // A clip region covering the picture: its length word 10 counts itself and the 8 bytes of the
  // rectangle.
  if (!e) e = WriteFieldsBE(s, "2 22222", 0x0001u, 10u, 0u, 0u, h, w);
  if (!e) e = WriteFieldsBE(s, "2", opcode);
  if (!e && direct) e = WriteFieldsBE(s, "4", 0x000000FFu);
  if (!e) e = WriteFieldsBE(s, "2 2222", rowWord, 0u, 0u, h, w);
  if (!e && !bitmap)
    e = WriteFieldsBE(s, "224 44 2222 444", 0u, packType, 0u, info.xResolution << 16, info.yResolution << 16,
                      direct ? 16u : 0u, pixelSize, components, componentSize, 0u, 0u, 0u);
  if (!e && entries) {
    e = WriteFieldsBE(s, "42 2", 0u, 0u, entries - 1);
    const uint8_t* p = static_cast<const uint8_t*>(palette.data);
    for (uint32_t i = 0; !e && i < entries; i++)
      e = WriteFieldsBE(s, "2222", i, word(p + 6 * i), word(p + 6 * i + 2), word(p + 6 * i + 4));
  }
  // The palette may point into this buffer, so it is freed only after the table is written; the
  // guarded writes above bring errors here as well.
  FreeBuffer(&paletteBuffer);
  if (!e) e = WriteFieldsBE(s, "2222 2222 2", 0u, 0u, h, w, 0u, 0u, h, w, 0u);
  if (e) return e;

  uint32_t* counts = nullptr;
  if (packed && ResizeBlock(image, &counts, uint64_t(h) * 4)) return TIB_ERROR_BUFFER;
  TibStream* target = s;
  TibStream inverted = {};
  if (bitmap && invert) {
    if (!OpenInvertingStream(&inverted, s)) e = TIB_ERROR_BUFFER;
    target = &inverted;
  }
  if (!e) {
    TibCodecPackbits codec(target, image, &file, counts, 0);
    if (packed) {
      e = codec.Init();
      if (!e) e = SaveImageRows(codec.GetStream(), image, &file, false);
    } else {
      e = SaveImageRows(target, image, &file, false);
    }
  }
  CloseStreamAdapter(&inverted);
  ReleaseBlock(image, &counts);
  if (e) return e;
  // Version 2 opcodes start on even offsets.
  if ((s->tell(s->user) - kHeader) % 2 && (e = WriteFieldsBE(s, "1", 0u))) return e;
  return WriteFieldsBE(s, "2", 0x00FFu);
}

}  // namespace tib
