// The anim library's calls into the displays subsystem and the text
// library, each by the name its owner gives it. Where a part is not built
// yet (the layer lists), its share answers the least that is true
// without it. Its owner's functions replace those bodies when they land.
#include "media/anim/anim_links.h"

#include "display/bgpic/bgpic_record.h"
#include "display/brush/brush_record.h"
#include "display/display_list.h"
#include "display/display_hooks.h"
#include "display/display_record.h"
#include "display/graphics/get_attribute.h"
#include "display/graphics/graphics_helpers.h"
#include "display/graphics/picture_cache.h"
#include "display/render/display_object.h"
#include "display/render/output_target.h"
#include "display/render/shared_objects.h"
#include "display/sprite/sprite_record.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/plane_blits.h"
#include "imaging/plane_ops.h"
#include "media/anim/anim_edit.h"
#include "media/anim/anim_record.h"
#include "runtime/core/errors.h"
#include "runtime/core/object_registry.h"

namespace {

// Picks the error by how the object was named. A reference with a handle gives ERR_FINDARRAY,
// whatever code was passed; a numeric id becomes the error argument and the caller's code is
// returned.
vlErrorCode NotFound(const vlObjectRef *ref, vlErrorCode code) {
    if (ref->handle != nullptr) return ERR_FINDARRAY;
    SetErrorArgNumber(ref->id);
    return code;
}

}  // namespace

namespace {

// The copy UnshareLinkedObject asks for: the anim under an automatic id.
int32_t CopyForLayers(vlVmState *state, void *object, void **copy) {
    // Id 0 with a non-null handle asks for an automatic id; the object's own address serves as
    // that handle. On failure the copy handed out is whatever CopyAnimRecord left in `made`, which
    // starts as null.
    vlObjectRef id = {0, object};
    vlAnim *made = nullptr;
    const vlErrorCode error = CopyAnimRecord(state, static_cast<vlAnim *>(object), &id, &made);
    *copy = made;
    return error;
}

}  // namespace

// Needs both a current display and a current target, since either can be null. The output kind is
// tested first, then the target's type and record, so another anim selected as output gives 0.
int32_t IsAnimSelectedOutput(const vlAnim *anim) {
    const vlDisplay *d = gCurrentDisplay;
    if (d == nullptr || gCurrentOutputTarget == nullptr) return 0;
    if (d->outputKind != OUTPUT_BRUSH && d->outputKind != OUTPUT_MASK &&
        d->outputKind != OUTPUT_ALPHACHANNEL)
        return 0;
    return gCurrentOutputTarget->targetType == OBJ_ANIM && gCurrentOutputTarget->targetRecord == anim;
}

// The reference carries both the id and the handle of the anim, so layers can be matched whichever
// way the anim was named. CopyForLayers is the callback that makes the copy, and `made` stays null
// unless it is filled in.
vlErrorCode UnshareAnimLayers(vlVmState *state, vlAnim *anim, vlAnim **copy) {
    void *made = nullptr;
    const vlObjectRef ref = {anim->header.id, anim->header.handle};
    const vlErrorCode error = UnshareLinkedObject(state, OBJ_ANIM, &ref, CopyForLayers, anim, &made);
    *copy = static_cast<vlAnim *>(made);
    return error;
}

// Only the sign of the result of ReleaseLayerLinks matters here: above 0 becomes 1, everything
// else 0.
int32_t ReleaseAnimLayerLinks(vlAnim *anim) { return ReleaseLayerLinks(OBJ_ANIM, anim, anim) > 0; }

int32_t IsAnimShownByLayer(const vlAnim *anim) {
    const vlObjectRef ref = {anim->header.id, anim->header.handle};
    return IsShownByLayer(OBJ_ANIM, &ref, nullptr);
}

vlErrorCode GetAnimSourceBrush(vlVmState *state, const vlObjectRef *ref, vlBitMap **bitmap,
                               vlMask **mask, vlAlphaChannel **alpha, int32_t *width,
                               int32_t *height) {
    // The pictures are asked for first. Only when that fails does FindBrush run, to learn the
    // reason: its own error is passed on, and a brush that exists but gave no pictures is still
    // reported as not found.
    if (GetBrushBitMaps(nullptr, ref, bitmap, mask, alpha, width, height)) return 0;
    vlBrush *brush = nullptr;
    const vlErrorCode error = FindBrush(state, ref, &brush, 0);
    return error != 0 ? error : NotFound(ref, ERR_FINDBRUSH);
}

