// The platform attribute query and the hooks that other platforms fill.
#include "display/display_record.h"
#include "display/x11/x11_window.h"
#include "imaging/bitmap.h"
#include "platform/linux/x11_platform.h"
#include "base/error_codes.h"
#include "runtime/core/errors.h"

intptr_t QueryAttr(void *object, int32_t id) {
    switch (id) {
    case 5:
        return 32;
    case 6:
    case 7: {
        // The pointer in the display's window; 0 while it has none.
        vlDisplay *display = static_cast<vlDisplay *>(object);
        if (!display || !display->window || !display->window->xDisplay || !display->window->window) return 0;
        Window root, child;
        int rootX, rootY, x = 0, y = 0;
        unsigned int mask;
        if (!XQueryPointer(display->window->xDisplay, display->window->window, &root, &child, &rootX, &rootY, &x, &y,
                           &mask))
            return 0;
        return id == 6 ? x : y;
    }
    case 12:
    case 13:
        return 16;
    case 14:
        return gScreenWidth;
    case 15:
        return gScreenHeight;
    case 16:
        return gFrameRateLimit;
    case 20:
        return 1;
    case 22:
        return 0;
    case 23:
        if (object) {
            int32_t *rect = static_cast<int32_t *>(object);
            rect[0] = 0;
            rect[1] = 0;
            rect[2] = gScreenWidth;
            rect[3] = gScreenHeight;
        }
        return 0;
    default:
        return object ? GetBitMapAttr(object, id) : 0;
    }
}

// X carries window sizes in 16 bits: a larger side would come out as
// another size.
int32_t CheckWindowSize(vlDisplay *, int32_t width, int32_t height) { return width <= 65535 && height <= 65535; }
void ApplyWindowZones(vlDisplay *) {}
void NotifyInjectedInput(vlDisplay *) {}
void SetDebugDevice(const char *) {}
