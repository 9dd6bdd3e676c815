// Windows and OS/2 bitmaps: uncompressed, RLE8, RLE4 and bit-field files.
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

// The image's compression codes (the file's codes plus one).
enum : uint32_t { kAuto = 0, kNone = 1, kRle8 = 2, kRle4 = 3, kBitFields = 4 };

uint32_t Bits(uint32_t v) { return uint32_t(__builtin_popcount(v)); }

// Bits of mask below the lowest set bit of above (all of them when above is 0).
uint32_t BitsBelow(uint32_t mask, uint32_t above) {
  if (above == 0) return Bits(mask);
  // The lowest set bit of above, less one, covers every position under it. For above 0xF800 and
  // mask 0x07E0 that is 0x0800 - 1 = 0x07FF, so all six mask bits count.
  return Bits(mask & ((above & (~above + 1)) - 1));
}

const TibSupportedFormat kBmpFormats[] = {
    {0, {{1}, {4}, {8}}, 3, 1, 4, kChoiceFalse, TIB_LAYOUT_GREY, kChoiceBoth},
    {0, {{8}}, 1, 3, 4, kChoiceFalse, TIB_LAYOUT_BGR, kChoiceBoth},
    {0, {{8}}, 1, 4, 4, kChoiceFalse, TIB_LAYOUT_BGRA, kChoiceBoth},
    {1, {{1, 5, 5, 5}}, 1, 4, 4, kChoiceFalse, TIB_LAYOUT_ARGB, kChoiceBoth},
};
const TibPackedFormat kBmpPacked[] = {
    {16, 4, 4, kChoiceFalse, TIB_LAYOUT_ARGB, kChoiceBoth},
    {16, 3, 4, kChoiceFalse, TIB_LAYOUT_RGB, kChoiceBoth},
    {32, 4, 4, kChoiceFalse, TIB_LAYOUT_ARGB, kChoiceBoth},
    {32, 3, 4, kChoiceFalse, TIB_LAYOUT_RGB, kChoiceBoth},
};

}  // namespace

bool BmpNameCheck(const char* fileName) { return MatchFileSuffix(fileName, ".bmp") || MatchFileSuffix(fileName, ".dib"); }

// The magic reads low byte first, so 0x4D42 is the letters BM and 0x4142 is BA. The stream goes
// back to its start whether or not they match.
bool BmpHeaderCheck(TibStream* s) {
  uint16_t magic = 0;
  if (s->seek(s->user, 0, 0) != TIB_OK) return false;
  bool ok = ReadFieldsLE(s, "2", &magic) == TIB_OK && (magic == 0x4D42 || magic == 0x4142);
  s->seek(s->user, 0, 0);
  return ok;
}

