// Layered documents: the flattened composite image of bitmap, grey,
// indexed, RGB and duotone files, raw or PackBits-coded; layers skipped.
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

// Reads and writes a layered document as one flat picture. PsdLoad walks the sections in file
// order, since one section's length leads to the next, and ends at the pixel data; LoadImageRows
// then pulls rows from there, through a PackBits codec and a bit inverter where needed. PsdSave
// settles a file format, derives the colour mode from it, writes the header with empty resource
// and layer sections, and pushes rows through the same kinds of adapter. Loaded duotone data stays
// undecoded in image->extra, with its size in formatData.
constexpr uint32_t kSignature = 0x38425053u;  // "8BPS"
constexpr uint32_t kResource = 0x3842494Du;   // "8BIM"
// formatData: the duotone colour-mode data size (u64), then two zero words.
constexpr uint32_t kDuotoneSizeAt = 0;

enum : uint32_t { kBitmap = 0, kGrey = 1, kIndexed = 2, kRgb = 3, kCmyk = 4, kMultichannel = 7, kDuotone = 8, kLab = 9 };

TibSupportedFormat Row(uint8_t channels, uint32_t layout) {
  return {0, {{1}, {8}, {16}}, 3, channels, 1, kChoiceTrue, layout, kChoiceFalse};
}
const TibSupportedFormat kPsdFormats[] = {Row(1, TIB_LAYOUT_GREY), Row(2, TIB_LAYOUT_GREY_ALPHA),
                                          Row(3, TIB_LAYOUT_RGB), Row(4, TIB_LAYOUT_RGBA)};

// Room for n more bytes behind the stream's position.
bool Fits(TibStream* s, uint64_t fileSize, uint64_t n) {
  // Subtracting after the check of here against fileSize cannot wrap, whereas here + n could. With
  // fileSize 100 and the position at 90, n = 10 fits and n = 11 does not.
  uint64_t here = s->tell(s->user);
  return here <= fileSize && n <= fileSize - here;
}

}  // namespace

bool PsdNameCheck(const char* fileName) { return MatchFileSuffix(fileName, ".PSD"); }

bool PsdHeaderCheck(TibStream* s) {
  uint32_t signature = 0;
  uint16_t version = 0;
  if (s->seek(s->user, 0, 0) != TIB_OK) return false;
  bool ok = ReadFieldsBE(s, "42", &signature, &version) == TIB_OK && signature == kSignature && version == 1;
  s->seek(s->user, 0, 0);
  return ok;
}

