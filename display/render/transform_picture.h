// The picture transformer of the render core: a part of a picture turned,
// skewed or scaled by a 2x2 matrix about its anchor into new pictures, and
// the size such a transform gives. Bitmap pictures go through the imaging
// engine's scaler and affine transform; vector pictures are rendered again
// at the new size through their raw image, so they stay sharp. Main thread
// only (the scaler shares its tables).
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlVmState;
struct vlBitMap;
struct vlMask;
struct vlAlphaChannel;
struct vlRawImage;

// Source kinds of TransformPicture.
enum : int32_t { PICTURE_BITMAP = 0, PICTURE_VECTOR = 1 };

// The part (srcX, srcY, width, height) of the planes (or of the vector
// source) transformed by the matrix into new planes, which the caller owns;
// *x, *y is the placed box's top-left for an anchor at (x, y). 0, ERR_MEM,
// ERR_TFIMAGE or ERR_LOCKBMAP; nothing is left on failure.
vlErrorCode TransformPicture(vlVmState *state, int32_t sourceKind, vlRawImage *source, const vlBitMap *bitmap,
                             const vlMask *mask, const vlAlphaChannel *alpha, int32_t srcX, int32_t srcY, int32_t x,
                             int32_t y, int32_t width, int32_t height, double anchorX, double anchorY,
                             const double matrix[4], int32_t smooth, vlBitMap **outBitMap, vlMask **outMask,
                             vlAlphaChannel **outAlpha, int32_t *outX, int32_t *outY, int32_t *outWidth,
                             int32_t *outHeight);
// The size of a width x height picture under the matrix: unchanged for the
// identity, the display's scale size for a full-screen picture under the
// display's layer scale factors, trunc(a x width) by trunc(d x height) (each
// at least 1, saturated) for a plain positive scale, else the bounding box.
void GetDrawTransformSize(const double matrix[4], int32_t width, int32_t height, int32_t *outWidth,
                          int32_t *outHeight);
