// Whole-process tests of the X start-up: which server the player connects
// to, what it reports when it cannot run there, and the binding warnings of
// a library that lacks a function. The player always exits with status 0.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "player/tests/support/applet_process_test.h"

namespace {

const char kHelloListing[] =
    ".source \"hello\"\n"
    ".line 1\n"
    "  GETGLOBAL 0 \"debugprint\"\n"
    "  LOADK 1 \"hello from the applet\"\n"
    "  CALL 0 2 1\n"
    "  RETURN 0 1\n";

const char kPixelFormatMessage[] = "Unknown pixel format detected! Vallorium cannot run on this screen!\n";

class XStartupProcess : public AppletProcessTest {
protected:
    XStartupProcess() : AppletProcessTest("vl_xstart") {}
    void SetUp() override {
        AppletProcessTest::SetUp();
        shared_ = getenv("DISPLAY");
        std::string why;
        ASSERT_TRUE(WriteApplet(kHelloListing, "hello", &why)) << why;
    }
    void TearDown() override {
        setenv("DISPLAY", shared_.c_str(), 1);
        unsetenv("LD_LIBRARY_PATH");
        AppletProcessTest::TearDown();
    }
    RunResult Play(const std::vector<std::string> &options = {}) {
        std::vector<std::string> args{VL_PLAYER_PATH, "-quiet"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("hello.vla");
        return RunProgram(dir_, args);
    }
    std::string shared_;  // the program's 24-bit server
};

TEST_F(XStartupProcess, WithoutAnXServerTheRunStopsWithItsMessage) {
    unsetenv("DISPLAY");
    RunResult r = Play();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Error opening connection to X server!\n");
}

TEST_F(XStartupProcess, ASixteenBitScreenCannotBeUsed) {
    TestXServer sixteen;
    ASSERT_TRUE(sixteen.Start("640x480x16"));
    setenv("DISPLAY", sixteen.Name().c_str(), 1);
    RunResult r = Play();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kPixelFormatMessage);
    // "-xserver" names the server for the main connection and the threads.
    r = Play({"-xserver", shared_});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "hello from the applet\n");
    setenv("DISPLAY", shared_.c_str(), 1);
    r = Play({"-XSERVER", sixteen.Name()});
    EXPECT_EQ(r.out, kPixelFormatMessage);
}

TEST_F(XStartupProcess, ALibraryWithoutARequiredFunctionWarnsAndTheAppletRuns) {
    setenv("LD_LIBRARY_PATH", VL_XVIDMODE_STUB_DIR, 1);
    RunResult r = Play();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "WARNING: Library function XF86VidModeSetViewPort not found in xvidmode_base!\n"
              "WARNING: Could not import all symbols -- Vallorium might crash!\n"
              "hello from the applet\n");
}

}  // namespace
