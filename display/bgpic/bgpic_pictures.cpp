// Raw pixels made into the planes of a background picture, the pictures
// loaded before the first window, and rescaled pictures.
#include "display/bgpic/bgpic_pictures.h"
#include "display/layers/layers_library.h"

#include "display/bgpic/bgpic_record.h"
#include "display/brush/brush_record.h"
#include "display/display_list.h"
#include "display/display_seams.h"
#include "display/graphics/blit_core.h"
#include "display/layers/redraw.h"
#include "display/graphics/graphics_helpers.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/ops/geometry.h"
#include "imaging/ops/image_frame.h"
#include "imaging/plane_blits.h"
#include "imaging/raw_image.h"

// Each plane may be null. The bitmap is tested here, while the mask and the alpha channel are
// passed on as they are.
void FreePicturePlanes(vlBitMap *bitmap, vlMask *mask, vlAlphaChannel *alpha) {
    if (bitmap) FreeBitMap(bitmap);
    FreeMask(mask);
    FreeAlphaChannel(alpha);
}

namespace {

// The fill's texture: its private copy, made from the texture brush on
// first use.
vlErrorCode TextureOf(vlVmState *state, vlBGPicFill *fill) {
    // Keeps the first copy for good, so later changes to the brush, or its removal, do not reach
    // the picture. Fills from CreateTexturedPicture arrive with the copy already made.
    if (fill->textureBitMap) return 0;
    vlBrush *brush = nullptr;
    vlErrorCode e = FindBrush(state, &fill->textureBrush, &brush, 0);
    if (e) return e;
    vlBitMap *bitmap = nullptr;
    int32_t width = 0, height = 0;
    if (!GetBrushBitMaps(nullptr, &fill->textureBrush, &bitmap, nullptr, nullptr, &width, &height) || !bitmap)
        return ERR_FINDBRUSH;
    vlBitMap *copy = nullptr;
    e = CopyBitMapRegion(bitmap, nullptr, nullptr, 0, 0, width, height, 0, &copy, nullptr, nullptr);
    if (e) return e;
    // The fill changes only after the copy has succeeded; a failure leaves it ready for another
    // try.
    fill->textureBitMap = copy;
    fill->textureWidth = width;
    fill->textureHeight = height;
    return 0;
}

// Adapts MakePictureBitMaps to the hook's untyped options. The pointer must be null or lead to a
// writable vlBGPicFill, since a texture fill stores its copy there; that is why const is cast
// away.
vlErrorCode HookMakePictureBitMaps(vlVmState *state, const uint32_t *argb, const void *pictureOptions,
                                   int32_t transparentColour, int32_t width, int32_t height, int32_t rowLength,
                                   vlBitMap **bitmap, vlMask **mask, vlAlphaChannel **alpha) {
    return MakePictureBitMaps(state, argb, static_cast<vlBGPicFill *>(const_cast<void *>(pictureOptions)),
                              transparentColour, width, height, rowLength, bitmap, mask, alpha);
}

}  // namespace

