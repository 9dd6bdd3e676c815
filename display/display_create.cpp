// Creating, freeing, selecting, opening and closing displays.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "display/bgpic/bgpic_pictures.h"
#include "display/bgpic/bgpic_record.h"
#include "display/brush/brush_record.h"
#include "display/display_hooks.h"
#include "display/display_library.h"
#include "display/display_list.h"
#include "display/graphics/pointers.h"
#include "display/display_seams.h"
#include "display/graphics/blit_core.h"
#include "display/layers/redraw.h"
#include "display/graphics/graphics_helpers.h"
#include "display/x11/x11_window.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/kernels/gradient.h"
#include "imaging/ops/image_frame.h"
#include "imaging/positions.h"
#include "imaging/raw_image.h"
#include "platform/linux/memory.h"
#include "platform/linux/mutex.h"
#include "runtime/core/applet.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_aux.h"

namespace {

// A display record that is not in the list yet: destroyed and freed when
// the command leaves early, also when an argument reader raises.
struct vlPendingDisplay {
    vlVmState *state;
    vlDisplay *display;
    ~vlPendingDisplay() {
        // CmdCreateDisplay clears the pointer once the record is ready for the list. From then on
        // nothing is released here.
        if (!display) return;
        // The contents are destroyed before the record's memory goes, as DestroyDisplay still
        // reads them from it.
        DestroyDisplay(state, display, 0);
        FreeMemory(display);
    }
};

void SetDisplayDefaults(vlDisplay *d) {
    d->header.type = OBJ_DISPLAY;
    d->x = d->y = VL_POS_CENTER;
    d->width = 640;
    d->height = 480;
    d->outputKind = OUTPUT_DISPLAY;
    d->windowState = DISPSTATE_CLOSED;
    d->scaleX = d->scaleY = 1.0;
    std::strcpy(d->title, "Vallorium");
    // A function of -1 marks an empty slot. Zero would look like a handler to OpenDisplayCore,
    // which starts the file drop and clipboard watches for anything but -1.
    for (vlEventHandlerSlot &slot : d->handlers) slot = vlEventHandlerSlot{-1, -1};
}

bool PreloadActive(vlVmState *state) {
    // Starts at 0 so that a tag that was not set reads as not preloading.
    int32_t active = 0;
    GetRuntimeTag(state, VL_TAG_PRELOADACTIVE, &active);
    return active != 0;
}

// Step 5 of CreateDisplay: the display's own picture of its size.
vlErrorCode MakeOwnPicture(vlVmState *state, vlDisplay *d, int32_t id, bool numericId) {
    const bool preload = PreloadActive(state);
    const vlAppletRecord *record = GetAppletRecord(state);
    const bool desktop = record && record->desktopFlag;
    vlObjectRef ref = AutomaticBGPicRef();
    // While preloading, display 1 gets background picture 1 instead of an automatic one. A picture
    // already there is freed to make room, unless the applet's desktop flag is set, which is an
    // error.
    if (preload && numericId && id == 1) {
        ref = vlObjectRef{1, nullptr};
        vlBGPic *existing = nullptr;
        if (FindBGPic(state, &ref, &existing, 0) == 0) {
            if (desktop) return ERR_DISPLAYDESKTOP;
            vlErrorCode e = FreeBGPicById(state, &ref, 0);
            if (e) return e;
        }
    }
    vlRawImage *raw = nullptr;
    vlBitMap *bitmap = nullptr;
    // Exactly one of the two is allocated: a raw image while preloading, a bitmap otherwise.
    // DrawDisplayBackfill decides by whether raw is set.
    if (preload) raw = NewRawImage(d->width, d->height);
    else bitmap = AllocBitMap(d->width, d->height);
    if (!raw && !bitmap) return ERR_MEM;
    vlBGPicFill fill = DisplayBackfill(d);
    // Marks the picture as drawn from the backfill, so that RedrawOwnBackfill may paint it again
    // when the settings change.
    fill.generated = 1;
    vlErrorCode e = 0;
    // With the desktop flag set during preloading, the image stays undrawn and goes into the
    // record as it is.
    if (!(preload && desktop)) e = DrawDisplayBackfill(state, &fill, bitmap, d->width, d->height, raw, 0);
    const int32_t kind =
        d->fillStyle == FILLGRADIENT || d->fillStyle == FILLTEXTURE ? BGPICKIND_RENDER : BGPICKIND_BITMAP;
    vlBGPic *p = nullptr;
    if (!e)
        e = NewBGPicRecord(&ref, kind, d->width, d->height, d->width, raw, bitmap, nullptr, -1, nullptr, nullptr,
                           &fill, &p);
    // Until NewBGPicRecord succeeds no record owns the texture copy, the bitmap or the raw image,
    // so they are released here. After success they must not be freed separately.
    if (e) {
        if (fill.textureBitMap) FreeBitMap(fill.textureBitMap);
        if (bitmap) FreeBitMap(bitmap);
        ReleaseRawImage(raw);
        return e;
    }
    d->bgpic = p;
    d->ownsBGPic = 1;
    return 0;
}

void LinkDisplay(vlDisplay *d) {
    if (gDisplayListMutex) LockMutex(gDisplayListMutex);
    // A display with private1 goes to the head of the list, ahead of the others, which LinkObject
    // places.
    if (d->private1) {
        d->header.next = gDisplayList ? &gDisplayList->header : nullptr;
        gDisplayList = d;
    } else if (LinkObject(reinterpret_cast<vlObjectHeader **>(&gDisplayList), &d->header) != 0) {
        // Found by a walk all the same.
        vlObjectHeader **tail = reinterpret_cast<vlObjectHeader **>(&gDisplayList);
        while (*tail) tail = &(*tail)->next;
        // The record becomes the last one, so its own link has to end the list.
        d->header.next = nullptr;
        *tail = &d->header;
    }
    if (gDisplayListMutex) UnlockMutex(gDisplayListMutex);
}

vlErrorCode CurrentWindowPicture(const vlDisplay *d, const vlMask **mask, const vlAlphaChannel **alpha) {
    *mask = d->shapeMask;
    *alpha = d->shapeAlpha;
    // The display's own shape comes first. Mask and alpha channel are looked up separately, so
    // each falls back to the picture's shown one only if the display has none.
    if (d->bgpic) {
        if (!*mask) *mask = d->bgpic->shownMask;
        if (!*alpha) *alpha = d->bgpic->shownAlpha;
    }
    return 0;
}

void CutRegion(vlDisplayRegion *r, int32_t width, int32_t height) {
    // The start is moved inside the display before the size is cut, so that what remains still
    // touches it. At a width of 640, a region at x 700 that is 50 wide moves to 639 and is cut to
    // a width of 1.
    if (r->x > width - 1) r->x = width - 1;
    if (r->y > height - 1) r->y = height - 1;
    if (r->x < 0) r->x = 0;
    if (r->y < 0) r->y = 0;
    // The sum is taken in 64 bits, because a large x and width from the options could overflow 32.
    if (int64_t(r->x) + r->width > width) r->width = width - r->x;
    if (int64_t(r->y) + r->height > height) r->height = height - r->y;
    // No region ends up empty, whatever negative or zero size was given.
    if (r->width < 1) r->width = 1;
    if (r->height < 1) r->height = 1;
}

// To the nearest integer, halves away from zero, within 32 bits.
int32_t RoundHalfUp(double v) {
    // Negative values are mirrored first, so both signs round alike: 2.5 gives 3 and -2.5 gives
    // -3.
    const double r = v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
    // Written as a negated test so that NaN also lands here; it is not above 0 and gives
    // INT32_MIN. Converting it or a value out of range to an integer would be undefined.
    if (!(r <= 2147483647.0)) return r > 0 ? INT32_MAX : INT32_MIN;
    if (r < -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(r);
}

// Scaling starts from the original regions each time, so rounding errors do not add up over
// repeated resizes.
void ScaleRegions(const vlDisplayRegion *from, vlDisplayRegion *to, int32_t count, double sx, double sy) {
    for (int32_t i = 0; i < count; i++) {
        const vlDisplayRegion &r = from[i];
        const int32_t x = RoundHalfUp(r.x * sx), y = RoundHalfUp(r.y * sy);
        // The first and last pixels are scaled and the width is taken from them. With x 10, width
        // 5 and a factor of 1.5, the region starts at 15 and its last pixel 14 goes to 21, which
        // makes 7 wide. The sum is a double, so it cannot overflow.
        to[i] = vlDisplayRegion{r.type, x, y, RoundHalfUp((double(r.x) + r.width - 1) * sx) - x + 1,
                                RoundHalfUp((double(r.y) + r.height - 1) * sy) - y + 1};
    }
}

}  // namespace

vlBGPicFill DisplayBackfill(const vlDisplay *d) {
    // Texture copy and generated flag start out empty, as they belong to the picture; callers fill
    // them in.
    vlBGPicFill fill{};
    fill.fillStyle = d->fillStyle;
    fill.fillColor = d->fillColor;
    fill.gradient = d->fillGradient;
    fill.textureBrush = d->textureBrush;
    fill.textureX = d->textureX;
    fill.textureY = d->textureY;
    return fill;
}

vlErrorCode DrawDisplayBackfill(vlVmState *state, vlBGPicFill *fill, vlBitMap *bitmap, int32_t width,
                                int32_t height, vlRawImage *raw, int32_t keepTexture) {
    // The fill goes into raw if that is given, else into the bitmap. Any style other than gradient
    // or texture is drawn as a plain colour.
    if (fill->fillStyle == FILLGRADIENT) {
        if (raw) {
            vlGradientJob job{};
            job.pixels = raw->pixels;
            job.bytesPerPixel = 4;
            job.pixelFormat = 10;
            job.width = width;
            job.height = height;
            // A raw image has no padding: its rows follow each other at exactly the width.
            job.pixelsPerRow = width;
            job.gradient = &fill->gradient;
            RenderGradient(&job);
        } else {
            DrawGradient(bitmap, 0, 0, width, height, &fill->gradient);
        }
        return 0;
    }
    if (fill->fillStyle == FILLTEXTURE) {
        vlBrush *brush = nullptr;
        // Gives the proper error for a missing brush before its bitmap is asked for.
        vlErrorCode e = FindBrush(state, &fill->textureBrush, &brush, 0);
        if (e) return e;
        vlBitMap *texture = nullptr;
        int32_t tw = 0, th = 0;
        if (!GetBrushBitMaps(nullptr, &fill->textureBrush, &texture, nullptr, nullptr, &tw, &th) || !texture)
            return ERR_FINDBRUSH;
        // The picture keeps its own copy of the texture in the fill. The new copy is made before
        // the old one is freed, so a failed copy leaves the old one in place. The tiling below
        // reads the brush's bitmap, not this copy.
        if (!keepTexture) {
            vlBitMap *copy = nullptr;
            if ((e = CopyBitMapRegion(texture, nullptr, nullptr, 0, 0, tw, th, 0, &copy, nullptr, nullptr)))
                return e;
            if (fill->textureBitMap) FreeBitMap(fill->textureBitMap);
            fill->textureBitMap = copy;
            fill->textureWidth = tw;
            fill->textureHeight = th;
        }
        if (raw) {
            // Tiling into raw memory needs the texture's pixels as memory too, and the lock also
            // tells their row length, which may differ from the texture's width.
            vlBitMapLock lock;
            if (!LockBitMap(texture, &lock)) return ERR_LOCKBMAP;
            TileBitMap(raw->pixels, 0, 0, width, height, lock.pixels, fill->textureX, fill->textureY, tw, th, 1,
                       lock.pixelsPerRow);
            UnlockBitMap(&lock);
        } else {
            TileBitMap(bitmap, 0, 0, width, height, texture, fill->textureX, fill->textureY, tw, th, 0, 0);
        }
        return 0;
    }
    const uint32_t colour = static_cast<uint32_t>(fill->fillColor);
    if (raw) {
        // The product is taken in 64 bits: 65536 by 65536 pixels would already overflow 32.
        const int64_t n = int64_t(width) * height;
        for (int64_t i = 0; i < n; i++) raw->pixels[i] = colour;
    } else {
        RectFillBitMap(bitmap, 0, 0, width, height, colour);
    }
    return 0;
}

int32_t CmdCreateDisplay(vlVmState *state) {
    CheckArgCount(state, 1, 2);
    int32_t isNil = 0;
    const int32_t id = GetArgNumberOrNil(state, 1, &isNil);
    const bool hasTable = VmGetTop(state) >= 2 && VmType(state, 2) != VM_TNIL;
    if (hasTable) CheckArgTable(state, 2);
    // 1.
    if (!isNil) {
        vlObjectRef ref{id, nullptr};
        vlDisplay *old = nullptr;
        // A display under the same number is replaced, if it may be freed. It is removed before
        // the options are read, so an error in them later does not bring it back.
        if (FindDisplay(&ref, &old) == 0) {
            vlErrorCode e = CheckDisplayFreeable(old);
            if (!e) e = RemoveDisplay(state, &ref);
            if (e) return e;
        }
    }
    // 2.
    vlPendingDisplay pending{state, static_cast<vlDisplay *>(AllocMemory(sizeof(vlDisplay), 1))};
    vlDisplay *d = pending.display;
    if (!d) return ERR_MEM;
    SetDisplayDefaults(d);
    // 3.
    bool pictureGiven = false;
    if (hasTable) {
        int32_t explicitScale = 0;
        vlErrorCode e = ParseDisplayOptions(state, 2, d, 1, &explicitScale);
        if (e) return e;
        // The options put a picture into the record if they name one; step 5 then makes none.
        pictureGiven = d->bgpic != nullptr;
        int32_t v = 0, found = 0;
        if (GetTableFieldNumber(state, 2, "hidden", &v, &found) && v) d->flags |= DISPF_HIDDEN;
        if (GetTableFieldNumber(state, 2, "layers", &v, &found) && v) d->flags |= DISPF_LAYERS;
        GetTableFieldNumber(state, 2, "private1", &d->private1, &found);
        GetTableFieldNumber(state, 2, "private2", &d->private2, &found);
        GetTableFieldNumber(state, 2, "private3", &d->private3, &found);
    } else {
        // No options are parsed in this case, so the fill style is set here to a plain colour.
        d->fillStyle = FILLCOLOR;
    }
    // 4.
    d->layersOn = d->layerScale || (d->flags & DISPF_LAYERS) ? 1 : 0;
    if (!d->autoScale && !d->layerScale) {
        d->scaleWidth = d->scaleHeight = 0;
        d->letterboxLeft = d->letterboxTop = d->letterboxRight = d->letterboxBottom = 0;
    }
    // 5.
    if (!pictureGiven) {
        // Runs while width and height are still the unscaled size, since step 6 replaces them with
        // the window's.
        vlErrorCode e = MakeOwnPicture(state, d, id, !isNil);
        if (e) return e;
    }
    // Kept for the text cursor, which works in the picture's width: a display of 640 scaled to
    // 1280 has d->width at 1280 after step 6, but the cursor is reset for 640.
    const int32_t pictureWidth = d->width;
    // 6.
    if ((d->autoScale || d->layerScale) && d->scaleWidth && d->scaleHeight) {
        d->width = d->scaleWidth;
        d->height = d->scaleHeight;
    }
    // 7.
    ResetDisplayTextCursor(d, pictureWidth);
    // 8.
    if (!PreloadActive(state)) {
        vlErrorCode e = InitDisplayScaling(state, d);
        if (e) return e;
    }
    // 9.
    if (AllocWindowState(state, d) != 0) return ERR_MEM;
    d->mutex = NewMutex();
    if (!d->mutex) return ERR_SEMAPHORE;
    // 10.
    d->header.type = OBJ_DISPLAY;
    // A display made with nil is known by its own address as the handle and has the id 0. A
    // numbered one has a null handle, so a reference matches by one of the two.
    d->header.id = isNil ? 0 : id;
    d->header.handle = isNil ? d : nullptr;
    // The guard lets go just before the list takes the record over. No step after this can fail,
    // so the display is neither freed while linked nor lost.
    pending.display = nullptr;
    LinkDisplay(d);
    // 11.
    if (!isNil) return 0;
    // Only a display made with nil returns a value, since the caller has no other way to refer to
    // it.
    VmPushLightUserdata(state, d);
    return 1;
}

int32_t CmdFreeDisplay(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    vlObjectRef ref = GetArgObjectRef(state, 1);
    vlDisplay *d = nullptr;
    vlErrorCode e = FindDisplay(&ref, &d);
    if (!e) e = CheckDisplayFreeable(d);
    if (!e) e = RemoveDisplay(state, &ref);
    return e;
}

int32_t CmdSelectDisplay(vlVmState *state) {
    CheckArgCount(state, 1, 2);
    vlDisplay *d = nullptr;
    vlErrorCode e = FindDisplayArg(state, 1, &d);
    if (e) return e;
    MakeCurrentDisplay(state, d, GetArgIntegerOpt(state, 2, 0));
    return 0;
}

void DisplayScreenRect(const vlDisplay *d, int32_t wholeScreen, int32_t rect[4]) {
    // The rectangle is left, top, width and height. With private1 set the display is placed on the
    // whole screen from 0, 0; otherwise the area may start elsewhere.
    if (wholeScreen || d->private1) {
        rect[0] = rect[1] = 0;
        rect[2] = static_cast<int32_t>(QueryAttr(nullptr, 14));
        rect[3] = static_cast<int32_t>(QueryAttr(nullptr, 15));
        return;
    }
    QueryAttr(rect, 23);
}

void ResolveDisplayPosition(vlDisplay *d) {
    int32_t rect[4];
    DisplayScreenRect(d, 0, rect);
    const int32_t x = ResolveX(d->x, d->width + d->borderWidth, rect[2], 0.0);
    const int32_t y = ResolveY(d->y, d->height + d->borderHeight, rect[3], 0.0);
    // A value that ResolveX or ResolveY changed was a special one, computed from the area's size
    // alone, so the area's start is added. If y resolves to 250 and the area starts at 30, it
    // becomes 280. A plain coordinate comes back unchanged and gets no offset.
    if (x != d->x) d->x = x + rect[0];
    if (y != d->y) d->y = y + rect[1];
}

void PrepareDisplayRegions(vlDisplay *d) {
    const bool scaled = (d->autoScale || d->layerScale) && d->scaleWidth && d->scaleHeight;
    const double sx = scaled ? d->scaleX : 1.0, sy = scaled ? d->scaleY : 1.0;
    // Regions that were not given are scaled with a count of 0, which leaves the arrays to the
    // defaults below.
    ScaleRegions(d->dragRegionsOrig, d->dragRegions, d->dragRegionsGiven ? d->dragRegionCount : 0, sx, sy);
    ScaleRegions(d->sizeRegionsOrig, d->sizeRegions, d->sizeRegionsGiven ? d->sizeRegionCount : 0, sx, sy);
    // By default the top 15 rows drag the window and the lower right 10 by 10 pixels size it: at
    // 640x480 that corner starts at 630, 470. These are window pixels and are not scaled.
    if (!d->dragRegionsGiven) {
        d->dragRegions[0] = vlDisplayRegion{OBJ_BOX, 0, 0, d->width, 15};
        d->dragRegionCount = 1;
    }
    if (!d->sizeRegionsGiven) {
        d->sizeRegions[0] = vlDisplayRegion{OBJ_BOX, d->width - 10, d->height - 10, 10, 10};
        d->sizeRegionCount = 1;
    }
    // Cutting comes last so that it covers scaled and default regions alike. In a window 6 wide
    // the default sizing corner starts at -4; it moves to 0 and is cut to a width of 6.
    for (int32_t i = 0; i < d->dragRegionCount; i++) CutRegion(&d->dragRegions[i], d->width, d->height);
    for (int32_t i = 0; i < d->sizeRegionCount; i++) CutRegion(&d->sizeRegions[i], d->width, d->height);
}

vlErrorCode OpenDisplayCore(vlVmState *state, vlDisplay *d, int32_t activate) {
    // 2.
    const vlMask *mask = nullptr;
    const vlAlphaChannel *alpha = nullptr;
    // The flag has to be set before GetWindowBorders, because the position and the size check
    // below include the borders.
    if (d->bgpic && (d->bgpic->shownMask || d->bgpic->shownAlpha)) d->flags |= DISPF_BORDERLESS;
    // 3.
    GetWindowBorders(d);
    // 4, 6.
    PrepareDisplayRegions(d);
    // 1, 5.
    ResolveDisplayPosition(d);
    // 7.
    if (!CheckWindowSize(d, d->width + d->borderWidth, d->height + d->borderHeight)) {
        // Two 32-bit numbers take at most 11 characters each, so with the x and the terminator 24
        // are enough.
        char size[32];
        std::snprintf(size, sizeof size, "%dx%d", d->width, d->height);
        SetErrorArgString(size);
        return ERR_DISPLAYSIZE;
    }
    // 8.
    CurrentWindowPicture(d, &mask, &alpha);
    vlErrorCode e = OpenDisplayWindow(d, activate, mask, alpha);
    // A failure up to here leaves the display marked as closed, because the state is set only once
    // there is a window.
    if (e) return e;
    // 9.
    d->windowState = DISPSTATE_OPEN;
    d->active = activate ? 1 : 0;
    // The watches need the window, so handlers installed while the display was closed take effect
    // only now.
    if (d->handlers[DH_ONDROPFILE].function != -1 && (e = UpdateDropFileWatch(d))) return e;
    if (d->handlers[DH_CLIPBOARDCHANGE].function != -1 && (e = UpdateClipboardWatch(d))) return e;
    // 10. Blanked, or the pointer set with SetPointer, or the window's own.
    if (((d->flags & DISPF_HIDEPOINTER) && (gScreenModeSwitched || (d->flags & DISPF_FAKEFULLSCREEN))) ||
        d->pointerHidden)
        BlankWindowPointer(d);
    else
        ShowDisplayPointer(d);
    // 11.
    RefreshDisplay(state, d, 0x80);
    return 0;
}

void CloseDisplayCore(vlDisplay *d, vlDisplay *windowOwner) {
    // The window may belong to another display, whose window is then closed, but the input, state
    // and activity that are reset are those of d.
    CloseDisplayWindow(windowOwner ? windowOwner : d);
    ResetDisplayInput(d);
    d->windowState = DISPSTATE_CLOSED;
    d->active = 0;
}

int32_t CmdOpenDisplay(vlVmState *state) {
    CheckArgCount(state, 1, 2);
    vlDisplay *d = nullptr;
    vlErrorCode e = FindDisplayArg(state, 1, &d);
    if (e) return e;
    const int32_t stayNotCurrent = GetArgIntegerOpt(state, 2, 0);
    if (d->windowState != DISPSTATE_CLOSED) return ERR_WRONGUSAGE;
    if ((e = OpenDisplayCore(state, d, (d->flags & DISPF_ACTIVE) ? 1 : 0))) return e;
    // The display becomes the current one only after it opened, so a failed opening leaves the
    // selection alone.
    if (!stayNotCurrent) MakeCurrentDisplay(state, d, 1);
    return 0;
}

int32_t CmdCloseDisplay(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    vlDisplay *d = nullptr;
    vlErrorCode e = FindDisplayArg(state, 1, &d);
    if (e) return e;
    if (d->windowState == DISPSTATE_CLOSED) return ERR_WRONGUSAGE;
    // The check is made in the command, not in CloseDisplayCore, so ApplyDisplayChanges can close
    // and reopen the window without it.
    if (IsVideoOnDisplay(d, nullptr)) return ERR_VIDATTACHED;
    CloseDisplayCore(d, nullptr);
    return 0;
}
