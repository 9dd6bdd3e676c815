// The sample file readers and the WAVE writer against independent tools:
// files made by sox and by python3 (media/tests/support/crafted_sounds.py)
// and the game sounds of tecnoballz-data are read as sox reads them; the
// files we write are read back by sox and python3's wave module.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstring>
#include <dirent.h>

#include "base/run_globals.h"
#include "media/sound/audio_stream.h"
#include "media/sound/music_file.h"
#include "platform/linux/audio_hooks.h"
#include "media/sound/sample_data.h"
#include "media/sound/wave_writer.h"
#include "media/tests/support/picture_tools.h"
#include "platform/linux/memory.h"

namespace {

using picture_test::ReadFile;
using picture_test::RunTool;
using picture_test::Scratch;
using picture_test::WriteFile;

// The directory is made and filled on the first call only, as the initialiser of a static, and
// later tests share it.
const std::string &CraftedSounds() {
    static std::string dir = [] {
        std::string d = Scratch("sounds");
        RunTool({"mkdir", "-p", d});
        RunTool({picture_test::Python(), picture_test::SourceDir() + "/media/tests/support/crafted_sounds.py", d});
        return d;
    }();
    return dir;
}

std::string Crafted(const std::string &name) { return CraftedSounds() + "/" + name; }

struct Loaded {
    vlErrorCode error = -1;
    std::vector<uint8_t> bytes;
    int32_t rate = 0, code = -1;
    int64_t frames = 0;
};

// Copies everything out and frees the sample at once, so a test holds no sample of its own. On an
// error `bytes` stays empty and `frames` 0. On success it also checks that the byte count is
// frames times bytes per frame and that both places giving the PCM code agree.
Loaded Load(const std::string &path) {
    Loaded l;
    vlSampleData *data = nullptr;
    int64_t bytes = 0;
    l.error = LoadSampleData(path.c_str(), &data, &bytes, &l.rate, &l.code);
    if (l.error == 0) {
        l.bytes.assign(data->frames, data->frames + bytes);
        l.frames = data->frameCount;
        EXPECT_EQ(bytes, data->frameCount * data->bytesPerFrame);
        EXPECT_EQ(data->pcmCode, l.code);
        FreeSampleData(data);
    }
    return l;
}

// What sox makes of the file as raw frames of its own encoding (8-bit
// unsigned for 8-bit files, signed 16-bit little-endian otherwise).
std::vector<uint8_t> SoxRaw(const std::string &path, bool eightBit, bool bigEndian = false) {
    std::string raw = path + ".sox.raw";
    std::vector<std::string> args = {"sox", path, "-t", "raw"};
    // Raw files have no header, so sox needs the encoding spelled out; it must match what our
    // reader returns, or the bytes differ though the sound is the same.
    if (eightBit) {
        args.insert(args.end(), {"-e", "unsigned-integer", "-b", "8"});
    } else {
        args.insert(args.end(), {"-e", "signed-integer", "-b", "16"});
        args.push_back(bigEndian ? "-B" : "-L");
    }
    args.push_back(raw);
    EXPECT_TRUE(RunTool(args)) << path;
    return ReadFile(raw);
}

TEST(SampleFiles, SoxMade8svxMonoAndStereoReadAsSoxReadsThem) {
    struct Case {
        const char *name;
        int channels;
        int32_t code;
    } cases[] = {{"mono.8svx", 1, PCM_MONO_U8}, {"stereo.8svx", 2, PCM_STEREO_U8}};
    // 8SVX stores signed bytes, yet the expected codes are the unsigned ones: the reader converts,
    // and sox is asked for unsigned bytes too.
    for (const Case &c : cases) {
        std::string path = Scratch(c.name);
        ASSERT_TRUE(RunTool({"sox", "-n", "-r", "11025", "-c", std::to_string(c.channels), path, "synth", "0.3",
                             "sine", "440", "sine", "660"}));
        Loaded l = Load(path);
        ASSERT_EQ(l.error, 0) << c.name;
        EXPECT_EQ(l.code, c.code);
        EXPECT_EQ(l.rate, 11025);
        EXPECT_EQ(l.bytes, SoxRaw(path, true)) << c.name;
    }
}

TEST(SampleFiles, CraftedFilesGiveTheirFramesOrAreRefusedWithTheName) {
    struct Case {
        const char *name;
        vlErrorCode error;
        int32_t code;
        int32_t rate;
    } cases[] = {
        {"stereo.16sv", 0, PCM_STEREO_S16, 11025}, {"oddpad.16sv", 0, PCM_MONO_S16, 8000},
        {"chan2.8svx", 0, PCM_MONO_U8, 8363},      {"odd.8svx", 0, PCM_MONO_U8, 8000},
        {"s16.wav", 0, PCM_STEREO_S16, 22050},     {"u8.wav", 0, PCM_MONO_U8, 8000},
        {"list.wav", 0, PCM_MONO_U8, 8000},        {"claim.wav", 0, PCM_MONO_U8, 8000},
        {"compressed.8svx", ERR_OPENSOUND2, 0, 0},       {"vhdr19.8svx", ERR_OPENSOUND2, 0, 0},
        {"rate0.8svx", ERR_OPENSOUND2, 0, 0},            {"nobody.8svx", ERR_OPENSOUND2, 0, 0},
        {"hugechunk.8svx", ERR_OPENSOUND2, 0, 0},        {"float.wav", ERR_OPENSOUND2, 0, 0},
        {"fmt18.wav", ERR_OPENSOUND2, 0, 0},             {"datafirst.wav", ERR_OPENSOUND2, 0, 0},
        {"rate0.wav", ERR_OPENSOUND2, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Loaded l = Load(Crafted(c.name));
        ASSERT_EQ(l.error, c.error);
        // For a refused file the error argument must be its full path, and there are no frames to
        // compare; the code and rate of those rows are not looked at.
        if (c.error) {
            EXPECT_EQ(std::string(gErrorArgString), Crafted(c.name));
            continue;
        }
        EXPECT_EQ(l.code, c.code);
        EXPECT_EQ(l.rate, c.rate);
        EXPECT_EQ(l.bytes, ReadFile(Crafted(std::string(c.name) + ".expect")));
    }
}

TEST(SampleFiles, FormatsWeDoNotReadGiveTheUnknownFormatErrorAndMissingFilesTheReadError) {
    const char *const makes[][2] = {{"a.aiff", "16"}, {"f.wav", "float"}, {"t24.wav", "24"}};
    for (const auto &m : makes) {
        std::string path = Scratch(m[0]);
        std::vector<std::string> args = {"sox", "-n", "-r", "8000", "-c", "1"};
        if (std::string(m[1]) == "float")
            args.insert(args.end(), {"-e", "floating-point", "-b", "32"});
        else
            args.insert(args.end(), {"-b", m[1]});
        args.insert(args.end(), {path, "synth", "0.05", "sine", "440"});
        ASSERT_TRUE(RunTool(args));
        EXPECT_EQ(Load(path).error, ERR_OPENSOUND2) << m[0];
        EXPECT_EQ(std::string(gErrorArgString), path);
    }
    EXPECT_EQ(Load(Scratch("missing.wav")).error, ERR_READFILE);
    EXPECT_FALSE(IsSampleFile(Scratch("a.aiff").c_str()));
    EXPECT_TRUE(IsSampleFile(Crafted("u8.wav").c_str()));
}

TEST(SampleFiles, TheGameSoundsOfTecnoballzReadAsSoxReadsThem) {
    const std::string dir = "/usr/share/games/tecnoballz/sounds";
    DIR *d = opendir(dir.c_str());
    if (!d) GTEST_SKIP() << "tecnoballz-data is not installed";
    int count = 0;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        // The length is tested first, as size() - 4 would wrap around for a shorter name such as
        // "." and make substr throw.
        if (name.size() < 4 || name.substr(name.size() - 4) != ".wav") continue;
        std::string path = dir + "/" + name;
        Loaded l = Load(path);
        ASSERT_EQ(l.error, 0) << name;
        bool eightBit = l.code == PCM_MONO_U8 || l.code == PCM_STEREO_U8;
        // SoxRaw writes its output next to its input, and the directory of installed sounds may
        // not be writable, so sox works on a copy.
        std::string copy = Scratch(name);
        WriteFile(copy, ReadFile(path));
        EXPECT_EQ(l.bytes, SoxRaw(copy, eightBit)) << name;
        count++;
    }
    closedir(d);
    // Keeps the test from passing when the directory is there but holds hardly any sounds to
    // compare.
    EXPECT_GT(count, 10);
}

TEST(SampleFiles, ReadsStopAtTheEndAndSetTheEndedFlag) {
    vlAudioStream *s = nullptr;
    ASSERT_EQ(OpenAudioStream(Crafted("stereo.16sv").c_str(), 0, 0, &s), 0);
    EXPECT_STREQ(StreamFormatName(s), "IFF 16SV");
    EXPECT_EQ(s->frames, 1000);
    EXPECT_EQ(StreamDurationMs(s), 1000 * 1000 / 11025);
    std::vector<uint8_t> buffer(600 * 4);
    int32_t ended = -1;
    // The stream has 1000 frames: the first read takes 600 and leaves the flag at 0, the second
    // finds 400 and sets it to 1. Those are 400 * 4 = 1600 bytes, and they begin at byte 600 * 4 =
    // 2400 of the expected frames.
    EXPECT_EQ(ReadStream(s, buffer.data(), 600, &ended), 600);
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(ReadStream(s, buffer.data(), 600, &ended), 400);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(s->framesRead, 1000);
    EXPECT_EQ(s->lastReadBytes, 1600);
    std::vector<uint8_t> expect = ReadFile(Crafted("stereo.16sv.expect"));
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 1600, expect.begin() + 2400));
    // Seeks inside the stream move the read position; past the end nothing.
    SeekAudioStream(s, 250);
    EXPECT_EQ(s->framesRead, 250);
    // The last frame is number 999, so 1000 is already past the end: the seek is ignored and the
    // position stays 250, whose bytes begin at 250 * 4 = 1000.
    SeekAudioStream(s, 1000);
    EXPECT_EQ(s->framesRead, 250);
    EXPECT_EQ(ReadStream(s, buffer.data(), 1, nullptr), 1);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 4, expect.begin() + 1000));
    CloseAudioStream(s);
}