// Turns pixels into a bitmap with an optional mask, and puts the fill behind see-through parts.
// With argb null it draws just the fill, which is how generated pictures are made at a new size.
// *alpha is read as well as written, so callers must set it beforehand. On an error the given
// channel is untouched and still the caller's.
vlErrorCode MakePictureBitMaps(vlVmState *state, const uint32_t *argb, vlBGPicFill *fill,
                               int32_t transparentColor, int32_t width, int32_t height, int32_t rowLength,
                               vlBitMap **bitmap, vlMask **mask, vlAlphaChannel **alpha) {
    *bitmap = nullptr;
    if (mask) *mask = nullptr;
    vlAlphaChannel *given = alpha ? *alpha : nullptr;
    vlBitMap *picture = nullptr;
    vlMask *pictureMask = nullptr;
    // 1.
    if (argb) {
        // The mask is requested only when there is a transparent colour.
        vlErrorCode e = BitMapFromARGB(argb, transparentColor, width, height, rowLength, nullptr, &picture,
                                       transparentColor != -1 ? &pictureMask : nullptr);
        if (e) return e;
        // A fill shows only through transparent parts. Without a mask or alpha channel it would be
        // covered completely, so the picture is returned as it is and its texture brush is not
        // even looked up.
        if (!fill || fill->fillStyle == FILLNONE || (!pictureMask && !given)) {
            *bitmap = picture;
            // A caller that passes no place for the mask does not get to own it, so it is freed.
            if (mask) *mask = pictureMask;
            else FreeMask(pictureMask);
            return 0;
        }
    }
    // 2.
    vlBitMap *filled = AllocBitMap(width, height);
    if (!filled) {
        FreePicturePlanes(picture, pictureMask, nullptr);
        return ERR_MEM;
    }
    // Without a fill the style is a plain colour, and the last branch uses 0 for it.
    const int32_t style = fill ? fill->fillStyle : FILLCOLOR;
    if (style == FILLGRADIENT) {
        DrawGradient(filled, 0, 0, width, height, &fill->gradient);
    } else if (style == FILLTEXTURE) {
        // Must come before the tiling, since it sets the bitmap and the size used there.
        vlErrorCode e = TextureOf(state, fill);
        if (e) {
            FreeBitMap(filled);
            FreePicturePlanes(picture, pictureMask, nullptr);
            return e;
        }
        TileBitMap(filled, 0, 0, width, height, fill->textureBitMap, fill->textureX, fill->textureY,
                   fill->textureWidth, fill->textureHeight, 0, 0);
    } else {
        RectFillBitMap(filled, 0, 0, width, height, static_cast<uint32_t>(fill ? fill->fillColor : 0));
    }
    // 3, 4.
    if (picture) {
        // A given alpha channel takes precedence over the mask. Its values blend the picture with
        // the fill, while the mask chooses between the two.
        if (given) BltAlphaBitMap(picture, 0, 0, filled, 0, 0, width, height, given);
        else BltMask(picture, 0, 0, filled, 0, 0, width, height, pictureMask);
        FreePicturePlanes(picture, pictureMask, given);
        // The result is opaque: the channel has just been freed, so the caller's pointer must not
        // keep it, and *mask stays null from the start.
        if (alpha) *alpha = nullptr;
    }
    *bitmap = filled;
    return 0;
}

void InstallPictureBitMapsHook() { SetMakePictureBitMapsHook(HookMakePictureBitMaps); }

// Gives bitmaps to the records that still hold a raw image, such as those loaded while preloading.
// It stops at the first error: records already passed are converted, the failing one is unchanged.
vlErrorCode MakePendingBGPicBitMaps(vlVmState *state) {
    for (vlBGPic *p = gBGPicList; p; p = reinterpret_cast<vlBGPic *>(p->header.next)) {
        // Pictures without a source already have their bitmaps or can be drawn from their fill.
        if (!p->source) continue;
        vlBitMap *bitmap = nullptr;
        vlMask *mask = nullptr;
        vlAlphaChannel *alpha = p->baseAlpha;
        vlErrorCode e = MakePictureBitMaps(state, GetRawImagePixels(p->source), &p->fill, p->transparentColor,
                                           p->baseWidth, p->baseHeight, p->sourceRowLength, &bitmap, &mask, &alpha);
        if (e) return e;
        // The loader's alpha channel now belongs to the new planes (or was
        // used up by the fill).
        p->baseAlpha = p->scaledAlpha = p->shownAlpha = nullptr;
        // The alpha pointers are null by now, so this cannot free the channel that the local
        // variable still holds.
        FreeBGPicScaledCopies(p);
        if (p->baseBitMap) FreeBitMap(p->baseBitMap);
        FreeMask(p->baseMask);
        // Only a vector picture whose raw image does not own its pixels keeps the source, and with
        // it the ability to be redrawn. Such a record is made again by a later call of this
        // function.
        if (!(p->kind == BGPICKIND_RENDER && !RawImageOwnsPixels(p->source))) {
            ReleaseRawImage(p->source);
            p->source = nullptr;
            // Without its source a vector picture is a bitmap picture: it is
            // scaled from its base, never made again from its fill.
            p->kind = BGPICKIND_BITMAP;
        }
        p->header.type = OBJ_BGPIC;
        p->targetType = p->targetFrame = 0;
        p->targetRecord = nullptr;
        // Base, scaled and shown all point to the same planes until a resize. Code that frees one
        // set must compare it with the others first, as RescaleBGPicToDisplay does.
        p->baseBitMap = p->scaledBitMap = p->shownBitMap = bitmap;
        p->baseMask = p->scaledMask = p->shownMask = mask;
        p->baseAlpha = p->scaledAlpha = p->shownAlpha = alpha;
        p->width = p->shownWidth = p->baseWidth;
        p->height = p->shownHeight = p->baseHeight;
    }
    return 0;
}

