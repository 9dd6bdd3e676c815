// SaveSnapshot: the current display's window with its frame, the
// display's picture, or the whole desktop, saved as an image file.
#include "display/graphics/snapshots.h"

#include "display/bgpic/bgpic_pictures.h"
#include "display/bgpic/bgpic_record.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/graphics/image_savers.h"
#include "display/x11/x11_window.h"
#include "imaging/bitmap.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/vm/vm_aux.h"

namespace {

// The picture a snapshot mode names. *owned tells whether the caller frees
// it; *width and *height give the part of it to save.
vlErrorCode SnapshotBitMap(vlVmState *state, int32_t mode, vlBitMap **out, bool *owned, int32_t *width,
                           int32_t *height) {
    *out = nullptr;
    *owned = true;
    vlDisplay *d = nullptr;
    vlErrorCode e = 0;
    switch (mode) {
    case SNAPWINDOW: {
        if ((e = CurrentDisplayOrError(&d))) return e;
        if (d->windowState != DISPSTATE_OPEN) return ERR_CLOSEDDISPDRAW;
        // The outer area, frame included, from its outer corner; the grab
        // keeps to the screen. The inner area's place comes from the
        // server: under a reparenting window manager the display's
        // recorded position can lag behind a move.
        int32_t x = d->x, y = d->y;
        GetWindowScreenPosition(d, &x, &y);
        *out = GrabScreenArea(x - d->borderLeft, y - d->borderTop, d->width + d->borderWidth,
                              d->height + d->borderHeight);
        break;
    }
    case SNAPDISPLAY:
        if ((e = CurrentDisplayOrError(&d))) return e;
        *owned = false;
        *out = d->doubleBuffer && d->backBuffer ? d->backBuffer : GetBGPicComposite(state, d, d->bgpic);
        if (*out) {
            *width = d->bgpic->width < (*out)->width ? d->bgpic->width : (*out)->width;
            *height = d->bgpic->height < (*out)->height ? d->bgpic->height : (*out)->height;
            return 0;
        }
        break;
    case SNAPDESKTOP:
        *out = GrabScreenArea(0, 0, static_cast<int32_t>(QueryAttr(nullptr, 14)),
                              static_cast<int32_t>(QueryAttr(nullptr, 15)));
        break;
    default: return ERR_WRONGUSAGE;
    }
    if (!*out) return ERR_MEM;
    *width = (*out)->width;
    *height = (*out)->height;
    return 0;
}

}  // namespace

int32_t CmdSaveSnapshot(vlVmState *state) {
    CheckArgCount(state, 1, 4);
    // 1.
    const char *file = GetArgString(state, 1, nullptr);
    const int32_t mode = GetArgIntegerOpt(state, 2, SNAPWINDOW);
    const int32_t format = GetArgIntegerOpt(state, 3, IMGFMT_BMP);
    int32_t quality = 90, colours = 256, dither = 0;
    ReadSaveOptions(state, 4, &quality, &colours, &dither);
    // 2.
    vlBitMap *bitmap = nullptr;
    bool owned = true;
    int32_t width = 0, height = 0;
    vlErrorCode e = SnapshotBitMap(state, mode, &bitmap, &owned, &width, &height);
    if (e) return e;
    // 3. Every pixel opaque.
    uint32_t *pixels = BitMapToARGBArray(bitmap, width, height, nullptr, nullptr, 0, 0);
    if (owned) FreeBitMap(bitmap);
    if (!pixels) return ERR_MEM;
    vlSaveRequest request{format, pixels, width, height, file, nullptr, -1, nullptr, quality, colours, dither};
    e = SaveImageData(&request);
    FreeMemory(pixels);
    return e;
}
