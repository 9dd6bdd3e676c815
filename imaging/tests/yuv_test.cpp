// YUV 4:2:0 conversion: the studio-range end points, every output layout,
// planes of exactly the size the frame needs (so that a read beyond them
// is caught by the sanitizer build), and the AVX2 rows against the scalar
// rule over every Y, U, V combination.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "imaging/kernels/yuv.h"

namespace {

// A frame with exactly sized planes.
struct Frame {
    int32_t w, h, cw, ch;
    std::vector<uint8_t> y, u, v;
    const uint8_t *planes[3];
    int32_t pitches[3];
    Frame(int32_t w_, int32_t h_) : w(w_), h(h_), cw((w_ + 1) / 2), ch((h_ + 1) / 2) {
        y.resize(static_cast<size_t>(w) * h);
        u.resize(static_cast<size_t>(cw) * ch);
        v.resize(static_cast<size_t>(cw) * ch);
        planes[0] = y.data();
        planes[1] = u.data();
        planes[2] = v.data();
        pitches[0] = w;
        pitches[1] = pitches[2] = cw;
    }
    vlYuvJob Job(void *out, int32_t tw, int32_t th, int32_t rowLength, int32_t format, int32_t bpp) {
        vlYuvJob j{};
        j.planes = planes;
        j.pitches = pitches;
        j.output = out;
        j.srcWidth = w;
        j.srcHeight = h;
        j.dstWidth = tw;
        j.dstHeight = th;
        j.outputRowLength = rowLength;
        j.pixelFormat = format;
        j.bytesPerPixel = bpp;
        return j;
    }
};

TEST(Yuv, StudioRangeEndPoints) {
    EXPECT_EQ(YuvToRgb(16, 128, 128), 0u);
    EXPECT_EQ(YuvToRgb(235, 128, 128), 0xFFFFFFu);
    EXPECT_EQ(YuvToRgb(0, 128, 128), 0u);
    EXPECT_EQ(YuvToRgb(255, 128, 128), 0xFFFFFFu);
    EXPECT_EQ(YuvToRgb(81, 90, 240), 0xFE0000u);  // BT.601 red
}

TEST(Yuv, EveryLayout) {
    // Colour 0xFE0000 (Y 81, U 90, V 240) in each format.
    const struct { int32_t format, bpp; uint32_t value; } cases[] = {
        {0, 2, 0x7C00}, {1, 2, 0x001F}, {2, 2, 0x007C}, {3, 2, 0x1F00}, {4, 2, 0xF800},
        {5, 2, 0x001F}, {6, 2, 0x00F8}, {7, 2, 0x1F00}, {8, 3, 0x0000FE}, {9, 3, 0xFE0000},
        {10, 4, 0x00FE0000}, {11, 4, 0x0000FE00}, {12, 4, 0xFE000000}, {13, 4, 0x000000FE},
    };
    for (const auto &c : cases) {
        for (int scaled : {0, 1}) {
            Frame f(2, 2);
            std::fill(f.y.begin(), f.y.end(), 81);
            f.u[0] = 90;
            f.v[0] = 240;
            std::vector<uint8_t> out(16, 0xAA);
            vlYuvJob j = f.Job(out.data(), 2, 2, 2, c.format, c.bpp);
            if (scaled) ConvertYuvScaled(&j);
            else ConvertYuv(&j);
            uint32_t got = 0;
            std::memcpy(&got, out.data(), c.bpp);
            EXPECT_EQ(got, c.value) << c.format << " scaled " << scaled;
        }
    }
    // Bytes per pixel 4 with a 16-bit format writes nothing.
    Frame f(4, 2);
    std::vector<uint32_t> out(8, 0x12345678);
    vlYuvJob j = f.Job(out.data(), 4, 2, 4, 4, 4);
    ConvertYuv(&j);
    for (uint32_t p : out) EXPECT_EQ(p, 0x12345678u);
}

TEST(Yuv, OddSizesAndScalingStayInsideThePlanes) {
    Frame f(9, 5);
    for (size_t i = 0; i < f.y.size(); i++) f.y[i] = static_cast<uint8_t>(16 + i * 5);
    for (size_t i = 0; i < f.u.size(); i++) {
        f.u[i] = static_cast<uint8_t>(40 + i * 11);
        f.v[i] = static_cast<uint8_t>(200 - i * 9);
    }
    std::vector<uint32_t> out(9 * 5);
    vlYuvJob j = f.Job(out.data(), 9, 5, 9, 10, 4);
    ConvertYuv(&j);
    // The last pixel of a row reads chroma column (9 - 1) >> 1 = 4.
    EXPECT_EQ(out[4 * 9 + 8], YuvToRgb(f.y[4 * 9 + 8], f.u[2 * 5 + 4], f.v[2 * 5 + 4]));
    // Twice the size repeats every pixel in both directions.
    std::vector<uint32_t> big(18 * 10);
    vlYuvJob s = f.Job(big.data(), 18, 10, 18, 10, 4);
    ConvertYuvScaled(&s);
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 18; x++) ASSERT_EQ(big[y * 18 + x], out[(y / 2) * 9 + x / 2]) << x << "," << y;
    // Degenerate sizes do nothing.
    vlYuvJob z = f.Job(big.data(), 0, 10, 18, 10, 4);
    ConvertYuvScaled(&z);
}