// Every prefix of a file: an error, or the frames that are there.
TEST(SampleFiles, EveryCutOfAFileLoadsWhatIsThereOrIsRefused) {
    for (const char *name : {"s16.wav", "stereo.16sv", "chan2.8svx"}) {
        std::vector<uint8_t> whole = ReadFile(Crafted(name));
        std::vector<uint8_t> expect = ReadFile(Crafted(std::string(name) + ".expect"));
        std::string path = Scratch(std::string("cut-") + name);
        // Goes byte by byte through the first 100 bytes, where the headers begin, then in steps of
        // 37. The step is odd, so later cuts fall at odd and even offsets, inside frames as well
        // as between them.
        for (size_t n = 0; n < whole.size(); n += (n < 100 ? 1 : 37)) {
            WriteFile(path, std::vector<uint8_t>(whole.begin(), whole.begin() + n));
            Loaded l = Load(path);
            if (l.error) {
                EXPECT_EQ(l.error, ERR_OPENSOUND2) << name << " cut at " << n;
                continue;
            }
            // Must hold before std::equal, which reads as many expected bytes as were loaded. For
            // stereo 16SV it is the only check: the file keeps the whole left channel before the
            // right one, so a cut file does not give a prefix of the interleaved frames.
            ASSERT_LE(l.bytes.size(), expect.size());
            // Interleaved files give a prefix of the frames.
            if (std::string(name) != "stereo.16sv") {
                EXPECT_TRUE(std::equal(l.bytes.begin(), l.bytes.end(), expect.begin())) << name << " cut at " << n;
            }
        }
    }
}

