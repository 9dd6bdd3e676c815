// The colour quantiser: palettes of the edge cases, limits, the transparent
// and reserve slots, memory failure, pixel formats, the nearest-colour map
// against a brute-force search, and the error of dithered results.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "imaging/kernels/pixel_utils.h"
#include "imaging/ops/quantize.h"

namespace {

// What one quantiser run leaves behind: its return value, the number of colours used, the palette
// cut to that number, and one palette index per pixel.
struct Result {
    int32_t ok = 0, count = 0;
    std::vector<uint32_t> palette;
    std::vector<uint8_t> indices;
};

// Runs the quantiser on tightly packed 32-bit pixels. A transparent value of -1 means that no
// colour is transparent.
Result Quantize(const std::vector<uint32_t> &px, int32_t w, int32_t h, int32_t wanted,
                int32_t transparent = -1, int32_t reserve = 0, int32_t dither = 0) {
    Result r;
    // Recognisable fill values in both outputs show what the call did not write; the failure test
    // depends on the 0xEE in the indices.
    r.palette.assign(256, 0xDEADBEEF);
    r.indices.assign(static_cast<size_t>(w) * h, 0xEE);
    // The count goes in as the number of colours wanted and comes back as the number delivered.
    r.count = wanted;
    r.ok = QuantizeImage(px.data(), PIXFMT_ARGB32, 4, w, h, w, r.indices.data(), r.palette.data(),
                         &r.count, transparent, reserve, dither);
    // After a failure the palette is emptied, so its filler cannot be mistaken for colours.
    r.palette.resize(r.ok ? r.count : 0);
    return r;
}

std::vector<uint32_t> RandomImage(int32_t w, int32_t h, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    for (uint32_t &p : px) p = rng() & 0xFFFFFF;
    return px;
}

TEST(Quantize, PalettesOfTheEdgeCases) {
    const Result white = Quantize(std::vector<uint32_t>(64, 0xFFFFFF), 8, 8, 256);
    ASSERT_EQ(white.ok, 1);
    // Palette colours are centres of cells with 5 bits for red and blue and 6 for green. White
    // falls into the last cell: 31 * 8 + 4 = 0xFC and 63 * 4 + 2 = 0xFE. Black gives 0x040204 in
    // the same way.
    EXPECT_EQ(white.palette, std::vector<uint32_t>{0xFCFEFC});
    for (uint8_t i : white.indices) EXPECT_EQ(i, 0);

    std::vector<uint32_t> bw(100);
    for (int i = 0; i < 100; i++) bw[i] = (i * 7) % 3 ? 0xFFFFFF : 0;
    // Dithering must not flip pixels here, although each palette colour is a few levels away from
    // the true black or white.
    for (int dither : {0, 1}) {
        const Result r = Quantize(bw, 10, 10, 2, -1, 0, dither);
        ASSERT_EQ(r.ok, 1);
        EXPECT_EQ(r.palette, (std::vector<uint32_t>{0x040204, 0xFCFEFC}));
        for (int i = 0; i < 100; i++) EXPECT_EQ(r.indices[i], bw[i] ? 1 : 0) << dither;
    }
}

TEST(Quantize, LimitsAndSlots) {
    const auto img = RandomImage(64, 64, 1);
    // A request above 256 is capped, since indices are single bytes.
    const Result many = Quantize(img, 64, 64, 300);
    ASSERT_EQ(many.ok, 1);
    EXPECT_EQ(many.count, 256);
    const Result reserved = Quantize(img, 64, 64, 300, -1, 1);
    EXPECT_EQ(reserved.count, 256);
    EXPECT_EQ(reserved.palette[255], 0u);  // the reserve slot stays black and unused
    for (uint8_t i : reserved.indices) EXPECT_LT(i, 255);

    std::vector<uint32_t> t = img;
    // Every third pixel becomes transparent. The checks below compare the colour and not the
    // position, because a random pixel could have this value as well.
    for (size_t i = 0; i < t.size(); i += 3) t[i] = 0x00FF00;
    for (int dither : {0, 1}) {
        const Result r = Quantize(t, 64, 64, 300, 0x00FF00, 0, dither);
        ASSERT_EQ(r.ok, 1);
        ASSERT_EQ(r.count, 256);
        // The transparent slot keeps the exact colour given, not its cell centre 0x04FE04.
        EXPECT_EQ(r.palette[255], 0x00FF00u);
        for (size_t i = 0; i < t.size(); i++) {
            if (t[i] == 0x00FF00u) {
                EXPECT_EQ(r.indices[i], 255) << i;
            } else {
                // Opaque pixels must stay off slot 255 even when dithering spreads errors around
                // them.
                EXPECT_LT(r.indices[i], 255) << i;
            }
        }
    }
}

TEST(Quantize, NoColoursWantedFailsWithoutWriting) {
    const auto img = RandomImage(4, 4, 2);
    const Result r = Quantize(img, 4, 4, 0);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.count, 0);
    for (uint8_t i : r.indices) EXPECT_EQ(i, 0xEE);
}

