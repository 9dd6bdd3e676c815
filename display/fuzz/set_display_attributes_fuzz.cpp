// SetDisplayAttributes over one or two option tables built from the input
// (option_table_input.h reads them) on a closed display that shows its own
// picture, with picture 5 there to be shown instead: nothing crashes or
// leaks, the display stays with a picture, and its canvas holds that
// picture's size.
#include <cstdint>
#include <cstdlib>

#include "display/bgpic/bgpic_library.h"
#include "display/bgpic/bgpic_record.h"
#include "display/display_library.h"
#include "display/display_list.h"
#include "display/graphics/graphics_library.h"
#include "display/fuzz/fuzz_machine.h"
#include "display/fuzz/option_table_input.h"
#include "imaging/bitmap.h"
#include "imaging/pixel_format.h"
#include "platform/linux/mutex.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_state.h"

namespace {

vlVmState *Machine() {
    static vlVmState *state = NewDisplayFuzzMachine();
    return state;
}

int32_t Run(vlVmState *s, const char *name, int32_t numbers, const double *values, bool table = false) {
    VmPushString(s, name);
    VmGetTable(s, VM_GLOBALS_INDEX);
    for (int32_t i = 0; i < numbers; i++) VmPushNumber(s, values[i]);
    if (table) {
        VmNewTable(s);
        const char *fields[] = {"width", "height"};
        for (const char *f : fields) {
            VmPushString(s, f);
            VmPushNumber(s, 40);
            VmSetTable(s, -3);
        }
    }
    return VmPCall(s, numbers + (table ? 1 : 0), 0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vlVmState *s = Machine();
    const int32_t top = VmGetTop(s);
    const double one = 1, picture[3] = {5, 16, 12};
    if (Run(s, "createdisplay", 1, &one, true) != 0 || Run(s, "selectdisplay", 1, &one) != 0 ||
        Run(s, "createbgpic", 3, picture) != 0)
        std::abort();
    VmSetTop(s, top);
    // Bytes FE FE split the input into two tables, applied one after the
    // other: the second call starts from the scale mode and sizes the
    // first one set.
    size_t first = size;
    for (size_t i = 0; i + 1 < size; i++)
        if (data[i] == 0xFE && data[i + 1] == 0xFE) {
            first = i;
            break;
        }
    const uint8_t *parts[2] = {data, data + (first + 2 < size ? first + 2 : size)};
    const size_t sizes[2] = {first, first + 2 < size ? size - first - 2 : 0};
    for (int32_t pass = 0; pass < (first < size ? 2 : 1); pass++) {
        VmPushString(s, "setdisplayattributes");
        VmGetTable(s, VM_GLOBALS_INDEX);
        displayfuzz::PushOptionTable(s, parts[pass], sizes[pass]);
        VmPCall(s, 1, 0, 0);
        VmSetTop(s, top);
    }
    vlDisplay *d = gDisplayList;
    if (!d || NextDisplay(d) || !d->bgpic || d->windowState != DISPSTATE_CLOSED) std::abort();
    if (d->canvas &&
        (d->canvas->width != d->bgpic->shownWidth || d->canvas->height != d->bgpic->shownHeight))
        std::abort();
    FreeAllDisplays(s);
    FreeAllBGPics(s);
    gDisplayListMutex = NewMutex();
    return 0;
}
