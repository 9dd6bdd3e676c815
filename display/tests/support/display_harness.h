// The fixture of the display library's tests: one machine per test program
// with the string, math, system, display, brush and bgpic libraries registered, a
// virtual X server of the suite's own (Xvfb 1920x1080x24 unless a suite
// asks for another) with the platform started on it, commands called
// through the machine's public interface with option tables and handles,
// and the X tools that read windows back (xwininfo, xdpyinfo, xdotool).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "base/run_globals.h"
#include "display/bgpic/bgpic_library.h"
#include "display/bgpic/bgpic_record.h"
#include "display/brush/brush_library.h"
#include "display/display_library.h"
#include "display/display_list.h"
#include "display/tests/support/ppm_files.h"
#include "display/graphics/graphics_library.h"
#include "display/tests/support/ppm_files.h"
#include "display/x11/tests/support/window_fixture.h"
#include "display/x11/x11_window.h"
#include "libs/math/commands/math_library.h"
#include "libs/string/commands/string_library.h"
#include "libs/system/commands/system_library.h"
#include "libs/tests/command_harness.h"
#include "platform/linux/mutex.h"
#include "platform/linux/optional_libs.h"
#include "platform/linux/tests/support/x_server.h"
#include "platform/linux/x11_platform.h"
#include "runtime/core/crc32.h"
#include "runtime/core/errors.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_state.h"

namespace displaytest {

// A value handed to a command or read back from one.
struct Arg {
    enum Kind { Nil, Number, String, Pointer, Table } kind = Nil;
    double number = 0;
    std::string text;
    void *pointer = nullptr;
    std::vector<std::pair<std::string, Arg>> fields;  // named entries
    std::vector<Arg> items;                            // entries from index 0

    Arg() = default;
    Arg(double n) : kind(Number), number(n) {}
    Arg(int n) : kind(Number), number(n) {}
    Arg(const char *s) : kind(String), text(s) {}
    Arg(std::string s) : kind(String), text(std::move(s)) {}
    Arg(void *p) : kind(Pointer), pointer(p) {}

    // {name = value, ...}
    static Arg Fields(std::vector<std::pair<std::string, Arg>> f) {
        Arg a;
        a.kind = Table;
        a.fields = std::move(f);
        return a;
    }
    // {[0] = value, [1] = ...}
    static Arg List(std::vector<Arg> i) {
        Arg a;
        a.kind = Table;
        a.items = std::move(i);
        return a;
    }
    const Arg *Field(const std::string &name) const {
        for (const auto &f : fields)
            if (f.first == name) return &f.second;
        return nullptr;
    }
};

// What a call gave: its error code (0 when none) and its results.
struct Result {
    int32_t error = 0;
    std::vector<Arg> results;
};

inline vlVmState *Machine() {
    static vlVmState *state = [] {
        vlVmState *s = VmOpen();
        InitCrcTable();
        RegisterStringLibrary(s);
        RegisterMathLibrary(s);
        RegisterGraphicsLibrary(s);
        RegisterSystemLibrary(s);
        RegisterDisplayLibrary(s);
        RegisterBrushLibrary(s);
        RegisterBgpicLibrary(s);
        return s;
    }();
    return state;
}

inline void Push(vlVmState *s, const Arg &a) {
    switch (a.kind) {
    case Arg::Number: VmPushNumber(s, a.number); break;
    case Arg::String: VmPushBytes(s, a.text.data(), a.text.size()); break;
    case Arg::Pointer: VmPushLightUserdata(s, a.pointer); break;
    case Arg::Table:
        VmNewTable(s);
        for (const auto &f : a.fields) {
            VmPushString(s, f.first.c_str());
            Push(s, f.second);
            VmSetTable(s, -3);
        }
        for (size_t i = 0; i < a.items.size(); i++) {
            Push(s, a.items[i]);
            VmRawSetIndex(s, -2, static_cast<int32_t>(i));
        }
        break;
    default: VmPushNil(s); break;
    }
}

// Reads a value; tables with their string-keyed fields and their entries
// from index 0 (as far as they go).
inline Arg Read(vlVmState *s, int32_t index, int32_t depth = 0) {
    Arg a;
    switch (VmType(s, index)) {
    case VM_TNUMBER: return Arg(VmToNumber(s, index));
    case VM_TSTRING: return Arg(std::string(VmToString(s, index), VmStringLength(s, index)));
    case VM_TLIGHTUSERDATA: return Arg(VmToUserdata(s, index));
    case VM_TTABLE: {
        a.kind = Arg::Table;
        if (depth > 4) return a;
        const int32_t t = index < 0 ? VmGetTop(s) + index + 1 : index;
        for (int32_t i = 0;; i++) {
            VmRawGetIndex(s, t, i);
            if (VmType(s, -1) == VM_TNIL) {
                VmSetTop(s, -2);
                break;
            }
            a.items.push_back(Read(s, -1, depth + 1));
            VmSetTop(s, -2);
        }
        VmPushNil(s);
        while (VmNext(s, t)) {
            if (VmType(s, -2) == VM_TSTRING) a.fields.emplace_back(VmToString(s, -2), Read(s, -1, depth + 1));
            VmSetTop(s, -2);
        }
        return a;
    }
    default: return a;
    }
}

inline Result Call(const char *name, const std::vector<Arg> &arguments) {
    Result r;
    const auto push = [](vlVmState *s, const Arg &a) { Push(s, a); };
    r.error = libtest::CallCommandWith(Machine(), name, arguments, push, [&r](vlVmState *s, int32_t first, int32_t last) {
        for (int32_t i = first; i <= last; i++) r.results.push_back(Read(s, i));
    });
    return r;
}

// The message of the last error, with its argument filled in.
inline std::string Message(int32_t code) {
    char buffer[512];
    ErrorMessageText(code, buffer, sizeof buffer);
    return buffer;
}

inline vlDisplay *DisplayOf(int32_t id) {
    vlObjectRef ref{id, nullptr};
    vlDisplay *d = nullptr;
    FindDisplay(&ref, &d);
    return d;
}

inline int32_t CountDisplays() {
    int32_t n = 0;
    for (vlDisplay *d = gDisplayList; d; d = NextDisplay(d)) n++;
    return n;
}

inline int32_t CountBGPics() {
    int32_t n = 0;
    for (vlBGPic *p = gBGPicList; p; p = reinterpret_cast<vlBGPic *>(p->header.next)) n++;
    return n;
}

// The window's geometry as xwininfo reports it.
struct WindowGeometry {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

inline int32_t FieldAfter(const std::string &text, const std::string &label) {
    size_t at = text.find(label);
    return at == std::string::npos ? -1000000 : std::atoi(text.c_str() + at + label.size());
}

// The display fixture: one X server for the suite, every display and
// picture freed after each test.
class DisplayTest : public ::testing::Test {
protected:
    inline static std::unique_ptr<TestXServer> server_;

