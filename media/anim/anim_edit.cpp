// The commands that change, copy, free, query and show existing anims.
#include "media/anim/anim_edit.h"

#include <cstring>

#include "imaging/blit.h"
#include "imaging/ops/geometry.h"
#include "imaging/plane_blits.h"
#include "imaging/plane_ops.h"
#include "media/anim/anim_links.h"
#include "media/anim/anim_record.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/vm/vm_aux.h"

namespace {

// The frame pictures of an anim as one set of arrays.
struct vlFrameArrays {
    vlBitMap **bitmaps = nullptr;
    vlMask **masks = nullptr;
    vlAlphaChannel **alphas = nullptr;
    uint32_t **raw = nullptr;
    int32_t *delays = nullptr;
};

void FreeArrays(vlFrameArrays *a) {
    FreeMemory(a->bitmaps);
    FreeMemory(a->masks);
    FreeMemory(a->alphas);
    FreeMemory(a->raw);
    FreeMemory(a->delays);
    *a = vlFrameArrays();
}

// A black frame of the anim's size, with a full mask and an opaque alpha
// channel where the anim's first frame has them.
vlErrorCode NewBlankFrame(const vlAnim *a, vlBitMap **bitmap, vlMask **mask, vlAlphaChannel **alpha) {
    *bitmap = AllocBitMap(a->width, a->height);
    if (*bitmap == nullptr) return ERR_MEM;
    RectFillBitMap(*bitmap, 0, 0, a->width, a->height, 0);
    if (a->frameCount > 0 && a->masks[0] != nullptr) {
        *mask = AllocMask(*bitmap, a->width, a->height, 0);
        if (*mask == nullptr) return ERR_MEM;
        FillMaskRect(*mask, 0, 0, a->width, a->height, MASKVISIBLE);
    }
    if (a->frameCount > 0 && a->alphas[0] != nullptr) {
        *alpha = AllocAlphaChannel(a->width, a->height, 0);
        if (*alpha == nullptr) return ERR_MEM;
        FillAlphaChannelRect(*alpha, 0, 0, a->width, a->height, 255);
    }
    return 0;
}

void FreeFrame(vlBitMap *bitmap, vlMask *mask, vlAlphaChannel *alpha, uint32_t *raw) {
    if (bitmap != nullptr) FreeBitMap(bitmap);
    FreeMask(mask);
    FreeAlphaChannel(alpha);
    FreeMemory(raw);
}

int32_t IsSelectedOutput(vlVmState *state, const vlObjectRef *ref) {
    vlAnim *a = nullptr;
    if (FindAnim(state, ref, &a, 0) != 0) return 0;
    return IsAnimSelectedOutput(a);
}

}  // namespace

