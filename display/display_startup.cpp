// The start-up of the displays, the full-screen size and the backdrop.
#include <algorithm>

#include "display/bgpic/bgpic_pictures.h"
#include "display/bgpic/bgpic_record.h"
#include "display/brush/brush_record.h"
#include "display/display_hooks.h"
#include "display/display_library.h"
#include "display/display_list.h"
#include "display/display_seams.h"
#include "display/graphics/blit_core.h"
#include "display/layers/redraw.h"
#include "display/x11/x11_window.h"
#include "imaging/blit.h"
#include "imaging/clip.h"
#include "imaging/positions.h"
#include "platform/linux/log.h"
#include "platform/linux/requester.h"
#include "runtime/core/applet.h"
#include "runtime/core/errors.h"
#include "runtime/core/messages.h"
#include "runtime/core/preload_pass.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/core/settings.h"
#include "runtime/vm/vm_api.h"

namespace {

// The backdrop block of the applet's settings.
vlBackdrop BackdropOf(const vlDisplaySettings &s) {
    // Starts from zeros. The title bar choice is not copied here, because OpenFirstDisplay may
    // still change it and fills it in just before the backdrop is made.
    vlBackdrop b{};
    b.kind = s.backfill.type;
    b.startColor = s.backfill.startColor;
    b.endColor = s.backfill.endColor;
    b.pictureX = s.backfill.pictureX;
    b.pictureY = s.backfill.pictureY;
    b.brushId = s.backfill.brushId;
    b.scalePicture = s.backfill.scalePicture;
    b.transparency = s.backfill.transparentColor;
    b.brushFile = s.backfill.brushFile;
    return b;
}

// A black backdrop behind a display that covers the screen.
void BlackBackdrop(vlBackdrop *b) {
    // Replaces whatever backfill the settings asked for. The brush and position fields may keep
    // their old values, since a plain colour backdrop does not read them.
    b->kind = BACKFILL_COLOR;
    b->startColor = 0;
    b->endColor = -1;
}

}  // namespace