TEST(Yuv, FastRowsMatchTheScalarRuleForEveryValue) {
    // Chroma 256 x 256 holds every (U, V); four Y values per chroma pixel,
    // 64 frames step Y through 0..255.
    Frame f(512, 512);
    for (int cy = 0; cy < 256; cy++)
        for (int cx = 0; cx < 256; cx++) {
            f.u[cy * 256 + cx] = static_cast<uint8_t>(cx);
            f.v[cy * 256 + cx] = static_cast<uint8_t>(cy);
        }
    std::vector<uint32_t> a(512 * 512), b(512 * 512);
    for (int frame = 0; frame < 64; frame++) {
        for (int y = 0; y < 512; y++)
            for (int x = 0; x < 512; x++) f.y[y * 512 + x] = static_cast<uint8_t>(frame * 4 + (y % 2) * 2 + x % 2);
        const int32_t format = 10 + frame % 4;
        vlYuvJob ja = f.Job(a.data(), 512, 512, 512, format, 4), jb = f.Job(b.data(), 512, 512, 512, format, 4);
        ConvertYuv(&ja);
        ConvertYuvReference(&jb);
        ASSERT_EQ(a, b) << "frame " << frame;
    }
}

TEST(Yuv, FastScaledMatchesTheScalarRule) {
    std::mt19937 rng(5);
    for (int i = 0; i < 40; i++) {
        Frame f(1 + rng() % 70, 1 + rng() % 40);
        for (auto *p : {&f.y, &f.u, &f.v})
            for (uint8_t &c : *p) c = static_cast<uint8_t>(rng());
        const int32_t tw = 1 + rng() % 150, th = 1 + rng() % 90, format = rng() % 14;
        const int32_t bpp = format < 8 ? 2 : (format < 10 ? 3 : 4);
        std::vector<uint8_t> a(static_cast<size_t>(tw + 3) * th * bpp, 0), b(a.size(), 0);
        vlYuvJob ja = f.Job(a.data(), tw, th, tw + 3, format, bpp), jb = f.Job(b.data(), tw, th, tw + 3, format, bpp);
        ConvertYuvScaled(&ja);
        ConvertYuvScaledReference(&jb);
        ASSERT_EQ(a, b) << "case " << i;
        std::vector<uint8_t> c(static_cast<size_t>(f.w + 5) * f.h * bpp, 0), d(c.size(), 0);
        vlYuvJob jc = f.Job(c.data(), 0, 0, f.w + 5, format, bpp), jd = f.Job(d.data(), 0, 0, f.w + 5, format, bpp);
        ConvertYuv(&jc);
        ConvertYuvReference(&jd);
        ASSERT_EQ(c, d) << "case " << i;
    }
}

}  // namespace
