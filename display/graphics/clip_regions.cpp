// Clip regions: rectangles with an optional one-bit shape that limit all
// drawing into the current output once set. A region that layers still
// use when it is freed is marked and freed by the purge once they let go.
#include "display/graphics/clip_regions.h"

#include "base/run_globals.h"
#include "display/bgpic/bgpic_record.h"
#include "display/brush/brush_record.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/display_seams.h"
#include "display/layers/layer_geometry.h"
#include "display/layers/layers_library.h"
#include "display/graphics/blit_core.h"
#include "display/graphics/graphics_library.h"
#include "display/graphics/graphics_objects.h"
#include "display/render/output_target.h"
#include "display/render/shared_objects.h"
#include "display/render/transform_picture.h"
#include "imaging/bitmap.h"
#include "imaging/clip.h"
#include "imaging/plane_blits.h"
#include "imaging/plane_ops.h"
#include "imaging/positions.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/object_data.h"
#include "runtime/vm/vm_aux.h"

namespace {

// The scratch plane of clip-masked blits is made with the first shaped
// region at this size.
constexpr int32_t kFirstScratchSize = 240000;

void FreeRegion(vlVmState *state, vlClipRegion *region) {
    FreeClipRegionContents(state, region);
    FreeMemory(region);
}

// The region stays until the layers that use it let go; scripts cannot
// find it any more.
void MarkRegion(vlClipRegion *region) {
    region->markedForDeletion = 1;
    region->header.id = 0;
    region->header.handle = region;
}

void Forget(vlBGPic *picture, const vlClipRegion *region) {
    if (picture && picture->clipRegion == region) picture->clipRegion = nullptr;
}

void ForgetClipRegion(const vlClipRegion *region) {
    Forget(gCurrentOutputTarget, region);
    for (vlBGPic *p = gBGPicList; p; p = reinterpret_cast<vlBGPic *>(p->header.next)) Forget(p, region);
    for (vlDisplay *d = gDisplayList; d; d = NextDisplay(d)) {
        Forget(d->bgpic, region);
        Forget(d->selectDescriptor, region);
        Forget(d->doubleBufferDescriptor, region);
    }
}

}  // namespace

vlErrorCode FindClipRegion(const vlObjectRef *ref, vlClipRegion **out, int32_t flags) {
    *out = nullptr;
    for (vlClipRegion *r = gClipRegionList; r; r = reinterpret_cast<vlClipRegion *>(r->header.next)) {
        if (r->markedForDeletion && !(flags & FINDCLIP_MARKED)) continue;
        if (r->header.id != ref->id || r->header.handle != ref->handle) continue;
        // Regions are never changed in place, so the layers that use one
        // need no private copy; a locked one is refused all the same.
        if ((flags & FINDCLIP_MODIFY) && r->locked) return ERR_LOCKEDOBJ;
        *out = r;
        return 0;
    }
    if (ref->handle) return ERR_FINDARRAY;
    SetErrorArgNumber(ref->id);
    return ERR_FINDCLIPREGION;
}

vlErrorCode CropClipMask(int32_t *x, int32_t *y, int32_t *width, int32_t *height, vlMask **shape, int32_t copy,
                         int32_t freeOld) {
    int32_t columns = 0, rows = 0;
    if (*x < 0) {
        columns = -*x;
        *width += *x;
        *x = 0;
    }
    if (*y < 0) {
        rows = -*y;
        *height += *y;
        *y = 0;
    }
    if (!*shape) return 0;
    vlMask *old = *shape, *shaped = old;
    if (columns || rows) {
        shaped = *width > 0 && *height > 0 ? AllocMask(nullptr, *width, *height, 0) : nullptr;
        if (!shaped) return ERR_MEM;
        BltMaskToMask(old, columns, rows, shaped, 0, 0, *width, *height, MASKVANILLACOPY);
    } else if (copy) {
        shaped = CopyMask(nullptr, old, *width, *height);
        if (!shaped) return ERR_MEM;
    }
    if (freeOld && shaped != old) FreeMask(old);
    *shape = shaped;
    return 0;
}

void FreeClipRegionContents(vlVmState *state, vlClipRegion *region) {
    FreeMask(region->shape);
    region->shape = nullptr;
    FreeObjectDataList(state, &region->header.objectData);
}

