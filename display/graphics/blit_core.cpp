// SafeBlt, the window blit of the displays, and the plane-blit entry points.
#include "display/graphics/blit_core.h"

#include <cstdio>

#include "display/bgpic/bgpic_record.h"
#include "display/display_list.h"
#include "display/display_seams.h"
#include "display/graphics/graphics_objects.h"
#include "display/layers/redraw.h"
#include "display/x11/x11_window.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/clip.h"
#include "imaging/draw_state.h"
#include "imaging/kernels/blend.h"
#include "imaging/kernels/coverage.h"
#include "imaging/kernels/polygon_fill.h"
#include "imaging/pixel_format.h"
#include "imaging/plane_blits.h"
#include "imaging/plane_ops.h"
#include "platform/linux/memory.h"

// Stands in for gCurrentDisplay during one SafeBlt call when no display is current; SafeBlt
// accepts it only with a target bitmap and SAFEBLT_NOPLANES.
vlDisplay *gFallbackDisplay = nullptr;
// Matters when an alpha channel is selected and the source has one too: nonzero makes SafeBlt copy
// pixels with BltBitMapWhereAlpha instead of BltBitMap, and write the alpha plane in mode
// VL_APLANE_COPYSET instead of VL_APLANE_COPY.
int32_t gAlphaCopy = 0;

namespace {

// The scratch plane of clip-masked blits: it only grows.
uint8_t *gScratch = nullptr;
// Bytes held by gScratch. The two change together, so a size of 0 means there is no block.
int64_t gScratchSize = 0;

// Allocates the new block before freeing the old one, so a failure leaves the old plane and its
// size usable. The old contents are not carried over, and a pointer to gScratch taken before a
// growing call is dead afterwards. Sizes above INT32_MAX are refused because the allocation takes
// a 32-bit size.
bool GrowScratch(int64_t size) {
    if (size <= gScratchSize) return true;
    if (size > INT32_MAX) return false;
    uint8_t *bigger = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(size), 0));
    if (!bigger) return false;
    FreeMemory(gScratch);
    gScratch = bigger;
    gScratchSize = size;
    return true;
}

bool HasScaleSize(const vlDisplay *d) { return d->autoScale && d->scaleWidth && d->scaleHeight; }

// The current display for one SafeBlt; a borrowed fallback display is
// made not current again on every way out.
struct vlBorrowedDisplay {
    // Set only when SafeBlt itself put the fallback into gCurrentDisplay; a display that was
    // already current must stay current when the call returns.
    bool borrowed = false;
    ~vlBorrowedDisplay() {
        if (borrowed) gCurrentDisplay = nullptr;
    }
};

// Moves a rectangle off negative positions of one plane (shrinking it and
// moving the other plane's position with it).
void CutNegative(int32_t *a, int32_t *b, int32_t *size) {
    // With *a = -5, *b = 10 and *size = 20, the result is *a = 0, *b = 15 and *size = 15. The size
    // can drop to zero or below, which ClipTwoPlanes tests at its end.
    if (*a < 0) {
        *b -= *a;
        *size += *a;
        *a = 0;
    }
}

// Both planes' negative positions, then both planes' extents.
bool ClipTwoPlanes(int32_t *sx, int32_t *sy, int32_t *tx, int32_t *ty, int32_t *w, int32_t *h, int32_t sw, int32_t sh,
                   int32_t tw, int32_t th) {
    // The negative cuts come first because they move the other plane's position, which the extent
    // tests then use. With tx = -5, sx = 2, w = 10 and sw = 10, the cut gives sx = 7 and w = 5,
    // and the source extent then limits w to 3. Each cut only raises the other position, so both
    // end at zero or more.
    CutNegative(tx, sx, w);
    CutNegative(ty, sy, h);
    CutNegative(sx, tx, w);
    CutNegative(sy, ty, h);
    if (*w > sw - *sx) *w = sw - *sx;
    if (*w > tw - *tx) *w = tw - *tx;
    if (*h > sh - *sy) *h = sh - *sy;
    if (*h > th - *ty) *h = th - *ty;
    // On false the caller's values have already been changed, so they must not be used for a blit.
    return *w > 0 && *h > 0;
}

}  // namespace

bool ReserveBlitScratch(int64_t size) { return GrowScratch(size); }

// Resetting pointer and size together lets a later GrowScratch allocate afresh instead of taking
// the freed block for a large enough one.
void FreeBlitScratch() {
    FreeMemory(gScratch);
    gScratch = nullptr;
    gScratchSize = 0;
}

