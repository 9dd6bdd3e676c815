// The sprite commands that make, change and free sprites. Frames come from
// the anim library's frame builder (brushes, anims, text objects, picture
// strips and anim files, or other sprites); a change that fails leaves the
// sprite as it was.
#include "display/bgpic/bgpic_record.h"
#include "display/display_hooks.h"
#include "display/graphics/graphics_helpers.h"
#include "display/sprite/sprite_library.h"
#include "display/sprite/sprite_record.h"
#include "imaging/bitmap.h"
#include "imaging/kernels/pixel_utils.h"
#include "imaging/kernels/trunc_to_int.h"
#include "imaging/ops/geometry.h"
#include "imaging/ops/image_frame.h"
#include "imaging/plane_blits.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/object_data.h"
#include "runtime/core/object_registry.h"
#include "runtime/vm/vm_aux.h"

namespace {

// The object type number of sprite records, which tells the shared loader hook what to make.
constexpr int32_t kSpriteType = 32;

// The four frame arrays of `count` frames, zeroed: false when out of memory
// (nothing left allocated).
bool AllocFrameArrays(int32_t count, vlBitMap ***bitmaps, vlMask ***masks, vlAlphaChannel ***alphas) {
    // Computed in 64 bits because the allocation size is an int32_t: with 8-byte pointers,
    // 268435456 frames need 2147483648 bytes, one more than INT32_MAX, and are refused.
    const int64_t bytes = int64_t(count) * int64_t(sizeof(void *));
    *bitmaps = nullptr;
    *masks = nullptr;
    *alphas = nullptr;
    if (count < 1 || bytes > INT32_MAX) return false;
    *bitmaps = static_cast<vlBitMap **>(AllocMemory(int32_t(bytes), 1));
    *masks = static_cast<vlMask **>(AllocMemory(int32_t(bytes), 1));
    *alphas = static_cast<vlAlphaChannel **>(AllocMemory(int32_t(bytes), 1));
    if (*bitmaps && *masks && *alphas) return true;
    FreeMemory(*bitmaps);
    FreeMemory(*masks);
    FreeMemory(*alphas);
    *bitmaps = nullptr;
    *masks = nullptr;
    *alphas = nullptr;
    return false;
}

// Frees the pictures of the first count frames, then the arrays. Null arrays skip the loop, which
// CmdCopySprite relies on when a linked sprite has no frames to copy. Partly filled arrays are
// fine because the slots not reached yet still hold the zeros from AllocFrameArrays.
void FreeFrames(vlBitMap **bitmaps, vlMask **masks, vlAlphaChannel **alphas, int32_t count) {
    for (int32_t i = 0; bitmaps && i < count; i++) {
        if (bitmaps[i]) FreeBitMap(bitmaps[i]);
        FreeMask(masks[i]);
        FreeAlphaChannel(alphas[i]);
    }
    FreeMemory(bitmaps);
    FreeMemory(masks);
    FreeMemory(alphas);
}

// The sprite that FlipSprite and ScaleSprite change: not shown on any
// picture (a shown instance keeps the old size), not being moved, neither
// linked nor a chunk of a linked sprite, with every frame converted.
vlErrorCode FindSpriteToChange(vlVmState *state, vlSprite **out) {
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    vlSprite *s = nullptr;
    // Flags 0 leaves the lock unchecked here, so a sprite that is both shown and locked reports
    // ERR_MODIFYSPRITE, not ERR_LOCKEDOBJ.
    vlErrorCode e = FindSprite(&ref, &s, 0);
    if (e) return e;
    if (IsSpriteShownAnywhere(s)) return ERR_MODIFYSPRITE;
    if (s->locked) return ERR_LOCKEDOBJ;
    // A linked sprite has no frames of its own to change. The frames of a chunk also appear
    // through the linked sprites that name it, and their own width and height would not follow a
    // new size.
    if (s->chunks || IsSpriteChunk(s)) return ERR_MODIFYSPRITE2;
    for (int32_t i = 0; i < s->frameCount; i++)
        if (!s->bitmaps || !s->bitmaps[i]) return ERR_LOCKBMAP;
    *out = s;
    return 0;
}

}  // namespace

