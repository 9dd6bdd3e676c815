// Display geometry and scaling: the one size-change routine, the scaling
// set-up of new displays, letterboxing, ChangeDisplaySize and MoveDisplay.
#include <cstdio>

#include "display/bgpic/bgpic_pictures.h"
#include "display/layers/layers_library.h"
#include "display/bgpic/bgpic_record.h"
#include "display/display_hooks.h"
#include "display/display_library.h"
#include "display/display_list.h"
#include "display/display_seams.h"
#include "display/graphics/blit_core.h"
#include "display/layers/redraw.h"
#include "display/render/double_buffer.h"
#include "display/render/shared_objects.h"
#include "display/graphics/graphics_helpers.h"
#include "display/x11/x11_window.h"
#include "imaging/async_draw.h"
#include "imaging/bitmap.h"
#include "imaging/ops/geometry.h"
#include "imaging/positions.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/vm/vm_aux.h"

namespace {

// One zero side is enough to count as no scale size; a factor computed from it would be 0.
bool HasScaleSize(const vlDisplay *d) { return d->scaleWidth != 0 && d->scaleHeight != 0; }

// Stores the size as the error's argument, for example 640x480, and returns the code so that
// callers can return it directly. Two 32-bit numbers with signs, the x and the terminator need 24
// characters, so the buffer cannot cut them off.
vlErrorCode SizeRefused(int32_t width, int32_t height) {
    char size[32];
    std::snprintf(size, sizeof size, "%dx%d", width, height);
    SetErrorArgString(size);
    return ERR_DISPLAYSIZE;
}

// The base, scaled and shown triples may point to the same planes. A plane is freed here only if
// neither of the other two holds it. The scaled pointers are not cleared, so the caller has to
// overwrite them straight away.
void FreeScaledPlanes(vlBGPic *p) {
    if (p->scaledBitMap && p->scaledBitMap != p->baseBitMap && p->scaledBitMap != p->shownBitMap)
        FreeBitMap(p->scaledBitMap);
    if (p->scaledMask != p->baseMask && p->scaledMask != p->shownMask) FreeMask(p->scaledMask);
    if (p->scaledAlpha != p->baseAlpha && p->scaledAlpha != p->shownAlpha) FreeAlphaChannel(p->scaledAlpha);
}

// Step 2 of ResizeDisplay: under layer scaling the picture's resolution
// changes; its display-size triple is made again from the original. The
// picture on show keeps the scale size (a shown triple that was the
// logical one is made again at the scale size), the canvas and composite
// keep the size of the picture on show, and the layers are drawn again
// for the new factors.
vlErrorCode ResizeLayerScaledPicture(vlVmState *state, vlDisplay *d, vlBGPic *p, int32_t width, int32_t height,
                                     int32_t smooth, int32_t noWindow) {
    // The factors are set before the early return below, so they are right even when the picture
    // already has the requested size. A scale width of 1280 over a new width of 640 gives 2.0.
    d->scaleX = double(d->scaleWidth) / width;
    d->scaleY = double(d->scaleHeight) / height;
    if (width == p->width && height == p->height) return 0;
    vlBitMap *bitmap;
    vlMask *mask;
    vlAlphaChannel *alpha;
    // The new planes go to locals first: if this fails, the picture still owns its old ones.
    // Starting from the base planes keeps losses from adding up over repeated resizes.
    vlErrorCode e = MakeScaledBGPicBitMaps(state, p->kind, p->baseBitMap, p->baseMask, p->baseAlpha, p->source,
                                           p->baseWidth, p->baseHeight, &p->fill, width, height, smooth, &bitmap,
                                           &mask, &alpha);
    if (e) return e;
    // Has to be worked out before the pointers change, because it decides both what is freed and
    // whether the shown triple is replaced.
    const bool replaced = p->shownBitMap == p->baseBitMap || p->shownBitMap == p->scaledBitMap;
    if (replaced) {
        // The shown triple was the display-size one: both are new.
        if (p->shownBitMap != p->baseBitMap) p->shownBitMap = nullptr;
        // Clearing the shown pointers lifts the protection they give in FreeScaledPlanes;
        // otherwise the old planes shared by both triples would be kept and lost. Planes that
        // belong to the base stay.
        if (p->shownMask != p->baseMask) p->shownMask = nullptr;
        if (p->shownAlpha != p->baseAlpha) p->shownAlpha = nullptr;
    }
    FreeScaledPlanes(p);
    p->scaledBitMap = bitmap;
    p->scaledMask = mask;
    p->scaledAlpha = alpha;
    p->width = width;
    p->height = height;
    // The shown triple starts as an alias of the new logical one. If its size differs from the
    // scale size, the rescale below deals with that.
    if (replaced) {
        p->shownBitMap = bitmap;
        p->shownMask = mask;
        p->shownAlpha = alpha;
        p->shownWidth = width;
        p->shownHeight = height;
    }
    if (p->shownWidth != d->scaleWidth || p->shownHeight != d->scaleHeight) {
        // Also fills the canvas and draws the layers again.
        if ((e = RescaleBGPicToDisplay(state, d, p, 1))) return e;
    } else {
        // A picture on show that was not replaced and fits the canvas needs no new copy.
        if (replaced || !d->canvas || d->canvas->width != p->shownWidth || d->canvas->height != p->shownHeight)
            if ((e = CopyBGPicToCanvas(d, p, 1))) return e;
        // The layers are rebuilt even when the canvas was kept, since the factors they are drawn
        // with have changed.
        if ((e = RebuildLayerDisplayContents(state, d, p))) return e;
    }
    if (!noWindow) RefreshDisplay(state, d, 0x80);
    return 0;
}

// Step 5 under layer scaling: a picture follows the display's scale size.
vlErrorCode FollowLayerScale(vlVmState *state, vlDisplay *d, vlBGPic *p) {
    if (d->scaleWidth == p->width && d->scaleHeight == p->height) {
        // The picture on show is the logical one again (a copy at an
        // earlier scale size goes).
        if (p->shownBitMap != p->scaledBitMap && p->shownBitMap != p->baseBitMap) FreeBitMap(p->shownBitMap);
        // Mask and alpha are compared separately from the bitmap, because each plane can be shared
        // on its own.
        if (p->shownMask != p->scaledMask && p->shownMask != p->baseMask) FreeMask(p->shownMask);
        if (p->shownAlpha != p->scaledAlpha && p->shownAlpha != p->baseAlpha) FreeAlphaChannel(p->shownAlpha);
        // From here both triples share their planes, which is the case FreeScaledPlanes guards
        // against freeing.
        p->shownBitMap = p->scaledBitMap;
        p->shownMask = p->scaledMask;
        p->shownAlpha = p->scaledAlpha;
        p->shownWidth = p->width;
        p->shownHeight = p->height;
        vlErrorCode e = DropLayerDisplayContents(state, d, p, 0);
        if (e) return e;
        d->scaleX = d->scaleY = 1.0;
        return 0;
    }
    return RescaleBGPicToDisplay(state, d, p, 0);
}

}  // namespace

