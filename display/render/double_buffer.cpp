/*
 * Drawing and showing are split between two bitmaps kept on the display. BeginDoubleBuffer makes
 * both, directs the global output target to a descriptor and selects the back buffer, so later
 * drawing lands there. FlipDoubleBuffer brings the front buffer up to date from the back buffer,
 * blits it to the window and empties the pending rectangles. StopDoubleBuffer saves the back
 * buffer into the canvas, frees both bitmaps and makes the background picture the target again.
 * Flip and Stop refuse to run unless Begin has set the doubleBuffer flag.
 */
#include "display/render/double_buffer.h"

#include "display/bgpic/bgpic_record.h"
#include "display/display_hooks.h"
#include "display/display_list.h"
#include "display/display_seams.h"
#include "display/layers/layer_record.h"
#include "display/render/output_target.h"
#include "display/graphics/blit_core.h"
#include "display/graphics/graphics_library.h"
#include "display/graphics/draw_tags.h"
#include "display/graphics/graphics_library.h"
#include "display/layers/redraw.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/ops/geometry.h"
#include "platform/linux/memory.h"

namespace {

// Number of rectangles the list holds; a flip that finds it full copies the whole picture instead.
constexpr int32_t kPendingCapacity = 1024;

// Auto scaling counts only with both scale sizes non-zero. The same test picks the front buffer's
// size in Begin and the blit size in Flip, so a change between the two calls needs a matching
// front buffer.
bool Scales(const vlDisplay *d) { return d->autoScale && d->scaleWidth != 0 && d->scaleHeight != 0; }

// Both pointers are cleared after freeing, so a second call does nothing and RefreshFromBackBuffer
// sees that there is nothing to show.
void FreeBuffers(vlDisplay *d) {
    if (d->backBuffer) FreeBitMap(d->backBuffer);
    if (d->frontBuffer) FreeBitMap(d->frontBuffer);
    d->backBuffer = d->frontBuffer = nullptr;
}

// Returns the first reason why the current display cannot double buffer, or 0. The order decides
// which error is reported when several apply: a selected background picture comes before the
// general output selection check. The const casts are there because the helpers take non-const
// pointers.
vlErrorCode Refusal(const vlDisplay *d) {
    if (d->outputKind == OUTPUT_BGPIC) return ERR_SELECTBG;
    if (const vlErrorCode e = OutputSelectionError(d)) return e;
    const vlBGPic *p = d->bgpic;
    if (d->layersOn || (p && FirstLayer(const_cast<vlList *>(&p->layers)))) return ERR_LAYERSOFF;
    if (d->refreshHeld) return ERR_BEGINREFRESH;
    if (p && p->sprites) return ERR_NOSPRITES;
    if (p && (p->shownMask || p->shownAlpha)) return ERR_DBTRANSWIN;
    if (IsVideoOnDisplay(const_cast<vlDisplay *>(d), nullptr)) return ERR_VIDATTACHED;
    return 0;
}

// Copies a rectangle clipped to the display; false when nothing is left.
bool ClipToDisplay(int32_t width, int32_t height, int32_t *x, int32_t *y, int32_t *w, int32_t *h) {
    // A negative origin shortens the rectangle by the part that lies outside: x = -5 with w = 20
    // becomes x = 0 with w = 15.
    if (*x < 0) {
        *w += *x;
        *x = 0;
    }
    if (*y < 0) {
        *h += *y;
        *y = 0;
    }
    // Runs after the origin is fixed, because the room left depends on it. On a 640 wide display,
    // x = 630 with w = 20 leaves w = 10, while x = 700 gives w = -60 and the result is false.
    if (*w > width - *x) *w = width - *x;
    if (*h > height - *y) *h = height - *y;
    return *w > 0 && *h > 0;
}

}  // namespace