vlErrorCode AddAnimFrameBrush(vlObjectRef *ref, int32_t width, int32_t height, vlBitMap *bitmap,
                              int32_t maskColour, vlMask *mask, vlAlphaChannel *alpha) {
    return AddBrush(ref, BRUSHKIND_BITMAP, width, height, 0, 0, nullptr, bitmap, maskColour, mask, alpha,
                    nullptr);
}

void FreeBrushForAnim(vlVmState *state, int32_t id) {
    const vlObjectRef ref = {id, nullptr};
    FreeBrushById(state, &ref, 0);
}

vlErrorCode GetAnimSourceTextObject(vlVmState *state, const vlObjectRef *ref, vlBitMap **bitmap,
                                    vlMask **mask, vlAlphaChannel **alpha, int32_t *width,
                                    int32_t *height) {
    // The outputs are written only after the find succeeded, so on an error the caller's variables
    // keep their old values.
    vlObjectPicture picture{};
    const int32_t error = FindTextObjectPicture(state, ref, &picture);
    if (error != 0) return error;
    // Borrowed: the frame builder copies them.
    *bitmap = const_cast<vlBitMap *>(picture.bitmap);
    *mask = const_cast<vlMask *>(picture.mask);
    *alpha = const_cast<vlAlphaChannel *>(picture.alpha);
    *width = picture.width;
    *height = picture.height;
    return 0;
}

// Both outputs are cleared before the search, so a caller that frees them after an error meets
// null. Without loadAlpha the cache gets no place to write an alpha channel, and *alpha stays
// null.
vlErrorCode FindAnimPictureCache(const char *name, int32_t loadAlpha, int32_t *width,
                                 int32_t *height, int32_t *rowLength, vlRawImage **image,
                                 vlAlphaChannel **alpha) {
    *image = nullptr;
    *alpha = nullptr;
    // Receives a value the cache lookup hands out and nobody here needs.
    int32_t vector = 0;
    return FindPictureCacheEntry(name, loadAlpha, width, height, rowLength, image, loadAlpha ? alpha : nullptr,
                                 &vector);
}

vlErrorCode AddAnimPictureCache(const char *name, int32_t width, int32_t height,
                                int32_t rowLength, vlRawImage *image, vlAlphaChannel *alpha) {
    return AddPictureCacheEntry(name, width, height, rowLength, image, alpha, 0);
}

void FreeSpriteForAnim(vlVmState *state, int32_t id) {
    const vlObjectRef ref{id, nullptr};
    FreeSpriteById(state, &ref, 0);
}

// Clears *sprite before the search; size, count and link flag are written on success only. A
// sprite counts as a link when its record has chunks, which MeasureSource uses to refuse it as a
// source of frames.
vlErrorCode FindSpriteForAnim(const vlObjectRef *ref, void **sprite, int32_t *width, int32_t *height,
                              int32_t *frameCount, int32_t *isLink) {
    vlSprite *s = nullptr;
    *sprite = nullptr;
    const vlErrorCode error = FindSprite(ref, &s, 0);
    if (error != 0) return error;
    *sprite = s;
    *width = s->width;
    *height = s->height;
    *frameCount = s->frameCount;
    *isLink = s->chunks != nullptr;
    return 0;
}

// The cast requires each entry of spriteList to be a vlSprite pointer stored as void pointer.
// FindSpriteForAnim stores them that way when MeasureSource builds the list.
vlErrorCode NewSpriteFromFrames(vlVmState *, vlObjectRef *ref, int32_t width, int32_t height, void *animFile,
                                uint32_t **rawFrames, vlBitMap **bitmaps, vlMask **masks,
                                vlAlphaChannel **alphas, int32_t frameCount, int32_t transparentColour,
                                void **spriteList) {
    return NewSprite(ref, width, height, animFile, rawFrames, bitmaps, masks, alphas, frameCount,
                     transparentColour, reinterpret_cast<vlSprite **>(spriteList), nullptr);
}

vlErrorCode ResolveAnimKeepAspect(int32_t originalWidth, int32_t originalHeight, int32_t *width,
                                  int32_t *height) {
    return ResolveKeepAspect(originalWidth, originalHeight, width, height);
}

// The target type says anim while the output kind is the brush one. IsAnimSelectedOutput tests for
// this same pair, so the two must change together.
vlErrorCode SelectAnimOutput(vlVmState *state, const vlObjectRef *ref, int32_t frame, int32_t mode,
                             int32_t option) {
    return SelectOutput(state, OBJ_ANIM, ref, OUTPUT_BRUSH, frame, mode, option);
}