// Sets the scale size and the four borders for a window area of w x h. It leaves scaleX and scaleY
// alone; callers derive them from the scale size afterwards.
void ComputeLetterbox(vlDisplay *d, int32_t w, int32_t h) {
    const vlBGPic *p = d->bgpic;
    // Pictures with a mask or alpha channel are stretched to the full area instead. The size tests
    // also keep the divisions below from dividing by zero.
    if ((d->flags & DISPF_KEEPPROPORTIONS) && p && !p->shownMask && !p->shownAlpha && p->width > 0 &&
        p->height > 0) {
        const double pw = p->width, ph = p->height;
        // The full width is tried first. An 800x400 picture in 1000x600 gets 1000x500 with top and
        // bottom 50. In 1000x300 the height of 500 does not fit, so the height becomes 300, the
        // width 2 * 300 = 600, and left and right 200.
        int32_t sw = w, sh = static_cast<int32_t>(ph / pw * w), left = 0;
        if (h < sh) {
            sw = static_cast<int32_t>(pw / ph * h);
            sh = h;
            left = (w - sw) / 2;
        }
        const int32_t top = (h - sh) / 2;
        d->scaleWidth = sw;
        d->scaleHeight = sh;
        d->letterboxLeft = left;
        d->letterboxTop = top;
        // Right and bottom take what remains, so borders and picture add up to exactly w and h.
        // With 101 spare rows the top gets 50 and the bottom 51.
        d->letterboxRight = w - sw - left;
        d->letterboxBottom = h - sh - top;
        return;
    }
    d->scaleWidth = w;
    d->scaleHeight = h;
    d->letterboxLeft = d->letterboxTop = d->letterboxRight = d->letterboxBottom = 0;
}