// Shows part of a bitmap in the display's window. A held refresh drops the call unless BLTWIN_HELD
// is set; the rectangle is then either widened to the whole scaled bitmap or cut to the bitmap's
// edges.
void BltToWindow(const vlBitMap *bitmap, int32_t sx, int32_t sy, vlDisplay *d, int32_t tx, int32_t ty,
                 int32_t width, int32_t height, int32_t flags) {
    if (!bitmap || !d) return;
    if (d->refreshHeld && !(flags & BLTWIN_HELD)) return;
    if ((flags & BLTWIN_SCALED) && d->scaleWidth && d->scaleHeight &&
        (d->scaleWidth != bitmap->width || d->scaleHeight != bitmap->height)) {
        // The requested rectangle is ignored here: a 320 x 240 bitmap on a display scaled to 640 x
        // 480 is sent whole, even for a small change.
        PutBitMapToWindow(bitmap, 0, 0, d, 0, 0, bitmap->width, bitmap->height, d->scaleWidth, d->scaleHeight, flags);
        return;
    }
    // Cut to the bitmap: the window blit takes rectangles inside it.
    int32_t w = width, h = height;
    // INT32_MAX as the window's extent means that only negative window positions are cut here, not
    // the right and bottom edges.
    if (!ClipTwoPlanes(&sx, &sy, &tx, &ty, &w, &h, bitmap->width, bitmap->height, INT32_MAX, INT32_MAX)) return;
    PutBitMapToWindow(bitmap, sx, sy, d, tx, ty, w, h, 0, 0, flags);
}

