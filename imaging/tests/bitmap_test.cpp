/*
 * Checks allocation, pixel access and conversion of bitmaps, masks and alpha channels against
 * fixed row lengths and stored words. A global display format decides the layout of a new bitmap,
 * so tests that allocate bitmaps set it through a scoped guard first. Planes are then filled,
 * written or repointed through the library calls, and results are compared through the reading
 * calls and, where layout matters, in the raw bytes. Allocated records go back through their
 * matching free call; the temporary ones are shared within a thread and stay unfreed here.
 */
#include "imaging/bitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "base/error_codes.h"
#include "platform/linux/memory.h"

namespace {

// Every bitmap of a test takes the format the fixture sets.
class WithDisplayFormat {
public:
    // Keeps the old value for the destructor, which also runs when a failed ASSERT leaves the test
    // early. The guard has to be a named local: an unnamed temporary would restore the old format
    // before the first allocation.
    explicit WithDisplayFormat(int32_t format) : saved_(gDisplayPixelFormat) {
        gDisplayPixelFormat = format;
    }
    ~WithDisplayFormat() { gDisplayPixelFormat = saved_; }

private:
    int32_t saved_;
};

struct RowCase {
    int32_t width;
    int32_t bitmapRow;
    int32_t maskRow;
    int32_t alphaRow;
};

// Bitmap rows hold width - width % 4 + 4 pixels of 4 bytes, so a multiple of 4 still gains four
// spare pixels: 640 and 643 both give 644 * 4 = 2576. Mask rows take width / 8 + 1 bytes: 7 gives
// 1, 8 gives 2. Alpha rows round up to a multiple of 4 and add nothing beyond that: 641 gives 644,
// 640 stays 640.
const RowCase kRowCases[] = {
    {640, 2576, 81, 640}, {641, 2576, 81, 644}, {643, 2576, 81, 644}, {644, 2592, 81, 644},
    {0, 16, 1, 0},        {8, 48, 2, 8},        {5, 32, 1, 8},        {1, 16, 1, 4},
    {7, 32, 1, 8},
};

TEST(BitMap, RowSizes) {
    WithDisplayFormat format(PIXFMT_ARGB32);
    for (const RowCase &c : kRowCases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(BitMapBytesPerRow(c.width), c.bitmapRow);
        EXPECT_EQ(MaskBytesPerRow(c.width), c.maskRow);
        EXPECT_EQ(AlphaBytesPerRow(c.width), c.alphaRow);

        vlBitMap *bitmap = AllocBitMap(c.width, 3);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->width, c.width);
        EXPECT_EQ(bitmap->height, 3);
        EXPECT_EQ(bitmap->bytesPerRow, c.bitmapRow);
        EXPECT_EQ(bitmap->bytesPerPixel, 4);
        EXPECT_EQ(bitmap->pixelFormat, PIXFMT_ARGB32);
        // The whole block is writable (ASan checks the last byte).
        bitmap->pixels[3 * c.bitmapRow - 1] = 1;
        FreeBitMap(bitmap);

        // With 1 as the last argument the plane must come back zeroed; the loop below covers the
        // spare byte of each row too.
        vlMask *mask = AllocMask(nullptr, c.width, 3, 1);
        ASSERT_NE(mask, nullptr);
        EXPECT_EQ(mask->bytesPerRow, c.maskRow);
        EXPECT_EQ(mask->borrowed, 0);
        for (int32_t i = 0; i < 3 * c.maskRow; ++i) ASSERT_EQ(mask->data[i], 0);
        FreeMask(mask);

        vlAlphaChannel *alpha = AllocAlphaChannel(c.width, 3, 1);
        if (c.alphaRow == 0) {
            EXPECT_EQ(alpha, nullptr);  // zero-sized block: nothing to allocate
        } else {
            ASSERT_NE(alpha, nullptr);
            EXPECT_EQ(alpha->bytesPerRow, c.alphaRow);
            for (int32_t i = 0; i < 3 * c.alphaRow; ++i) ASSERT_EQ(alpha->data[i], 0);
            FreeAlphaChannel(alpha);
        }
    }
}