// Works strictly forward: headers, bit masks, palette, then a seek to the pixel data, so the row
// readers at the end start at the current position. Size, format and info are set on the image
// before any pixel is read.
TibError BmpLoad(TibStream* s, TibImage* image, uint32_t flags, const TibPixelFormat* wanted) {
  TibError e;
  if ((e = s->seek(s->user, 0, 0))) return e;
  uint16_t magic;
  uint32_t fileSize, reserved, dataOffset, headerSize;
  if ((e = ReadFieldsLE(s, "24444", &magic, &fileSize, &reserved, &dataOffset, &headerSize))) return e;
  if (magic != 0x4D42 && magic != 0x4142) return TIB_ERROR_HEADER;
  if (headerSize == 64 || headerSize == 108 || headerSize == 124) return TIB_ERROR_HEADER_VERSION;
  if (headerSize != 12 && headerSize != 40) return TIB_ERROR_HEADER;
  int64_t width, height;
  uint16_t planes, bits;
  uint32_t compression = 0, imageSize = 0, xPerMetre = 0, yPerMetre = 0, used, important;
  uint32_t masks[3] = {};
  if (headerSize == 12) {
    uint16_t w, h;
    if ((e = ReadFieldsLE(s, "2222", &w, &h, &planes, &bits))) return e;
    width = w;
    height = h;
  } else {
    uint32_t w, h;
    if ((e = ReadFieldsLE(s, "4422 444444", &w, &h, &planes, &bits, &compression, &imageSize, &xPerMetre, &yPerMetre,
                          &used, &important)))
      return e;
    width = int32_t(w);
    height = int32_t(h);
    // The masks follow the 40-byte header, so they must be consumed before the position is taken
    // as the start of the palette.
    if (compression == 3 && (e = ReadFieldsLE(s, "444", &masks[0], &masks[1], &masks[2]))) return e;
  }
  const uint64_t here = s->tell(s->user);
  if (bits <= 8) {
    // The palette fills the space up to the pixel data, at most 1 << bits
    // entries; data that starts before it leaves no palette.
    const uint32_t entry = headerSize == 12 ? 3 : 4;
    // With a 40-byte header and no masks the position is 54, so a data offset of 1078 gives (1078
    // - 54) / 4 = 256 entries.
    uint64_t count = dataOffset > here ? (dataOffset - here) / entry : 0;
    if (count > (1u << bits)) count = 1u << bits;
    if (!ReadPalette(s, image, uint32_t(count), uint8_t(entry), &e)) return e;
    if (dataOffset >= here && (e = s->seek(s->user, dataOffset, 0))) return e;
  } else if (dataOffset > here && (e = s->seek(s->user, dataOffset, 0))) {
    return e;
  }
  if (width < 0 || width > 0xFFFFFFFFll) return TIB_ERROR_HEADER;
  // A negative height marks rows stored from the top down. The 64-bit type lets even -2147483648
  // be negated without overflow.
  const uint64_t rows = height < 0 ? uint64_t(-height) : uint64_t(height);
  if (!SetImageSize(image, uint32_t(width), uint32_t(rows), &e)) return e;
  // Bit counts above 255 become 0 because the narrowing cast would otherwise wrap, turning 264
  // into a plausible 8.
  if (!FormatFromBitCount(&image->pixelFormat, uint8_t(bits > 255 ? 0 : bits), height > 0, &e)) return e;
  if (!SetImageInfo(&image->info, 1, compression + 1, 1, xPerMetre, yPerMetre, &e)) return e;
  // The image keeps codes one above the file's, leaving 0 for automatic. A file value of
  // 0xFFFFFFFF wraps to 0 and is refused below.
  const uint32_t code = compression + 1;
  if (code == 5 || code == 6) return TIB_ERROR_CONTENT;
  if (code < 1 || code > 4) return TIB_ERROR_DATA;
  // Run-length data exists only for its own bit count.
  if ((code == kRle8 && bits != 8) || (code == kRle4 && bits != 4)) return TIB_ERROR_DATA;
  bool swap = bits == 16;
  if (code == kBitFields) {
    if (bits != 16 && bits != 32) return TIB_ERROR_BIT_COUNT;
    const uint32_t red = bits == 16 ? Bits(masks[0] & 0xFFFF) : Bits(masks[0]);
    // Each channel counts only bits under the one before it, so overlapping masks are not counted
    // twice. Masks 0xF800, 0x07E0 and 0x001F give 5, 6 and 5.
    const uint32_t green = BitsBelow(masks[1], masks[0]), blue = BitsBelow(masks[2], masks[1]);
    const uint32_t total = red + green + blue;
    if (total > bits) return TIB_ERROR_BIT_COUNT;
    TibPixelFormat& f = image->pixelFormat;
    // Bits that no mask claims become a leading alpha channel: 5, 5 and 5 in a 16-bit pixel leave
    // 1, giving a four-channel 1-5-5-5 format.
    const uint32_t alpha = bits - total;
    uint8_t* d = f.channelDepths;
    if (alpha) {
      d[0] = uint8_t(alpha), d[1] = uint8_t(red), d[2] = uint8_t(green), d[3] = uint8_t(blue);
    } else {
      d[0] = uint8_t(red), d[1] = uint8_t(green), d[2] = uint8_t(blue);
    }
    if (!SetPixelFormat(&f, 1, 0, alpha ? 4 : 3, 4, false, alpha ? TIB_LAYOUT_ARGB : TIB_LAYOUT_RGB, height > 0, &e))
      return e;
    swap = true;
  }
  NormalisePixelFormat(&image->pixelFormat);
  // A 32-bit ARGB word stored low byte first is the byte sequence blue, green, red, alpha. Once
  // the channels are whole bytes, naming that order replaces the swap; doing both would reverse
  // them twice.
  if (image->pixelFormat.kind == 0 && image->pixelFormat.depth == 8 && image->pixelFormat.channels == 4) {
    image->pixelFormat.layout = TIB_LAYOUT_BGRA;
    swap = false;
  }
  // A flags value of 1 stops here, with the image described but no pixels loaded.
  if (flags == 1) return TIB_OK;
  if (code == kRle8 || code == kRle4) {
    // The coded rows, read at once, are decoded from memory.
    const uint64_t at = s->tell(s->user), size = GetStreamSize(s);
    const uint64_t coded = size > at ? size - at : 0;
    if (coded > 0xFFFFFFFFu) return TIB_ERROR_TOO_LARGE;
    ImageBlock data(image);
    // An empty remainder still asks for one byte, since a size of 0 is the request that releases a
    // block.
    if (data.Alloc(coded ? coded : 1)) return TIB_ERROR_BUFFER;
    if ((e = ReadAll(s, data.data, coded))) return e;
    TibStream memory;
    if (!OpenMemoryStream(&memory, data.data, uint32_t(coded))) return TIB_ERROR_BUFFER;
    {
      // The inner scope destroys the codec before the memory stream it points to is closed, and
      // the block beneath both goes last.
      TibCodecRleBmp rle(&memory, image, &image->pixelFormat, code == kRle4);
      e = rle.Init();
      if (!e) e = LoadImageRows(rle.GetStream(), image, wanted, swap, true);
    }
    CloseStreamAdapter(&memory);
    return e;
  }
  return LoadImageRows(s, image, wanted, swap, true);
}

