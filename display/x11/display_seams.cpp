// The display library's list and state, and the seams of the display,
// media and image-operation code that the X windows call before those are
// built. Each owner replaces its part here when it lands.
#include "display/x11/display_seams.h"

#include "display/display_record.h"

// The display library (display records and the display list) defines these.
vlDisplay *gDisplayList = nullptr;
int32_t gScreenModeSwitched = 0;

void ResetDisplayInput(vlDisplay *) {
    // Filled by the display library's attribute code: key states, buttons
    // and the pointer-moved state of the display start afresh.
}

int32_t GetFullScreenSize(vlVmState *, vlDisplay *display, int32_t *width, int32_t *height) {
    // Filled by the display geometry code (scaling and fit modes); until
    // then a full screen is the display's own size.
    *width = display->width;
    *height = display->height;
    return 0;
}

namespace {
vlDisplayVideoRects gVideoRectsHook = nullptr;
}  // namespace

void SetDisplayVideoRectsHook(vlDisplayVideoRects hook) { gVideoRectsHook = hook; }

int32_t DisplayVideoRects(const vlDisplay *display, vlVideoRect *out, int32_t capacity) {
    return gVideoRectsHook ? gVideoRectsHook(display, out, capacity) : 0;
}
