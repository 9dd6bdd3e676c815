// The graphics library's helpers: tiling checked against ImageMagick's
// "tile:" of the rolled texture, sizes that keep the aspect, and copies of
// masks and alpha channels.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "display/graphics/graphics_helpers.h"
#include "display/tests/support/ppm_files.h"
#include "display/x11/tests/support/window_fixture.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/plane_blits.h"
#include "platform/linux/memory.h"

namespace {

using displaytest::ReadPpm;
using displaytest::WritePpm;

// Bitmaps in the pixel format of a 24-bit X screen.
class ArgbPixels : public ::testing::Environment {
public:
    // googletest runs global environments before the first test, so the pixel format is in place
    // before a test allocates a bitmap.
    void SetUp() override { gDisplayPixelFormat = PIXFMT_ARGB32; }
};
// Registration happens while statics are initialised, ahead of RUN_ALL_TESTS; googletest takes
// ownership of the environment and deletes it.
const auto *const gArgbPixels = ::testing::AddGlobalTestEnvironment(new ArgbPixels);

// The process id keeps test programs running side by side apart. Within one process the same name
// gives the same path again.
std::string TempPath(const std::string &name) {
    const char *dir = getenv("VL_TEST_TMP");
    return std::string(dir ? dir : "/tmp") + "/vl_tile_" + std::to_string(getpid()) + "_" + name;
}

// The offsets name the texture pixel that lands in the rectangle's top left corner, wrapped into
// the texture: offset 13 on a texture 10 wide starts at column 3.
struct vlTileCase {
    int32_t textureWidth, textureHeight, offsetX, offsetY, width, height;
};

TEST(TileBitMap, EqualsImageMagicksTileOfTheRolledTexture) {
    std::mt19937 random(23);
    // Offsets may be negative or lie several textures away: -20 on 7 columns wraps to column 1,
    // -11 on 5 rows to row 4. The 33x17 case shows just the texture's last pixel.
    const vlTileCase cases[] = {
        {10, 10, -3, 0, 97, 53}, {10, 10, 13, 27, 25, 10}, {64, 64, 0, 0, 200, 150}, {7, 5, -20, -11, 41, 33},
        {1, 1, 5, 5, 9, 9},      {33, 17, 32, 16, 1, 1},
    };
    for (const vlTileCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.textureWidth << "x" << c.textureHeight << " at " << c.offsetX << ","
                                        << c.offsetY);
        vlBitMap *texture = AllocBitMap(c.textureWidth, c.textureHeight);
        for (int32_t y = 0; y < c.textureHeight; y++)
            for (int32_t x = 0; x < c.textureWidth; x++) WriteBitMapPixel(texture, x, y, random() & 0xFFFFFF, 0);
        // The rectangle at (5, 3) of a larger picture; the rest stays.
        vlBitMap *target = AllocBitMap(c.width + 10, c.height + 6);
        // The grey border, 5 columns left and right and 3 rows above and below the rectangle,
        // reveals writes outside it.
        RectFillBitMap(target, 0, 0, target->width, target->height, 0x777777);
        TileBitMap(target, 5, 3, c.width, c.height, texture, c.offsetX, c.offsetY, c.textureWidth, c.textureHeight, 0,
                   0);

        const std::string tex = TempPath("texture.ppm"), rolled = TempPath("rolled.ppm"), out = TempPath("out.ppm");
        WritePpm(tex, texture);
        char roll[64];
        // The signs are turned round because -roll moves the picture by the amount, while the
        // offset names the pixel that comes first. Offsets 13, 27 give "-13-27", and -3, 0 give
        // "+3+0"; the plus sign has to be printed for the geometry to parse.
        std::snprintf(roll, sizeof roll, "%+d%+d", -c.offsetX, -c.offsetY);
        RunCapture({"convert", tex, "-roll", roll, rolled}, "");
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        // "tile:" repeats the rolled picture from the top left corner of a canvas of the given
        // size, so no offset is left to apply here.
        RunCapture({"convert", "-size", size, "tile:" + rolled, "-depth", "8", out}, "");
        int32_t w = 0, h = 0;
        std::vector<uint32_t> expected = ReadPpm(out, &w, &h);
        // The sizes must hold before the loop below, which indexes expected by c.width.
        ASSERT_EQ(w, c.width);
        ASSERT_EQ(h, c.height);
        ASSERT_EQ(expected.size(), size_t(c.width) * c.height);
        for (int32_t y = 0; y < target->height; y++)
            for (int32_t x = 0; x < target->width; x++) {
                const bool inside = x >= 5 && x < 5 + c.width && y >= 3 && y < 3 + c.height;
                const uint32_t want = inside ? expected[size_t(y - 3) * c.width + (x - 5)] : 0x777777;
                ASSERT_EQ(ReadBitMapPixel(target, x, y, 0), want) << "at " << x << "," << y;
            }
        // Direct mode on plain pixel arrays gives the same pixels.
        std::vector<uint32_t> direct(size_t(c.width) * c.height);
        vlBitMapLock lock;
        ASSERT_TRUE(LockBitMap(texture, &lock));
        // The 1 selects direct mode, where the texture is a bare pointer and its row length in
        // pixels follows. The target array has rows of exactly c.width pixels. The texture must
        // stay locked while lock.pixels is in use.
        TileBitMap(direct.data(), 0, 0, c.width, c.height, lock.pixels, c.offsetX, c.offsetY, c.textureWidth,
                   c.textureHeight, 1, lock.pixelsPerRow);
        UnlockBitMap(&lock);
        // The target has already been checked against ImageMagick, so it serves as the reference
        // here. The mask leaves the top byte of the raw words out of the comparison.
        for (int32_t y = 0; y < c.height; y++)
            for (int32_t x = 0; x < c.width; x++)
                ASSERT_EQ(direct[size_t(y) * c.width + x] & 0xFFFFFF, ReadBitMapPixel(target, x + 5, y + 3, 0));
        unlink(tex.c_str());
        unlink(rolled.c_str());
        unlink(out.c_str());
        FreeBitMap(texture);
        FreeBitMap(target);
    }
}

