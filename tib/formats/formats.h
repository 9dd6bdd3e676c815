// The handlers of the format table, one set per format file, and what
// several formats share.
#pragma once

#include <cstdint>

#include "tib/tib.h"

namespace tib {
struct TibBuffer;
}

namespace tib {

// Each format's name check, header check, loader and saver.
bool BmpNameCheck(const char* fileName);
bool BmpHeaderCheck(TibStream* stream);
TibError BmpLoad(TibStream* stream, TibImage* image, uint32_t flags, const TibPixelFormat* wanted);
TibError BmpSave(TibStream* stream, TibImage* image, const TibPixelFormat* fileFormat);
bool IcoNameCheck(const char* fileName);
bool IcoHeaderCheck(TibStream* stream);
TibError IcoLoad(TibStream* stream, TibImage* image, uint32_t flags, const TibPixelFormat* wanted);
TibError IcoSave(TibStream* stream, TibImage* image, const TibPixelFormat* fileFormat);
bool CurNameCheck(const char* fileName);
bool CurHeaderCheck(TibStream* stream);
TibError CurLoad(TibStream* stream, TibImage* image, uint32_t flags, const TibPixelFormat* wanted);
TibError CurSave(TibStream* stream, TibImage* image, const TibPixelFormat* fileFormat);
bool PsdNameCheck(const char* fileName);
bool PsdHeaderCheck(TibStream* stream);
TibError PsdLoad(TibStream* stream, TibImage* image, uint32_t flags, const TibPixelFormat* wanted);
TibError PsdSave(TibStream* stream, TibImage* image, const TibPixelFormat* fileFormat);
bool TgaNameCheck(const char* fileName);
bool TgaHeaderCheck(TibStream* stream);
TibError TgaLoad(TibStream* stream, TibImage* image, uint32_t flags, const TibPixelFormat* wanted);
TibError TgaSave(TibStream* stream, TibImage* image, const TibPixelFormat* fileFormat);
bool PictNameCheck(const char* fileName);
bool PictHeaderCheck(TibStream* stream);
TibError PictLoad(TibStream* stream, TibImage* image, uint32_t flags, const TibPixelFormat* wanted);
TibError PictSave(TibStream* stream, TibImage* image, const TibPixelFormat* fileFormat);
bool GifNameCheck(const char* fileName);
bool GifHeaderCheck(TibStream* stream);
TibError GifLoad(TibStream* stream, TibImage* image, uint32_t flags, const TibPixelFormat* wanted);
TibError GifSave(TibStream* stream, TibImage* image, const TibPixelFormat* fileFormat);
bool PngNameCheck(const char* fileName);
bool PngHeaderCheck(TibStream* stream);
TibError PngLoad(TibStream* stream, TibImage* image, uint32_t flags, const TibPixelFormat* wanted);
TibError PngSave(TibStream* stream, TibImage* image, const TibPixelFormat* fileFormat);
bool JpegNameCheck(const char* fileName);
bool JpegHeaderCheck(TibStream* stream);
TibError JpegLoad(TibStream* stream, TibImage* image, uint32_t flags, const TibPixelFormat* wanted);
TibError JpegSave(TibStream* stream, TibImage* image, const TibPixelFormat* fileFormat);

// A block from the image's alloc callback, released when it goes out of
// scope.
struct ImageBlock {
  explicit ImageBlock(const TibImage* image) : image(image) {}
  ~ImageBlock() { Free(); }
  ImageBlock(const ImageBlock&) = delete;
  ImageBlock& operator=(const ImageBlock&) = delete;
  // Sizes the block (keeping its contents); 2 when it cannot be had.
  TibError Alloc(uint64_t size);
  void Free();
  uint8_t* bytes() const { return static_cast<uint8_t*>(data); }
  const TibImage* image;
  void* data = nullptr;
};

// The image's palette as min(1 << bits, its count) entries of blue, green,
// red and a zero reserved byte (1 << bits entries, a grey ramp, without a
// palette), in buffer. false with *error on failure.
bool ReservedBytePalette(TibImage* image, uint32_t bits, TibPalette* out, TibBuffer* buffer, uint32_t* entries,
                         TibError* error);

// Reads a u32 of TibImageInfo.formatData at offset, and writes one.
uint32_t InfoWord(const TibImageInfo& info, uint32_t offset);
void SetInfoWord(TibImageInfo* info, uint32_t offset, uint32_t value);

}  // namespace tib
