// Changing an existing display: its attributes as a whole
// (SetDisplayAttributes), its window's title, visibility and focus.
#include <cstring>

#include "display/bgpic/bgpic_pictures.h"
#include "display/layers/layers_library.h"
#include "display/bgpic/bgpic_record.h"
#include "display/display_hooks.h"
#include "display/display_library.h"
#include "display/display_list.h"
#include "display/display_seams.h"
#include "display/render/double_buffer.h"
#include "display/render/output_target.h"
#include "display/graphics/async_draws.h"
#include "display/x11/x11_window.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/positions.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/vm/vm_aux.h"

namespace {

// The flags whose change makes the window open anew.
constexpr uint32_t kReopenFlags = DISPF_BORDERLESS | DISPF_SIZEABLE | DISPF_FIXED | DISPF_NOHIDE |
                                  DISPF_USEQUARTZ | DISPF_NOCLOSE | DISPF_KEEPPROPORTIONS | DISPF_FITSCALE |
                                  DISPF_KEEPSCREENON | DISPF_HIDEFROMTASKBAR | DISPF_HIDEOPTIONSMENU |
                                  DISPF_NOHARDWARESCALE;

// The two copies of SetDisplayAttributes, freed on every way out (also when
// an option reader raises).
struct vlDisplayCopies {
    // The parsed options go into work, while old keeps the display as it was before the command.
    // ApplyDisplayAttributes and ApplyDisplayChanges find out what changed by comparing against
    // old.
    vlDisplay *work = nullptr, *old = nullptr;
    ~vlDisplayCopies() {
        FreeMemory(work);
        FreeMemory(old);
    }
};

// The option fields of a work copy go into the display; its lists, bitmaps,
// window, handlers and the queue that other threads fill stay the
// display's own.
void CopyDisplayOptions(vlDisplay *d, const vlDisplay *w) {
    // Both region sets go over as whole arrays: the Orig ones as given and the others as scaled
    // from them by PrepareDisplayRegions. Entries past the counts are carried along but have no
    // meaning.
    std::memcpy(d->dragRegions, w->dragRegions, sizeof d->dragRegions);
    std::memcpy(d->dragRegionsOrig, w->dragRegionsOrig, sizeof d->dragRegionsOrig);
    std::memcpy(d->sizeRegions, w->sizeRegions, sizeof d->sizeRegions);
    std::memcpy(d->sizeRegionsOrig, w->sizeRegionsOrig, sizeof d->sizeRegionsOrig);
    d->dragRegionCount = w->dragRegionCount;
    d->sizeRegionCount = w->sizeRegionCount;
    d->dragRegionsGiven = w->dragRegionsGiven;
    d->sizeRegionsGiven = w->sizeRegionsGiven;
    d->flags = w->flags;
    d->x = w->x;
    d->y = w->y;
    // This is the window's size by now, not the picture's: step 7 of ApplyDisplayAttributes has
    // put the scaled size into the work copy where scaling is on.
    d->width = w->width;
    d->height = w->height;
    d->scaleWidth = w->scaleWidth;
    d->scaleHeight = w->scaleHeight;
    d->letterboxLeft = w->letterboxLeft;
    d->letterboxTop = w->letterboxTop;
    d->letterboxRight = w->letterboxRight;
    d->letterboxBottom = w->letterboxBottom;
    d->autoScale = w->autoScale;
    d->layerScale = w->layerScale;
    d->smoothScale = w->smoothScale;
    d->orientation = w->orientation;
    d->fillStyle = w->fillStyle;
    d->fillColor = w->fillColor;
    d->fillGradient = w->fillGradient;
    d->textureBrush = w->textureBrush;
    d->textureX = w->textureX;
    d->textureY = w->textureY;
    std::memcpy(d->title, w->title, sizeof d->title);
    d->pendingRects.count = w->pendingRects.count;
}

// A picture with a shown mask or alpha channel gives the window its shape. A null picture counts
// as unshaped, so callers need no test of their own.
bool Shaped(const vlBGPic *p) { return p && (p->shownMask || p->shownAlpha); }

// Both arrays must hold at least n entries. The caller compares the two counts first, so n fits
// both sides, and n of 0 counts as equal.
bool SameRegions(const vlDisplayRegion *a, const vlDisplayRegion *b, int32_t n) {
    return std::memcmp(a, b, sizeof(vlDisplayRegion) * size_t(n)) == 0;
}

bool SameGradient(const vlGradient &a, const vlGradient &b) {
    if (a.type != b.type || a.startColour != b.startColour || a.endColour != b.endColour ||
        a.stopCount != b.stopCount || a.angle != b.angle || a.centreX != b.centreX || a.centreY != b.centreY ||
        a.balance != b.balance || a.border != b.border)
        return false;
    // The counts are equal at this point, so one bound serves both gradients. It is held between 0
    // and the array's size: a count of -1 compares no stops, and one above VL_GRADIENT_MAX_STOPS
    // stops at the array's end. Stops beyond the count are ignored.
    const int32_t n = a.stopCount < 0 ? 0 : a.stopCount > VL_GRADIENT_MAX_STOPS ? VL_GRADIENT_MAX_STOPS : a.stopCount;
    for (int32_t i = 0; i < n; i++)
        if (a.stops[i].colour != b.stops[i].colour || a.stops[i].position != b.stops[i].position) return false;
    return true;
}

// The fill settings, field by field (the texture copy and the generated
// flag belong to the picture).
bool SameFill(const vlBGPicFill &a, const vlBGPicFill &b) {
    // The brush is compared by id and handle only, so new contents in the same brush do not count
    // as a change.
    return a.fillStyle == b.fillStyle && a.fillColor == b.fillColor && SameGradient(a.gradient, b.gradient) &&
           a.textureBrush.id == b.textureBrush.id && a.textureBrush.handle == b.textureBrush.handle &&
           a.textureX == b.textureX && a.textureY == b.textureY;
}

// Step 11: the display's backfill drawn again into its own picture when
// its settings changed.
vlErrorCode RedrawOwnBackfill(vlVmState *state, vlDisplay *d) {
    vlBGPic *p = d->bgpic;
    // Only a picture drawn from the display's backfill carries the generated flag, which
    // MakeOwnPicture sets. A picture the program supplied is never painted over here.
    if (!p || !p->fill.generated) return 0;
    vlBGPicFill fill = DisplayBackfill(d);
    // DisplayBackfill leaves the texture copy and the generated flag empty. They are carried over
    // from the picture, or the assignment to p->fill below would lose the copy and the flag.
    fill.textureBitMap = p->fill.textureBitMap;
    fill.textureWidth = p->fill.textureWidth;
    fill.textureHeight = p->fill.textureHeight;
    fill.generated = p->fill.generated;
    if (SameFill(fill, p->fill)) return 0;
    const bool sameBrush = fill.textureBrush.id == p->fill.textureBrush.id &&
                           fill.textureBrush.handle == p->fill.textureBrush.handle;
    // The copy of another brush is of no more use. The pointer is cleared with it, because
    // DrawDisplayBackfill frees whatever copy it still finds in the fill when it takes a new one.
    if (!sameBrush && p->fill.textureBitMap) {
        FreeBitMap(p->fill.textureBitMap);
        fill.textureBitMap = nullptr;
    }
    p->fill = fill;
    vlErrorCode e;
    // The base, scaled and shown bitmaps may be one and the same. Each distinct one is drawn once
    // at its own size, so a gradient or texture is rendered for that size instead of being
    // stretched.
    vlBitMap *drawn[3] = {p->baseBitMap, nullptr, nullptr};
    int32_t sizes[3][2] = {{p->baseWidth, p->baseHeight}, {p->width, p->height}, {p->shownWidth, p->shownHeight}};
    if (p->scaledBitMap != p->baseBitMap) drawn[1] = p->scaledBitMap;
    if (p->shownBitMap != p->baseBitMap && p->shownBitMap != p->scaledBitMap) drawn[2] = p->shownBitMap;
    for (int32_t i = 0; i < 3; i++) {
        if (!drawn[i]) continue;
        // An existing copy is kept only while the brush is the same. Otherwise DrawDisplayBackfill
        // takes a new copy and frees the one before it.
        const bool keep = sameBrush && p->fill.textureBitMap != nullptr;
        if ((e = DrawDisplayBackfill(state, &p->fill, drawn[i], sizes[i][0], sizes[i][1], nullptr, keep))) return e;
    }
    // The canvas gets the new fill too, cut to the smaller size in each direction: a canvas of
    // 640x480 and a shown picture of 800x400 copy 640x400.
    if (d->canvas && p->shownBitMap) {
        const int32_t w = d->canvas->width < p->shownWidth ? d->canvas->width : p->shownWidth;
        const int32_t h = d->canvas->height < p->shownHeight ? d->canvas->height : p->shownHeight;
        BltBitMap(p->shownBitMap, 0, 0, d->canvas, 0, 0, w, h, 0);
    }
    // The kind follows the fill style by the same rule as in MakeOwnPicture, so switching from a
    // colour to a gradient also turns the picture into a rendered one.
    p->kind = fill.fillStyle == FILLGRADIENT || fill.fillStyle == FILLTEXTURE ? BGPICKIND_RENDER : BGPICKIND_BITMAP;
    return 0;
}

// Step 10: the display shows another picture.
vlErrorCode ShowNewPicture(vlVmState *state, vlDisplay *d, vlBGPic *old, vlBGPic *p) {
    // Whatever still works on the old picture ends first: videos, double buffering, output
    // selected elsewhere, sprites and asynchronous draws. Only then is the new picture scaled and
    // copied to the canvas.
    StopDisplayVideos(state, d);
    if (d->doubleBuffer || d->doubleBufferPaused) StopDoubleBuffer(state, d);
    if (d->outputKind != OUTPUT_DISPLAY) RestoreOutputTarget(state, d, 0);
    if (old) FreeSpriteInstances(old);
    // Only the jobs that draw on this display end.
    FreeAsyncDraws(state, d);
    p->drawLayer = nullptr;
    ResetDisplayTextCursor(d, p->width);
    FreeMask(d->shapeMask);
    FreeAlphaChannel(d->shapeAlpha);
    // ApplyDisplayScaling receives the addresses of these two fields. Clearing them first keeps
    // freed pointers out of the display if it returns an error without setting them.
    d->shapeMask = nullptr;
    d->shapeAlpha = nullptr;
    vlErrorCode e = ApplyDisplayScaling(state, d, p, &d->shapeMask, &d->shapeAlpha);
    if (!e) e = CopyBGPicToCanvas(d, p, 1);
    if (e) return e;
    // Drawing commands go to this global target, so it must leave the old picture, but only if the
    // changed display is the current one.
    if (d == gCurrentDisplay) gCurrentOutputTarget = p;
    if (d->layerScale && d->scaleWidth && d->scaleHeight) return RebuildLayerDisplayContents(state, d, p);
    return 0;
}

}  // namespace