void ClearLetterboxBorders(vlDisplay *d) {
    const int32_t w = d->width, h = d->height;
    const int32_t l = d->letterboxLeft, t = d->letterboxTop, r = d->letterboxRight, b = d->letterboxBottom;
    // FillWindowRect moves its rectangle by the letterbox offsets; these
    // strips are in window coordinates already.
    if (l) FillWindowRect(d, 0 - l, 0 - t, l, h, 0);
    // With height 600 and top and bottom borders of 50, this passes y = -50, which lands on 0. The
    // bottom strip passes 600 - 50 - 50 = 500, which lands on 550.
    if (t) FillWindowRect(d, 0 - l, 0 - t, w, t, 0);
    if (r) FillWindowRect(d, w - r - l, 0 - t, r, h, 0);
    if (b) FillWindowRect(d, 0 - l, h - b - t, w, b, 0);
}

// The size record lives on this stack frame, so a callback may use the pointer only during the
// call. The next link is read after the callback returns, so the node must still exist then.
void NotifySatellitesOfSize(vlDisplay *d, int32_t width, int32_t height) {
    vlSatelliteSize size{width, height};
    for (vlSatellite *node = d->satellites; node; node = node->next)
        // A plug-in of the other calling convention is never called here.
        if (node->callback && !node->foreignAbi) node->callback(node, 4, &size, node->userData);
}

