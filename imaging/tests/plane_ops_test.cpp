// Mask modes at odd bit offsets against a per-bit oracle, alpha to mask,
// the nine alpha-plane modes, fills, level scaling, template stamps and the
// clip-mask limiter.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "imaging/plane_ops.h"

namespace {

// A bit mask that owns its bytes and offers them to the kernels as a vlMask. Copying it copies the
// bytes but not the target of mask.data, which still points into the object copied from. Get and
// Put therefore go through data, and the copies named before are read through Get or data and not
// passed to an operation.
struct MaskBuf {
    std::vector<uint8_t> data;
    vlMask mask;
    // Each row has w / 8 + 1 bytes, so spare bits always follow the width: 29 columns take 4 bytes
    // with 3 spare bits, and 16 columns take 3 bytes with 8.
    MaskBuf(int32_t w, int32_t h) : data(size_t(h) * (w / 8 + 1)), mask{} {
        mask.data = data.data();
        mask.width = w;
        mask.height = h;
        mask.bytesPerRow = w / 8 + 1;
    }
    bool Get(int x, int y) const {
        return (data[size_t(y) * mask.bytesPerRow + x / 8] >> (7 - x % 8)) & 1;
    }
    void Put(int x, int y, bool v) {
        uint8_t &b = data[size_t(y) * mask.bytesPerRow + x / 8];
        // Column 0 is the top bit. Column 10 gives 0x80 >> 2 = 0x20 in byte 1, and the other seven
        // bits of that byte are kept.
        const uint8_t bit = uint8_t(0x80 >> (x % 8));
        b = v ? uint8_t(b | bit) : uint8_t(b & ~bit);
    }
};

// What one target bit becomes by mode, from the mode table of the mask modes.
bool MaskOracle(int mode, bool s, bool d) {
    // MASKVISIBLE and MASKINVISIBLE act only where the source bit is set and otherwise keep the
    // target, whereas MASKVANILLACOPY also copies zeros. An unknown mode leaves the target bit
    // alone.
    switch (mode) {
    case MASKVISIBLE: return s ? true : d;
    case MASKINVISIBLE: return s ? false : d;
    case MASKVANILLACOPY: return s;
    case MASKXOR: return d != s;
    case MASKAND: return d && s;
    case MASKOR: return d || s;
    default: return d;
    }
}

constexpr int kW = 29, kH = 7;
// Source columns 3 to 15 go to target columns 5 to 17, so the bits shift by two places and the
// target touches three bytes, the outer two only in part. Both rectangles lie inside the 29 x 7
// masks, as the tests rely on no clipping.
constexpr int kSx = 3, kSy = 1, kTx = 5, kTy = 2, kRw = 13, kRh = 4;

class MaskModeTest : public ::testing::TestWithParam<int> {};

TEST_P(MaskModeTest, EveryBitCombinationAtOddOffsets) {
    const int mode = GetParam();
    for (uint32_t seed = 1; seed <= 20; seed++) {
        std::mt19937 rng(seed);
        MaskBuf src(kW, kH), dst(kW, kH);
        for (auto &b : src.data) b = uint8_t(rng());
        for (auto &b : dst.data) b = uint8_t(rng());
        // The first seed lays out all four (source, target) pairs on row 0.
        if (seed == 1) {
            for (int j = 0; j < kRw; j++) {
                // For j = 0 to 3 the pairs (source, target) are (0,0), (1,0), (0,1) and (1,1), and
                // then they repeat. Random data alone would not promise that each pair occurs.
                src.Put(kSx + j, kSy, j & 1);
                dst.Put(kTx + j, kTy, (j >> 1) & 1);
            }
        }
        // The old target is needed later, because most modes combine it with the source and
        // because bits outside the rectangle must match it.
        const MaskBuf before = dst;
        BltMaskToMask(&src.mask, kSx, kSy, &dst.mask, kTx, kTy, kRw, kRh, mode);
        for (int y = 0; y < kH; y++) {
            // The loop runs through all 32 bits of a row, beyond the width of 29, so a change to
            // the spare bits is caught as well.
            for (int x = 0; x < (kW / 8 + 1) * 8; x++) {
                const bool inRect = x >= kTx && x < kTx + kRw && y >= kTy && y < kTy + kRh;
                bool want = before.Get(x, y);
                // The target position is mapped back to the source: (5, 2) reads source bit (3,
                // 1).
                if (inRect) want = MaskOracle(mode, src.Get(x - kTx + kSx, y - kTy + kSy), want);
                ASSERT_EQ(dst.Get(x, y), want)
                    << "mode " << mode << " seed " << seed << " at " << x << "," << y;
            }
        }
    }
}

TEST_P(MaskModeTest, FillMaskRectCombinesAnAllSetSource) {
    const int mode = GetParam();
    std::mt19937 rng(7);
    MaskBuf m(kW, kH);
    for (auto &b : m.data) b = uint8_t(rng());
    const MaskBuf before = m;
    // Filling has no source mask, and the expected result is that of a source whose bits are all
    // 1. MASKINVISIBLE then clears the rectangle and MASKXOR inverts it.
    FillMaskRect(&m.mask, kTx, kTy, kRw, kRh, mode);
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            const bool inRect = x >= kTx && x < kTx + kRw && y >= kTy && y < kTy + kRh;
            // MASKAND with an all-set source leaves the bits.
            const bool want = inRect ? MaskOracle(mode, true, before.Get(x, y)) : before.Get(x, y);
            ASSERT_EQ(m.Get(x, y), want) << "mode " << mode << " at " << x << "," << y;
        }
}

