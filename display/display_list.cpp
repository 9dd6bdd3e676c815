// The display list, the current display, and freeing displays.
#include "display/display_list.h"

#include <cstring>

#include "display/bgpic/bgpic_record.h"
#include "display/display_hooks.h"
#include "display/display_seams.h"
#include "display/render/output_target.h"
#include "libs/event/event_buttons.h"
#include "libs/event/event_queue.h"
#include "display/graphics/async_draws.h"
#include "display/x11/x11_window.h"
#include "imaging/async_draw.h"
#include "imaging/bitmap.h"
#include "platform/linux/memory.h"
#include "platform/linux/mutex.h"
#include "platform/linux/thread.h"
#include "platform/linux/x11_platform.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/core/object_data.h"
#include "runtime/vm/vm_aux.h"

// Keeps the linked list of displays, the current display and the picture that drawing goes to, and
// looks up, switches and frees displays. Commands reach a display through FindDisplay or
// CurrentDisplayOrError; MakeCurrentDisplay sets gCurrentDisplay and gCurrentOutputTarget
// together, so the two stay in step. Freeing runs in a fixed order: unlink, DestroyDisplay,
// ForgetDisplayEvents, then the record itself. RemoveDisplay does not ask CheckDisplayFreeable, so
// its callers must rule out a display that is current or in use.
vlDisplay *gDisplayList = nullptr;
vlMutex *gDisplayListMutex = nullptr;
vlDisplay *gCurrentDisplay = nullptr;
vlBGPic *gCurrentOutputTarget = nullptr;
int32_t gScreenModeSwitched = 0;
int32_t gFullScreenChosen = 0;
vlObjectRef gBackdropDisplay = {0, nullptr}, gBackdropBGPic = {0, nullptr}, gBackdropBrush = {0, nullptr};
vlBitMap *gDesktopPicture = nullptr;

namespace {

vlObjectHeader **ListHead() { return reinterpret_cast<vlObjectHeader **>(&gDisplayList); }

void ReleaseSlot(vlVmState *state, int32_t *reference) {
    // -1 marks an empty slot, so releasing twice does no harm. Without a state the registry is
    // left alone and just the field is reset.
    if (*reference != -1 && state) VmUnref(state, VM_REGISTRY_INDEX, *reference);
    *reference = -1;
}

}  // namespace

vlErrorCode FindDisplay(const vlObjectRef *ref, vlDisplay **out) {
    *out = nullptr;
    for (vlDisplay *d = gDisplayList; d; d = NextDisplay(d)) {
        // Id and handle must both match: the reference {3, nullptr} finds the display with id 3
        // and no handle, not one that has a handle.
        if (d->header.handle == ref->handle && d->header.id == ref->id) {
            *out = d;
            return 0;
        }
    }
    if (ref->handle) return ERR_FINDARRAY;
    SetErrorArgNumber(ref->id);
    return ERR_FINDDISPLAY;
}

vlErrorCode CurrentDisplayOrError(vlDisplay **out) {
    *out = gCurrentDisplay;
    // A current display without a picture counts as no display, so after a 0 result callers can
    // use bgpic without a check.
    if (*out && (*out)->bgpic) return 0;
    SetErrorArgNumber(1);
    return ERR_FINDDISPLAY;
}

vlErrorCode FindDisplayArg(vlVmState *state, int32_t index, vlDisplay **out) {
    vlObjectRef ref = GetArgObjectRef(state, index);
    return FindDisplay(&ref, out);
}

void MakeCurrentDisplay(vlVmState *state, vlDisplay *display, int32_t noFocus) {
    // Choosing the current display again changes nothing: a selection on it stays open and its
    // window is not given the focus.
    if (display == gCurrentDisplay) return;
    vlDisplay *current = gCurrentDisplay;
    if (current && current->outputKind != OUTPUT_DISPLAY && !current->doubleBuffer)
        RestoreOutputTarget(state, current, 0);
    if (!noFocus && display->windowState == DISPSTATE_OPEN) ActivateWindow(display);
    gCurrentDisplay = display;
    gCurrentOutputTarget = display->doubleBuffer ? display->doubleBufferDescriptor : display->bgpic;
}

