// The whole picture of a display into its window, and the bitmaps that
// other threads queue for the windows.
#include "display/bgpic/bgpic_pictures.h"
#include "display/bgpic/bgpic_record.h"
#include "display/display_hooks.h"
#include "display/display_library.h"
#include "display/display_list.h"
#include "display/display_seams.h"
#include "display/render/double_buffer.h"
#include "display/graphics/blit_core.h"
#include "display/layers/redraw.h"
#include "display/x11/x11_window.h"
#include "imaging/bitmap.h"
#include "platform/linux/memory.h"
#include "platform/linux/mutex.h"

void RefreshDisplay(vlVmState *state, vlDisplay *d, int32_t blitFlags) {
    // 1.
    ClearLetterboxBorders(d);
    // 2.
    if (d->doubleBuffer || d->doubleBufferPaused) {
        RefreshFromBackBuffer(d, 1, blitFlags);
    } else if (vlBGPic *p = d->bgpic) {
        // 3. The picture is composed again (its layers and sprites into the
        // composite); a picture without them is its canvas already, which
        // is put out as it stands instead of copied into the composite first.
        vlBitMap *picture = GetBGPicComposite(state, d, p);
        if (picture) BltToWindow(picture, 0, 0, d, 0, 0, p->shownWidth, p->shownHeight, blitFlags | 9);
    }
    // 4.
    PresentDisplayVideoFrames(state, d);
}

void FlushPendingWindowBlits() {
    for (vlDisplay *d = gDisplayList; d; d = NextDisplay(d)) {
        if (!d->mutex) continue;
        LockMutex(d->mutex);
        vlPendingVideoFrame *frame = d->pendingBlits;
        d->pendingBlits = nullptr;
        while (frame) {
            vlPendingVideoFrame *next = frame->next;
            if (frame->bitmap) {
                PutBitMapToWindow(frame->bitmap, 0, 0, d, frame->x, frame->y, frame->width, frame->height, 0, 0,
                                  0x20);
                FreeBitMap(frame->bitmap);
            }
            FreeMemory(frame);
            frame = next;
        }
        UnlockMutex(d->mutex);
    }
}
