// The IFF ANIM reader through the anim file dispatcher, on files that
// tests/tools/iffanim.py writes (modes 5 with interleave 0 and 1, 7 and 8
// with 16- and 32-bit elements, 100 and 101 with and without fields and
// both deinterlace modes, EHB, HAM6, HAM8, per-frame colour maps, DPAN,
// loop frames; widths 40, 48, 50, 64 and 320): every frame, read in order
// and out of order, equals the script's pixels, the delays equal its
// delays, and ffmpeg's iff decoder agrees where it reads the same file.
// Hostile files fail to open or fail their frame, and the reader recovers.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "media/anim/anim_file.h"
#include "media/anim/iff_anim_reader.h"
#include "media/tests/support/picture_tools.h"
#include "platform/linux/memory.h"

namespace {

using namespace picture_test;

struct Expected {
    int32_t width = 0, height = 0, count = 0, deinterlace = 0;
    std::vector<int32_t> delays;
    std::vector<uint8_t> rgb;  // count frames of width x height x 3
};

struct CaseLine {
    std::string name, kind, argument;
};

const std::string &AnimDir() {
    static std::string dir = [] {
        const std::string out = Scratch("iffanim");
        const std::string script = SourceDir() + "/media/anim/tests/tools/iffanim.py";
        return RunTool({Python(), script, out}) ? out : std::string();
    }();
    return dir;
}

std::vector<CaseLine> Cases() {
    std::vector<CaseLine> lines;
    std::ifstream in(AnimDir() + "/cases.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        CaseLine c;
        s >> c.name >> c.kind >> c.argument;
        lines.push_back(c);
    }
    return lines;
}

Expected ReadExpected(const std::string &name) {
    Expected e;
    const std::vector<uint8_t> d = ReadFile(AnimDir() + "/" + name + ".frames");
    std::string text(d.begin(), d.end());
    std::istringstream s(text);
    s >> e.width >> e.height >> e.count >> e.deinterlace;
    std::string word;
    s >> word;
    for (int32_t i = 0; i < e.count; i++) {
        int32_t v;
        s >> v;
        e.delays.push_back(v);
    }
    const size_t at = size_t(s.tellg()) + 1;
    e.rgb.assign(d.begin() + long(at), d.end());
    return e;
}

// Index of the first pixel of `frame` that differs, or -1.
int64_t FirstDifference(const uint32_t *pixels, const Expected &e, int32_t frame) {
    const int64_t n = int64_t(e.width) * e.height;
    const uint8_t *rgb = e.rgb.data() + size_t(frame) * size_t(n) * 3;
    for (int64_t i = 0; i < n; i++) {
        const uint32_t want = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
        if ((pixels[i] & 0xFFFFFF) != want) return i;
    }
    return -1;
}

struct Opened {
    vlAnimFile *file = nullptr;
    int32_t width = 0, height = 0, frames = 0, alpha = 0;
    vlErrorCode error = 0;
    Opened(const std::string &path, int32_t deinterlace = 0) {
        error = OpenAnimFile(path.c_str(), deinterlace, &file, &width, &height, &frames, &alpha);
    }
    ~Opened() { CloseAnimFile(file); }
    // 0 when the frame equals the expected one, else 1 + the differing pixel.
    int64_t Check(const Expected &e, int32_t frame) {
        uint32_t *p = GetAnimFileFrame(file, frame, 0);
        if (p == nullptr) return -2;
        const int64_t d = FirstDifference(p, e, frame);
        FreeAnimFileFrame(file, p);
        return d + 1;
    }
};

TEST(IffAnimReader, FramesInAndOutOfOrderEqualTheScriptsPixels) {
    if (AnimDir().empty()) GTEST_SKIP() << "needs python3";
    int32_t checked = 0;
    for (const CaseLine &c : Cases()) {
        if (c.kind != "frames") continue;
        SCOPED_TRACE(c.name);
        const Expected e = ReadExpected(c.name);
        Opened a(AnimDir() + "/" + c.name + ".anim", e.deinterlace);
        ASSERT_EQ(0, a.error);
        EXPECT_EQ(ANIMREADER_IFF, a.file->readerType);
        ASSERT_EQ(e.width, a.width);
        ASSERT_EQ(e.height, a.height);
        ASSERT_EQ(e.count, a.frames);
        for (int32_t f = 0; f < e.count; f++) EXPECT_EQ(0, a.Check(e, f)) << "frame " << f;
        for (int32_t f = 0; f < e.count; f++)
            EXPECT_EQ(e.delays[size_t(f)], GetAnimFileFrameDelay(a.file, f)) << "frame " << f;
        // After the last frame the reader stands at frame 0 again.
        EXPECT_EQ(0, static_cast<vlIffAnimReader *>(a.file->readerState)->nextFrame);
        std::vector<int32_t> order;
        for (int32_t f = 0; f < e.count; f++) order.push_back(f);
        std::mt19937 rng(uint32_t(c.name.size() * 7919));
        for (int32_t round = 0; round < 2; round++) {
            std::shuffle(order.begin(), order.end(), rng);
            for (int32_t f : order) EXPECT_EQ(0, a.Check(e, f)) << "frame " << f << " out of order";
        }
        // 0, 1, 2, 1: going back rewinds and replays.
        for (int32_t f : {0, 1, 2, 1}) EXPECT_EQ(0, a.Check(e, std::min(f, e.count - 1)));
        checked++;
    }
    EXPECT_GE(checked, 40);
}

TEST(IffAnimReader, FfmpegDecodesTheSameFrames) {
    if (AnimDir().empty() || !HaveTool("ffmpeg")) GTEST_SKIP() << "needs python3 and ffmpeg";
    int32_t checked = 0;
    for (const CaseLine &c : Cases()) {
        if (c.kind != "frames" || c.argument != "ffmpeg") continue;
        SCOPED_TRACE(c.name);
        const Expected e = ReadExpected(c.name);
        const std::string raw = Scratch(c.name + ".rgb");
        ASSERT_TRUE(RunTool({"ffmpeg", "-v", "error", "-y", "-i", AnimDir() + "/" + c.name + ".anim",
                             "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", raw}));
        const std::vector<uint8_t> got = ReadFile(raw);
        const size_t frameBytes = size_t(e.width) * e.height * 3;
        ASSERT_GE(got.size(), frameBytes * size_t(e.count));
        for (int32_t f = 0; f < e.count; f++)
            EXPECT_TRUE(std::equal(got.begin() + long(f * frameBytes), got.begin() + long((f + 1) * frameBytes),
                                   e.rgb.begin() + long(f * frameBytes)))
                << "frame " << f;
        checked++;
    }
    EXPECT_GE(checked, 10);
}

TEST(IffAnimReader, HostileFilesFailCleanly) {
    if (AnimDir().empty()) GTEST_SKIP() << "needs python3";
    int32_t checked = 0;
    for (const CaseLine &c : Cases()) {
        if (c.kind == "frames") continue;
        SCOPED_TRACE(c.name);
        Opened a(AnimDir() + "/" + c.name + ".anim");
        checked++;
        if (c.kind == "openfails") {
            EXPECT_EQ(ERR_OPENANIM2, a.error);
            EXPECT_EQ(nullptr, a.file);
            continue;
        }
        ASSERT_EQ(0, a.error);
        if (c.kind == "opens") {
            ASSERT_EQ(std::stoi(c.argument), a.frames);
            for (int32_t f = 0; f < a.frames; f++) {
                uint32_t *p = GetAnimFileFrame(a.file, f, 0);
                ASSERT_NE(nullptr, p) << "frame " << f;
                FreeAnimFileFrame(a.file, p);
            }
            // Every delta's relative time 2 is 33 ms, also past frame 4096.
            EXPECT_EQ(33, GetAnimFileFrameDelay(a.file, a.frames - 1));
            continue;
        }
        const int32_t failing = std::stoi(c.argument);
        for (int32_t round = 0; round < 2; round++) {
            for (int32_t f = 0; f < failing; f++) {
                uint32_t *p = GetAnimFileFrame(a.file, f, 0);
                EXPECT_NE(nullptr, p) << "frame " << f;
                FreeAnimFileFrame(a.file, p);
            }
            EXPECT_EQ(nullptr, GetAnimFileFrame(a.file, failing, 0));
        }
    }
    EXPECT_GE(checked, 14);
}

TEST(AnimFileDispatcher, RecognisesByContent) {
    // Shorter than 12 bytes, an ILBM, a RIFF that is not AVI, a GIF signature
    // with nothing behind it: none opens as an anim.
    const std::map<std::string, std::string> files = {
        {"short.anim", "FORM"},
        {"ilbm.anim", std::string("FORM\0\0\0\x04ILBM", 12)},
        {"wave.anim", std::string("RIFF\0\0\0\x04WAVE", 12)},
        {"avi.anim", std::string("RIFF\0\0\0\x04" "AVI ", 12)},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.first);
        WriteFile(Scratch(f.first), std::vector<uint8_t>(f.second.begin(), f.second.end()));
        Opened a(Scratch(f.first));
        EXPECT_EQ(ERR_OPENANIM2, a.error);
        EXPECT_EQ(0, IsAnimFile(Scratch(f.first).c_str()));
    }
    Opened missing(Scratch("none.anim"));
    EXPECT_EQ(ERR_READFILE, missing.error);
    void *plugin = nullptr, *handle = nullptr;
    int32_t w, h, n, alpha = 7;
    EXPECT_EQ(ANIMREADER_AVI, IdentifyAnimFile(Scratch("avi.anim").c_str(), &plugin, &handle, &w, &h, &n, &alpha));
    EXPECT_EQ(0, alpha);
    EXPECT_EQ(ANIMREADER_NONE, IdentifyAnimFile(Scratch("ilbm.anim").c_str(), &plugin, &handle, &w, &h, &n, &alpha));
}

