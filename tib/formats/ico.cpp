// Icon and cursor files: a directory of bitmap or PNG entries, one loaded
// or saved by the wanted index.
#include <cstring>

#include "tib/channels.h"
#include "tib/convert.h"
#include "tib/formats/formats.h"
#include "tib/library.h"
#include "tib/pixel_format.h"
#include "tib/rows.h"
#include "tib/streams.h"

namespace tib {

namespace {

// Loads and saves one entry of an icon or cursor directory; both kinds share Load and Save and
// differ in the type word and in two directory fields. Load finds the wanted entry and either
// passes it to the PNG handler through a window on the stream or reads a bitmap whose one-bit mask
// becomes an alpha channel. Save appends the entry's data behind everything the stream holds,
// writes its directory slot with a size of 0, and fills in the size once the data is out. The
// wanted index, entry kind and hot spot travel in the image's info, so they are guarded while the
// PNG handler runs.
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// formatData of cursors: the hot spot, x then y.
constexpr uint32_t kHotSpotAt = 0;
// Values of info.compression: how an entry is stored, or kAuto to let Save choose by the bit
// count.
enum : uint32_t { kAuto = 0, kBitmapEntry = 1, kPngEntry = 2 };

// The first four file bytes as one little-endian word: a zero word, then 1 for icons or 2 for
// cursors.
uint32_t TypeWord(bool icon) { return icon ? 0x00010000u : 0x00020000u; }

// One bit for each pixel, with rows padded to 32 bits: a width of 32 takes 4 bytes a row, a width
// of 33 takes 8.
uint64_t MaskBytes(uint32_t width, uint32_t height) { return uint64_t(height) * ((uint64_t(width) + 31) / 32 * 4); }

// Runs a PNG load or save of the entry with the fields the directory owns
// cleared, and puts them back afterwards.
struct PngEntryFields {
  // The index counts directory entries, not images inside the PNG, so the PNG handler must see 0.
  explicit PngEntryFields(TibImage* image) : image(image), info(image->info) {
    image->info.wantedIndex = 0;
    image->info.compression = 0;
    std::memset(image->info.formatData, 0, sizeof image->info.formatData);
  }
  // Only these three fields are restored; whatever else the PNG handler put into the info stays.
  ~PngEntryFields() {
    image->info.wantedIndex = info.wantedIndex;
    image->info.compression = info.compression;
    std::memcpy(image->info.formatData, info.formatData, sizeof info.formatData);
  }
  TibImage* image;
  TibImageInfo info;
};

// Writes zeros from the stream's end up to position at.
TibError FillTo(TibStream* s, uint64_t at) {
  const uint64_t size = GetStreamSize(s);
  // A position inside the stream is only sought, so existing bytes are kept. Either way the stream
  // ends up at the position asked for.
  if (at <= size) return s->seek(s->user, int64_t(at), 0);
  if (TibError e = s->seek(s->user, 0, 2)) return e;
  const uint8_t zeros[256] = {};
  for (uint64_t left = at - size; left > 0;) {
    // A gap of 600 bytes goes out as 256, 256 and 88.
    uint32_t n = left < sizeof zeros ? uint32_t(left) : uint32_t(sizeof zeros);
    if (TibError e = s->write(s->user, n, zeros)) return e;
    left -= n;
  }
  return TIB_OK;
}

// Rows are padded to 4 bytes and stored bottom-up. The formats with grey and alpha stand for an
// index or grey plus the mask; Save takes the alpha off again before it writes the colour rows.
const TibSupportedFormat kIcoFormats[] = {
    {0, {{1}, {4}, {8}}, 3, 1, 4, kChoiceFalse, TIB_LAYOUT_GREY, kChoiceTrue},
    {0, {{1}, {4}, {8}}, 3, 2, 4, kChoiceFalse, TIB_LAYOUT_GREY_ALPHA, kChoiceTrue},
    {0, {{8}}, 1, 3, 4, kChoiceFalse, TIB_LAYOUT_BGR, kChoiceTrue},
    {0, {{8}}, 1, 4, 4, kChoiceFalse, TIB_LAYOUT_BGRA, kChoiceTrue},
};

TibError Load(TibStream* s, TibImage* image, uint32_t flags, const TibPixelFormat* wanted, bool icon) {
  TibError e;
  const uint64_t fileSize = GetStreamSize(s);
  if ((e = s->seek(s->user, 0, 0))) return e;
  uint32_t type;
  uint16_t count;
  if ((e = ReadFieldsLE(s, "42", &type, &count))) return e;
  if (type != TypeWord(icon)) return TIB_ERROR_HEADER;
  // The wanted entry must exist before it is read.
  if (image->info.wantedIndex >= count) {
    image->info.subImageCount = count;
    return TIB_ERROR_INDEX;
  }
  // Behind the 6-byte header each entry takes 16 bytes, so entry 2 starts at 6 + 32 = 38.
  if ((e = s->seek(s->user, int64_t(6 + 16 * uint64_t(image->info.wantedIndex)), 0))) return e;
  uint8_t width, height, colours, reserved;
  uint16_t planesOrX, bitsOrY;
  uint32_t dataSize, dataOffset;
  // The two middle words depend on the kind of file: planes and bit count for icons, hot spot x
  // and y for cursors.
  if ((e = ReadFieldsLE(s, "1111 22 44", &width, &height, &colours, &reserved, &planesOrX, &bitsOrY, &dataSize,
                        &dataOffset)))
    return e;
  // Entry data lies behind the directory and inside the file.
  const uint64_t directoryEnd = 6 + 16 * uint64_t(count);
  // The sum is taken in 64 bits so that it cannot wrap. At least 8 bytes are needed for the
  // signature test that follows.
  if (dataOffset < directoryEnd || uint64_t(dataOffset) + dataSize > fileSize || dataSize < 8)
    return TIB_ERROR_HEADER;
  if ((e = s->seek(s->user, dataOffset, 0))) return e;
  uint8_t head[8];
  if ((e = s->read(s->user, 8, head))) return e;
  // The entry's first bytes decide how it is stored; no directory field tells.
  if (std::memcmp(head, kPngSignature, 8) == 0) {
    TibStream window;
    if (!OpenWindowStream(&window, s, dataOffset, dataSize)) return TIB_ERROR_BUFFER;
    {
      // The scope must close before the lines below it: the destructor puts back the caller's
      // compression and formatData and would otherwise undo the values set for this entry.
      PngEntryFields fields(image);
      e = TibImageLoad(TIB_FORMAT_PNG, &window, image, flags, wanted);
    }
    CloseStreamAdapter(&window);
    // Replaces the PNG's own image count with that of the directory.
    image->info.subImageCount = count;
    image->info.compression = kPngEntry;
    if (!icon) {
      // A hot spot coordinate is kept as one byte, enough for positions 0 to 255 in an image of at
      // most 256 pixels a side.
      image->info.formatData[kHotSpotAt] = uint8_t(planesOrX);
      image->info.formatData[kHotSpotAt + 1] = uint8_t(bitsOrY);
    }
    return e;
  }

  if ((e = s->seek(s->user, dataOffset, 0))) return e;
  uint32_t headerSize, headerWidth, headerHeight, compression, imageSize, xPerMetre, yPerMetre, used, important;
  uint16_t planes, bits;
  if ((e = ReadFieldsLE(s, "4 4422 444444", &headerSize, &headerWidth, &headerHeight, &planes, &bits, &compression,
                        &imageSize, &xPerMetre, &yPerMetre, &used, &important)))
    return e;
  // The palette follows the header, whatever its size.
  if (headerSize < 40 || uint64_t(dataOffset) + headerSize > fileSize) return TIB_ERROR_HEADER;
  // Seeking by the stated header size steps over the extra fields of headers longer than 40 bytes.
  if ((e = s->seek(s->user, int64_t(dataOffset) + headerSize, 0))) return e;
  uint32_t entries = 0;
  if (bits <= 8) {
    // A colour count of 0 means the full palette, and 8-bit entries take 256 whatever the
    // directory says. With 4 bits, 0 gives 16 entries, 10 gives 10, and 200 is cut to 16.
    entries = bits == 8 || colours == 0 ? 1u << bits : colours;
    if (entries > (1u << bits)) entries = 1u << bits;
  }
  if (!ReadPalette(s, image, entries, 4, &e)) return e;
  // The size comes from the directory, where 0 stands for 256. The bitmap header's height is no
  // use directly, as it covers the colour rows and the mask together.
  if (!SetImageSize(image, width ? width : 256u, height ? height : 256u, &e)) return e;
  // Larger counts are turned into 0 before the cast; otherwise 264 would be cut down to 8 and pass
  // as a valid depth.
  if (!FormatFromBitCount(&image->pixelFormat, uint8_t(bits > 255 ? 0 : bits), true, &e)) return e;
  if (!SetImageInfo(&image->info, count, kBitmapEntry, 3, 0, 0, &e)) return e;
  if (!icon) {
    image->info.formatData[kHotSpotAt] = uint8_t(planesOrX);
    image->info.formatData[kHotSpotAt + 1] = uint8_t(bitsOrY);
  }
  if (image->pixelFormat.kind != 0) return TIB_ERROR_UNSUPPORTED;
  // Entries of up to 24 bits get one channel more for the mask: index or
  // grey with alpha, or BGRA. A header load tells the same format.
  const TibPixelFormat colour = image->pixelFormat;
  TibPixelFormat withAlpha = colour;
  if (colour.channels < 4) {
    withAlpha.channels++;
    withAlpha.layout = colour.layout == TIB_LAYOUT_BGR ? TIB_LAYOUT_BGRA : TIB_LAYOUT_GREY_ALPHA;
  }
  image->pixelFormat = withAlpha;
  // The header, palette, format and info are complete at this point.
  if (flags == 1) return TIB_OK;

  const uint32_t w = image->width, h = image->height;
  // The colour rows come first in the entry and the mask follows them at once, so both are read in
  // that order.
  const uint64_t colourBytes = ImageByteSize(&colour, w, h), maskBytes = MaskBytes(w, h);
  ImageBlock rows(image), mask(image);
  if (rows.Alloc(colourBytes) || mask.Alloc(maskBytes)) return TIB_ERROR_BUFFER;
  if ((e = ReadAll(s, rows.data, colourBytes))) return e;
  if ((e = ReadAll(s, mask.data, maskBytes))) return e;
  // In the file a set bit means transparent. Inverted, a set bit means opaque and can be copied as
  // alpha.
  for (uint64_t i = 0; i < maskBytes; i++) mask.bytes()[i] = uint8_t(~mask.bytes()[i]);
  TibPixelFormat maskFormat;
  SetPixelFormat(&maskFormat, 0, 1, 1, 4, false, TIB_LAYOUT_GREY, true, nullptr);

  if (colour.channels == 4) {
    // 32-bit entries carry their own alpha, unless it is all zero: then the
    // mask gives it.
    bool anyAlpha = false;
    // The search stops at the first alpha byte that is not zero.
    const uint64_t bpl = BytesPerLine(&colour, w);
    for (uint32_t y = 0; y < h && !anyAlpha; y++)
      for (uint32_t x = 0; x < w && !anyAlpha; x++) anyAlpha = rows.bytes()[bpl * y + 4 * uint64_t(x) + 3] != 0;
    if (!anyAlpha && (e = CopyChannel(mask.data, &maskFormat, 0, rows.data, &colour, 3, w, h))) return e;
    mask.Free();
    return LoadImageRowsFromBlock(rows.data, colourBytes, image, wanted, true, false);
  }
  // The mask needs a channel to go into, so the rows are first widened by one channel and the mask
  // is then copied into the last one.
  const uint64_t bytes = ImageByteSize(&withAlpha, w, h);
  ImageBlock combined(image);
  if (combined.Alloc(bytes)) return TIB_ERROR_BUFFER;
  // Indices stay indices: no palette takes part here.
  if ((e = ConvertPixels(&image->callbacks, rows.data, &colour, nullptr, combined.data, &withAlpha, nullptr, w, h, false)))
    return e;
  // Each block is given back as soon as it has been used, which keeps the memory held at one time
  // down.
  rows.Free();
  if ((e = CopyChannel(mask.data, &maskFormat, 0, combined.data, &withAlpha, uint8_t(withAlpha.channels - 1), w, h)))
    return e;
  mask.Free();
  return LoadImageRowsFromBlock(combined.data, bytes, image, wanted, true, false);
}

// The stream may already hold a file with other entries. Their data is not touched, and data of an
// earlier entry at the same index stays in the stream unused.
TibError Save(TibStream* s, TibImage* image, const TibPixelFormat* fileFormat, bool icon) {
  TibPixelFormat file = fileFormat ? *fileFormat : image->pixelFormat;
  TibError e;
  if (!ChooseFileFormat(&file, kIcoFormats, 4, nullptr, 0, &e)) return e;
  const uint32_t w = image->width, h = image->height;
  // The directory keeps each side in one byte, with 256 written as 0.
  if (w < 1 || w > 256 || h < 1 || h > 256) return TIB_ERROR_SIZE;
  const TibImageInfo info = SaverInfo(image, icon ? TIB_FORMAT_ICO : TIB_FORMAT_CUR);
  const uint32_t index = image->info.wantedIndex;
  // Keeps index + 1 within the 16-bit count.
  if (index >= 0xFFFF) return TIB_ERROR_INDEX;
  // The directory never shrinks below the wanted entry: with a count of 2 and index 4 it gets 5
  // slots.
  const uint32_t count = info.subImageCount > index + 1 ? info.subImageCount : index + 1;
  if (count > 0xFFFF) return TIB_ERROR_INDEX;
  // Index with alpha is written as the index with a mask.
  TibPixelFormat colour = file;
  if (colour.layout == TIB_LAYOUT_GREY_ALPHA) {
    colour.channels = 1;
    colour.layout = TIB_LAYOUT_GREY;
  }
  const uint32_t bits = BitsPerPixel(&colour);
  uint32_t compression = info.compression;
  // Left to choose, 32-bit entries become PNG and smaller ones bitmaps. The bit count was taken
  // without the mask's alpha, so an 8-bit index with alpha still counts as 8.
  if (compression == kAuto) compression = bits == 32 ? kPngEntry : kBitmapEntry;
  if (compression != kPngEntry) compression = kBitmapEntry;

  // The entry's data goes behind the whole directory and whatever the
  // stream holds; its directory slot must not lie in another entry's data.
  const uint64_t streamSize = GetStreamSize(s);
  // The largest value stands for a stream in which no entry has data yet.
  uint64_t firstData = UINT64_MAX;
  if (streamSize >= 6) {
    uint32_t type = 0;
    uint16_t old = 0;
    if ((e = s->seek(s->user, 0, 0)) || (e = ReadFieldsLE(s, "42", &type, &old))) return e;
    if (type == TypeWord(icon))
      for (uint32_t i = 0; i < old && 6 + 16 * uint64_t(i + 1) <= streamSize; i++) {
        uint32_t size, offset;
        uint8_t skip[8];
        if ((e = s->seek(s->user, int64_t(6 + 16 * uint64_t(i)), 0)) || (e = s->read(s->user, 8, skip)) ||
            (e = ReadFieldsLE(s, "44", &size, &offset)))
          return e;
        // Slots with a size of 0 have been reserved but not filled, so their offset says nothing.
        if (size && offset < firstData) firstData = offset;
      }
  }
  const uint64_t directoryEnd = 6 + 16 * uint64_t(count);
  // A directory for one entry ends at 22, where its data begins. Adding index 1 would need 38
  // bytes and is refused. Had the first save been given a count of 2, the data would start at 38
  // and the second slot would fit.
  if (directoryEnd > firstData) return TIB_ERROR_INDEX;
  const uint64_t dataOffset = directoryEnd > streamSize ? directoryEnd : streamSize;
  // The directory holds the offset in 32 bits.
  if (dataOffset > 0xFFFFFFFFu) return TIB_ERROR_TOO_LARGE;

  TibBuffer paletteBuffer;
  InitBuffer(&paletteBuffer);
  TibPalette palette = {};
  uint32_t entries = 0;
  if (compression == kBitmapEntry && bits <= 8 && !ReservedBytePalette(image, bits, &palette, &paletteBuffer, &entries, &e)) {
    FreeBuffer(&paletteBuffer);
    return e;
  }
  const uint64_t slot = 6 + 16 * uint64_t(index);
  // The header and the entry's slot are written in place; FillTo only adds zeros where the stream
  // is still too short.
  e = FillTo(s, 0);
  if (!e) e = WriteFieldsLE(s, "42", TypeWord(icon), count);
  if (!e) e = FillTo(s, slot);
  // 256 becomes 0 in the width and height bytes through the & 255, and 256 palette entries are
  // also written as 0. The data size is 0 for now, as it is not yet known.
  if (!e)
    e = WriteFieldsLE(s, "1111 22 44", w & 255, h & 255, entries > 255 ? 0u : entries, 0u,
                      icon ? 1u : uint32_t(info.formatData[kHotSpotAt]),
                      icon ? bits : uint32_t(info.formatData[kHotSpotAt + 1]), 0u, uint32_t(dataOffset));
  // Zeros for slots that are not used yet; the scan above recognises them by their size of 0.
  if (!e) e = FillTo(s, directoryEnd);
  if (!e) e = FillTo(s, dataOffset);
  if (e) {
    FreeBuffer(&paletteBuffer);
    return e;
  }

  if (compression == kPngEntry) {
    FreeBuffer(&paletteBuffer);
    TibStream window;
    // The window starts at the entry, so that the PNG is written as a file of its own, and has no
    // practical upper end because its length is not known beforehand.
    if (!OpenWindowStream(&window, s, dataOffset, UINT64_MAX - dataOffset)) return TIB_ERROR_BUFFER;
    {
      PngEntryFields fields(image);
      e = TibImageSave(TIB_FORMAT_PNG, &window, image, nullptr);
    }
    CloseStreamAdapter(&window);
  } else {
    // A 40-byte header with twice the height, since it counts the mask's rows as well; the image
    // size likewise covers both parts.
    e = WriteFieldsLE(s, "4 4422 444444", 40u, w, 2 * h, 1u, bits, 0u,
                      uint32_t(ImageByteSize(&colour, w, h) + MaskBytes(w, h)), 0u, 0u, entries, 0u);
    if (!e && entries) e = s->write(s->user, 4 * entries, palette.data);
    FreeBuffer(&paletteBuffer);
    // The mask: set bits for pixels whose alpha is below half.
    ImageBlock mask(image);
    const uint64_t maskBytes = MaskBytes(w, h);
    if (!e && mask.Alloc(maskBytes)) e = TIB_ERROR_BUFFER;
    // A zero mask means fully opaque, which is what images without alpha keep.
    if (!e) std::memset(mask.data, 0, maskBytes);
    const TibPixelFormat own = image->pixelFormat;
    if (!e && HasAlpha(&own)) {
      ImageBlock rows(image);
      const uint64_t bpl = BytesPerLine(&own, w);
      if (rows.Alloc(ImageByteSize(&own, w, h))) e = TIB_ERROR_BUFFER;
      // Planes lie one after another in the block, each of bpl * h bytes.
      for (uint32_t p = 0; !e && p < PlaneCount(&own); p++)
        e = image->callbacks.fetchRows(image->user, rows.bytes() + bpl * h * p, 0, 0, w, h, p, uint32_t(bpl));
      if (!e) {
        AdaptByteOrder(rows.data, w, h, &own);
        TibPixelFormat maskFormat;
        SetPixelFormat(&maskFormat, 0, 1, 1, 4, false, TIB_LAYOUT_GREY, true, nullptr);
        e = CopyChannel(rows.data, &own, uint8_t(AlphaChannelOf(own.layout)), mask.data, &maskFormat, 0, w, h);
        // The copied bits are set for opaque pixels, the opposite of what the file wants.
        for (uint64_t i = 0; i < maskBytes; i++) mask.bytes()[i] = uint8_t(~mask.bytes()[i]);
        // Padding bits behind each row stay clear.
        const uint64_t line = (uint64_t(w) + 31) / 32 * 4;
        // The inversion also set the bits beyond the width. For a width of 17 a row has 4 bytes,
        // and bits 17 to 31 are cleared, beginning with 0x40 of byte 2.
        for (uint32_t y = 0; y < h; y++)
          for (uint64_t x = w; x < line * 8; x++) mask.bytes()[line * y + x / 8] &= uint8_t(~(0x80 >> (x % 8)));
      }
    }
    if (!e) {
      // Indices are written as they are: the palette is out already.
      const uint32_t paletteCount = image->palette.count;
      if (file.layout == TIB_LAYOUT_GREY_ALPHA) image->palette.count = 0;
      e = SaveImageRows(s, image, &colour, true);
      // Restored whether or not the rows could be written, since the palette belongs to the
      // caller's image.
      image->palette.count = paletteCount;
    }
    if (!e) e = s->write(s->user, uint32_t(maskBytes), mask.data);
  }
  if (e) return e;
  // The entry's size: every byte written for it.
  const uint64_t end = s->tell(s->user);
  // The size field lies 8 bytes into the slot, behind the four byte fields and the two words.
  if ((e = s->seek(s->user, int64_t(slot + 8), 0))) return e;
  if ((e = WriteFieldsLE(s, "4", uint32_t(end - dataOffset)))) return e;
  // Leaves the stream behind the new entry instead of inside the directory.
  return s->seek(s->user, int64_t(end), 0);
}

}  // namespace

bool IcoNameCheck(const char* fileName) { return MatchFileSuffix(fileName, ".ico"); }
bool CurNameCheck(const char* fileName) { return MatchFileSuffix(fileName, ".cur"); }

// Compares the same four bytes as TypeWord. The stream goes back to the start even when the read
// fails.
static bool HeaderIs(TibStream* s, bool icon) {
  uint8_t head[4];
  if (s->seek(s->user, 0, 0) != TIB_OK) return false;
  bool ok = s->read(s->user, 4, head) == TIB_OK;
  s->seek(s->user, 0, 0);
  return ok && head[0] == 0 && head[1] == 0 && head[2] == (icon ? 1 : 2) && head[3] == 0;
}

bool IcoHeaderCheck(TibStream* s) { return HeaderIs(s, true); }
bool CurHeaderCheck(TibStream* s) { return HeaderIs(s, false); }

TibError IcoLoad(TibStream* s, TibImage* image, uint32_t flags, const TibPixelFormat* wanted) {
  return Load(s, image, flags, wanted, true);
}
TibError CurLoad(TibStream* s, TibImage* image, uint32_t flags, const TibPixelFormat* wanted) {
  return Load(s, image, flags, wanted, false);
}
TibError IcoSave(TibStream* s, TibImage* image, const TibPixelFormat* fileFormat) { return Save(s, image, fileFormat, true); }
TibError CurSave(TibStream* s, TibImage* image, const TibPixelFormat* fileFormat) { return Save(s, image, fileFormat, false); }

}  // namespace tib
