// Copies of background pictures: CopyBGPic, and the private copies that
// copy-on-write gives the layers that show a picture.
#include <cstring>

#include "display/bgpic/bgpic_library.h"
#include "display/bgpic/bgpic_pictures.h"
#include "display/bgpic/bgpic_record.h"
#include "imaging/bitmap.h"
#include "imaging/ops/image_frame.h"
#include "imaging/raw_image.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/object_data.h"
#include "runtime/vm/vm_aux.h"

namespace {

// One triple of planes; the copies it makes are freed unless kept.
struct vlTriple {
    vlBitMap *bitmap = nullptr;
    vlMask *mask = nullptr;
    vlAlphaChannel *alpha = nullptr;

    // Copies just the planes that exist and leaves the other members null. A triple without planes
    // is a success, not an error.
    vlErrorCode CopyOf(const vlBitMap *b, const vlMask *m, const vlAlphaChannel *a, int32_t width, int32_t height) {
        if (!b && !m && !a) return 0;
        return CopyBitMapRegion(b, m, a, 0, 0, width, height, 0, b ? &bitmap : nullptr, m ? &mask : nullptr,
                                a ? &alpha : nullptr);
    }
    // Clears the pointers too, so the triple does not keep addresses of freed planes.
    void Free() {
        FreePicturePlanes(bitmap, mask, alpha);
        *this = vlTriple{};
    }
};

}  // namespace

// A picture has base, scaled and shown planes, and these may be the same objects. The steps that
// can fail come first, each into a local and only while e is 0, so the first error stops the rest
// and is the one returned. The remaining fields are filled in once the new record exists.
vlErrorCode CopyBGPicRecord(vlVmState *state, const vlBGPic *p, vlObjectRef *ref, vlBGPic **out) {
    if (out) *out = nullptr;
    // One differing plane is enough to make the scaled triple count as separate.
    const bool separateScaled = p->scaledBitMap != p->baseBitMap || p->scaledMask != p->baseMask ||
                                p->scaledAlpha != p->baseAlpha;
    // Shown planes need their own copy only if one of them is neither the base plane nor the
    // scaled plane of its kind.
    const bool separateShown = (p->shownBitMap != p->baseBitMap && p->shownBitMap != p->scaledBitMap) ||
                               (p->shownMask != p->baseMask && p->shownMask != p->scaledMask) ||
                               (p->shownAlpha != p->baseAlpha && p->shownAlpha != p->scaledAlpha);
    vlTriple base, scaled, shown;
    vlBitMap *texture = nullptr;
    int32_t *palette = nullptr;
    vlObjectData *data = nullptr;
    vlErrorCode e = 0;
    if (p->palette) {
        palette = static_cast<int32_t *>(AllocMemory(256 * sizeof(int32_t), 0));
        if (!palette) e = ERR_MEM;
        else std::memcpy(palette, p->palette, 256 * sizeof(int32_t));
    }
    if (!e) e = base.CopyOf(p->baseBitMap, p->baseMask, p->baseAlpha, p->baseWidth, p->baseHeight);
    if (!e && separateScaled) e = scaled.CopyOf(p->scaledBitMap, p->scaledMask, p->scaledAlpha, p->width, p->height);
    if (!e && separateShown)
        e = shown.CopyOf(p->shownBitMap, p->shownMask, p->shownAlpha, p->shownWidth, p->shownHeight);
    // The texture is copied only for a texture fill that has one; otherwise texture stays null.
    if (!e && p->fill.fillStyle == FILLTEXTURE && p->fill.textureBitMap)
        e = CopyBitMapRegion(p->fill.textureBitMap, nullptr, nullptr, 0, 0, p->fill.textureWidth,
                             p->fill.textureHeight, 0, &texture, nullptr, nullptr);
    if (!e) e = CopyObjectDataList(state, p->header.objectData, &data);
    vlBGPicFill fill = p->fill;
    // Replaces the pointer taken over from p, so the copy never refers to the original's texture,
    // even when none was copied.
    fill.textureBitMap = texture;
    vlBGPic *copy = nullptr;
    if (!e)
        e = NewBGPicRecord(ref, p->kind, p->baseWidth, p->baseHeight, p->baseWidth, p->source, base.bitmap, palette,
                           p->transparentColor, base.mask, base.alpha, &fill, &copy);
    // Nothing has been handed to a record yet, so everything made so far is released here. On
    // success the locals are not freed, because vlTriple has no destructor and the new record
    // keeps the planes.
    if (e) {
        base.Free();
        scaled.Free();
        shown.Free();
        if (texture) FreeBitMap(texture);
        FreeMemory(palette);
        FreeObjectDataList(state, &data);
        return e;
    }
    // A source is shared (a vector picture's, or that of a picture still
    // waiting for the first window).
    if (copy->source) RetainRawImage(copy->source);
    // NewBGPicRecord was given the base width in the place of a row length; the source's real one
    // is set here, as its rows may be longer.
    copy->sourceRowLength = p->sourceRowLength;
    copy->header.objectData = data;
    if (separateScaled) {
        copy->scaledBitMap = p->scaledBitMap == p->baseBitMap ? base.bitmap : scaled.bitmap;
        copy->scaledMask = p->scaledMask == p->baseMask ? base.mask : scaled.mask;
        copy->scaledAlpha = p->scaledAlpha == p->baseAlpha ? base.alpha : scaled.alpha;
    }
    copy->width = p->width;
    copy->height = p->height;
    copy->shownBitMap = copy->scaledBitMap;
    copy->shownMask = copy->scaledMask;
    copy->shownAlpha = copy->scaledAlpha;
    if (separateShown) {
        // Maps a plane of the original to its counterpart in the copy: a base plane gives the
        // copied base plane, a scaled one the copied scaled plane, and anything else the separate
        // copy. A mask that is null in both shown and base matches the first test and stays null.
        auto pick = [](auto own, auto orig, auto origBase, auto origScaled, auto copyBase, auto copyScaled) {
            return orig == origBase ? copyBase : orig == origScaled ? copyScaled : own;
        };
        copy->shownBitMap = pick(shown.bitmap, p->shownBitMap, p->baseBitMap, p->scaledBitMap, copy->baseBitMap,
                                 copy->scaledBitMap);
        copy->shownMask =
            pick(shown.mask, p->shownMask, p->baseMask, p->scaledMask, copy->baseMask, copy->scaledMask);
        copy->shownAlpha =
            pick(shown.alpha, p->shownAlpha, p->baseAlpha, p->scaledAlpha, copy->baseAlpha, copy->scaledAlpha);
    }
    copy->shownWidth = p->shownWidth;
    copy->shownHeight = p->shownHeight;
    if (out) *out = copy;
    return 0;
}

