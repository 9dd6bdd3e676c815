// The anim library's calls into the displays subsystem and the text
// library. While those are not built (the display and graphics libraries
// with the picture cache, the layers, brushes with their output targets,
// sprites and the text objects), each answers the least that is true
// without them: nothing is selected as output, no layer shows an anim, no
// brush, text object, sprite or cached picture exists and none can be
// made. Their owners' functions replace these bodies when they land.
#include "media/anim/anim_links.h"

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

int32_t IsAnimSelectedOutput(const vlAnim *) { return 0; }

vlErrorCode UnshareAnimLayers(vlVmState *, vlAnim *, vlAnim **copy) {
    *copy = nullptr;
    return 0;
}

int32_t ReleaseAnimLayerLinks(vlAnim *) { return 0; }

int32_t IsAnimShownByLayer(const vlAnim *) { return 0; }

vlErrorCode GetAnimSourceBrush(vlVmState *, const vlObjectRef *ref, vlBitMap **, vlMask **,
                               vlAlphaChannel **, int32_t *, int32_t *) {
    return NotFound(ref, ERR_FINDBRUSH);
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

vlErrorCode ResolveAnimKeepAspect(int32_t, int32_t, int32_t *width, int32_t *height) {
    constexpr int32_t kKeepAspect = 100000;
    if (*width == kKeepAspect || *height == kKeepAspect) return ERR_UNIMPLCMD;
    return *width <= 0 || *height <= 0 ? ERR_BADDIMENSIONS : 0;
}

vlErrorCode SelectAnimOutput(vlVmState *, const vlObjectRef *, int32_t, int32_t, int32_t) {
    return ERR_UNIMPLCMD;
}

vlErrorCode DisplayAnimObject(vlVmState *, const vlObjectRef *, int32_t, int32_t, int32_t,
                              int32_t) {
    return ERR_UNIMPLCMD;
}
