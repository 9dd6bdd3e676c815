// Showing, drawing, scaling and converting background pictures:
// DisplayBGPic and ShowBGPic (with the before-and-after pictures that
// transitions use), DisplayBGPicPart, ScaleBGPic, BrushToBGPic and
// BGPicToBrush, and the picture with its layers for parts drawn elsewhere.
#include "display/bgpic/bgpic_library.h"
#include "display/bgpic/bgpic_pictures.h"
#include "display/bgpic/bgpic_record.h"
#include "display/brush/brush_record.h"
#include "display/display_library.h"
#include "display/display_list.h"
#include "display/graphics/blit_core.h"
#include "display/layers/redraw.h"
#include "display/render/display_object.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/kernels/trunc_to_int.h"
#include "imaging/ops/geometry.h"
#include "imaging/ops/image_frame.h"
#include "imaging/raw_image.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_aux.h"

namespace {

// Carries out the script commands that show, scale and convert pictures, and the showing with
// before-and-after images that transitions need. Commands read their arguments, find the record
// and then hand the work on: to the display library through an attribute table, to DisplayObject,
// or to ResizeBGPic. Conversions between brush and picture copy the planes but share a vector
// source by reference count. Layer scaling, tested here, counts only with both scale sizes set,
// and it changes how before images and off-screen renderings are made.
bool LayerScaled(const vlDisplay *d) { return d->layerScale && d->scaleWidth && d->scaleHeight; }

// The overlap of two bitmaps from their top-left corners copied.
void CopyTopLeft(const vlBitMap *from, vlBitMap *to, int32_t width, int32_t height) {
    // A missing bitmap on either side simply means no copy. The given size is an upper limit; the
    // source's own size limits it further.
    if (!from || !to) return;
    const int32_t w = from->width < width ? from->width : width;
    const int32_t h = from->height < height ? from->height : height;
    BltBitMap(from, 0, 0, to, 0, 0, w, h, 0);
}

}  // namespace

// Reads the position only when the table is the last argument. Without one both coordinates stay
// 99999, which differs from the 100000 that makes ShowBGPic leave a coordinate out.
void GetPositionTableArg(vlVmState *state, int32_t index, int32_t *x, int32_t *y) {
    *x = *y = 99999;
    if (VmGetTop(state) != index || VmType(state, index) != VM_TTABLE) return;
    GetTableFieldNumber(state, index, "x", x, nullptr);
    GetTableFieldNumber(state, index, "y", y, nullptr);
}

// Shows the picture by applying an attribute table to the display. With keepOld it also returns
// images of the display before and after, both then owned by the caller, and newPicture and
// oldPicture must be given. On an error neither is handed out.
vlErrorCode ShowBGPic(vlVmState *state, const vlObjectRef *ref, int32_t x, int32_t y, int32_t keepOld,
                      vlBitMap **newPicture, vlBitMap **oldPicture) {
    if (newPicture) *newPicture = nullptr;
    if (oldPicture) *oldPicture = nullptr;
    vlDisplay *d = nullptr;
    vlErrorCode e = CurrentDisplayOrError(&d);
    if (e) return e;
    // 1.
    vlBGPic *p = nullptr;
    // No flags: a locked picture may be shown, layers keep sharing it, and a released one is not
    // found.
    if ((e = FindBGPic(state, ref, &p, 0))) return e;
    // 2. Both pictures that keep-old hands out exist before anything changes.
    vlBitMap *before = nullptr, *after = nullptr;
    if (keepOld) {
        vlBGPic *old = d->bgpic;
        if (!old) return ERR_WRONGUSAGE;
        before = AllocBitMap(old->shownWidth, old->shownHeight);
        after = AllocBitMap(p->shownWidth, p->shownHeight);
        if (!before || !after) {
            if (before) FreeBitMap(before);
            if (after) FreeBitMap(after);
            return ERR_MEM;
        }
        vlBitMap *composite = d->composite ? d->composite : d->canvas;
        // The composite is drawn afresh, so that the before image has the current layers. Without
        // a composite the canvas is taken as it is.
        if (d->composite) Redraw(state, d, old, d->composite, 0, 0, old->shownWidth, old->shownHeight, 0);
        CopyTopLeft(composite, before, old->shownWidth, old->shownHeight);
        // Brings the before image to the new picture's size, so that both images match: going from
        // 640x480 to 800x600, it is scaled to 800x600. Under layer scaling it keeps its size.
        if (!LayerScaled(d) && (p->shownWidth != old->shownWidth || p->shownHeight != old->shownHeight)) {
            vlBitMap *scaled = nullptr;
            e = ScaleBitMap(before, nullptr, nullptr, 0, 0, nullptr, old->shownWidth, old->shownHeight,
                            p->shownWidth, p->shownHeight, 0, &scaled, nullptr, nullptr);
            // The unscaled image is done with whether or not scaling worked; before then holds the
            // result, possibly null, which the check below covers.
            FreeBitMap(before);
            before = scaled;
            if (e || !before) {
                FreeBitMap(after);
                if (before) FreeBitMap(before);
                return e ? e : ERR_MEM;
            }
        }
    }
    // 3, 4. The display library shows the picture.
    const int32_t top = VmGetTop(state);
    VmNewTable(state);
    SetFieldObjectRef(state, "bgpic", ref);
    // 100000 leaves the field out of the table, so no position is asked for on that axis.
    if (x != 100000) SetFieldNumber(state, "x", x);
    if (y != 100000) SetFieldNumber(state, "y", y);
    e = ApplyDisplayAttributes(state, VmGetTop(state), d, keepOld);
    VmSetTop(state, top);
    if (e) {
        if (before) FreeBitMap(before);
        if (after) FreeBitMap(after);
        return e;
    }
    if (!keepOld) return 0;
    // 5.
    BltToWindow(before, 0, 0, d, 0, 0, before->width, before->height, BLTWIN_SCALED);
    CopyTopLeft(GetBGPicComposite(state, d, p), after, after->width, after->height);
    *newPicture = after;
    *oldPicture = before;
    return 0;
}

