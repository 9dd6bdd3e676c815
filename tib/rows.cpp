/*
 * Carries image rows between byte streams and the host's callbacks, a band of rows at a time,
 * changing pixel format, byte order and alpha on the way. Loading asks the host to begin and
 * prepare, then either streams bands straight to deliverRows or, when rows must be converted or
 * made opaque, works on the whole image first and delivers from that block. Saving runs the other
 * way, from fetchRows to the target stream, and gathers the whole image only for a conversion. The
 * working blocks carry a memory stream, so one band loop serves both a streamed source and a
 * finished block.
 */
#include "tib/rows.h"

#include <cstring>

#include "tib/channels.h"
#include "tib/convert.h"
#include "tib/pixel_format.h"
#include "tib/streams.h"

namespace tib {

// The swaps below depend on the file's order alone and take the host's order as given, so on
// another kind of host they would reverse units that are already right.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "rows reach the host in little-endian order");

namespace {

constexpr uint64_t kBandBytes = 1048576;
// TibBuffer and the memory stream hold sizes in 32 bits, so a larger size is refused before it
// could be cut short.
constexpr uint64_t kMaxBlock = 0xFFFFFFFFu;

// Frees a buffer on every way out.
struct BufferGuard {
  BufferGuard() { InitBuffer(&buffer); }
  ~BufferGuard() { FreeBuffer(&buffer); }
  BufferGuard(const BufferGuard&) = delete;
  BufferGuard& operator=(const BufferGuard&) = delete;
  TibBuffer buffer;
};

// The band block: at least one row, at most 1 MiB unless one row is longer.
bool AllocBand(TibBuffer* band, const TibImageCallbacks* cb, uint64_t bpl, uint64_t total, uint32_t* rowsPerBand) {
  // Rows of 3000 bytes in a large image give a 1048576-byte band of 349 rows; an image of 24 bytes
  // gets a 24-byte band. A row length of 0 gives 0 rows, which callers take as nothing to move.
  uint64_t size = bpl > kBandBytes ? bpl : kBandBytes;
  if (total < size) size = total;
  if (!AllocBuffer(band, cb, size)) return false;
  *rowsPerBand = bpl ? uint32_t(size / bpl) : 0;
  return true;
}

template <typename T, T (*Swap)(T)>
void SwapUnits(uint8_t* p, uint64_t count) {
  for (uint64_t i = 0; i < count; i++) {
    T v;
    std::memcpy(&v, p + i * sizeof(T), sizeof(T));
    v = Swap(v);
    std::memcpy(p + i * sizeof(T), &v, sizeof(T));
  }
}

uint16_t Swap16(uint16_t v) { return __builtin_bswap16(v); }
uint32_t Swap32(uint32_t v) { return __builtin_bswap32(v); }

void SwapBlock(uint8_t* p, uint64_t bytes, uint32_t unit) {
  if (unit == 2) SwapUnits<uint16_t, Swap16>(p, bytes / 2);
  else if (unit == 4) SwapUnits<uint32_t, Swap32>(p, bytes / 4);
}

}  // namespace

void InitBuffer(TibBuffer* buffer) { std::memset(buffer, 0, sizeof *buffer); }

bool AllocBuffer(TibBuffer* buffer, const TibImageCallbacks* callbacks, uint64_t size) {
  if (size > kMaxBlock) return false;
  if (callbacks->alloc(&buffer->data, size) != TIB_OK || (size && !buffer->data)) return false;
  buffer->size = uint32_t(size);
  // Stored before the stream is opened, so a block whose stream could not be opened can still be
  // released by FreeBuffer.
  buffer->alloc = callbacks->alloc;
  // Resizing may move the block, so the old stream over it is dropped and a new one starts at
  // position 0.
  CloseStreamAdapter(&buffer->stream);
  return OpenMemoryStream(&buffer->stream, buffer->data, buffer->size);
}

void FreeBuffer(TibBuffer* buffer) {
  if (buffer->data) buffer->alloc(&buffer->data, 0);
  buffer->data = nullptr;
  buffer->size = 0;
  CloseStreamAdapter(&buffer->stream);
}

bool PrepareHost(TibImage* image, const TibPixelFormat* wanted, TibError* error) {
  if (TibError e = image->callbacks.begin(image->user)) return StoreError(e, error);
  TibError e;
  if (wanted) {
    // The loader's own format comes back even when prepare fails, because the rows in the file are
    // still laid out by it; a change the host makes to pixelFormat during this call is dropped.
    TibPixelFormat own = image->pixelFormat;
    image->pixelFormat = *wanted;
    e = image->callbacks.prepare(image->user, image);
    image->pixelFormat = own;
  } else {
    e = image->callbacks.prepare(image->user, image);
  }
  return StoreError(e, error);
}

// Gives the size of the unit whose bytes have an order: the sample for 16- and 32-bit samples, the
// whole pixel where samples share bytes, and 0 where single bytes are the units. Four 8-bit
// channels make 32 bits a pixel yet give 0.
uint32_t ByteOrderUnit(const TibPixelFormat* fmt) {
  uint32_t bpp = BitsPerPixel(fmt);
  if (fmt->kind == 1) return bpp == 16 ? 2 : bpp == 32 ? 4 : 0;
  if (fmt->kind != 0) return 0;
  if (fmt->depth == 16) return 2;
  if (fmt->depth == 32) return 4;
  if (!fmt->planar && fmt->depth % 8 != 0) return bpp == 16 ? 2 : bpp == 32 ? 4 : 0;
  return 0;
}

void AdaptByteOrder(void* rows, uint32_t width, uint32_t height, const TibPixelFormat* fmt) {
  uint32_t unit = ByteOrderUnit(fmt);
  if (!unit || !rows) return;
  uint64_t bytes = BytesPerLine(fmt, width) * height;
  if (fmt->kind == 0 && fmt->planar) bytes *= fmt->channels;
  SwapBlock(static_cast<uint8_t*>(rows), bytes, unit);
}

TibError FillAlpha(void* rows, TibImage* image) {
  int alpha = AlphaChannelOf(image->pixelFormat.layout);
  if (alpha < 0) return TIB_OK;
  static const uint8_t kOnes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  return SetChannelBits(kOnes, rows, &image->pixelFormat, uint8_t(alpha), image->width, image->height);
}

namespace {

// mayChange: src is a memory stream over a block of the loader's that the
// rows may be changed in (byte order, alpha) and converted from in place.
TibError LoadRows(TibStream* src, bool mayChange, TibImage* image, const TibPixelFormat* wanted, bool swapBytes,
                  bool opaqueAlpha) {
  TibError e;
  if (!PrepareHost(image, wanted, &e)) return e;
  const uint32_t width = image->width, height = image->height;
  const TibPixelFormat* out = wanted ? wanted : &image->pixelFormat;
  const bool convert = PixelFormatsDiffer(&image->pixelFormat, wanted, 0);

  BufferGuard whole, converted;
  TibStream* source = src;
  bool streamed = true;
  if (convert || (opaqueAlpha && HasAlpha(out))) {
    streamed = false;
    const uint64_t srcBytes = ImageByteSize(&image->pixelFormat, width, height);
    uint8_t* rows = mayChange ? const_cast<uint8_t*>(TakeMemoryBytes(src, srcBytes)) : nullptr;
    if (mayChange && !rows) return TIB_ERROR_STREAM_END;
    if (!rows) {
      if (!AllocBuffer(&whole.buffer, &image->callbacks, srcBytes)) return TIB_ERROR_IMAGE_BUFFER;
      rows = static_cast<uint8_t*>(whole.buffer.data);
    }
    TibStream* result = nullptr;
    if (convert) {
      if (!AllocBuffer(&converted.buffer, &image->callbacks, ImageByteSize(wanted, width, height)))
        return TIB_ERROR_IMAGE_BUFFER;
      result = &converted.buffer.stream;
    }
    if (whole.buffer.data && (e = ReadAll(src, rows, srcBytes))) return e;
    // From here the rows are most significant byte first whichever way the file stores them: a
    // 16-bit 0x1234 stored as 34 12 becomes 12 34, and the AdaptByteOrder after the conversion or
    // alpha step makes it 34 12 for the host.
    if (swapBytes) AdaptByteOrder(rows, width, height, &image->pixelFormat);
    // This goes by the file's format, so it has to run before pixelFormat becomes wanted.
    if (opaqueAlpha && (e = FillAlpha(rows, image))) return e;
    if (convert) {
      e = ConvertPixels(&image->callbacks, rows, &image->pixelFormat, &image->palette, converted.buffer.data, wanted,
                        &image->palette, width, height, swapBytes);
      if (e) return e;
      image->pixelFormat = *wanted;
      AdaptByteOrder(converted.buffer.data, width, height, &image->pixelFormat);
    } else {
      AdaptByteOrder(rows, width, height, &image->pixelFormat);
      if (whole.buffer.data) {
        result = &whole.buffer.stream;
      } else {
        // The rows stay in the loader's block: hand them out from there.
        src->seek(src->user, -int64_t(srcBytes), 1);
        result = src;
      }
    }
    source = result;
  }

  const uint64_t bpl = BytesPerLine(&image->pixelFormat, width);
  if (bpl > kMaxBlock) return TIB_ERROR_BUFFER;
  // Streamed rows of a file that stores units most significant byte first
  // are turned into the host's order in the band.
  const bool adapt = streamed && !swapBytes && ByteOrderUnit(&image->pixelFormat) != 0;
  // Rows in a memory block that need no change are handed out in place.
  const bool inPlace = IsMemoryStream(source) && (!adapt || mayChange);
  BufferGuard band;
  uint32_t rowsPerBand;
  const uint64_t total = ImageByteSize(&image->pixelFormat, width, height);
  if (inPlace) {
    uint64_t size = bpl > kBandBytes ? bpl : kBandBytes;
    rowsPerBand = bpl ? uint32_t((total < size ? total : size) / bpl) : 0;
  } else if (!AllocBand(&band.buffer, &image->callbacks, bpl, total, &rowsPerBand)) {
    return TIB_ERROR_BUFFER;
  }
  // An empty image succeeds without a delivery; a step of 0 rows would also keep the loop from
  // ending.
  if (rowsPerBand == 0 || height == 0) return TIB_OK;
  const uint32_t planes = PlaneCount(&image->pixelFormat);
  // Planes follow one another in the source, each with its full height. Ten rows in bands of 4 go
  // out as 4, 4 and 2.
  for (uint32_t p = 0; p < planes; p++) {
    for (uint32_t y = 0; y < height; y += rowsPerBand) {
      uint32_t rows = height - y < rowsPerBand ? height - y : rowsPerBand;
      const void* block = inPlace ? TakeMemoryBytes(source, bpl * rows) : nullptr;
      if (inPlace && !block) return TIB_ERROR_STREAM_END;
      if (!block) {
        if ((e = ReadAll(source, band.buffer.data, bpl * rows))) return e;
        block = band.buffer.data;
      }
      if (adapt) AdaptByteOrder(const_cast<void*>(block), width, rows, &image->pixelFormat);
      // The next band overwrites the same block when rows are read into band, so the host must
      // take them during this call.
      e = image->callbacks.deliverRows(image->user, block, 0, y, width, rows, p, uint32_t(bpl));
      if (e) return e;
    }
  }
  return TIB_OK;
}

}  // namespace

TibError LoadImageRows(TibStream* src, TibImage* image, const TibPixelFormat* wanted, bool swapBytes,
                       bool opaqueAlpha) {
  return LoadRows(src, false, image, wanted, swapBytes, opaqueAlpha);
}

TibError LoadImageRowsFromBlock(void* block, uint64_t size, TibImage* image, const TibPixelFormat* wanted,
                                bool swapBytes, bool opaqueAlpha) {
  if (size > kMaxBlock) return TIB_ERROR_IMAGE_BUFFER;
  TibStream s;
  if (!OpenMemoryStream(&s, block, uint32_t(size))) return TIB_ERROR_BUFFER;
  // The result is kept so that the stream's state is released on failure too; the block stays the
  // caller's.
  TibError e = LoadRows(&s, true, image, wanted, swapBytes, opaqueAlpha);
  CloseStreamAdapter(&s);
  return e;
}

TibError SaveImageRows(TibStream* dst, TibImage* image, const TibPixelFormat* fileFormat, bool swapBytes) {
  TibError e;
  const uint32_t width = image->width, height = image->height;
  const TibPixelFormat* fileFmt = fileFormat ? fileFormat : &image->pixelFormat;
  const uint64_t imageBytes = ImageByteSize(&image->pixelFormat, width, height);
  const uint64_t fileBytes = ImageByteSize(fileFmt, width, height);
  const uint64_t bpl = BytesPerLine(&image->pixelFormat, width);
  if (bpl > kMaxBlock) return TIB_ERROR_BUFFER;
  BufferGuard band;
  uint32_t rowsPerBand;
  if (!AllocBand(&band.buffer, &image->callbacks, bpl, imageBytes, &rowsPerBand)) return TIB_ERROR_BUFFER;

  const bool convert = PixelFormatsDiffer(&image->pixelFormat, fileFormat, 0);
  BufferGuard host, file;
  TibStream* target = dst;
  // Conversion works on a whole image, so the bands are collected through host's stream instead of
  // going to dst.
  if (convert) {
    if (!AllocBuffer(&host.buffer, &image->callbacks, imageBytes) ||
        !AllocBuffer(&file.buffer, &image->callbacks, fileBytes))
      return TIB_ERROR_IMAGE_BUFFER;
    target = &host.buffer.stream;
  }

  if (rowsPerBand > 0) {
    const uint32_t planes = PlaneCount(&image->pixelFormat);
    for (uint32_t p = 0; p < planes; p++) {
      for (uint32_t y = 0; y < height; y += rowsPerBand) {
        uint32_t rows = height - y < rowsPerBand ? height - y : rowsPerBand;
        e = image->callbacks.fetchRows(image->user, band.buffer.data, 0, y, width, rows, p, uint32_t(bpl));
        if (e) return e;
        // Streamed rows for a file that stores units most significant byte
        // first leave the host's order here.
        if (!convert && !swapBytes) AdaptByteOrder(band.buffer.data, width, rows, &image->pixelFormat);
        if (bpl * rows != 0 && (e = WriteAll(target, band.buffer.data, bpl * rows))) return e;
      }
    }
  }

  if (convert) {
    AdaptByteOrder(host.buffer.data, width, height, &image->pixelFormat);
    e = ConvertPixels(&image->callbacks, host.buffer.data, &image->pixelFormat, &image->palette, file.buffer.data,
                      fileFmt, nullptr, width, height, swapBytes);
    if (e) return e;
    // The converted rows are most significant byte first; only a file of the other order needs
    // this turn.
    if (swapBytes) AdaptByteOrder(file.buffer.data, width, height, fileFmt);
    // In a converting save dst is first written here, so a fetch or conversion that fails leaves
    // it without part of an image.
    if (fileBytes && (e = WriteAll(dst, file.buffer.data, fileBytes))) return e;
  }
  return TIB_OK;
}

}  // namespace tib
