/*
 * Puts a brush, an anim frame or a part of a background picture on the current output target.
 * DisplayObject gathers the object's planes in a vlPicture, settles size, tags and position, and
 * then hands the bitmap out, makes a layer of it, or applies the effects and blits it. Transform,
 * filters and transparency work on copies or on a temporary alpha channel, so borrowed planes stay
 * as they are. A rerender request leaves early for RerenderLayer, which rebuilds an existing
 * layer's display content. sFadeScratch outlives the calls until FreeRenderScratch.
 */
#include "display/render/display_object.h"

#include "display/bgpic/bgpic_library.h"
#include "display/bgpic/bgpic_record.h"
#include "display/brush/brush_record.h"
#include "display/display_hooks.h"
#include "display/display_list.h"
#include "display/render/draw_tags.h"
#include "display/render/filters.h"
#include "display/render/output_target.h"
#include "display/graphics/blit_core.h"
#include "display/graphics/draw_tags.h"
#include "display/graphics/get_attribute.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_geometry.h"
#include "display/layers/layer_record.h"
#include "display/layers/redraw.h"
#include "display/render/transform_matrix.h"
#include "display/render/transform_picture.h"
#include "imaging/bitmap.h"
#include "imaging/ops/image_frame.h"
#include "imaging/plane_blits.h"
#include "imaging/plane_ops.h"
#include "imaging/positions.h"
#include "runtime/vm/vm_aux.h"

namespace {

// The temporary alpha channel that fades a borrowed picture, kept for the
// next picture of the same size (a faded brush in a loop allocates once).
vlAlphaChannel *sFadeScratch = nullptr;

// The channel stays owned by sFadeScratch, and a call with another size frees it, so the result
// must not be kept across calls. A reused channel still holds the values of the last fade. Null
// means the allocation failed; the next call tries again.
vlAlphaChannel *FadeChannel(int32_t width, int32_t height) {
    if (sFadeScratch && (sFadeScratch->width != width || sFadeScratch->height != height)) {
        FreeAlphaChannel(sFadeScratch);
        sFadeScratch = nullptr;
    }
    if (!sFadeScratch) sFadeScratch = AllocAlphaChannel(width, height, 0);
    return sFadeScratch;
}

// The picture being drawn: borrowed from the object, or own copies.
struct vlPicture {
    vlBitMap *bitmap = nullptr;
    vlMask *mask = nullptr;
    vlAlphaChannel *alpha = nullptr;
    // One flag covers bitmap, mask and alpha together, so borrowed and owned planes must not be
    // mixed in one picture.
    bool own = false;
    vlAlphaChannel *fade = nullptr;  // the fade channel over a borrowed picture (not owned)
    vlRawImage *source = nullptr;
    int32_t sourceKind = PICTURE_BITMAP;
    int32_t hardware = 0;

    // Every field is reset, so the destructor finds nothing left to free after an explicit call.
    // The fade channel is only forgotten, as it belongs to sFadeScratch.
    void Release() {
        if (own) {
            if (bitmap) FreeBitMap(bitmap);
            FreeMask(mask);
            FreeAlphaChannel(alpha);
        }
        bitmap = nullptr;
        mask = nullptr;
        alpha = nullptr;
        own = false;
        fade = nullptr;
        source = nullptr;
        sourceKind = PICTURE_BITMAP;
        hardware = 0;
    }
    vlPicture() = default;
    vlPicture(const vlPicture &) = delete;
    vlPicture &operator=(const vlPicture &) = delete;
    // Own copies go with every way out.
    ~vlPicture() { Release(); }
    // The old planes are freed first, so the new ones must not be among those already owned.
    // Release also resets source, sourceKind and hardware: from here on the picture counts as a
    // plain software bitmap.
    void TakeCopies(vlBitMap *b, vlMask *m, vlAlphaChannel *a) {
        Release();
        bitmap = b;
        mask = m;
        alpha = a;
        own = true;
    }
};

// The display draws into exactly this object: a selected brush (for the
// brush kinds) or the picture of a selected background picture.
bool IsSelectedObject(const vlDisplay *d, int32_t type, const vlObjectRef *ref) {
    if (d->outputKind != OUTPUT_BRUSH && d->outputKind != OUTPUT_MASK && d->outputKind != OUTPUT_ALPHACHANNEL) return false;
    const vlBGPic *t = gCurrentOutputTarget;
    // The double buffer is an output target too, but it stands for no object a request could name.
    if (!t || t == d->doubleBufferDescriptor) return false;
    // A part is matched against the whole object it is cut from.
    const int32_t targetType = type == OBJ_BRUSHPART ? OBJ_BRUSH : type == OBJ_BGPICPART ? OBJ_BGPIC : type;
    return t->targetType == targetType && t->header.id == ref->id && t->header.handle == ref->handle;
}

// The cast cuts toward zero, so an anchor offset of 12.5 becomes 12.
int32_t Trunc(double v) { return static_cast<int32_t>(v); }

}  // namespace