// Gives a bitmap of the picture with its layers, in which only the given area is redrawn. *owned
// tells the caller whether to free it: 0 means it is the display's own composite.
vlErrorCode RenderBGPicWithLayers(vlVmState *state, vlBGPic *p, int32_t x, int32_t y, int32_t width,
                                  int32_t height, vlBitMap **out, int32_t *owned) {
    *out = nullptr;
    *owned = 0;
    vlDisplay *d = gCurrentDisplay;
    const bool layerScaled = d && LayerScaled(d);
    vlBitMap *target = nullptr;
    // The composite serves only if this picture is the one shown and its layers are not scaled.
    // Otherwise a bitmap of the picture's own size is made, and under layer scaling drawn with
    // REDRAW_LOGICAL.
    if (d && d->bgpic == p && !layerScaled && d->composite) {
        target = d->composite;
    } else {
        target = AllocBitMap(p->width, p->height);
        if (!target) return ERR_MEM;
        *owned = 1;
    }
    Redraw(state, d, p, target, x, y, width, height, layerScaled ? REDRAW_LOGICAL : 0);
    *out = target;
    return 0;
}

int32_t CmdDisplayBGPic(vlVmState *state) {
    CheckArgCount(state, 1, 2);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    int32_t x, y;
    GetPositionTableArg(state, 2, &x, &y);
    return ShowBGPic(state, &ref, x, y, 0, nullptr, nullptr);
}

int32_t CmdDisplayBGPicPart(vlVmState *state) {
    const int32_t count = VmGetTop(CheckArgCount(state, 5, 8));
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    vlDisplayObjectRequest r{};
    r.state = state;
    r.type = OBJ_BGPICPART;
    r.ref = &ref;
    r.srcX = GetArgInteger(state, 2);
    r.srcY = GetArgInteger(state, 3);
    r.width = GetArgInteger(state, 4);
    r.height = GetArgInteger(state, 5);
    // Without a target position the part appears at the coordinates it has in the picture: a part
    // from 40,30 is put at 40,30.
    r.x = GetArgIntegerOpt(state, 6, r.srcX);
    r.y = GetArgIntegerOpt(state, 7, r.srcY);
    // The eighth argument may be a table with a "layers" field or, as a plain number, the layers
    // switch itself.
    if (count == 8) {
        if (VmType(state, 8) == VM_TTABLE) GetTableFieldNumber(state, 8, "layers", &r.withLayers, nullptr);
        else r.withLayers = GetArgInteger(state, 8);
    }
    r.tagIndex = 8;
    return DisplayObject(r);
}

int32_t CmdScaleBGPic(vlVmState *state) {
    CheckArgCount(state, 3, 4);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    const int32_t smooth = GetArgIntegerOpt(state, 4, 0);
    vlBGPic *p = nullptr;
    // Finding it for modification refuses a locked picture and gives layers that show it their own
    // copy, so they keep the old size.
    vlErrorCode e = FindBGPic(state, &ref, &p, FINDBGPIC_MODIFY);
    if (e) return e;
    // Neither a picture on a display nor the current output target may have its planes exchanged,
    // as ResizeBGPic replaces the shown and scaled triples.
    if (IsBGPicShown(p)) return ERR_SCALEBGPIC;
    if (IsBGPicOutputTarget(&ref)) return ERR_MODIFYABGPIC;
    // Percentages refer to the picture's present own size, not its base size, so repeated scaling
    // by percentage accumulates.
    int32_t width = TruncToInt(GetArgNumberOrPercent(state, 2, p->width, 1, nullptr));
    int32_t height = TruncToInt(GetArgNumberOrPercent(state, 3, p->height, 1, nullptr));
    return ResizeBGPic(state, p, &width, &height, smooth);
}

