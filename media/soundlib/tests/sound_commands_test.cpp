// The sample and music commands through the machine, playing on the test tree's ALSA
// file devices: what the device got, what SaveSample wrote (read back by
// sox), the documented edge cases and errors, and the no-sound switch.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "libs/event/event_handlers.h"
#include "libs/event/event_media.h"
#include "libs/event/event_message.h"
#include "libs/library_objects.h"
#include "libs/tests/command_harness.h"
#include "media/soundlib/music_commands.h"
#include "media/soundlib/sample_host.h"
#include "media/soundlib/sample_object.h"
#include "media/soundlib/sound_library.h"
#include "runtime/plugins/plugin_loader.h"
#include "runtime/plugins/plugin_manager.h"
#include "media/sound/music_fill.h"
#include "media/tests/support/sound_fixture.h"
#include "tools/vlasm/src/vlasm_run.h"

namespace {

using namespace sound_test;
using libtest::Value;

// An argument: a value, a handle, or a table of entries from index 0 and
// named fields.
struct Arg {
    // kind says which of the other fields PushArg reads. A default Arg stays kValue around an
    // empty Value, which is how kNil passes nil.
    enum Kind { kValue, kTable, kHandle } kind = kValue;
    Value value;
    std::vector<double> entries;
    std::map<std::string, Value> fields;
    void *handle = nullptr;
    Arg() = default;
    Arg(double n) : value(n) {}
    // A literal 0 needs this overload. Without it the 0 would convert equally well to double and
    // to a null const char *, and calls such as {1, 0} would be ambiguous.
    Arg(int n) : value(n) {}
    Arg(const char *s) : value(s) {}
    Arg(std::string s) : value(std::move(s)) {}
    // Entries are numbered from 0, so Table({7}) makes a table whose only array entry is t[0] = 7.
    // Both parts may be empty, which still pushes a table and not nil.
    static Arg Table(std::vector<double> e, std::map<std::string, Value> f = {}) {
        Arg a;
        a.kind = kTable;
        a.entries = std::move(e);
        a.fields = std::move(f);
        return a;
    }
    static Arg Handle(void *h) {
        Arg a;
        a.kind = kHandle;
        a.handle = h;
        return a;
    }
};
const Arg kNil;

// What a command returned, sorted by type and not by position. When several results share a scalar
// type the last one wins, and a field stays at its default when no result of its type came back,
// so number is 0 then.
struct Result {
    int32_t error = 0;
    int32_t results = 0;
    std::vector<double> table;  // a table result's entries from 0
    double number = 0;          // the last number result
    std::string text;           // the last string result
    void *handle = nullptr;
};

// The static runs its initializer once, so the sound library is registered a single time and all
// the tests share one machine. Objects and globals that a test leaves behind would therefore be
// seen by the next one, which is why the fixtures clear up in TearDown.
vlVmState *Machine() {
    static vlVmState *state = [] {
        vlVmState *s = libtest::Machine();
        RegisterSoundLibrary(s);
        return s;
    }();
    return state;
}

// Pushes exactly one stack value for each argument, whatever its kind, since CallCommandWith uses
// it once per argument. The negative indices count from the top: -2 is the table under one pushed
// value, -3 the table under a key and a value.
void PushArg(vlVmState *state, const Arg &a) {
    if (a.kind == Arg::kHandle) {
        VmPushLightUserdata(state, a.handle);
    } else if (a.kind == Arg::kTable) {
        VmNewTable(state);
        for (size_t i = 0; i < a.entries.size(); ++i) {
            VmPushNumber(state, a.entries[i]);
            VmRawSetIndex(state, -2, static_cast<int32_t>(i));
        }
        for (const auto &f : a.fields) {
            VmPushString(state, f.first.c_str());
            libtest::PushValue(state, f.second);
            VmSetTable(state, -3);
        }
    } else {
        libtest::PushValue(state, a.value);
    }
}

// Runs a command by name and gathers its results in the callback, while they are still on the
// stack. first and last are both inclusive, so a command that returns nothing gives last = first -
// 1 and results = 0.
Result Call(const char *name, const std::vector<Arg> &args) {
    Result r;
    r.error = libtest::CallCommandWith(Machine(), name, args, PushArg, [&r](vlVmState *state, int32_t first, int32_t last) {
        r.results = last - first + 1;
        for (int32_t i = first; i <= last; ++i) {
            const int32_t type = VmType(state, i);
            if (type == VM_TNUMBER) r.number = VmToNumber(state, i);
            if (type == VM_TSTRING) r.text = VmToString(state, i);
            if (type == VM_TLIGHTUSERDATA) r.handle = const_cast<void *>(VmToPointer(state, i));
            if (type == VM_TTABLE) {
                // Walks the table from index 0 up to the first nil, so a hole would end the list
                // early. Each read pushes a value, the nil too, and the pop comes before the break
                // so that the stack is level when the loop ends.
                for (int32_t k = 0;; ++k) {
                    VmRawGetIndex(state, i, k);
                    const bool missing = VmType(state, -1) == VM_TNIL;
                    if (!missing) r.table.push_back(VmToNumber(state, -1));
                    VmSetTop(state, -2);
                    if (missing) break;
                }
            }
        }
    });
    return r;
}

// Looks a sample up by id only, with a null handle in the reference. s starts as null, which is
// what the tests see for an id that is free or whose creation failed. The pointer refers to the
// library's own sample, so it must not be used once that sample is freed.
vlSample *Sample(int32_t id) {
    vlSample *s = nullptr;
    const vlObjectRef ref{id, nullptr};
    FindSample(&ref, &s);
    return s;
}

// Turns values into the little-endian 16-bit bytes found in the device file and in sox's raw
// output. For example -2 becomes the word 0xfffe and then the bytes fe ff. Values have to fit in
// 16 bits, as the cast does no clamping.
std::vector<uint8_t> S16Bytes(const std::vector<double> &values) {
    std::vector<uint8_t> out;
    for (double v : values) {
        const uint16_t w = static_cast<uint16_t>(static_cast<int16_t>(v));
        out.push_back(static_cast<uint8_t>(w & 0xff));
        out.push_back(static_cast<uint8_t>(w >> 8));
    }
    return out;
}

// Gives each test an empty set of samples and musics on the shared machine, with sound switched
// on.
class SampleCommands : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        Machine();
        gNoSound = 0;
    }
    void TearDown() override {
        // Playback stops first, so that nothing is still playing from the samples and musics freed
        // after it.
        StopAllSound(Machine());
        FreeLibraryObjects(Machine(), &gSampleList, ReleaseSample);
        FreeAllMusics(Machine());
        // NoSoundMakesPlayingCommandsDoNothing leaves the switch on, and it is global, so it is
        // cleared here as well as in SetUp.
        gNoSound = 0;
        SoundTest::TearDown();
    }
};