// d already holds the new settings and o the state before them; each step compares the two and
// touches the window only where they differ.
vlErrorCode ApplyDisplayChanges(vlVmState *state, vlDisplay *d, const vlDisplay *o, int32_t noRefresh) {
    const bool sizeChanged = d->width != o->width || d->height != o->height;
    // 1.
    if (d->windowState == DISPSTATE_CLOSED) {
        // A closed display has no window to adjust. Its settings are used when it opens, and only
        // its satellites have to hear of a new size now.
        if (!d->satellites) return 0;
        if (sizeChanged) NotifySatellitesOfSize(d, d->width, d->height);
        if (!noRefresh) RefreshDisplay(state, d, 0);
        return 0;
    }
    // 2.
    const bool borderlessChanged = ((d->flags ^ o->flags) & DISPF_BORDERLESS) != 0;
    const bool moved = d->x != o->x || d->y != o->y;
    // The window gains a border and was given no new position, so it moves left and up by the
    // border: with x at 100 and a left border of 4 it goes to 96. The flag is also one of
    // kReopenFlags, so the window opens anew at this position in the next step.
    if (borderlessChanged && !moved && !(d->flags & DISPF_BORDERLESS)) {
        d->x -= d->borderLeft;
        d->y -= d->borderTop;
    }
    // 3.
    const bool samePicture = d->bgpic == o->bgpic && !sizeChanged;
    // The mask and alpha channel are handed to the window when it opens. A shaped picture that is
    // replaced or resized, on either side of the change, therefore needs a new window just as the
    // flags do.
    if (((d->flags ^ o->flags) & kReopenFlags) || ((Shaped(d->bgpic) || Shaped(o->bgpic)) && !samePicture)) {
        // Taken before closing, because CloseDisplayCore sets active to 0.
        const int32_t active = d->active;
        CloseDisplayCore(d, nullptr);
        // Opening resolves the position, prepares the regions and refreshes by itself, so the
        // steps below are skipped. The refresh happens even when noRefresh is set.
        vlErrorCode e = OpenDisplayCore(state, d, active);
        if (e) return e;
        return 0;
    }
    // 4.
    const bool dragReset = o->dragRegionsGiven && !d->dragRegionsGiven;
    const bool sizeReset = o->sizeRegionsGiven && !d->sizeRegionsGiven;
    // Special positions such as VL_POS_CENTER become coordinates here, before x and y are compared
    // with the old ones.
    ResolveDisplayPosition(d);
    if (sizeChanged) {
        ResizeDisplayWindow(d);
        // Default regions and the cutting at the edges depend on the width and height, so a new
        // size prepares them again even if the options named no regions.
        PrepareDisplayRegions(d);
        ApplyWindowZones(d);
    } else {
        if (d->x != o->x || d->y != o->y) RepositionWindow(d);
        if (dragReset || sizeReset || d->dragRegionCount != o->dragRegionCount ||
            d->sizeRegionCount != o->sizeRegionCount ||
            !SameRegions(d->dragRegionsOrig, o->dragRegionsOrig, d->dragRegionCount) ||
            !SameRegions(d->sizeRegionsOrig, o->sizeRegionsOrig, d->sizeRegionCount)) {
            PrepareDisplayRegions(d);
            ApplyWindowZones(d);
        }
    }
    if (std::strcmp(d->title, o->title) != 0) SetWindowTitle(d);
    if (!noRefresh) RefreshDisplay(state, d, 0);
    return 0;
}