    static void StartServer(const std::string &screen, bool windowManager) {
        server_.reset(new TestXServer());
        ASSERT_TRUE(server_->Start(screen));
        if (windowManager) {
            ASSERT_TRUE(server_->StartWindowManager());
        }
        SetOptionalLibrarySonames(SonamesWithoutGtk());
        std::memset(gXServerName, 0, sizeof gXServerName);
        std::strncpy(gXServerName, server_->Name().c_str(), sizeof gXServerName - 1);
        ASSERT_EQ(InitPlatform(), 0);
        Machine();
    }
    static void StopServer() {
        ShutdownPlatform();
        SetOptionalLibrarySonames(nullptr);
        gXServerName[0] = '\0';
        gVidModeQueried = 0;
        server_.reset();
    }
    static void SetUpTestSuite() { StartServer("1920x1080x24", false); }
    static void TearDownTestSuite() { StopServer(); }

    void TearDown() override {
        vlVmState *s = Machine();
        FreeAllDisplays(s);
        FreeAllBGPics(s);
        gDisplayListMutex = NewMutex();
        SetRuntimeTag(s, VL_TAG_PRELOADACTIVE, 0);
    }

    static std::string Tool(const std::vector<std::string> &args) { return RunCapture(args, server_->Name()); }

    // A file name of this test program's own in the test folder.
    static std::string Temp(const std::string &name) {
        return std::string(getenv("VL_TEST_TMP") ? getenv("VL_TEST_TMP") : "/tmp") + "/vl_display_" +
               std::to_string(getpid()) + "_" + name;
    }
    // A picture that ImageMagick's convert makes from the arguments.
    static std::vector<uint32_t> Magick(std::vector<std::string> args, int32_t *w, int32_t *h) {
        const std::string ppm = Temp("expected.ppm");
        args.insert(args.begin(), "convert");
        args.push_back("-depth");
        args.push_back("8");
        args.push_back(ppm);
        RunCapture(args, "");
        std::vector<uint32_t> pixels = ReadPpm(ppm, w, h);
        unlink(ppm.c_str());
        return pixels;
    }
    // The window's pixels as xwd reads them from the server.
    static std::vector<uint32_t> WindowPixels(const vlDisplay *d, int32_t *w, int32_t *h) {
        XSync(gXDisplay, False);
        const std::string xwd = Temp("window.xwd"), ppm = Temp("window.ppm");
        Tool({"xwd", "-silent", "-id", std::to_string(d->window->window), "-out", xwd});
        RunCapture({"convert", "xwd:" + xwd, "-depth", "8", ppm}, "");
        std::vector<uint32_t> pixels = ReadPpm(ppm, w, h);
        unlink(xwd.c_str());
        unlink(ppm.c_str());
        return pixels;
    }

    // A w x h picture of noise (from the seed) that nobody shows yet, also
    // written to the PPM file.
    static vlBGPic *NoisePicture(int32_t w, int32_t h, const std::string &ppm, uint32_t seed) {
        vlBitMap *b = AllocBitMap(w, h);
        std::mt19937 random(seed);
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++) WriteBitMapPixel(b, x, y, random() & 0xFFFFFF, 0);
        WritePpm(ppm, b);
        vlObjectRef ref = AutomaticBGPicRef();
        vlBGPic *p = nullptr;
        EXPECT_EQ(
            NewBGPicRecord(&ref, BGPICKIND_BITMAP, w, h, w, nullptr, b, nullptr, -1, nullptr, nullptr, nullptr, &p), 0);
        return p;
    }

    // xwininfo of the display's window (its inner area).
    static WindowGeometry Geometry(const vlDisplay *d) {
        XSync(gXDisplay, False);
        std::string info = Tool({"xwininfo", "-id", std::to_string(d->window->window)});
        WindowGeometry g;
        g.x = FieldAfter(info, "Absolute upper-left X:");
        g.y = FieldAfter(info, "Absolute upper-left Y:");
        g.width = FieldAfter(info, "Width:");
        g.height = FieldAfter(info, "Height:");
        return g;
    }
};

}  // namespace displaytest
