// Whole-process tests: the built player opens the first display of an
// applet on a virtual X server. The applet waits a second while the test
// finds its window with xwininfo; then it prints a line and ends.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "player/tests/support/applet_process_test.h"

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

    bool WriteWaitApplet(const std::vector<vlapplet::PreloadItem> &preload, std::string *why) {
        vlapplet::Bytes chunk;
        if (!Assemble(kWaitListing, &chunk, why)) return false;
        vlapplet::AppletWriter w;
        w.Version(5, 3);
        if (!preload.empty()) w.Preload(preload);
        w.LineMap({vlapplet::LineMapItem{1, 100, 0, "wait.hws", "wait"}}, true);
        w.Code(chunk);
        return vlapplet::WriteFile(Path("wait.vla"), w.Finish()) ? true : (*why = "cannot write the applet", false);
    }

    // Plays the applet while looking for the window of that name.
    vlFoundWindow PlayAndFind(const std::string &title, RunResult *result) {
        std::thread player([&] { *result = RunProgram(dir_, {VL_PLAYER_PATH, "-quiet", "wait.vla"}); });
        vlFoundWindow w;
        const std::string display = SharedXServer();
        for (int32_t attempt = 0; attempt < 200 && !w.found; attempt++) {
            std::string info = Capture({"xwininfo", "-name", title}, display);
            if (info.find("Absolute upper-left X:") != std::string::npos) {
                w.found = true;
                w.x = After(info, "Absolute upper-left X:");
                w.y = After(info, "Absolute upper-left Y:");
                w.width = After(info, "Width:");
                w.height = After(info, "Height:");
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        player.join();
        return w;
    }

    static std::string Capture(const std::vector<std::string> &args, const std::string &display) {
        std::string command = "DISPLAY=" + display;
        for (const std::string &a : args) command += " '" + a + "'";
        command += " 2>/dev/null";
        std::string text;
        if (FILE *p = popen(command.c_str(), "r")) {
            char buffer[4096];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
            pclose(p);
        }
        return text;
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

}  // namespace
