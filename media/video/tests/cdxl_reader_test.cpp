// The built-in CDXL source over files that python3 writes: the frame rate
// table, palette frames and sound equal to ffmpeg's cdxl decoder, HAM6 and
// HAM8 equal to the tool's pixels, seeks, and damaged files refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/tests/support/picture_tools.h"
#include "media/video/cdxl_reader.h"
#include "platform/linux/memory.h"

namespace {

using picture_test::ReadFile;
using picture_test::RunTool;
using picture_test::Scratch;

// The tool's output files share the prefix: the film at .cdxl, the expected pictures at _0.ppm and
// so on, the expected sound at .sound.
struct CdxlFile {
    std::string prefix;
    bool ok = false;
};

// Runs the Python tool; callers check ok before they open the file. A negative paletteBytes is not
// passed on, which leaves the palette size to the tool.
CdxlFile MakeCdxl(const std::string &name, int32_t width, int32_t height, int32_t planes,
                  bool ham, int32_t frames, int32_t sound, int32_t padding,
                  int32_t paletteBytes = -1) {
    CdxlFile f;
    f.prefix = Scratch(name);
    std::vector<std::string> args = {picture_test::Python(),
                                     picture_test::SourceDir() +
                                         "/media/video/tests/support/cdxl_tool.py",
                                     f.prefix,
                                     std::to_string(width),
                                     std::to_string(height),
                                     std::to_string(planes),
                                     ham ? "1" : "0",
                                     std::to_string(frames),
                                     std::to_string(sound),
                                     std::to_string(padding)};
    if (paletteBytes >= 0) args.push_back(std::to_string(paletteBytes));
    f.ok = RunTool(args);
    return f;
}

// The packets of a whole file, decoded: pictures as RGB bytes, sound as
// 16-bit samples.
struct Decoded {
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<double> times;
    std::vector<int16_t> sound;
    int32_t soundPackets = 0;
};

// Walks the packets until a nonzero result and copies what it decodes, because the reader reuses
// its pixel buffer for the next picture. The results therefore stay valid after the reader is
// closed.
Decoded DecodeAll(void *h, int32_t width, int32_t height) {
    Decoded d;
    std::vector<int16_t> buffer(131072);
    vlVideoPacket packet;
    while (NextCdxlPacket(h, &packet) == 0) {
        if (packet.audio) {
            // The capacity is in bytes: 131072 samples of two bytes.
            vlAudioFrame audio = {buffer.data(), 262144, 0, 0};
            EXPECT_EQ(DecodeCdxlSound(h, packet.packet, &audio), 0);
            EXPECT_EQ(audio.consumed, 1);
            // produced counts bytes, so half of it is the number of samples to append.
            d.sound.insert(d.sound.end(), buffer.begin(), buffer.begin() + audio.produced / 2);
            d.soundPackets++;
        } else {
            // The frame holds pointers to these arrays, and the decoder stores its buffer address
            // and pitch in element 0.
            void *planes[3] = {};
            int32_t pitches[3] = {};
            vlVideoFrame frame = {planes, pitches, 0, 0, 0, 0};
            EXPECT_EQ(DecodeCdxlPicture(h, packet.packet, &frame), 0);
            EXPECT_EQ(pitches[0], width * 4);
            EXPECT_EQ(frame.timeA, packet.time);
            EXPECT_EQ(frame.timeB, -1);
            const uint8_t *argb = static_cast<const uint8_t *>(planes[0]);
            std::vector<uint8_t> rgb;
            for (int32_t i = 0; i < width * height; i++) {
                // The first byte of each pixel must be 0; the three after it are R, G, B and are
                // kept in that order, as in a PPM file.
                EXPECT_EQ(argb[4 * i], 0);
                rgb.insert(rgb.end(), argb + 4 * i + 1, argb + 4 * i + 4);
            }
            d.pictures.push_back(rgb);
            d.times.push_back(packet.time);
        }
        FreeCdxlPacket(packet.packet);
    }
    return d;
}

std::vector<uint8_t> PpmPixels(const std::string &path) {
    const picture_test::Pnm pnm = picture_test::ReadPnm(path);
    return pnm.samples;
}

TEST(CdxlReader, FrameRatesFollowTheFrameSize) {
    struct Case {
        int32_t frameSize;
        double fps;
    };
    // Both sides of each limit: 13000 is the last size at the lowest rate, 40000 the last at the
    // middle one.
    const Case cases[] = {{13000, 153600.0 / 13000},
                          {13001, 307200.0 / 13001},
                          {40000, 307200.0 / 40000},
                          {40001, 614400.0 / 40001}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frameSize);
        EXPECT_DOUBLE_EQ(CdxlFramesPerSecond(c.frameSize), c.fps);
        // 40 x 8, 4 planes: 32 + 32 + 192 bytes, 100 of sound, the rest padding.
        const CdxlFile f = MakeCdxl("rate", 40, 8, 4, false, 3, 100, c.frameSize - 356);
        ASSERT_TRUE(f.ok);
        vlVideoInfo info = {};
        void *h = OpenCdxlVideo((f.prefix + ".cdxl").c_str(), &info);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(info.width, 40);
        EXPECT_EQ(info.height, 8);
        // The expected values are truncated as in the reader; for frames of 13000 bytes they are
        // 253 ms and 1181 samples per second.
        EXPECT_EQ(info.duration, int32_t(3 / c.fps * 1000));
        EXPECT_EQ(info.sampleRate, int32_t(100 * c.fps));
        EXPECT_EQ(info.channels, 1);
        EXPECT_EQ(info.pictureKind, 1);
        EXPECT_EQ(info.flags, 1);
        EXPECT_EQ(GetCdxlFrames(h), 3);
        EXPECT_STREQ(GetCdxlFormat(h), "CDXL");
        const Decoded d = DecodeAll(h, 40, 8);
        ASSERT_EQ(d.times.size(), 3u);
        // Times are in seconds from the start, so the third picture is at two frame lengths, about
        // 0.169 s for 13000-byte frames.
        EXPECT_DOUBLE_EQ(d.times[2], 2 / c.fps);
        CloseCdxlVideo(h);
    }
}