vlErrorCode BeginDoubleBuffer(vlVmState *, int32_t hardware) {
    (void)hardware;  // no video-memory bitmaps on this platform
    vlDisplay *d = gCurrentDisplay;
    if (!d || !d->bgpic) return ERR_WRONGUSAGE;
    vlErrorCode e = Refusal(d);
    if (e != 0) return e;
    // Buffers still attached would be lost once the pointers are overwritten below.
    FreeBuffers(d);
    const int32_t width = d->bgpic->width, height = d->bgpic->height;
    // The front buffer has the size shown in the window, the back buffer the size drawn to. A
    // 320x240 display scaled to 640x480 gets a 640x480 front and a 320x240 back buffer.
    d->frontBuffer = Scales(d) ? AllocHardwareBitMap(d->scaleWidth, d->scaleHeight) : AllocHardwareBitMap(width, height);
    d->backBuffer = AllocBitMap(width, height);
    // The descriptor outlives StopDoubleBuffer and is used again at the next start.
    if (!d->doubleBufferDescriptor) d->doubleBufferDescriptor = static_cast<vlBGPic *>(AllocMemory(sizeof(vlBGPic), 1));
    vlRect *pending = static_cast<vlRect *>(AllocMemory(kPendingCapacity * sizeof(vlRect), 0));
    // The four allocations are tested together, before the output target, selection or flags
    // change, so a failed start leaves those as they were.
    if (!d->frontBuffer || !d->backBuffer || !d->doubleBufferDescriptor || !pending) {
        // Nothing made here stays attached to the display.
        FreeBuffers(d);
        FreeMemory(pending);
        return ERR_MEM;
    }
    RectFillBitMap(d->frontBuffer, 0, 0, d->frontBuffer->width, d->frontBuffer->height, 0);
    RectFillBitMap(d->backBuffer, 0, 0, width, height, 0);
    // The list of an earlier start is released only now that its replacement exists.
    FreeMemory(d->pendingRects.items);
    d->pendingRects = vlRectVector{pending, 0, kPendingCapacity};
    vlBGPic *descriptor = d->doubleBufferDescriptor;
    const vlObjectRef ref{0, descriptor};
    InitOutputDescriptor(descriptor, OBJ_BRUSH, nullptr, 0, &ref, width, height, 1);
    gCurrentOutputTarget = descriptor;
    d->outputKind = OUTPUT_BRUSH;
    d->doubleBuffer = 1;
    d->doubleBufferHardware = 0;
    // A null mask and alpha go with the back buffer, so nothing selected earlier is paired with
    // it.
    d->selectedPicture = d->backBuffer;
    d->selectedMask = nullptr;
    d->selectedAlpha = nullptr;
    return 0;
}

vlErrorCode FlipDoubleBuffer(vlVmState *state, int32_t vsync) {
    vlDisplay *d = gCurrentDisplay;
    if (!d || !d->doubleBuffer) return ERR_NODOUBLEBUFFER;
    vlRectVector &pending = d->pendingRects;
    const int32_t width = d->bgpic->width, height = d->bgpic->height;
    const int32_t bufferWidth = d->backBuffer->width, bufferHeight = d->backBuffer->height;
    const bool scaled = Scales(d);
    // Read before MergeRects and kept, so that the copy into the front buffer and the blit to the
    // window take the same branch.
    const bool full = pending.count >= pending.capacity;
    // Scaling redoes the whole picture and does not look at the rectangles.
    if (scaled) {
        ScaleBitMap(d->backBuffer, nullptr, nullptr, 0, 0, d->frontBuffer, bufferWidth, bufferHeight, d->scaleWidth,
                    d->scaleHeight, d->smoothScale, nullptr, nullptr, nullptr);
    } else if (full) {
        BltBitMap(d->backBuffer, 0, 0, d->frontBuffer, 0, 0, bufferWidth, bufferHeight, 0);
    } else {
        MergeRects(&pending);
        for (int32_t i = 0; i < pending.count; i++) {
            const vlRect &r = pending.items[i];
            // Entries with this x1 are passed over here and in the window loop below, so both
            // loops handle the same rectangles.
            if (r.x1 == 100000) continue;
            // The corners are inclusive, hence the 1 added: x1 = 10 and x2 = 19 give a width of
            // 10.
            int32_t x = r.x1, y = r.y1, w = r.x2 - r.x1 + 1, h = r.y2 - r.y1 + 1;
            if (ClipToDisplay(width, height, &x, &y, &w, &h)) BltBitMap(d->backBuffer, x, y, d->frontBuffer, x, y, w, h, 0);
        }
    }
    // The wait comes after the front buffer is complete, so only the window blits remain to be
    // done once it returns.
    if (vsync) WaitDisplayFrame(state);
    if (scaled) {
        BltToWindow(d->frontBuffer, 0, 0, d, 0, 0, d->scaleWidth, d->scaleHeight, 0);
    } else if (full) {
        BltToWindow(d->frontBuffer, 0, 0, d, 0, 0, bufferWidth < width ? bufferWidth : width,
                    bufferHeight < height ? bufferHeight : height, 0);
    } else {
        for (int32_t i = 0; i < pending.count; i++) {
            const vlRect &r = pending.items[i];
            if (r.x1 == 100000) continue;
            int32_t x = r.x1, y = r.y1, w = r.x2 - r.x1 + 1, h = r.y2 - r.y1 + 1;
            if (ClipToDisplay(width, height, &x, &y, &w, &h)) BltToWindow(d->frontBuffer, x, y, d, x, y, w, h, 0);
        }
    }
    // Only the count is reset; the array stays for the next frame.
    pending.count = 0;
    return 0;
}