TEST_F(SampleCommands, CreatedSamplePlaysItsFramesAndSavesAWaveThatSoxReads) {
    std::vector<double> values;
    // Even entries are the left channel and odd ones the right, which has its sign flipped. The
    // channels thus differ, and swapped or merged channels would show up in the byte comparison.
    // The 2400 values make 1200 stereo frames.
    for (int i = 0; i < 2400; ++i) values.push_back(std::round(20000 * std::sin(i * 0.05)) * (i % 2 ? -1 : 1));
    ASSERT_EQ(Call("CreateSample", {1, Arg::Table(values), 48000, 3}).error, 0);  // STEREO16
    ASSERT_NE(Sample(1), nullptr);
    EXPECT_EQ(Sample(1)->data->frameCount, 1200);
    // The second argument is the number of passes, so the device must receive the frames twice in
    // a row with no gap or extra silence between them.
    ASSERT_EQ(Call("PlaySample", {1, 2}).error, 0);
    ASSERT_EQ(Call("WaitSampleEnd", {1}).error, 0);
    EXPECT_EQ(Call("IsSamplePlaying", {1}).number, 0);
    // The device is shut down before its output file is read, so that the comparison sees the
    // complete recording.
    ShutdownAudio();
    std::vector<uint8_t> once = S16Bytes(values), twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(ReadFile(Out("default.raw")), twice);

    const std::string wav = Out("saved.wav"), raw = Out("sox.raw");
    ASSERT_EQ(Call("SaveSample", {1, wav}).error, 0);
    // sox decodes the file independently of our own loader, so an error shared by SaveSample and
    // LoadSample can't hide. -L asks for little-endian output to match S16Bytes.
    ASSERT_EQ(RunProgram({"sox", wav, "-t", "raw", "-e", "signed", "-b", "16", "-L", raw}), 0);
    EXPECT_EQ(ReadFile(raw), once);
    // And back in: the same values, rate and format.
    ASSERT_EQ(Call("LoadSample", {2, wav}).error, 0);
    Result data = Call("GetSampleData", {2});
    ASSERT_EQ(data.error, 0);
    // The table holds all 2400 values of both channels, while the number result counts frames,
    // 1200.
    EXPECT_EQ(data.table, values);
    EXPECT_EQ(data.number, 1200);
    EXPECT_EQ(Sample(2)->rate, 48000);
    EXPECT_EQ(ScriptFormatOfCode(Sample(2)->formatCode), 3);
}

TEST_F(SampleCommands, EightBitValuesComeBackSignedFromAnUnsignedFile) {
    const std::string wav = Out("u8.wav");
    // 0.01 seconds at 8000 Hz is 80 mono frames of one byte each, which gives the size checked
    // below.
    ASSERT_EQ(RunProgram({"sox", "-n", "-r", "8000", "-c", "1", "-b", "8", "-e", "unsigned", wav, "synth", "0.01",
                          "square", "vol", "0.5"}),
              0);
    ASSERT_EQ(Call("LoadSample", {3, wav}).error, 0);
    Result data = Call("GetSampleData", {3});
    ASSERT_EQ(data.error, 0);
    ASSERT_EQ(data.table.size(), 80u);
    const std::vector<uint8_t> bytes = ReadFile(wav);
    // The PCM data are the last 80 bytes of the file, so the header need not be parsed. An 8-bit
    // WAVE stores silence as 128, so a byte of 192 must come back as 64.
    for (size_t i = 0; i < 80; ++i) EXPECT_EQ(data.table[i], bytes[bytes.size() - 80 + i] - 128.0) << i;
}

TEST_F(SampleCommands, EditsAndSettings) {
    std::vector<double> big(1000, 5), small(100);
    // A ramp from -50 to 49, which can't be mistaken for the constant 5 that fills the other
    // sample.
    for (int i = 0; i < 100; ++i) small[i] = i - 50;
    ASSERT_EQ(Call("CreateSample", {10, Arg::Table(big), 22050}).error, 0);
    ASSERT_EQ(Call("CreateSample", {11, Arg::Table(small), 22050}).error, 0);
    // Inserts sample 11 into sample 10 at frame 0. The result has 100 + 1000 frames: the ramp in 0
    // to 99, then the old data from 100 on. With no format given the samples are 8-bit mono, so
    // dataBytes is 1100 as well.
    ASSERT_EQ(Call("InsertSample", {11, 10, 0}).error, 0);
    Result data = Call("GetSampleData", {10});
    ASSERT_EQ(data.table.size(), 1100u);
    EXPECT_EQ(std::vector<double>(data.table.begin(), data.table.begin() + 100), small);
    EXPECT_EQ(data.table[100], 5);
    EXPECT_EQ(Sample(10)->dataBytes, 1100);

    // Volumes run from 0 to 64, so "50%" is 32. A volume of 99 is clamped to 64 and pannings are
    // clamped to 0 to 255; neither is an error.
    ASSERT_EQ(Call("SetVolume", {10, "50%"}).error, 0);
    EXPECT_EQ(Sample(10)->volume, 32);
    ASSERT_EQ(Call("SetVolume", {10, 99}).error, 0);
    EXPECT_EQ(Sample(10)->volume, 64);
    ASSERT_EQ(Call("SetPanning", {10, -90000}).error, 0);
    EXPECT_EQ(Sample(10)->panning, 0);
    ASSERT_EQ(Call("SetPanning", {10, 300}).error, 0);
    EXPECT_EQ(Sample(10)->panning, 255);
    // The pitch is a frame rate in Hz and replaces the one given to CreateSample; the frames
    // themselves stay as they are.
    ASSERT_EQ(Call("SetPitch", {10, 11025}).error, 0);
    EXPECT_EQ(Sample(10)->rate, 11025);

    // A copy keeps the settings; nil as id gives a handle.
    Result copy = Call("CopySample", {10, kNil});
    ASSERT_EQ(copy.error, 0);
    ASSERT_NE(copy.handle, nullptr);
    vlSample *c = nullptr;
    // With id 0 the sample is found by its handle, the reverse of the reference that Sample()
    // builds.
    const vlObjectRef ref{0, copy.handle};
    ASSERT_EQ(FindSample(&ref, &c), 0);
    EXPECT_EQ(c->volume, 64);
    EXPECT_EQ(c->rate, 11025);
    EXPECT_EQ(Call("GetSampleData", {Arg::Handle(copy.handle)}).table, data.table);
    ASSERT_EQ(Call("FreeSample", {Arg::Handle(copy.handle)}).error, 0);

    // One second heard from the middle of two.
    std::vector<double> second(44100, 1000);
    ASSERT_EQ(Call("CreateSample", {12, Arg::Table(second), 44100, 1}).error, 0);
    // Creates sample 13 with 88200 frames at 44100 Hz from pairs of a sample and its options. The
    // threshold is the frame at which sample 12 starts, and it isn't looped. Its 44100 frames
    // therefore fill 22050 to 66149, and the checks below look at the frames on either side of
    // both edges.
    ASSERT_EQ(Call("MixSample", {13, 88200, 44100, 1, 12, Arg::Table({}, {{"threshold", 22050}, {"loop", 0}})}).error,
              0);
    Result mixed = Call("GetSampleData", {13});
    ASSERT_EQ(mixed.table.size(), 88200u);
    EXPECT_EQ(mixed.table[22049], 0);
    EXPECT_EQ(mixed.table[22050], 1000);
    EXPECT_EQ(mixed.table[22050 + 44099], 1000);
    EXPECT_EQ(mixed.table[22050 + 44100], 0);
}