TibError PsdLoad(TibStream* s, TibImage* image, uint32_t flags, const TibPixelFormat* wanted) {
  TibError e;
  const uint64_t fileSize = GetStreamSize(s);
  if ((e = s->seek(s->user, 0, 0))) return e;
  uint32_t signature, reserved1;
  uint16_t version, reserved2;
  if ((e = ReadFieldsBE(s, "4242", &signature, &version, &reserved1, &reserved2))) return e;
  if (signature != kSignature || version != 1) return TIB_ERROR_HEADER;
  uint16_t channels, depth, mode;
  uint32_t height, width, modeDataLength;
  if ((e = ReadFieldsBE(s, "2442 2 4", &channels, &height, &width, &depth, &mode, &modeDataLength))) return e;

  // Every section must lie in the file before anything is allocated or skipped.
  if (modeDataLength) {
    if (!Fits(s, fileSize, modeDataLength)) return TIB_ERROR_HEADER;
    if (mode == kIndexed) {
      // 768 bytes are 256 reds, then 256 greens, then 256 blues. A plane of 256 bytes is already a
      // multiple of 4, so the row alignment of 4 set below adds no padding.
      if (modeDataLength != 768) return TIB_ERROR_HEADER;
      if ((e = ReadBlock(&image->callbacks, s, 768, &image->palette.data, nullptr))) return e;
      image->palette.count = 256;
      SetPixelFormat(&image->palette.format, 0, 8, 3, 4, true, TIB_LAYOUT_RGB, false, nullptr);
    } else if (mode == kDuotone) {
      uint64_t size;
      if ((e = ReadBlock(&image->callbacks, s, modeDataLength, &image->extra, &size))) return e;
      std::memcpy(image->info.formatData + kDuotoneSizeAt, &size, 8);
      std::memset(image->info.formatData + kDuotoneSizeAt + 8, 0, 8);
    } else {
      return TIB_ERROR_HEADER;
    }
  }
  uint32_t sectionLength, tag;
  if ((e = ReadFieldsBE(s, "4", &sectionLength))) return e;
  if (!Fits(s, fileSize, sectionLength)) return TIB_ERROR_HEADER;
  uint64_t total = 0;
  // The tag is read one step ahead, here and at the end of the loop. When the loop stops, these 4
  // bytes belong to what follows the resources, even if the section is empty, so the seek by -4
  // gives them back.
  if ((e = ReadFieldsBE(s, "4", &tag))) return e;
  while (tag == kResource && total < sectionLength) {
    uint16_t id;
    uint8_t nameLength;
    uint32_t dataSize;
    if ((e = ReadFieldsBE(s, "21", &id, &nameLength))) return e;
    // The length byte and the name together fill an even number of bytes: a length of 0 leaves 1
    // byte to skip, 3 leaves 3 and 4 leaves 5.
    const uint32_t nameBytes = nameLength % 2 ? nameLength : nameLength + 1u;
    if (!Fits(s, fileSize, nameBytes + 4u)) return TIB_ERROR_HEADER;
    if ((e = s->seek(s->user, nameBytes, 1))) return e;
    if ((e = ReadFieldsBE(s, "4", &dataSize))) return e;
    const uint64_t padded = uint64_t(dataSize) + (dataSize & 1);
    if (!Fits(s, fileSize, padded)) return TIB_ERROR_HEADER;
    if ((e = s->seek(s->user, int64_t(padded), 1))) return e;
    // The 11 covers tag (4), id (2), name length (1) and data size (4). An unnamed resource with 5
    // data bytes adds 6 + 1 + 11 = 18. The sum must hit sectionLength exactly, or the load ends
    // with TIB_ERROR_SECTION.
    total += padded + nameBytes + 11;
    if ((e = ReadFieldsBE(s, "4", &tag))) return e;
  }
  if ((e = s->seek(s->user, -4, 1))) return e;
  if (total != sectionLength) return TIB_ERROR_SECTION;
  uint32_t layerLength;
  if ((e = ReadFieldsBE(s, "4", &layerLength))) return e;
  // A negative length counts by its magnitude. Widening to 64 bits first keeps the negation of the
  // lowest 32-bit value, giving 2147483648, from overflowing.
  const int64_t signedLength = int32_t(layerLength);
  const uint64_t layers = uint64_t(signedLength < 0 ? -signedLength : signedLength);
  if (!Fits(s, fileSize, layers)) return TIB_ERROR_HEADER;
  if ((e = s->seek(s->user, int64_t(layers), 1))) return e;
  uint16_t compression;
  if ((e = ReadFieldsBE(s, "2", &compression))) return e;

  if (mode == kCmyk || mode == kMultichannel || mode == kLab) return TIB_ERROR_COLOUR_SPACE;
  if (mode != kBitmap && mode != kGrey && mode != kIndexed && mode != kRgb && mode != kDuotone)
    return TIB_ERROR_COLOUR_MODEL;
  uint32_t layout;
  if (mode == kRgb) {
    if (channels != 3 && channels != 4) return TIB_ERROR_COLOUR_MODEL;
    layout = channels == 3 ? TIB_LAYOUT_RGB : TIB_LAYOUT_RGBA;
  } else {
    if (channels != 1 && channels != 2) return TIB_ERROR_COLOUR_MODEL;
    layout = channels == 1 ? TIB_LAYOUT_GREY : TIB_LAYOUT_GREY_ALPHA;
  }
  if (depth != 1 && depth != 8 && depth != 16) return TIB_ERROR_COLOUR_MODEL;
  if (!SetImageSize(image, width, height, &e)) return e;
  if (!SetPixelFormat(&image->pixelFormat, 0, uint8_t(depth), uint8_t(channels), 1, true, layout, false, &e)) return e;
  // The file's 0 (raw) and 1 (PackBits) become the library's 1 and 2; PsdSave subtracts the 1
  // again. Size, format and info are set before the compression is judged, so they are filled in
  // even when the pixels are refused.
  if (!SetImageInfo(&image->info, 1, compression + 1u, 3, 0, 0, &e)) return e;
  if (compression == 2 || compression == 3) return TIB_ERROR_CONTENT;
  if (compression > 1) return TIB_ERROR_DATA;
  if (flags == 1) return TIB_OK;

  uint32_t* counts = nullptr;
  if (compression == 1) {
    // One count per row and channel, 2 bytes in the file but 4 in memory: 3 channels of 100 rows
    // make 300 entries, 600 bytes to find in the file and 1200 to allocate.
    const uint64_t entries = uint64_t(channels) * height;
    if (!Fits(s, fileSize, 2 * entries)) return TIB_ERROR_HEADER;
    if (ResizeBlock(image, &counts, entries * 4)) return TIB_ERROR_BUFFER;
  }
  TibCodecPackbits codec(s, image, &image->pixelFormat, counts, 1);
  TibStream* source = s;
  if (compression == 1) {
    e = codec.Init();
    source = codec.GetStream();
  }
  // Bitmap files store 1 for black.
  TibStream inverted = {};
  if (!e && mode == kBitmap) {
    // The inverter sits on top of the codec, so it flips decoded samples and not the run-length
    // codes.
    if (!OpenInvertingStream(&inverted, source)) e = TIB_ERROR_BUFFER;
    source = &inverted;
  }
  if (!e) e = LoadImageRows(source, image, wanted, false, false);
  CloseStreamAdapter(&inverted);
  ReleaseBlock(image, &counts);
  return e;
}