TEST(TileBitMap, ANegativeOffsetStartsThatFarFromTheTexturesEnd) {
    // A 10-wide texture whose columns are numbered 0 .. 9, offset -3 over 25
    // columns: tiles of 3, 10, 10 and 2 columns starting at column 7.
    vlBitMap *texture = AllocBitMap(10, 1), *target = AllocBitMap(25, 1);
    // Each pixel's colour is its column number, so a pixel read back tells which column it came
    // from.
    for (int32_t x = 0; x < 10; x++) WriteBitMapPixel(texture, x, 0, uint32_t(x), 0);
    TileBitMap(target, 0, 0, 25, 1, texture, -3, 0, 10, 1, 0, 0);
    const uint32_t expected[25] = {7, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1};
    for (int32_t x = 0; x < 25; x++) EXPECT_EQ(ReadBitMapPixel(target, x, 0, 0), expected[x]) << x;
    // Nothing is drawn for an empty texture or rectangle, or without a target.
    TileBitMap(target, 0, 0, 25, 1, texture, 0, 0, 0, 1, 0, 0);
    TileBitMap(target, 0, 0, 0, 1, texture, 0, 0, 10, 1, 0, 0);
    TileBitMap(nullptr, 0, 0, 25, 1, texture, 0, 0, 10, 1, 0, 0);
    // These three calls use offset 0, so drawing would have put column 0 here; the 7 is left from
    // the first call.
    EXPECT_EQ(ReadBitMapPixel(target, 0, 0, 0), 7u);
    FreeBitMap(texture);
    FreeBitMap(target);
}

// The width and height go in and are also the results; a call that fails leaves both as they were
// given.
struct vlAspectCase {
    int32_t originalWidth, originalHeight, width, height;
    int32_t error, resultWidth, resultHeight;
};

TEST(ResolveKeepAspect, CompletesOneSideRoundingHalvesUp) {
    const int32_t K = KEEPASPRAT;
    // The missing side follows from the original's ratio: 640 x 240 / 480 is 320, and 480 x 100 /
    // 640 is 75. Among the refused results, 100000 x 30000 is 3000000000, beyond int32_t, and 1 /
    // 1000 rounds to 0.
    const vlAspectCase cases[] = {
        {640, 480, K, 240, 0, 320, 240},
        {640, 480, 100, K, 0, 100, 75},
        {641, 480, K, 100, 0, 134, 100},  // 133.54
        {640, 480, 321, 17, 0, 321, 17},  // neither side: unchanged
        {640, 480, 0, 100, ERR_BADDIMENSIONS, 0, 100},
        {640, 480, K, -3, ERR_BADDIMENSIONS, K, -3},
        {640, 480, K, K, ERR_WRONGUSAGE, K, K},
        // Results that are no picture size.
        {100000, 1, K, 30000, ERR_BADDIMENSIONS, K, 30000},
        {1000, 1, 1, K, ERR_BADDIMENSIONS, 1, K},
        {640, 0, 10, K, ERR_BADDIMENSIONS, 10, K},
    };
    for (const vlAspectCase &c : cases) {
        int32_t w = c.width, h = c.height;
        EXPECT_EQ(ResolveKeepAspect(c.originalWidth, c.originalHeight, &w, &h), c.error)
            << c.originalWidth << "x" << c.originalHeight;
        EXPECT_EQ(w, c.resultWidth);
        EXPECT_EQ(h, c.resultHeight);
    }
}

TEST(PlaneCopies, CopyNoMoreRowsThanTheSourceHolds) {
    vlMask *mask = AllocMask(nullptr, 16, 4, 0);
    // A nonzero pattern in every source row makes copied rows distinguishable from the zeros
    // expected in the four extra ones.
    std::memset(mask->data, 0xA5, size_t(mask->bytesPerRow) * 4);
    vlMask *copy = CopyMask(nullptr, mask, 16, 8);
    ASSERT_NE(copy, nullptr);
    for (int32_t y = 0; y < 8; y++) EXPECT_EQ(copy->data[y * copy->bytesPerRow], y < 4 ? 0xA5 : 0) << y;
    vlAlphaChannel *alpha = AllocAlphaChannel(9, 3, 0);
    std::memset(alpha->data, 200, size_t(alpha->bytesPerRow) * 3);
    vlAlphaChannel *alphaCopy = CopyAlphaChannel(alpha, 9, 6);
    ASSERT_NE(alphaCopy, nullptr);
    // Byte 8 is the last of the 9 columns, so this also shows that the rows are copied to their
    // full width. Rows are stepped by bytesPerRow, which may be more than the width.
    for (int32_t y = 0; y < 6; y++) EXPECT_EQ(alphaCopy->data[y * alphaCopy->bytesPerRow + 8], y < 3 ? 200 : 0) << y;
    FreeMask(mask);
    FreeMask(copy);
    FreeAlphaChannel(alpha);
    FreeAlphaChannel(alphaCopy);
}

}  // namespace