// Blits a rectangle through clipping, sprites, masks and the display's output state. Steps 1 to 3
// settle the display and the rectangle, step 4 hands areas under sprites to recursive calls, step
// 5 merges the clip shape into the source's mask or alpha, step 6 resolves a null target, and
// steps 7 to 9 copy pixels, update the selected planes and refresh the window. A null target means
// the current output, not an error.
void SafeBlt(vlVmState *state, const vlBitMap *source, int32_t sx, int32_t sy, vlBitMap *target, int32_t tx,
             int32_t ty, int32_t width, int32_t height, int32_t sourceWidth, int32_t sourceHeight, int32_t targetWidth,
             int32_t targetHeight, int32_t flags, const vlMask *sourceMask, const vlAlphaChannel *sourceAlpha,
             const vlClipRegion *clip) {
    // 1.
    vlBorrowedDisplay borrowed;
    vlDisplay *d = gCurrentDisplay;
    if (!d) {
        // The fallback serves only blits between bitmaps. SAFEBLT_NOPLANES keeps step 8 away from
        // its selected planes, and the added SAFEBLT_NOSPRITES skips step 4.
        if (target && (flags & SAFEBLT_NOPLANES) && gFallbackDisplay) {
            gCurrentDisplay = d = gFallbackDisplay;
            borrowed.borrowed = true;
            flags |= SAFEBLT_NOSPRITES;
        } else {
            std::fputs("ERROR! SAFEBLT() CALLED WITH DISPLAY=NULL!\n", stdout);
            return;
        }
    }
    if (!source) return;
    // 2.
    if (sx < 0 || sy < 0) return;
    // 3. A clip region bounds the area, and so does the target: a region
    // set before the output became smaller must not reach beyond it.
    const bool useRegion = clip && !(flags & SAFEBLT_NOCLIP);
    if (useRegion) {
        const vlClipRect region{clip->x, clip->y, clip->width, clip->height};
        ClipBltRect(&region, &sx, &sy, &tx, &ty, &width, &height, sourceWidth, sourceHeight, targetWidth,
                    targetHeight, 1);
    }
    // Runs after the region's clip as well, so the rectangle ends up inside the region and the
    // target; without a region it is the only clip.
    ClipBltRect(nullptr, &sx, &sy, &tx, &ty, &width, &height, sourceWidth, sourceHeight, targetWidth, targetHeight, 0);
    if (width < 1 || height < 1) return;
    vlBGPic *output = gCurrentOutputTarget;
    // 4.
    if (!(flags & SAFEBLT_NOSPRITES) && output && SpritesOverlapRect(output, tx, ty, width, height)) {
        // The inner calls draw into the display's own buffers, so they are clipped to the output's
        // shown size and not to the caller's target size.
        const int32_t ow = output->shownWidth, oh = output->shownHeight;
        if (!(flags & SAFEBLT_CANVAS)) {
            // Without SAFEBLT_CANVAS the source goes into the composite alone, between Redraw
            // passes 1 and 2, and the canvas stays as it was. SAFEBLT_NOSPRITES in the inner call
            // stops it from entering this branch again.
            Redraw(state, d, output, d->composite, tx, ty, width, height, 1);
            SafeBlt(state, source, sx, sy, d->composite, tx, ty, width, height, sourceWidth, sourceHeight, ow, oh,
                    SAFEBLT_NOSPRITES, sourceMask, sourceAlpha, clip);
            Redraw(state, d, output, d->composite, tx, ty, width, height, 2);
        } else {
            // Here the canvas changes first and the composite is then rebuilt from it with pass 0;
            // in the reverse order the composite would lack the new pixels.
            SafeBlt(state, source, sx, sy, d->canvas, tx, ty, width, height, sourceWidth, sourceHeight, ow, oh,
                    SAFEBLT_NOSPRITES, sourceMask, sourceAlpha, clip);
            Redraw(state, d, output, d->composite, tx, ty, width, height, 0);
        }
        // Carries the finished area on to the caller's target, or to the output if that is null.
        // Clip, mask and alpha are left out because the inner call has already applied them to the
        // composite.
        if (!(flags & SAFEBLT_NOSHOW) && d->composite)
            SafeBlt(state, d->composite, tx, ty, target, tx, ty, width, height, d->composite->width,
                    d->composite->height, targetWidth, targetHeight, SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES, nullptr,
                    nullptr, nullptr);
        return;
    }
    // 5. The clip mask limits the source's own visibility plane (or an
    // all-visible one) in the scratch plane.
    if (useRegion && clip->shape) {
        // Alpha rows of the source's width; mask rows as long as the source
        // mask's (one bit per pixel of the source's width).
        const int64_t rowBytes = sourceAlpha  ? int64_t(sourceWidth)
                                 : sourceMask ? int64_t(MaskRowOf(sourceMask))
                                              : int64_t(sourceWidth) / 8 + 1;
        // The scratch plane keeps the source's coordinates, so it needs the rows above sy too. For
        // a source 100 pixels wide without mask or alpha, a row takes 100 / 8 + 1 = 13 bytes; with
        // sy = 20 and height = 30 that makes 650 bytes. If the plane can't grow, nothing is drawn.
        if (!GrowScratch((int64_t(sy) + height) * rowBytes)) return;
        vlClipMaskJob job{};
        job.clipData = MaskDataOf(clip->shape);
        job.clipBytesPerRow = MaskRowOf(clip->shape);
        job.clipX = clip->x;
        job.clipY = clip->y;
        job.targetData = gScratch;
        job.srcX = sx;
        job.srcY = sy;
        job.dstX = tx;
        job.dstY = ty;
        job.width = width;
        job.height = height;
        if (sourceAlpha) {
            job.srcAlphaData = AlphaDataOf(sourceAlpha);
            job.srcAlphaBytesPerRow = AlphaRowOf(sourceAlpha);
            job.targetAlphaBytesPerRow = sourceWidth;
            ApplyClipMask(&job);
            // The clipped copy replaces the source's alpha for the remaining steps, and sx and sy
            // stay valid because the rows were written at the same positions. It lives in
            // gScratch, so it lasts only until the next use of that plane.
            vlAlphaChannel *scratch = TempAlphaFromData(gScratch, sourceWidth);
            scratch->width = sourceWidth;
            scratch->height = sy + height;
            sourceAlpha = scratch;
        } else {
            job.srcMaskData = sourceMask ? MaskDataOf(sourceMask) : nullptr;
            job.maskBytesPerRow = static_cast<int32_t>(rowBytes);
            ApplyClipMask(&job);
            // The wrapper has the scratch rows' length and the source's
            // width (a source mask's rows can be shorter than width / 8 + 1).
            vlMask *wrapper = TempMaskFromData(gScratch, 0, static_cast<int32_t>(rowBytes - 1) * 8, sy + height);
            // For 13-byte rows the wrapper is made 12 * 8 = 96 pixels wide, then gets its true row
            // length and, as 100 fits into 13 * 8 = 104 bits, the source's width of 100.
            wrapper->bytesPerRow = static_cast<int32_t>(rowBytes);
            if (int64_t(sourceWidth) <= rowBytes * 8) wrapper->width = sourceWidth;
            sourceMask = wrapper;
        }
    }
    // 6.
    vlBitMap *show = nullptr;
    // Cleared when Redraw supplies the pixels, which skips step 7 but not the plane updates of
    // step 8.
    bool copy = true;
    const bool displayOutput = d->outputKind == OUTPUT_DISPLAY;
    if (!target && displayOutput) {
        if (((flags & SAFEBLT_CANVAS) && !d->layersOn) || (flags & SAFEBLT_TOCANVAS)) {
            // Once the canvas is the target, the later steps treat it like a bitmap passed by the
            // caller: step 7 copies into it and step 8 uses the plain mask and alpha values.
            target = d->canvas;
            if (!(flags & SAFEBLT_NOSHOW)) show = d->canvas;
        } else if (d->layersOn && (flags & SAFEBLT_REDRAW)) {
            // With layers on, the composite is rebuilt from what the output already holds, so the
            // source bitmap itself is not copied.
            if (output && d->composite) Redraw(state, d, output, d->composite, tx, ty, width, height, 0);
            if (!(flags & SAFEBLT_NOSHOW)) show = d->composite;
            copy = false;
        }
    }
    // 7.
    bool copied = false;
    if (copy) {
        if (!sourceMask && !sourceAlpha) {
            if (!target && displayOutput) {
                // Only the display's own buffers are stretched to its scale size; a foreign bitmap
                // goes to the window at its own size.
                const bool own = source == d->canvas || source == d->composite;
                BltToWindow(source, sx, sy, d, tx, ty, width, height,
                            !(flags & SAFEBLT_NOPLANES) && own && HasScaleSize(d) ? BLTWIN_SCALED : 0);
            } else if (target) {
                BltBitMap(source, sx, sy, target, tx, ty, width, height, 0);
                copied = true;
            }
        } else if (sourceAlpha) {
            // While an alpha channel is selected the pixels are copied unblended, since step 8
            // stores the source's alpha in that channel. Without a target no pixels move in this
            // branch or the mask branch, and step 8 alone takes effect.
            if (target && d->selectedAlpha) {
                if (gAlphaCopy) {
                    BltBitMapWhereAlpha(source, sx, sy, target, tx, ty, width, height, sourceAlpha);
                } else {
                    BltBitMap(source, sx, sy, target, tx, ty, width, height, 0);
                }
                copied = true;
            } else if (target) {
                BltAlphaBitMap(source, sx, sy, target, tx, ty, width, height, sourceAlpha);
                copied = true;
            }
        } else if (target) {
            BltMask(source, sx, sy, target, tx, ty, width, height, sourceMask);
            copied = true;
        }
        // The composite of an auto-scaled display stays equal to its canvas.
        if (copied && target == d->canvas && HasScaleSize(d) && d->composite && !(flags & SAFEBLT_NOPLANES)) {
            if (!sourceMask && !sourceAlpha) BltBitMap(source, sx, sy, d->composite, tx, ty, width, height, 0);
            else if (sourceAlpha) BltAlphaBitMap(source, sx, sy, d->composite, tx, ty, width, height, sourceAlpha);
            else BltMask(source, sx, sy, d->composite, tx, ty, width, height, sourceMask);
        }
    }
    // 8.
    if (!(flags & SAFEBLT_NOPLANES) && (d->selectedMask || d->selectedAlpha)) {
        // With a target the planes accompany a pixel copy, so the script's mask mode and alpha
        // intensity are ignored. Without one they apply: an intensity of 128 writes 128, while
        // VANILLACOPY still writes 255.
        const int32_t maskMode = target ? MASKVANILLACOPY : gMaskMode;
        const int32_t value = target || gAlphaIntensity == VANILLACOPY ? 255 : gAlphaIntensity;
        vlMask *mask = d->selectedMask;
        vlAlphaChannel *alpha = d->selectedAlpha;
        if (!sourceMask && !sourceAlpha) {
            if (mask) FillMaskRect(mask, tx, ty, width, height, maskMode);
            if (alpha) FillAlphaChannelRect(alpha, tx, ty, width, height, static_cast<uint8_t>(value));
        } else if (sourceAlpha) {
            if (mask) BltAlphaToMask(sourceAlpha, sx, sy, mask, tx, ty, width, height, maskMode);
            if (alpha) {
                int32_t mode = gAlphaCopy ? VL_APLANE_COPYSET : VL_APLANE_COPY, level = 0;
                // An explicit intensity overrides the copy mode picked above, but only when the
                // plane itself is the output and there is no target.
                if (gAlphaIntensity != VANILLACOPY && !target) {
                    mode = VL_APLANE_LEVEL;
                    level = gAlphaIntensity;
                }
                // Clips again because the rectangle was fitted to the target's size, while the
                // selected channel has a width and height of its own.
                ClipBltAlphaToAlpha(sourceAlpha, sx, sy, alpha, tx, ty, width, height, sourceWidth, sourceHeight,
                                    alpha->width, alpha->height, mode, level);
            }
        } else {
            if (mask) BltMaskToMask(sourceMask, sx, sy, mask, tx, ty, width, height, maskMode);
            if (alpha) StampMaskIntoAlpha(sourceMask, sx, sy, alpha, tx, ty, width, height, value);
        }
    }
    // 9.
    if (show) {
        // On an auto-scaled display step 7 has kept the composite in step with the canvas, so it
        // can be shown in the canvas's place.
        const vlBitMap *shown = show == d->canvas && HasScaleSize(d) && d->composite ? d->composite : show;
        BltToWindow(shown, tx, ty, d, tx, ty, width, height, BLTWIN_SCALED);
    }
}