// The options are parsed into a work copy first, so an error in them leaves the display untouched.
// Later steps change the display itself, and an error there returns with the earlier steps in
// place.
vlErrorCode ApplyDisplayAttributes(vlVmState *state, int32_t table, vlDisplay *d, int32_t noRefresh) {
    vlBGPic *p = d->bgpic;
    if (!p) return ERR_WRONGUSAGE;
    // 1.
    vlDisplayCopies copies;
    copies.work = static_cast<vlDisplay *>(AllocMemory(sizeof(vlDisplay), 0));
    copies.old = static_cast<vlDisplay *>(AllocMemory(sizeof(vlDisplay), 0));
    if (!copies.work || !copies.old) return ERR_MEM;
    vlDisplay *w = copies.work, *o = copies.old;
    *o = *d;
    // 2.
    int32_t explicitScale = 0;
    auto readInto = [&]() -> vlErrorCode {
        *w = *d;
        // The work copy starts with the picture's size, because on a scaled display d->width is
        // the window's. A table that names no size thus asks for the picture's present one. The
        // null picture lets step 6 see whether the options supplied one.
        w->width = p->width;
        w->height = p->height;
        w->bgpic = nullptr;
        return ParseDisplayOptions(state, table, w, 0, &explicitScale);
    };
    vlErrorCode e = readInto();
    if (e) return e;
    // 3. Scaling switched off: back to the picture's size first.
    bool unscaled = false;
    if (((d->autoScale && !w->autoScale) || (d->layerScale && !w->layerScale)) && d->scaleWidth && d->scaleHeight) {
        if ((e = ResizeDisplay(state, d, 0, 0, p->width, p->height, 0, d->smoothScale, 1, 0))) return e;
        // The resize has changed the display under the work copy, so the options are read again on
        // top of its new state.
        if ((e = readInto())) return e;
        unscaled = true;
    }
    // 4.
    if (!w->autoScale && !w->layerScale) {
        // Without scaling both sizes stay 0, which is what the tests for scaleWidth and
        // scaleHeight here and in PrepareDisplayRegions rely on.
        w->scaleWidth = w->scaleHeight = 0;
        w->letterboxLeft = w->letterboxTop = w->letterboxRight = w->letterboxBottom = 0;
    }
    // 5.
    const bool scaling = w->autoScale || w->layerScale;
    bool scaleChanged;
    if (unscaled) {
        // One kind of scaling was exchanged for the other without a new size, so the old one is
        // taken up again: a display autoscaled to 1280x960 that turns to layer scaling stays at
        // 1280x960.
        if (scaling && !explicitScale && o->scaleWidth && o->scaleHeight) {
            w->scaleWidth = o->scaleWidth;
            w->scaleHeight = o->scaleHeight;
        }
        // Step 3 has put the display back to the picture's size, so a scaled size has to be
        // applied even if it equals the old one.
        scaleChanged = scaling && w->scaleWidth && w->scaleHeight;
    } else {
        scaleChanged = w->scaleWidth && w->scaleHeight &&
                       (w->scaleWidth != d->scaleWidth || w->scaleHeight != d->scaleHeight);
    }
    // 6. The picture's size as asked.
    vlBGPic *newPicture = w->bgpic;
    // Saved before step 7 puts the window's size into these fields. Step 12 resizes the picture
    // with them.
    const int32_t pictureWidth = w->width, pictureHeight = w->height;
    bool sizeChanged = false;
    if (!newPicture) {
        w->bgpic = p;
        sizeChanged = pictureWidth != p->width || pictureHeight != p->height;
    }
    // 7.
    if (scaling && w->scaleWidth && w->scaleHeight) {
        // On a scaled display width and height mean the window: a picture of 640x480 scaled to
        // 1280x960 stores 1280x960 here. If the scaling did not change, the display keeps the size
        // it has.
        w->width = scaleChanged ? w->scaleWidth : d->width;
        w->height = scaleChanged ? w->scaleHeight : d->height;
    }
    // 8.
    const bool xGiven = w->x != o->x, yGiven = w->y != o->y;
    CopyDisplayOptions(d, w);
    // The border sizes must match the new flag before ApplyDisplayChanges shifts the position by
    // them.
    if ((d->flags ^ o->flags) & DISPF_BORDERLESS) GetWindowBorders(d);
    // 9.
    if (d->layerScale && (e = TurnLayersOn(state, d))) return e;
    // 10.
    if (newPicture) {
        d->bgpic = newPicture;
        if ((e = ShowNewPicture(state, d, p, newPicture))) return e;
    }
    // 11.
    if ((e = RedrawOwnBackfill(state, d))) return e;
    // 12.
    if (sizeChanged &&
        (e = ResizeDisplay(state, d, xGiven ? d->x : VL_POS_CENTER, yGiven ? d->y : VL_POS_CENTER, pictureWidth,
                           pictureHeight, 1, d->smoothScale, 1, 0)))
        return e;
    // 13.
    if (scaleChanged &&
        (e = ResizeDisplay(state, d, 0, 0, d->scaleWidth, d->scaleHeight, 0, d->smoothScale, 1, 0)))
        return e;
    // 14. A position a picture's display left open.
    if (d->x == 99999) d->x = d->width == o->width ? o->x : VL_POS_CENTER;
    // With the same height the old position stays; with another one the display is centred, which
    // ResolveDisplayPosition turns into a coordinate for an open window.
    if (d->y == 99999) d->y = d->height == o->height ? o->y : VL_POS_CENTER;
    // 15.
    if ((e = ApplyDisplayChanges(state, d, o, noRefresh))) return e;
    if (newPicture) {
        // Freed pictures are purged last, when the display and its window have moved to the new
        // one. That picture was supplied by the options, so the display does not own it.
        PurgeFreedBGPics(state);
        d->ownsBGPic = 0;
    }
    return 0;
}

