// What the layer fuzz targets share: their display (width x height, no
// window, layers on, made current once, the layers library registered
// before) and the check that the composite equals a full redraw.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "display/bgpic/bgpic_record.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/layers/layers_library.h"
#include "display/layers/redraw.h"
#include "display/tests/support/brush_machine.h"
#include "imaging/bitmap.h"

// `registerMore` (may be NULL) adds the libraries a target needs besides.
inline vlDisplay *LayersFuzzDisplay(int32_t width, int32_t height, int32_t (*registerMore)(vlVmState *)) {
    static vlDisplay *display = nullptr;
    if (display) return display;
    vlVmState *state = brushtest::Machine();
    if (RegisterLayersLibrary(state) != 0 || (registerMore && registerMore(state) != 0)) std::abort();
    vlObjectRef ref{1, nullptr};
    brushtest::Call("CreateDisplay",
                    {1, brushtest::Value::Fields({{"width", width}, {"height", height}, {"layers", 1}})});
    if (FindDisplay(&ref, &display) != 0) std::abort();
    MakeCurrentDisplay(state, display, 1);
    return display;
}

// Aborts when the composite differs from a full redraw of the picture.
inline void CheckCompositeIsRedraw(vlDisplay *d, int32_t width, int32_t height) {
    vlBitMap *full = AllocBitMap(width, height);
    Redraw(brushtest::Machine(), d, d->bgpic, full, 0, 0, width, height, 0);
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            if (ReadBitMapPixel(full, x, y, 0) != ReadBitMapPixel(d->composite, x, y, 0)) std::abort();
    FreeBitMap(full);
}
