// GIF87a and GIF89a pictures: any image of the file by the wanted index;
// one non-interlaced image with a global colour table when saving.
#include <cstring>

#include "tib/codecs/lzw.h"
#include "tib/convert.h"
#include "tib/formats/formats.h"
#include "tib/library.h"
#include "tib/pixel_format.h"
#include "tib/rows.h"
#include "tib/streams.h"

namespace tib {

namespace {

// formatData: the chosen image's interlace flag and the background index.
constexpr uint32_t kInterlacedAt = 0;
// The background index is a single byte behind the four bytes of the interlace word at offset 0,
// so the two never overlap.
constexpr uint32_t kBackgroundAt = 4;

// Leaves the stream just behind the six signature bytes on success, which is where GifLoad goes on
// reading the screen fields.
bool ReadSignature(TibStream* s) {
  uint8_t sig[6];
  if (s->seek(s->user, 0, 0) != TIB_OK || s->read(s->user, 6, sig) != TIB_OK) return false;
  return std::memcmp(sig, "GIF87a", 6) == 0 || std::memcmp(sig, "GIF89a", 6) == 0;
}

// Skips data sub-blocks up to their terminator; adds their sizes to *total.
TibError SkipSubBlocks(TibStream* s, uint64_t* total) {
  for (;;) {
    uint8_t size;
    if (TibError e = s->read(s->user, 1, &size)) return e;
    if (size == 0) return TIB_OK;
    if (total) *total += size;
    // The seek is relative, so the next byte read is the size of the following sub-block.
    if (TibError e = s->seek(s->user, size, 1)) return e;
  }
}

// Reads a colour table of 2 << code RGB entries as the image's palette.
TibError ReadColourTable(TibStream* s, TibImage* image, uint32_t code) {
  // The three-bit code gives 2 to 256 entries: code 7 makes 2 << 7 = 256 entries, or 768 bytes. A
  // local table read after the global one takes its place, since both land in image->palette.
  uint32_t entries = 2u << code;
  if (TibError e = ReadBlock(&image->callbacks, s, entries * 3, &image->palette.data, nullptr)) return e;
  image->palette.count = entries;
  TibError e;
  SetPixelFormat(&image->palette.format, 0, 8, 3, 1, false, TIB_LAYOUT_RGB, false, &e);
  return e;
}

// Data sub-blocks gathered into one block.
TibError GatherSubBlocks(TibStream* s, uint8_t* out, uint64_t size) {
  uint64_t at = 0;
  for (;;) {
    uint8_t n;
    if (TibError e = s->read(s->user, 1, &n)) return e;
    // The sizes must add up to exactly what SkipSubBlocks counted earlier; a shorter chain is
    // refused as well as a longer one.
    if (n == 0) return at == size ? TibError(TIB_OK) : TibError(TIB_ERROR_HEADER);
    // Checked before the read, because the read writes straight into the caller's block.
    if (at + n > size) return TIB_ERROR_HEADER;
    if (TibError e = s->read(s->user, n, out + at)) return e;
    at += n;
  }
}

// The writer of data sub-blocks: bytes gathered into blocks of 255.
struct SubBlockWriter {
  // The destination stream is borrowed and must outlive the writer.
  TibStream* file;
  uint32_t held = 0;
  uint8_t buffer[255];
  // What the codec writes to. Its user pointer is this object, so a writer must not be copied or
  // moved while the stream is in use.
  TibStream stream;