// Makes new planes in one of three ways: a vector source is drawn again, a generated picture is
// made from its fill, a bitmap is scaled. The outputs are new planes owned by the caller; the base
// planes are not changed.
vlErrorCode MakeScaledBGPicBitMaps(vlVmState *state, int32_t kind, const vlBitMap *baseBitMap,
                                   const vlMask *baseMask, const vlAlphaChannel *baseAlpha, vlRawImage *source,
                                   int32_t baseWidth, int32_t baseHeight, vlBGPicFill *fill, int32_t newWidth,
                                   int32_t newHeight, int32_t smooth, vlBitMap **bitmap, vlMask **mask,
                                   vlAlphaChannel **alpha) {
    *bitmap = nullptr;
    *mask = nullptr;
    *alpha = nullptr;
    if (newWidth < 1 || newHeight < 1) return ERR_BADDIMENSIONS;
    if (kind == BGPICKIND_RENDER && source) {
        int32_t w = 0, h = 0;
        GetRawImageSize(source, &w, &h);
        if (w < 1 || h < 1) {
            // A source that does not know its size scales from the base size.
            w = baseWidth;
            h = baseHeight;
        }
        if (w < 1 || h < 1) return ERR_TFIMAGE;
        // The matrix holds the two scale factors on its diagonal. A source of 100 by 50 drawn at
        // 200 by 200 gets 2.0 and 4.0.
        const double matrix[4] = {double(newWidth) / w, 0.0, 0.0, double(newHeight) / h};
        return RawImageToBrushData(state, source, matrix, 0.0, 0.0, newWidth, newHeight, fill, nullptr, bitmap,
                                   mask, alpha, nullptr);
    }
    // No source is left at this point, so the fill is the whole picture. Null pixels select that
    // path, and *alpha was cleared above, so no channel is taken as given.
    if (kind == BGPICKIND_RENDER)
        return MakePictureBitMaps(state, nullptr, fill, -1, newWidth, newHeight, newWidth, bitmap, mask, alpha);
    // Bitmaps are scaled from the base planes rather than from the last scaled copy, so repeated
    // resizing does not add up losses.
    if (!baseBitMap) return ERR_MEM;
    vlErrorCode e = ScaleBitMap(baseBitMap, baseMask, baseAlpha, 0, 0, nullptr, baseWidth, baseHeight, newWidth,
                                newHeight, smooth, bitmap, mask, alpha);
    // Success without a bitmap is reported as lack of memory, so callers may rely on having one
    // after 0.
    if (e == 0 && !*bitmap) return ERR_MEM;
    return e;
}

