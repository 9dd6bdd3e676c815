// CreateDisplay over option tables built from the input (no window is
// opened; option_table_input.h reads the input): every call either makes
// one display or fails leaving none, and nothing leaks.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/bgpic/bgpic_record.h"
#include "display/display_library.h"
#include "display/display_list.h"
#include "display/graphics/graphics_library.h"
#include "display/fuzz/fuzz_machine.h"
#include "display/fuzz/option_table_input.h"
#include "imaging/pixel_format.h"
#include "platform/linux/mutex.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_state.h"

namespace {

vlVmState *Machine() {
    static vlVmState *state = NewDisplayFuzzMachine();
    return state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vlVmState *s = Machine();
    const int32_t top = VmGetTop(s);
    VmPushString(s, "createdisplay");
    VmGetTable(s, VM_GLOBALS_INDEX);
    VmPushNumber(s, 2);
    displayfuzz::PushOptionTable(s, data, size);
    const int32_t e = VmPCall(s, 2, 0, 0);
    VmSetTop(s, top);
    int32_t displays = 0;
    for (vlDisplay *d = gDisplayList; d; d = NextDisplay(d)) displays++;
    if (displays != (e == 0 ? 1 : 0)) std::abort();
    if (e != 0 && gBGPicList) std::abort();
    FreeAllDisplays(s);
    FreeAllBGPics(s);
    gDisplayListMutex = NewMutex();
    return 0;
}