// Works in place on planes the caller must own: an existing alpha channel is scaled, otherwise a
// new one is made and takes the place of the mask. The level is the remaining opacity, from 0 to
// 255.
vlErrorCode MakeTransparencyAlpha(vlAlphaChannel **alpha, vlMask **mask, int32_t width, int32_t height,
                                  int32_t level) {
    if (*alpha) {
        ScaleAlphaChannel(*alpha, *alpha, height, level);
        return 0;
    }
    // Allocated before the mask is freed, so on ERR_MEM the caller still has its planes unchanged.
    vlAlphaChannel *made = AllocAlphaChannel(width, height, 1);
    if (!made) return ERR_MEM;
    if (*mask) {
        MaskToAlphaRect(*mask, 0, 0, made, 0, 0, width, height, static_cast<uint8_t>(level));
        // The new alpha channel now carries the mask's shape, so the mask is freed and the
        // caller's pointer cleared.
        FreeMask(*mask);
        *mask = nullptr;
    } else {
        FillAlphaChannelRect(made, 0, 0, width, height, static_cast<uint8_t>(level));
    }
    *alpha = made;
    return 0;
}

// Changes the caller's planes directly and may replace the mask with an alpha channel. While
// layers are on it does nothing and reports success. Filters run before transparency, and a filter
// error leaves the transparency undone.
vlErrorCode ApplyTagEffects(const vlDrawTags *tags, vlBitMap *bitmap, vlMask **mask, vlAlphaChannel **alpha,
                            int32_t width, int32_t height) {
    if (!tags || (gCurrentDisplay && gCurrentDisplay->layersOn)) return 0;
    if (AnyFilterActive(tags->filters)) {
        const vlErrorCode e = ApplyFilters(tags->filters, bitmap, *mask, *alpha, width, height, 0);
        if (e != 0) return e;
    }
    if (tags->transparency != 0) return MakeTransparencyAlpha(alpha, mask, width, height, 255 - tags->transparency);
    return 0;
}

namespace {

// The layer's picture transformed by the request's transform (else the
// layer's) into its display content, from the request's part at the
// request's position and size; the layer's anchor places it.
vlErrorCode RerenderLayer(const vlDisplayObjectRequest &r) {
    vlLayer *l = r.layer;
    if (!l) return ERR_WRONGUSAGE;
    // The display content becomes a record of its own for the new picture.
    if (l->display == l->current || l->display == l->transformed) {
        vlLayerContent *n = AllocLayerContent();
        if (!n) return ERR_MEM;
        *n = *l->display;
        // The structure copy above shares its plane pointers with the old record. They are cleared
        // so that the two records never refer to the same planes.
        n->picture = n->scaled = n->filtered = n->border = n->work = vlLayerPlanes{};
        n->shadowAlpha = nullptr;
        n->ownsClipRegion = 0;
        // The drawing record stays the current content's alone.
        n->payload = nullptr;
        l->display = n;
    }
    vlLayerSource s{};
    if (vlErrorCode e = GetLayerSourcePicture(r.state, l, &s)) return e;
    // A transform in the request wins over the one stored in the layer.
    const vlDrawTransform &t = r.transform ? *r.transform : l->transform;
    vlBitMap *b = nullptr;
    vlMask *m = nullptr;
    vlAlphaChannel *a = nullptr;
    int32_t x = 0, y = 0, w = 0, h = 0;
    if (vlErrorCode e = TransformPicture(r.state, s.kind, s.source, s.bitmap, s.mask, s.alpha, r.srcX, r.srcY, r.x,
                                         r.y, r.width, r.height, l->anchorX, l->anchorY, t.matrix, t.smoothScale, &b,
                                         &m, &a, &x, &y, &w, &h))
        return e;
    // The transformed box's corner, handed on as the anchor point of the
    // new size (so a turned picture lies where the transform put it).
    const int32_t ax = Sat32(int64_t(x) + SatTrunc(w * l->anchorX));
    // With a box at y 100, a height of 40 and an anchor of 0.5, the point handed on is 120. The
    // sum is made in 64 bits and saturated.
    const int32_t ay = Sat32(int64_t(y) + SatTrunc(h * l->anchorY));
    return RepositionLayer(r.state, l, r.oldBounds, ax, ay, w, h, b, m, a, r.flags);
}

}  // namespace