// The range runs past the named modes at both ends, so the rule that an unknown mode changes
// nothing is tested too.
INSTANTIATE_TEST_SUITE_P(Modes, MaskModeTest, ::testing::Values(-1, 0, 1, 2, 3, 4, 5, 6));

TEST(MaskOps, XorTwiceRestoresAndEmptyRectanglesChangeNothing) {
    MaskBuf m(20, 4);
    for (size_t i = 0; i < m.data.size(); i++) m.data[i] = uint8_t(i * 37);
    const MaskBuf before = m;
    FillMaskRect(&m.mask, 1, 1, 17, 2, MASKXOR);
    // Without this check the test would also pass if the fill did nothing at all.
    EXPECT_NE(m.data, before.data);
    FillMaskRect(&m.mask, 1, 1, 17, 2, MASKXOR);
    EXPECT_EQ(m.data, before.data);
    MaskBuf src(20, 4);
    // A source full of ones would clear target bits under MASKINVISIBLE, so any work done for the
    // empty rectangles below would show. They have width 0, height -1 and width -4.
    src.data.assign(src.data.size(), 0xFF);
    BltMaskToMask(&src.mask, 0, 0, &m.mask, 0, 0, 0, 3, MASKINVISIBLE);
    BltMaskToMask(&src.mask, 0, 0, &m.mask, 0, 0, 5, -1, MASKINVISIBLE);
    FillMaskRect(&m.mask, 0, 0, -4, 2, MASKVISIBLE);
    EXPECT_EQ(m.data, before.data);
}

TEST(MaskOps, BorrowedTemplateWithoutSizeIsAddressedByItsRows) {
    // A glyph template carries no width and height of its own.
    std::vector<uint8_t> glyph = {0xA5, 0x0F, 0xFF, 0x00};
    // Width and height are 0 here, so the copy must not clip against them. The row length of 2
    // bytes is what leads it from A5 0F to FF 00.
    vlMask tmpl{glyph.data(), 0, 0, 2, 1};
    MaskBuf dst(16, 2);
    // Ten bits from column 4 land at column 1, so the source run crosses a byte boundary and is
    // shifted by three places.
    BltMaskToMask(&tmpl, 4, 0, &dst.mask, 1, 0, 10, 2, MASKVANILLACOPY);
    // Row 0 bits 4..13 of A5 0F: 0101 0000 11 ; row 1 bits 4..13 of FF 00: 1111 0000 00
    const char *want[2] = {"0010100001100000", "0111100000000000"};
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 16; x++) EXPECT_EQ(dst.Get(x, y), want[y][x] == '1') << x << "," << y;
}

// One row of the table: an alpha value and the mask bit before and after AlphaToMask in the given
// mode.
struct AlphaMaskCase {
    int mode;
    uint8_t alpha;
    bool before;
    bool after;
};

class AlphaToMaskTest : public ::testing::TestWithParam<AlphaMaskCase> {};