vlErrorCode ModifyAnimFrameList(vlVmState *state, const vlObjectRef *ref, int32_t count,
                                int32_t position, int32_t layerFlag) {
    vlAnim *a = nullptr;
    vlErrorCode error = FindAnim(state, ref, &a, layerFlag ? FINDANIM_HIDDEN : FINDANIM_CHANGE);
    if (error != 0) return error;
    if (a->diskBased) return ERR_ANIMDISK;
    const int64_t n = a->frameCount;
    if (count == 0 || count <= -n || position < 0) return ERR_WRONGUSAGE;
    if (count < 0 ? int64_t(position) - count > n + 1 : position > n + 1) return ERR_WRONGUSAGE;
    const int64_t total = n + count;
    if (total > 0x7FFFFFFF / int64_t(sizeof(void *))) return ERR_MEM;
    const int64_t p = position != 0 ? position - 1 : count > 0 ? n : n + count;

    vlFrameArrays next;
    if (AllocAnimFrameArrays(static_cast<int32_t>(total), &next.bitmaps, &next.masks, &next.alphas,
                             &next.raw) != 0 ||
        (next.delays = NewAnimDelays(static_cast<int32_t>(total))) == nullptr) {
        FreeArrays(&next);
        return ERR_MEM;
    }
    if (count > 0) {
        for (int64_t i = p; i < p + count; i++) {
            error = NewBlankFrame(a, &next.bitmaps[i], &next.masks[i], &next.alphas[i]);
            if (error != 0) {
                for (int64_t k = p; k <= i; k++)
                    FreeFrame(next.bitmaps[k], next.masks[k], next.alphas[k], nullptr);
                FreeArrays(&next);
                return error;
            }
        }
    }
    // The old frames in order around the inserted or removed ones.
    for (int64_t i = 0, j = 0; i < n; i++) {
        const bool removed = count < 0 && i >= p && i < p - count;
        if (removed) {
            FreeFrame(a->bitmaps[i], a->masks[i], a->alphas[i], a->rawFrames[i]);
            continue;
        }
        if (count > 0 && j == p) j += count;
        next.bitmaps[j] = a->bitmaps[i];
        next.masks[j] = a->masks[i];
        next.alphas[j] = a->alphas[i];
        next.raw[j] = a->rawFrames[i];
        next.delays[j] = a->delays != nullptr ? a->delays[i] : -1;
        j++;
    }
    vlFrameArrays old{a->bitmaps, a->masks, a->alphas, a->rawFrames, a->delays};
    FreeArrays(&old);
    a->bitmaps = next.bitmaps;
    a->masks = next.masks;
    a->alphas = next.alphas;
    a->rawFrames = next.raw;
    a->delays = next.delays;
    a->frameCount = static_cast<int32_t>(total);
    return 0;
}

int32_t CmdModifyAnimFrames(vlVmState *state) {
    CheckArgCount(state, 2, 3);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    const int32_t count = GetArgInteger(state, 2);
    const int32_t position = GetArgIntegerOpt(state, 3, 0);
    if (IsSelectedOutput(state, &ref)) return ERR_MODIFYAANIM;
    return ModifyAnimFrameList(state, &ref, count, position, 0);
}

int32_t CmdScaleAnim(vlVmState *state) {
    CheckArgCount(state, 3, 4);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    if (IsSelectedOutput(state, &ref)) return ERR_MODIFYAANIM;
    vlAnim *a = nullptr;
    vlErrorCode error = FindAnim(state, &ref, &a, FINDANIM_CHANGE);
    if (error != 0) return error;
    int32_t width = VmArgToInt32(GetArgNumberOrPercent(state, 2, a->width, 1, nullptr));
    int32_t height = VmArgToInt32(GetArgNumberOrPercent(state, 3, a->height, 1, nullptr));
    const int32_t smooth = GetArgIntegerOpt(state, 4, 0);
    error = ResolveAnimKeepAspect(a->width, a->height, &width, &height);
    if (error != 0) return error;
    if (width == a->width && height == a->height) return 0;
    if (!a->diskBased) {
        // Into new arrays, swapped in only when every frame scaled.
        vlFrameArrays next;
        if (AllocAnimFrameArrays(a->frameCount, &next.bitmaps, &next.masks, &next.alphas, &next.raw) != 0)
            return ERR_MEM;
        for (int32_t i = 0; error == 0 && i < a->frameCount; i++)
            error = ScaleBitMap(a->bitmaps[i], a->masks[i], a->alphas[i], 0, 0, nullptr, a->width,
                                a->height, width, height, smooth, &next.bitmaps[i], &next.masks[i],
                                &next.alphas[i]);
        if (error == 0)
            for (int32_t i = 0; i < a->frameCount; i++)
                if (next.bitmaps[i] == nullptr) error = ERR_MEM;
        if (error != 0) {
            FreeAnimFrameArrays(nullptr, next.bitmaps, next.masks, next.alphas, next.raw, a->frameCount);
            return error;
        }
        for (int32_t i = 0; i < a->frameCount; i++) {
            FreeFrame(a->bitmaps[i], a->masks[i], a->alphas[i], nullptr);
            next.raw[i] = a->rawFrames[i];
        }
        vlFrameArrays old{a->bitmaps, a->masks, a->alphas, a->rawFrames, nullptr};
        FreeArrays(&old);
        a->bitmaps = next.bitmaps;
        a->masks = next.masks;
        a->alphas = next.alphas;
        a->rawFrames = next.raw;
        a->frameWidth = width;
        a->frameHeight = height;
    }
    a->width = width;
    a->height = height;
    a->smoothScaling = smooth != 0;
    return 0;
}