// The request comes by value because its width and height are overwritten for whole brushes and
// anims. On an error the caller must not read outPicture, which is first written in step 10.
vlErrorCode DisplayObject(vlDisplayObjectRequest r) {
    vlVmState *state = r.state;
    // Cleared before the first return, so an error never reports an owned picture.
    if (r.outOwned) *r.outOwned = 0;
    vlDisplay *d = gCurrentDisplay;
    if (!d) return ERR_WRONGUSAGE;
    // 2. A layer's own picture drawn again with new geometry.
    if (r.flags & DISPLAYOBJ_RERENDER) return RerenderLayer(r);

    // 3. Displaying the selected object ends the selection first.
    if (r.type != OBJ_BGPICPART && IsSelectedObject(d, r.type, r.ref)) {
        // Parts of background pictures skip this, so drawing one keeps the selection as it is.
        const vlErrorCode e = RestoreOutputTarget(state, d, 0);
        if (e != 0) return e;
    }

    // 4. The object's picture.
    vlPicture pic;
    // These are the dimensions of the whole picture. r.width and r.height are the requested part,
    // and the later width and height are that part cut to the picture.
    int32_t fullWidth = 0, fullHeight = 0;
    switch (r.type) {
    case OBJ_BRUSH:
    case OBJ_BRUSHPART: {
        vlBrush *b = nullptr;
        const vlErrorCode e = FindBrush(state, r.ref, &b, (r.flags & DISPLAYOBJ_REPLACE) ? FINDBRUSH_RELEASED : 0);
        if (e != 0) return e;
        // A part can only be cut from a brush that is kept as a bitmap.
        if (r.type == OBJ_BRUSHPART && b->kind != BRUSHKIND_BITMAP) return ERR_BRUSHTYPE;
        if (r.type == OBJ_BRUSH && b->kind == BRUSHKIND_VECTOR && b->transformed && d->layersOn) return ERR_TFVBRUSH;
        pic.bitmap = b->bitmap;
        pic.mask = b->mask;
        pic.alpha = b->alpha;
        pic.source = b->source;
        // Source and kind travel with the bitmap so that TransformPicture can be told when it is
        // dealing with a vector brush.
        pic.sourceKind = b->kind == BRUSHKIND_VECTOR ? PICTURE_VECTOR : PICTURE_BITMAP;
        pic.hardware = b->hardware;
        fullWidth = b->width;
        fullHeight = b->height;
        // A whole brush ignores the size in the request; a brush part keeps it.
        if (r.type == OBJ_BRUSH) {
            r.width = b->width;
            r.height = b->height;
        }
        break;
    }
    case OBJ_BGPICPART: {
        vlBGPic *p = d->bgpic;
        // An id of -1 without a handle means the display's current background picture, which p
        // already holds.
        if (!(r.ref->id == -1 && !r.ref->handle)) {
            const vlErrorCode e = FindBGPic(state, r.ref, &p, 0);
            if (e != 0) return e;
        }
        // Reached with null when the current picture was asked for and the display has none.
        if (!p) return ERR_WRONGUSAGE;
        fullWidth = p->width;
        fullHeight = p->height;
        if (r.withLayers) {
            // The area as composited with the picture's layers and sprites.
            vlBitMap *composed = nullptr;
            int32_t owned = 0;
            // The whole picture is composited, not just the part, so that srcX and srcY keep
            // meaning positions in the full picture.
            const vlErrorCode e = RenderBGPicWithLayers(state, p, 0, 0, fullWidth, fullHeight, &composed, &owned);
            if (e != 0) return e;
            if (owned) pic.TakeCopies(composed, nullptr, nullptr);
            else pic.bitmap = composed;
            break;
        }
        pic.bitmap = p->scaledBitMap;
        pic.mask = p->scaledMask;
        pic.alpha = p->scaledAlpha;
        break;
    }
    case OBJ_ANIM: {
        vlBitMap *bitmap = nullptr;
        vlMask *mask = nullptr;
        vlAlphaChannel *alpha = nullptr;
        int32_t owned = 0;
        const vlErrorCode e = GetAnimFramePictures(state, r.ref, r.frame, (r.flags & DISPLAYOBJ_REPLACE) ? 1 : 0,
                                                   &bitmap, &mask, &alpha, &fullWidth, &fullHeight, &owned);
        if (e != 0) return e;
        if (owned) {
            // Planes made for this call are freed with pic unless they are passed on in step 10 or
            // 11.
            pic.TakeCopies(bitmap, mask, alpha);
        } else {
            pic.bitmap = bitmap;
            pic.mask = mask;
            pic.alpha = alpha;
        }
        // An anim frame is shown whole, whatever size the request carried.
        r.width = fullWidth;
        r.height = fullHeight;
        break;
    }
    default: return ERR_BADDIMENSIONS;
    }

    // 5, 6. Size and tags.
    if (r.width <= 0 || r.height <= 0) return ERR_BADDIMENSIONS;
    vlDrawTransform transform;
    vlDrawTags tags;
    // A ready transform comes first, then the defaults for tag index 0, and only then is the tag
    // table parsed. A transform without tags gets the default tags.
    if (r.transform) {
        transform = *r.transform;
        if (r.tags) tags = *r.tags;
        else tags = gDrawTagsDefault;
        // On a replace the matrix is updated for the size of the picture found now.
        if (r.flags & DISPLAYOBJ_REPLACE) UpdateTransformMatrix(&transform, r.width, r.height);
    } else if (r.tagIndex == 0) {
        transform = gDrawTransformDefault;
        tags = gDrawTagsDefault;
    } else {
        // Only background picture parts may come without DRAWTAGS_NEEDTABLE.
        const int32_t flags = r.type == OBJ_BGPICPART ? DRAWTAGS_DEFAULTS : DRAWTAGS_DEFAULTS | DRAWTAGS_NEEDTABLE;
        const vlErrorCode e =
            ParseDrawTags(state, r.tagIndex, r.width, r.height, 0, 0, 0, &transform, &tags, flags);
        if (e != 0) return e;
    }

    // 7, 8. Positions and the part.
    int32_t x = ResolveX(r.x, r.width, 0, transform.anchorX);
    int32_t y = ResolveY(r.y, r.height, 0, transform.anchorY);
    // The source position uses an anchor of 0.0, as it names the part's corner. x and y still name
    // the anchor point; its offset is taken off just before each blit.
    int32_t srcX = ResolveX(r.srcX, r.width, fullWidth, 0.0);
    int32_t srcY = ResolveY(r.srcY, r.height, fullHeight, 0.0);
    // A raw target coordinate of -1 puts the part where it lies in its source, replacing the value
    // resolved above.
    if (r.type == OBJ_BGPICPART) {
        if (r.x == -1) x = srcX;
        if (r.y == -1) y = srcY;
    }
    if (srcX < 0 || srcY < 0) return ERR_NEGCOORDS;
    // With this passed, at least one pixel remains after the cut below.
    if (srcX >= fullWidth || srcY >= fullHeight) return ERR_COORDSRANGE;
    // A part 50 wide at srcX 80 of a picture 100 wide is cut to 20.
    int32_t width = r.width < fullWidth - srcX ? r.width : fullWidth - srcX;
    int32_t height = r.height < fullHeight - srcY ? r.height : fullHeight - srcY;

    // 9.
    if (OutputTargetNeedsPreparing()) {
        const vlErrorCode e = PrepareOutputTarget(state);
        if (e != 0) return e;
    }

    // 10. A picture handed out instead of drawn.
    if (r.outPicture) {
        *r.outPicture = nullptr;
        // With layers on the call succeeds but hands out a null picture, so the caller has to test
        // the pointer as well as the error code.
        if (d->layersOn) return 0;
        // The whole picture is handed out without copying. If it is borrowed, outOwned stays 0 and
        // the caller must not free it.
        if (srcX == 0 && srcY == 0 && width == fullWidth && height == fullHeight) {
            *r.outPicture = pic.bitmap;
            // Dropping the ownership keeps the destructor of pic from freeing the bitmap that was
            // just handed out.
            if (pic.own) {
                // A composited picture of its own goes to the caller.
                pic.own = false;
                if (r.outOwned) *r.outOwned = 1;
            }
            return 0;
        }
        vlBitMap *copy = nullptr;
        // A smaller part is copied, bitmap only, and the copy belongs to the caller.
        const vlErrorCode e = CopyBitMapRegion(pic.bitmap, nullptr, nullptr, srcX, srcY, width, height, 0, &copy,
                                               nullptr, nullptr);
        if (e != 0) return e;
        *r.outPicture = copy;
        if (r.outOwned) *r.outOwned = 1;
        return 0;
    }

    // 11. Layers on: the object becomes a layer, which the layer engine
    // refreshes; only a plain new layer at the front is blitted at once.
    if (d->layersOn) {
        // The layer must name a real picture, so the -1 form is replaced by the id of the
        // display's current background picture.
        vlObjectRef shown = *r.ref;
        if (r.type == OBJ_BGPICPART && r.ref->id == -1 && !r.ref->handle && d->bgpic)
            shown = vlObjectRef{d->bgpic->header.id, d->bgpic->header.handle};
        // A replacement goes to the index of the layer it replaces; -1 asks for a new layer.
        const int32_t position = (r.flags & DISPLAYOBJ_REPLACE) && r.layer ? GetLayerIndex(r.layer) : -1;
        vlErrorCode e = 0;
        if (r.type == OBJ_ANIM) {
            // A layer stepping through the frames of the anim it shows keeps
            // its frame count (a freed anim that layers still show answers
            // no attributes); a new layer asks the anim.
            int32_t count = 0, delay = 0;
            const vlLayer *old = (r.flags & DISPLAYOBJ_REPLACE) ? r.layer : nullptr;
            if (old && old->type == OBJ_ANIM && old->shownId.id == r.ref->id && old->shownId.handle == r.ref->handle) {
                count = old->current->frameCount;
            } else {
                if ((e = GetAnimAttribute(state, r.ref, ATTRNUMFRAMES, 0, &count))) return e;
                // A delay that cannot be read counts as 0, while a missing frame count ends the
                // call with its error.
                if (GetAnimAttribute(state, r.ref, ATTRFRAMEDELAY, r.frame + 1, &delay)) delay = 0;
            }
            // Decoded frames (disk-based anims) go to the layer, which
            // keeps them; the blit below still reads them.
            const bool own = pic.own;
            // Ownership is given up before the call, so pic will not free planes that the layer
            // now holds.
            pic.own = false;
            e = InsertAnimLayer(state, &shown, x, y, width, height, &transform, &tags, own ? pic.bitmap : nullptr,
                                own ? pic.mask : nullptr, own ? pic.alpha : nullptr, r.frame, count, delay, position,
                                r.flags | NEWLAYER_DISPLAYCONTENT);
            if (e != 0) {
                // After a failed insert these planes are no longer pic's to use or free, so the
                // pointers are dropped.
                pic.bitmap = nullptr;
                pic.mask = nullptr;
                pic.alpha = nullptr;
                return e;
            }
        } else {
            // No planes are passed here: the layer gets the object's type and id and the part to
            // show.
            e = AddPictureLayer(state, r.type, &shown, srcX, srcY, x, y, width, height, &transform, &tags, nullptr,
                                nullptr, nullptr, position, r.flags | NEWLAYER_DISPLAYCONTENT);
        }
        if (e != 0) return e;
        // Transformed, tagged, hidden and replaced layers stop here, since the direct blit below
        // knows only the plain picture.
        if (!IsIdentityMatrix(transform.matrix) || tags.anyOption ||
            (r.flags & (DISPLAYOBJ_HIDDEN | DISPLAYOBJ_NOOLDAREA | DISPLAYOBJ_REPLACE)))
            return 0;
        // Only a new layer without special flags gets this far, so it is taken from the end of the
        // list.
        vlLayer *top = LastLayer(&gCurrentOutputTarget->layers);
        // With a background picture as the target nothing is blitted; the layer's bounds are
        // marked for redrawing.
        if (d->outputKind == OUTPUT_BGPIC) {
            int32_t bx, by, bw, bh;
            GetLayerBounds(state, top, top->display, &bx, &by, &bw, &bh);
            AddDirtyRect(bx, by, bw, bh);
            return 0;
        }
        if (LayerScalingApplies(d, gCurrentOutputTarget)) {
            // The scaled layer is drawn from its display content.
            InvalidateLayer(state, top);
            return 0;
        }
        // Turns the anchor point into the top left corner: x 100, width 50 and anchor 0.5 give 75.
        // It follows the layer call, which needs the anchor point itself.
        x -= Trunc(width * transform.anchorX);
        y -= Trunc(height * transform.anchorY);
        int32_t outWidth = 0, outHeight = 0;
        OutputTargetSize(&outWidth, &outHeight);
        SafeBlt(state, pic.bitmap, srcX, srcY, d->selectedPicture, x, y, width, height, fullWidth, fullHeight,
                outWidth, outHeight, SAFEBLT_CANVAS | SAFEBLT_REDRAW, pic.mask, pic.alpha,
                gCurrentOutputTarget->clipRegion);
        return 0;
    }

    // 12. Layers off: transform, filters and transparency on own copies.
    const int32_t partWidth = width, partHeight = height;
    vlErrorCode e = 0;
    if (!IsIdentityMatrix(transform.matrix)) {
        vlBitMap *b = nullptr;
        vlMask *m = nullptr;
        vlAlphaChannel *a = nullptr;
        int32_t tx = x, ty = y, tw = 0, th = 0;
        e = TransformPicture(state, pic.sourceKind, pic.source, pic.bitmap, pic.mask, pic.alpha, srcX, srcY, x, y,
                             width, height, transform.anchorX, transform.anchorY, transform.matrix,
                             transform.smoothScale, &b, &m, &a, &tx, &ty, &tw, &th);
        if (e != 0) return e;
        // TransformPicture has finished reading the old planes, so they may be freed now. This
        // also clears the hardware flag, so the checks below let a transformed hardware brush
        // through.
        pic.TakeCopies(b, m, a);
        x = tx;
        y = ty;
        // The result is a picture of its own holding just the part, so its full size equals the
        // part's and the source offset goes back to 0.
        width = fullWidth = tw;
        height = fullHeight = th;
        srcX = srcY = 0;
    }
    if (AnyFilterActive(tags.filters)) {
        if (pic.hardware) e = ERR_HWBRUSHFUNC;
        // Filters change pixels in place, so a borrowed picture is copied first, and only the part
        // that will be drawn.
        if (e == 0 && !pic.own) {
            vlBitMap *b = nullptr;
            vlMask *m = nullptr;
            vlAlphaChannel *a = nullptr;
            e = CopyBitMapRegion(pic.bitmap, pic.mask, pic.alpha, srcX, srcY, width, height, 0, &b, &m, &a);
            if (e == 0) {
                pic.TakeCopies(b, m, a);
                fullWidth = width;
                fullHeight = height;
                srcX = srcY = 0;
            }
        }
        if (e == 0) e = ApplyFilters(tags.filters, pic.bitmap, pic.mask, pic.alpha, width, height, 0);
    }
    if (e == 0 && tags.transparency != 0) {
        // The tag gives transparency, the planes need opacity: a transparency of 55 becomes level
        // 200.
        const int32_t level = 255 - tags.transparency;
        if (pic.hardware) {
            e = ERR_HWBRUSHFUNC;
        } else if (pic.own) {
            // On own planes the fade can be applied directly, with no need for the shared channel.
            e = MakeTransparencyAlpha(&pic.alpha, &pic.mask, width, height, level);
        } else {
            // A temporary alpha channel lying like the object's own.
            const int32_t fw = srcX || srcY ? fullWidth : width, fh = srcX || srcY ? fullHeight : height;
            // Only the part's rectangle of it is written and read.
            pic.fade = FadeChannel(fw, fh);
            // The blit uses one source offset for bitmap and alpha, so the channel must line up
            // with the bitmap. A 20 by 20 part at 80,0 of a 100 by 50 picture needs a channel of
            // 100 by 50; at 0,0 one of 20 by 20 is enough.
            if (!pic.fade) {
                e = ERR_MEM;
            } else if (pic.alpha) {
                vlAlphaPlaneJob job{AlphaDataOf(pic.alpha), srcX, srcY, AlphaDataOf(pic.fade), srcX, srcY, width,
                                    height, AlphaRowOf(pic.alpha), AlphaRowOf(pic.fade), VL_APLANE_COPY, 255};
                // The object's alpha is copied before it is scaled, otherwise each drawing would
                // fade the object itself further. Old values outside the part are scaled along but
                // not read.
                BltAlphaPlane(&job);
                ScaleAlphaChannel(pic.fade, pic.fade, fh, level);
            } else if (pic.mask) {
                MaskToAlphaRect(pic.mask, srcX, srcY, pic.fade, srcX, srcY, width, height, static_cast<uint8_t>(level));
            } else {
                FillAlphaChannelRect(pic.fade, srcX, srcY, width, height, static_cast<uint8_t>(level));
            }
        }
    }
    // Errors from the filters and the transparency are collected in e and leave here together,
    // before anything is drawn.
    if (e != 0) {
        pic.Release();
        return e;
    }

    // 13. The blit.
    if (!(r.flags & (DISPLAYOBJ_HIDDEN | DISPLAYOBJ_REPLACE))) {
        // The offset comes from the size before the transform, as x and y may already have been
        // moved by TransformPicture.
        x -= Trunc(partWidth * transform.anchorX);
        y -= Trunc(partHeight * transform.anchorY);
        const bool layerScaled = d->outputKind == OUTPUT_DISPLAY && d->layerScale && d->scaleWidth && d->scaleHeight &&
                                 (d->scaleX != 1 || d->scaleY != 1);
        // A background picture target and a display with layer scaling in effect get neither a
        // blit nor a dirty rectangle here.
        if (d->outputKind != OUTPUT_BGPIC && !layerScaled) {
            int32_t outWidth = 0, outHeight = 0;
            OutputTargetSize(&outWidth, &outHeight);
            // The dirty area has the size after the transform, which is what the blit covers.
            if (d->doubleBuffer) AddDirtyRect(x, y, width, height);
            // The fade channel already includes the object's mask or alpha, so it goes to the blit
            // alone.
            const vlMask *mask = pic.fade ? nullptr : pic.mask;
            const vlAlphaChannel *alpha = pic.fade ? pic.fade : pic.alpha;
            SafeBlt(state, pic.bitmap, srcX, srcY, d->selectedPicture, x, y, width, height, fullWidth, fullHeight,
                    outWidth, outHeight, 4 | 8, mask, alpha, gCurrentOutputTarget ? gCurrentOutputTarget->clipRegion : nullptr);
        }
    }
    pic.Release();
    return 0;
}

// Clearing the pointer lets a later fade allocate a new channel. No picture may still be using the
// old one.
void FreeRenderScratch() {
    FreeAlphaChannel(sFadeScratch);
    sFadeScratch = nullptr;
}

// Size and hardware state are filled in from the brush by DisplayObject, so only position and tags
// are passed. A tag index of 0 draws with the default transform and tags.
vlErrorCode DisplayBrushTagged(vlVmState *state, const vlObjectRef *ref, int32_t x, int32_t y, int32_t tagIndex) {
    vlDisplayObjectRequest r{};
    r.state = state;
    r.type = OBJ_BRUSH;
    r.ref = ref;
    r.x = x;
    r.y = y;
    r.tagIndex = tagIndex;
    return DisplayObject(r);
}
