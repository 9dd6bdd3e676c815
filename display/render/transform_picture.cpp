/*
 * Computes the size a picture takes under a 2x2 matrix and, in TransformPicture, makes the new
 * planes. A matrix with zero off-diagonal entries scales the sides by its diagonal, unless the
 * display's own scale size applies; other matrices get the bounding box from GetTransformedSize.
 * TransformPicture settles position and size first, then takes the copy, scale, affine or vector
 * path, and reports position and size only once that path has succeeded. The one piece of shared
 * state read here is gCurrentDisplay.
 */
#include "display/render/transform_picture.h"

#include "display/bgpic/bgpic_record.h"
#include "display/display_list.h"
#include "imaging/bitmap.h"
#include "imaging/clip.h"
#include "imaging/kernels/trunc_to_int.h"
#include "imaging/ops/geometry.h"
#include "imaging/ops/image_frame.h"
#include "imaging/raw_image.h"

namespace {

bool IsPlainScale(const double m[4]) { return m[1] == 0 && m[2] == 0 && m[0] > 0 && m[3] > 0; }

// Truncates, then raises the result to 1, so that a strong reduction never gives an empty picture:
// 0.01 x 50 = 0.5 truncates to 0 and becomes 1.
int32_t AtLeastOne(double v) {
    const int32_t n = TruncToInt(v);
    return n < 1 ? 1 : n;
}

// A full-screen picture under the display's layer scale factors takes the
// display's scale size, so that it matches the scaled display exactly.
bool DisplayScaleSize(const double m[4], int32_t width, int32_t height, int32_t *w, int32_t *h) {
    const vlDisplay *d = gCurrentDisplay;
    if (!d || !d->bgpic || !d->layerScale || d->scaleWidth == 0 || d->scaleHeight == 0) return false;
    // The factors are compared without a tolerance, so a matrix that is merely close to the layer
    // scale keeps the truncated size.
    if (m[0] != d->scaleX || m[3] != d->scaleY || width != d->bgpic->width || height != d->bgpic->height) return false;
    *w = d->scaleWidth;
    *h = d->scaleHeight;
    return true;
}

}  // namespace

void GetDrawTransformSize(const double m[4], int32_t width, int32_t height, int32_t *outWidth, int32_t *outHeight) {
    // Zero factors count as a scale here and end as size 1 through AtLeastOne; a negative factor,
    // which mirrors, goes on to the bounding box.
    if (m[1] == 0 && m[2] == 0 && m[0] >= 0 && m[3] >= 0) {
        if (m[0] == 1 && m[3] == 1) {
            *outWidth = width;
            *outHeight = height;
        } else if (!DisplayScaleSize(m, width, height, outWidth, outHeight)) {
            *outWidth = AtLeastOne(m[0] * width);
            *outHeight = AtLeastOne(m[3] * height);
        }
        return;
    }
    GetTransformedSize(m, width, height, outWidth, outHeight, nullptr, nullptr);
}

vlErrorCode TransformPicture(vlVmState *state, int32_t sourceKind, vlRawImage *source, const vlBitMap *bitmap,
                             const vlMask *mask, const vlAlphaChannel *alpha, int32_t srcX, int32_t srcY, int32_t x,
                             int32_t y, int32_t width, int32_t height, double anchorX, double anchorY,
                             const double m[4], int32_t smooth, vlBitMap **outBitMap, vlMask **outMask,
                             vlAlphaChannel **outAlpha, int32_t *outX, int32_t *outY, int32_t *outWidth,
                             int32_t *outHeight) {
    *outBitMap = nullptr;
    *outMask = nullptr;
    *outAlpha = nullptr;
    int32_t placedX = x, placedY = y;
    GetTransformedBounds(x, y, width, height, anchorX, anchorY, m, &placedX, &placedY, nullptr, nullptr);
    int32_t newWidth = width, newHeight = height;
    const bool identity = m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1;
    if (IsPlainScale(m)) {
        if (!identity && !DisplayScaleSize(m, width, height, &newWidth, &newHeight)) {
            newWidth = AtLeastOne(m[0] * width);
            newHeight = AtLeastOne(m[3] * height);
        }
    } else {
        GetTransformedSize(m, width, height, &newWidth, &newHeight, nullptr, nullptr);
    }
    if (newWidth < 1) newWidth = 1;
    if (newHeight < 1) newHeight = 1;

    vlErrorCode e = 0;
    // Tested before the source kind: an identity matrix copies the region from the planes whatever
    // the kind is.
    if (identity) {
        e = CopyBitMapRegion(bitmap, mask, alpha, srcX, srcY, width, height, 0, outBitMap, outMask, outAlpha);
    } else if (sourceKind == PICTURE_BITMAP) {
        if (IsPlainScale(m)) {
            e = ScaleBitMap(bitmap, mask, alpha, srcX, srcY, nullptr, width, height, newWidth, newHeight, smooth,
                            outBitMap, outMask, outAlpha);
        } else {
            // The size variables go in by address, so the caller is told the size that
            // TransformBitMap leaves there.
            e = TransformBitMap(bitmap, mask, alpha, srcX, srcY, width, height, m, smooth, outBitMap, outMask,
                                outAlpha, &newWidth, &newHeight);
        }
    } else if (sourceKind == PICTURE_VECTOR) {
        // Turned about its own corner, the picture can reach negative coordinates. Shifting by
        // minus the box corner brings it to 0, 0 of the new planes: a box that starts at x = -50
        // is drawn with an offset of 50.
        int32_t boxX = 0, boxY = 0;
        GetTransformedBounds(0, 0, width, height, 0, 0, m, &boxX, &boxY, nullptr, nullptr);
        e = RawImageToBrushData(state, source, m, -boxX, -boxY, newWidth, newHeight, nullptr, nullptr, outBitMap,
                                outMask, outAlpha, nullptr);
    } else {
        return ERR_TFIMAGE;
    }
    if (e != 0) return e;
    // The position pointers may be null, the size pointers may not.
    if (outX) *outX = placedX;
    if (outY) *outY = placedY;
    *outWidth = newWidth;
    *outHeight = newHeight;
    return 0;
}