TibError PsdSave(TibStream* s, TibImage* image, const TibPixelFormat* fileFormat) {
  TibPixelFormat file = fileFormat ? *fileFormat : image->pixelFormat;
  TibError e;
  if (!ChooseFileFormat(&file, kPsdFormats, 4, nullptr, 0, &e)) return e;
  if (image->width > 65535 || image->height > 65535) return TIB_ERROR_TOO_LARGE;
  const TibImageInfo info = SaverInfo(image, TIB_FORMAT_PSD);
  uint64_t duotone;
  std::memcpy(&duotone, info.formatData + kDuotoneSizeAt, 8);

  uint32_t mode;
  const bool alpha = HasAlpha(&file);
  // The order of tests matters: a 1-bit single-channel file is a bitmap even when the image has a
  // palette, and 16-bit samples with a palette are written as grey without it.
  if (file.channels == 1 && file.depth == 1) mode = kBitmap;
  else if (file.channels >= 3 || (file.channels == 2 && !alpha)) mode = kRgb;
  else if (image->palette.count == 0 || file.depth == 16) mode = kGrey;
  else if (duotone) return TIB_ERROR_COLOUR_SPACE;
  else mode = kIndexed;

  TibBuffer paletteBuffer;
  InitBuffer(&paletteBuffer);
  TibPalette palette = {};
  if (mode == kIndexed) {
    TibPixelFormat planes;
    SetPixelFormat(&planes, 0, 8, 3, 4, true, TIB_LAYOUT_RGB, false, nullptr);
    if (!ConvertPaletteTo(&palette, image, &planes, 256, &paletteBuffer, &e)) {
      FreeBuffer(&paletteBuffer);
      return e;
    }
  }
  // Raw (code 1) or PackBits (code 2), PackBits for 8-bit samples only.
  uint32_t code = info.compression;
  // Code 0 leaves the choice to the saver: 8-bit samples get PackBits, others go raw. The next
  // line turns anything but PackBits at 8 bits into raw, so a request for 2 at 16 bits ends as 1,
  // and a bitmap never meets the codec.
  if (code == 0) code = file.depth == 8 ? 2 : 1;
  if (code != 2 || file.depth != 8) code = 1;

  e = s->seek(s->user, 0, 0);
  if (!e)
    e = WriteFieldsBE(s, "4242 2442 2 4", kSignature, 1u, 0u, 0u, uint32_t(file.channels), image->height, image->width,
                      uint32_t(file.depth), mode, mode == kIndexed ? 768u : 0u);
  if (!e && mode == kIndexed) e = s->write(s->user, 768, palette.data);
  FreeBuffer(&paletteBuffer);
  if (!e) e = WriteFieldsBE(s, "44 2", 0u, 0u, code - 1);
  if (e) return e;

  TibStream* target = s;
  TibStream inverted = {};
  if (mode == kBitmap) {
    if (!OpenInvertingStream(&inverted, s)) return TIB_ERROR_BUFFER;
    target = &inverted;
  }
  if (code == 2) {
    uint32_t* counts = nullptr;
    if (ResizeBlock(image, &counts, uint64_t(file.channels) * image->height * 4)) {
      CloseStreamAdapter(&inverted);
      return TIB_ERROR_BUFFER;
    }
    {
      // The inner scope destroys the codec while its counts and the target stream still exist.
      TibCodecPackbits codec(target, image, &file, counts, 1);
      e = codec.Init();
      if (!e) e = SaveImageRows(codec.GetStream(), image, &file, false);
    }
    ReleaseBlock(image, &counts);
  } else {
    e = SaveImageRows(target, image, &file, false);
  }
  CloseStreamAdapter(&inverted);
  return e;
}

}  // namespace tib