TEST(AnimFileDispatcher, GifAnimsAndPictures) {
    if (!HaveTool(Convert())) GTEST_SKIP() << "needs ImageMagick";
    const std::string one = Scratch("one.gif"), two = Scratch("two.gif");
    ASSERT_TRUE(RunTool({Convert(), "-size", "5x4", "xc:red", one}));
    ASSERT_TRUE(RunTool({Convert(), "-delay", "5", "-size", "5x4", "xc:red", "xc:lime", two}));
    // A one-frame GIF opens as an anim but is no anim to IsAnimFile.
    Opened a(one);
    ASSERT_EQ(0, a.error);
    EXPECT_EQ(1, a.frames);
    EXPECT_EQ(0, IsAnimFile(one.c_str()));
    EXPECT_EQ(1, IsAnimFile(two.c_str()));
    Opened b(two);
    ASSERT_EQ(0, b.error);
    EXPECT_EQ(2, b.frames);
    EXPECT_EQ(50, GetAnimFileFrameDelay(b.file, 1));
    EXPECT_EQ(0, IsIffAnimFile(b.file));
    // A GIF with a screen but no image is no anim (it made one of 0 frames).
    const uint8_t empty[] = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0, 0, 0, 0x3B};
    WriteFile(Scratch("empty.gif"), std::vector<uint8_t>(empty, empty + sizeof empty));
    Opened c(Scratch("empty.gif"));
    EXPECT_EQ(ERR_OPENANIM2, c.error);
}

}  // namespace