vlErrorCode StopDoubleBuffer(vlVmState *, vlDisplay *d) {
    if (!d->doubleBuffer) return ERR_NODOUBLEBUFFER;
    // Without a background picture both sizes are 0, and the copies below cover no area.
    const int32_t width = d->bgpic ? d->bgpic->width : 0, height = d->bgpic ? d->bgpic->height : 0;
    // The canvas holds the last drawn frame from now on.
    if (d->canvas) BltBitMap(d->backBuffer, 0, 0, d->canvas, 0, 0, width, height, 0);
    if (Scales(d) && d->composite) BltBitMap(d->backBuffer, 0, 0, d->composite, 0, 0, width, height, 0);
    FreeBuffers(d);
    gCurrentOutputTarget = d->bgpic;
    d->selectedPicture = nullptr;
    d->selectedMask = nullptr;
    d->selectedAlpha = nullptr;
    d->outputKind = OUTPUT_DISPLAY;
    d->doubleBuffer = 0;
    d->doubleBufferHardware = 0;
    return 0;
}

// Shows the front buffer without touching the back buffer, so drawing since the last flip stays
// unseen. The second parameter is ignored.
void RefreshFromBackBuffer(vlDisplay *d, int32_t, int32_t blitFlags) {
    if (!d->frontBuffer || !d->bgpic) return;
    if (Scales(d)) {
        BltToWindow(d->frontBuffer, 0, 0, d, 0, 0, d->scaleWidth, d->scaleHeight, blitFlags);
        return;
    }
    const int32_t width = d->bgpic->width, height = d->bgpic->height;
    const int32_t w = d->frontBuffer->width < width ? d->frontBuffer->width : width;
    const int32_t h = d->frontBuffer->height < height ? d->frontBuffer->height : height;
    BltToWindow(d->frontBuffer, 0, 0, d, 0, 0, w, h, blitFlags);
    if (!d->canvas) return;
    // What the front buffer does not cover comes from the canvas, in two strips that do not
    // overlap. With a 640x480 buffer on an 800x600 display, the right strip is 160x600 at x = 640
    // and the bottom one 640x120 at y = 480.
    if (width > w) BltToWindow(d->canvas, w, 0, d, w, 0, width - w, height, blitFlags);
    if (height > h) BltToWindow(d->canvas, 0, h, d, 0, h, w, height - h, blitFlags);
}

// The old buffer is freed before the new one is allocated, so its picture is gone even when
// ERR_MEM is returned, and frontBuffer is then null.
vlErrorCode ResizeWindowBuffer(vlDisplay *d, int32_t width, int32_t height, int32_t noBlit) {
    if (d->frontBuffer) FreeBitMap(d->frontBuffer);
    d->frontBuffer = AllocHardwareBitMap(width, height);
    if (!d->frontBuffer) return ERR_MEM;
    RectFillBitMap(d->frontBuffer, 0, 0, width, height, 0);
    if (!noBlit) BltToWindow(d->frontBuffer, 0, 0, d, 0, 0, width, height, 0);
    return 0;
}
