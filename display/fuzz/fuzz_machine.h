// The machine of the display fuzz targets: the graphics, display and bgpic
// libraries registered as the player registers them, bitmaps in the pixel
// format of a 24-bit screen, and no X server.
#pragma once

#include "display/bgpic/bgpic_library.h"
#include "display/display_library.h"
#include "display/graphics/graphics_library.h"
#include "imaging/pixel_format.h"
#include "runtime/vm/vm_state.h"

inline vlVmState *NewDisplayFuzzMachine() {
    gDisplayPixelFormat = PIXFMT_ARGB32;
    vlVmState *s = VmOpen();
    RegisterGraphicsLibrary(s);
    RegisterDisplayLibrary(s);
    RegisterBgpicLibrary(s);
    return s;
}