// Display 1 must exist already. The steps settle the display mode, switch the screen, convert
// preloaded objects, build the backdrop and then open the windows. The first error ends the
// start-up and is returned; nothing done up to then is undone here.
vlErrorCode OpenFirstDisplay(vlVmState *state, vlAppletRecord *record, vlRunSettings *) {
    // 1.
    vlObjectRef one{1, nullptr};
    vlDisplay *first = nullptr;
    vlErrorCode e = FindDisplay(&one, &first);
    if (e) return e;
    // Stands in when there is no applet record: a window, with no screen size or depth given. The
    // later writes to settings then land in this local and are lost, whereas with a record they
    // stay in it for later readers.
    vlDisplaySettings none{};
    none.displayMode = DISPMODE_WINDOW;
    none.screenWidth = none.screenHeight = none.depth = -1;
    none.hideTitleBar = -1;
    vlDisplaySettings &settings = record ? record->display : none;
    vlBackdrop backdrop = BackdropOf(settings);
    // 2.
    int32_t mode = settings.displayMode == 0 ? 1 : settings.displayMode;
    // A desktop display is a window without a backdrop. Its flags are assigned, not added, so
    // earlier style bits such as hidden or sizeable are dropped, and the active bit makes it a
    // candidate for the current display in step 11.
    if (record && record->desktopFlag) {
        if (first->autoScale || first->layerScale) return ERR_DDAUTOSCALE;
        mode = 1;
        backdrop.kind = BACKFILL_NONE;
        first->flags = DISPF_BORDERLESS | DISPF_FIXED | DISPF_NOMODESWITCH | DISPF_NOHIDE | DISPF_ACTIVE;
    } else {
        // 3.
        if (mode == 3)
            mode = ShowMessageBox(first->title, CatalogText(MSG_SELECTDISPLAYMODE), CatalogText(MSG_DISPLAYMODECHOICES),
                                  0) == 1
                       ? 2
                       : 1;
        // Mode 3 has become 2 or 1 by now: answer 1 in the message box gives 2 and enters here,
        // any other answer gives 1 and leaves the display's style alone.
        if (mode == 2 || mode == 4) {
            BlackBackdrop(&backdrop);
            settings.hideTitleBar = 1;
            first->flags |= DISPF_BORDERLESS | DISPF_FIXED;
            gFullScreenChosen = 1;
        } else if (mode == 6) {
            // The fake full screen gets the same look as a real one, but goes on as mode 1, so
            // step 4 does not switch the screen mode.
            BlackBackdrop(&backdrop);
            settings.hideTitleBar = 1;
            first->flags |= DISPF_BORDERLESS | DISPF_FIXED | DISPF_FAKEFULLSCREEN;
            mode = 1;
        }
    }
    // Stores the settled mode, so the record no longer holds 0, 3 or 6.
    settings.displayMode = mode;
    // 4.
    if (mode != 1) {
        int32_t width = first->width, height = first->height, word = mode;
        ChooseVideoMode(state, first, &width, &height, &word);
        if ((e = SwitchVideoMode(width, height, first))) return e;
        // Set after a successful switch, so a failed one does not count as a held mode.
        gScreenModeSwitched = 1;
    }
    // 5.
    StatusMessage(CatalogText(MSG_PREPARINGDISPLAY), nullptr, 1);
    // 6. What the preload list loaded before any window existed.
    if ((e = MakePendingBrushBitMaps(0))) return e;
    if ((e = MakePendingBGPicBitMaps(state))) return e;
    if ((e = ConvertPreloadedAnims(state))) return e;
    if ((e = ConvertPreloadedSprites())) return e;
    if ((e = ConvertPendingFontBitmaps(state))) return e;
    // 7.
    if (backdrop.kind != BACKFILL_NONE) {
        // Both -1 (not given) and 0 keep the title bar; just a positive value hides it.
        backdrop.hideTitleBar = settings.hideTitleBar > 0 ? 1 : 0;
        if ((e = CreateBackdropDisplay(state, &backdrop))) return e;
    }
    // 8.
    StatusDone();
    // The tag is read before it is set to 1 below: a run that was quiet from the start skips the
    // log line, and each run is quiet afterwards.
    int32_t quiet = 0;
    GetRuntimeTag(state, VL_TAG_QUIET, &quiet);
    if (!quiet) LogPrintf("%s\n", CatalogText(MSG_ANDACTION));
    CloseStartupOutput();
    SetRuntimeTag(state, VL_TAG_QUIET, 1);
    // 9. The desktop behind display 1: as much of it as the picture holds.
    if (record && record->desktopFlag) {
        // The grab has to come before step 10 opens the windows, or they would be in the picture.
        // No backdrop is in the way either, as the desktop case has set its kind to none.
        gDesktopPicture = GrabScreenArea(0, 0, static_cast<int32_t>(QueryAttr(nullptr, 14)),
                                         static_cast<int32_t>(QueryAttr(nullptr, 15)));
        if (!gDesktopPicture) return ERR_MEM;
        vlBitMap *picture = first->bgpic ? first->bgpic->shownBitMap : nullptr;
        if (picture) {
            // The smallest of the three sizes wins: a 1920 x 1080 desktop, an 800 x 600 picture
            // and a 640 x 480 display copy 640 x 480 pixels from the top left corner.
            const int32_t w = std::min({gDesktopPicture->width, picture->width, first->width});
            const int32_t h = std::min({gDesktopPicture->height, picture->height, first->height});
            if (w > 0 && h > 0) BltBitMap(gDesktopPicture, 0, 0, picture, 0, 0, w, h, 0);
        }
    }
    // 10.
    for (vlDisplay *d = gDisplayList; d; d = NextDisplay(d))
        if ((e = InitDisplayScaling(state, d))) return e;
    // A loop of its own, so that the scaling of all displays, hidden ones included, is set up
    // before the first window opens. Hidden displays stay closed here.
    for (vlDisplay *d = gDisplayList; d; d = NextDisplay(d)) {
        if (d->flags & DISPF_HIDDEN) continue;
        if ((e = OpenDisplayCore(state, d, (d->flags & DISPF_ACTIVE) ? 1 : 0))) return e;
    }
    // 11.
    vlDisplay *current = nullptr;
    // The first display in list order that is active and not hidden becomes current. If there is
    // none, display 1 is taken, even when it is hidden.
    for (vlDisplay *d = gDisplayList; d && !current; d = NextDisplay(d))
        if ((d->flags & DISPF_ACTIVE) && !(d->flags & DISPF_HIDDEN)) current = d;
    if (current) MakeCurrentDisplay(state, current, 0);
    else MakeCurrentDisplay(state, first, 1);
    // Has to follow MakeCurrentDisplay, because it reads gCurrentDisplay.
    gCurrentOutputTarget = gCurrentDisplay->bgpic;
    return 0;
}