TEST(CdxlReader, PaletteFramesAndSoundEqualFfmpegs) {
    const bool ffmpeg = picture_test::HaveTool("ffmpeg");
    // A row of 40 pixels is padded to 48 bits, so 8 bits must be ignored at its end; 64 pixels
    // fill their 8 bytes exactly.
    for (int32_t width : {40, 64}) {
        SCOPED_TRACE(width);
        const CdxlFile f = MakeCdxl("palette", width, 12, 5, false, 4, 300, 10);
        ASSERT_TRUE(f.ok);
        vlVideoInfo info = {};
        void *h = OpenCdxlVideo((f.prefix + ".cdxl").c_str(), &info);
        ASSERT_NE(h, nullptr);
        const Decoded d = DecodeAll(h, width, 12);
        CloseCdxlVideo(h);
        ASSERT_EQ(d.pictures.size(), 4u);
        EXPECT_EQ(d.soundPackets, 4);
        for (size_t i = 0; i < 4; i++)
            EXPECT_EQ(d.pictures[i], PpmPixels(f.prefix + "_" + std::to_string(i) + ".ppm")) << i;
        const std::vector<uint8_t> bytes = ReadFile(f.prefix + ".sound");
        // Sizes are compared first, since the loop below indexes both.
        ASSERT_EQ(d.sound.size(), bytes.size());
        for (size_t i = 0; i < bytes.size(); i++)
            ASSERT_EQ(d.sound[i], int16_t(int8_t(bytes[i]) * 256)) << i;
        // The comparison with the tool's own files above runs everywhere; only the part from here
        // on needs ffmpeg installed.
        if (!ffmpeg) continue;
        const std::string rgb = Scratch("ffmpeg.rgb"), pcm = Scratch("ffmpeg.pcm");
        // One run writes both streams: the pictures as packed RGB bytes, the sound as 16-bit
        // little-endian samples.
        ASSERT_TRUE(RunTool({"ffmpeg", "-v", "error", "-y", "-f", "cdxl", "-i", f.prefix + ".cdxl",
                             "-map", "0:v", "-f", "rawvideo", "-pix_fmt", "rgb24", rgb, "-map",
                             "0:a", "-f", "s16le", pcm}));
        const std::vector<uint8_t> theirs = ReadFile(rgb);
        // Four frames of 12 rows with 3 bytes per pixel, stored one after the other without
        // headers.
        ASSERT_EQ(theirs.size(), size_t(width) * 12 * 3 * 4);
        for (size_t i = 0; i < 4; i++)
            EXPECT_TRUE(std::equal(d.pictures[i].begin(), d.pictures[i].end(),
                                   theirs.begin() + long(i * d.pictures[i].size())))
                << i;
        const std::vector<uint8_t> samples = ReadFile(pcm);
        ASSERT_EQ(samples.size(), d.sound.size() * 2);
        // A byte comparison, which relies on the host storing its samples in little-endian order
        // too.
        EXPECT_EQ(std::memcmp(samples.data(), d.sound.data(), samples.size()), 0);
    }
}

TEST(CdxlReader, HamFramesAndPaletteSizes) {
    struct Case {
        const char *name;
        int32_t planes;
        bool ham;
        int32_t paletteBytes;
    };
    // HAM6 gets 16 base colours and HAM8 gets 64, at two bytes each. The last case has 300
    // entries: the reader must drop 44 of them and still find the picture behind them.
    const Case cases[] = {{"ham6", 6, true, 32},
                          {"ham8", 8, true, 128},
                          {"32 colours", 5, false, 64},
                          {"8 planes, 256 colours", 8, false, 512},
                          {"palette past 256 colours", 8, false, 600}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A width of 33 needs 3 words per row with 15 unused bits, and 3 bytes of padding put the
        // second frame at an odd distance after the first picture.
        const CdxlFile f = MakeCdxl("ham", 33, 7, c.planes, c.ham, 2, 0, 3, c.paletteBytes);
        ASSERT_TRUE(f.ok);
        vlVideoInfo info = {};
        void *h = OpenCdxlVideo((f.prefix + ".cdxl").c_str(), &info);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(info.channels, 0);
        const Decoded d = DecodeAll(h, 33, 7);
        CloseCdxlVideo(h);
        // With no sound bytes a frame must give its picture alone, not an empty sound packet.
        EXPECT_EQ(d.soundPackets, 0);
        ASSERT_EQ(d.pictures.size(), 2u);
        for (size_t i = 0; i < 2; i++)
            EXPECT_EQ(d.pictures[i], PpmPixels(f.prefix + "_" + std::to_string(i) + ".ppm")) << i;
    }
}