// Shows an area of the canvas again without drawing anything new into it. It does nothing without
// a display, an output target or a canvas.
void RefreshDisplayArea(vlVmState *state, int32_t sx, int32_t sy, vlDisplay *d, int32_t tx, int32_t ty,
                        int32_t width, int32_t height) {
    const vlBGPic *output = gCurrentOutputTarget;
    if (!d || !output || !d->canvas) return;
    // Negative positions of the canvas are cut like those of the window.
    if (!ClipTwoPlanes(&sx, &sy, &tx, &ty, &width, &height, d->canvas->width, d->canvas->height, output->shownWidth,
                       output->shownHeight))
        return;
    // Where sprites overlap, the composite is rebuilt before it is shown; showing the bare canvas
    // would wipe the sprites from the window.
    if (SpritesOverlapRect(output, tx, ty, width, height) && d->composite) {
        Redraw(state, d, const_cast<vlBGPic *>(output), d->composite, tx, ty, width, height, 0);
        BltToWindow(d->composite, sx, sy, d, tx, ty, width, height, BLTWIN_SCALED);
        return;
    }
    BltToWindow(d->canvas, sx, sy, d, tx, ty, width, height, BLTWIN_SCALED);
}

void WaitDisplayFrame(vlVmState *state) {
    if (gCurrentDisplay) LimitFrameRate(state, gCurrentDisplay);
}