void PreloadScreenSize(int32_t *width, int32_t *height) {
    *width = static_cast<int32_t>(QueryAttr(nullptr, 14));
    *height = static_cast<int32_t>(QueryAttr(nullptr, 15));
}

// Gives the display's size with its frame unless the settings name a screen that holds it. With an
// 800 x 600 display and a frame of 8 x 30, a 1024 x 768 setting gives 1024 x 768; 800 x 600 makes
// the display borderless and gives 800 x 600; 640 x 480 is too small and gives 808 x 630. The call
// can thus change both the display's flags and the settings.
int32_t GetFullScreenSize(vlVmState *state, vlDisplay *d, int32_t *width, int32_t *height) {
    GetWindowBorders(d);
    const int32_t outerWidth = d->width + d->borderWidth, outerHeight = d->height + d->borderHeight;
    *width = outerWidth;
    *height = outerHeight;
    vlAppletRecord *record = GetAppletRecord(state);
    if (!record) return 0;
    vlDisplaySettings &s = record->display;
    if (s.depth == -1) s.depth = static_cast<int32_t>(QueryAttr(nullptr, 5));
    // One -1 is enough to ignore both sizes, and the outer size stands. The depth has been filled
    // in by then.
    if (s.screenWidth == -1 || s.screenHeight == -1) return 0;
    // 0 means the size of the present screen; it is written back, so later calls find real
    // numbers.
    if (s.screenWidth == 0) s.screenWidth = static_cast<int32_t>(QueryAttr(nullptr, 14));
    if (s.screenHeight == 0) s.screenHeight = static_cast<int32_t>(QueryAttr(nullptr, 15));
    if (s.screenWidth >= outerWidth && s.screenHeight >= outerHeight) {
        *width = s.screenWidth;
        *height = s.screenHeight;
    } else if (!(d->flags & DISPF_BORDERLESS) && s.screenWidth >= d->width && s.screenHeight >= d->height) {
        // Without its frame the display fits.
        d->flags |= DISPF_BORDERLESS;
        // The frame sizes in the display were taken with the frame on, so they are taken again
        // after the style change.
        GetWindowBorders(d);
        *width = s.screenWidth;
        *height = s.screenHeight;
    }
    return 0;
}