vlErrorCode DisplayNewAnim(vlVmState *state, const vlObjectRef *ref, int32_t frame, int32_t x, int32_t y,
                           int32_t tagArgument) {
    // Starts zeroed, so request fields not set below are 0 or null.
    vlDisplayObjectRequest r{};
    r.state = state;
    r.type = OBJ_ANIM;
    r.ref = ref;
    r.frame = frame;
    r.x = x;
    r.y = y;
    r.tagIndex = tagArgument;
    return DisplayObject(r);
}

// `frame` is 0-based here, unlike in GetAnimFrameTargetForDisplay. `owned` is cleared first, so an
// error never leaves it set, and on success it follows diskBased. `hidden` widens the search to
// anims that were freed but are still shown by a layer.
int32_t GetAnimFramePicturesForDisplay(vlVmState *state, const vlObjectRef *ref, int32_t frame, int32_t hidden,
                                       vlBitMap **bitmap, vlMask **mask, vlAlphaChannel **alpha, int32_t *width,
                                       int32_t *height, int32_t *owned) {
    *owned = 0;
    vlAnim *a = nullptr;
    vlErrorCode error = FindAnim(state, ref, &a, hidden ? FINDANIM_HIDDEN : 0);
    if (error != 0) return error;
    if (frame < 0 || frame >= a->frameCount) return ERR_ANIMFRAME;
    error = GetAnimFrameBitmaps(a, frame, 0, 0, bitmap, mask, alpha);
    if (error != 0) return error;
    *owned = a->diskBased;
    *width = a->width;
    *height = a->height;
    return 0;
}

// Gives out places in the anim's own arrays, not copies: mask and alpha are returned as addresses
// of their slots, so the caller can put another plane there. These addresses hold only as long as
// the arrays do. `frame` is 1-based: 1 is bitmaps[0], and 0 gives ERR_ANIMFRAME.
int32_t GetAnimFrameTargetForDisplay(vlVmState *state, const vlObjectRef *ref, int32_t frame, int32_t modify,
                                     vlBitMap **bitmap, vlMask ***mask, vlAlphaChannel ***alpha, int32_t *width,
                                     int32_t *height, void **record) {
    vlAnim *a = nullptr;
    int32_t flags = (modify & ANIMTARGET_MODIFY) ? FINDANIM_CHANGE : 0;
    // A layer draws into its own anim: freed ones count, no layer gets a copy.
    if (modify & ANIMTARGET_LAYER) flags |= FINDANIM_HIDDEN | FINDANIM_KEEPSHARED;
    const vlErrorCode error = FindAnim(state, ref, &a, flags);
    if (error != 0) return error;
    // A disk-based anim is refused before its arrays are touched; CreateAnimFromFrames makes such
    // anims without frame arrays.
    if (a->diskBased) return ERR_ANIMDISK;
    if (frame < 1 || frame > a->frameCount) return ERR_ANIMFRAME;
    *bitmap = a->bitmaps[frame - 1];
    *mask = &a->masks[frame - 1];
    *alpha = &a->alphas[frame - 1];
    *width = a->width;
    *height = a->height;
    *record = a;
    return 0;
}

int32_t GetAnimAttributeForDisplay(vlVmState *state, const vlObjectRef *ref, int32_t attribute, int32_t parameter,
                                   int32_t *value) {
    vlAnim *a = nullptr;
    if (const vlErrorCode error = FindAnim(state, ref, &a, 0)) return error;
    // Frame 1's planes: in memory once its bitmaps exist; anims read from
    // disk (or kept raw until the first window) make them as loaded.
    const bool planes = !a->diskBased && a->bitmaps && a->bitmaps[0];
    switch (attribute) {
    case ATTRWIDTH: *value = a->width; return 0;
    case ATTRHEIGHT: *value = a->height; return 0;
    case ATTRTRANSPARENTCOLOR: *value = a->transparentColour; return 0;
    case ATTRNUMFRAMES: *value = a->frameCount; return 0;
    // With planes in memory the real mask of frame 1 decides. Otherwise the answer is foretold
    // from the load settings: a transparent colour other than -1 means the frames get a mask when
    // they are made. The alpha case below works the same way with loadAlpha.
    case ATTRHASMASK: *value = planes ? a->masks[0] != nullptr : a->transparentColour != -1; return 0;
    case ATTRHASALPHA: *value = planes ? a->alphas[0] != nullptr : a->loadAlpha != 0; return 0;
    case ATTRFRAMEDELAY:
        // The parameter is a 1-based frame number, while the delay is read by 0-based index:
        // parameter 3 reads index 2.
        if (parameter < 1 || parameter > a->frameCount) return ERR_ANIMFRAME;
        *value = ReadAnimFrameDelay(a, parameter - 1);
        return 0;
    default: return ERR_UNKNOWNATTR;
    }
}