// Gives the picture itself a new size, unlike RescaleBGPicToDisplay, which changes just what is
// shown. ResolveKeepAspect settles *width and *height first, and the caller gets the settled
// values back.
vlErrorCode ResizeBGPic(vlVmState *state, vlBGPic *p, int32_t *width, int32_t *height, int32_t smooth) {
    vlErrorCode e = ResolveKeepAspect(p->width, p->height, width, height);
    if (e) return e;
    // The settled size is compared, so a request that works out to the present size costs nothing.
    if (*width == p->width && *height == p->height) return 0;
    vlBitMap *bitmap;
    vlMask *mask;
    vlAlphaChannel *alpha;
    e = MakeScaledBGPicBitMaps(state, p->kind, p->baseBitMap, p->baseMask, p->baseAlpha, p->source, p->baseWidth,
                               p->baseHeight, &p->fill, *width, *height, smooth, &bitmap, &mask, &alpha);
    if (e) return e;
    // The old copies go only after the new planes exist; a failed resize leaves the picture as it
    // was.
    FreeBGPicScaledCopies(p);
    p->scaledBitMap = p->shownBitMap = bitmap;
    p->scaledMask = p->shownMask = mask;
    p->scaledAlpha = p->shownAlpha = alpha;
    p->width = p->shownWidth = *width;
    p->height = p->shownHeight = *height;
    return 0;
}

namespace {

// The overlap of the two bitmaps, from their top-left corners.
void CopyWhole(const vlBitMap *from, vlBitMap *to) {
    // The smaller width and height keep the copy inside both bitmaps when their sizes differ.
    const int32_t w = from->width < to->width ? from->width : to->width;
    const int32_t h = from->height < to->height ? from->height : to->height;
    BltBitMap(from, 0, 0, to, 0, 0, w, h, 0);
}

// Factors from picture to display size. They use the picture's own width, not shownWidth: 320
// shown at 640 gives 2.0 even after the shown planes have been rescaled to 640.
void SetScaleFactors(vlDisplay *d, const vlBGPic *p) {
    d->scaleX = double(d->scaleWidth) / p->width;
    d->scaleY = double(d->scaleHeight) / p->height;
}

}  // namespace

// Replaces the shown planes with ones at the display's scale size. Base and scaled planes and the
// picture's own width and height stay, so the picture can return to its size and the scale factors
// keep their meaning.
vlErrorCode RescaleBGPicToDisplay(vlVmState *state, vlDisplay *d, vlBGPic *p, int32_t copyToCanvas) {
    vlBitMap *bitmap;
    vlMask *mask;
    vlAlphaChannel *alpha;
    vlErrorCode e = MakeScaledBGPicBitMaps(state, p->kind, p->baseBitMap, p->baseMask, p->baseAlpha, p->source,
                                           p->baseWidth, p->baseHeight, &p->fill, d->scaleWidth, d->scaleHeight,
                                           d->smoothScale, &bitmap, &mask, &alpha);
    if (e) return e;
    // The shown bitmap may be the base or the scaled one, which the record still uses. It is freed
    // only when it is neither.
    if (p->shownBitMap && p->shownBitMap != p->baseBitMap && p->shownBitMap != p->scaledBitMap)
        FreeBitMap(p->shownBitMap);
    // Mask and alpha are compared separately, because a picture may lack one of them.
    if (p->shownMask != p->baseMask && p->shownMask != p->scaledMask) FreeMask(p->shownMask);
    if (p->shownAlpha != p->baseAlpha && p->shownAlpha != p->scaledAlpha) FreeAlphaChannel(p->shownAlpha);
    p->shownBitMap = bitmap;
    p->shownMask = mask;
    p->shownAlpha = alpha;
    p->shownWidth = d->scaleWidth;
    p->shownHeight = d->scaleHeight;
    SetScaleFactors(d, p);
    // The shown size has changed, so the canvas and composite are allocated again before the copy.
    if (copyToCanvas && (e = CopyBGPicToCanvas(d, p, 1))) return e;
    // Layer contents prepared for the previous scale no longer fit the new factors.
    return DropLayerDisplayContents(state, d, p, 1);
}