namespace {

// The one result of a call by name: its handle (or id) in *out, popped.
vlErrorCode TakeHandle(vlVmState *state, int32_t top, vlErrorCode e, vlObjectRef *out) {
    // On an error, or when the call left nothing on the stack, *out keeps its old value. The stack
    // goes back to top in each case, so callers must take top before they push anything.
    if (e == 0 && VmGetTop(state) > top) {
        if (VmType(state, -1) == VM_TLIGHTUSERDATA) *out = vlObjectRef{0, VmToUserdata(state, -1)};
        else *out = vlObjectRef{static_cast<int32_t>(VmToNumber(state, -1)), nullptr};
    }
    VmSetTop(state, top);
    return e;
}

// The table must be on top of the stack: the name and the value pushed above it put it at -3.
void SetTableNumber(vlVmState *state, const char *name, int32_t value) {
    VmPushString(state, name);
    VmPushNumber(state, value);
    VmSetTable(state, -3);
}

// Step 2: the backdrop's brush, loaded from its file or copied.
vlErrorCode MakeBackdropBrush(vlVmState *state, const vlBackdrop *b, int32_t screenWidth, int32_t screenHeight) {
    const int32_t top = VmGetTop(state);
    vlErrorCode e;
    // A file name goes before a brush id; the id is used when the name is null or empty.
    if (b->brushFile && b->brushFile[0]) {
        int32_t quiet = 0;
        GetRuntimeTag(state, VL_TAG_QUIET, &quiet);
        SetRuntimeTag(state, VL_TAG_QUIET, 1);
        if (b->kind == BACKFILL_PICTURE)
            e = CallCommandByName(state, "LoadBrush", 1, 3, CALLARG_NIL, CALLARG_STRING, b->brushFile,
                                  CALLARG_INT32, b->transparency);
        else
            e = CallCommandByName(state, "LoadBrush", 1, 2, CALLARG_NIL, CALLARG_STRING, b->brushFile);
        // Restored before the error is looked at, so a failed load does not leave the run quiet.
        SetRuntimeTag(state, VL_TAG_QUIET, quiet);
    } else {
        e = CallCommandByName(state, "CopyBrush", 1, 2, CALLARG_INT32, b->brushId, CALLARG_NIL);
    }
    if ((e = TakeHandle(state, top, e, &gBackdropBrush))) return e;
    // A texture keeps its size, as it is tiled; a picture is stretched if asked, to the height
    // that is left below the title bar. The brush scaled is the one just stored in gBackdropBrush.
    if (b->kind == BACKFILL_PICTURE && b->scalePicture) {
        e = CallCommandByName(state, "ScaleBrush", 0, 3, CALLARG_OBJECTREF, &gBackdropBrush, CALLARG_INT32,
                              screenWidth, CALLARG_INT32, screenHeight);
        VmSetTop(state, top);
    }
    return e;
}

// Step 3: the backdrop's picture.
vlErrorCode MakeBackdropPicture(vlVmState *state, const vlBackdrop *b, int32_t w, int32_t h) {
    const int32_t top = VmGetTop(state);
    vlErrorCode e;
    // A picture backdrop with an end colour gets a gradient behind its brush. Without one it gets
    // its start colour, or black (0) if that is -1 too.
    const bool gradient = b->kind == BACKFILL_GRADIENT || (b->kind == BACKFILL_PICTURE && b->endColor != -1);
    if (gradient)
        e = CallCommandByName(state, "CreateGradientBGPic", 1, 6, CALLARG_NIL, CALLARG_INT32, 0, CALLARG_INT32,
                              b->startColor, CALLARG_INT32, b->endColor, CALLARG_INT32, w, CALLARG_INT32, h);
    else if (b->kind == BACKFILL_TEXTURE)
        e = CallCommandByName(state, "CreateTexturedBGPic", 1, 4, CALLARG_NIL, CALLARG_OBJECTREF, &gBackdropBrush,
                              CALLARG_INT32, w, CALLARG_INT32, h);
    else
        e = CallCommandByName(state, "CreateBGPic", 1, 4, CALLARG_NIL, CALLARG_INT32, w, CALLARG_INT32, h,
                              CALLARG_INT32,
                              b->kind == BACKFILL_PICTURE && b->startColor == -1 ? 0 : b->startColor);
    return TakeHandle(state, top, e, &gBackdropBGPic);
}

// Step 4: the brush put into the picture at its position.
vlErrorCode PlaceBackdropBrush(vlVmState *state, const vlBackdrop *b, int32_t w, int32_t h) {
    vlBitMap *bitmap = nullptr;
    vlMask *mask = nullptr;
    int32_t bw = 0, bh = 0;
    // Needs the brush of step 2 and the picture of step 3. A brush that is found but has no bitmap
    // counts as not found.
    if (!GetBrushBitMaps(nullptr, &gBackdropBrush, &bitmap, &mask, nullptr, &bw, &bh) || !bitmap)
        return ERR_FINDBRUSH;
    vlBGPic *p = nullptr;
    vlErrorCode e = FindBGPic(state, &gBackdropBGPic, &p, 0);
    if (e) return e;
    int32_t sx = 0, sy = 0, width = bw, height = bh;
    int32_t tx = ResolveX(b->pictureX, bw, w, 0.0), ty = ResolveY(b->pictureY, bh, h, 0.0);
    // The offsets and sizes go in by address; from here on they describe the part of the brush
    // that is copied, not the whole brush.
    ClipBltRect(nullptr, &sx, &sy, &tx, &ty, &width, &height, bw, bh, p->shownWidth, p->shownHeight, 0);
    // A brush that lies wholly outside is no error; the picture then stays as step 3 made it.
    if (width < 1 || height < 1) return 0;
    if (mask) BltMask(bitmap, sx, sy, p->shownBitMap, tx, ty, width, height, mask);
    else BltBitMap(bitmap, sx, sy, p->shownBitMap, tx, ty, width, height, 0);
    return 0;
}

}  // namespace