// A byte count beyond int32_t must give nullptr, not a short block that later row arithmetic would
// overrun. For 536870908 x 1 the padded row is 536870912 pixels, and times 4 bytes that is 2^31,
// one more than INT32_MAX. For 46341 x 46341 the pixel count alone, 2147488281, is already too
// large.
TEST(BitMap, RefusesSizesThatDoNotFit) {
    WithDisplayFormat format(PIXFMT_ARGB32);
    struct Size {
        int32_t width, height;
    };
    // Each of these wraps a 32-bit width x height x bytes computation.
    const Size huge[] = {{65536, 65536}, {INT32_MAX, 1}, {1, INT32_MAX}, {46341, 46341},
                         {536870908, 1}, {-4, 4},        {4, -4},        {INT32_MIN, 1}};
    for (const Size &s : huge) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
        EXPECT_EQ(AllocBitMap(s.width, s.height), nullptr);
        EXPECT_EQ(AllocHardwareBitMap(s.width, s.height), nullptr);
    }
    EXPECT_EQ(AllocMask(nullptr, INT32_MAX, INT32_MAX, 0), nullptr);
    EXPECT_EQ(AllocMask(nullptr, -8, 2, 0), nullptr);
    EXPECT_EQ(AllocAlphaChannel(INT32_MAX, 1, 0), nullptr);  // rounds up past 2^31
    EXPECT_EQ(AllocAlphaChannel(65536, 65536, 0), nullptr);
    EXPECT_EQ(AllocAlphaChannel(-1, 1, 0), nullptr);
    // A row length that does not fit is reported as -1, so the result has to be tested before it
    // is used as a size.
    EXPECT_EQ(BitMapBytesPerRow(INT32_MAX), -1);
    EXPECT_EQ(AlphaBytesPerRow(INT32_MAX), -1);
}

// An empty block gives nullptr rather than a record without data, so the result alone does not
// tell an empty size from a failed allocation. The free calls accept that nullptr.
TEST(BitMap, HeightZeroAllocatesNothing) {
    WithDisplayFormat format(PIXFMT_ARGB32);
    EXPECT_EQ(AllocBitMap(10, 0), nullptr);
    EXPECT_EQ(AllocMask(nullptr, 10, 0, 1), nullptr);
    EXPECT_EQ(AllocAlphaChannel(10, 0, 1), nullptr);
    EXPECT_EQ(AllocAlphaChannel(0, 10, 1), nullptr);
    vlMask *mask = AllocMask(nullptr, 0, 1, 1);  // one spare byte
    ASSERT_NE(mask, nullptr);
    FreeMask(mask);
    FreeMask(nullptr);
    FreeAlphaChannel(nullptr);
    FreeBitMap(nullptr);
}

// Runs the mask modes on single pixels. With 1 as the last argument, WriteBitMapPixel takes a mode
// where a bitmap write takes a colour, and ReadBitMapPixel returns the bit as 0 or 1.
TEST(MaskBits, ModesOfSingleWrites) {
    vlMask *mask = AllocMask(nullptr, 20, 2, 1);
    ASSERT_NE(mask, nullptr);
    struct Step {
        int32_t mode;
        uint32_t before, after;
    };
    // Each entry is mode, bit before, bit after. MASKXOR flips the bit, MASKAND keeps it, and the
    // numbers 6 and -1 must leave it unchanged.
    const Step steps[] = {
        {MASKVISIBLE, 0, 1},   {MASKVISIBLE, 1, 1},     {MASKVANILLACOPY, 0, 1},
        {MASKOR, 0, 1},        {MASKINVISIBLE, 1, 0},   {MASKINVISIBLE, 0, 0},
        {MASKXOR, 0, 1},       {MASKXOR, 1, 0},         {MASKAND, 0, 0},
        {MASKAND, 1, 1},       {6, 1, 1},               {6, 0, 0},
        {-1, 1, 1},
    };
    // Both ends of the first byte, the start and the inside of the second, and the last pixel of
    // the row, where a wrong shift would show.
    for (int32_t x : {0, 7, 8, 13, 19}) {
        for (const Step &s : steps) {
            WriteBitMapPixel(mask, x, 1, s.before ? MASKVISIBLE : MASKINVISIBLE, 1);
            ASSERT_EQ(ReadBitMapPixel(mask, x, 1, 1), s.before);
            WriteBitMapPixel(mask, x, 1, static_cast<uint32_t>(s.mode), 1);
            EXPECT_EQ(ReadBitMapPixel(mask, x, 1, 1), s.after) << "x " << x << " mode " << s.mode;
        }
    }
    // Bit order: pixel 0 is the most significant bit of the first byte.
    std::memset(mask->data, 0, 2 * mask->bytesPerRow);
    WriteBitMapPixel(mask, 0, 0, MASKVISIBLE, 1);
    WriteBitMapPixel(mask, 9, 0, MASKVISIBLE, 1);
    WriteBitMapPixel(mask, 15, 1, MASKVISIBLE, 1);
    // Pixel 9 lies in byte 9 / 8 = 1 at shift 7 - 9 % 8 = 6, hence 0x40; pixel 15 has shift 0,
    // hence 0x01.
    EXPECT_EQ(mask->data[0], 0x80);
    EXPECT_EQ(mask->data[1], 0x40);
    EXPECT_EQ(mask->data[mask->bytesPerRow + 1], 0x01);
    FreeMask(mask);
}