int32_t CmdSetAnimFrameDelay(vlVmState *state) {
    CheckArgCount(state, 3, 3);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    const int32_t frame = GetArgInteger(state, 2);
    const int32_t delay = GetArgInteger(state, 3);
    if (delay < 0) return ERR_WRONGUSAGE;
    vlAnim *a = nullptr;
    const vlErrorCode error = FindAnim(state, &ref, &a, 0);
    if (error != 0) return error;
    if (frame < 1 || frame > a->frameCount) return ERR_ANIMFRAME;
    if (a->delays == nullptr && (a->delays = NewAnimDelays(a->frameCount)) == nullptr) return ERR_MEM;
    a->delays[frame - 1] = delay;
    return 0;
}

int32_t CmdCopyAnim(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    const vlObjectRef source = GetArgObjectRef(state, 1);
    int32_t isNil = 0;
    vlObjectRef id = {GetArgNumberOrNil(state, 2, &isNil), nullptr};
    vlAnim *a = nullptr;
    vlErrorCode error = FindAnim(state, &source, &a, 0);
    if (error != 0) return error;
    if (isNil) {
        id = vlObjectRef{0, &id};
    } else {
        if (source.handle == nullptr && source.id == id.id) return ERR_WRONGUSAGE;
        error = FreeAnimById(state, &id, 0);
        if (error != 0) return error;
    }
    error = CopyAnimRecord(state, a, &id, nullptr);
    if (error != 0) return error;
    if (!isNil) return 0;
    VmPushLightUserdata(state, id.handle);
    return 1;
}

int32_t CmdFreeAnim(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    return FreeAnimById(state, &ref, 1);
}

int32_t CmdGetAnimFrame(vlVmState *state) {
    CheckArgCount(state, 3, 3);
    int32_t isNil = 0;
    vlObjectRef brush = {GetArgNumberOrNil(state, 1, &isNil), nullptr};
    const int32_t frame = GetArgInteger(state, 2);
    const vlObjectRef ref = GetArgObjectRef(state, 3);
    vlAnim *a = nullptr;
    vlErrorCode error = FindAnim(state, &ref, &a, 0);
    if (error != 0) return error;
    if (frame < 1 || frame > a->frameCount) return ERR_ANIMFRAME;
    if (isNil)
        brush = vlObjectRef{0, &brush};
    else
        FreeBrushForAnim(state, brush.id);
    vlBitMap *bitmap = nullptr;
    vlMask *mask = nullptr;
    vlAlphaChannel *alpha = nullptr;
    error = GetAnimFrameBitmaps(a, frame - 1, 1, 0, &bitmap, &mask, &alpha);
    if (error != 0) return error;
    error = AddAnimFrameBrush(&brush, a->width, a->height, bitmap, a->transparentColour, mask, alpha);
    if (error != 0) {
        FreeFrame(bitmap, mask, alpha, nullptr);
        return error;
    }
    if (!isNil) return 0;
    VmPushLightUserdata(state, brush.handle);
    return 1;
}

int32_t CmdSelectAnim(vlVmState *state) {
    CheckArgCount(state, 2, 4);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    return SelectAnimOutput(state, &ref, GetArgInteger(state, 2), GetArgIntegerOpt(state, 3, 0),
                            GetArgIntegerOpt(state, 4, 0));
}

int32_t CmdDisplayAnimFrame(vlVmState *state) {
    CheckArgCount(state, 4, 5);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    const int32_t x = GetArgInteger(state, 2);
    const int32_t y = GetArgInteger(state, 3);
    const int32_t frame = GetArgInteger(state, 4);
    return DisplayNewAnim(state, &ref, frame - 1, x, y, 5);
}