// Makes a picture from a brush. The planes are copied, so later changes to either leave the other
// alone; a vector source is shared and makes the picture re-renderable.
int32_t CmdBrushToBGPic(vlVmState *state) {
    vlObjectRef brushRef;
    int32_t id = 0, isNil = 0;
    GetSourceAndNewId(state, &brushRef, &id, &isNil);
    vlBrush *b = nullptr;
    vlErrorCode e = FindBrush(state, &brushRef, &b, 0);
    if (e) return e;
    // Only the source and the present planes are handed over, nothing that records the
    // transformation, so a transformed vector brush is refused.
    if (b->kind == BRUSHKIND_VECTOR && b->transformed) return ERR_TFVBRUSHBGPIC;
    if (!b->bitmap) return ERR_WRONGUSAGE;
    vlObjectRef ref = isNil ? AutomaticBGPicRef() : vlObjectRef{id, nullptr};
    // Comes after the brush checks, so a bad brush leaves the existing picture with that id in
    // place. A missing one is no error, but a locked one or the output target stops the command.
    if (!isNil && (e = FreeBGPicById(state, &ref, 0))) return e;
    vlBitMap *bitmap = nullptr;
    vlMask *mask = nullptr;
    vlAlphaChannel *alpha = nullptr;
    if ((e = CopyBitMapRegion(b->bitmap, b->mask, b->alpha, 0, 0, b->width, b->height, 0, &bitmap, &mask, &alpha)))
        return e;
    vlRawImage *source = b->kind == BRUSHKIND_VECTOR ? b->source : nullptr;
    // A vector brush without a source becomes a plain bitmap picture.
    const int32_t kind = source ? BGPICKIND_RENDER : BGPICKIND_BITMAP;
    vlBGPic *p = nullptr;
    e = NewBGPicRecord(&ref, kind, b->width, b->height, b->width, source, bitmap, nullptr, b->maskColor, mask, alpha,
                       nullptr, &p);
    if (e) {
        FreePicturePlanes(bitmap, mask, alpha);
        return e;
    }
    // The reference is added only once the record exists, so the failure path above has none to
    // give back. FreeBGPicContents releases it.
    if (source) RetainRawImage(source);
    return PushNewBGPic(state, p, isNil);
}

int32_t CmdBGPicToBrush(vlVmState *state) {
    vlObjectRef pictureRef;
    int32_t id = 0, isNil = 0;
    GetSourceAndNewId(state, &pictureRef, &id, &isNil);
    vlBGPic *p = nullptr;
    vlErrorCode e = FindBGPic(state, &pictureRef, &p, 0);
    if (e) return e;
    // A re-renderable picture converts only at its base size: with a base of 320x240 and a present
    // size of 640x480 it is refused.
    if (p->kind == BGPICKIND_RENDER && (p->width != p->baseWidth || p->height != p->baseHeight))
        return ERR_TFVBGPICBRUSH;
    if (!p->scaledBitMap) return ERR_WRONGUSAGE;
    // A picture rendered from its fill alone has no source and becomes a bitmap brush.
    vlRawImage *source = p->kind == BGPICKIND_RENDER ? p->source : nullptr;
    const int32_t kind = source ? BRUSHKIND_VECTOR : BRUSHKIND_BITMAP;
    vlObjectRef ref = isNil ? AutomaticBrushRef() : vlObjectRef{id, nullptr};
    if (!isNil && (e = FreeBrushById(state, &ref, 0))) return e;
    vlBitMap *bitmap = nullptr;
    vlMask *mask = nullptr;
    vlAlphaChannel *alpha = nullptr;
    // Copies the scaled triple, whose size is width x height; the shown one may have the display's
    // scale size instead.
    if ((e = CopyBitMapRegion(p->scaledBitMap, p->scaledMask, p->scaledAlpha, 0, 0, p->width, p->height, 0, &bitmap,
                              &mask, &alpha)))
        return e;
    vlBrush *b = nullptr;
    e = AddBrush(&ref, kind, p->width, p->height, p->width, 0, source, bitmap, p->transparentColor, mask, alpha, &b);
    if (e) {
        FreePicturePlanes(bitmap, mask, alpha);
        return e;
    }
    if (source) RetainRawImage(source);
    // With a given id the script already knows the brush; only an automatic one returns its
    // handle.
    if (!isNil) return 0;
    VmPushLightUserdata(state, b);
    return 1;
}