TEST_P(AlphaToMaskTest, TableEntry) {
    const AlphaMaskCase c = GetParam();
    // Alpha outside the rectangle stays 0, so reading from a wrong position gives a different
    // result in the cases that use 255.
    std::vector<uint8_t> alpha(8 * 4, 0);
    MaskBuf m(20, 4);
    // Every pixel of the rectangle gets the case; a sentinel column stays.
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 20; x++) m.Put(x, y, c.before);
    for (int y = 1; y < 3; y++)
        for (int x = 2; x < 7; x++) alpha[size_t(y) * 8 + x] = c.alpha;
    // The fields are the alpha position (2, 1), the mask position (11, 2) and the size 5 x 2. The
    // mask bits 11 to 15 end exactly at a byte boundary.
    const vlAlphaMaskRect r = {2, 1, 11, 2, 5, 2};
    AlphaToMask(alpha.data(), m.data.data(), 8, m.mask.bytesPerRow, c.mode, &r);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 20; x++) {
            const bool inRect = x >= 11 && x < 16 && y >= 2 && y < 4;
            EXPECT_EQ(m.Get(x, y), inRect ? c.after : c.before) << x << "," << y;
        }
}

// Only alpha 255 counts as a set source bit; 254 is already clear. Unlike the mask-to-mask modes,
// MASKVISIBLE and MASKINVISIBLE write both values here: MASKVISIBLE with 254 turns a set bit off,
// and MASKINVISIBLE with 0 turns a clear bit on. Mode 9 gives the same result as a copy in its two
// cases.
INSTANTIATE_TEST_SUITE_P(
    Modes, AlphaToMaskTest,
    ::testing::Values(AlphaMaskCase{MASKVISIBLE, 255, false, true},
                      AlphaMaskCase{MASKVISIBLE, 254, true, false},
                      AlphaMaskCase{MASKINVISIBLE, 255, true, false},
                      AlphaMaskCase{MASKINVISIBLE, 0, false, true},
                      AlphaMaskCase{MASKVANILLACOPY, 255, false, true},
                      AlphaMaskCase{MASKVANILLACOPY, 128, true, false},
                      AlphaMaskCase{MASKXOR, 255, true, false},
                      AlphaMaskCase{MASKXOR, 255, false, true},
                      AlphaMaskCase{MASKXOR, 10, true, true},
                      AlphaMaskCase{MASKAND, 0, true, true},
                      AlphaMaskCase{MASKAND, 255, false, false},
                      AlphaMaskCase{MASKOR, 255, false, true},
                      AlphaMaskCase{MASKOR, 3, true, true},
                      AlphaMaskCase{MASKOR, 3, false, false},
                      AlphaMaskCase{9, 255, false, true},
                      AlphaMaskCase{9, 100, false, false}));

// Source alpha s meets target alpha d in the given mode; want is the target byte afterwards. The
// level matters in modes 4 and 6, and the other cases pass 0.
struct PlaneCase {
    int mode;
    uint8_t s;
    uint8_t d;
    int level;
    uint8_t want;
};

class AlphaPlaneTest : public ::testing::TestWithParam<PlaneCase> {};

TEST_P(AlphaPlaneTest, TableEntry) {
    const PlaneCase c = GetParam();
    // 9 x 5 planes of different row lengths; the rectangle (3,1) -> (2,2), 4 x 2.
    std::vector<uint8_t> src(12 * 5, 0xEE), dst(16 * 5, 0x11);
    for (int y = 1; y < 3; y++)
        for (int x = 3; x < 7; x++) src[size_t(y) * 12 + x] = c.s;
    for (int y = 2; y < 4; y++)
        for (int x = 2; x < 6; x++) dst[size_t(y) * 16 + x] = c.d;
    vlAlphaPlaneJob job = {src.data(), 3, 1, dst.data(), 2, 2, 4, 2, 12, 16, c.mode, c.level};
    BltAlphaPlane(&job);
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 16; x++) {
            const bool inRect = x >= 2 && x < 6 && y >= 2 && y < 4;
            const uint8_t want = inRect ? c.want : 0x11;
            EXPECT_EQ(dst[size_t(y) * 16 + x], want) << "mode " << c.mode << " at " << x << "," << y;
        }
}