// Flips each pixel twice and compares whole bytes. A width of 13 leaves three bits of the second
// byte of a row outside the picture, and they have to survive as well.
TEST(MaskBits, XorTwiceRestoresEveryBit) {
    vlMask *mask = AllocMask(nullptr, 13, 3, 0);
    ASSERT_NE(mask, nullptr);
    for (int32_t i = 0; i < 3 * mask->bytesPerRow; ++i) mask->data[i] = static_cast<uint8_t>(i * 37 + 5);
    std::vector<uint8_t> before(mask->data, mask->data + 3 * mask->bytesPerRow);
    for (int pass = 0; pass < 2; ++pass)
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 13; ++x) WriteBitMapPixel(mask, x, y, MASKXOR, 1);
    EXPECT_EQ(std::vector<uint8_t>(mask->data, mask->data + 3 * mask->bytesPerRow), before);
    FreeMask(mask);
}

struct FormatCase {
    int32_t format;
    uint32_t storedOfFF8040;  // what a write of 0xFF8040 leaves in the word (16 bits for 4)
    bool alphaSurvives;       // alpha byte of ARGB words kept through a round trip
    uint32_t readBack;        // ReadBitMapPixel of the write
};

// In R5G6B5, 0xFF8040 becomes 31 << 11 | 32 << 5 | 8 = 0xFC08, and widening that with zero low
// bits reads back as 0xF88040. The 32-bit formats just reorder the bytes: BGRA32 has blue on top,
// which gives 0x4080FF00.
const FormatCase kFormats[] = {
    {PIXFMT_R5G6B5, 0xFC08, false, 0xF88040},
    {PIXFMT_ARGB32, 0x00FF8040, true, 0xFF8040},
    {PIXFMT_BGRA32, 0x4080FF00, true, 0xFF8040},
    {PIXFMT_RGBA32, 0xFF804000, false, 0xFF8040},
    {PIXFMT_ABGR32, 0x004080FF, false, 0xFF8040},
};

class BitMapFormatTest : public ::testing::TestWithParam<FormatCase> {};

// The written colour has 0xAB in its top byte, but the expected words do not: a pixel write stores
// the three channels alone.
TEST_P(BitMapFormatTest, WriteAndReadAPixel) {
    const FormatCase &c = GetParam();
    WithDisplayFormat format(c.format);
    vlBitMap *bitmap = AllocBitMap(5, 4);
    ASSERT_NE(bitmap, nullptr);
    std::memset(bitmap->pixels, 0, 4 * bitmap->bytesPerRow);
    WriteBitMapPixel(bitmap, 3, 2, 0xABFF8040u, 0);
    uint32_t word;
    // Pixels lie 4 bytes apart in the 16-bit format too, so pixel 3 of row 2 starts at 2 *
    // bytesPerRow + 12. For R5G6B5 the low half of the word is compared.
    std::memcpy(&word, bitmap->pixels + 2 * bitmap->bytesPerRow + 3 * 4, 4);
    if (c.format == PIXFMT_R5G6B5) word &= 0xFFFF;
    EXPECT_EQ(word, c.storedOfFF8040) << std::hex << word;
    EXPECT_EQ(ReadBitMapPixel(bitmap, 3, 2, 0), c.readBack);
    EXPECT_EQ(ReadBitMapPixel(bitmap, 2, 2, 0), 0u);
    EXPECT_EQ(ReadBitMapPixel(nullptr, 2, 2, 0), 0u);
    FreeBitMap(bitmap);
}