// Changes the frame list of a layer's anim and keeps the layer on the picture it was showing. On
// return `ref` names the anim the layer must use from now on, `frame` is the new 0-based index of
// that picture or -1, and `frameCount` is the new count.
int32_t ModifyLayerAnimFramesForDisplay(vlVmState *state, vlObjectRef *ref, int32_t shared, int32_t *frame,
                                        int32_t count, int32_t position, int32_t *frameCount) {
    vlAnim *a = nullptr;
    vlErrorCode error = FindAnim(state, ref, &a, FINDANIM_HIDDEN);
    if (error != 0) return error;
    // An anim a script can still reach, or one shared by layers, must not change under its other
    // users. The layer gets a hidden copy, and all steps below, including the lookup of the shown
    // bitmap, work on that copy.
    if (!a->hidden || shared) {
        vlObjectRef copyRef = {0, a};
        vlAnim *copy = nullptr;
        if ((error = CopyAnimRecord(state, a, &copyRef, &copy)) != 0) return error;
        copy->hidden = 1;
        *ref = copyRef;
        a = copy;
    }
    // The shown frame is found again by its bitmap.
    const vlBitMap *shown = !a->diskBased && *frame >= 0 && *frame < a->frameCount ? a->bitmaps[*frame] : nullptr;
    // A count of 0 changes nothing in the list, but the copy above may still have been made.
    if (count != 0 && (error = ModifyAnimFrameList(state, ref, count, position, 1)) != 0) return error;
    *frame = -1;
    // Compares bitmap addresses, as indexes may have shifted. If frame 2 was shown and one frame
    // was inserted before it, its bitmap is now at index 3 and *frame becomes 3. If the bitmap is
    // gone, or the anim is disk-based, *frame stays -1.
    for (int32_t i = 0; shown && i < a->frameCount; i++)
        if (a->bitmaps[i] == shown) *frame = i;
    *frameCount = a->frameCount;
    return 0;
}

// Builds an anim with new bitmaps of one colour and, on request, masks and alpha channels. Any
// failure ends in ERR_MEM.
int32_t CreateLayerAnimForDisplay(vlVmState *, vlObjectRef *ref, int32_t width, int32_t height, int32_t frames,
                                  int32_t colour, int32_t withMask, int32_t withAlpha, int32_t clear) {
    vlBitMap **bitmaps = nullptr;
    vlMask **masks = nullptr;
    vlAlphaChannel **alphas = nullptr;
    uint32_t **raw = nullptr;
    if (AllocAnimFrameArrays(frames, &bitmaps, &masks, &alphas, &raw) != 0) return ERR_MEM;
    bool ok = true;
    // `ok` stops the loop at the first failed allocation. Frames after it keep what
    // AllocAnimFrameArrays put in their slots.
    for (int32_t i = 0; ok && i < frames; i++) {
        ok = (bitmaps[i] = AllocBitMap(width, height)) != nullptr;
        if (ok) RectFillBitMap(bitmaps[i], 0, 0, width, height, colour);
        if (ok && withMask) {
            ok = (masks[i] = AllocMask(bitmaps[i], width, height, 1)) != nullptr;
            // Without `clear` the mask is filled as fully visible and the alpha channel below with
            // 255, fully opaque. With it, both stay as their allocators made them.
            if (ok && !clear) FillMaskRect(masks[i], 0, 0, width, height, MASKVISIBLE);
        }
        if (ok && withAlpha) {
            ok = (alphas[i] = AllocAlphaChannel(width, height, 1)) != nullptr;
            if (ok && !clear) FillAlphaChannelRect(alphas[i], 0, 0, width, height, 255);
        }
    }
    vlAnim *made = nullptr;
    ref->id = 0;
    // Any non-null handle with id 0 asks for an automatic id; the bitmaps' address is simply one
    // at hand.
    ref->handle = bitmaps;
    // NewAnim is skipped when an allocation failed. Until it succeeds the arrays belong to this
    // function, which is why both failures share one cleanup. -1 means no transparent colour.
    if (!ok || NewAnim(ref, width, height, raw, bitmaps, masks, alphas, frames, withMask ? 0xAFC0DE : -1,
                       withAlpha ? 1 : 0, 0, 0, &made) != 0) {
        FreeAnimFrameArrays(nullptr, bitmaps, masks, alphas, raw, frames);
        return ERR_MEM;
    }
    made->delays = NewAnimDelays(frames);
    return 0;
}

int32_t ReleaseLayerAnimForDisplay(vlVmState *state, const vlObjectRef *ref) { return FreeAnimById(state, ref, 0); }