// Has two modes. With changePicture set, width and height are the new picture size; without it
// they are the new window area, and x and y are ignored. An error from step 5 onwards returns with
// the new geometry already stored in the display.
vlErrorCode ResizeDisplay(vlVmState *state, vlDisplay *d, int32_t x, int32_t y, int32_t width, int32_t height,
                          int32_t changePicture, int32_t smooth, int32_t noWindow, int32_t noNotify) {
    vlBGPic *p = d->bgpic;
    if (!p) return ERR_WRONGUSAGE;
    // Kept for step 9, which tells the satellites only about a real change of the display's size.
    const int32_t oldWidth = d->width, oldHeight = d->height;
    vlErrorCode e;
    // 1.
    vlObjectRef ref{p->header.id, p->header.handle};
    void *copy = nullptr;
    // Comes before all other steps because the rest changes p in place.
    if ((e = UnshareLinkedObject(state, OBJ_BGPICPART, &ref, CopyBGPicForLayers, p, &copy))) return e;
    if (copy) static_cast<vlBGPic *>(copy)->freedButShown = 1;
    // 2.
    if (d->layerScale && changePicture && HasScaleSize(d)) {
        if ((e = ResizeLayerScaledPicture(state, d, p, width, height, smooth, noWindow))) return e;
    } else {
        // 3. The size is checked before anything changes.
        const bool shaped = p->shownMask || p->shownAlpha;
        // The candidate geometry stays in locals until the size check has passed, so a refused
        // size leaves the display as it was.
        int32_t newX = d->x, newY = d->y, newWidth = d->width, newHeight = d->height;
        // False only when the picture changes under auto scaling with a scale size set: the window
        // area then stays and just the factors absorb the new picture size.
        const bool storeSize = !changePicture || !d->autoScale || !HasScaleSize(d);
        if (storeSize) {
            newWidth = width;
            newHeight = height;
            if (changePicture) {
                if (x != KEEPPOSITION) newX = x;
                if (y != KEEPPOSITION) newY = y;
            }
        }
        // 4.
        if (!shaped && changePicture && d->windowState == DISPSTATE_OPEN && !d->autoScale &&
            !CheckWindowSize(d, newWidth + d->borderWidth, newHeight + d->borderHeight))
            return SizeRefused(newWidth, newHeight);
        if (storeSize) {
            d->width = newWidth;
            d->height = newHeight;
            if (!changePicture) {
                // Renews the scale size from the new window area; step 5 computes its factors from
                // it.
                if (d->autoScale || d->layerScale) ComputeLetterbox(d, width, height);
            } else {
                d->x = newX;
                d->y = newY;
                // The stored x and y may still be constants such as VL_POS_CENTER here. The new
                // size is already in place when they are resolved.
                ResolveDisplayPosition(d);
            }
        }
        // A shaped display is left out because step 7 closes and reopens its window.
        if (!shaped && !noWindow) {
            ResizeDisplayWindow(d);
            PrepareDisplayRegions(d);
            ApplyWindowZones(d);
        }
        // 5.
        bool pictureFromJob = false;
        if (d->autoScale && !changePicture) {
            // The old shape belongs to the previous scale size. The pointers are cleared at once,
            // so a failure in the scaling below leaves none to freed memory.
            FreeMask(d->shapeMask);
            FreeAlphaChannel(d->shapeAlpha);
            d->shapeMask = nullptr;
            d->shapeAlpha = nullptr;
            d->scaleX = double(d->scaleWidth) / p->width;
            d->scaleY = double(d->scaleHeight) / p->height;
            // At exact 1:1, or without a base mask or alpha channel, no scaled shape is made and
            // both pointers stay null.
            if (!(d->scaleX == 1.0 && d->scaleY == 1.0) && (p->baseMask || p->baseAlpha)) {
                vlBitMap *scaled = nullptr;
                // Only the scaled mask and alpha channel are wanted. The bitmap made along with
                // them is released before the error is tested, so the error path does not leak it.
                e = ScaleBitMap(p->baseBitMap, p->baseMask, p->baseAlpha, 0, 0, nullptr, p->baseWidth, p->baseHeight,
                                d->scaleWidth, d->scaleHeight, d->smoothScale, &scaled, &d->shapeMask, &d->shapeAlpha);
                if (scaled) FreeBitMap(scaled);
                if (e) return e;
            }
        } else if (d->layerScale && !changePicture) {
            // A picture held by asynchronous draws has to follow the new scale as well as p. Once
            // it has, the copy of p to the canvas further down is skipped.
            vlBGPic *inUse = static_cast<vlBGPic *>(QueryAsyncDraws(p));
            if (inUse) {
                inUse->layersChanged = 1;
                if ((e = FollowLayerScale(state, d, inUse))) return e;
                pictureFromJob = true;
            }
            if ((e = FollowLayerScale(state, d, p))) return e;
        } else {
            int32_t w = width, h = height;
            // The size goes in by pointer, and the factors below use the values as they stand
            // after the call. With a scale width of 1280 and w at 320, scaleX becomes 4.
            if ((e = ResizeBGPic(state, p, &w, &h, smooth))) return e;
            if (d->autoScale && HasScaleSize(d)) {
                d->scaleX = double(d->scaleWidth) / w;
                d->scaleY = double(d->scaleHeight) / h;
            }
        }
        // Auto scaling a changed window leaves the picture's own pixels alone, so the canvas is
        // still valid in that case.
        if (!(d->autoScale && !changePicture) && !pictureFromJob && (e = CopyBGPicToCanvas(d, p, 1))) return e;
        // 6.
        vlBitMap *show = nullptr;
        // With double buffering on or paused, show stays null, and step 7 then refreshes from the
        // back buffer.
        if (!d->doubleBuffer && !d->doubleBufferPaused) {
            show = GetBGPicComposite(state, d, p);
            // If the answer was the canvas itself while a separate composite exists, that
            // composite is redrawn too, so it does not keep the old contents.
            if (show && show == d->canvas && d->autoScale && HasScaleSize(d) && d->composite)
                Redraw(state, d, p, d->composite, 0, 0, p->shownWidth, p->shownHeight, 4);
        } else if (d->autoScale && HasScaleSize(d)) {
            // The buffer takes the scale size, not the picture size.
            if ((e = ResizeWindowBuffer(d, d->scaleWidth, d->scaleHeight, 1))) return e;
        }
        // 7.
        if (!noWindow && d->windowState != DISPSTATE_CLOSED) {
            if (shaped) {
                // Read before the close, so that the reopened window gets the value from before
                // it.
                const int32_t active = d->active;
                CloseDisplayCore(d, nullptr);
                if ((e = OpenDisplayCore(state, d, active))) return e;
            } else {
                ClearLetterboxBorders(d);
                if (show) BltToWindow(show, 0, 0, d, 0, 0, p->shownWidth, p->shownHeight, 0xc9);
                else RefreshFromBackBuffer(d, 1, 0xc0);
            }
        }
    }
    // 8.
    ResetDisplayTextCursor(d, p->width);
    if (d->autoScale || d->layerScale) ResizeDisplayVideos(state, d, 0x40);
    // 9.
    if (!noNotify && (d->width != oldWidth || d->height != oldHeight)) NotifySatellitesOfSize(d, width, height);
    return 0;
}

