// Whole-process tests: the built player opens the first display of an
// applet on a virtual X server. The applet waits a second while the test
// finds its window with xwininfo; then it prints a line and ends.
#include <atomic>
#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "display/tests/process/window_reader.h"
#include "player/tests/support/applet_process_test.h"

#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/xf86vmode.h>

namespace {

const char kWaitListing[] = R"vls(.source "wait"
.line 1
  GETGLOBAL 0 "wait"
  LOADK 1 #50
  CALL 0 2 1
.line 2
  GETGLOBAL 0 "debugprint"
  LOADK 1 "waited"
  CALL 0 2 1
  RETURN 0 1
)vls";

struct vlFoundWindow {
    bool found = false;
    int32_t x = 0, y = 0, width = 0, height = 0;
};

int32_t After(const std::string &text, const std::string &label) {
    size_t at = text.find(label);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + label.size());
}

class DisplayStartProcess : public AppletProcessTest {
protected:
    DisplayStartProcess() : AppletProcessTest("vl_dstart") {}

    // `sections` are raw sections before the preload list: {16, N} the
    // display mode, {7} the DisplayDesktop flag.
    bool WriteWaitApplet(const std::vector<vlapplet::PreloadItem> &preload, std::string *why,
                         const std::vector<std::vector<uint8_t>> &sections = {}) {
        vlapplet::Bytes chunk;
        if (!Assemble(kWaitListing, &chunk, why)) return false;
        vlapplet::AppletWriter w;
        w.Version(5, 3);
        for (const std::vector<uint8_t> &section : sections)
            for (uint8_t byte : section) w.U8(byte);
        if (!preload.empty()) w.Preload(preload);
        w.LineMap({vlapplet::LineMapItem{1, 100, 0, "wait.hws", "wait"}}, true);
        w.Code(chunk);
        return vlapplet::WriteFile(Path("wait.vla"), w.Finish()) ? true : (*why = "cannot write the applet", false);
    }

    // Plays the applet while looking for the window of that name; `probe`
    // runs once the window is found, while the applet still waits.
    vlFoundWindow PlayAndFind(const std::string &title, RunResult *result, bool quiet = true,
                              const std::function<void(const std::string &)> &probe = nullptr) {
        std::vector<std::string> args{VL_PLAYER_PATH};
        if (quiet) args.push_back("-quiet");
        args.push_back("wait.vla");
        // The window is looked for as long as the player runs, however slow
        // a loaded machine makes its start-up.
        std::atomic<bool> ended{false};
        std::thread player([&] {
            *result = RunProgram(dir_, args);
            ended = true;
        });
        vlFoundWindow w;
        const std::string display = getenv("DISPLAY");
        while (!w.found && !ended) {
            std::string info = Capture({"xwininfo", "-name", title}, display);
            if (info.find("Absolute upper-left X:") != std::string::npos) {
                w.found = true;
                w.x = After(info, "Absolute upper-left X:");
                w.y = After(info, "Absolute upper-left Y:");
                w.width = After(info, "Width:");
                w.height = After(info, "Height:");
                if (probe) probe(info);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        player.join();
        return w;
    }

public:
    static std::string Capture(const std::vector<std::string> &args, const std::string &display) {
        return processtest::Capture(args, display);
    }
};

TEST_F(DisplayStartProcess, WithoutADisplayEntryDisplayOneIsTheDefaultWindow) {
    std::string why;
    ASSERT_TRUE(WriteWaitApplet({}, &why)) << why;
    RunResult r;
    vlFoundWindow w = PlayAndFind("Vallorium", &r);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "waited\n");
    ASSERT_TRUE(w.found);
    // Centred on the 1024 x 768 screen.
    EXPECT_EQ(w.width, 640);
    EXPECT_EQ(w.height, 480);
    EXPECT_EQ(w.x, 192);
    EXPECT_EQ(w.y, 144);
}

TEST_F(DisplayStartProcess, DisplayOneOpensAsItsPreloadEntrySays) {
    vlapplet::PreloadItem entry(PRELOAD_DISPLAY, 1, "");
    std::snprintf(entry.display.title, sizeof entry.display.title, "%s", "Process window");
    entry.display.width = 320;
    entry.display.height = 200;
    entry.display.x = -90000 + 10;  // LEFT + 10
    entry.display.y = -60000 - 20;  // BOTTOM - 20
    entry.display.flags |= 0x1;     // borderless
    entry.display.flagMask = 0x1;
    entry.display.colour = 0x336699;
    std::string why;
    ASSERT_TRUE(WriteWaitApplet({entry}, &why)) << why;
    RunResult r;
    vlFoundWindow w = PlayAndFind("Process window", &r);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "waited\n");
    ASSERT_TRUE(w.found);
    EXPECT_EQ(w.width, 320);
    EXPECT_EQ(w.height, 200);
    EXPECT_EQ(w.x, 10);
    EXPECT_EQ(w.y, 768 - 200 - 20);
}