// ---- Plane-blit entry points -----------------------------------------------

void BltAlphaChannel(const vlAlphaChannel *coverage, int32_t sx, int32_t sy, vlBitMap *target, int32_t tx,
                     int32_t ty, int32_t width, int32_t height, uint32_t colour, int32_t mode,
                     vlAlphaChannel *targetAlpha, int32_t level, const uint16_t *wideCoverage, int32_t wideRowLength,
                     const vlBitMap *texture) {
    // The rectangle is used as given, so callers must keep it inside both planes or go through
    // ClipBltAlphaChannel.
    if (!target) {
        std::fputs("ERROR! BLTALPHACHANNEL() CALLED WITH DST=NULL!\n", stdout);
        return;
    }
    vlBitMapLock t, x;
    if (!LockBitMap(target, &t)) return;
    // A texture that can't be locked counts as no texture: its job fields stay empty and the blend
    // still runs.
    const bool textured = texture && LockBitMap(texture, &x);
    vlCoverageJob job{};
    job.srcX = sx;
    job.srcY = sy;
    job.dstPixels = t.pixels;
    job.dstX = tx;
    job.dstY = ty;
    job.dstPixelsPerRow = t.pixelsPerRow;
    job.width = width;
    job.height = height;
    job.coverage = AlphaDataOf(coverage);
    job.coverageBytesPerRow = AlphaRowOf(coverage);
    job.dstAlpha = AlphaDataOf(targetAlpha);
    job.dstAlphaBytesPerRow = AlphaRowOf(targetAlpha);
    job.pixelFormat = t.pixelFormat;
    // The colour has to be in the format of the locked target, because the blend writes it
    // straight into those pixels.
    job.colourPixel = ConvertColorToPixel(colour, t.pixelFormat);
    job.mode = mode;
    job.level = level;
    job.wideCoverage = wideCoverage;
    job.wideCoverageRowLength = wideRowLength;
    job.texture = textured ? x.pixels : nullptr;
    job.texturePixelsPerRow = textured ? x.pixelsPerRow : 0;
    // Mode 1 without target alpha, wide coverage or texture would ask for
    // the hardware path; this platform has none (QueryHardwareFeatures 0).
    if ((job.coverage || job.wideCoverage) && width > 0 && height > 0) BlendColorThroughCoverage(&job);
    // Unlocked only if its lock succeeded; the target's lock is certain here because a failure
    // returned earlier.
    if (textured) UnlockBitMap(&x);
    UnlockBitMap(&t);
}