// The input has rows of 9 words with 7 in use, while the output is packed to 7. Pixel (2, 1) is
// therefore word 1 * 9 + 2 = 11 going in and word 1 * 7 + 2 = 9 coming out.
TEST_P(BitMapFormatTest, ARGBRoundTrip) {
    const FormatCase &c = GetParam();
    WithDisplayFormat format(c.format);
    const int32_t w = 7, h = 5, stride = 9;
    std::vector<uint32_t> argb(stride * h);
    for (size_t i = 0; i < argb.size(); ++i)
        argb[i] = static_cast<uint32_t>(i * 0x9E3779B1u) | 0x01000000u;  // alpha never 0

    vlBitMap *bitmap = nullptr;
    // The non-null start value shows that the call itself stores nullptr when the colour key is
    // -1.
    vlMask *mask = reinterpret_cast<vlMask *>(1);
    ASSERT_EQ(BitMapFromARGB(argb.data(), -1, w, h, stride, nullptr, &bitmap, &mask), 0);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(mask, nullptr);  // no transparent colour: no mask
    uint32_t *back = BitMapToARGB(bitmap, w, h);
    ASSERT_NE(back, nullptr);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t in = argb[y * stride + x];
            const uint32_t out = back[y * w + x];
            uint32_t colour = in & 0xFFFFFF;
            if (c.format == PIXFMT_R5G6B5) colour &= 0xF8FCF8;  // kept precision
            EXPECT_EQ(out & 0xFFFFFF, colour) << x << "," << y;
            EXPECT_EQ(out >> 24, c.alphaSurvives ? in >> 24 : 0u) << x << "," << y;
            EXPECT_EQ(ReadBitMapPixel(bitmap, x, y, 0), colour);
        }
    }
    // The array from BitMapToARGB belongs to the caller and is released on its own, apart from the
    // bitmap it was read from.
    FreeMemory(back);
    FreeBitMap(bitmap);
}

INSTANTIATE_TEST_SUITE_P(Formats, BitMapFormatTest, ::testing::ValuesIn(kFormats),
                         [](const testing::TestParamInfo<FormatCase> &info) {
                             return "Format" + std::to_string(info.param.format);
                         });

// For this format creation still returns 0, but pixel writes are dropped and reads give 0, so a
// successful return does not mean that pixels were converted.
TEST(BitMapARGB, FormatsWithoutARuleStoreAndReadNothing) {
    WithDisplayFormat format(PIXFMT_RGB24);
    const uint32_t argb[4] = {0xFF112233, 0xFF445566, 0xFF778899, 0xFFAABBCC};
    vlBitMap *bitmap = nullptr;
    ASSERT_EQ(BitMapFromARGB(argb, -1, 2, 2, 2, nullptr, &bitmap, nullptr), 0);
    std::memset(bitmap->pixels, 0x5A, 2 * bitmap->bytesPerRow);
    WriteBitMapPixel(bitmap, 0, 0, 0xFFFFFF, 0);
    EXPECT_EQ(bitmap->pixels[0], 0x5A);
    EXPECT_EQ(ReadBitMapPixel(bitmap, 0, 0, 0), 0u);
    uint32_t *back = BitMapToARGB(bitmap, 2, 2);
    ASSERT_NE(back, nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(back[i], 0u);
    FreeMemory(back);
    FreeBitMap(bitmap);
}

// With colour key 0 the mask gets 0 where the low 24 bits of a pixel equal the key and 1
// elsewhere. Alpha takes no part, so 0xFF000000 and 0x7F000000 both match.
TEST(BitMapARGB, ColourKeyMakesAMask) {
    WithDisplayFormat format(PIXFMT_ARGB32);
    // 10 pixels a row so that the second mask byte has bits past the width.
    const int32_t w = 10, h = 2;
    std::vector<uint32_t> argb(w * h, 0xFF123456);
    argb[0] = 0xFF000000;      // colour 0 with full alpha: invisible
    argb[3] = 0x00000000;      // also colour 0
    argb[9] = 0x7F000000;
    argb[w + 4] = 0x00000001;  // not colour 0
    vlBitMap *bitmap = nullptr;
    vlMask *mask = nullptr;
    ASSERT_EQ(BitMapFromARGB(argb.data(), 0, w, h, w, nullptr, &bitmap, &mask), 0);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->width, w);
    EXPECT_EQ(mask->height, h);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const bool invisible = (argb[y * w + x] & 0xFFFFFF) == 0;
            EXPECT_EQ(ReadBitMapPixel(mask, x, y, 1), invisible ? 0u : 1u) << x << "," << y;
        }
    }
    // Mask byte 1 holds pixels 8 and 9 in its top two bits, so 0x3F selects the six bits beyond
    // them.
    EXPECT_EQ(mask->data[1] & 0x3F, 0);  // bits past the width stay clear
    FreeMask(mask);
    FreeBitMap(bitmap);

    // A colour with bits above 0xFFFFFF matches nothing.
    ASSERT_EQ(BitMapFromARGB(argb.data(), 0x01000000, w, h, w, nullptr, &bitmap, &mask), 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) EXPECT_EQ(ReadBitMapPixel(mask, x, y, 1), 1u);
    FreeMask(mask);
    FreeBitMap(bitmap);
}