// The brush must exist before the picture, which may be textured with it, and the picture before
// the display that shows it. Each step leaves its result in a global that the next one reads, and
// an error keeps the globals set so far.
vlErrorCode CreateBackdropDisplay(vlVmState *state, const vlBackdrop *b) {
    // 1.
    const int32_t screenWidth = static_cast<int32_t>(QueryAttr(nullptr, 14));
    int32_t screenHeight = static_cast<int32_t>(QueryAttr(nullptr, 15));
    int32_t titleBar = 0;
    if (!b->hideTitleBar) {
        titleBar = static_cast<int32_t>(QueryAttr(nullptr, 22));
        // With a screen 1080 high and a title bar of 30, the picture is 1050 high and the display
        // starts at y 30, so it ends at the screen's lower edge.
        screenHeight -= titleBar;
    }
    vlErrorCode e;
    // 2.
    if ((b->kind == BACKFILL_TEXTURE || b->kind == BACKFILL_PICTURE) &&
        (e = MakeBackdropBrush(state, b, screenWidth, screenHeight)))
        return e;
    // 3, 4.
    if ((e = MakeBackdropPicture(state, b, screenWidth, screenHeight))) return e;
    if (b->kind == BACKFILL_PICTURE && (e = PlaceBackdropBrush(state, b, screenWidth, screenHeight))) return e;
    // 5. The backdrop stands first in the list and covers the screen.
    const int32_t top = VmGetTop(state);
    // The command is fetched from the script globals under its lower-case name and called there
    // with two arguments, nil for the id and a table of options.
    VmPushString(state, "createdisplay");
    VmGetTable(state, VM_GLOBALS_INDEX);
    if (VmType(state, -1) != VM_TFUNCTION) {
        VmSetTop(state, top);
        return SetErrorArgString("CreateDisplay"), ERR_UNKNOWNCMD;
    }
    VmPushNil(state);
    VmNewTable(state);
    SetTableNumber(state, "y", titleBar);
    SetTableNumber(state, "borderless", 1);
    SetTableNumber(state, "fixed", 1);
    VmPushString(state, "bgpic");
    // TakeHandle stored either a handle or a number, and the picture is handed on in the same
    // form.
    if (gBackdropBGPic.handle) VmPushLightUserdata(state, gBackdropBGPic.handle);
    else VmPushNumber(state, gBackdropBGPic.id);
    VmSetTable(state, -3);
    SetTableNumber(state, "hidepointer", 1);
    // Marks the new display as the backdrop in its record.
    SetTableNumber(state, "private1", 1);
    e = VmCall(state, 2, 1);
    return TakeHandle(state, top, e, &gBackdropDisplay);
}