int32_t CmdCreateSprite(vlVmState *state) {
    CheckArgCount(state, 3, -1);
    const int32_t argc = VmGetTop(state);
    int32_t isNil = 0;
    vlObjectRef id = {GetArgNumberOrNil(state, 1, &isNil), nullptr};
    const int32_t type = GetArgInteger(state, 2);
    // Checked before the old sprite is freed, so that a missing hook does not cost the script its
    // sprite.
    if (!gDisplayHooks.CreateSpriteFromSource) return ERR_UNIMPLCMD;
    if (isNil) {
        // A non-null handle is the request for an automatic one; the address of id only serves as
        // that mark.
        id = vlObjectRef{0, &id};
    } else if (vlErrorCode e = FreeSpriteById(state, &id, 0)) {
        return e;
    }
    return gDisplayHooks.CreateSpriteFromSource(state, &id, type, argc);
}

int32_t CmdLoadSprite(vlVmState *state) {
    if (!gDisplayHooks.LoadAnimOrSprite) return ERR_UNIMPLCMD;
    return gDisplayHooks.LoadAnimOrSprite(state, kSpriteType, nullptr);
}

int32_t CmdFreeSprite(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    return FreeSpriteRecord(state, &ref);
}

int32_t CmdCopySprite(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    const vlObjectRef source = GetArgObjectRef(state, 1);
    int32_t isNil = 0;
    vlObjectRef target = {GetArgNumberOrNil(state, 2, &isNil), nullptr};
    vlSprite *s = nullptr;
    vlErrorCode e = FindSprite(&source, &s, 0);
    if (e) return e;
    if (isNil) {
        target = vlObjectRef{0, &target};
    } else {
        // Freeing the target would destroy the source here. A source given by handle needs no
        // test: the target's handle is null, and a record matches only when both id and handle
        // agree.
        if (!source.handle && target.id == source.id) return ERR_WRONGUSAGE;
        if ((e = FreeSpriteById(state, &target, 0))) return e;
        // Freeing the target frees the linked sprites over it: the source
        // may be one of them.
        if ((e = FindSprite(&source, &s, 0))) return e;
    }
    // The copied list belongs to this function until it is hung on the new record, so the error
    // path has to free it.
    vlObjectData *data = nullptr;
    if ((e = CopyObjectDataList(state, s->header.objectData, &data))) return e;
    vlSprite **chunks = nullptr;
    vlBitMap **bitmaps = nullptr;
    vlMask **masks = nullptr;
    vlAlphaChannel **alphas = nullptr;
    if (s->chunks) {
        // The copy of a linked sprite is linked too: a list of its own that names the same chunks,
        // with no frame copied. Three chunks take four slots, the last left at zero as the end
        // mark.
        int32_t n = 0;
        while (s->chunks[n]) n++;
        chunks = static_cast<vlSprite **>(AllocMemory(int32_t(sizeof(vlSprite *)) * (n + 1), 1));
        if (!chunks) e = ERR_MEM;
        for (int32_t i = 0; chunks && i < n; i++) chunks[i] = s->chunks[i];
    } else if (!AllocFrameArrays(s->frameCount, &bitmaps, &masks, &alphas)) {
        e = ERR_MEM;
    } else {
        for (int32_t i = 0; i < s->frameCount && !e; i++)
            e = CopyBitMapRegion(s->bitmaps[i], s->masks[i], s->alphas[i], 0, 0, s->width, s->height, 0, &bitmaps[i],
                                 &masks[i], &alphas[i]);
    }
    vlSprite *copy = nullptr;
    if (!e) e = NewSprite(&target, s->width, s->height, nullptr, nullptr, bitmaps, masks, alphas, s->frameCount,
                          s->transparentColour, chunks, &copy);
    // NewSprite takes nothing over when it fails, so whatever was built up to this point is still
    // freed here.
    if (e) {
        FreeMemory(chunks);
        FreeFrames(bitmaps, masks, alphas, s->frameCount);
        FreeObjectDataList(state, &data);
        return e;
    }
    copy->header.objectData = data;
    // With nil as the second argument, NewSprite has replaced the mark by the record's address,
    // and that is pushed as the result. With a number the handle is still null and nothing is
    // pushed.
    if (target.handle) {
        VmPushLightUserdata(state, target.handle);
        return 1;
    }
    return 0;
}

