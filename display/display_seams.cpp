// The display subsystem's parts that are not built yet, at the least that
// is true without them. Each owner replaces its definitions here when it
// lands.
#include "display/display_seams.h"

#include "runtime/core/object_registry.h"

// Output targets and double buffering (the output-target selection and
// the double buffer of the brush and bgpic libraries): nothing is ever
// selected and nothing double buffers, so there is nothing to end.
int32_t RestoreOutputTarget(vlVmState *, vlDisplay *, int32_t) { return 0; }
void StopDoubleBuffer(vlVmState *, vlDisplay *) {}
void RefreshFromBackBuffer(vlDisplay *, int32_t, int32_t) {}
int32_t AllocScaledBuffer(vlDisplay *, int32_t, int32_t, int32_t) { return 0; }

// Layers (the layers library and the layer redraw): no picture has layers,
// so none shows an object, and drawing layers at another scale cannot be
// done yet.
int32_t UnshareLinkedObject(vlVmState *, int32_t, const vlObjectRef *, vlUnshareCopy, void *, void **copyOut) {
    if (copyOut) *copyOut = nullptr;
    return 0;
}
int32_t ReleaseLayerLinks(int32_t, void *, void *) { return 0; }
void FreeAllLayers(vlVmState *, vlBGPic *, int32_t) {}
int32_t RedrawAllLayers(vlVmState *, vlDisplay *, vlBGPic *) { return ERR_NOLAYERS; }
int32_t RescaleLayersForScale(vlVmState *, vlDisplay *, vlBGPic *, int32_t) { return ERR_NOLAYERS; }
void Redraw(vlVmState *, vlDisplay *, vlBGPic *, vlBitMap *, int32_t, int32_t, int32_t, int32_t, int32_t) {}

// Brushes and sprites (the brush and sprite libraries): none exists.
int32_t FindBrush(vlVmState *, const vlObjectRef *ref, vlBrush **out, int32_t) {
    vlObjectHeader *found = nullptr;
    *out = nullptr;
    return FindObjectOrError(OBJ_BRUSH, ref, ERR_FINDBRUSH, &found);
}
int32_t GetBrushBitMaps(void *, const vlObjectRef *, vlBitMap **, vlMask **, vlAlphaChannel **, int32_t *,
                        int32_t *) {
    return 0;
}
void FreeSpriteInstances(vlBGPic *) {}
int32_t ConvertPreloadedBrushes(int32_t) { return 0; }
int32_t ConvertPreloadedSprites() { return 0; }

// Window output (the blit core and the display refresh): the window shows
// no picture yet.
void RefreshDisplay(vlVmState *, vlDisplay *, int32_t) {}
void BltToWindow(const vlBitMap *, int32_t, int32_t, vlDisplay *, int32_t, int32_t, int32_t, int32_t, int32_t) {}
