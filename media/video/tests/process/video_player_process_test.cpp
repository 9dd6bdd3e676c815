// Whole-process tests: the built ValloriumPlayer plays a CDXL file on its
// first display, the script's OnVideoEnd handler hears the end once with
// the video's id; and a script that ends while its video plays leaves the
// player cleanly (the shutdown stops and frees the video).
#include <string>

#include <gtest/gtest.h>

#include "media/tests/support/picture_tools.h"
#include "player/tests/support/applet_process_test.h"

namespace {

// Installs an OnVideoEnd handler that prints its action and id and ends
// the script, plays video 1 at 10, 20 and waits for events.
const char kEndListing[] = R"vls(.source "video"
.line 1
  CLOSURE 0 0
  SETGLOBAL 0 "onend"
  NEWTABLE 1 0 0
  GETGLOBAL 2 "onend"
  SETTABLE 1 "onvideoend" 2
  SETGLOBAL 1 "handlers"
  GETGLOBAL 0 "installeventhandler"
  GETGLOBAL 1 "handlers"
  CALL 0 2 1
  GETGLOBAL 0 "openvideo"
  LOADK 1 #1
  LOADK 2 "clip.cdxl"
  CALL 0 3 1
  GETGLOBAL 0 "playvideo"
  LOADK 1 #1
  LOADK 2 #10
  LOADK 3 #20
  CALL 0 4 1
  GETGLOBAL 0 "debugprint"
  LOADK 1 "playing"
  CALL 0 2 1
.line 2
loop:
  GETGLOBAL 0 "waitevent"
  CALL 0 1 1
  JMP @loop
  RETURN 0 1
  .function onend
    .params 1
    GETGLOBAL 1 "debugprint"
    GETTABLE 2 0 "action"
    GETTABLE 3 0 "id"
    CALL 1 3 1
    GETGLOBAL 1 "end"
    CALL 1 1 1
    RETURN 0 1
  .end
)vls";

// Plays video 1 and ends at once.
const char kLeaveListing[] = R"vls(.source "leave"
.line 1
  GETGLOBAL 0 "openvideo"
  LOADK 1 #1
  LOADK 2 "clip.cdxl"
  CALL 0 3 1
  GETGLOBAL 0 "playvideo"
  LOADK 1 #1
  CALL 0 2 1
  GETGLOBAL 0 "debugprint"
  LOADK 1 "left"
  CALL 0 2 1
  RETURN 0 1
)vls";

class VideoProcess : public AppletProcessTest {
protected:
    VideoProcess() : AppletProcessTest("vl_video") {}
    void SetUp() override {
        AppletProcessTest::SetUp();
        ASSERT_TRUE(picture_test::RunTool({picture_test::Python(),
                                           picture_test::SourceDir() + "/media/video/tests/support/cdxl_tool.py",
                                           Path("clip"), "64", "32", "4", "0", "8", "0", "6000"}));
    }
};

TEST_F(VideoProcess, OnVideoEndHearsTheEndOnce) {
    std::string why;
    ASSERT_TRUE(WriteApplet(kEndListing, "video", &why)) << why;
    const RunResult r = RunProgram(dir_, {VL_PLAYER_PATH, "-quiet", "video.vla"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "playing\nOnVideoEnd 1\n") << r.err;
}

TEST_F(VideoProcess, AScriptThatEndsWhileItsVideoPlaysLeavesCleanly) {
    std::string why;
    ASSERT_TRUE(WriteApplet(kLeaveListing, "leave", &why)) << why;
    const RunResult r = RunProgram(dir_, {VL_PLAYER_PATH, "-quiet", "leave.vla"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "left\n") << r.err;
}

}  // namespace