vlErrorCode DeleteClipRegion(vlVmState *state, const vlObjectRef *ref, int32_t reportMissing) {
    vlClipRegion *region = nullptr;
    vlErrorCode e = FindClipRegion(ref, &region, 0);
    if (e) return reportMissing ? e : 0;
    // No picture or output descriptor may keep it: not the current output
    // target's, nor those of other displays and pictures.
    ForgetClipRegion(region);
    vlDisplay *d = gCurrentDisplay;
    if (d && d->bgpic) DetachClipRegionFromSprites(state, d->bgpic, region);
    if (ReleaseLayerLinks(OBJ_CLIPREGION, region, region) != 0) {
        MarkRegion(region);
        return 0;
    }
    UnlinkObject(reinterpret_cast<vlObjectHeader **>(&gClipRegionList), &region->header);
    FreeRegion(state, region);
    return 0;
}

void PurgeReleasedClipRegions(vlVmState *state) {
    vlObjectHeader **link = reinterpret_cast<vlObjectHeader **>(&gClipRegionList);
    while (*link) {
        vlClipRegion *r = reinterpret_cast<vlClipRegion *>(*link);
        if (!r->markedForDeletion || ReleaseLayerLinks(OBJ_CLIPREGION, r, r) != 0) {
            link = &r->header.next;
            continue;
        }
        UnlinkObject(reinterpret_cast<vlObjectHeader **>(&gClipRegionList), &r->header);
        FreeRegion(state, r);
    }
}

void FreeAllClipRegions(vlVmState *state) {
    while (gClipRegionList) {
        vlClipRegion *r = gClipRegionList;
        UnlinkObject(reinterpret_cast<vlObjectHeader **>(&gClipRegionList), &r->header);
        ForgetClipRegion(r);
        DetachClipRegionFromLayers(r);
        FreeRegion(state, r);
    }
}

namespace {

// The rectangle and shape (taken over) of a region.
void SetRegionArea(vlClipRegion *r, int32_t x, int32_t y, int32_t width, int32_t height, vlMask *shape) {
    r->x = x;
    r->y = y;
    r->width = width;
    r->height = height;
    r->shape = shape;
    r->shapeBytesPerRow = shape ? MaskRowOf(shape) : 0;
}

// Gives a transformed copy its rectangle and shape (taken over), cut like a
// new region: a region wholly left of or above the output clips
// everything. On ERR_MEM the shape is freed and the copy keeps none.
vlErrorCode CutTransformedClipRegion(vlClipRegion *t, int32_t x, int32_t y, int32_t width, int32_t height,
                                     vlMask *shape) {
    if (width < 1 || height < 1 || int64_t(x) + width <= 0 || int64_t(y) + height <= 0) {
        FreeMask(shape);
        shape = nullptr;
        x = y = width = height = 0;
    }
    vlErrorCode e = CropClipMask(&x, &y, &width, &height, &shape, 0, 1);
    if (e) {
        FreeMask(shape);
        shape = nullptr;
        x = y = width = height = 0;
    }
    SetRegionArea(t, x, y, width, height, shape);
    return e;
}

}  // namespace

