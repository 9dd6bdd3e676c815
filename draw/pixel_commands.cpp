// Plot, ReadPixel and Cls: single pixels and the whole output target.
#include <cstdint>

#include "display/bgpic/bgpic_pictures.h"
#include "display/display_library.h"
#include "display/display_list.h"
#include "display/display_seams.h"
#include "display/graphics/blit_core.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_record.h"
#include "display/layers/layers_library.h"
#include "display/layers/redraw.h"
#include "display/render/output_target.h"
#include "draw/draw_library.h"
#include "draw/draw_target.h"
#include "imaging/async_draw.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/draw_state.h"
#include "imaging/pixel_format.h"
#include "imaging/plane_blits.h"
#include "imaging/plane_ops.h"
#include "imaging/positions.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_aux.h"

namespace {

// CmdCls splits on this: these kinds have their planes filled in place, while the display and a
// background picture lose their layers or sprites instead.
bool IsSelectionKind(int32_t kind) {
    return kind == OUTPUT_BRUSH || kind == OUTPUT_MASK || kind == OUTPUT_ALPHACHANNEL;
}

// Must come before CurrentDrawTarget, as in CmdPlot and CmdCls, so that the target is looked up
// only once preparation has succeeded; its error ends the command before a pixel is touched.
vlErrorCode PrepareIfSelected(vlVmState *state) {
    return OutputTargetNeedsPreparing() ? PrepareOutputTarget(state) : 0;
}

// The point of a pixel command, resolved for a size of 1 and anchor 0.
void ReadPoint(vlVmState *state, int32_t *x, int32_t *y) {
    *x = ResolveX(GetArgInteger(state, 1), 1, 0, 0.0);
    *y = ResolveY(GetArgInteger(state, 2), 1, 0, 0.0);
}

}  // namespace

// A point outside the target or under a sprite is skipped and still returns 0, unlike
// CmdReadPixel, which reports a point out of range.
int32_t CmdPlot(vlVmState *state) {
    CheckArgCount(state, 2, 3);
    vlDisplay *d = gCurrentDisplay;
    if (d && d->layersOn) return ERR_LAYERSUPPORT2;
    vlErrorCode e = PrepareIfSelected(state);
    if (e) return e;
    int32_t x = 0, y = 0;
    ReadPoint(state, &x, &y);
    const uint32_t colour = static_cast<uint32_t>(GetArgIntegerOpt(state, 3, 0));
    vlDrawTarget t;
    if (!CurrentDrawTarget(&t) || !DrawTargetVisible(&t, x, y)) return 0;
    if (SpritesOverlapRect(gCurrentOutputTarget, x, y, 1, 1)) return 0;
    const uint32_t rgb = colour & 0xFFFFFF;
    // The top byte of the colour is transparency, so it is inverted here: 0x80FF0000 gives 255 -
    // 128 = 127, and a plain 0xFF0000 gives 255, which skips the blend.
    const int32_t opacity = 255 - static_cast<int32_t>(colour >> 24);
    if (t.kind == OUTPUT_DISPLAY || t.kind == OUTPUT_BGPIC) {
        if (!t.bitmap) return 0;
        const uint32_t pixel = opacity == 255 ? rgb : BlendRGB(ReadBitMapPixel(t.bitmap, x, y, 0), rgb, opacity);
        WriteBitMapPixel(t.bitmap, x, y, pixel, 0);
        // The refresh is left out while refreshHeld is set; the pixel itself is in the bitmap by
        // then.
        if (t.kind == OUTPUT_DISPLAY && !d->refreshHeld) RefreshDisplayArea(state, x, y, d, x, y, 1, 1);
        return 0;
    }
    if (t.bitmap) {
        // With an alpha channel the colour goes in unblended, because the opacity is stored in
        // that channel below; blending here too would apply it twice.
        const uint32_t pixel =
            (opacity == 255 || t.alpha) ? rgb : BlendRGB(ReadBitMapPixel(t.bitmap, x, y, 0), rgb, opacity);
        WriteBitMapPixel(t.bitmap, x, y, pixel, 0);
    }
    // The global mask mode counts only when the mask alone is the target; when colour is drawn as
    // well, the mask gets MASKVANILLACOPY.
    if (t.mask) WriteBitMapPixel(t.mask, x, y, static_cast<uint32_t>(t.bitmap ? MASKVANILLACOPY : gMaskMode), 1);
    if (t.alpha) {
        // The same split for alpha: the pixel's own opacity goes in when colour is drawn too or
        // the intensity is VANILLACOPY, otherwise the global intensity.
        const int32_t value = t.bitmap || gAlphaIntensity == VANILLACOPY ? opacity : gAlphaIntensity;
        // Rows are AlphaRowOf bytes apart, which need not equal the width; the 64-bit product
        // keeps the offset from overflowing.
        AlphaDataOf(t.alpha)[static_cast<int64_t>(y) * AlphaRowOf(t.alpha) + x] = static_cast<uint8_t>(value);
    }
    if (d->doubleBuffer) AddDirtyRect(x, y, 1, 1);
    return 0;
}