int32_t IsOnlyDisplay(const vlDisplay *display) {
    const vlDisplay *first = gDisplayList;
    if (!first) return 0;
    const vlDisplay *second = NextDisplay(first);
    if (first == display && !second) return 1;
    // In a list of backdrop and A, A yields 1 and the backdrop 0. Without private1 on the first
    // record, a list of two yields 0 for both.
    return first->private1 && second == display && !NextDisplay(second) ? 1 : 0;
}

void SaveDisplayCursor(vlDisplay *d, int32_t targetKind, int32_t targetWidth) {
    // A second save before the restore would overwrite the display's own cursor and margins with
    // those of the selected target.
    if (d->outputSaved) return;
    d->outputSaved = 1;
    d->savedLayersOn = d->layersOn;
    if (targetKind != OUTPUT_BGPIC) d->layersOn = 0;
    d->savedCursorX = d->cursorX;
    d->savedCursorY = d->cursorY;
    d->savedMarginLeft = d->marginLeft;
    d->savedMarginRight = d->marginRight;
    d->cursorX = d->cursorY = 0;
    d->marginLeft = 0;
    // Margins are inclusive: a target 640 wide gets 0 to 639.
    d->marginRight = targetWidth - 1;
}

void RestoreDisplayCursor(vlDisplay *d) {
    // There is no check that anything was saved, so this must follow SaveDisplayCursor; otherwise
    // stale values replace the live cursor, margins and layer state.
    d->outputSaved = 0;
    d->layersOn = d->savedLayersOn;
    d->cursorX = d->savedCursorX;
    d->cursorY = d->savedCursorY;
    d->marginLeft = d->savedMarginLeft;
    d->marginRight = d->savedMarginRight;
}

void ResetDisplayTextCursor(vlDisplay *d, int32_t width) {
    // While outputSaved is set, the live fields belong to the selected target. A reset written
    // there would disturb that target and be lost at RestoreDisplayCursor.
    if (d->outputSaved) {
        d->savedCursorX = d->savedCursorY = d->savedMarginLeft = 0;
        d->savedMarginRight = width - 1;
    } else {
        d->cursorX = d->cursorY = d->marginLeft = 0;
        d->marginRight = width - 1;
    }
}

void ResetDisplayInput(vlDisplay *d) {
    std::memset(d->keyStates, 0, sizeof d->keyStates);
    d->leftButton = d->rightButton = d->middleButton = 0;
    ResetInputState(d);
    if (d->bgpic) ResetButtonStates(d->bgpic->buttons);
}

vlErrorCode CheckDisplayFreeable(const vlDisplay *d) {
    // The order of the tests decides which error is reported when several reasons apply.
    if (d == gCurrentDisplay) return ERR_FREEADISPLAY;
    if (IsDisplayUsedByAsyncDraw(d)) return ERR_ADFFREEDISP;
    if (d->satellites) return ERR_SATFREEDISP;
    if (IsVideoOnDisplay(const_cast<vlDisplay *>(d), nullptr)) return ERR_VIDATTACHED;
    return 0;
}