vlClipRegion *TransformClipRegion(vlVmState *state, const vlClipRegion *region, double anchorX, double anchorY,
                                  const double matrix[4], const double positionMatrix[4], int32_t scalePosition,
                                  int32_t useDisplayScale, int32_t moveX, int32_t moveY) {
    // 1.
    vlClipRegion *t = static_cast<vlClipRegion *>(AllocMemory(sizeof(vlClipRegion), 1));
    if (!t) return nullptr;
    t->header.type = OBJ_CLIPREGION;
    t->transformed = 1;
    // 2.
    const vlDisplay *d = gCurrentDisplay;
    const double scaleX = d && d->scaleX > 0 ? d->scaleX : 1, scaleY = d && d->scaleY > 0 ? d->scaleY : 1;
    double m[4] = {matrix[0], matrix[1], matrix[2], matrix[3]};
    if (useDisplayScale) {
        m[0] = scaleX;
        m[1] = m[2] = 0;
        m[3] = scaleY;
    }
    int32_t x = region->x, y = region->y, width = region->width, height = region->height;
    vlMask *shape = nullptr;
    if (region->shape) {
        // 3. The shape goes through the picture transformer with a
        // stand-in bitmap of its size; the region's anchor point stays
        // where it is, as for a box.
        vlBitMap *standIn = AllocBitMap(width, height);
        vlBitMap *bitmap = nullptr;
        vlAlphaChannel *alpha = nullptr;
        const int32_t anchorAtX = Sat32(int64_t(x) + SatTrunc(anchorX * width));
        const int32_t anchorAtY = Sat32(int64_t(y) + SatTrunc(anchorY * height));
        const vlErrorCode e =
            standIn ? TransformPicture(state, PICTURE_BITMAP, nullptr, standIn, region->shape, nullptr, 0, 0,
                                       anchorAtX, anchorAtY, width, height, anchorX, anchorY, m, 0, &bitmap, &shape,
                                       &alpha, &x, &y, &width, &height)
                    : ERR_MEM;
        FreeBitMap(standIn);
        FreeBitMap(bitmap);
        FreeAlphaChannel(alpha);
        if (e || !shape) {
            FreeMask(shape);
            FreeMemory(t);
            return nullptr;
        }
        // The display's scale takes positions from the output's origin.
        if (useDisplayScale) {
            x = static_cast<int32_t>(region->x * m[0]);
            y = static_cast<int32_t>(region->y * m[3]);
        }
    } else if (m[1] == 0 && m[2] == 0) {
        // 4. A plain scale of a box: the display's scale from the output's
        // origin, a layer's own about the region's anchor point (as the
        // turned box below).
        if (useDisplayScale) {
            x = static_cast<int32_t>(x * m[0]);
            y = static_cast<int32_t>(y * m[3]);
        } else {
            GetTransformedBounds(region->x, region->y, width, height, anchorX, anchorY, m, &x, &y, nullptr, nullptr);
        }
        width = static_cast<int32_t>(width * m[0]);
        height = static_cast<int32_t>(height * m[3]);
    } else {
        // A turned or skewed box: its four corners as a filled polygon.
        const int32_t w0 = width, h0 = height;
        GetTransformedBounds(region->x, region->y, w0, h0, anchorX, anchorY, m, &x, &y, &width, &height);
        if (width < 1 || height < 1 || !(shape = AllocMask(nullptr, width, height, 1))) {
            FreeMemory(t);
            return nullptr;
        }
        const double ax = w0 * anchorX, ay = h0 * anchorY;
        const double cx[4] = {0, double(w0), double(w0), 0}, cy[4] = {0, 0, double(h0), double(h0)};
        double px[4], py[4], minX = 0, minY = 0;
        for (int32_t i = 0; i < 4; i++) {
            px[i] = m[0] * (cx[i] - ax) + m[2] * (cy[i] - ay);
            py[i] = m[1] * (cx[i] - ax) + m[3] * (cy[i] - ay);
            if (i == 0 || px[i] < minX) minX = px[i];
            if (i == 0 || py[i] < minY) minY = py[i];
        }
        vlPoint points[4];
        for (int32_t i = 0; i < 4; i++) {
            const double fx = px[i] - minX, fy = py[i] - minY;
            points[i].x = fx < 0 ? 0 : fx > width - 1 ? width - 1 : static_cast<int32_t>(fx);
            points[i].y = fy < 0 ? 0 : fy > height - 1 ? height - 1 : static_cast<int32_t>(fy);
        }
        int32_t scratch[4];
        FillPolygonBitMap(shape, points, 4, scratch);
    }
    // 5.
    if (scalePosition && !useDisplayScale) {
        int32_t px = x, py = y;
        GetTransformedBounds(region->x, region->y, region->width, region->height, anchorX, anchorY, positionMatrix,
                             &px, &py, nullptr, nullptr);
        x = static_cast<int32_t>(px * scaleX);
        y = static_cast<int32_t>(py * scaleY);
    }
    // 6. Moved first, then cut once, so that what the move brings back
    // into the output is kept.
    if (CutTransformedClipRegion(t, Sat32(int64_t(x) + moveX), Sat32(int64_t(y) + moveY), width, height, shape)) {
        FreeMemory(t);
        return nullptr;
    }
    return t;
}

