// InKeyStr over fuzz event batches on a display without a window: bytes 0
// to 2 give the filter, the maximum length and the hidden flag; every
// further pair of bytes one queued event (a key down or up with a
// character or a key code such as Backspace, Tab, Return, Space, or a mouse
// event). A Return is queued last, so every input ends the line; at most
// 120 events keep the queue below its size. The typed line is always
// returned and the queue is emptied again.
#include <cstdint>

#include "display/display_list.h"
#include "display/tests/support/brush_machine.h"
#include "libs/event/event_queue.h"
#include "runtime/core/runtime_tags.h"
#include "text/text_library.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3 || size > 243) return 0;
    static vlDisplay *display = [] {
        brushtest::Machine();
        InitRuntimeSupport();
        gQuietFlag = 1;
        RegisterTextLibrary(brushtest::Machine());
        vlObjectRef ref{90, nullptr};
        vlDisplay *d = nullptr;
        brushtest::Error("CreateDisplay", {90, brushtest::Value::Fields({{"width", 64}, {"height", 32}})});
        FindDisplay(&ref, &d);
        if (d != nullptr) MakeCurrentDisplay(brushtest::Machine(), d, 1);
        return d;
    }();
    if (display == nullptr) return 0;
    brushtest::Error("Locate", {0, 0});
    for (size_t i = 3; i + 1 < size; i += 2) {
        const uint8_t kind = data[i], value = data[i + 1];
        if (kind < 200) {
            // Characters, and the key codes from 256 on.
            const int32_t code = (kind & 0x40) ? 256 + value % 40 : value;
            PostEvent(display, EVT_KEY, kind & 1, 0, code, nullptr);
        } else {
            PostEvent(display, EVT_LEFTMOUSE, value, kind, 1, nullptr);
        }
    }
    PostEvent(display, EVT_KEY, 1, 0, 274, nullptr);
    const brushtest::Outcome r =
        brushtest::Call("InKeyStr", {data[0] % 6, data[1] % 5, data[2] & 1});
    if (r.error == 0 && (r.results.size() != 1 || r.results[0].type != VM_TSTRING)) __builtin_trap();
    RemoveQueuedEvents(brushtest::Machine(), -1, 1);
    return 0;
}