// Sets the display's scale factors for one of three cases: layer scaling rescales the shown
// planes, auto scaling leaves them and scales just the shape, and no scaling gives 1.0. The shape
// outputs are filled only by auto scaling and then belong to the caller.
vlErrorCode ApplyDisplayScaling(vlVmState *state, vlDisplay *d, vlBGPic *p, vlMask **shapeMask,
                                vlAlphaChannel **shapeAlpha) {
    *shapeMask = nullptr;
    *shapeAlpha = nullptr;
    // Both sizes must be set; with one of them 0 neither kind of scaling applies.
    const bool scaleSize = d->scaleWidth && d->scaleHeight;
    if (d->layerScale && scaleSize) {
        // Planes already at the right size are kept and just the factors are set again. The canvas
        // is not copied on this path.
        if (p->shownWidth != d->scaleWidth || p->shownHeight != d->scaleHeight)
            return RescaleBGPicToDisplay(state, d, p, 0);
        SetScaleFactors(d, p);
        return 0;
    }
    if (d->autoScale && scaleSize) {
        SetScaleFactors(d, p);
        // An opaque picture needs no shape, so the scaling is skipped.
        if (!p->baseMask && !p->baseAlpha) return 0;
        vlBitMap *bitmap = nullptr;
        vlErrorCode e = ScaleBitMap(p->baseBitMap, p->baseMask, p->baseAlpha, 0, 0, nullptr, p->baseWidth,
                                    p->baseHeight, d->scaleWidth, d->scaleHeight, d->smoothScale, &bitmap, shapeMask,
                                    shapeAlpha);
        // Only the scaled mask or alpha channel was wanted; the bitmap made along with them is
        // dropped.
        if (bitmap) FreeBitMap(bitmap);
        return e;
    }
    d->scaleX = d->scaleY = 1.0;
    return 0;
}

// Copies the shown bitmap to the display's canvas. Reallocate must be nonzero when the shown size
// has changed; otherwise the existing bitmaps are used and just the overlap is copied.
vlErrorCode CopyBGPicToCanvas(vlDisplay *d, vlBGPic *p, int32_t reallocate) {
    if (reallocate) {
        if (d->canvas) FreeBitMap(d->canvas);
        if (d->composite) FreeBitMap(d->composite);
        d->canvas = AllocBitMap(p->shownWidth, p->shownHeight);
        d->composite = AllocBitMap(p->shownWidth, p->shownHeight);
        // If either allocation fails both are dropped and set to null, so the display is not left
        // with one bitmap of the pair or with a freed pointer.
        if (!d->canvas || !d->composite) {
            if (d->canvas) FreeBitMap(d->canvas);
            if (d->composite) FreeBitMap(d->composite);
            d->canvas = d->composite = nullptr;
            return ERR_MEM;
        }
    }
    const vlBitMap *shown = p->shownBitMap;
    // With nothing to copy from or to, the call counts as a success.
    if (!d->canvas || !shown) return 0;
    CopyWhole(shown, d->canvas);
    // Under auto scaling the composite starts with the same picture as the canvas.
    if (d->autoScale && d->scaleWidth && d->scaleHeight && d->composite) CopyWhole(shown, d->composite);
    return 0;
}

// Returns a bitmap that the display still owns, so the caller must not free it. A picture without
// layers and sprites is just its canvas; otherwise the composite is redrawn on each call. The
// result is null when the bitmap chosen does not exist.
vlBitMap *GetBGPicComposite(vlVmState *state, vlDisplay *d, vlBGPic *p) {
    if (IsListEmpty(&p->layers) && !p->sprites) return d->canvas;
    if (d->composite) Redraw(state, d, p, d->composite, 0, 0, p->shownWidth, p->shownHeight, 4);
    return d->composite;
}
