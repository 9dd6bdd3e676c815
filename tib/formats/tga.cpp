// Truevision TGA files: colour-mapped, true-colour and grey, raw and
// run-length coded.
#include <cstring>

#include "tib/codecs/run_length.h"
#include "tib/convert.h"
#include "tib/formats/formats.h"
#include "tib/library.h"
#include "tib/pixel_format.h"
#include "tib/rows.h"
#include "tib/streams.h"

namespace tib {

namespace {

// Handles a format without a leading signature, so TgaHeaderCheck goes by a plausible type and
// depth, tests that TgaLoad repeats. TgaLoad takes the 18-byte header, the id, the colour map and
// the pixels in file order, fills the palette and pixel format on the way, and has LoadImageRows
// fetch the rows, through a run-length codec for the coded types. TgaSave derives the type and
// descriptor from the chosen format, writes header and palette, then sends the rows out by the
// matching route.
bool KnownDepth(uint32_t bits) { return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32; }

bool KnownType(uint32_t type) {
  return type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11 || type == 32 || type == 33;
}

// A 15-bit value is stored in a 16-bit word whose top bit means nothing.
uint8_t StoredBits(uint8_t bits) { return bits == 15 ? 16 : bits; }

const TibSupportedFormat kTgaFormats[] = {
    {0, {{8}}, 1, 1, 1, kChoiceFalse, TIB_LAYOUT_GREY, kChoiceBoth},
    {0, {{8}}, 1, 3, 1, kChoiceFalse, TIB_LAYOUT_BGR, kChoiceBoth},
    {0, {{8}}, 1, 4, 1, kChoiceFalse, TIB_LAYOUT_BGRA, kChoiceBoth},
    {1, {{1, 5, 5, 5}}, 1, 4, 1, kChoiceFalse, TIB_LAYOUT_ARGB, kChoiceBoth},
};

}  // namespace

bool TgaNameCheck(const char* fileName) { return MatchFileSuffix(fileName, ".TGA"); }

bool TgaHeaderCheck(TibStream* s) {
  uint8_t head[18];
  if (s->seek(s->user, 0, 0) != TIB_OK) return false;
  bool ok = s->read(s->user, 18, head) == TIB_OK;
  s->seek(s->user, 0, 0);
  // A picture of a known type and depth: a header of zeros is no TGA.
  return ok && head[1] <= 1 && KnownType(head[2]) && KnownDepth(head[16]);
}

TibError TgaLoad(TibStream* s, TibImage* image, uint32_t flags, const TibPixelFormat* wanted) {
  TibError e;
  if ((e = s->seek(s->user, 0, 0))) return e;
  uint8_t idLength, mapType, type, entryBits, depth, descriptor;
  uint16_t firstIndex, mapLength, xOrigin, yOrigin, width, height;
  if ((e = ReadFieldsLE(s, "111 221 2222 11", &idLength, &mapType, &type, &firstIndex, &mapLength, &entryBits,
                        &xOrigin, &yOrigin, &width, &height, &depth, &descriptor)))
    return e;
  if ((e = s->seek(s->user, idLength, 1))) return e;
  // In the descriptor, 0x10 marks right-to-left rows, 0x20 top-down rows, and the low four bits
  // count alpha bits: 0x28 is top-down with 8.
  if (descriptor & 0x10) return TIB_ERROR_RIGHT_TO_LEFT;
  const bool bottomUp = !(descriptor & 0x20);
  const uint8_t alphaBits = descriptor & 15;
  // Of the known types, 1 to 3 are raw and give 1, 9 to 11 are run-length coded and give 2, and 32
  // and 33 give 3 and 4. The last two are refused below, but after size and info are set.
  const uint32_t code = type == 0 ? 1 : type >= 32 ? type - 29 : type >= 9 ? 2 : 1;
  // Type 0 succeeds with just the info set; size, palette and pixel format stay untouched.
  if (type == 0) return SetImageInfo(&image->info, 1, 1, 3, 0, 0, &e) ? TibError(TIB_OK) : e;
  if (mapType > 1) return TIB_ERROR_HEADER;
  // The map lies between the id and the pixels, so it is read whatever the picture type. A first
  // index of 16 with 240 entries gives a palette of 256, with the file's data placed from entry 16
  // on.
  if (mapType == 1 && uint32_t(firstIndex) + mapLength > 0) {
    // Colour map entries of 15, 16, 24 or 32 bits; those below the first
    // index are zero.
    if (entryBits != 15 && entryBits != 16 && entryBits != 24 && entryBits != 32) return TIB_ERROR_BIT_COUNT;
    const uint8_t stored = StoredBits(entryBits);
    const uint32_t entryBytes = (stored + 7u) / 8;
    const uint32_t count = uint32_t(firstIndex) + mapLength;
    // The entries' own size says what they hold: the pixels' alpha bits
    // do not describe them.
    TibPixelFormat entry = {};
    if (!FormatFromDepthAndAlpha(&entry, entryBits == 32 ? 8 : 0, stored, false, &e)) return e;
    entry.rowAlign = 1;
    uint64_t bytes = ImageByteSize(&entry, count, 1);
    // The block must hold count whole entries whatever ImageByteSize returns, as the read below
    // ends at exactly count * entryBytes.
    if (bytes < uint64_t(count) * entryBytes) bytes = uint64_t(count) * entryBytes;
    void* block = image->palette.data;
    if (image->callbacks.alloc(&block, bytes) != TIB_OK || (bytes && !block)) return TIB_ERROR_BUFFER;
    // The image takes the block before the read, so after a failed read the image still holds it.
    image->palette.data = block;
    std::memset(block, 0, bytes);
    if ((e = ReadAll(s, static_cast<uint8_t*>(block) + uint64_t(firstIndex) * entryBytes,
                     uint64_t(mapLength) * entryBytes)))
      return e;
    image->palette.count = count;
    image->palette.format = entry;
    NormalisePixelFormat(&image->palette.format);
  }
  if (!KnownType(type)) return TIB_ERROR_COLOUR_MODEL;
  if (!KnownDepth(depth)) return TIB_ERROR_BIT_COUNT;
  if (!SetImageSize(image, width, height, &e)) return e;
  if (!FormatFromDepthAndAlpha(&image->pixelFormat, depth == 15 ? 0 : alphaBits, StoredBits(depth), bottomUp, &e))
    return e;
  NormalisePixelFormat(&image->pixelFormat);
  if (!SetImageInfo(&image->info, 1, code, 3, 0, 0, &e)) return e;
  if (type >= 32) return TIB_ERROR_CONTENT;
  if (flags == 1) return TIB_OK;
  // Alpha bits the file states are kept; without them the fourth channel
  // is padding and comes out opaque.
  const bool opaque = alphaBits == 0 || depth == 15;
  if (type >= 9) {
    TibCodecRleTga rle(s, image, &image->pixelFormat);
    if ((e = rle.Init())) return e;
    return LoadImageRows(rle.GetStream(), image, wanted, true, opaque);
  }
  return LoadImageRows(s, image, wanted, true, opaque);
}

TibError TgaSave(TibStream* s, TibImage* image, const TibPixelFormat* fileFormat) {
  TibPixelFormat file = fileFormat ? *fileFormat : image->pixelFormat;
  TibError e;
  if (!ChooseFileFormat(&file, kTgaFormats, 4, nullptr, 0, &e)) return e;
  if (image->width > 65535 || image->height > 65535) return TIB_ERROR_TOO_LARGE;
  const uint32_t alphaBits = AlphaDepth(&file);
  const uint8_t descriptor = uint8_t(alphaBits | (file.bottomUp ? 0 : 0x20));
  const TibImageInfo info = SaverInfo(image, TIB_FORMAT_TGA);
  const bool palette = image->palette.count > 0 && file.channels == 1;
  const bool single = file.channels == 1 && BitsPerPixel(&file) <= 8;
  uint32_t type;
  // With compression 0 the saver decides: one channel of at most 8 bits is run-length coded, while
  // colour is written raw as type 2. A 2 asks for the run-length types 9 to 11, and other values
  // give the raw types 1 to 3.
  if (info.compression == 0 && single) type = palette ? 9 : 11;
  else if (info.compression != 2) type = file.channels == 1 ? (palette ? 1 : 3) : 2;
  else type = file.channels == 1 ? (palette ? 9 : 11) : 10;

  // The palette in blue, green, red (and alpha) entries.
  TibBuffer paletteBuffer;
  InitBuffer(&paletteBuffer);
  TibPalette table = {};
  uint32_t entryBits = 0;
  if (palette) {
    TibPixelFormat entry;
    const bool alpha = HasAlpha(&image->palette.format);
    SetPixelFormat(&entry, 0, 8, alpha ? 4 : 3, 1, false, alpha ? TIB_LAYOUT_BGRA : TIB_LAYOUT_BGR, false, nullptr);
    // The header's map length field has 16 bits, hence the cap.
    const uint32_t count = image->palette.count > 65535 ? 65535 : image->palette.count;
    if (!ConvertPaletteTo(&table, image, &entry, count, &paletteBuffer, &e)) {
      FreeBuffer(&paletteBuffer);
      return e;
    }
    entryBits = BitsPerPixel(&entry);
  }
  e = s->seek(s->user, 0, 0);
  if (!e)
    e = WriteFieldsLE(s, "111 221 2222 11", 0u, palette ? 1u : 0u, type, 0u, palette ? table.count : 0u, entryBits, 0u,
                      0u, image->width, image->height, BitsPerPixel(&file), uint32_t(descriptor));
  // entryBits is 24 or 32 here, so 256 entries of 24 bits make 768 bytes. The buffer is freed
  // after this write and before e is tested, so a failed write does not leak it.
  if (!e && palette) e = s->write(s->user, table.count * entryBits / 8, table.data);
  FreeBuffer(&paletteBuffer);
  if (e) return e;
  if (type >= 9) {
    TibCodecRleTga rle(s, image, &file);
    if ((e = rle.Init())) return e;
    return SaveImageRows(rle.GetStream(), image, &file, true);
  }
  return SaveImageRows(s, image, &file, true);
}

}  // namespace tib