// Settles the format and compression first, because header size, palette and offsets depend on
// them. Run-length output is tried in memory after the header is written, and the header is then
// patched to match the outcome.
TibError BmpSave(TibStream* s, TibImage* image, const TibPixelFormat* fileFormat) {
  TibPixelFormat file = fileFormat ? *fileFormat : image->pixelFormat;
  TibError e;
  const TibImageInfo info = SaverInfo(image, TIB_FORMAT_BMP);
  uint32_t code = info.compression;
  if (!ChooseFileFormat(&file, kBmpFormats, 4, kBmpPacked, 4, &e)) return e;
  const uint32_t bits = BitsPerPixel(&file);
  const uint32_t width = image->width, height = image->height;
  // The header stores both sizes as signed 32-bit numbers, and this limit also keeps the later
  // negation of the height in range.
  if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return TIB_ERROR_TOO_LARGE;

  // Bit fields for formats that no plain bit count describes.
  TibPixelFormat standard = {};
  bool bitFields = code == kBitFields;
  // Failure here is no error, hence the null pointer: it only means that the bit count alone
  // cannot describe the format.
  if (!FormatFromBitCount(&standard, uint8_t(bits), file.bottomUp != 0, nullptr) ||
      PixelFormatsDiffer(&standard, &file, kIgnoreRowAlign | kIgnorePlanar | kIgnoreBottomUp))
    bitFields = true;
  if (bitFields && (bits == 16 || bits == 32)) {
    // Equal channels are spelled out one by one, for instance 8, 8, 8, 8, because the masks below
    // are built from channelDepths.
    if (file.kind == 0) {
      for (uint32_t c = 0; c < file.channels; c++) file.channelDepths[c] = file.depth;
      file.kind = 1;
      file.depth = 0;
    }
  } else {
    bitFields = false;
  }
  // Run-length coding only where it exists: RLE8 for 8 bits, RLE4 for 4.
  if (code == kAuto) code = bits == 8 ? kRle8 : bits == 4 ? kRle4 : kNone;
  // A code that does not suit the bit count, or one beyond this format's own range, falls back to
  // plain rows.
  if ((code == kRle8 && bits != 8) || (code == kRle4 && bits != 4) || code > kBitFields) code = kNone;
  if (bitFields) code = kBitFields;
  else if (code == kBitFields) code = kNone;
  const bool rle = code == kRle8 || code == kRle4;
  // Run-length bitmaps cannot be stored top down, so the row order is forced before the height's
  // sign is chosen.
  if (rle) file.bottomUp = 1;

  // The palette in blue, green, red, reserved entries.
  TibBuffer paletteBuffer;
  InitBuffer(&paletteBuffer);
  TibPalette palette = {};
  uint32_t entries = 0;
  if (bits <= 8 && !ReservedBytePalette(image, bits, &palette, &paletteBuffer, &entries, &e)) {
    FreeBuffer(&paletteBuffer);
    return e;
  }
  const uint64_t imageBytes = ImageByteSize(&file, width, height);
  // 54 is the 14-byte file header plus the 40-byte info header. A full 8-bit palette brings it to
  // 54 + 1024 = 1078, which is also the pixel data offset.
  const uint32_t headerBytes = 54 + (bitFields ? 12 : 0) + 4 * entries;
  if (imageBytes + headerBytes > 0xFFFFFFFFu) {
    FreeBuffer(&paletteBuffer);
    return TIB_ERROR_TOO_LARGE;
  }
  uint32_t xRes = info.xResolution, yRes = info.yResolution;
  if (info.resolutionUnit == 3) {
    // Per inch into per metre.
    xRes = uint32_t(xRes / 0.0254 + 0.5);
    yRes = uint32_t(yRes / 0.0254 + 0.5);
  }
  const int32_t signedHeight = file.bottomUp ? int32_t(height) : -int32_t(height);
  e = s->seek(s->user, 0, 0);
  if (!e)
    e = WriteFieldsLE(s, "24444 4422 444444", 0x4D42u, uint32_t(imageBytes + headerBytes), 0u, headerBytes, 40u,
                      width, uint32_t(signedHeight), 1u, bits, code - 1, uint32_t(imageBytes), xRes, yRes, entries, 0u);
  if (!e && bitFields) {
    const bool alpha = file.channels == 4;
    const uint32_t R = file.channelDepths[alpha ? 1 : 0], G = file.channelDepths[alpha ? 2 : 1],
                   B = file.channelDepths[alpha ? 3 : 2];
    // Depths 5, 6, 5 give 0xF800, 0x07E0 and 0x001F. Alpha gets no mask; BmpLoad recovers it from
    // the unclaimed bits.
    e = WriteFieldsLE(s, "444", ((1u << R) - 1) << (G + B), ((1u << G) - 1) << B, (1u << B) - 1);
  }
  if (!e && entries) e = s->write(s->user, 4 * entries, palette.data);
  FreeBuffer(&paletteBuffer);
  if (e) return e;

  if (rle) {
    // Coded into a block of the plain size; rows that do not shrink are
    // written plain instead.
    ImageBlock coded(image);
    if (coded.Alloc(imageBytes ? imageBytes : 1)) return TIB_ERROR_BUFFER;
    TibStream target;
    // The stream is no larger than the plain image, so coded rows that would outgrow it run into
    // its end and trigger the plain fallback.
    if (!OpenMemoryStream(&target, coded.data, uint32_t(imageBytes))) return TIB_ERROR_BUFFER;
    TibError c;
    {
      TibCodecRleBmp codec(&target, image, &file, code == kRle4);
      c = codec.Init();
      if (!c) c = SaveImageRows(codec.GetStream(), image, &file, true);
    }
    const uint64_t codedBytes = target.tell(target.user);
    CloseStreamAdapter(&target);
    if (c == TIB_OK) {
      if ((e = s->write(s->user, uint32_t(codedBytes), coded.data))) return e;
      // Offset 2 holds the file size, written earlier for plain rows and now replaced with the
      // coded total. The last seek leaves the stream at the file's end.
      if ((e = s->seek(s->user, 2, 0))) return e;
      if ((e = WriteFieldsLE(s, "4", uint32_t(codedBytes + headerBytes)))) return e;
      return s->seek(s->user, int64_t(codedBytes + headerBytes), 0);
    }
    // Only running out of room leads to plain rows; other errors are returned.
    if (c != TIB_ERROR_STREAM_END) return c;
    // Offset 30 is the compression field, and 0 there means plain. The file size already fits
    // plain rows, so only the position must return to the pixel data.
    if ((e = s->seek(s->user, 30, 0))) return e;
    if ((e = WriteFieldsLE(s, "4", 0u))) return e;
    if ((e = s->seek(s->user, headerBytes, 0))) return e;
  }
  return SaveImageRows(s, image, &file, true);
}

}  // namespace tib