void ClipBltAlphaChannel(const vlAlphaChannel *coverage, int32_t sx, int32_t sy, vlBitMap *target, int32_t tx,
                         int32_t ty, int32_t width, int32_t height, int32_t sourceWidth, int32_t sourceHeight,
                         int32_t targetWidth, int32_t targetHeight, uint32_t colour, int32_t mode,
                         vlAlphaChannel *targetAlpha, int32_t level, const uint16_t *wideCoverage,
                         int32_t wideRowLength, const vlBitMap *texture) {
    // With tx = -10, sx = 0 and width = 50, coverage is read from column 10 and 40 pixels are
    // drawn at column 0. The coverage pointers are passed on unmoved, as sx and sy carry the
    // shift.
    if (!ClipTwoPlanes(&sx, &sy, &tx, &ty, &width, &height, sourceWidth, sourceHeight, targetWidth, targetHeight))
        return;
    BltAlphaChannel(coverage, sx, sy, target, tx, ty, width, height, colour, mode, targetAlpha, level, wideCoverage,
                    wideRowLength, texture);
}

void ClipBltAlphaToAlpha(const vlAlphaChannel *source, int32_t sx, int32_t sy, vlAlphaChannel *target, int32_t tx,
                         int32_t ty, int32_t width, int32_t height, int32_t sourceWidth, int32_t sourceHeight,
                         int32_t targetWidth, int32_t targetHeight, int32_t mode, int32_t level) {
    // A rectangle that lies wholly outside one of the planes leaves the target untouched.
    if (!ClipTwoPlanes(&sx, &sy, &tx, &ty, &width, &height, sourceWidth, sourceHeight, targetWidth, targetHeight))
        return;
    BltAlphaToAlpha(source, sx, sy, target, tx, ty, width, height, mode, level);
}

// Sets the alpha channel to one value through the mask; SafeBlt uses it to give a masked blit's
// pixels their alpha.
void StampMaskIntoAlpha(const vlMask *mask, int32_t sx, int32_t sy, vlAlphaChannel *alpha, int32_t tx, int32_t ty,
                        int32_t width, int32_t height, int32_t value) {
    if (!mask || !alpha) return;
    vlTemplateAlphaJob job{};
    job.templateData = MaskDataOf(mask);
    job.templateX = sx;
    job.templateY = sy;
    job.templateBytesPerRow = MaskRowOf(mask);
    job.planeData = AlphaDataOf(alpha);
    job.planeX = tx;
    job.planeY = ty;
    job.planeBytesPerRow = AlphaRowOf(alpha);
    job.width = width;
    job.height = height;
    // Only the low eight bits survive, so callers should pass 0 to 255; 256 would be stored as 0.
    job.value = static_cast<uint8_t>(value);
    SetAlphaThroughTemplate(&job);
}

void BltAlphaToMask(const vlAlphaChannel *alpha, int32_t sx, int32_t sy, vlMask *mask, int32_t tx, int32_t ty,
                    int32_t width, int32_t height, int32_t mode) {
    if (!mask || !alpha) return;
    // The order is source position, target position, then size; swapping the pairs would still
    // compile.
    const vlAlphaMaskRect rect{sx, sy, tx, ty, width, height};
    AlphaToMask(AlphaDataOf(alpha), MaskDataOf(mask), AlphaRowOf(alpha), MaskRowOf(mask), mode, &rect);
}

// The scratch array belongs to the caller and is passed through with the points unchecked; only a
// null mask is caught here.
void FillPolygonBitMap(vlMask *mask, const vlPoint *points, int32_t count, int32_t *scratch) {
    if (!mask) return;
    FillPolygonIntoMask(MaskDataOf(mask), MaskRowOf(mask), scratch, points, count);
}