TEST_F(SampleCommands, ErrorsOfTheSampleCommands) {
    // The one valid sample in this test. The cases below need it so that they fail for the reason
    // they name and not with ERR_FINDSAMPLE.
    ASSERT_EQ(Call("CreateSample", {1, Arg::Table({1, 2, 3}), 8000}).error, 0);
    const std::vector<double> nine(9, 1);
    // The range cases sit one past what the format can hold: 128 for 8 bits and -32769 for 16
    // bits. The address of the array itself serves as a handle that belongs to no sample; it gives
    // ERR_FINDARRAY where an unknown id gives ERR_FINDSAMPLE.
    struct Case {
        const char *command;
        std::vector<Arg> args;
        int32_t error;
    } cases[] = {
        {"CreateSample", {2, Arg::Table(nine), 8000, 2}, ERR_WRONGUSAGE},  // odd stereo count
        {"CreateSample", {2, Arg::Table({}), 8000}, ERR_WRONGUSAGE},       // no values
        {"CreateSample", {2, Arg::Table({128}), 8000}, ERR_SMPRANGE},
        {"CreateSample", {2, Arg::Table({-32769}), 8000, 1}, ERR_SMPRANGE},
        {"CreateSample", {2, Arg::Table({1}), 255}, ERR_LOWFREQ},
        {"CreateSample", {2, Arg::Table({1}), 8000, 4}, ERR_WRONGUSAGE},
        {"CreateSample", {2, Arg::Table({1}), 8000, 0, -1}, ERR_WRONGUSAGE},
        {"CreateSample", {2, Arg::Table({1}, {{"source", "nowhere"}}), 8000}, ERR_WRONGUSAGE},
        {"PlaySample", {1, 1, 1, 1, 1, 1, 1, 1, 1}, ERR_WRONGUSAGE},  // five samples
        {"PlaySample", {1, Arg::Table({}, {{"time", 0}})}, ERR_WRONGUSAGE},
        {"PlaySample", {1, Arg::Table({}, {{"pitch", 100}})}, ERR_LOWFREQ},
        {"PlaySample", {9}, ERR_FINDSAMPLE},
        {"FreeSample", {9}, ERR_FINDSAMPLE},
        {"FreeSample", {Arg::Handle(&cases)}, ERR_FINDARRAY},
        {"SetPitch", {1, 255}, ERR_LOWFREQ},
        {"CopySample", {1, 1}, ERR_WRONGUSAGE},
        {"InsertSample", {1, 1, 0}, ERR_WRONGUSAGE},
        {"MixSample", {3, 100, 8000, 0, 1}, ERR_WRONGUSAGE},  // half a pair
        {"MixSample", {3, 100, 100, 0, 1, kNil}, ERR_LOWFREQ},
        {"MixSample", {3, 0, 8000, 0, 1, kNil}, ERR_WRONGUSAGE},
        {"SaveSample", {1, Out("x.snd"), 5}, ERR_UNKNOWNSMPOUT},
        {"LoadSample", {2, Out("missing.wav")}, ERR_READFILE},
    };
    for (const Case &c : cases) EXPECT_EQ(Call(c.command, c.args).error, c.error) << c.command;
    // The failed CreateSample, MixSample and LoadSample calls used ids 2 and 3, and none of them
    // may leave a half-made sample behind. Nor may a refused PlaySample have started sample 1.
    EXPECT_EQ(Sample(2), nullptr);
    EXPECT_EQ(Sample(3), nullptr);
    EXPECT_FALSE(IsSampleDataPlaying(Sample(1)->data));
}

TEST_F(SampleCommands, NoSoundMakesPlayingCommandsDoNothing) {
    ASSERT_EQ(Call("CreateSample", {1, Arg::Table({1, 2, 3}), 8000}).error, 0);
    // The return value tells whether the tag was known: 1 here, 0 for tag 99 at the end. Sample 1
    // was created before the switch, so PlaySample has a real sample to skip.
    EXPECT_EQ(SetSoundTag(Machine(), 3, 1), 1);
    EXPECT_EQ(Call("PlaySample", {1}).error, 0);
    EXPECT_EQ(Call("IsSound", {}).number, 0);
    EXPECT_EQ(Call("IsSamplePlaying", {1}).number, 0);
    // With nothing playing the wait has to return at once; otherwise the test would hang here.
    EXPECT_EQ(Call("WaitSampleEnd", {1}).error, 0);
    // PlaySample reported success, so this is the check that it really left the audio device
    // alone.
    EXPECT_EQ(gAudioStarted.load(), 0);
    EXPECT_EQ(SetSoundTag(Machine(), 99, 1), 0);
}

// A 16-bit stereo WAVE of `seconds` made by sox; its PCM bytes.
std::vector<uint8_t> MakeWave(const std::string &wav, const char *seconds) {
    // The two channels carry different tones, so a swap of left and right changes the bytes.
    EXPECT_EQ(RunProgram({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", wav, "synth", seconds, "sine", "440",
                          "sine", "660", "vol", "0.5"}),
              0);
    const std::vector<uint8_t> bytes = ReadFile(wav);
    // Takes the PCM data from the end of the file, which avoids parsing the header. A frame is 4
    // bytes (two channels of 16 bits), so "0.25" gives 0.25 * 48000 * 4 = 48000 bytes.
    return std::vector<uint8_t>(bytes.end() - static_cast<long>(std::atof(seconds) * 48000 * 4), bytes.end());
}

// Polls every 5 ms and returns as soon as done() holds. Only the sleeps are counted, so slow
// checks can stretch the wait past ms. The last call catches a condition that became true during
// the final sleep, and with ms = 0 it is the only check.
bool WaitUntil(const std::function<bool()> &done, int ms) {
    for (int waited = 0; waited < ms; waited += 5) {
        if (done()) return true;
        SleepMilliseconds(5);
    }
    return done();
}

TEST_F(SampleCommands, AMusicPlaysItsFileToTheEndOnTheDevice) {
    const std::string wav = Out("tone.wav");
    const std::vector<uint8_t> pcm = MakeWave(wav, "0.25");
    Result is = Call("IsMusic", {wav});
    EXPECT_EQ(is.text, "RIFF WAVE");
    ASSERT_EQ(Call("OpenMusic", {1, wav}).error, 0);
    ASSERT_EQ(Call("PlayMusic", {1}).error, 0);
    EXPECT_EQ(Call("IsMusicPlaying", {1}).number, 1);
    EXPECT_EQ(Call("GetSongPosition", {}).number, -1);  // not a module
    EXPECT_EQ(Call("WaitSongPosition", {5}).error, 0);   // returns at once
    // The tone lasts a quarter of a second, so three seconds leave plenty of room for a slow
    // machine while a music that never ends still fails the test.
    ASSERT_TRUE(WaitUntil([] { return Call("IsMusicPlaying", {1}).number == 0; }, 3000));
    ShutdownAudio();
    EXPECT_EQ(ReadFile(Out("default.raw")), pcm);
}

