// The start-up of the displays fed applet display sections from the input:
// the display mode, the desktop flag, the backdrop block, the hidden title
// bar, the configured screen size and depth, and display 1's size and
// style. No X server is there, so no window opens and no mode switches
// (the calls fail as they would); the commands the backdrop calls by name
// are recorded. GetFullScreenSize gives at least the display's inner size;
// every run ends with 0 or an error code, the recorded names are the
// backdrop's, and nothing crashes or leaks.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "display/bgpic/bgpic_library.h"
#include "display/bgpic/bgpic_record.h"
#include "display/display_library.h"
#include "display/display_list.h"
#include "display/fuzz/fuzz_machine.h"
#include "display/graphics/graphics_library.h"
#include "imaging/pixel_format.h"
#include "platform/linux/mutex.h"
#include "platform/linux/x11_platform.h"
#include "runtime/core/applet.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/core/settings.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_state.h"

namespace {

std::set<std::string> gCalled;

// The commands of other libraries the backdrop may call: each is recorded
// and answers nil.
int32_t Recorded(vlVmState *state, const char *name) {
    gCalled.insert(name);
    VmPushNil(state);
    return 1;
}
const vlVmCommand kRecorded[] = {
    {"LoadBrush", [](vlVmState *s) { return Recorded(s, "LoadBrush"); }},
    {"CopyBrush", [](vlVmState *s) { return Recorded(s, "CopyBrush"); }},
    {"ScaleBrush", [](vlVmState *s) { return Recorded(s, "ScaleBrush"); }},
    {"CreateGradientBGPic", [](vlVmState *s) { return Recorded(s, "CreateGradientBGPic"); }},
    {"CreateTexturedBGPic", [](vlVmState *s) { return Recorded(s, "CreateTexturedBGPic"); }},
    {"FreeBrush", [](vlVmState *s) { return Recorded(s, "FreeBrush"); }},
    {nullptr, nullptr},
};

vlVmState *Machine() {
    static vlVmState *state = [] {
        // The mode question reads its answer from the console; its lines
        // and the status lines go nowhere.
        if (!std::freopen("/dev/null", "r", stdin) || !std::freopen("/dev/null", "w", stdout)) std::abort();
        vlVmState *s = NewDisplayFuzzMachine();
        VmPushCopy(s, VM_GLOBALS_INDEX);
        RegisterCommands(s, nullptr, kRecorded, 0);
        VmSetTop(s, -2);
        SetRuntimeTag(s, VL_TAG_QUIET, 1);
        return s;
    }();
    return state;
}

struct vlInput {
    const uint8_t *data;
    size_t size, at;
    uint32_t Byte() { return at < size ? data[at++] : 0; }
    int32_t Small(int32_t range, int32_t offset = 0) { return static_cast<int32_t>(Byte() % range) + offset; }
    int32_t Word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++) v = v << 8 | Byte();
        return static_cast<int32_t>(v);
    }
};

const char *const kFlagNames[] = {"borderless", "sizeable", "fixed", "nohide", "keepproportions", "fitscale",
                                  "hidden", "active", "hidepointer"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vlVmState *s = Machine();
    vlInput in{data, size, 0};
    gScreenWidth = 1024;
    gScreenHeight = 768;
    vlAppletRecord *record = static_cast<vlAppletRecord *>(std::calloc(1, sizeof(vlAppletRecord)));
    vlDisplaySettings &d = record->display;
    SetDisplaySettingDefaults(&d);
    d.displayMode = in.Small(8);
    record->desktopFlag = in.Byte() % 5 == 0;
    d.backfill.type = in.Small(6);
    d.backfill.startColor = in.Byte() & 1 ? -1 : in.Word();
    d.backfill.endColor = in.Byte() & 1 ? -1 : in.Word();
    d.backfill.pictureX = in.Small(3) == 0 ? -100000 : in.Small(2000, -1000);
    d.backfill.pictureY = in.Small(3) == 0 ? -100000 : in.Small(2000, -1000);
    d.backfill.brushId = in.Small(4);
    d.backfill.scalePicture = in.Small(2);
    std::snprintf(d.backfill.brushFile, sizeof d.backfill.brushFile, "%s", in.Byte() & 1 ? "backdrop.png" : "");
    d.hideTitleBar = in.Small(3, -1);
    d.screenWidth = in.Small(4) == 0 ? -1 : in.Small(1400);
    d.screenHeight = in.Small(4) == 0 ? -1 : in.Small(1000);
    d.depth = in.Small(3) == 0 ? -1 : 24;
    SetRunRecords(record, nullptr);

    // Display 1 of the applet.
    const int32_t top = VmGetTop(s);
    VmPushString(s, "createdisplay");
    VmGetTable(s, VM_GLOBALS_INDEX);
    VmPushNumber(s, 1);
    VmNewTable(s);
    const int32_t fields[2] = {in.Small(300, 1), in.Small(300, 1)};
    const char *sizeNames[2] = {"width", "height"};
    for (int32_t i = 0; i < 2; i++) {
        VmPushString(s, sizeNames[i]);
        VmPushNumber(s, fields[i]);
        VmSetTable(s, -3);
    }
    const uint32_t flags = in.Word();
    for (size_t i = 0; i < sizeof kFlagNames / sizeof kFlagNames[0]; i++) {
        VmPushString(s, kFlagNames[i]);
        VmPushNumber(s, (flags >> i) & 1);
        VmSetTable(s, -3);
    }
    VmPushString(s, "scalemode");
    VmPushNumber(s, (flags >> 12) % 3 == 1 ? 1 : 0);
    VmSetTable(s, -3);
    VmPushString(s, "scalewidth");
    VmPushNumber(s, in.Small(400, 1));
    VmSetTable(s, -3);
    VmPushString(s, "scaleheight");
    VmPushNumber(s, in.Small(400, 1));
    VmSetTable(s, -3);
    if (VmPCall(s, 2, 0, 0) != 0) std::abort();
    VmSetTop(s, top);

    vlObjectRef one{1, nullptr};
    vlDisplay *first = nullptr;
    if (FindDisplay(&one, &first) != 0) std::abort();
    int32_t width = 0, height = 0;
    GetFullScreenSize(s, first, &width, &height);
    if (width < first->width || height < first->height) std::abort();

    gCalled.clear();
    const vlErrorCode e = OpenFirstDisplay(s, record, nullptr);
    if (e < 0 || (e > 0 && e < 1000)) std::abort();
    for (const std::string &name : gCalled)
        if (name == "FreeBrush") std::abort();  // only mode changes free the backdrop

    FreeAllDisplays(s);
    FreeAllBGPics(s);
    gDisplayListMutex = NewMutex();
    gFullScreenChosen = 0;
    gScreenModeSwitched = 0;
    SetRunRecords(nullptr, nullptr);
    std::free(record);
    return 0;
}
