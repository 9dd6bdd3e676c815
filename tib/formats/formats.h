// The handlers of the format table, one set per format file, and what
// several formats share.
#pragma once

#include <cstdint>

#include "tib/tib.h"

namespace tib {

// Each format's name check, header check, loader and saver.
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

// Reads a u32 of TibImageInfo.formatData at offset, and writes one.
uint32_t InfoWord(const TibImageInfo& info, uint32_t offset);
void SetInfoWord(TibImageInfo* info, uint32_t offset, uint32_t value);

}  // namespace tib
