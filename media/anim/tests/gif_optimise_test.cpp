// The GIF writer's optimised frames: the changed area and its transparent
// pixels as written, the 2 x 1 area of a frame that changed nothing (cut
// to a 1-pixel-wide frame), and seeded frames whose palettes are reordered
// from frame to frame: coalesced by ImageMagick and by our reader, the
// optimised file shows every frame's own colours, as the plain one does.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "media/formats/gif_reader.h"
#include "media/formats/gif_writer.h"
#include "media/tests/support/picture_tools.h"

namespace {

using namespace picture_test;

struct Frame {
    std::vector<uint8_t> indices;
    uint32_t palette[256];
    int32_t colours;
};

// The image descriptors of a GIF as {left, top, width, height}.
std::vector<std::vector<int32_t>> Descriptors(const std::vector<uint8_t> &b) {
    std::vector<std::vector<int32_t>> out;
    size_t at = 13 + 768;
    while (at < b.size()) {
        const uint8_t c = b[at];
        if (c == 0x3B) break;
        if (c == 0x21) {
            at += 2;
            while (at < b.size() && b[at] != 0) at += size_t(b[at]) + 1;
            at++;
            continue;
        }
        if (c != 0x2C || at + 10 > b.size()) break;
        auto u16 = [&](size_t i) { return int32_t(b[i] | b[i + 1] << 8); };
        out.push_back({u16(at + 1), u16(at + 3), u16(at + 5), u16(at + 7)});
        at += 10 + 3 * (size_t(2) << (b[at + 9] & 7)) + 1;
        while (at < b.size() && b[at] != 0) at += size_t(b[at]) + 1;
        at++;
    }
    return out;
}

// Seeded frames over a picture that changes in a few rectangles; each
// frame's palette holds the colours in a new order (index colours - 1 is
// left free for the transparent pixels).
std::vector<Frame> ReorderingFrames(int32_t width, int32_t height, int32_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> colours(12);
    for (uint32_t &c : colours) c = rng() & 0xFFFFFF;
    std::vector<int32_t> picture(size_t(width) * height);
    for (int32_t &p : picture) p = int32_t(rng() % colours.size());
    std::vector<Frame> frames;
    for (int32_t k = 0; k < count; k++) {
        if (k > 0)
            for (int32_t r = 0; r < 2; r++) {
                const int32_t x0 = int32_t(rng() % uint32_t(width)), y0 = int32_t(rng() % uint32_t(height));
                const int32_t w = 1 + int32_t(rng() % 6), h = 1 + int32_t(rng() % 4);
                const int32_t c = int32_t(rng() % colours.size());
                for (int32_t y = y0; y < std::min(height, y0 + h); y++)
                    for (int32_t x = x0; x < std::min(width, x0 + w); x++) picture[size_t(y) * width + x] = c;
            }
        std::vector<int32_t> order(colours.size());
        for (size_t i = 0; i < order.size(); i++) order[i] = int32_t(i);
        std::shuffle(order.begin(), order.end(), rng);
        Frame f;
        f.colours = int32_t(colours.size()) + 1;
        for (uint32_t &p : f.palette) p = 0;
        std::vector<uint8_t> slot(colours.size());
        for (size_t i = 0; i < order.size(); i++) {
            f.palette[i] = colours[size_t(order[i])];
            slot[size_t(order[i])] = uint8_t(i);
        }
        f.palette[colours.size()] = 0x123456;  // the free slot
        f.indices.resize(picture.size());
        for (size_t i = 0; i < picture.size(); i++) f.indices[i] = slot[size_t(picture[i])];
        frames.push_back(f);
    }
    return frames;
}

std::vector<uint32_t> Colours(const Frame &f) {
    std::vector<uint32_t> out;
    for (uint8_t i : f.indices) out.push_back(f.palette[i] & 0xFFFFFF);
    return out;
}

void Write(const std::string &path, std::vector<Frame> frames, int32_t width, int32_t height,
           int32_t optimise) {
    vlGifWriter *w = nullptr;
    ASSERT_EQ(0, BeginGifFile(path.c_str(), width, height, &w));
    for (Frame &f : frames)
        ASSERT_EQ(0, WriteGifFrame(w, f.indices.data(), width, height, 30, f.palette, f.colours, -1,
                                   optimise));
    ASSERT_EQ(0, FinishGifFile(w));
}

TEST(GifOptimise, ChangedAreaAndTransparentPixels) {
    const int32_t width = 20, height = 10;
    std::vector<Frame> frames = ReorderingFrames(width, height, 2, 3);
    // The second frame: the first one's picture in a new palette order
    // except a 3 x 2 block at (5, 4).
    frames[1] = frames[0];
    std::reverse(frames[1].palette, frames[1].palette + 12);
    for (uint8_t &i : frames[1].indices) i = uint8_t(11 - i);
    for (int32_t y = 4; y < 6; y++)
        for (int32_t x = 5; x < 8; x++) frames[1].indices[size_t(y) * width + x] = uint8_t((frames[1].indices[size_t(y) * width + x] + 1) % 12);
    const std::string path = Scratch("area.gif");
    vlGifWriter *w = nullptr;
    ASSERT_EQ(0, BeginGifFile(path.c_str(), width, height, &w));
    for (Frame &f : frames)
        ASSERT_EQ(0, WriteGifFrame(w, f.indices.data(), width, height, 0, f.palette, f.colours, -1, 1));
    // A third frame identical to the second: 2 x 1 pixels, all transparent.
    Frame same = frames[1];
    const std::vector<uint8_t> before = same.indices;
    ASSERT_EQ(0, WriteGifFrame(w, same.indices.data(), width, height, 0, same.palette, same.colours, -1, 1));
    ASSERT_EQ(0, FinishGifFile(w));
    // In place: inside the area only the changed pixels keep their index.
    EXPECT_EQ(12, same.indices[0]);
    EXPECT_EQ(12, same.indices[1]);
    EXPECT_TRUE(std::equal(same.indices.begin() + 2, same.indices.end(), before.begin() + 2));
    const auto d = Descriptors(ReadFile(path));
    ASSERT_EQ(3u, d.size());
    EXPECT_EQ((std::vector<int32_t>{0, 0, width, height}), d[0]);
    EXPECT_EQ((std::vector<int32_t>{5, 4, 3, 2}), d[1]);
    EXPECT_EQ((std::vector<int32_t>{0, 0, 2, 1}), d[2]);

    // A frame one pixel wide: the unchanged frame is 1 x 1.
    const std::string narrow = Scratch("narrow.gif");
    ASSERT_EQ(0, BeginGifFile(narrow.c_str(), 1, 3, &w));
    for (int32_t k = 0; k < 2; k++) {
        uint8_t idx[3] = {0, 1, 0};
        uint32_t pal[256] = {0xFF0000, 0x00FF00};
        ASSERT_EQ(0, WriteGifFrame(w, idx, 1, 3, 0, pal, 3, -1, 1));
    }
    ASSERT_EQ(0, FinishGifFile(w));
    const auto n = Descriptors(ReadFile(narrow));
    ASSERT_EQ(2u, n.size());
    EXPECT_EQ((std::vector<int32_t>{0, 0, 1, 1}), n[1]);
}

TEST(GifOptimise, ReorderedPalettesShowEveryFramesColours) {
    const bool magick = HaveTool(Convert());
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        const int32_t width = 23, height = 17, count = 12;
        const std::vector<Frame> frames = ReorderingFrames(width, height, count, seed);
        const std::string plain = Scratch("plain" + std::to_string(seed) + ".gif");
        const std::string optimised = Scratch("optimised" + std::to_string(seed) + ".gif");
        Write(plain, frames, width, height, 0);
        Write(optimised, frames, width, height, 1);
        EXPECT_LT(ReadFile(optimised).size(), ReadFile(plain).size());
        int32_t w = 0, h = 0, n = 0;
        vlGifReader *reader = OpenGifAnim(optimised.c_str(), &w, &h, &n, 0);
        ASSERT_NE(nullptr, reader);
        ASSERT_EQ(count, n);
        for (int32_t k = 0; k < count; k++) {
            uint32_t *p = GetGifFrame(reader, k);
            ASSERT_NE(nullptr, p);
            EXPECT_EQ(Colours(frames[size_t(k)]), std::vector<uint32_t>(p, p + width * height)) << "frame " << k;
            FreeMemory(p);
        }
        CloseGifAnim(reader);
        if (!magick) continue;
        for (const std::string &file : {plain, optimised}) {
            const std::string prefix = file + "_%d.pam";
            ASSERT_TRUE(RunTool({Convert(), file, "-coalesce", prefix}));
            for (int32_t k = 0; k < count; k++) {
                const Pnm ref = ReadPnm(file + "_" + std::to_string(k) + ".pam");
                ASSERT_TRUE(ref.ok);
                const std::vector<uint32_t> want = Colours(frames[size_t(k)]);
                int32_t wrong = 0;
                for (int32_t y = 0; y < height; y++)
                    for (int32_t x = 0; x < width; x++) wrong += ref.Rgb(x, y) != want[size_t(y) * width + x];
                EXPECT_EQ(0, wrong) << file << " frame " << k;
            }
        }
    }
}

}  // namespace