// The block comes from AllocMemory because the sample takes it over and FreeSampleData releases
// it. The frame count is the number of bytes divided by the format's frame size: 8 bytes of 16-bit
// stereo make 2 frames. `bigEndian` tells the byte order of 16-bit input.
vlSampleData *MakeSample(std::vector<uint8_t> bytes, int32_t code, bool bigEndian, int32_t rate) {
    uint8_t *block = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(bytes.size()), 0));
    memcpy(block, bytes.data(), bytes.size());
    vlPcmFormat format;
    EXPECT_TRUE(PcmFormatOfCode(code, bigEndian, &format));
    vlSampleData *d = nullptr;
    EXPECT_EQ(NewSampleData(block, static_cast<int64_t>(bytes.size()) / format.bytesPerFrame, rate, &format, &d), 0);
    return d;
}

// python3's wave module: "channels width rate frames-hex".
std::string PythonWave(const std::string &path) {
    std::string script = Scratch("readwave.py");
    WriteFile(script, std::vector<uint8_t>(
                          std::begin("import sys, wave\nw = wave.open(sys.argv[1])\nprint(w.getnchannels(), "
                                     "w.getsampwidth(), w.getframerate(), w.readframes(w.getnframes()).hex())\n"),
                          std::end("import sys, wave\nw = wave.open(sys.argv[1])\nprint(w.getnchannels(), "
                                   "w.getsampwidth(), w.getframerate(), w.readframes(w.getnframes()).hex())\n") -
                              1));
    std::string out = path + ".py.txt";
    EXPECT_TRUE(RunTool({picture_test::Python(), script, path}, "", out));
    std::vector<uint8_t> text = ReadFile(out);
    std::string s(text.begin(), text.end());
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

std::string Hex(const std::vector<uint8_t> &bytes) {
    std::string s;
    char b[3];
    for (uint8_t v : bytes) {
        snprintf(b, sizeof b, "%02x", v);
        s += b;
    }
    return s;
}

TEST(WaveWriter, WritesEveryLayoutSoThatPythonAndSoxReadTheFrames) {
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        int32_t code;
        bool bigEndian;
        const char *params;          // channels, width, rate
        // WAVE files hold unsigned bytes and little-endian words. Signed bytes are therefore
        // shifted by 128, 0x7F becoming 0xFF and 0x80 becoming 0x00, and big-endian words are
        // swapped, 12 34 becoming 34 12. In the other two cases the file holds the sample's bytes
        // unchanged.
        std::vector<uint8_t> frames; // as written
    } cases[] = {
        {"u8mono", {1, 2, 3, 200, 255, 0}, PCM_MONO_U8, false, "1 1 8000", {1, 2, 3, 200, 255, 0}},
        {"s8stereo", {0x00, 0x7F, 0x80, 0xFF}, PCM_STEREO_S8, false, "2 1 8000", {0x80, 0xFF, 0x00, 0x7F}},
        {"s16be", {0x12, 0x34, 0x80, 0x01}, PCM_MONO_S16, true, "1 2 8000", {0x34, 0x12, 0x01, 0x80}},
        {"s16le", {0x12, 0x34, 0x80, 0x01, 5, 6, 7, 8}, PCM_STEREO_S16, false, "2 2 8000",
         {0x12, 0x34, 0x80, 0x01, 5, 6, 7, 8}},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        vlSampleData *d = MakeSample(c.bytes, c.code, c.bigEndian, 8000);
        std::string path = Scratch(std::string(c.name) + ".wav");
        ASSERT_EQ(WriteWaveFile(path.c_str(), d), 0);
        EXPECT_EQ(PythonWave(path), std::string(c.params) + " " + Hex(c.frames));
        // Relies on the 8-bit codes being numbered below the 16-bit ones, with PCM_STEREO_S8 the
        // highest of them.
        bool eightBit = c.code <= PCM_STEREO_S8;
        EXPECT_EQ(SoxRaw(path, eightBit), c.frames);
        // Signed bytes come back as the unsigned code of their layout.
        Loaded l = Load(path);
        ASSERT_EQ(l.error, 0);
        EXPECT_EQ(l.bytes, c.frames);
        EXPECT_EQ(l.code, c.code == PCM_STEREO_S8 ? PCM_STEREO_U8 : c.code == PCM_MONO_S8 ? PCM_MONO_U8 : c.code);
        FreeSampleData(d);
    }
}

