// The seventeen exported entry points.
#include <cstring>

#include "tib/convert.h"
#include "tib/library.h"
#include "tib/pixel_format.h"
#include "tib/tib.h"
#include "tib/zlib_stream.h"

using namespace tib;

namespace {

// FormatRow indexes the table unchecked, so the range test must come first. A row may support
// loading without saving, or the reverse.
bool HasRow(int32_t format, bool saver) {
  if (format < 0 || format >= kFormatCount) return false;
  const TibFormatHandler& row = FormatRow(format);
  return saver ? row.save != nullptr : row.load != nullptr;
}

// The library is ready as soon as the process has loaded it.
__attribute__((constructor)) void AttachLibrary() { TibLibInit(); }
// Only the flag is cleared, and nothing is freed.
__attribute__((destructor)) void DetachLibrary() { MarkUninitialised(); }

}  // namespace

extern "C" {

void TibLibInit(void) noexcept { EnsureInitialised(); }

void TibLibExit(void) noexcept { MarkUninitialised(); }

void TibLibSetOptions(const TibOptions* options) noexcept {
  // Must come before SetOptions: a first initialisation that ran later would overwrite the host's
  // options with the defaults.
  EnsureInitialised();
  if (options) SetOptions(*options);
}

// Names are tried before contents, and the first row in table order wins. A name match returns at
// once, so the stream is not checked against it.
TibFormat TibUtilGetFileFormat(const char* fileName, TibStream* stream) noexcept {
  EnsureInitialised();
  if (fileName) {
    for (int32_t i = 0; i < kFormatCount; i++)
      if (FormatRow(i).nameCheck && FormatRow(i).nameCheck(fileName)) return i;
  }
  if (stream) {
    for (int32_t i = 0; i < kFormatCount; i++)
      if (FormatRow(i).headerCheck && FormatRow(i).headerCheck(stream)) return i;
  }
  return TIB_FORMAT_NONE;
}

// The fields are stored even when the result is an error. For kind 1 the caller fills
// channelDepths beforehand, as they are validated here; equal depths such as 8, 8, 8 then turn the
// format into kind 0 with depth 8.
TibError TibUtilSetFormat(TibPixelFormat* fmt, uint32_t kind, uint8_t depth, uint8_t channels, uint8_t rowAlign,
                          bool planar, uint32_t layout, bool bottomUp) noexcept {
  if (!fmt) return TIB_ERROR_PIXEL_FORMAT;
  TibError e;
  SetPixelFormat(fmt, kind, depth, channels, rowAlign, planar, layout, bottomUp, &e);
  NormalisePixelFormat(fmt);
  return e;
}

void TibImageInit(TibImage* image, const TibImageCallbacks* callbacks, void* user) noexcept {
  if (!image) return;
  std::memset(image, 0, sizeof *image);
  // Without callbacks the pointers stay null, and TibImageLoad and TibImageSave then return
  // TIB_ERROR_CALLBACK.
  if (callbacks) image->callbacks = *callbacks;
  image->user = user;
}

TibError TibImageLoad(TibFormat format, TibStream* stream, TibImage* image, uint32_t flags,
                      const TibPixelFormat* wanted) noexcept {
  EnsureInitialised();
  if (!image || !stream) return TIB_ERROR_CALLBACK;
  const TibImageCallbacks& cb = image->callbacks;
  // Loading does not need fetchRows, and saving needs neither begin nor deliverRows.
  if (!cb.alloc || !cb.prepare || !cb.begin || !cb.deliverRows) return TIB_ERROR_CALLBACK;
  TibError e;
  if (wanted && !ValidatePixelFormat(wanted, &e)) return e;
  if (!HasRow(format, false)) return TIB_ERROR_FORMAT;
  e = FormatRow(format).load(stream, image, flags, wanted);
  // Stored as number plus one so that 0 can mean that no loader ran; SaverInfo relies on this. It
  // is written even when the load failed.
  image->info.loadedFormat = uint32_t(format) + 1;
  return e;
}

TibError TibImageSave(TibFormat format, TibStream* stream, TibImage* image,
                      const TibPixelFormat* fileFormat) noexcept {
  EnsureInitialised();
  if (!image || !stream) return TIB_ERROR_CALLBACK;
  const TibImageCallbacks& cb = image->callbacks;
  if (!cb.alloc || !cb.prepare || !cb.fetchRows) return TIB_ERROR_CALLBACK;
  TibError e;
  if (fileFormat && !ValidatePixelFormat(fileFormat, &e)) return e;
  // The image's own format describes the rows the host will supply, so it is checked even when no
  // fileFormat is given.
  if (!ValidatePixelFormat(&image->pixelFormat, &e)) return e;
  if (!HasRow(format, true)) return TIB_ERROR_FORMAT;
  if (image->width == 0 || image->height == 0) return TIB_ERROR_SIZE;
  return FormatRow(format).save(stream, image, fileFormat);
}

void TibImageFree(TibImage* image) noexcept {
  if (!image) return;
  // The blocks must go before the memset, which also wipes the callbacks and the user pointer. The
  // image needs TibImageInit before it is used again.
  if (image->callbacks.alloc) {
    image->callbacks.alloc(&image->extra, 0);
    image->callbacks.alloc(&image->palette.data, 0);
  }
  std::memset(image, 0, sizeof *image);
}

uint32_t TibImageGetBpl(const TibImage* image) noexcept {
  uint64_t bpl = BytesPerLine(&image->pixelFormat, image->width);
  // Clamped, because a wrapped value would look like a short row.
  return bpl > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(bpl);
}

uint32_t TibImageGetBpp(const TibImage* image) noexcept { return BitsPerPixel(&image->pixelFormat); }

uint64_t TibImageGetByteSize(const TibImage* image) noexcept {
  return ImageByteSize(&image->pixelFormat, image->width, image->height);
}

void TibImageGetPalette(const TibImage* image, void* dst) noexcept {
  // A palette is measured as a single row of count pixels: 256 entries of four 8-bit channels take
  // 1024 bytes. The destination must hold that much.
  uint64_t size = ImageByteSize(&image->palette.format, image->palette.count, 1);
  if (size && dst && image->palette.data) std::memcpy(dst, image->palette.data, size);
}

// The palette's format and count must be set first, since they give the size. A null src sizes the
// block without filling it.
TibError TibImageSetPalette(TibImage* image, const void* src) noexcept {
  if (!image->callbacks.alloc) return TIB_ERROR_CALLBACK;
  uint64_t size = ImageByteSize(&image->palette.format, image->palette.count, 1);
  void* block = image->palette.data;
  // The old pointer goes in so that the callback can resize the block.
  if (TibError e = image->callbacks.alloc(&block, size)) return e;
  if (size && !block) return TIB_ERROR_BUFFER;
  image->palette.data = block;
  if (size && src) std::memcpy(block, src, size);
  return TIB_OK;
}

TibError TibImageConvertPalette(TibImage* image, const TibPixelFormat* newFormat) noexcept {
  EnsureInitialised();
  if (!image->callbacks.alloc) return TIB_ERROR_CALLBACK;
  TibError e;
  if (!newFormat || !ValidatePixelFormat(newFormat, &e)) return TIB_ERROR_PIXEL_FORMAT;
  // The conversion writes to a separate palette, so a failure leaves the image's own one in place.
  TibPalette out = {};
  out.format = *newFormat;
  if ((e = ConvertPalette(image, &out, nullptr))) {
    if (out.data) image->callbacks.alloc(&out.data, 0);
    return e;
  }
  // The old entries are the source of the conversion and can only be freed once it has succeeded.
  image->callbacks.alloc(&image->palette.data, 0);
  image->palette.data = out.data;
  image->palette.format = *newFormat;
  return TIB_OK;
}

TibError TibDecodeZlib(void* dst, TibStream* stream, uint32_t compressedSize) noexcept {
  if (!stream || !stream->read) return TIB_ERROR_CALLBACK;
  // No output limit is passed, so dst must have room for all that the stream unpacks to.
  return InflateFromStream(dst, kUnboundedOutput, stream, compressedSize);
}

// The last two arguments are ignored.
TibError TibEncodeZlib(TibStream* stream, const void* src, uint32_t size, uint32_t, uint32_t) noexcept {
  if (!stream || !stream->write) return TIB_ERROR_CALLBACK;
  return DeflateToStream(src, stream, size);
}

}  // extern "C"
