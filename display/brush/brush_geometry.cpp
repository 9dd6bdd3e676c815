// The geometry commands: a brush transformed, rotated, scaled, flipped,
// cropped, trimmed or distorted in place. Most give the brush new pictures
// of a new size; the old ones are freed once the new ones exist, so a
// failing operation leaves the brush as it was.
#include <cmath>

#include "display/brush/brush_commands.h"
#include "display/brush/brush_record.h"
#include "display/graphics/graphics_helpers.h"
#include "display/render/draw_tags.h"
#include "display/render/transform_matrix.h"
#include "display/render/transform_picture.h"
#include "imaging/bitmap.h"
#include "imaging/kernels/trunc_to_int.h"
#include "imaging/ops/distort.h"
#include "imaging/ops/geometry.h"
#include "imaging/ops/image_frame.h"
#include "imaging/positions.h"
#include "imaging/raw_image.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/vm/vm_aux.h"

namespace {

// A NaN compares unequal to 0, so the callers' zero tests let it through; this check is what stops
// it, together with both infinities, before a matrix is used.
bool AllFinite(const double *v, int32_t n) {
    for (int32_t i = 0; i < n; i++)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// A vector brush rendered again from sourceWidth x sourceHeight under the
// matrix, or a bitmap brush's planes transformed; the brush takes the new
// pictures and size.
vlErrorCode TransformBrushPictures(vlVmState *state, vlBrush *b, const double m[4], int32_t sourceWidth,
                                   int32_t sourceHeight, int32_t smooth) {
    vlBitMap *bitmap = nullptr;
    vlMask *mask = nullptr;
    vlAlphaChannel *alpha = nullptr;
    int32_t width = 0, height = 0;
    vlErrorCode e;
    if (b->kind == BRUSHKIND_VECTOR) {
        // The vector path renders from b->source, with the size passed in by the caller as the
        // extent the matrix applies to. CmdScaleBrush passes the source's own size, the other
        // callers the brush's present size.
        e = TransformPicture(state, PICTURE_VECTOR, b->source, b->bitmap, b->mask, b->alpha, 0, 0, 0, 0, sourceWidth,
                             sourceHeight, 0, 0, m, smooth, &bitmap, &mask, &alpha, nullptr, nullptr, &width, &height);
        // The flag is set after a successful rendering and on this path alone, so a failed one
        // leaves the record unchanged. Bitmap brushes do not get it here.
        if (e == 0) b->transformed = 1;
    } else {
        // A bitmap brush is transformed from its current planes, so what an earlier transform lost
        // to resampling stays lost. The output size comes back through width and height, since a
        // rotated or sheared picture can need another box than the old one.
        e = TransformBitMap(b->bitmap, b->mask, b->alpha, 0, 0, b->width, b->height, m, smooth, &bitmap, &mask,
                            &alpha, &width, &height);
    }
    if (e != 0) return e;
    // Planes and size are handed over in one call because later code, such as the pixel loop in
    // CmdTrimBrush, indexes the planes by b->width and b->height.
    ReplaceBrushPictures(b, bitmap, mask, alpha, width, height);
    return 0;
}

// The shared core of TransformBrush and RotateBrush: vector and hardware
// brushes are not refused here.
vlErrorCode TransformBrushByMatrix(vlVmState *state, const vlObjectRef *ref, const double m[4], int32_t smooth) {
    vlBrush *b = nullptr;
    // FINDBRUSH_MODIFY asks for a brush that may be changed, and FINDBRUSH_HARDWARE lets hardware
    // brushes through the lookup as well.
    const vlErrorCode e = FindBrush(state, ref, &b, FINDBRUSH_MODIFY | FINDBRUSH_HARDWARE);
    if (e != 0) return e;
    return TransformBrushPictures(state, b, m, b->width, b->height, smooth);
}

// A width or height argument: a number, or a percentage of the base (above
// 100 % allowed), truncated and saturated.
int32_t GetArgSize(vlVmState *state, int32_t index, int32_t base) {
    // The base is the brush's present width or height, so for a brush 200 wide an argument of 150
    // % gives 300. The brush must therefore be found before this is called.
    return TruncToInt(GetArgNumberOrPercent(state, index, base, 1, nullptr));
}

}  // namespace

int32_t CmdTransformBrush(vlVmState *state) {
    CheckArgCount(state, 5, 6);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    const double m[4] = {GetArgNumber(state, 2), GetArgNumber(state, 3), GetArgNumber(state, 4),
                         GetArgNumber(state, 5)};
    const int32_t smooth = GetArgIntegerOpt(state, 6, 0);
    // Both diagonal entries must be nonzero, so the quarter turn 0, 1, -1, 0 is refused here.
    // CmdRotateBrush tests its scales instead of the matrix and so accepts an angle of 90. These
    // tests come before the selected-output test, which decides the error when both apply.
    if (m[0] == 0 || m[3] == 0 || !AllFinite(m, 4)) return ERR_WRONGUSAGE;
    if (IsSelectedOutputBrush(&ref)) return ERR_MODIFYABR;
    return TransformBrushByMatrix(state, &ref, m, smooth);
}

int32_t CmdRotateBrush(vlVmState *state) {
    CheckArgCount(state, 2, 5);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    const double angle = GetArgNumber(state, 2);
    const double scaleX = GetArgNumberOpt(state, 3, 1), scaleY = GetArgNumberOpt(state, 4, 1);
    const int32_t smooth = GetArgIntegerOpt(state, 5, 0);
    if (IsSelectedOutputBrush(&ref)) return ERR_MODIFYABR;
    const double values[3] = {angle, scaleX, scaleY};
    if (scaleX == 0 || scaleY == 0 || !AllFinite(values, 3)) return ERR_WRONGUSAGE;
    vlDrawTransform t{};
    // The box is a unit square at the origin because just t.matrix is used afterwards; the
    // position and size of the real brush come in with TransformBrushByMatrix.
    BuildTransformMatrix(&t, 0, 0, 1, 1, scaleX, scaleY, angle);
    return TransformBrushByMatrix(state, &ref, t.matrix, smooth);
}

int32_t CmdScaleBrush(vlVmState *state) {
    CheckArgCount(state, 3, 4);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    const int32_t smooth = GetArgIntegerOpt(state, 4, 0);
    if (IsSelectedOutputBrush(&ref)) return ERR_MODIFYABR;
    vlBrush *b = nullptr;
    vlErrorCode e = FindBrush(state, &ref, &b, FINDBRUSH_MODIFY | FINDBRUSH_HARDWARE);
    if (e != 0) return e;
    int32_t width = GetArgSize(state, 2, b->width), height = GetArgSize(state, 3, b->height);
    // Both sizes have to be settled before the comparison below, as this call may rewrite width
    // and height from the brush's own proportions.
    if ((e = ResolveKeepAspect(b->width, b->height, &width, &height)) != 0) return e;
    // An unchanged size returns early, which spares a bitmap brush a needless resampling and a
    // vector brush a new rendering.
    if (width == b->width && height == b->height) return 0;
    if (b->kind == BRUSHKIND_VECTOR) {
        int32_t sourceWidth = 0, sourceHeight = 0;
        GetRawImageSize(b->source, &sourceWidth, &sourceHeight);
        if (sourceWidth <= 0 || sourceHeight <= 0) {
            // A source that does not know its size scales from the brush's.
            sourceWidth = b->width;
            sourceHeight = b->height;
        }
        // The factors relate to the source and not to the brush's present size, so repeated
        // scaling does not multiply up. With a source of 200 x 100 and a brush now at 400 x 200, a
        // request for 100 x 50 gives 0.5 and 0.5, not 0.25.
        const double m[4] = {static_cast<double>(width) / sourceWidth, 0, 0,
                             static_cast<double>(height) / sourceHeight};
        return TransformBrushPictures(state, b, m, sourceWidth, sourceHeight, smooth);
    }
    vlBitMap *bitmap = nullptr;
    vlMask *mask = nullptr;
    vlAlphaChannel *alpha = nullptr;
    if ((e = ScaleBitMap(b->bitmap, b->mask, b->alpha, 0, 0, nullptr, b->width, b->height, width, height, smooth,
                         &bitmap, &mask, &alpha)) != 0)
        return e;
    ReplaceBrushPictures(b, bitmap, mask, alpha, width, height);
    return 0;
}

int32_t CmdFlipBrush(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    const int32_t horizontal = GetArgInteger(state, 2);
    // No output pictures are passed, so the planes are changed where they are and the brush keeps
    // its size. The lambda may capture by reference because it is used within this call.
    return ChangeBrush(state, [&](vlBrush *b) { return FlipBitMap(b->bitmap, b->mask, b->alpha, b->width, b->height, horizontal); });
}

int32_t CmdCropBrush(vlVmState *state) {
    CheckArgCount(state, 5, 5);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    int32_t x = GetArgInteger(state, 2), y = GetArgInteger(state, 3);
    int32_t width = GetArgInteger(state, 4), height = GetArgInteger(state, 5);
    if (IsSelectedOutputBrush(&ref)) return ERR_MODIFYABR;
    if (width <= 0 || height <= 0) return ERR_BADDIMENSIONS;
    vlBrush *b = nullptr;
    vlErrorCode e = FindBrushToModify(state, &ref, 1, &b);
    if (e != 0) return e;
    // Position constants need the brush's size to resolve, so the range tests have to wait until
    // after this step. The requested width and height go in uncut.
    x = ResolveX(x, width, b->width, 0);
    y = ResolveY(y, height, b->height, 0);
    if (x < 0 || y < 0) return ERR_NEGCOORDS;
    if (x >= b->width || y >= b->height) return ERR_COORDSRANGE;
    // The subtraction cannot overflow, as x is already known to lie inside the brush, while x +
    // width could for a huge width. In a brush 100 wide, x = 80 and width = 50 leave 20.
    if (width > b->width - x) width = b->width - x;
    if (height > b->height - y) height = b->height - y;
    vlBitMap *bitmap = nullptr;
    vlMask *mask = nullptr;
    vlAlphaChannel *alpha = nullptr;
    if ((e = CopyBitMapRegion(b->bitmap, b->mask, b->alpha, x, y, width, height, 0, &bitmap, &mask, &alpha)) != 0)
        return e;
    ReplaceBrushPictures(b, bitmap, mask, alpha, width, height);
    return 0;
}

int32_t CmdTrimBrush(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    vlBrush *b = nullptr;
    vlErrorCode e = ModifiedBrush(state, &b);
    if (e != 0) return e;
    int32_t left = 100000, top = 100000, right = -1, bottom = -1;
    // Without mask or alpha channel each pixel counts as visible, so there is nothing to trim and
    // the offsets are 0, 0.
    if (!b->mask && !b->alpha) {
        VmPushNumber(state, 0);
        VmPushNumber(state, 0);
        return 2;
    }
    for (int32_t y = 0; y < b->height; y++) {
        for (int32_t x = 0; x < b->width; x++) {
            // Mask rows hold eight pixels per byte with the leftmost in the high bit: x = 10 reads
            // byte 1 with 0x80 >> 2 = 0x20. A mask takes precedence over an alpha channel, where a
            // level of 1 is already visible.
            const bool visible =
                b->mask ? (b->mask->data[static_cast<int64_t>(y) * b->mask->bytesPerRow + (x >> 3)] & (0x80 >> (x & 7))) != 0
                        : b->alpha->data[static_cast<int64_t>(y) * b->alpha->bytesPerRow + x] != 0;
            if (!visible) continue;
            if (x < left) left = x;
            if (x > right) right = x;
            if (y < top) top = y;
            if (y > bottom) bottom = y;
        }
    }
    // A right edge still at -1 means that no visible pixel was found. Returning here keeps the
    // brush from being cut to an empty size.
    if (b->height <= 0 || right < 0) return ERR_TRANSBRUSH;
    // The edges are inclusive, hence the + 1: left = 3 and right = 7 make a width of 5.
    const int32_t width = right - left + 1, height = bottom - top + 1;
    if (left != 0 || top != 0 || width != b->width || height != b->height) {
        vlBitMap *bitmap = nullptr;
        vlMask *mask = nullptr;
        vlAlphaChannel *alpha = nullptr;
        if ((e = CopyBitMapRegion(b->bitmap, b->mask, b->alpha, left, top, width, height, 0, &bitmap, &mask, &alpha)))
            return e;
        ReplaceBrushPictures(b, bitmap, mask, alpha, width, height);
    }
    // The script gets the place of the kept part in the old brush, so it can shift its display
    // position and have the picture appear where it was.
    VmPushNumber(state, left);
    VmPushNumber(state, top);
    return 2;
}

namespace {

// The distortions: up to maxCount coefficients from argument 2 on, the
// smooth flag as argument maxCount + 2.
int32_t DistortBrush(vlVmState *state, int32_t method, int32_t maxCount) {
    const int32_t smooth = GetArgIntegerOpt(state, maxCount + 2, 0);
    // Sixteen slots are needed for the perspective case, which grows from 8 script values to 16
    // below; the largest maxCount passed in this file is 10.
    double values[16];
    // The brush argument is taken off, then the cut to maxCount keeps the smooth flag out of the
    // coefficients. Barrel with 12 arguments gives 11, cut to 10, and argument 12 stays the flag.
    int32_t count = VmGetTop(state) - 1;
    if (count > maxCount) count = maxCount;
    for (int32_t i = 0; i < count; i++) values[i] = GetArgNumber(state, 2 + i);
    vlBrush *b = nullptr;
    vlErrorCode e = ModifiedBrush(state, &b);
    if (e != 0) return e;
    if (method == DISTORT_PERSPECTIVE) {
        // Four pairs of a source corner and where the script puts it.
        const double w = b->width, h = b->height;
        // The corners run top left, top right, bottom right, bottom left, and the script's four
        // points must come in that order. Right and bottom are w and h themselves, the outer
        // edges, not the last pixel.
        const double corners[8] = {0, 0, w, 0, w, h, 0, h};
        // A second array is needed because values is both input and result: writing the first pair
        // in place would overwrite values[2] and values[3] before they are read. For a 100 x 50
        // brush, i = 2 fills pairs[8] to pairs[11] with 100, 50, values[4], values[5].
        double pairs[16];
        for (int32_t i = 0; i < 4; i++) {
            pairs[4 * i] = corners[2 * i];
            pairs[4 * i + 1] = corners[2 * i + 1];
            pairs[4 * i + 2] = values[2 * i];
            pairs[4 * i + 3] = values[2 * i + 1];
        }
        for (int32_t i = 0; i < 16; i++) values[i] = pairs[i];
        count = 16;
    }
    vlBitMap *bitmap = nullptr;
    vlMask *mask = nullptr;
    vlAlphaChannel *alpha = nullptr;
    int32_t width = 0, height = 0;
    if ((e = DistortBitMap(b->bitmap, b->mask, b->alpha, b->width, b->height, method, count, values, smooth, &bitmap,
                           &mask, &alpha, &width, &height)) != 0)
        return e;
    ReplaceBrushPictures(b, bitmap, mask, alpha, width, height);
    return 0;
}

}  // namespace

int32_t CmdPerspectiveDistortBrush(vlVmState *state) {
    // The minimum of nine, the brush and eight coordinates, matters: DistortBrush reads values[0]
    // to values[7] for this method without looking at count.
    CheckArgCount(state, 9, 10);
    return DistortBrush(state, DISTORT_PERSPECTIVE, 8);
}

int32_t CmdArcDistortBrush(vlVmState *state) {
    CheckArgCount(state, 2, 6);
    return DistortBrush(state, DISTORT_ARC, 4);
}

int32_t CmdPolarDistortBrush(vlVmState *state) {
    // The brush alone is enough here; count is then 0 and DistortBitMap is told that no
    // coefficients were given.
    CheckArgCount(state, 1, 8);
    return DistortBrush(state, DISTORT_POLAR, 6);
}

int32_t CmdBarrelDistortBrush(vlVmState *state) {
    CheckArgCount(state, 4, 12);
    return DistortBrush(state, DISTORT_BARREL, 10);
}