TEST_F(SampleCommands, OneMusicPlaysAtATimeAndPausesWhereItWas) {
    const std::string a = Out("a.wav"), b = Out("b.wav");
    // Five seconds are meant to outlast the commands below, so that a music stops because of a
    // command and not because it ran out. The length also sets the limit for the SeekMusic range
    // check.
    MakeWave(a, "5");
    MakeWave(b, "5");
    ASSERT_EQ(Call("OpenMusic", {1, a}).error, 0);
    // A nil id makes OpenMusic choose its own reference and return it as a handle, used below
    // through two.
    Result second = Call("OpenMusic", {kNil, b});
    ASSERT_NE(second.handle, nullptr);
    const Arg two = Arg::Handle(second.handle);
    ASSERT_EQ(Call("PlayMusic", {1}).error, 0);
    // Starting the second music stops the first, which is then neither playing nor paused. That is
    // why StopMusic and ResumeMusic on music 1 both fail afterwards.
    ASSERT_EQ(Call("PlayMusic", {two, Arg::Table({}, {{"volume", 32}, {"times", 2}})}).error, 0);
    EXPECT_EQ(Call("IsMusicPlaying", {1}).number, 0);
    EXPECT_EQ(Call("IsMusicPlaying", {two}).number, 1);
    EXPECT_EQ(Call("StopMusic", {1}).error, ERR_MUSNOTPLYNG);
    EXPECT_EQ(Call("ResumeMusic", {1}).error, ERR_MUSNOTPAUSED);  // stopped, not paused
    // Without an argument the command acts on the current music, here the second one.
    ASSERT_EQ(Call("PauseMusic", {}).error, 0);
    EXPECT_EQ(Call("IsMusicPlaying", {two}).number, 0);
    // Stopping a paused music has an error of its own, distinct from the one for a music that
    // isn't current.
    EXPECT_EQ(Call("StopMusic", {two}).error, ERR_MUSNOTPLYNG2);
    ASSERT_EQ(Call("ResumeMusic", {}).error, 0);
    EXPECT_EQ(Call("IsMusicPlaying", {two}).number, 1);
    ASSERT_EQ(Call("SeekMusic", {two, 1000}).error, 0);
    EXPECT_EQ(Call("IsMusicPlaying", {two}).number, 1);
    // Positions are in milliseconds, and 5000 is exactly the end of the five-second wave, so the
    // end itself is already out of range.
    EXPECT_EQ(Call("SeekMusic", {two, 5000}).error, ERR_SEEKRANGE);
    ASSERT_EQ(Call("SetMusicVolume", {two, "50%"}).error, 0);
    ASSERT_EQ(Call("StopMusic", {}).error, 0);
    // Once the music is stopped there is no current one left, so a call without an argument has
    // nothing to act on and is a usage error.
    EXPECT_EQ(Call("StopMusic", {}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(Call("ResumeMusic", {}).error, ERR_WRONGUSAGE);
    // Closing the paused music forgets it.
    ASSERT_EQ(Call("PlayMusic", {1}).error, 0);
    ASSERT_EQ(Call("PauseMusic", {1}).error, 0);
    ASSERT_EQ(Call("CloseMusic", {1}).error, 0);
    EXPECT_EQ(Call("ResumeMusic", {}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(Call("PlayMusic", {1}).error, ERR_FINDMUSIC);
    // The address of a local stands for a handle that no music has; the error differs from the
    // ERR_FINDMUSIC of an unknown id.
    EXPECT_EQ(Call("CloseMusic", {Arg::Handle(&second)}).error, ERR_FINDARRAY);
    // A wave file has no subsongs to choose from, so both numbers are refused.
    EXPECT_EQ(Call("PlaySubsong", {0, two}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(Call("PlaySubsong", {2, two}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(Call("IsMusic", {Out("nothing")}).text, "Unknown");
}

TEST_F(SampleCommands, AModulePlaysWithItsSongPosition) {
    const std::string mod = "/usr/share/games/tecnoballz/musics/area1-game.mod";
    // The module comes from a system package and not from the test tree, so the test is skipped
    // where the file is absent or empty.
    if (ReadFile(mod).empty()) GTEST_SKIP() << "tecnoballz-data is not installed";
    EXPECT_EQ(Call("IsModule", {mod}).text, "Protracker");
    ASSERT_EQ(Call("LoadModule", {4, mod}).error, 0);
    EXPECT_EQ(Call("SeekMusic", {4, 10}).error, ERR_SEEKFORMAT);
    ASSERT_EQ(Call("PlayModule", {4}).error, 0);
    // Once this call has switched the running module, the song position must become 2. The
    // position follows the playback, so it is polled and not compared at once.
    ASSERT_EQ(Call("PlaySubsong", {2}).error, 0);
    ASSERT_TRUE(WaitUntil([] { return Call("GetSongPosition", {}).number == 2; }, 3000));
    EXPECT_GE(Call("GetPatternPosition", {}).number, 0);
    ASSERT_EQ(Call("WaitPatternPosition", {2}).error, 0);
    // Playback goes on after the wait returns, so the position may already be past 2; an exact
    // comparison would fail now and then.
    EXPECT_GE(Call("GetPatternPosition", {}).number, 2);
    ASSERT_EQ(Call("StopModule", {}).error, 0);
    EXPECT_EQ(Call("GetSongPosition", {}).number, -1);
    ASSERT_EQ(Call("FreeModule", {4}).error, 0);
}

TEST_F(SampleCommands, PluginsEditACopyThatGoesBackIntoTheSample) {
    ASSERT_EQ(Call("CreateSample", {1, Arg::Table({1, -2, 3, -4}), 8000, 3}).error, 0);  // two 16-bit stereo frames
    vlPluginObjectRef ref{1, nullptr};
    vlPluginSampleData d{};
    // The second argument selects the mode: 0 lends a copy of the frames and 1 the sample's own
    // frames. Each successful lease has to go back through HostFreeSampleData.
    void *lease = HostGetSampleData(&ref, 0, 0, &d);
    ASSERT_NE(lease, nullptr);
    // Two frames of two channels at 2 bytes each make 8 bytes.
    EXPECT_EQ(d.size, 8u);
    EXPECT_EQ(d.frames, 2u);
    EXPECT_EQ(d.channels, 2u);
    EXPECT_EQ(d.bits, 16u);
    EXPECT_EQ(d.rate, 8000u);
    EXPECT_EQ(d.flags, 2u);
    EXPECT_NE(d.pcm, Sample(1)->data->frames);
    static_cast<int16_t *>(d.pcm)[0] = 1234;
    EXPECT_EQ(Call("GetSampleData", {1}).table[0], 1);  // not yet handed back
    // Handing back the copy is what writes the change into the sample; until then GetSampleData
    // still shows the old first value, 1.
    HostFreeSampleData(lease);
    EXPECT_EQ(Call("GetSampleData", {1}).table, (std::vector<double>{1234, -2, 3, -4}));
    // Direct: the sample's own frames; a copy of a sample freed meanwhile is dropped.
    lease = HostGetSampleData(&ref, 1, 0, &d);
    EXPECT_EQ(d.pcm, Sample(1)->data->frames);
    HostFreeSampleData(lease);
    // This lease outlives its sample. Handing it back must find the sample gone and just release
    // the copy, not write into freed frames.
    lease = HostGetSampleData(&ref, 0, 0, &d);
    ASSERT_EQ(Call("FreeSample", {1}).error, 0);
    HostFreeSampleData(lease);
    EXPECT_EQ(HostGetSampleData(&ref, 0, 0, &d), nullptr);
    const vlObjectRef gone{1, nullptr};
    EXPECT_FALSE(GetSampleInfo(&gone, nullptr, nullptr, nullptr, nullptr));
    // A playing sample is refused.
    std::vector<double> long_(96000, 100);
    ASSERT_EQ(Call("CreateSample", {2, Arg::Table(long_), 48000, 1}).error, 0);
    ASSERT_EQ(Call("PlaySample", {2, 0}).error, 0);
    ref.id = 2;
    // Even the direct mode, which makes no copy, is refused during playback. The same request
    // succeeds once the sample is stopped.
    EXPECT_EQ(HostGetSampleData(&ref, 1, 0, &d), nullptr);
    ASSERT_EQ(Call("StopSample", {2}).error, 0);
    lease = HostGetSampleData(&ref, 1, 0, &d);
    EXPECT_NE(lease, nullptr);
    HostFreeSampleData(lease);
}

TEST_F(SampleCommands, SamplesFromMemoryBlocksAndFiles) {
    ASSERT_EQ(Call("AllocMem", {1, 8}).error, 0);
    ASSERT_EQ(Call("Poke", {1, 2, 0x0102FFFE}).error, 0);  // bytes 01 02 ff fe at 2
    using Table = std::map<std::string, Value>;
    // 16-bit values are read low byte first. The bytes 01 02 give 0x0201 = 513, and ff fe give
    // 0xfeff = -257.
    ASSERT_EQ(Call("CreateSample", {1, Arg::Table({}, Table{{"source", "memory"}, {"id", 1}, {"offset", 2}}), 8000, 1, 2})
                  .error,
              0);
    EXPECT_EQ(Call("GetSampleData", {1}).table, (std::vector<double>{513, -257}));
    // With swap set the same bytes are read high byte first: 0x0102 = 258 and 0xfffe = -2. The
    // source name is matched without regard to case.
    ASSERT_EQ(Call("CreateSample",
                   {2, Arg::Table({}, Table{{"source", "MEMORY"}, {"id", 1}, {"offset", 2}, {"swap", 1}}), 8000, 1, 2})
                  .error,
              0);
    EXPECT_EQ(Call("GetSampleData", {2}).table, (std::vector<double>{258, -2}));
    // Two 16-bit frames need 4 bytes, so from offset 6 the read would end at byte 10 of a block of
    // 8.
    EXPECT_EQ(Call("CreateSample", {3, Arg::Table({}, Table{{"source", "memory"}, {"id", 1}, {"offset", 6}}), 8000, 1, 2})
                  .error,
              ERR_MEMRANGE);
    EXPECT_EQ(Call("CreateSample", {3, Arg::Table({}, Table{{"source", "memory"}, {"id", 1}, {"offset", -1}}), 8000, 0, 1})
                  .error,
              ERR_WRONGUSAGE);
    EXPECT_EQ(Call("CreateSample", {3, Arg::Table({}, Table{{"source", "memory"}, {"id", 1}}), 8000}).error,
              ERR_WRONGUSAGE);  // no frame count

    const std::string in = Out("frames.bin");
    WriteFile(in, {0x80, 0x7f, 0x00, 0x01});
    ASSERT_EQ(Call("OpenFile", {1, in, 1005}).error, 0);  // MODE_READ
    // One 8-bit stereo frame takes the first two bytes, 0x80 and 0x7f, as the signed values -128
    // and 127. Reading moves the file position, so the next CreateSample on this file starts at
    // the third byte.
    ASSERT_EQ(Call("CreateSample", {3, Arg::Table({}, Table{{"source", "file"}, {"id", 1}}), 8000, 2, 1}).error, 0);
    EXPECT_EQ(Call("GetSampleData", {3}).table, (std::vector<double>{-128, 127}));
    EXPECT_EQ(Call("CreateSample", {4, Arg::Table({}, Table{{"source", "file"}, {"id", 1}}), 8000, 0, 3}).error,
              ERR_READ);  // two bytes left
    ASSERT_EQ(Call("OpenFile", {2, Out("w.bin"), 1006}).error, 0);  // MODE_WRITE
    EXPECT_EQ(Call("CreateSample", {4, Arg::Table({}, Table{{"source", "file"}, {"id", 2}}), 8000, 0, 1}).error,
              ERR_WRITEONLY);
    EXPECT_EQ(Sample(4), nullptr);
    // The fixture's own TearDown deals with samples and musics, so the files and the memory block
    // are released here, before another test uses these ids on the shared machine.
    Call("CloseFile", {1});
    Call("CloseFile", {2});
    Call("FreeMem", {1});
}

// ---- Script-fed musics -------------------------------------------------------

// Handlers for the global fillmusicbuffer slot:
//   filler(t)  counts its calls in "calls", keeps t.samples in "asked" and
//              calls FillMusicBuffer(t.id, fillsource, fillframes, filltable)
//   closer(t)  calls CloseMusic(t.id)
const char kHandlers[] = R"vls(
  CLOSURE 0 0
  SETGLOBAL 0 "filler"
  CLOSURE 0 1
  SETGLOBAL 0 "closer"
  RETURN 0 1
  .function filler
    .params 1
    GETTABLE 1 0 "samples"
    SETGLOBAL 1 "asked"
    GETGLOBAL 1 "calls"
    ADD 1 1 #1
    SETGLOBAL 1 "calls"
    GETGLOBAL 1 "fillmusicbuffer"
    GETTABLE 2 0 "id"
    GETGLOBAL 3 "fillsource"
    GETGLOBAL 4 "fillframes"
    GETGLOBAL 5 "filltable"
    CALL 1 5 1
    RETURN 0 1
  .end
  .function closer
    .params 1
    GETGLOBAL 1 "closemusic"
    GETTABLE 2 0 "id"
    CALL 1 2 1
    RETURN 0 1
  .end
)vls";

// push must leave exactly one value on the stack, because VmSetTable takes the key and that value
// from the top.
void SetGlobal(const char *name, const std::function<void(vlVmState *)> &push) {
    vlVmState *s = Machine();
    VmPushString(s, name);
    push(s);
    VmSetTable(s, VM_GLOBALS_INDEX);
}

// Reads a global as a number and pops it again, leaving the stack as it was.
double GlobalNumber(const char *name) {
    vlVmState *s = Machine();
    VmPushString(s, name);
    VmGetTable(s, VM_GLOBALS_INDEX);
    const double v = VmToNumber(s, -1);
    VmSetTop(s, -2);
    return v;
}

// What the filler hands over next: FillMusicBuffer(id, source, frames,
// table), the table with "data" entries when given and the named fields.
struct Fill {
    const char *source;
    double frames;
    bool table;
    std::vector<double> data;
    std::map<std::string, Value> fields;
    // When false, Prepare stores the number 5 under "data", for the case where the field has the
    // wrong type. An empty data with dataIsTable set leaves the field out altogether.
    bool dataIsTable;
    Fill(const char *s, double n, bool t = false, std::vector<double> d = {}, std::map<std::string, Value> f = {},
         bool dt = true)
        : source(s), frames(n), table(t), data(std::move(d)), fields(std::move(f)), dataIsTable(dt) {}
};

// Stores the fill in the globals that the filler reads. They stay set until the next Prepare, so a
// handler called twice hands over the same fill twice.
void Prepare(const Fill &f) {
    SetGlobal("fillsource", [&](vlVmState *s) { VmPushString(s, f.source); });
    SetGlobal("fillframes", [&](vlVmState *s) { VmPushNumber(s, f.frames); });
    SetGlobal("filltable", [&](vlVmState *s) {
        // Without a table the global is set to nil, which also clears the table of an earlier
        // fill.
        if (!f.table) {
            VmPushNil(s);
            return;
        }
        VmNewTable(s);
        if (!f.data.empty() || !f.dataIsTable) {
            VmPushString(s, "data");
            if (f.dataIsTable)
                PushArg(s, Arg::Table(f.data));
            else
                VmPushNumber(s, 5);
            VmSetTable(s, -3);
        }
        for (const auto &field : f.fields) {
            VmPushString(s, field.first.c_str());
            libtest::PushValue(s, field.second);
            VmSetTable(s, -3);
        }
    });
}

// Adds the script handlers and the global handler slot to the sample fixture. Each test begins
// with no handler installed and a call count of 0.
class MusicFill : public SampleCommands {
protected:
    void SetUp() override {
        SampleCommands::SetUp();
        // The handlers are globals of the shared machine, so the source is run just once, by the
        // first test that needs it.
        static const bool defined = [] {
            std::string error;
            EXPECT_EQ(VlasmRunText(Machine(), kHandlers, &error), 0) << error;
            // The event library, not registered here, starts its slots empty.
            gGlobalEventHandlers[GH_FILLMUSICBUFFER] = {-1, -1};
            return true;
        }();
        (void)defined;
        // The filler adds 1 to this global, so it must hold a number before the first call.
        SetGlobal("calls", [](vlVmState *s) { VmPushNumber(s, 0); });
    }
    void TearDown() override {
        // Empties the slot, so that the next test starts without a handler; the ERR_NOFMBHANDLER
        // check depends on that.
        Uninstall();
        SampleCommands::TearDown();
    }
    // Installs a script global as the fill handler. The slot holds a registry reference to the
    // function and not the function itself, so the previous reference is released first.
    void Install(const char *handler) {
        Uninstall();
        vlVmState *s = Machine();
        VmPushString(s, handler);
        VmGetTable(s, VM_GLOBALS_INDEX);
        gGlobalEventHandlers[GH_FILLMUSICBUFFER].function = VmRef(s, VM_REGISTRY_INDEX);
    }
    void Uninstall() {
        // slot is a reference into the global table, so the assignment below really clears it. -1
        // means empty, which makes a second call harmless.
        int32_t &slot = gGlobalEventHandlers[GH_FILLMUSICBUFFER].function;
        if (slot != -1) VmUnref(Machine(), VM_REGISTRY_INDEX, slot);
        slot = -1;
    }
    // What the event loop does when the music lacks frames.
    static int32_t Request(int32_t id, const Fill &f) {
        Prepare(f);
        const vlObjectRef ref{id, nullptr};
        return CallFillMusicBuffer(Machine(), nullptr, &ref, 100, 0, 1);
    }
};

void AppendS16(std::vector<uint8_t> *out, double v) {
    const std::vector<uint8_t> b = S16Bytes({v});
    out->insert(out->end(), b.begin(), b.end());
}

TEST_F(MusicFill, AScriptFedMusicPlaysWhatItsHandlerGave) {
    EXPECT_EQ(Call("CreateMusic", {1, 8000, 1}).error, ERR_NOFMBHANDLER);
    // FillMusicBuffer works only while a fill handler is running; called from outside it fails
    // even with valid arguments.
    EXPECT_EQ(Call("FillMusicBuffer", {1, "mute", 10}).error, ERR_NOMUSICCB);
    Install("filler");
    EXPECT_EQ(Call("CreateMusic", {1, 8000, 4}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(Call("CreateMusic", {1, 100, 1}).error, ERR_LOWFREQ);

    std::vector<double> pcm;
    // The values run from -1000 to 999 in steps that don't repeat from one frame to the next, so
    // lost or shifted frames would show.
    for (int i = 0; i < 4000; ++i) pcm.push_back(i * 37 % 2000 - 1000);
    Prepare({"pcm", 4000, true, pcm});
    ASSERT_EQ(Call("CreateMusic", {1, 8000, 1}).error, 0);  // MONO16
    // Creating the music already calls the handler, so the first 4000 frames are queued before
    // PlayMusic. From here on, expected collects the bytes of each fill in order and is compared
    // with the device file at the end.
    EXPECT_EQ(GlobalNumber("calls"), 1);
    EXPECT_EQ(GlobalNumber("asked"), 16000);  // two seconds at once
    std::vector<uint8_t> expected = S16Bytes(pcm);

    // A mono 8-bit sample read to its end and then silence, and freed.
    std::vector<double> eight;
    for (int i = 0; i < 1000; ++i) eight.push_back(i % 200 - 100);
    ASSERT_EQ(Call("CreateSample", {5, Arg::Table(eight), 8000}).error, 0);
    // Asks for 1500 frames of a 1000-frame sample with looping off, so the last 500 are silence.
    // With "free" set the sample is gone right after the call, yet its frames must still be heard
    // later.
    ASSERT_EQ(Request(1, {"sample", 1500, true, {}, {{"id", 5}, {"loop", 0}, {"free", 1}}}), 0);
    EXPECT_EQ(Sample(5), nullptr);
    // 8-bit values are widened to 16 bits by a factor of 256, so -100 is played as -25600.
    for (int i = 0; i < 1500; ++i) AppendS16(&expected, i < 1000 ? eight[i] * 256 : 0);
    // Values through the read options (from frame 1, wrapping); missing
    // entries are silence.
    ASSERT_EQ(Request(1, {"PCM", 3, true, {1, 2, 3}, {{"offset", 1}}}), 0);
    ASSERT_EQ(Request(1, {"pcm", 4, true, {7}}), 0);
    for (double v : {2, 3, 1, 7, 0, 0, 0}) AppendS16(&expected, v);

    // Errors append nothing.
    struct Case {
        Fill fill;
        int32_t id, error;
    } cases[] = {
        {{"bogus", 10}, 1, ERR_WRONGUSAGE},
        {{"pcm", 2}, 1, ERR_WRONGUSAGE},                                   // no table
        {{"pcm", 2, true, {}, {}, false}, 1, ERR_WRONGUSAGE},              // "data" is not a table
        {{"pcm", 2, true, {1, 40000}}, 1, ERR_SMPRANGE},
        {{"mute", -1}, 1, ERR_WRONGUSAGE},
        {{"mute", 5e9}, 1, ERR_MEM},
        {{"sample", 10, true, {}, {{"loop", 0}}}, 1, ERR_WRONGUSAGE},       // no "id"
        {{"sample", 10, true, {}, {{"id", 99}}}, 1, ERR_FINDSAMPLE},
        {{"pcm", 2, true, {1, 2}, {{"start", 5}}}, 1, ERR_SMPRANGE},
        {{"mute", 10}, 2, ERR_WRONGUSAGE},                                 // not script-fed
        {{"mute", 10}, 3, ERR_FINDMUSIC},
    };
    const std::string wav = Out("tone.wav");
    MakeWave(wav, "0.1");
    ASSERT_EQ(Call("OpenMusic", {2, wav}).error, 0);
    // Only the error codes are checked here. That nothing was queued shows in the final
    // comparison, where a stray frame would shift all that follows.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fill.source);
        EXPECT_EQ(Request(c.id, c.fill), c.error);
    }
    ASSERT_EQ(Request(1, {"mute", 200}), 0);
    // 200 mono frames of 16 bits are 400 zero bytes.
    expected.resize(expected.size() + 400, 0);
    // Marks where the music finishes. The 50 frames sent after it are accepted without an error
    // but are left out of expected.
    ASSERT_EQ(Request(1, {"end", 0}), 0);
    ASSERT_EQ(Request(1, {"mute", 50}), 0);  // past the end: never heard

    ASSERT_EQ(Call("PlayMusic", {1}).error, 0);
    EXPECT_EQ(Call("IsMusicPlaying", {1}).number, 1);
    // The queue holds 4000 + 1500 + 7 + 200 = 5707 frames, about 0.7 seconds at 8000 Hz, well
    // within the limit. The music stops by itself because of the end mark.
    ASSERT_TRUE(WaitUntil([] { return Call("IsMusicPlaying", {1}).number == 0; }, 5000));
    ShutdownAudio();
    EXPECT_EQ(ReadFile(Out("default.raw")), expected);
}

TEST_F(MusicFill, AStartAfterAStopAsksAgainAndTheHandlerCannotFreeTheMusicItFills) {
    Install("filler");
    Prepare({"mute", 100});
    ASSERT_EQ(Call("CreateMusic", {1, 8000, 3}).error, 0);  // STEREO16
    ASSERT_EQ(Call("PlayMusic", {1}).error, 0);
    vlObjectRef owner{};
    int32_t queued = 0;
    // A positive result means the music wants more frames; owner and queued then tell which music
    // it is and how much it still has.
    EXPECT_GT(GetMusicFillRequest(&owner, &queued), 0);  // far less than a second queued
    EXPECT_EQ(owner.id, 1);
    EXPECT_EQ(queued, 100);
    ASSERT_EQ(Call("PauseMusic", {}).error, 0);
    ASSERT_EQ(Call("ResumeMusic", {}).error, 0);
    EXPECT_EQ(GlobalNumber("calls"), 1);  // a pause keeps the queue
    ASSERT_EQ(Call("StopMusic", {}).error, 0);
    ASSERT_EQ(Call("PlayMusic", {1}).error, 0);
    // Stopping dropped the queue, so this start has to ask again, and for the full two seconds: 2
    // * 8000 = 16000 frames.
    EXPECT_EQ(GlobalNumber("calls"), 2);
    EXPECT_EQ(GlobalNumber("asked"), 16000);
    ASSERT_EQ(Call("StopMusic", {}).error, 0);

    // This handler tries to close the very music it is called to fill. CloseMusic refuses with
    // ERR_NOCALLBACK, and that error becomes the result of the CreateMusic or PlayMusic that
    // called the handler.
    Install("closer");
    EXPECT_EQ(Call("CreateMusic", {2, 8000, 0}).error, ERR_NOCALLBACK);
    vlMusic *m = nullptr;
    const vlObjectRef two{2, nullptr};
    EXPECT_EQ(FindMusic(&two, &m), ERR_FINDMUSIC);  // a failed creation leaves nothing
    EXPECT_EQ(Call("PlayMusic", {1}).error, ERR_NOCALLBACK);
    // Unlike the failed creation of music 2, a failed start must leave the existing music 1 in
    // place.
    EXPECT_NE(FindMusic(&owner, &m), ERR_FINDMUSIC);
}

// ---- Attribute tags -----------------------------------------------------------

TEST_F(SampleCommands, TheTagGetterAnswersForSamplesAndMusics) {
    std::vector<double> values(2400, 0);
    ASSERT_EQ(Call("CreateSample", {1, Arg::Table(values), 48000, 3}).error, 0);
    Result automatic = Call("CreateSample", {kNil, Arg::Table({1, 2, 3}), 8000});
    ASSERT_NE(automatic.handle, nullptr);
    const std::string wav = Out("tone.wav");
    MakeWave(wav, "0.25");
    ASSERT_EQ(Call("OpenMusic", {1, wav}).error, 0);
    // Each case looks an object up by id, or by handle with id 0. An unserved tag leaves the first
    // word as it was, so first repeats the id there. 1200 frames at 48000 Hz last 25 ms, while the
    // automatic sample's 3 frames at 8000 Hz last 0.375 ms, which is cut to 0.
    struct Case {
        int32_t tag, id;
        void *handle;
        int32_t served;
        intptr_t first, second;
    } cases[] = {
        {8, 1, nullptr, 1, 3, 0},          {9, 1, nullptr, 1, 25, 0},      {10, 1, nullptr, 1, 48000, 0},
        {25, 1, nullptr, 1, 1200, 0},      {17, 1, nullptr, 1, -1, -1},    {25, 0, automatic.handle, 1, 3, 0},
        {9, 0, automatic.handle, 1, 0, 0}, {8, 7, nullptr, 0, 7, 0},       {15, 1, nullptr, 1, 250, 0},
        {21, 1, nullptr, 1, 48000, 0},     {22, 1, nullptr, 1, 3, 0},      {20, 1, nullptr, 1, 1496, 0},
        {26, 1, nullptr, 1, 1, 0},         {27, 1, nullptr, 1, 1, 0},      {28, 1, nullptr, 1, 1, 0},
        {15, 9, nullptr, 0, 9, 0},         {99, 1, nullptr, 0, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        // The words go both ways: id and handle on the way in, the answers on the way out. They
        // are as wide as a pointer because a handle or a string address has to fit.
        intptr_t words[2] = {c.id, reinterpret_cast<intptr_t>(c.handle)};
        EXPECT_EQ(GetSoundTag(Machine(), c.tag, reinterpret_cast<int32_t *>(words)), c.served);
        EXPECT_EQ(words[0], c.first);
        // The second word still matters only for served lookups by id; in the other cases its
        // content isn't part of the check.
        if (c.served && !c.handle) {
            EXPECT_EQ(words[1], c.second);
        }
    }
    intptr_t words[2] = {1, 0};
    ASSERT_EQ(GetSoundTag(Machine(), 18, reinterpret_cast<int32_t *>(words)), 1);
    EXPECT_STREQ(reinterpret_cast<const char *>(words[1]), "RIFF WAVE");
    // A playing sample: its time and pass.
    ASSERT_EQ(Call("PlaySample", {1, 0}).error, 0);
    // The previous call overwrote both words, so the id and the null handle are set again.
    words[0] = 1;
    words[1] = 0;
    ASSERT_EQ(GetSoundTag(Machine(), 17, reinterpret_cast<int32_t *>(words)), 1);
    // While the sample plays both words are zero or more; the table above expects -1 in both for
    // the same sample at rest.
    EXPECT_GE(words[0], 0);
    EXPECT_GE(words[1], 0);
    ASSERT_EQ(Call("StopSample", {1}).error, 0);
}

TEST_F(SampleCommands, MixSampleReadsThresholdAndLengthInSixtyFourBits) {
    ASSERT_EQ(Call("CreateSample", {1, Arg::Table(std::vector<double>(10, 100)), 8000}).error, 0);
    using Table = std::map<std::string, Value>;
    // 4294967298 is 2^32 + 2. Cut to 32 bits it would be 2, and the frames 2 and 3 would hold 100
    // instead of silence.
    ASSERT_EQ(Call("MixSample", {2, 4, 8000, 0, 1, Arg::Table({}, Table{{"threshold", 4294967298.0}})}).error, 0);
    EXPECT_EQ(Call("GetSampleData", {2}).table, (std::vector<double>(4, 0)));  // starts far past the end
    // 4294967297 is 2^32 + 1, which cut to 32 bits would let only the first frame sound. This call
    // also replaces the sample 2 made by the one before.
    ASSERT_EQ(Call("MixSample", {2, 4, 8000, 0, 1, Arg::Table({}, Table{{"length", 4294967297.0}})}).error, 0);
    EXPECT_EQ(Call("GetSampleData", {2}).table, (std::vector<double>(4, 100)));  // not 1 frame
    EXPECT_EQ(Call("MixSample", {2, 4, 8000, 0, 1, Arg::Table({}, Table{{"threshold", std::nan("")}})}).error,
              ERR_WRONGUSAGE);
}

// ---- Sample saver plug-ins ----------------------------------------------------

// A saver of format 77 that writes the frames as they come (and fails for
// a name holding "fail"), keeping the record it was given.
struct RawSaver {
    // Keeps the record of the latest save in a static, since the plug-in interface calls a plain
    // function that has no object to store it in. The data pointer inside belongs to the caller,
    // so the tests look only at the other fields afterwards.
    static vlSampleSaverJob &Job() {
        static vlSampleSaverJob job{};
        return job;
    }
    static int32_t Save(const char *name, vlSampleSaverJob *job) {
        // The record is copied before the name is checked, so a save that fails is recorded too. A
        // result of 0 reports the failure, which SaveSample turns into ERR_SAVESAMPLE.
        Job() = *job;
        if (strstr(name, "fail")) return 0;
        WriteFile(name, std::vector<uint8_t>(reinterpret_cast<const uint8_t *>(job->data),
                                             reinterpret_cast<const uint8_t *>(job->data) + job->bytes));
        return 1;
    }
};

TEST_F(SampleCommands, SaveSampleHandsOtherFormatsToTheSaverPluginThatHasThem) {
    ASSERT_EQ(Call("CreateSample", {1, Arg::Table({1, -2, 300, -400}), 11025, 3}).error, 0);  // STEREO16
    ASSERT_EQ(Call("CreateSample", {2, Arg::Table({-128, 0, 127}), 8000}).error, 0);        // MONO8
    EXPECT_EQ(Call("SaveSample", {1, Out("none.raw"), 77}).error, ERR_UNKNOWNSMPOUT);

    // The wanted format stands second, so the search has to go past the first entry. The entry
    // with a null name ends the list.
    vlPluginSaverFormat formats[] = {{1, 76, "other"}, {0, 77, "raw"}, {0, 0, nullptr}};
    vlPluginInfo info{};
    info.SaveSample = reinterpret_cast<vlPluginFunction>(RawSaver::Save);
    info.sampleFormats = formats;
    vlPluginHandle handle{PLUGINCAPS_SAVESAMPLE, &info, nullptr};
    vlPluginNode node{};
    node.capabilities = PLUGINCAPS_SAVESAMPLE;
    node.handle = &handle;
    vlPluginNode *saved = gPluginList;
    // The list is replaced by this single node, so plug-ins loaded elsewhere take no part in the
    // saves below.
    gPluginList = &node;
    EXPECT_EQ(Call("SaveSample", {1, Out("none.raw"), 78}).error, ERR_UNKNOWNSMPOUT);
    ASSERT_EQ(Call("SaveSample", {1, Out("s16.raw"), 77}).error, 0);
    EXPECT_EQ(ReadFile(Out("s16.raw")), S16Bytes({1, -2, 300, -400}));
    // Taken as a copy, because the next save overwrites the static record.
    const vlSampleSaverJob j16 = RawSaver::Job();
    EXPECT_EQ(j16.frames, 2u);
    EXPECT_EQ(j16.bytes, 8u);
    EXPECT_EQ(j16.channels, 2u);
    EXPECT_EQ(j16.bits, 16u);
    EXPECT_EQ(j16.rate, 11025u);
    EXPECT_EQ(j16.flags, VL_SAMPLESAVER_SIGNED);
    EXPECT_EQ(j16.formatId, 77u);
    // 8-bit frames are kept unsigned.
    ASSERT_EQ(Call("SaveSample", {2, Out("u8.raw"), 77}).error, 0);
    // The sample's signed values reach the saver with 128 added: -128, 0 and 127 become 0, 128 and
    // 255. The missing signed flag tells the saver so.
    EXPECT_EQ(ReadFile(Out("u8.raw")), (std::vector<uint8_t>{0, 128, 255}));
    EXPECT_EQ(RawSaver::Job().flags, 0u);
    EXPECT_EQ(RawSaver::Job().channels, 1u);
    EXPECT_EQ(Call("SaveSample", {2, Out("fail.raw"), 77}).error, ERR_SAVESAMPLE);
    // The WAVE writer stays our own.
    ASSERT_EQ(Call("SaveSample", {2, Out("u8.wav"), 0}).error, 0);
    ASSERT_EQ(RunProgram({"sox", Out("u8.wav"), "-t", "raw", Out("sox.raw")}), 0);
    EXPECT_EQ(ReadFile(Out("sox.raw")), (std::vector<uint8_t>{0, 128, 255}));
    gPluginList = saved;
}

}  // namespace