// Gives the layers a copy under an automatic reference. On failure *copy is null, since
// CopyBGPicRecord clears its output before doing anything else.
int32_t CopyBGPicForLayers(vlVmState *state, void *picture, void **copy) {
    vlObjectRef ref = AutomaticBGPicRef();
    vlBGPic *made = nullptr;
    const vlErrorCode e = CopyBGPicRecord(state, static_cast<const vlBGPic *>(picture), &ref, &made);
    *copy = made;
    return e;
}

int32_t CmdCopyBGPic(vlVmState *state) {
    vlObjectRef source;
    int32_t id = 0, isNil = 0;
    GetSourceAndNewId(state, &source, &id, &isNil);
    vlBGPic *p = nullptr;
    vlErrorCode e = FindBGPic(state, &source, &p, 0);
    if (e) return e;
    vlObjectRef ref = isNil ? AutomaticBGPicRef() : vlObjectRef{id, nullptr};
    if (!isNil) {
        // Copying a picture onto its own id is refused, because the next step frees whatever has
        // that id and would destroy the source before it is read.
        if (!source.handle && source.id == id) return ERR_WRONGUSAGE;
        if ((e = FreeBGPicById(state, &ref, 0))) return e;
    }
    vlBGPic *copy = nullptr;
    if ((e = CopyBGPicRecord(state, p, &ref, &copy))) return e;
    return PushNewBGPic(state, copy, isNil);
}
