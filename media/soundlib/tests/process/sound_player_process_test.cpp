// Whole-process test: the built ValloriumPlayer runs an applet that makes a
// sample, reads its attributes, and plays a music that its FillMusicBuffer
// handler feeds, waiting in WaitEvent until the music ended. On the test
// tree's ALSA file device the music's frames arrive exactly; without
// libasound every sound command does nothing and the applet still ends well.
// A sample saver plug-in beside the player saves the format it declares.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "player/tests/support/applet_process_test.h"
#include "runtime/plugins/tests/support/plugin_folder.h"

namespace {

// FillMusicBuffer handler: the 8 frames of "pcm" (0 frames after the first
// call) and the end marker. GetAttribute(#SAMPLE, 1, #ATTRDURATION and
// #ATTRPITCH) are 2, 14 and 15.
const char kListing[] = R"vls(.source "sound"
.line 1
  GETGLOBAL 0 "installeventhandler"
  NEWTABLE 1 0 1
  CLOSURE 2 0
  SETTABLE 1 "fillmusicbuffer" 2
  CALL 0 2 1
  NEWTABLE 0 8 0
  SETTABLE 0 #0 #1000
  SETTABLE 0 #1 #-1000
  SETTABLE 0 #2 #2000
  SETTABLE 0 #3 #-2000
  SETTABLE 0 #4 #32767
  SETTABLE 0 #5 #-32768
  SETTABLE 0 #6 #1
  SETTABLE 0 #7 #258
  SETGLOBAL 0 "pcm"
  NEWTABLE 0 0 2
  SETTABLE 0 #1 #8
  SETTABLE 0 #2 #0
  SETGLOBAL 0 "frames"
  LOADK 0 #0
  SETGLOBAL 0 "step"
.line 2
  GETGLOBAL 0 "createsample"
  LOADK 1 #1
  NEWTABLE 2 8 0
  SETTABLE 2 #0 #1
  SETTABLE 2 #1 #2
  SETTABLE 2 #2 #3
  SETTABLE 2 #3 #4
  SETTABLE 2 #4 #5
  SETTABLE 2 #5 #6
  SETTABLE 2 #6 #7
  SETTABLE 2 #7 #8
  LOADK 3 #8000
  CALL 0 4 1
  GETGLOBAL 0 "debugprint"
  GETGLOBAL 1 "getattribute"
  LOADK 2 #2
  LOADK 3 #1
  LOADK 4 #14
  CALL 1 4 2
  GETGLOBAL 2 "getattribute"
  LOADK 3 #2
  LOADK 4 #1
  LOADK 5 #15
  CALL 2 4 2
  GETGLOBAL 3 "issound"
  CALL 3 1 2
  CALL 0 4 1
.line 3
  GETGLOBAL 0 "createmusic"
  LOADK 1 #2
  LOADK 2 #8000
  LOADK 3 #1
  CALL 0 4 1
  GETGLOBAL 0 "playmusic"
  LOADK 1 #2
  CALL 0 2 1
w:
  GETGLOBAL 0 "ismusicplaying"
  LOADK 1 #2
  CALL 0 2 2
  TEST 1 0 0
  JMP @d
  GETGLOBAL 0 "waitevent"
  CALL 0 1 1
  JMP @w
d:
  GETGLOBAL 0 "debugprint"
  LOADK 1 "ended"
  GETGLOBAL 2 "min"
  GETGLOBAL 3 "step"
  LOADK 4 #1
  CALL 2 3 2
  CALL 0 3 1
  RETURN 0 1
  .function filler
    .params 1
    GETGLOBAL 1 "step"
    ADD 1 1 #1
    SETGLOBAL 1 "step"
    GETGLOBAL 2 "min"
    MOVE 3 1
    LOADK 4 #2
    CALL 2 3 2
    GETGLOBAL 3 "fillmusicbuffer"
    GETTABLE 4 0 "id"
    LOADK 5 "pcm"
    GETGLOBAL 6 "frames"
    GETTABLE 6 6 2
    NEWTABLE 7 0 1
    GETGLOBAL 8 "pcm"
    SETTABLE 7 "data" 8
    CALL 3 5 1
    GETGLOBAL 3 "fillmusicbuffer"
    GETTABLE 4 0 "id"
    LOADK 5 "end"
    LOADK 6 #0
    CALL 3 4 1
    RETURN 0 1
  .end
)vls";