int32_t CmdReadPixel(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    int32_t x = 0, y = 0;
    ReadPoint(state, &x, &y);
    vlDrawTarget t;
    if (!CurrentDrawTarget(&t) || !DrawTargetVisible(&t, x, y)) return ERR_PIXELRANGE;
    double value = 0;
    switch (t.kind) {
    case OUTPUT_DISPLAY:
    case OUTPUT_BGPIC:
    case OUTPUT_BRUSH: value = t.bitmap ? (ReadBitMapPixel(t.bitmap, x, y, 0) & 0xFFFFFF) : 0; break;
    // An absent plane reads as fully visible: 1 for a missing mask, and 255 for a missing alpha
    // channel below.
    case OUTPUT_MASK: value = t.mask ? ReadBitMapPixel(t.mask, x, y, 1) : 1; break;
    case OUTPUT_ALPHACHANNEL:
        value = t.alpha ? AlphaDataOf(t.alpha)[static_cast<int64_t>(y) * AlphaRowOf(t.alpha) + x] : 255;
        break;
    default: break;
    }
    VmPushNumber(state, value);
    return 1;
}

int32_t CmdCls(vlVmState *state) {
    CheckArgCount(state, 0, 1);
    // The colour matters only for the bitmap fill further down; clearing the display or a
    // background picture ignores it, and its top byte is masked off.
    const uint32_t colour = static_cast<uint32_t>(GetArgIntegerOpt(state, 1, 0));
    vlErrorCode e = PrepareIfSelected(state);
    if (e) return e;
    vlDisplay *d = gCurrentDisplay;
    vlDrawTarget t;
    if (!CurrentDrawTarget(&t)) return 0;
    if (!IsSelectionKind(t.kind)) {
        vlBGPic *picture = t.kind == OUTPUT_BGPIC ? gCurrentOutputTarget : d->bgpic;
        if (d->layersOn || t.kind == OUTPUT_BGPIC) {
            // The whole list is checked before any layer is freed, so a refusal leaves the layers
            // complete.
            for (vlLayer *l = FirstLayer(&picture->layers); l; l = NextLayer(l))
                if (IsLayerUsedByAsyncDraw(nullptr, l)) return ERR_REMADLAYER;
            // The areas must be noted while the layers still exist, since FreeAllLayers follows.
            if (t.kind == OUTPUT_BGPIC)
                for (vlLayer *l = FirstLayer(&picture->layers); l; l = NextLayer(l)) AddLayerDirtyRect(d, l);
            FreeAllLayers(state, picture, 1, 1);
        } else {
            FreeSpriteInstances(picture);
            // Without layers, what was drawn sits in the canvas itself, so clearing means copying
            // the background picture over it.
            e = CopyBGPicToCanvas(d, picture, 0);
            if (e) return e;
        }
        if (t.kind == OUTPUT_DISPLAY) RefreshDisplay(state, d, 0);
        return 0;
    }
    if (t.bitmap) RectFillBitMap(t.bitmap, 0, 0, t.width, t.height, colour & 0xFFFFFF);
    if (t.alpha) {
        // As in CmdPlot, with 255 (opaque) in place of the pixel's opacity.
        const int32_t value = t.bitmap || gAlphaIntensity == VANILLACOPY ? 255 : gAlphaIntensity;
        FillAlphaChannelRect(t.alpha, 0, 0, t.width, t.height, static_cast<uint8_t>(value));
    }
    if (t.mask) FillMaskRect(t.mask, 0, 0, t.width, t.height, t.bitmap ? MASKVANILLACOPY : gMaskMode);
    if (d->doubleBuffer) AddDirtyRect(0, 0, t.width, t.height);
    return 0;
}