// Prepares a new display in order: canvas first, then the window area, then one ResizeDisplay pass
// in window mode. Displays without scaling are done after the canvas.
vlErrorCode InitDisplayScaling(vlVmState *state, vlDisplay *d) {
    vlBGPic *p = d->bgpic;
    if (!p) return ERR_WRONGUSAGE;
    // 1.
    vlErrorCode e = CopyBGPicToCanvas(d, p, 1);
    if (e) return e;
    // 2.
    if (!d->autoScale && !d->layerScale) return 0;
    int32_t windowWidth = d->scaleWidth, windowHeight = d->scaleHeight;
    // 3.
    if (d->flags & DISPF_FITSCALE) {
        int32_t rect[4];
        DisplayScreenRect(d, d->private1 && (d->flags & DISPF_BORDERLESS), rect);
        // The border sizes have to be fetched before they are subtracted from the screen rectangle
        // below.
        GetWindowBorders(d);
        d->x = rect[0];
        d->y = rect[1];
        windowWidth = rect[2] - d->borderWidth;
        windowHeight = rect[3] - d->borderHeight;
        // Gives the display a scale size, which the test below requires. ResizeDisplay computes
        // the same letterbox again from the same area.
        ComputeLetterbox(d, windowWidth, windowHeight);
    }
    // 4.
    if (!HasScaleSize(d)) return 0;
    // The zeros for x and y have no effect, since changePicture is 0. The window is left alone,
    // but satellites still hear of a changed size.
    return ResizeDisplay(state, d, 0, 0, windowWidth, windowHeight, 0, d->smoothScale, 1, 0);
}

int32_t CmdChangeDisplaySize(vlVmState *state) {
    CheckArgCount(state, 2, 3);
    vlDisplay *d = nullptr;
    vlErrorCode e = CurrentDisplayOrError(&d);
    if (e) return e;
    const vlBGPic *p = d->bgpic;
    // Percentages refer to the picture's logical size, not to the size on screen: 50 percent of a
    // 640 wide picture is 320.
    int32_t width = VmArgToInt32(GetArgNumberOrPercent(state, 1, p->width, 1, nullptr));
    int32_t height = VmArgToInt32(GetArgNumberOrPercent(state, 2, p->height, 1, nullptr));
    // The defaults centre the display; a script has to ask for KEEPPOSITION to leave it in place.
    int32_t x = VL_POS_CENTER, y = VL_POS_CENTER, smooth = 0, found = 0;
    if (VmGetTop(state) >= 3) {
        // The third argument is either a table with x, y and smooth or a plain number for smooth
        // alone.
        if (VmType(state, 3) == VM_TTABLE) {
            GetTableFieldNumber(state, 3, "x", &x, &found);
            GetTableFieldNumber(state, 3, "y", &y, &found);
            GetTableFieldNumber(state, 3, "smooth", &smooth, &found);
        } else {
            smooth = GetArgInteger(state, 3);
        }
    }
    // Runs after both sides are read, because a side that keeps the aspect is worked out from the
    // other one.
    if ((e = ResolveKeepAspect(p->width, p->height, &width, &height))) return e;
    // Unless the window is open, only the stored state and the pictures change, not the window.
    return ResizeDisplay(state, d, x, y, width, height, 1, smooth, d->windowState != DISPSTATE_OPEN, 0);
}

int32_t CmdMoveDisplay(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    vlDisplay *d = nullptr;
    vlErrorCode e = CurrentDisplayOrError(&d);
    if (e) return e;
    d->x = GetArgInteger(state, 1);
    d->y = GetArgInteger(state, 2);
    // The arguments may be position constants, so they are resolved before the window is moved. A
    // closed display just keeps the result.
    ResolveDisplayPosition(d);
    if (d->windowState != DISPSTATE_CLOSED) RepositionWindow(d);
    return 0;
}
