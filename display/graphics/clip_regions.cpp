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
#include "display/graphics/blit_core.h"
#include "display/graphics/graphics_library.h"
#include "display/graphics/graphics_objects.h"
#include "display/render/output_target.h"
#include "display/render/shared_objects.h"
#include "imaging/bitmap.h"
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
        DetachClipRegionFromLayers(r);
        FreeRegion(state, r);
    }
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
    region->header.type = OBJ_CLIPREGION;
    region->header.id = isNil ? 0 : id;
    region->header.handle = isNil ? region : nullptr;
    region->x = x;
    region->y = y;
    region->width = width;
    region->height = height;
    region->shape = shape;
    region->shapeBytesPerRow = shape ? MaskRowOf(shape) : 0;
    if ((e = LinkObject(reinterpret_cast<vlObjectHeader **>(&gClipRegionList), &region->header))) {
        FreeRegion(state, region);
        return e;
    }
    if (!isNil) return 0;
    VmPushLightUserdata(state, region);
    return 1;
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