int32_t CmdFlipSprite(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    const int32_t horizontal = GetArgInteger(state, 2);
    vlSprite *s = nullptr;
    vlErrorCode e = FindSpriteToChange(state, &s);
    if (e) return e;
    // One row buffer for every frame's mask, taken before anything changes.
    int32_t row = 0;
    // Looks for the longest mask row, so that one buffer fits every frame; frames without a mask
    // do not count.
    for (int32_t i = 0; i < s->frameCount; i++)
        if (s->masks[i] && MaskRowOf(s->masks[i]) > row) row = MaskRowOf(s->masks[i]);
    uint8_t *scratch = nullptr;
    // The buffer is needed for a horizontal flip with at least one mask; in the other cases
    // scratch stays null.
    if (horizontal && row > 0 && !(scratch = static_cast<uint8_t *>(AllocMemory(row, 0)))) return ERR_MEM;
    for (int32_t i = 0; i < s->frameCount; i++) {
        vlBitMapLock lock;
        if (!LockBitMap(s->bitmaps[i], &lock)) {
            // Leaves the loop instead of returning, so that the scratch row is still freed below.
            e = ERR_LOCKBMAP;
            break;
        }
        vlFlipJob job{};
        job.pixels = lock.pixels;
        job.width = s->width;
        job.height = s->height;
        job.pixelsPerRow = lock.pixelsPerRow;
        job.bytesPerPixel = lock.bytesPerPixel;
        job.maskData = MaskDataOf(s->masks[i]);
        job.maskBytesPerRow = MaskRowOf(s->masks[i]);
        job.alphaData = AlphaDataOf(s->alphas[i]);
        job.alphaBytesPerRow = AlphaRowOf(s->alphas[i]);
        job.horizontal = horizontal;
        job.scratchRow = scratch;
        FlipPixels(&job);
        UnlockBitMap(&lock);
    }
    FreeMemory(scratch);
    return e;
}

int32_t CmdScaleSprite(vlVmState *state) {
    CheckArgCount(state, 3, 4);
    const int32_t smooth = GetArgIntegerOpt(state, 4, 0);
    vlSprite *s = nullptr;
    vlErrorCode e = FindSpriteToChange(state, &s);
    if (e) return e;
    // The current size is handed over as the base for percentages, which is why the sprite must be
    // found before the sizes are read.
    int32_t width = TruncToInt(GetArgNumberOrPercent(state, 2, s->width, 1, nullptr));
    int32_t height = TruncToInt(GetArgNumberOrPercent(state, 3, s->height, 1, nullptr));
    // Takes both sizes by address, so the comparisons below must come after it and judge the sizes
    // it leaves.
    if ((e = ResolveKeepAspect(s->width, s->height, &width, &height))) return e;
    if (width == s->width && height == s->height) return 0;
    if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
    // Every frame is scaled into new pictures first; the sprite changes only
    // when all of them exist.
    vlBitMap **bitmaps = nullptr;
    vlMask **masks = nullptr;
    vlAlphaChannel **alphas = nullptr;
    if (!AllocFrameArrays(s->frameCount, &bitmaps, &masks, &alphas)) return ERR_MEM;
    for (int32_t i = 0; i < s->frameCount && !e; i++) {
        e = ScaleBitMap(s->bitmaps[i], s->masks[i], s->alphas[i], 0, 0, nullptr, s->width, s->height, width, height,
                        smooth, &bitmaps[i], &masks[i], &alphas[i]);
        // A frame without a bitmap would later be refused as unconverted, so success without a
        // bitmap counts as a failure too.
        if (!e && !bitmaps[i]) e = ERR_MEM;
    }
    if (e) {
        FreeFrames(bitmaps, masks, alphas, s->frameCount);
        return e;
    }
    // Nothing can fail from here on. Arrays and size change together because width and height
    // describe every frame in the arrays.
    FreeFrames(s->bitmaps, s->masks, s->alphas, s->frameCount);
    s->bitmaps = bitmaps;
    s->masks = masks;
    s->alphas = alphas;
    s->width = width;
    s->height = height;
    return 0;
}
