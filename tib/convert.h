// The pixel conversion engine: rows in one pixel format into rows in any
// other (depths, channel orders, planes, row order, palettes, grey, CMYK),
// and palettes converted as one-row images.
#pragma once

#include <cstdint>

#include "tib/tib.h"

namespace tib {

struct TibBuffer;

// src holds ImageByteSize(srcFmt, width, height) bytes, dst has room for
// ImageByteSize(dstFmt, width, height). Working memory comes from
// callbacks->alloc. When srcPalette expands into the destination format and
// dstPalette is given, dstPalette receives the expanded palette (it may be
// the same record as srcPalette).
TibError ConvertPixels(const TibImageCallbacks* callbacks, const void* src, const TibPixelFormat* srcFmt,
                       TibPalette* srcPalette, void* dst, const TibPixelFormat* dstFmt, TibPalette* dstPalette,
                       uint32_t width, uint32_t height, bool swapBytes);

// out receives the image's palette in out->format (block from buffer when
// given, else from alloc on out->data).
TibError ConvertPalette(TibImage* image, TibPalette* out, TibBuffer* buffer);

// The image's palette in format with exactly count entries: entries past
// the image's own are zero, or a grey ramp when the image has no palette.
bool ConvertPaletteTo(TibPalette* out, TibImage* image, const TibPixelFormat* format, uint32_t count,
                      TibBuffer* buffer, TibError* error);

// Switches the specialised row kernels off (tests compare them with the
// general path); TIB_SCALAR_ONLY=1 in the environment does the same.
void SetFastPathsEnabled(bool enabled);
bool FastPathsEnabled();

}  // namespace tib