// 44 bytes of header, 6 of samples and 2 of padding make 52. The RIFF size at byte 4 counts what
// follows its own field, padding included: 52 - 8 = 44. The data size at byte 40 stays 6, so that
// a reader does not take the padding for sound.
TEST(WaveWriter, SixBytesMakeAFiftyTwoByteFileWithTwoBytesOfPadding) {
    vlSampleData *d = MakeSample({9, 8, 7, 6, 5, 4}, PCM_MONO_U8, false, 11025);
    std::string path = Scratch("six.wav");
    ASSERT_EQ(WriteWaveFile(path.c_str(), d), 0);
    std::vector<uint8_t> f = ReadFile(path);
    ASSERT_EQ(f.size(), 52u);
    EXPECT_EQ(f[4], 44);
    EXPECT_EQ(f[40], 6);  // the data size is the sample's
    EXPECT_EQ(f[50], 0);
    EXPECT_EQ(f[51], 0);
    FreeSampleData(d);
}

TEST(WaveWriter, WriteFailuresGiveTheWriteErrorAndLeaveNoFile) {
    vlSampleData *d = MakeSample(std::vector<uint8_t>(100000, 7), PCM_MONO_U8, false, 8000);
    // A file-size limit: the write fails, the file is removed.
    std::string path = Scratch("limited.wav");
    // The limit is set in a child process, because it would stay in force here for the tests that
    // follow, and an ordinary process cannot raise a lowered hard limit again.
    pid_t pid = fork();
    if (pid == 0) {
        // By default, writing past the limit kills the process with SIGXFSZ; with the signal
        // ignored the write fails with an error that WriteWaveFile can report.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        vlErrorCode e = WriteWaveFile(path.c_str(), d);
        // Exits with 0 only if the error is ERR_WRITEFILE, the file is gone and the error argument
        // names it. _exit skips the exit handlers and the unflushed output inherited from the
        // parent.
        _exit(e == ERR_WRITEFILE && access(path.c_str(), F_OK) != 0 && path == gErrorArgString ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // A device that is full is reported and left alone.
    if (access("/dev/full", W_OK) == 0) {
        // The device can be opened but refuses the data as if the disk were full. Unlike the file
        // above it must survive, so removal after a failed write cannot apply to whatever the path
        // names.
        EXPECT_EQ(WriteWaveFile("/dev/full", d), ERR_WRITEFILE);
        EXPECT_EQ(access("/dev/full", F_OK), 0);
    }
    std::string noDir = Scratch("no/such/dir.wav");
    EXPECT_EQ(WriteWaveFile(noDir.c_str(), d), ERR_WRITEFILE);
    EXPECT_EQ(std::string(gErrorArgString), noDir);
    FreeSampleData(d);
}

// A module image of `patterns` patterns behind "M.K.", `extra` bytes of
// sample data after them.
std::vector<uint8_t> ModuleImage(int patterns, size_t extra) {
    // The header takes 1084 bytes and a pattern 1024. Byte 950 is the song length in positions and
    // byte 952 the first entry of the order list; it names the highest pattern, patterns - 1, from
    // which the number of patterns follows.
    std::vector<uint8_t> m(1084 + 1024 * static_cast<size_t>(patterns) + extra, 0);
    m[950] = 1;
    m[952] = static_cast<uint8_t>(patterns - 1);
    memcpy(m.data() + 1080, "M.K.", 4);
    return m;
}

// Serves two kinds of call: with a null state it returns the size of the state to allocate, with a
// state it returns 1 for success, and 0 means refusal. 2108 is 1084 + 1024, the smallest image
// with one pattern.
int32_t ShortModules(vlModulePlayer *state, const uint8_t *, int32_t size, int32_t) {
    // A stand-in module player that refuses every image below 2108 bytes.
    if (size < 2108) return 0;
    return state ? 1 : static_cast<int32_t>(sizeof(vlModulePlayer) + 16);
}

TEST(MusicFiles, ModulesAndStreamsOpenAsTheirKindAndAnswerTheirQueries) {
    // The hooks are global, so they are cleared here and again at the end, which keeps the module
    // player of this test out of the others.
    gAudioHooks = {};
    gAudioHooks.InitModulePlayer = ShortModules;
    std::string mod = Scratch("song.mod");
    WriteFile(mod, ModuleImage(1, 100));
    int32_t kind = 0, seekable = -1, subsongs = -1;
    void *music = nullptr;
    ASSERT_EQ(OpenMusicFile(mod.c_str(), 0, &kind, &music, &seekable, &subsongs), 0);
    EXPECT_EQ(kind, MUSIC_MODULE);
    EXPECT_EQ(seekable, 0);
    EXPECT_EQ(subsongs, 1);
    vlModulePlayer *player = static_cast<vlModulePlayer *>(music);
    EXPECT_EQ(player->moduleSize, 1084 + 1024 + 100);
    EXPECT_EQ(player->moduleImage[1080], 'M');
    EXPECT_STREQ(reinterpret_cast<const char *>(StreamQuery(MUSICQUERY_FORMATNAME, kind, music)), "Protracker");
    EXPECT_EQ(StreamQuery(MUSICQUERY_RATE, kind, music), 48000);
    EXPECT_EQ(StreamQuery(MUSICQUERY_DURATION, kind, music), -1);
    FreeMusic(kind, music);
    // Shorter than its patterns: not a Protracker module.
    std::string cut = Scratch("cut.mod");
    WriteFile(cut, ModuleImage(2, 0));
    std::vector<uint8_t> image = ModuleImage(2, 0);
    // Two patterns need 1084 + 2048 = 3132 bytes. Cut to 2000, the image still has its "M.K." and
    // is refused as a module with ERR_NOTPROTRACKER, while the float WAVE file below gives
    // ERR_OPENSOUND2.
    image.resize(2000);
    WriteFile(cut, image);
    EXPECT_EQ(OpenMusicFile(cut.c_str(), 0, &kind, &music, &seekable, &subsongs), ERR_NOTPROTRACKER);
    const char *format = nullptr;
    EXPECT_TRUE(IsMusicFile(mod.c_str(), &format));
    EXPECT_STREQ(format, "Protracker");
    EXPECT_TRUE(IsMusicFile(Crafted("s16.wav").c_str(), &format));
    EXPECT_STREQ(format, "RIFF WAVE");
    EXPECT_FALSE(IsMusicFile(Crafted("float.wav").c_str(), &format));
    EXPECT_STREQ(format, "Unknown");
    EXPECT_EQ(OpenMusicFile(Scratch("none.mod").c_str(), 0, &kind, &music, &seekable, &subsongs), ERR_READFILE);
    EXPECT_EQ(OpenMusicFile(Crafted("float.wav").c_str(), 0, &kind, &music, &seekable, &subsongs), ERR_OPENSOUND2);

    // A stream: 200 frames at 22050 Hz, 16-bit stereo.
    ASSERT_EQ(OpenMusicFile(Crafted("s16.wav").c_str(), 0, &kind, &music, &seekable, &subsongs), 0);
    EXPECT_EQ(kind, MUSIC_STREAM);
    EXPECT_EQ(seekable, 1);
    EXPECT_EQ(StreamQuery(MUSICQUERY_DURATION, kind, music), 200 * 1000 / 22050);
    EXPECT_EQ(StreamQuery(MUSICQUERY_PCMCODE, kind, music), PCM_STEREO_S16);
    EXPECT_EQ(StreamQuery(MUSICQUERY_RATE, kind, music), 22050);
    // The division drops its remainder before the multiplication: 4 * 22050 = 88200 bytes a
    // second, / 1024 = 86, * 8 = 688.
    EXPECT_EQ(StreamQuery(MUSICQUERY_BITRATE, kind, music), 4 * 22050 / 1024 * 8);
    EXPECT_EQ(StreamQuery(MUSICQUERY_USERFED, kind, music), 0);
    EXPECT_EQ(StreamQuery(MUSICQUERY_POSITION, kind, music), 0);
    // 5 * 22050 / 1000 = 110.25, rounded down to a whole frame. The position is rounded down once
    // more on the way back, so it reads 4 and not the 5 that was asked for.
    SeekMusicStream(kind, music, 5);  // 110 frames
    vlAudioStream *s = static_cast<vlAudioStream *>(music);
    EXPECT_EQ(s->framesRead, 110);
    EXPECT_EQ(StreamQuery(MUSICQUERY_POSITION, kind, music), 4);  // 110 frames are 4.98 ms
    FreeMusic(kind, music);
    gAudioHooks = {};
}

}  // namespace
