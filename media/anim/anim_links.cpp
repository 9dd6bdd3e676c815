// The anim library's calls into the displays subsystem and the text
// library. The display library's own services are called by their names;
// where a part is not built yet (the layers and output targets beyond the
// display's seams, brushes, sprites, the picture cache and the text
// objects), its share answers the least that is true without it: no layer
// shows an anim, no brush, text object, sprite or cached picture exists
// and none can be made. Their owners' functions replace those bodies when
// they land.
#include "media/anim/anim_links.h"

#include "display/bgpic/bgpic_record.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/display_seams.h"
#include "display/graphics/graphics_helpers.h"
#include "media/anim/anim_record.h"
#include "runtime/core/errors.h"
#include "runtime/core/object_registry.h"

namespace {

vlErrorCode NotFound(const vlObjectRef *ref, vlErrorCode code) {
    if (ref->handle != nullptr) return ERR_FINDARRAY;
    SetErrorArgNumber(ref->id);
    return code;
}

}  // namespace

namespace {

// The copy UnshareLinkedObject asks for: the anim under an automatic id.
int32_t CopyForLayers(vlVmState *state, void *object, void **copy) {
    vlObjectRef id = {0, object};
    vlAnim *made = nullptr;
    const vlErrorCode error = CopyAnimRecord(state, static_cast<vlAnim *>(object), &id, &made);
    *copy = made;
    return error;
}

}  // namespace

int32_t IsAnimSelectedOutput(const vlAnim *anim) {
    const vlDisplay *d = gCurrentDisplay;
    if (d == nullptr || gCurrentOutputTarget == nullptr) return 0;
    if (d->outputKind != OUTPUT_BRUSH && d->outputKind != OUTPUT_MASK &&
        d->outputKind != OUTPUT_ALPHACHANNEL)
        return 0;
    return gCurrentOutputTarget->targetType == OBJ_ANIM && gCurrentOutputTarget->targetRecord == anim;
}

vlErrorCode UnshareAnimLayers(vlVmState *state, vlAnim *anim, vlAnim **copy) {
    void *made = nullptr;
    const vlObjectRef ref = {anim->header.id, anim->header.handle};
    const vlErrorCode error = UnshareLinkedObject(state, OBJ_ANIM, &ref, CopyForLayers, anim, &made);
    *copy = static_cast<vlAnim *>(made);
    return error;
}

int32_t ReleaseAnimLayerLinks(vlAnim *anim) { return ReleaseLayerLinks(OBJ_ANIM, anim, anim) > 0; }

int32_t IsAnimShownByLayer(const vlAnim *) { return 0; }

vlErrorCode GetAnimSourceBrush(vlVmState *state, const vlObjectRef *ref, vlBitMap **bitmap,
                               vlMask **mask, vlAlphaChannel **alpha, int32_t *width,
                               int32_t *height) {
    if (GetBrushBitMaps(nullptr, ref, bitmap, mask, alpha, width, height)) return 0;
    vlBrush *brush = nullptr;
    const vlErrorCode error = FindBrush(state, ref, &brush, 0);
    return error != 0 ? error : NotFound(ref, ERR_FINDBRUSH);
}

vlErrorCode AddAnimFrameBrush(vlObjectRef *, int32_t, int32_t, vlBitMap *, int32_t, vlMask *,
                              vlAlphaChannel *) {
    return ERR_UNIMPLCMD;
}

void FreeBrushForAnim(vlVmState *, int32_t) {}

vlErrorCode GetAnimSourceTextObject(vlVmState *, const vlObjectRef *ref, vlBitMap **, vlMask **,
                                    vlAlphaChannel **, int32_t *, int32_t *) {
    return NotFound(ref, ERR_FINDTEXTOBJECT);
}

vlErrorCode FindAnimPictureCache(const char *, int32_t, int32_t *, int32_t *, int32_t *,
                                 vlRawImage **image, vlAlphaChannel **alpha) {
    *image = nullptr;
    *alpha = nullptr;
    return ERR_CACHEERROR;
}

vlErrorCode AddAnimPictureCache(const char *, int32_t, int32_t, int32_t, vlRawImage *,
                                vlAlphaChannel *) {
    return ERR_UNIMPLCMD;
}

void FreeSpriteForAnim(vlVmState *, int32_t) {}

vlErrorCode FindSpriteForAnim(const vlObjectRef *ref, void **sprite, int32_t *, int32_t *,
                              int32_t *, int32_t *) {
    *sprite = nullptr;
    return NotFound(ref, ERR_FINDSPRITE);
}

vlErrorCode NewSpriteFromFrames(vlVmState *, vlObjectRef *, int32_t, int32_t, void *,
                                uint32_t **, vlBitMap **, vlMask **, vlAlphaChannel **, int32_t,
                                int32_t, void **) {
    return ERR_UNIMPLCMD;
}

vlErrorCode ResolveAnimKeepAspect(int32_t originalWidth, int32_t originalHeight, int32_t *width,
                                  int32_t *height) {
    return ResolveKeepAspect(originalWidth, originalHeight, width, height);
}

vlErrorCode SelectAnimOutput(vlVmState *, const vlObjectRef *, int32_t, int32_t, int32_t) {
    return ERR_UNIMPLCMD;
}

vlErrorCode DisplayAnimObject(vlVmState *, const vlObjectRef *, int32_t, int32_t, int32_t,
                              int32_t) {
    return ERR_UNIMPLCMD;
}