// Modes 1 to 6 keep the target where the source is 0. Elsewhere mode 2 writes 255 - s, so 55 gives
// 200, mode 3 writes 255, mode 4 scales by the level, 100 * 200 / 255 = 78, and mode 6 writes the
// level itself. Modes 5 and 7 also leave a target of 0 at 0; mode 7 otherwise copies the source,
// zeros included. Mode 8 takes only a source of 255, and the numbers 9 and -3 act as a plain copy
// like mode 0.
INSTANTIATE_TEST_SUITE_P(
    Modes, AlphaPlaneTest,
    ::testing::Values(PlaneCase{0, 77, 10, 0, 77}, PlaneCase{0, 0, 10, 0, 0},
                      PlaneCase{1, 0, 10, 0, 10}, PlaneCase{1, 77, 10, 0, 77},
                      PlaneCase{2, 0, 10, 0, 10}, PlaneCase{2, 55, 10, 0, 200},
                      PlaneCase{3, 0, 10, 0, 10}, PlaneCase{3, 1, 10, 0, 255},
                      PlaneCase{4, 255, 10, 128, 128}, PlaneCase{4, 0, 10, 128, 10},
                      PlaneCase{4, 100, 10, 200, 78}, PlaneCase{5, 55, 0, 0, 0},
                      PlaneCase{5, 55, 10, 0, 200}, PlaneCase{5, 0, 10, 0, 10},
                      PlaneCase{6, 9, 10, 77, 77}, PlaneCase{6, 0, 10, 77, 10},
                      PlaneCase{7, 55, 10, 0, 55}, PlaneCase{7, 55, 0, 0, 0},
                      PlaneCase{7, 0, 10, 0, 0}, PlaneCase{8, 255, 10, 0, 255},
                      PlaneCase{8, 254, 10, 0, 10}, PlaneCase{9, 77, 10, 0, 77},
                      PlaneCase{-3, 0, 10, 0, 0}));

TEST(BytePlanes, FillScaleAndTemplate) {
    std::vector<uint8_t> plane(8 * 4, 1);
    // The rectangle starts at (2, 1) and is 5 wide and 2 high, so columns 2 to 6 of rows 1 and 2
    // change.
    FillPlaneRect(plane.data(), 2, 1, 5, 2, 8, 200);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(plane[size_t(y) * 8 + x], (x >= 2 && x < 7 && y >= 1 && y < 3) ? 200 : 1);

    std::vector<uint8_t> levels = {0, 1, 127, 128, 254, 255};
    // Results are a * 128 / 255 with the fraction cut off: 127 gives 63.75 and so 63, while 255
    // gives exactly 128. Source and target are the same buffer, so each value has to be read
    // before it is overwritten.
    ScaleAlphaLevels(levels.data(), levels.data(), 128, 3, 2);  // in place, one run
    EXPECT_EQ(levels, (std::vector<uint8_t>{0, 0, 63, 64, 127, 128}));

    std::vector<uint8_t> tmpl = {0x81, 0x40, 0x00, 0x60};  // 2 bytes a row
    std::vector<uint8_t> alpha(12 * 2, 5);
    // Six template bits from column 6 go to alpha column 1. They cross from the first template
    // byte into the second, and the value 99 is written only where a bit is set; a clear bit keeps
    // the old 5.
    vlTemplateAlphaJob job = {tmpl.data(), 6, 0, 2, alpha.data(), 1, 0, 12, 6, 2, 99};
    SetAlphaThroughTemplate(&job);
    // Template bits 6..11: row 0 of 81 40 -> 0 1 0 1 0 0; row 1 of 00 60 -> 0 0 0 1 1 0
    const char *want[2] = {"010100", "000110"};
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 12; x++) {
            const bool set = x >= 1 && x < 7 && want[y][x - 1] == '1';
            EXPECT_EQ(alpha[size_t(y) * 12 + x], set ? 99 : 5) << x << "," << y;
        }
}

