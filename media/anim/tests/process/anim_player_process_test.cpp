// Whole-process test: the built ValloriumPlayer preloads anims (in memory,
// keeping their raw frames until the first window opens, and from disk),
// the script saves them, plays them in the default window (and the file
// from disk) and leaves an anim stream open; the saved files show the
// source's frames and the open stream is completed at exit.
#include <string>

#include <gtest/gtest.h>

#include "media/anim/tests/coalesced_frames.h"
#include "media/tests/support/picture_tools.h"
#include "player/tests/support/applet_process_test.h"

namespace {

const char kListing[] = R"vls(.source "anims"
.line 1
  GETGLOBAL 0 "saveanim"
  LOADK 1 #1
  LOADK 2 "memory.gif"
  CALL 0 3 1
  GETGLOBAL 0 "saveanim"
  LOADK 1 #2
  LOADK 2 "disk.gif"
  CALL 0 3 1
.line 2
  GETGLOBAL 0 "debugprint"
  GETGLOBAL 1 "isanim"
  LOADK 2 "partial.gif"
  CALL 1 2 2
  GETGLOBAL 2 "isanim"
  LOADK 3 "memory.gif"
  CALL 2 2 2
  CALL 0 3 1
.line 3
  GETGLOBAL 0 "playanim"
  LOADK 1 #1
  LOADK 2 #5
  LOADK 3 #5
  LOADK 4 #0
  LOADK 5 #2
  CALL 0 6 1
  GETGLOBAL 0 "playanimdisk"
  LOADK 1 "partial.gif"
  LOADK 2 #5
  LOADK 3 #5
  CALL 0 4 1
  GETGLOBAL 0 "debugprint"
  LOADK 1 "played"
  CALL 0 2 1
.line 4
  GETGLOBAL 0 "beginanimstream"
  LOADK 1 #3
  LOADK 2 "left_open.gif"
  LOADK 3 #10
  LOADK 4 #10
  CALL 0 5 1
  RETURN 0 1
)vls";

class AnimProcess : public AppletProcessTest {
protected:
    AnimProcess() : AppletProcessTest("vl_anims") {}
};

TEST_F(AnimProcess, PreloadedAnimsSaveAndStreamsCompleteAtExit) {
    if (!picture_test::HaveTool(picture_test::Convert())) GTEST_SKIP() << "needs ImageMagick";
    ASSERT_TRUE(picture_test::RunTool({picture_test::Convert(), "-delay", "10", "-size", "24x16", "xc:red", "(",
                                       "xc:red", "-fill", "blue", "-draw", "rectangle 3,3 10,10", ")", "(",
                                       "xc:red", "-fill", "lime", "-draw", "rectangle 12,4 20,14", ")",
                                       "-layers", "Optimize", Path("partial.gif")}));
    vlapplet::Bytes chunk;
    std::string why;
    ASSERT_TRUE(Assemble(kListing, &chunk, &why)) << why;
    vlapplet::AppletWriter w;
    w.Version(5, 3);
    w.LineMap({vlapplet::LineMapItem{1, 100, 0, "anims.hws", "anims"}}, true);
    vlapplet::PreloadItem memory(PRELOAD_ANIM, 1, "partial.gif");
    vlapplet::PreloadItem disk(PRELOAD_ANIM, 2, "partial.gif");
    disk.image.fromDisk = 1;
    w.Preload({memory, disk});
    w.Code(chunk);
    ASSERT_TRUE(vlapplet::WriteFile(Path("anims.vla"), w.Finish()));

    RunResult r = RunProgram(dir_, {VL_PLAYER_PATH, "-quiet", "anims.vla"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "1 1\nplayed\n") << r.err;
    const auto source = animtest::Coalesced(Path("partial.gif"));
    ASSERT_EQ(3u, source.size());
    for (const char *saved : {"memory.gif", "disk.gif"}) {
        SCOPED_TRACE(saved);
        animtest::ExpectClose(source, animtest::Coalesced(Path(saved)));
    }
    const std::vector<uint8_t> left = picture_test::ReadFile(Path("left_open.gif"));
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(0x3B, left.back());
}

}  // namespace
