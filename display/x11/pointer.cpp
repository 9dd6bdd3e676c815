// The pointer of a display window: program-made ARGB pointers, the busy and
// blank pointers, and moving the pointer.
#include <cstring>

#include "display/display_record.h"
#include "display/x11/x11_window.h"
#include "platform/linux/optional_libs_x11.h"
#include "platform/linux/x11_platform.h"
#include "base/error_codes.h"

namespace {

bool HasWindow(const vlDisplay *display) {
    return display && display->window && display->window->xDisplay && display->window->window;
}

}  // namespace

// Returns ERR_XCURSOR without a complete Xcursor library and ERR_MEM for unusable arguments or a
// failed image allocation; those paths leave *out untouched.
int32_t CreateArgbCursor(const uint32_t *pixels, int32_t hotX, int32_t hotY, Cursor *out, const int32_t *width,
                         const int32_t *height) {
    if (!gXcursor.complete) return ERR_XCURSOR;
    if (!gXDisplay || !pixels || *width <= 0 || *height <= 0) return ERR_MEM;
    XcursorImage *image = gXcursor.XcursorImageCreate(*width, *height);
    if (!image) return ERR_MEM;
    // Four bytes a pixel, so 32x32 copies 4096 bytes; the sides are widened before multiplying.
    memcpy(image->pixels, pixels, static_cast<size_t>(*width) * static_cast<size_t>(*height) * 4);
    image->xhot = static_cast<XcursorDim>(hotX);
    image->yhot = static_cast<XcursorDim>(hotY);
    *out = gXcursor.XcursorImageLoadCursor(gXDisplay, image);
    gXcursor.XcursorImageDestroy(image);
    return 0;
}

void FreeCursor(Cursor cursor) {
    if (gXDisplay && cursor) XFreeCursor(gXDisplay, cursor);
}

void DefineWindowPointer(vlDisplay *display, Cursor cursor, int32_t kind) {
    if (!HasWindow(display)) return;
    // Kind 0 sets None, which makes the window show its parent's pointer; kind 1 takes the shared
    // busy pointer, and other kinds the caller's cursor.
    Cursor chosen = kind == 0 ? None : kind == 1 ? gBusyCursor : cursor;
    display->window->pointer = chosen;
    XDefineCursor(display->window->xDisplay, display->window->window, chosen);
    XFlush(display->window->xDisplay);
}

// Leaves window->pointer as it was, so RestoreWindowPointer can bring back the last pointer that
// DefineWindowPointer chose.
void BlankWindowPointer(vlDisplay *display) {
    if (!HasWindow(display)) return;
    XDefineCursor(display->window->xDisplay, display->window->window, gBlankCursor);
    XFlush(display->window->xDisplay);
}

void RestoreWindowPointer(vlDisplay *display) {
    if (!HasWindow(display)) return;
    XDefineCursor(display->window->xDisplay, display->window->window, display->window->pointer);
    XFlush(display->window->xDisplay);
}

void WarpWindowPointer(vlDisplay *display, int32_t x, int32_t y) {
    if (!HasWindow(display)) return;
    // With None as the source window the move is unconditional, and x and y count from the
    // window's top left corner.
    XWarpPointer(display->window->xDisplay, None, display->window->window, 0, 0, 0, 0, x, y);
    XFlush(display->window->xDisplay);
}