int32_t CmdSetDisplayAttributes(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    CheckArgTable(state, 1);
    vlDisplay *d = nullptr;
    vlErrorCode e = CurrentDisplayOrError(&d);
    if (e) return e;
    return ApplyDisplayAttributes(state, 1, d, 0);
}

int32_t CmdSetTitle(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    size_t length = 0;
    const char *title = GetArgString(state, 1, &length);
    vlDisplay *d = nullptr;
    vlErrorCode e = CurrentDisplayOrError(&d);
    if (e) return e;
    // The length excludes the terminator: 255 bytes fill title[0] to title[254], and the zero goes
    // to title[255]. The test comes before the copy, so a title that is too long leaves the old
    // one.
    if (length > 255) return ERR_WRONGUSAGE;
    std::memcpy(d->title, title, length);
    d->title[length] = '\0';
    // A closed display only stores the title.
    if (d->windowState != DISPSTATE_CLOSED) SetWindowTitle(d);
    return 0;
}

int32_t CmdShowDisplay(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    vlDisplay *d = nullptr;
    vlErrorCode e = CurrentDisplayOrError(&d);
    if (e) return e;
    if (d->windowState != DISPSTATE_MINIMIZED) return ERR_WRONGUSAGE;
    // State and activity change only after the window system call succeeded, so a failure leaves
    // the record as it was. CmdHideDisplay keeps the same order.
    if ((e = IconifyWindow(d, 0))) return e;
    d->windowState = DISPSTATE_OPEN;
    d->active = 1;
    return 0;
}

int32_t CmdHideDisplay(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    vlDisplay *d = nullptr;
    vlErrorCode e = CurrentDisplayOrError(&d);
    if (e) return e;
    // Only an open display can be hidden; one that is closed or already minimized is refused.
    if (d->windowState != DISPSTATE_OPEN) return ERR_WRONGUSAGE;
    if ((e = IconifyWindow(d, 1))) return e;
    d->windowState = DISPSTATE_MINIMIZED;
    d->active = 0;
    return 0;
}

int32_t CmdActivateDisplay(vlVmState *state) {
    CheckArgCount(state, 1, 2);
    vlDisplay *d = nullptr;
    vlErrorCode e = FindDisplayArg(state, 1, &d);
    if (e) return e;
    GetArgIntegerOpt(state, 2, 0);
    // A minimized display is refused as well, since it must first come back through
    // CmdShowDisplay.
    if (d->windowState != DISPSTATE_OPEN) return ERR_WRONGUSAGE;
    ActivateWindow(d);
    return 0;
}