std::vector<uint8_t> ReadBytes(const std::string &path) {
    const std::string bytes = ReadWholeFile(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

class SoundProcess : public AppletProcessTest {
protected:
    SoundProcess() : AppletProcessTest("vl_sound") {}
    void SetUp() override {
        AppletProcessTest::SetUp();
        const char *source = std::getenv("VL_SOURCE_DIR");
        setenv("HOME", (std::string(source ? source : ".") + "/platform/linux/tests/data/alsa").c_str(), 1);
        setenv("VL_AUDIO_DIR", dir_.c_str(), 1);
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("PULSE_SERVER");
    }
};

TEST_F(SoundProcess, AScriptFedMusicPlaysToItsEndOnTheDevice) {
    std::string why;
    ASSERT_TRUE(WriteApplet(kListing, "sound", &why)) << why;
    RunResult r = RunProgram(dir_, {VL_PLAYER_PATH, "-quiet", "sound.vla"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "1 8000 1\nended 1\n");
    const std::vector<uint8_t> expected = {0xe8, 0x03, 0x18, 0xfc, 0xd0, 0x07, 0x30, 0xf8,
                                           0xff, 0x7f, 0x00, 0x80, 0x01, 0x00, 0x02, 0x01};
    EXPECT_EQ(ReadBytes(Path("default.raw")), expected);
}

TEST_F(SoundProcess, WithNoSoundEverySoundCommandDoesNothing) {
    std::string why;
    ASSERT_TRUE(WriteApplet(kListing, "sound", &why)) << why;
    RunResult r = RunProgram(dir_, {VL_PLAYER_PATH, "-quiet", "-nosound", "sound.vla"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "1 8000 0\nended 0\n");
    EXPECT_TRUE(ReadBytes(Path("default.raw")).empty());
}

TEST_F(SoundProcess, WithoutLibasoundEverySoundCommandDoesNothing) {
    std::string why;
    ASSERT_TRUE(WriteApplet(kListing, "sound", &why)) << why;
    // A file that is no library stands first as libasound.so.2: ALSA does not bind.
    ASSERT_TRUE(WriteText(Path("libasound.so.2"), "Not a library.\n"));
    setenv("LD_LIBRARY_PATH", (dir_ + ":" + VL_NO_GTK_LIB_DIR).c_str(), 1);
    RunResult r = RunProgram(dir_, {VL_PLAYER_PATH, "-quiet", "sound.vla"});
    setenv("LD_LIBRARY_PATH", VL_NO_GTK_LIB_DIR, 1);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "1 8000 0\nended 0\n");
    EXPECT_TRUE(ReadBytes(Path("default.raw")).empty());
}

// SaveSample of format 200 by the test plug-in's sample saver, then of a
// format nobody saves.
const char kSaverListing[] = R"vls(.source "saver"
.line 1
  GETGLOBAL 0 "createsample"
  LOADK 1 #1
  NEWTABLE 2 3 0
  SETTABLE 2 #0 #1000
  SETTABLE 2 #1 #-1000
  SETTABLE 2 #2 #258
  LOADK 3 #8000
  LOADK 4 #1
  CALL 0 5 1
  GETGLOBAL 0 "savesample"
  LOADK 1 #1
  LOADK 2 "out.raw"
  LOADK 3 #200
  CALL 0 4 1
.line 2
  GETGLOBAL 0 "exitonerror"
  LOADK 1 #0
  CALL 0 2 1
  GETGLOBAL 0 "savesample"
  LOADK 1 #1
  LOADK 2 "other.raw"
  LOADK 3 #201
  CALL 0 4 1
  GETGLOBAL 0 "debugprint"
  LOADK 1 "saved"
  GETGLOBAL 2 "getlasterror"
  CALL 2 1 2
  CALL 0 3 1
  RETURN 0 1
)vls";

TEST_F(SoundProcess, ASampleSaverPluginBesideThePlayerSavesItsFormat) {
    const std::string player = Path("ValloriumPlayer");
    ASSERT_TRUE(PluginFolder::Copy(VL_PLAYER_PATH, player));
    ASSERT_TRUE(PluginFolder::Copy(std::string(VL_TEST_PLUGIN_DIR) + "/samplesaver.vlp", Path("Samplesaver.vlp")));
    std::string why;
    ASSERT_TRUE(WriteApplet(kSaverListing, "saver", &why)) << why;
    RunResult r = RunProgram(dir_, {player, "-quiet", "saver.vla"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "saved 1490\n");
    // Three frames, one channel, 16 bits, 8000 Hz, signed.
    const std::string head = "3 1 16 8000 2\n";
    std::vector<uint8_t> expected(head.begin(), head.end());
    for (uint8_t b : {0xe8, 0x03, 0x18, 0xfc, 0x02, 0x01}) expected.push_back(b);
    EXPECT_EQ(ReadBytes(Path("out.raw")), expected);
}

}  // namespace