// Both outputs start non-null to show that a failing call clears them; a caller can then pass them
// to the free calls regardless.
TEST(BitMapARGB, FailuresLeaveNothing) {
    WithDisplayFormat format(PIXFMT_ARGB32);
    const uint32_t argb[1] = {0};
    vlBitMap *bitmap = reinterpret_cast<vlBitMap *>(1);
    vlMask *mask = reinterpret_cast<vlMask *>(1);
    EXPECT_EQ(BitMapFromARGB(argb, 0, 1, 0, 1, nullptr, &bitmap, &mask), ERR_MEM);
    EXPECT_EQ(bitmap, nullptr);
    EXPECT_EQ(mask, nullptr);
    // The source holds a single word, so this size has to be refused before pixels are read.
    EXPECT_EQ(BitMapFromARGB(argb, 0, 65536, 65536, 1, nullptr, &bitmap, &mask), ERR_MEM);

    vlBitMap *small = AllocBitMap(4, 4);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(BitMapToARGB(nullptr, 4, 4), nullptr);
    // The limit is the width, not the padded row: a row here has room for 8 pixels, yet 5 is
    // refused.
    EXPECT_EQ(BitMapToARGB(small, 5, 4), nullptr);  // larger than the bitmap
    EXPECT_EQ(BitMapToARGB(small, 4, 5), nullptr);
    EXPECT_EQ(BitMapToARGB(small, 0, 4), nullptr);
    EXPECT_EQ(BitMapToARGB(small, -1, 4), nullptr);
    FreeBitMap(small);
}

// The free calls release a borrowed record and leave its data alone, so one vector can back both
// planes in turn. A borrowed mask is given a row length but no size, and reports 0 x 0.
TEST(BorrowedPlanes, FreeingLeavesTheCallersData) {
    std::vector<uint8_t> data(64, 0xA5);
    vlMask *mask = NewBorrowedMask(data.data(), 4);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->borrowed, 1);
    EXPECT_EQ(mask->width, 0);
    EXPECT_EQ(mask->height, 0);
    EXPECT_EQ(mask->bytesPerRow, 4);
    FreeMask(mask);

    vlAlphaChannel *alpha = NewBorrowedAlphaChannel(data.data(), 6, 5, 8);
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->width, 6);
    EXPECT_EQ(alpha->height, 5);
    EXPECT_EQ(alpha->bytesPerRow, 8);
    FreeAlphaChannel(alpha);
    for (uint8_t b : data) ASSERT_EQ(b, 0xA5);  // ASan also sees no double free
}

// The borrowed flag decides who frees the data, so repointing must change it together with the
// pointer. Width and height stay as they were.
TEST(BorrowedPlanes, RepointKeepsTheSizeAndReleasesOwnedData) {
    std::vector<uint8_t> glyph(32, 1);
    vlAlphaChannel *alpha = AllocAlphaChannel(6, 3, 1);  // owns its block
    ASSERT_NE(alpha, nullptr);
    RepointAlphaData(alpha, glyph.data(), 12);  // the owned block is released (no leak)
    EXPECT_EQ(alpha->data, glyph.data());
    EXPECT_EQ(alpha->bytesPerRow, 12);
    EXPECT_EQ(alpha->width, 6);
    EXPECT_EQ(alpha->height, 3);
    EXPECT_EQ(alpha->borrowed, 1);
    FreeAlphaChannel(alpha);

    vlMask *mask = AllocMask(nullptr, 9, 2, 1);
    ASSERT_NE(mask, nullptr);
    uint8_t *own = mask->data;
    // The current block has to be recognised as such: releasing it here would leave the record
    // pointing at freed memory.
    RepointMaskData(mask, own, 3);  // the same block: still owned, freed with the record
    EXPECT_EQ(mask->borrowed, 0);
    RepointMaskData(mask, glyph.data(), 2);
    EXPECT_EQ(mask->borrowed, 1);
    EXPECT_EQ(mask->width, 9);
    FreeMask(mask);
}