void DestroyDisplay(vlVmState *state, vlDisplay *d, int32_t atExit) {
    // 1.
    if (d->windowState != DISPSTATE_CLOSED) {
        CloseDisplayWindow(d);
        // Must come before step 2, because it reaches the button states through bgpic, which is
        // NULL from then on.
        ResetDisplayInput(d);
        d->windowState = DISPSTATE_CLOSED;
        d->active = 0;
    }
    // 2.
    if (!atExit && d->ownsBGPic && d->bgpic) {
        vlObjectRef ref{d->bgpic->header.id, d->bgpic->header.handle};
        vlBGPic *picture = d->bgpic;
        // The display and the output target let go of the picture before it is freed, so neither
        // keeps a dangling pointer. At exit an owned picture is not freed here.
        d->bgpic = nullptr;
        if (gCurrentOutputTarget == picture) gCurrentOutputTarget = nullptr;
        FreeBGPicById(state, &ref, 0);
    }
    d->bgpic = nullptr;
    // 3.
    vlBitMap **bitmaps[] = {&d->canvas, &d->composite, &d->frontBuffer, &d->backBuffer};
    for (vlBitMap **b : bitmaps) {
        if (*b) FreeBitMap(*b);
        *b = nullptr;
    }
    FreeMask(d->shapeMask);
    FreeAlphaChannel(d->shapeAlpha);
    d->shapeMask = nullptr;
    d->shapeAlpha = nullptr;
    FreeWindowState(d);
    // 4.
    for (vlEventHandlerSlot &slot : d->handlers) {
        ReleaseSlot(state, &slot.function);
        ReleaseSlot(state, &slot.userdata);
    }
    // 5.
    FreeMemory(d->doubleBufferDescriptor);
    d->doubleBufferDescriptor = nullptr;
    FreeMemory(d->selectDescriptor);
    d->selectDescriptor = nullptr;
    FreeMemory(d->pendingRects.items);
    d->pendingRects = vlRectVector{};
    // 6.
    if (d->mutex) {
        // Other threads queue bitmaps for the window, so the queue is emptied under the lock. The
        // mutex is unlocked again before it is freed.
        LockMutex(d->mutex);
        while (d->pendingBlits) {
            vlPendingVideoFrame *frame = d->pendingBlits;
            d->pendingBlits = frame->next;
            if (frame->bitmap) FreeBitMap(frame->bitmap);
            FreeMemory(frame);
        }
        UnlockMutex(d->mutex);
        FreeMutex(d->mutex);
        d->mutex = nullptr;
    }
    // 7.
    while (d->satellites) {
        vlSatellite *node = d->satellites;
        d->satellites = node->next;
        FreeMemory(node);
    }
    FreeObjectDataList(state, &d->header.objectData);
}

vlErrorCode RemoveDisplay(vlVmState *state, const vlObjectRef *ref) {
    vlDisplay *d = nullptr;
    vlErrorCode e = FindDisplay(ref, &d);
    if (e) return e;
    if (gDisplayListMutex) LockMutex(gDisplayListMutex);
    UnlinkObject(ListHead(), &d->header);
    if (gDisplayListMutex) UnlockMutex(gDisplayListMutex);
    DestroyDisplay(state, d, 0);
    ForgetDisplayEvents(d);
    FreeMemory(d);
    return 0;
}

void FreeAllDisplays(vlVmState *state) {
    // Async draw jobs can still be using a display, so they go before the first record is freed.
    FreeAsyncDraws(state);
    while (gDisplayList) {
        // Unlinking moves the head on, so the loop takes the first display until the list is
        // empty.
        vlDisplay *d = gDisplayList;
        UnlinkObject(ListHead(), &d->header);
        DestroyDisplay(state, d, 1);
        ForgetDisplayEvents(d);
        FreeMemory(d);
    }
    // The later steps of the shutdown must not reach the freed records.
    gCurrentDisplay = nullptr;
    gCurrentOutputTarget = nullptr;
    if (gScreenModeSwitched) {
        RestoreVideoMode();
        gScreenModeSwitched = 0;
    }
    if (gDesktopPicture) FreeBitMap(gDesktopPicture);
    gDesktopPicture = nullptr;
    gBackdropDisplay = gBackdropBGPic = gBackdropBrush = vlObjectRef{0, nullptr};
    if (gDisplayListMutex) FreeMutex(gDisplayListMutex);
    // With NULL here, RegisterDisplayLibrary would create the mutex anew.
    gDisplayListMutex = nullptr;
}