TEST(ClipMask, LimitsAlphaAndMaskByTheClipBits) {
    std::mt19937 rng(3);
    // Source planes 24 x 6; the clip mask lies at (10, 20) in target coordinates.
    const int bpr = 24 / 8 + 1, abpr = 24, cbpr = 3;
    std::vector<uint8_t> clip(cbpr * 8), srcMask(bpr * 6), srcAlpha(abpr * 6);
    for (auto &b : clip) b = uint8_t(rng());
    for (auto &b : srcMask) b = uint8_t(rng());
    // Setting the low bit makes each source alpha nonzero, so a 0 in the result can come only from
    // a clear clip bit.
    for (auto &b : srcAlpha) b = uint8_t(rng() | 1);
    auto bit = [](const std::vector<uint8_t> &p, int bprow, int x, int y) {
        return (p[size_t(y) * bprow + x / 8] >> (7 - x % 8)) & 1;
    };
    vlClipMaskJob job = {};
    job.clipData = clip.data();
    job.clipX = 10; job.clipY = 20;
    // The target position serves to find the clip bit: (13, 22) less the clip origin (10, 20) is
    // bit (3, 2). The result is written at the source position, from (5, 1) on, which is where the
    // checks below look.
    job.srcX = 5; job.srcY = 1; job.dstX = 13; job.dstY = 22;
    job.width = 11; job.height = 4;
    job.maskBytesPerRow = bpr; job.clipBytesPerRow = cbpr;
    job.srcAlphaBytesPerRow = abpr; job.targetAlphaBytesPerRow = abpr;

    std::vector<uint8_t> outAlpha(abpr * 6, 0xCC);
    job.srcAlphaData = srcAlpha.data();
    job.targetData = outAlpha.data();
    ApplyClipMask(&job);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 11; j++) {
            const int c = bit(clip, cbpr, 13 + j - 10, 22 + i - 20);
            EXPECT_EQ(outAlpha[size_t(1 + i) * abpr + 5 + j], c ? srcAlpha[size_t(1 + i) * abpr + 5 + j] : 0);
        }
    // The first byte is outside the rectangle and must keep its fill.
    EXPECT_EQ(outAlpha[0], 0xCC);

    for (int withSource = 0; withSource < 2; withSource++) {
        // The start value differs between the two runs so that the bit beside the rectangle is
        // checked once as 0 and once as 1.
        std::vector<uint8_t> outMask(bpr * 6, withSource ? 0x00 : 0xFF);
        // A null alpha source switches the job from alpha bytes to mask bits. The mask source may
        // be null as well, and then counts as all ones, so the result is the clip bit itself.
        job.srcAlphaData = nullptr;
        job.srcMaskData = withSource ? srcMask.data() : nullptr;
        job.targetData = outMask.data();
        ApplyClipMask(&job);
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 11; j++) {
                const int c = bit(clip, cbpr, 13 + j - 10, 22 + i - 20);
                const int s = withSource ? bit(srcMask, bpr, 5 + j, 1 + i) : 1;
                EXPECT_EQ(bit(outMask, bpr, 5 + j, 1 + i), c && s) << withSource << " " << i << "," << j;
            }
        EXPECT_EQ(bit(outMask, bpr, 4, 1), withSource ? 0 : 1);  // outside the rectangle
    }
}

// Every alignment of the target and clip bits over widths that take the
// byte-wise path: the mask result is the clip bit and the source bit.
TEST(ClipMask, WholeBytesMatchTheBitRuleAtEveryAlignment) {
    std::mt19937 rng(8);
    const int bpr = 64 / 8 + 1, cbpr = 64 / 8 + 1;
    std::vector<uint8_t> clip(size_t(cbpr) * 2), srcMask(size_t(bpr) * 2);
    for (auto &b : clip) b = uint8_t(rng());
    for (auto &b : srcMask) b = uint8_t(rng());
    auto bit = [](const std::vector<uint8_t> &p, int bprow, int x, int y) {
        return (p[size_t(y) * bprow + x / 8] >> (7 - x % 8)) & 1;
    };
    // Offsets 0 to 8 on both sides cover each pairing of bit positions within a byte, plus the
    // step into the next byte. Widths run from 0, where nothing may change, to 39, and the last
    // column used is 46, well within the 64 of a row.
    for (int srcX = 0; srcX < 9; srcX++)
        for (int clipOffset = 0; clipOffset < 9; clipOffset++)
            for (int width = 0; width <= 40; width += 3)
                for (int withSource = 0; withSource < 2; withSource++) {
                    // 0xA5 has both ones and zeros in each half, so a stray set and a stray clear
                    // next to the rectangle both show.
                    std::vector<uint8_t> out(size_t(bpr) * 2, 0xA5);
                    vlClipMaskJob job = {};
                    job.clipData = clip.data();
                    job.clipX = 0; job.clipY = 0;
                    job.srcX = srcX; job.srcY = 1; job.dstX = clipOffset; job.dstY = 1;
                    job.width = width; job.height = 1;
                    job.maskBytesPerRow = bpr; job.clipBytesPerRow = cbpr;
                    job.srcMaskData = withSource ? srcMask.data() : nullptr;
                    job.targetData = out.data();
                    ApplyClipMask(&job);
                    for (int x = 0; x < 64; x++) {
                        const int inside = x >= srcX && x < srcX + width;
                        const int c = inside ? bit(clip, cbpr, clipOffset + x - srcX, 1) : 0;
                        const int src = withSource ? bit(srcMask, bpr, x, 1) : 1;
                        // Outside the run the expected bit is read from a fresh row of the same
                        // fill; inside it is the clip bit and, where given, the source bit.
                        const int want = inside ? (c && src) : bit(std::vector<uint8_t>(size_t(bpr) * 2, 0xA5), bpr, x, 1);
                        ASSERT_EQ(bit(out, bpr, x, 1), want) << srcX << " " << clipOffset << " " << width << " " << x;
                    }
                }
}

}  // namespace