// A temporary record holds its values until the next call on the same thread, so two results
// cannot be used side by side. The mask row length follows from the width, 17 / 8 + 1 = 3, while
// the alpha call takes it as an argument.
TEST(TempPlanes, FillTheSharedRecordOfTheThread) {
    uint8_t a[8] = {}, b[8] = {};
    vlMask *m1 = TempMaskFromData(a, 0, 17, 3);
    EXPECT_EQ(m1->data, a);
    EXPECT_EQ(m1->width, 17);
    EXPECT_EQ(m1->height, 3);
    EXPECT_EQ(m1->bytesPerRow, 3);
    vlMask *m2 = TempMaskFromData(b, 0, 8, 1);
    EXPECT_EQ(m1, m2);  // the next call overwrites it
    EXPECT_EQ(m1->bytesPerRow, 2);

    vlAlphaChannel *t = TempAlphaFromData(a, 12);
    t->width = 5;
    t->height = 7;
    vlAlphaChannel *u = TempAlphaFromData(b, 16);
    EXPECT_EQ(u, t);
    EXPECT_EQ(u->data, b);
    EXPECT_EQ(u->bytesPerRow, 16);
    EXPECT_EQ(u->width, 5);  // width and height keep what they held
    EXPECT_EQ(u->height, 7);

    // Another thread has records of its own.
    vlMask *other = nullptr;
    std::thread([&] { other = TempMaskFromData(b, 0, 40, 1); }).join();
    EXPECT_NE(other, m1);
    EXPECT_EQ(m1->width, 8);
}

// The 0xFF fill makes a field that LockBitMap skips stand out. pixelsPerRow counts padded pixels,
// 2576 / 4 = 644 for a width of 643, so stepping to the next row needs it and not the width.
TEST(BitMapLock, FillsTheRecord) {
    WithDisplayFormat format(PIXFMT_RGBA32);
    vlBitMap *bitmap = AllocBitMap(643, 2);
    ASSERT_NE(bitmap, nullptr);
    vlBitMapLock lock;
    std::memset(&lock, 0xFF, sizeof lock);
    ASSERT_EQ(LockBitMap(bitmap, &lock), 1);
    EXPECT_EQ(lock.locked, 1);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(lock.pixels), bitmap->pixels);
    EXPECT_EQ(lock.pixelFormat, PIXFMT_RGBA32);
    EXPECT_EQ(lock.bytesPerPixel, 4);
    EXPECT_EQ(lock.pixelsPerRow, 644);
    EXPECT_EQ(lock.width, 643);
    EXPECT_EQ(lock.height, 2);
    UnlockBitMap(&lock);
    FreeBitMap(bitmap);

    std::memset(&lock, 0xFF, sizeof lock);
    EXPECT_EQ(LockBitMap(nullptr, &lock), 0);
    EXPECT_EQ(lock.locked, 0);
}