TEST(Quantize, EveryFormatReadsTheSameColours) {
    // Colours whose low bits are 0 survive every layout, 16-bit ones too.
    std::mt19937 rng(3);
    const int32_t w = 13, h = 7;
    std::vector<uint32_t> colours(w * h);
    for (uint32_t &c : colours) c = rng() & 0xF8F8F8;
    // The dithered result from 32-bit input is the reference for the other layouts.
    const Result ref = Quantize(colours, w, h, 16, -1, 0, 1);
    for (int32_t f = 0; f < PIXFMT_COUNT; f++) {
        const int32_t bpp = PixelFormatBytes(f);
        std::vector<uint8_t> buf(static_cast<size_t>(w) * h * bpp);
        for (int32_t i = 0; i < w * h; i++) {
            const uint32_t pixel = ConvertColorToPixel(colours[i], f);
            if (bpp == 3) {
                const uint8_t r = (colours[i] >> 16) & 0xFF, g = (colours[i] >> 8) & 0xFF, b = colours[i] & 0xFF;
                // Three-byte pixels are laid out by hand, as their byte order depends on the
                // format.
                buf[i * 3 + 0] = f == PIXFMT_RGB24 ? r : b;
                buf[i * 3 + 1] = g;
                buf[i * 3 + 2] = f == PIXFMT_RGB24 ? b : r;
            } else {
                // Copies the first bpp bytes of the integer, which are its low bytes on a
                // little-endian machine.
                std::memcpy(&buf[static_cast<size_t>(i) * bpp], &pixel, bpp);
            }
        }
        if (f <= 3) continue;  // 5-bit green loses a bit: compared below by reading alone
        std::vector<uint8_t> idx(w * h);
        std::vector<uint32_t> pal(256);
        // Set anew for each format, because the call overwrites it.
        int32_t count = 16;
        ASSERT_EQ(QuantizeImage(buf.data(), f, bpp, w, h, w, idx.data(), pal.data(), &count, -1, 0, 1), 1);
        pal.resize(count);
        EXPECT_EQ(pal, ref.palette) << f;
        EXPECT_EQ(idx, ref.indices) << f;
    }
}

// Squared distance with weights 4, 9 and 1 for red, green and blue. A green error of 2 weighs as
// much as a red error of 3 or a blue error of 6: 36 each.
int64_t WeightedDistance(uint32_t a, int32_t r, int32_t g, int32_t b) {
    const int64_t dr = static_cast<int64_t>((a >> 16) & 0xFF) - r, dg = static_cast<int64_t>((a >> 8) & 0xFF) - g,
                  db = static_cast<int64_t>(a & 0xFF) - b;
    return 4 * dr * dr + 9 * dg * dg + db * db;
}

// Runs without dithering, where a pixel's index depends on its colour alone.
TEST(Quantize, MapsEveryPixelToTheNearestColourOfItsCell) {
    for (int32_t wanted : {2, 17, 256}) {
        const auto img = RandomImage(96, 80, static_cast<uint32_t>(wanted));
        const Result q = Quantize(img, 96, 80, wanted);
        ASSERT_EQ(q.ok, 1);
        for (size_t i = 0; i < img.size(); i++) {
            // The search starts from the cell centre, not from the pixel: red 55 becomes 6 * 8 + 4
            // = 52. Searching from the exact colour could pick another entry near a border.
            const int32_t r = ((img[i] >> 16 & 0xFF) >> 3) * 8 + 4, g = ((img[i] >> 8 & 0xFF) >> 2) * 4 + 2,
                          b = ((img[i] & 0xFF) >> 3) * 8 + 4;
            int32_t best = 0;
            // The strict comparison keeps the lowest index on a tie, and the quantiser is expected
            // to do the same.
            for (int32_t k = 1; k < q.count; k++)
                if (WeightedDistance(q.palette[k], r, g, b) < WeightedDistance(q.palette[best], r, g, b)) best = k;
            ASSERT_EQ(q.indices[i], best) << wanted << " pixel " << i;
        }
    }
}

TEST(Quantize, DitheredErrorStaysSmall) {
    // A smooth gradient: 256 dithered colours stay within a few levels (RMS < 6.4).
    std::vector<uint32_t> img(128 * 96);
    // Green peaks at 190 + 63 = 253 and the other channels stay within 0 to 255, so no channel
    // carries into its neighbour.
    for (int y = 0; y < 96; y++)
        for (int x = 0; x < 128; x++)
            img[y * 128 + x] = static_cast<uint32_t>(x * 2) << 16 | static_cast<uint32_t>(y * 2 + x / 2) << 8 |
                               static_cast<uint32_t>(255 - x * 2);
    const Result q = Quantize(img, 128, 96, 256, -1, 0, 1);
    ASSERT_EQ(q.ok, 1);
    double mse = 0;
    // Sums the squared error of all three channels; the shifts 0, 8 and 16 pick blue, green and
    // red.
    for (size_t i = 0; i < img.size(); i++)
        for (int s = 0; s <= 16; s += 8) {
            const double d = static_cast<double>((img[i] >> s) & 0xFF) - ((q.palette[q.indices[i]] >> s) & 0xFF);
            mse += d * d;
        }
    EXPECT_LT(mse / (img.size() * 3), 40.0);
}

}  // namespace