TEST(CdxlReader, SeeksLandOnFramesAndClearPendingSound) {
    // The contents are 32 header, 8 palette, 16 picture and 50 sound bytes, 106 together, so the
    // padding makes each frame 13000 bytes.
    const CdxlFile f = MakeCdxl("seek", 16, 4, 2, false, 6, 50, 13000 - 106);
    ASSERT_TRUE(f.ok);
    vlVideoInfo info = {};
    void *h = OpenCdxlVideo((f.prefix + ".cdxl").c_str(), &info);
    ASSERT_NE(h, nullptr);
    const double fps = CdxlFramesPerSecond(13000);
    struct Case {
        int64_t position;
        int32_t frame;
    };
    // The second position is 211 ms, which is frame 2.49 and must round down to 2. The negative
    // one is clamped to the first frame and the last one to frame 5 of 6.
    const Case cases[] = {{0, 0}, {int64_t(2.5 / fps * 1000), 2}, {-500, 0}, {10000000, 5}};
    for (const Case &c : cases) {
        vlVideoPacket packet;
        ASSERT_EQ(NextCdxlPacket(h, &packet), 0);  // leaves its sound pending
        FreeCdxlPacket(packet.packet);
        ASSERT_EQ(SeekCdxlVideo(h, c.position, 0, 0), 0);
        ASSERT_EQ(NextCdxlPacket(h, &packet), 0);
        // A seek that kept the pending flag would deliver a sound packet here.
        EXPECT_EQ(packet.audio, 0) << c.position;
        EXPECT_DOUBLE_EQ(packet.time, c.frame / fps) << c.position;
        FreeCdxlPacket(packet.packet);
        // Back to the first frame, so the next case again starts with a picture packet even after
        // a seek to the last frame.
        SeekCdxlVideo(h, 0, 0, 0);
    }
    CloseCdxlVideo(h);
}

TEST(CdxlReader, DamagedFilesAreRefused) {
    // Each frame is 32 + 8 + 16 + 20 = 76 bytes with no padding, so any growth of its contents
    // overflows it.
    const CdxlFile f = MakeCdxl("good", 16, 4, 2, false, 3, 20, 0);
    ASSERT_TRUE(f.ok);
    const std::vector<uint8_t> good = ReadFile(f.prefix + ".cdxl");
    const size_t frame = good.size() / 3;
    struct Case {
        const char *name;
        size_t at;
        uint8_t value;
        size_t keep;  // bytes kept (0: all)
    };
    // Each case changes one byte or cuts the file. Where only the cut matters, the value 1 at
    // offset 0 leaves the header type as it was. Offset 5 of the second frame is the low byte of
    // its size, turning 76 into 127; offset 20 is the high byte of the palette size, turning 8
    // into 32520.
    const Case cases[] = {
        {"type 2", 0, 2, 0},
        {"one frame", 0, 1, frame},
        {"second frame of another size", frame + 5, 0x7F, 0},
        {"contents larger than the frame", 20, 0x7F, 0},  // palette size
        {"no planes", 19, 0, 0},
        {"9 planes", 19, 9, 0},
        {"width 0", 15, 0, 0},
        {"height 0", 17, 0, 0},
        {"empty", 0, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        bytes[c.at] = c.value;
        // Width and height take two bytes each, and the table clears only the low one.
        if (c.name == std::string("width 0")) bytes[14] = 0;
        if (c.name == std::string("height 0")) bytes[16] = 0;
        // Cut after the byte is changed, because the offset refers to the whole file.
        if (c.keep != 0) bytes.resize(c.keep);
        const std::string path = Scratch("bad.cdxl");
        picture_test::WriteFile(path, bytes);
        vlVideoInfo info = {};
        EXPECT_EQ(OpenCdxlVideo(path.c_str(), &info), nullptr);
    }
    vlVideoInfo info = {};
    EXPECT_EQ(OpenCdxlVideo(Scratch("missing.cdxl").c_str(), &info), nullptr);
    // A file cut inside its last frame ends early and cleanly.
    std::vector<uint8_t> cut = good;
    // Leaves 218 bytes: two frames of 76 and 66 bytes of the third, which the frame count must not
    // include.
    cut.resize(good.size() - 10);
    const std::string path = Scratch("cut.cdxl");
    picture_test::WriteFile(path, cut);
    void *h = OpenCdxlVideo(path.c_str(), &info);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetCdxlFrames(h), 2);
    const Decoded d = DecodeAll(h, 16, 4);
    EXPECT_EQ(d.pictures.size(), 2u);
    CloseCdxlVideo(h);
}

}  // namespace