// Derived values follow the row rules: 21 pixels pad to 24, and the mask row is 21 / 8 + 1 = 3
// bytes. Unanswered ids and a null record both give 0.
TEST(BitMapAttr, AnswersById) {
    WithDisplayFormat format(PIXFMT_ARGB32);
    vlBitMap *bitmap = AllocBitMap(21, 9);
    vlMask *mask = AllocMask(bitmap, 21, 9, 0);
    vlAlphaChannel *alpha = AllocAlphaChannel(21, 9, 0);
    ASSERT_TRUE(bitmap && mask && alpha);
    EXPECT_EQ(GetBitMapAttr(bitmap, BMA_WIDTH), 21);
    EXPECT_EQ(GetBitMapAttr(bitmap, BMA_HEIGHT), 9);
    EXPECT_EQ(GetBitMapAttr(bitmap, BMA_PIXELSPERROW), 24);
    EXPECT_EQ(GetBitMapAttr(bitmap, BMA_MASKROWFORWIDTH), 3);
    EXPECT_EQ(GetBitMapAttr(bitmap, BMA_DEPTH), 32);
    EXPECT_EQ(GetBitMapAttr(bitmap, BMA_RECORD), reinterpret_cast<intptr_t>(bitmap));
    // Masks and alpha channels answer through the same fields.
    for (int32_t id : {BMA_MASKBYTESPERROW, BMA_ALPHABYTESPERROW}) {
        EXPECT_EQ(GetBitMapAttr(mask, id), 3);
        EXPECT_EQ(GetBitMapAttr(alpha, id), 24);
    }
    for (int32_t id : {BMA_MASKDATA, BMA_ALPHADATA}) {
        EXPECT_EQ(GetBitMapAttr(mask, id), reinterpret_cast<intptr_t>(mask->data));
        EXPECT_EQ(GetBitMapAttr(alpha, id), reinterpret_cast<intptr_t>(alpha->data));
    }
    for (int32_t id : {5, 10, 25, 26, -1, 1000}) EXPECT_EQ(GetBitMapAttr(bitmap, id), 0) << id;
    EXPECT_EQ(GetBitMapAttr(nullptr, BMA_WIDTH), 0);
    EXPECT_EQ(GetBitMapAttr(nullptr, BMA_DEPTH), 0);
    FreeAlphaChannel(alpha);
    FreeMask(mask);
    FreeBitMap(bitmap);
}

// The flags start at 7 to prove that AttachHardwareMasks sets them to 0 even though its other
// arguments are null.
TEST(HardwareBitMaps, NothingIsOffered) {
    for (int32_t bits : {0, 1, 2, 4, 8, 16, 31, -1}) EXPECT_EQ(QueryHardwareFeatures(bits), 0);
    int32_t mayFreeMask = 7, mayFreeAlpha = 7;
    AttachHardwareMasks(nullptr, nullptr, nullptr, &mayFreeMask, &mayFreeAlpha);
    EXPECT_EQ(mayFreeMask, 0);
    EXPECT_EQ(mayFreeAlpha, 0);
    EXPECT_EQ(HardwareScaleBitMap(nullptr, nullptr, 1, 1, 2, 2, 0, 1), 0);
    EXPECT_EQ(HardwareTransformBitMap(nullptr, nullptr, 1, 1, nullptr, 0), 0);
    WaitPendingBlits();
}

}  // namespace

namespace {

// Checks all 81 pixels, so a stray pixel fails as much as a missing one. The diagonal from (0, 4)
// to (4, 8) is x == y - 4 and never meets row 2.
TEST(BitMapLine, SolidOnePixelLineInTheBitmapsFormat) {
    for (int32_t fmt : {PIXFMT_ARGB32, PIXFMT_RGBA32}) {
        WithDisplayFormat format(fmt);
        vlBitMap *bitmap = AllocBitMap(9, 9);
        ASSERT_NE(bitmap, nullptr);
        std::memset(bitmap->pixels, 0, 9 * bitmap->bytesPerRow);
        DrawBitMapLine(bitmap, 1, 2, 6, 2, 0xFF8040);  // horizontal, both ends included
        DrawBitMapLine(bitmap, 0, 4, 4, 8, 0x00FF00);  // diagonal
        for (int32_t y = 0; y < 9; ++y) {
            for (int32_t x = 0; x < 9; ++x) {
                uint32_t want = 0;
                if (y == 2 && x >= 1 && x <= 6) want = 0xFF8040;
                if (y >= 4 && x == y - 4) want = 0x00FF00;
                EXPECT_EQ(ReadBitMapPixel(bitmap, x, y, 0), want) << x << "," << y;
            }
        }
        uint32_t word;
        std::memcpy(&word, bitmap->pixels + 2 * bitmap->bytesPerRow + 4, 4);
        // Compares the stored word of pixel (1, 2) directly, since a layout mistake shared by the
        // writing and reading calls would cancel out in the loop above.
        EXPECT_EQ(word, ConvertColorToPixel(0xFF8040, fmt));
        FreeBitMap(bitmap);
    }
    DrawBitMapLine(nullptr, 0, 0, 1, 1, 0);  // nothing to draw on
}

}  // namespace
