// Pixel formats: layout codes and families, row and image sizes, validity,
// the constructors the format readers use and the choice of a writable
// format for a saver.
#pragma once

#include <cstdint>

#include "tib/tib.h"

namespace tib {

// ---- Layouts ----
uint32_t LayoutChannels(uint32_t layout);     // channel count of a layout, 0 for layout 0 or unknown
int AlphaChannelOf(uint32_t layout);          // index of the alpha channel, -1 without
int LayoutFamily(uint32_t layout);            // 0..5, -1 for an unknown code
uint32_t FamilyBaseLayout(uint32_t layout);   // family's base layout, with alpha when the layout has it
bool FamiliesDiffer(uint32_t a, uint32_t b);

// ---- Sizes (64-bit: rows of huge images do not wrap) ----
uint32_t BitsPerPixel(const TibPixelFormat* fmt);
uint64_t RowBits(const TibPixelFormat* fmt, uint32_t width);
uint64_t RowBytes(const TibPixelFormat* fmt, uint32_t width);
uint64_t BytesPerLine(const TibPixelFormat* fmt, uint32_t width);
uint64_t BitsPerLine(const TibPixelFormat* fmt, uint32_t width);
uint64_t ImageByteSize(const TibPixelFormat* fmt, uint32_t width, uint32_t height);
uint64_t AlignUp(uint64_t n, uint32_t a);
uint64_t AlignDown(uint64_t n, uint32_t a);
uint64_t PaddingTo(uint64_t n, uint32_t a);
uint32_t ChannelDepth(const TibPixelFormat* fmt, uint32_t channel);
uint32_t PlaneCount(const TibPixelFormat* fmt);  // channels when planar, else 1

// ---- Validity and comparison ----
bool StoreError(TibError e, TibError* error);  // stores e when error is given; true when e is 0
bool ValidatePixelFormat(const TibPixelFormat* fmt, TibError* error);
bool SetPixelFormat(TibPixelFormat* fmt, uint32_t kind, uint8_t depth, uint8_t channels, uint8_t rowAlign,
                    bool planar, uint32_t layout, bool bottomUp, TibError* error);
bool NormalisePixelFormat(TibPixelFormat* fmt);
enum : uint32_t { kIgnoreRowAlign = 1, kIgnorePlanar = 2, kIgnoreBottomUp = 4 };
bool PixelFormatsDiffer(const TibPixelFormat* a, const TibPixelFormat* b, uint32_t ignore);
bool HasAlpha(const TibPixelFormat* fmt);
uint32_t AlphaDepth(const TibPixelFormat* fmt);

// ---- Constructors for the format readers ----
bool FormatFromBitCount(TibPixelFormat* fmt, uint8_t bits, bool bottomUp, TibError* error);
bool FormatFromDepthAndAlpha(TibPixelFormat* fmt, uint8_t alphaBits, uint8_t bits, bool bottomUp,
                             TibError* error);
bool SetImageSize(TibImage* image, uint32_t width, uint32_t height, TibError* error);
bool SetImageInfo(TibImageInfo* info, uint32_t count, uint32_t compression, uint32_t unit,
                  uint32_t xResolution, uint32_t yResolution, TibError* error);
bool IsCodeIn(uint32_t code, const uint32_t* accepted, uint8_t acceptedCount, const uint32_t* substitutable,
              uint8_t substitutableCount, TibError substitute, TibError fallback, TibError* error);

// ---- Writable formats of a saver ----
// A choice byte is a bit set: bit 0 allows true, bit 1 allows false.
enum : uint8_t { kChoiceTrue = 1, kChoiceFalse = 2, kChoiceBoth = 3 };

struct TibSupportedFormat {
  uint32_t kind;
  uint8_t depths[32][8];  // kind 0: byte 0 is the depth; kind 1: the channel depths
  uint8_t depthCount;
  uint8_t channels;
  uint8_t rowAlign;
  uint8_t planar;
  uint32_t layout;
  uint8_t bottomUp;
};

struct TibPackedFormat {
  uint8_t bitsPerPixel;
  uint8_t channels;
  uint8_t rowAlign;
  uint8_t planar;
  uint32_t layout;
  uint8_t bottomUp;
};

// Moves fmt to the nearest format the tables allow; false with 34 when none fits.
bool ChooseFileFormat(TibPixelFormat* fmt, const TibSupportedFormat* supported, uint32_t supportedCount,
                      const TibPackedFormat* packed, uint32_t packedCount, TibError* error);

}  // namespace tib
