/*
 * Forwards calls from the display library to functions that higher libraries put into one shared
 * table, so this code needs no direct link to them. Each wrapper tests its own slot at every call,
 * which means the table may be filled in part or later. With an empty slot, video and conversion
 * calls do nothing or answer 0, while object queries fall back to the object registry for a
 * regular lookup error. Creating an anim is refused outright.
 */
#include "display/display_hooks.h"

#include "base/error_codes.h"
#include "runtime/core/object_registry.h"

// Starts with every slot null, so the wrappers can be called before anything is installed.
vlDisplayHooks gDisplayHooks = {};

// The output is cleared before the slot is tested, so a caller never reads an old pointer when no
// hook answers. A null video is accepted by this wrapper.
int32_t IsVideoOnDisplay(vlDisplay *display, void **video) {
    if (video) *video = nullptr;
    return gDisplayHooks.IsVideoOnDisplay ? gDisplayHooks.IsVideoOnDisplay(display, video) : 0;
}

void StopDisplayVideos(vlVmState *state, vlDisplay *display) {
    if (gDisplayHooks.StopDisplayVideos) gDisplayHooks.StopDisplayVideos(state, display);
}

void ResizeDisplayVideos(vlVmState *state, vlDisplay *display, int32_t flags) {
    if (gDisplayHooks.ResizeDisplayVideos) gDisplayHooks.ResizeDisplayVideos(state, display, flags);
}

void PresentDisplayVideoFrames(vlVmState *state, vlDisplay *display) {
    if (gDisplayHooks.PresentDisplayVideoFrames) gDisplayHooks.PresentDisplayVideoFrames(state, display);
}

// Without a hook the count is 0 and out is not written, so callers must go by the count.
int32_t DisplayVideoRects(const vlDisplay *display, vlVideoRect *out, int32_t capacity) {
    return gDisplayHooks.DisplayVideoRects ? gDisplayHooks.DisplayVideoRects(display, out, capacity) : 0;
}

// 0 means success here: with no library installed there is nothing to convert, and the caller
// carries on.
int32_t ConvertPreloadedAnims(vlVmState *state) {
    return gDisplayHooks.ConvertPreloadedAnims ? gDisplayHooks.ConvertPreloadedAnims(state) : 0;
}

int32_t ConvertPendingFontBitmaps(vlVmState *state) {
    return gDisplayHooks.ConvertPendingFontBitmaps ? gDisplayHooks.ConvertPendingFontBitmaps(state) : 0;
}

int32_t GetAnimFramePictures(vlVmState *state, const vlObjectRef *ref, int32_t frame, int32_t hidden,
                             vlBitMap **bitmap, vlMask **mask, vlAlphaChannel **alpha, int32_t *width,
                             int32_t *height, int32_t *owned) {
    if (gDisplayHooks.GetAnimFramePictures)
        return gDisplayHooks.GetAnimFramePictures(state, ref, frame, hidden, bitmap, mask, alpha, width, height, owned);
    // Only there to receive the lookup's result, which is not used. The fallback is after the
    // error code, and the picture outputs, size and owned flag stay unwritten.
    vlObjectHeader *none = nullptr;
    return FindObjectOrError(OBJ_ANIM, ref, ERR_FINDANIM, &none);
}

int32_t GetAnimAttribute(vlVmState *state, const vlObjectRef *ref, int32_t attribute, int32_t parameter,
                         int32_t *value) {
    if (gDisplayHooks.GetAnimAttribute) return gDisplayHooks.GetAnimAttribute(state, ref, attribute, parameter, value);
    // Same fallback as for the frame pictures; value is not written.
    vlObjectHeader *none = nullptr;
    return FindObjectOrError(OBJ_ANIM, ref, ERR_FINDANIM, &none);
}

int32_t ModifyLayerAnimFrames(vlVmState *state, vlObjectRef *ref, int32_t shared, int32_t *frame, int32_t count,
                              int32_t position, int32_t *frameCount) {
    if (gDisplayHooks.ModifyLayerAnimFrames)
        return gDisplayHooks.ModifyLayerAnimFrames(state, ref, shared, frame, count, position, frameCount);
    // Neither the reference, the frame index nor the frame count is changed on this path.
    vlObjectHeader *none = nullptr;
    return FindObjectOrError(OBJ_ANIM, ref, ERR_FINDANIM, &none);
}

int32_t CreateLayerAnim(vlVmState *state, vlObjectRef *ref, int32_t width, int32_t height, int32_t frames,
                        int32_t colour, int32_t withMask, int32_t withAlpha, int32_t clear) {
    // There is no existing object to look up when creating one, so the answer is a fixed error and
    // ref stays as it was.
    if (!gDisplayHooks.CreateLayerAnim) return ERR_UNSUPPORTEDFEAT;
    return gDisplayHooks.CreateLayerAnim(state, ref, width, height, frames, colour, withMask, withAlpha, clear);
}

int32_t ReleaseLayerAnim(vlVmState *state, const vlObjectRef *ref) {
    // Answers success, since without the library CreateLayerAnim has made nothing that would need
    // releasing.
    return gDisplayHooks.ReleaseLayerAnim ? gDisplayHooks.ReleaseLayerAnim(state, ref) : 0;
}

int32_t GetAnimFrameTarget(vlVmState *state, const vlObjectRef *ref, int32_t frame, int32_t modify,
                           vlBitMap **bitmap, vlMask ***mask, vlAlphaChannel ***alpha, int32_t *width,
                           int32_t *height, void **record) {
    if (gDisplayHooks.GetAnimFrameTarget)
        return gDisplayHooks.GetAnimFrameTarget(state, ref, frame, modify, bitmap, mask, alpha, width, height, record);
    // The target slots and the record stay unwritten here, so a caller must check the code before
    // drawing.
    vlObjectHeader *none = nullptr;
    return FindObjectOrError(OBJ_ANIM, ref, ERR_FINDANIM, &none);
}

int32_t FindTextObjectPicture(vlVmState *state, const vlObjectRef *ref, vlObjectPicture *out) {
    if (gDisplayHooks.FindTextObjectPicture) return gDisplayHooks.FindTextObjectPicture(state, ref, out);
    vlObjectHeader *none = nullptr;
    const int32_t e = FindObjectOrError(OBJ_TEXTOBJECT, ref, ERR_FINDTEXTOBJECT, &none);
    // Even a successful lookup has to end in an error, because out was not filled and 0 would tell
    // the caller that it holds a picture.
    return e != 0 ? e : ERR_UNIMPLCMD;
}