// ---- The start-up in its display modes ------------------------------------

vlapplet::PreloadItem FrontDisplay(int32_t width, int32_t height, uint32_t flags = 0) {
    vlapplet::PreloadItem entry(PRELOAD_DISPLAY, 1, "");
    std::snprintf(entry.display.title, sizeof entry.display.title, "%s", "Front");
    entry.display.width = width;
    entry.display.height = height;
    entry.display.flags |= flags;
    entry.display.flagMask = flags;
    return entry;
}

// The colour of one root pixel, as ImageMagick names it from xwd.
std::string RootPixel(const std::string &display, int32_t x, int32_t y) {
    const std::string file = "/tmp/vl_dstart_root_" + std::to_string(getpid()) + ".xwd";
    DisplayStartProcess::Capture({"xwd", "-silent", "-root", "-out", file}, display);
    std::string text = DisplayStartProcess::Capture(
        {"convert", "xwd:" + file, "-crop", "1x1+" + std::to_string(x) + "+" + std::to_string(y), "txt:-"}, "");
    unlink(file.c_str());
    return text;
}

TEST_F(DisplayStartProcess, ModeSixCoversTheScreenWithABlackBackdropWithoutASwitch) {
    TestXServer wide;
    ASSERT_TRUE(wide.Start("1920x1080x24", {"-wr"}));
    setenv("DISPLAY", wide.Name().c_str(), 1);
    std::string why;
    ASSERT_TRUE(WriteWaitApplet({FrontDisplay(320, 200)}, &why, {{16, 6}})) << why;
    RunResult r;
    std::string backdrop, hints, corner;
    vlFoundWindow w = PlayAndFind("Front", &r, false, [&](const std::string &) {
        backdrop = Capture({"xwininfo", "-name", "Vallorium"}, wide.Name());
        hints = Capture({"xprop", "-name", "Front", "_MOTIF_WM_HINTS"}, wide.Name());
        corner = RootPixel(wide.Name(), 5, 5);
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Preparing display...done\nAnd Action!\nwaited\n"), std::string::npos) << r.out;
    ASSERT_TRUE(w.found);
    EXPECT_EQ(w.width, 320);
    EXPECT_EQ(After(backdrop, "Absolute upper-left X:"), 0);
    EXPECT_EQ(After(backdrop, "Absolute upper-left Y:"), 0);
    EXPECT_EQ(After(backdrop, "Width:"), 1920);
    EXPECT_EQ(After(backdrop, "Height:"), 1080);
    // Borderless (flags 3: functions and decorations given, no decorations)
    // and fixed and not sizeable (functions 1 + 4 + 2 + 16).
    EXPECT_EQ(hints, "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x17, 0x0, 0x0, 0x0\n");
    // The white root is covered in black.
    EXPECT_NE(corner.find("#000000"), std::string::npos) << corner;
}

TEST_F(DisplayStartProcess, AModeSwitchNeedsTheVidModeExtension) {
    std::string why;
    ASSERT_TRUE(WriteWaitApplet({FrontDisplay(320, 200)}, &why, {{16, 2}})) << why;
    RunResult r = RunProgram(dir_, {VL_PLAYER_PATH, "-quiet", "wait.vla"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Screen mode switching requires the XFree86-VidModeExtension!"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("waited"), std::string::npos);
}

TEST_F(DisplayStartProcess, ModeThreeAnsweredWindowedOpensAFramedWindowAlone) {
    std::string why;
    ASSERT_TRUE(WriteWaitApplet({}, &why, {{16, 3}})) << why;
    RunResult r;
    std::string hints, tree;
    vlFoundWindow w = PlayAndFind("Vallorium", &r, true, [&](const std::string &) {
        hints = Capture({"xprop", "-name", "Vallorium", "_MOTIF_WM_HINTS"}, getenv("DISPLAY"));
        tree = Capture({"xwininfo", "-root", "-children"}, getenv("DISPLAY"));
    });
    EXPECT_EQ(r.status, 0) << r.err;
    // The question goes to the console; the end of its input answers
    // "Windowed".
    EXPECT_NE(r.out.find("Please select desired display mode!\n(1) Full screen\n(2) Windowed\n"), std::string::npos)
        << r.out;
    ASSERT_TRUE(w.found);
    EXPECT_EQ(w.x, 192);
    EXPECT_EQ(hints.find("0x3,"), std::string::npos) << hints;
    // No backdrop covers the screen: one display window.
    EXPECT_EQ(tree.find("1024x768+0+0"), std::string::npos) << tree;
    EXPECT_EQ(tree.find("\"Vallorium\""), tree.rfind("\"Vallorium\"")) << tree;
}

TEST_F(DisplayStartProcess, TheDesktopModeRefusesAutoScalingAndShowsTheDesktop) {
    std::string why;
    ASSERT_TRUE(WriteWaitApplet({FrontDisplay(320, 200, 0x40)}, &why, {{7}})) << why;
    RunResult r = RunProgram(dir_, {VL_PLAYER_PATH, "-quiet", "wait.vla"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Autoscale cannot be used together with DisplayDesktop!"), std::string::npos) << r.out;

    // Without auto scaling display 1 takes the screen's size and shows what
    // was on the screen: here the white root of a server of its own.
    TestXServer white;
    ASSERT_TRUE(white.Start("400x300x24", {"-wr"}));
    setenv("DISPLAY", white.Name().c_str(), 1);
    ASSERT_TRUE(WriteWaitApplet({FrontDisplay(320, 200)}, &why, {{7}})) << why;
    std::string pixel;
    vlFoundWindow w = PlayAndFind("Front", &r, true, [&](const std::string &) {
        pixel = RootPixel(white.Name(), 399, 299);
    });
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(w.found);
    EXPECT_EQ(w.width, 400);
    EXPECT_EQ(w.height, 300);
    EXPECT_NE(pixel.find("#FFFFFF"), std::string::npos) << pixel;
}

// The screen's current mode line, read with XF86VidMode.
bool CurrentModeSize(const std::string &name, int32_t *width, int32_t *height) {
    Display *dpy = XOpenDisplay(name.c_str());
    if (!dpy) return false;
    int dotclock = 0;
    XF86VidModeModeLine line{};
    const bool ok = XF86VidModeGetModeLine(dpy, DefaultScreen(dpy), &dotclock, &line);
    if (ok) {
        *width = line.hdisplay;
        *height = line.vdisplay;
        if (line.privsize) XFree(line.c_private);
    }
    XCloseDisplay(dpy);
    return ok;
}

TEST_F(DisplayStartProcess, FullScreenSwitchesToTheChosenModeAndBackAtTheEnd) {
    if (geteuid() != 0) GTEST_SKIP() << "Xorg with the dummy driver needs root";
    TestXServer xorg;
    const std::string config = std::string(getenv("VL_SOURCE_DIR")) + "/display/x11/tests/data/xorg-dummy.conf";
    const std::string log = "/tmp/vl_dstart_xorg_" + std::to_string(getpid()) + ".log";
    ASSERT_TRUE(xorg.StartXorg(config, log));
    unlink(log.c_str());
    setenv("DISPLAY", xorg.Name().c_str(), 1);
    std::string why;
    ASSERT_TRUE(WriteWaitApplet({FrontDisplay(640, 480)}, &why, {{16, 2}})) << why;
    RunResult r;
    int32_t width = 0, height = 0;
    vlFoundWindow w = PlayAndFind("Front", &r, true, [&](const std::string &) {
        CurrentModeSize(xorg.Name(), &width, &height);
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "waited\n");
    ASSERT_TRUE(w.found);
    // The smallest mode that holds the display, while the applet runs.
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    ASSERT_TRUE(CurrentModeSize(xorg.Name(), &width, &height));
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
}

}  // namespace