int32_t CmdCreateClipRegion(vlVmState *state) {
    CheckArgCount(state, 5, 6);
    int32_t isNil = 0;
    const int32_t id = GetArgNumberOrNil(state, 1, &isNil);
    const int32_t type = GetArgInteger(state, 2);
    // 1.
    vlErrorCode e = 0;
    if (!isNil) {
        const vlObjectRef old{id, nullptr};
        if ((e = DeleteClipRegion(state, &old, 0))) return e;
    }
    // 2.
    int32_t x, y, width, height;
    const vlMask *source = nullptr;
    if (type == OBJ_BOX) {
        CheckArgCount(state, 6, 6);
        x = GetArgInteger(state, 3);
        y = GetArgInteger(state, 4);
        width = GetArgInteger(state, 5);
        height = GetArgInteger(state, 6);
        if (width < 1 || height < 1) return ERR_WRONGUSAGE;
    } else if (type == OBJ_MASK) {
        CheckArgCount(state, 5, 5);
        const vlObjectRef brushRef = GetArgObjectRef(state, 3);
        vlBrush *brush = nullptr;
        if ((e = FindBrush(state, &brushRef, &brush, 0))) return e;
        if (!brush->mask) return ERR_NOMASKBRUSH;
        source = brush->mask;
        width = brush->width;
        height = brush->height;
        x = GetArgInteger(state, 4);
        y = GetArgInteger(state, 5);
    } else {
        return ERR_WRONGUSAGE;
    }
    // 3. Against the output's own size; an output without one resolves
    // against the current clip region.
    int32_t outputWidth = 0, outputHeight = 0;
    OutputTargetSize(&outputWidth, &outputHeight);
    x = ResolveX(x, width, outputWidth, 0);
    y = ResolveY(y, height, outputHeight, 0);
    // 4.
    if (int64_t(x) + width <= 0 || int64_t(y) + height <= 0) return ERR_WRONGUSAGE;
    // 5. The region owns its shape.
    vlMask *shape = const_cast<vlMask *>(source);
    if ((e = CropClipMask(&x, &y, &width, &height, &shape, 1, 0))) return e;
    // 6.
    if (shape && !ReserveBlitScratch(kFirstScratchSize)) {
        FreeMask(shape);
        return ERR_MEM;
    }
    // 7.
    vlClipRegion *region = static_cast<vlClipRegion *>(AllocMemory(sizeof(vlClipRegion), 1));
    if (!region) {
        FreeMask(shape);
        return ERR_MEM;
    }
    SetRegionArea(region, x, y, width, height, shape);
    const int32_t result = LinkCreatedObject(state, reinterpret_cast<vlObjectHeader **>(&gClipRegionList),
                                             &region->header, OBJ_CLIPREGION, id, isNil);
    if (result < 0 || result > 1) FreeRegion(state, region);
    return result;
}

int32_t CmdSetClipRegion(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    vlDisplay *d = nullptr;
    vlErrorCode e = CurrentDisplayOrError(&d);
    if (e) return e;
    if (d->outputKind == OUTPUT_MASK || d->outputKind == OUTPUT_ALPHACHANNEL) return ERR_WRONGUSAGE;
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    vlBGPic *output = gCurrentOutputTarget;
    if (!output) return ERR_WRONGUSAGE;
    if (!ref.handle && (ref.id == 0 || ref.id == -1)) {
        output->clipRegion = nullptr;
        d->cursorX = d->cursorY = 0;
        d->marginLeft = 0;
        d->marginRight = output->width - 1;
        return 0;
    }
    vlClipRegion *region = nullptr;
    if ((e = FindClipRegion(&ref, &region, 0))) return e;
    if (int64_t(region->x) + region->width > output->width || int64_t(region->y) + region->height > output->height)
        return ERR_WRONGCLIPREG;
    output->clipRegion = region;
    d->cursorX = region->x;
    d->cursorY = 0;
    d->marginLeft = region->x;
    d->marginRight = region->x + region->width - 1;
    return 0;
}

int32_t CmdFreeClipRegion(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    return DeleteClipRegion(state, &ref, 1);
}