  explicit SubBlockWriter(TibStream* f) : file(f) { stream = {nullptr, Write, nullptr, nullptr, this}; }
  static TibError Write(void* user, uint32_t size, const void* buf) {
    SubBlockWriter* w = static_cast<SubBlockWriter*>(user);
    const uint8_t* p = static_cast<const uint8_t*>(buf);
    while (size > 0) {
      // Takes what still fits. With 250 bytes held and 10 coming in, 5 complete a block of 255 and
      // go out, and the other 5 start the next block. A full buffer is flushed at once, so n is at
      // least 1 and the loop ends.
      uint32_t n = 255 - w->held < size ? 255 - w->held : size;
      std::memcpy(w->buffer + w->held, p, n);
      w->held += n;
      p += n;
      size -= n;
      if (w->held == 255)
        if (TibError e = w->Flush()) return e;
    }
    return TIB_OK;
  }
  TibError Flush() {
    // Nothing may be written for an empty buffer: a size byte of 0 would end the image data early.
    if (held == 0) return TIB_OK;
    uint8_t n = uint8_t(held);
    held = 0;
    if (TibError e = file->write(file->user, 1, &n)) return e;
    return file->write(file->user, n, buffer);
  }
};

// Index formats of 1 to 8 bits, byte rows, top-down.
const TibSupportedFormat kGifFormats[] = {
    {0, {{1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}}, 8, 1, 1, kChoiceFalse, TIB_LAYOUT_GREY, kChoiceFalse},
};

}  // namespace

bool GifNameCheck(const char* fileName) { return MatchFileSuffix(fileName, ".GIF"); }

bool GifHeaderCheck(TibStream* stream) { return ReadSignature(stream); }

// Works in two passes. The first walks every block up to the trailer, counting the images and
// noting where the wanted one keeps its codes; the second goes back and decodes only that one. The
// count is therefore known even when just the header is asked for.
TibError GifLoad(TibStream* s, TibImage* image, uint32_t flags, const TibPixelFormat* wanted) {
  if (!ReadSignature(s)) return TIB_ERROR_HEADER;
  uint16_t screenWidth, screenHeight;
  uint8_t screenFlags, background, aspect;
  if (TibError e = ReadFieldsLE(s, "22 111", &screenWidth, &screenHeight, &screenFlags, &background, &aspect))
    return e;
  // Bits 4 to 6 hold the colour resolution less one. Flags of 0xF7 give 8 bits, a global table
  // (bit 7) and size code 7, which is 256 entries.
  const uint32_t colourBits = ((screenFlags >> 4) & 7) + 1u;
  if (screenFlags & 0x80)
    if (TibError e = ReadColourTable(s, image, screenFlags & 7)) return e;

  uint32_t count = 0, depth = 0;
  uint64_t dataAt = 0, dataSize = 0;
  bool interlaced = false;
  for (;;) {
    uint8_t introducer;
    if (TibError e = s->read(s->user, 1, &introducer)) return e;
    if (introducer == 0x21) {
      uint8_t label, size;
      if (TibError e = ReadFieldsLE(s, "11", &label, &size)) return e;
      if (TibError e = s->seek(s->user, size, 1)) return e;
      // The block's contents were passed over by the seek above, so its delay and transparency do
      // not reach the image.
      if (label == 249) {
        // A graphic control block is one sub-block and its terminator.
        uint8_t end;
        if (TibError e = s->read(s->user, 1, &end)) return e;
        if (end != 0) return TIB_ERROR_HEADER;
      } else if (TibError e = SkipSubBlocks(s, nullptr)) {
        return e;
      }
    } else if (introducer == 0x2C) {
      uint16_t left, top, width, height;
      uint8_t imageFlags, minCodeSize;
      if (TibError e = ReadFieldsLE(s, "22221", &left, &top, &width, &height, &imageFlags)) return e;
      // Images count from 0 in file order, and count is raised only after the whole image has been
      // passed.
      const bool chosen = count == image->info.wantedIndex;
      if (imageFlags & 0x80) {
        // Only the wanted image may load its local table; another image's table would overwrite
        // the palette. The others are skipped by their 3 * (2 << code) bytes.
        if (chosen) {
          if (TibError e = ReadColourTable(s, image, imageFlags & 7)) return e;
        } else if (TibError e = s->seek(s->user, 3 * (2 << (imageFlags & 7)), 1)) {
          return e;
        }
      }
      // Remembers the position of the code size byte, not of the first sub-block, so the second
      // pass has to read that byte again.
      if (chosen) dataAt = s->tell(s->user);
      if (TibError e = s->read(s->user, 1, &minCodeSize)) return e;
      if (TibError e = SkipSubBlocks(s, chosen ? &dataSize : nullptr)) return e;
      if (chosen) {
        TibError e;
        // The size is the image's own, not the screen's, and its offset on the screen is not used.
        if (!SetImageSize(image, width, height, &e)) return e;
        // The indices need the colour resolution's bits, and at least the
        // bits of the code size when it is above 2.
        depth = minCodeSize > 2 && minCodeSize > colourBits ? minCodeSize : colourBits;
        // A code size byte may be larger than 8, but index formats end at 8 bits.
        if (depth > 8) depth = 8;
        if (!SetPixelFormat(&image->pixelFormat, 0, uint8_t(depth), 1, 0, false, TIB_LAYOUT_GREY, false, &e))
          return e;
        interlaced = (imageFlags & 0x40) != 0;
        // Kept in the image's info, where GifSave looks for it.
        SetInfoWord(&image->info, kInterlacedAt, interlaced ? 1 : 0);
        image->info.formatData[kBackgroundAt] = background;
      }
      count++;
    } else if (introducer == 0x3B) {
      break;
    } else {
      return TIB_ERROR_HEADER;
    }
  }
  TibError e;
  if (!SetImageInfo(&image->info, count, 1, 3, 0, 0, &e)) return e;
  // A header load ends here, with size, pixel format, palette and info filled in but no pixels
  // decoded.
  if (flags == 1) return TIB_OK;

  if ((e = s->seek(s->user, int64_t(dataAt), 0))) return e;
  uint8_t minCodeSize;
  if ((e = s->read(s->user, 1, &minCodeSize))) return e;
  // One-bit images are coded with a code size of 2, the value GifSave writes for them too.
  if (depth == 1 && minCodeSize != 2) return TIB_ERROR_DATA;
  ImageBlock data(image);
  // An image without code bytes still asks for one byte, so the allocation is never of size zero.
  if ((e = data.Alloc(dataSize ? dataSize : 1))) return e;
  if ((e = GatherSubBlocks(s, data.bytes(), dataSize))) return e;
  TibStream codes;
  if (!OpenMemoryStream(&codes, data.data, uint32_t(dataSize))) return TIB_ERROR_BUFFER;
  {
    // The decoder reads from codes, which reads from data, so it lives in an inner scope that ends
    // before the stream is closed. Errors are carried in e rather than returned, so that the close
    // below is reached.
    TibCodecLzw lzw(&codes, image, &image->pixelFormat, interlaced, minCodeSize);
    e = lzw.Init();
    if (!e) e = lzw.Decode();
    if (!e) e = LoadImageRowsFromBlock(lzw.Pixels(), lzw.PixelBytes(), image, wanted, false, false);
  }
  CloseStreamAdapter(&codes);
  return e;
}

TibError GifSave(TibStream* s, TibImage* image, const TibPixelFormat* fileFormat) {
  TibPixelFormat file = fileFormat ? *fileFormat : image->pixelFormat;
  TibError e;
  if (!ChooseFileFormat(&file, kGifFormats, 1, nullptr, 0, &e)) return e;
  // The screen and image sizes are 16-bit fields.
  if (image->width > 65535 || image->height > 65535) return TIB_ERROR_TOO_LARGE;
  const TibImageInfo info = SaverInfo(image, TIB_FORMAT_GIF);
  // Rows are written in plain top to bottom order, so an image marked as interlaced is refused.
  if (InfoWord(info, kInterlacedAt) != 0) return TIB_ERROR_UNSUPPORTED;

  const uint32_t depth = file.depth, entries = 1u << depth;
  TibPixelFormat rgb;
  SetPixelFormat(&rgb, 0, 8, 3, 1, false, TIB_LAYOUT_RGB, false, nullptr);
  TibBuffer palette;
  InitBuffer(&palette);
  TibPalette table = {};
  if (!ConvertPaletteTo(&table, image, &rgb, entries, &palette, &e)) {
    FreeBuffer(&palette);
    return e;
  }
  // Finds the code that ReadColourTable turns back into the same count: 256 entries give 7, 2
  // entries give 0.
  uint32_t sizeCode = 0;
  while ((2u << sizeCode) < entries) sizeCode++;
  const uint8_t minCodeSize = uint8_t(depth == 1 ? 2 : depth);
  e = s->seek(s->user, 0, 0);
  if (!e) e = s->write(s->user, 6, "GIF89a");
  // The flags announce a global table, the colour resolution and the table size. A depth of 4
  // gives 0x80 | 0x30 | 3 = 0xB3.
  if (!e)
    e = WriteFieldsLE(s, "22 111", image->width, image->height, 0x80u | (depth - 1) << 4 | sizeCode,
                      uint32_t(info.formatData[kBackgroundAt]), 0u);
  if (!e) e = s->write(s->user, entries * 3, table.data);
  FreeBuffer(&palette);
  // One image at the origin with flags of 0, so neither a local table nor interlacing, followed by
  // the code size byte.
  if (!e) e = WriteFieldsLE(s, "1 22221 1", 0x2Cu, 0u, 0u, image->width, image->height, 0u, uint32_t(minCodeSize));
  if (e) return e;

  // Rows go from SaveImageRows through the coder into the sub-block writer and on to the file.
  SubBlockWriter blocks(s);
  TibCodecLzw lzw(&blocks.stream, image, &file, false, minCodeSize);
  if ((e = lzw.Init())) return e;
  if ((e = SaveImageRows(lzw.GetStream(), image, &file, true))) return e;
  // The order matters: the coder first hands over its last codes, then the writer puts out its
  // partly filled block, and only then may the terminator and trailer follow.
  if ((e = lzw.Finish())) return e;
  if ((e = blocks.Flush())) return e;
  return WriteFieldsLE(s, "11", 0u, 0x3Bu);
}

}  // namespace tib
