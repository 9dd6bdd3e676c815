// Selecting a layer that shows a part of a background picture: the layer
// draws into a picture it alone owns.
#include "display/layers/layer_select.h"

#include "display/bgpic/bgpic_record.h"
#include "display/layers/layer_record.h"
#include "display/render/shared_objects.h"
#include "imaging/bitmap.h"
#include "imaging/raw_image.h"

namespace {

// The picture at its own size becomes the base and the shown one too.
void KeepLogicalPictureOnly(vlBGPic *p) {
    // The three triples may share planes, so a shown plane is freed here only if neither other
    // triple holds it. One shared with the base alone is left for the base checks below, which
    // free it once.
    if (p->shownBitMap && p->shownBitMap != p->scaledBitMap && p->shownBitMap != p->baseBitMap)
        FreeBitMap(p->shownBitMap);
    if (p->shownMask != p->scaledMask && p->shownMask != p->baseMask) FreeMask(p->shownMask);
    if (p->shownAlpha != p->scaledAlpha && p->shownAlpha != p->baseAlpha) FreeAlphaChannel(p->shownAlpha);
    if (p->baseBitMap && p->baseBitMap != p->scaledBitMap) FreeBitMap(p->baseBitMap);
    if (p->baseMask != p->scaledMask) FreeMask(p->baseMask);
    if (p->baseAlpha != p->scaledAlpha) FreeAlphaChannel(p->baseAlpha);
    // All three triples now alias the scaled planes; FinishBGPicPartSelect relies on this bitmap
    // identity.
    p->baseBitMap = p->shownBitMap = p->scaledBitMap;
    p->baseMask = p->shownMask = p->scaledMask;
    p->baseAlpha = p->shownAlpha = p->scaledAlpha;
    p->baseWidth = p->shownWidth = p->width;
    p->baseHeight = p->shownHeight = p->height;
    p->sourceRowLength = p->width;
}

}  // namespace

vlErrorCode PrepareBGPicPartForSelect(vlVmState *state, vlLayer *layer, vlBitMap **bitmap, vlMask ***mask,
                                      vlAlphaChannel ***alpha, int32_t *width, int32_t *height) {
    vlBGPic *p = nullptr;
    vlErrorCode e = FindBGPic(state, &layer->shownId, &p, FINDBGPIC_RELEASED | FINDBGPIC_NOUNSHARE);
    if (e) return e;
    const vlObjectRef ref = layer->shownId;
    // A picture not yet released is copied even when this layer is the only one showing it.
    const bool shared = !p->freedButShown || IsShownByLayer(OBJ_BGPICPART, &ref, layer) || IsBGPicShown(p) ||
                        !IsListEmpty(&p->layers);
    if (shared) {
        vlObjectRef copyRef = AutomaticBGPicRef();
        vlBGPic *copy = nullptr;
        if ((e = CopyBGPicRecord(state, p, &copyRef, &copy))) return e;
        // The id is cleared before the layer's reference is built from the header, so the layer
        // holds id 0 and finds the copy by its handle.
        copy->header.id = 0;
        copy->freedButShown = 1;
        layer->shownId = vlObjectRef{copy->header.id, copy->header.handle};
        p = copy;
    }
    ReleaseRawImage(p->source);
    p->source = nullptr;
    p->kind = BGPICKIND_BITMAP;
    KeepLogicalPictureOnly(p);
    *bitmap = p->baseBitMap;
    *mask = &p->baseMask;
    *alpha = &p->baseAlpha;
    *width = p->width;
    *height = p->height;
    return 0;
}

void FinishBGPicPartSelect(vlVmState *state, vlLayer *layer) {
    if (layer->type != OBJ_BGPICPART || layer->current->picture.bitmap) return;
    vlBGPic *p = nullptr;
    if (FindBGPic(state, &layer->shownId, &p, FINDBGPIC_RELEASED | FINDBGPIC_NOUNSHARE)) return;
    // Separate bitmaps mean the triples are not one picture, so the base mask must not spread to
    // the others.
    if (p->baseBitMap != p->scaledBitMap || p->baseBitMap != p->shownBitMap) return;
    // Only pointers are copied. If drawing put a new mask in the base slot and the scaled one
    // stayed null, the next select would free the new mask and put null back.
    p->scaledMask = p->shownMask = p->baseMask;
    p->scaledAlpha = p->shownAlpha = p->baseAlpha;
}
