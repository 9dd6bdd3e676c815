// Pixel format sizes, validity, constructors and the choice of a writable
// format.
#include <gtest/gtest.h>

#include <cstring>

#include "support/host.h"
#include "tib/pixel_format.h"

using namespace tib;
using namespace tibtest;

namespace {

TEST(Sizes, Table) {
  // rowBits counts the pixels of one row in one plane without padding, and bpl is that in bytes
  // after alignment. The image is bpl times height times planes: for the planar case 80 bits
  // become 10 and then 12 bytes, and 12 * 4 * 3 = 144. Alignment 0 leaves bitsPerLine unpadded at
  // 45, while alignment 1 pads 9 bits to 16.
  struct Case {
    TibPixelFormat f;
    uint32_t width, height;
    uint32_t bpp;
    uint64_t rowBits, bpl, bitsPerLine, image;
  } cases[] = {
      {Format(1, 0, 4, 4, false, 5, false, {1, 5, 5, 5}), 3, 2, 16, 48, 8, 64, 16},
      {Format(0, 5, 3, 0, false, 4), 3, 2, 15, 45, 6, 45, 12},
      {Format(0, 8, 3, 4, true, 3), 10, 4, 24, 80, 12, 96, 144},
      {Format(0, 1, 1, 1, false, 1), 9, 3, 1, 9, 2, 16, 6},
      {Format(0, 16, 4, 2, false, 7), 3, 1, 64, 192, 24, 192, 24},
      {Format(0, 4, 1, 8, false, 1), 3, 5, 4, 12, 8, 64, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.f));
    EXPECT_EQ(BitsPerPixel(&c.f), c.bpp);
    EXPECT_EQ(RowBits(&c.f, c.width), c.rowBits);
    EXPECT_EQ(BytesPerLine(&c.f, c.width), c.bpl);
    EXPECT_EQ(BitsPerLine(&c.f, c.width), c.bitsPerLine);
    EXPECT_EQ(ImageByteSize(&c.f, c.width, c.height), c.image);
  }
}

TEST(Sizes, HugeRowsAndImagesDoNotWrap) {
  TibPixelFormat f = Format(0, 32, 8, 4, false, 0);
  // The line is about 2^37 bytes, so the product has to be formed in 64 bits.
  EXPECT_EQ(BytesPerLine(&f, 0xFFFFFFFFu), uint64_t(0xFFFFFFFFu) * 32);
  // About 2^37 bytes times 2^32 rows is 2^69, more than 64 bits hold. The result stops at the
  // maximum, since a wrapped one could look like a small image.
  EXPECT_EQ(ImageByteSize(&f, 0xFFFFFFFFu, 0xFFFFFFFFu), UINT64_MAX);  // saturates
  TibPixelFormat p = Format(0, 8, 3, 1, true, 3);
  // One plane of 4.9e9 bytes is already past 32 bits, and three still fit easily in 64.
  EXPECT_EQ(ImageByteSize(&p, 70000, 70000), uint64_t(70000) * 70000 * 3);
}

TEST(Sizes, Alignment) {
  EXPECT_EQ(AlignUp(5, 4), 8u);
  EXPECT_EQ(AlignUp(5, 1), 5u);
  // Alignment 0 acts like 1 and must not lead to a division by zero.
  EXPECT_EQ(AlignUp(5, 0), 5u);
  EXPECT_EQ(AlignDown(7, 4), 4u);
  EXPECT_EQ(PaddingTo(5, 4), 3u);
  EXPECT_EQ(PaddingTo(8, 4), 0u);
  // A length of 0 gives a whole step of 4, unlike the multiple 8 above, so a caller that can meet
  // 0 has to allow for it.
  EXPECT_EQ(PaddingTo(0, 4), 4u);
  EXPECT_EQ(PaddingTo(5, 1), 0u);
}

TEST(Validity, Table) {
  // Kind 0 shares one depth of 1 to 32 among its channels. Kind 1 lists a non-zero depth for each
  // channel, needs at least two channels and keeps the common depth at 0. For both, the channel
  // count is 1 to 8 and must suit the layout.
  struct Case {
    TibPixelFormat f;
    bool valid;
  } cases[] = {
      {Format(0, 8, 4, 4, false, 8), true},
      {Format(1, 0, 4, 4, false, 5, false, {1, 5, 5, 5}), true},
      {Format(1, 0, 4, 4, true, 5, false, {1, 5, 5, 5}), false},  // kind 1 is never planar
      {Format(0, 8, 3, 4, false, 7), false},                       // layout 7 has four channels
      {Format(2, 8, 3, 4, false, 3), false},
      {Format(0, 0, 3, 4, false, 3), false},   // depth 0
      {Format(0, 33, 1, 4, false, 1), false},  // wider than 32 bits
      {Format(0, 32, 1, 4, false, 1), true},
      {Format(0, 8, 9, 4, false, 0), false},
      {Format(0, 8, 0, 4, false, 0), false},
      {Format(0, 8, 6, 4, false, 0), true},  // layout 0 takes any count
      {Format(1, 0, 1, 4, false, 0, false, {4}), false},
      {Format(1, 0, 2, 4, false, 1, false, {4, 4}), false},
      {Format(1, 8, 3, 4, false, 3, false, {5, 6, 5}), false},
      {Format(1, 0, 3, 4, false, 3, false, {5, 0, 5}), false},
      {Format(0, 8, 3, 4, false, 15), false},
  };
  for (const Case& c : cases) {
    // The odd start value shows that the error is written on success too, not just on failure.
    TibError e = 123;
    EXPECT_EQ(ValidatePixelFormat(&c.f, &e), c.valid) << Describe(c.f);
    EXPECT_EQ(e, c.valid ? TIB_OK : TIB_ERROR_PIXEL_FORMAT) << Describe(c.f);
  }
}

TEST(Normalise, EqualDepthsBecomeKindZero) {
  TibPixelFormat f = Format(1, 0, 3, 4, false, 3, false, {8, 8, 8});
  // True means that the format was changed: 8, 8, 8 is the same as a common depth of 8. With 5, 6,
  // 5 there is no common depth, so the format stays kind 1.
  EXPECT_TRUE(NormalisePixelFormat(&f));
  EXPECT_EQ(f.kind, 0u);
  EXPECT_EQ(f.depth, 8);
  TibPixelFormat g = Format(1, 0, 3, 4, false, 3, false, {5, 6, 5});
  EXPECT_FALSE(NormalisePixelFormat(&g));
  EXPECT_EQ(g.kind, 1u);
  // Only the two depths that are read get a value here, so the call has to fill in the other
  // fields itself.
  TibPixelFormat api;
  api.channelDepths[0] = api.channelDepths[1] = 4;
  EXPECT_EQ(TibUtilSetFormat(&api, 1, 0, 2, 1, false, 2, false), TIB_OK);
  EXPECT_EQ(api.kind, 0u);
  EXPECT_EQ(api.depth, 4);
}

TEST(Differ, IgnoreBits) {
  TibPixelFormat a = Format(0, 8, 3, 4, false, 4), b = a;
  // One field is changed at a time and b is reset from a in between, so each result has a single
  // cause.
  b.rowAlign = 1;
  EXPECT_FALSE(PixelFormatsDiffer(&a, &b, kIgnoreRowAlign));
  EXPECT_TRUE(PixelFormatsDiffer(&a, &b, 0));
  b = a;
  b.bottomUp = 5;
  // Ignoring alignment and planes must not hide a difference in row order.
  EXPECT_TRUE(PixelFormatsDiffer(&a, &b, kIgnoreRowAlign | kIgnorePlanar));
  EXPECT_FALSE(PixelFormatsDiffer(&a, &b, kIgnoreBottomUp));
  b = a;
  b.planar = 1;
  EXPECT_FALSE(PixelFormatsDiffer(&a, &b, kIgnorePlanar));
  // With nothing to compare against, the answer is that the formats do not differ.
  EXPECT_FALSE(PixelFormatsDiffer(&a, nullptr, 0));
  TibPixelFormat k1 = Format(1, 0, 3, 4, false, 3, false, {5, 6, 5}), k2 = k1;
  k2.channelDepths[1] = 5;
  // The ignore bits do not cover channel depths, so 6 against 5 still counts.
  EXPECT_TRUE(PixelFormatsDiffer(&k1, &k2, 7));
  k2 = k1;
  k2.channelDepths[5] = 9;  // beyond the channels: not compared
  EXPECT_FALSE(PixelFormatsDiffer(&k1, &k2, 0));
}

TEST(Alpha, DepthAndFamilies) {
  TibPixelFormat k1 = Format(1, 0, 4, 4, false, 5, false, {1, 5, 5, 5});
  EXPECT_TRUE(HasAlpha(&k1));
  // Alpha comes first in layout 5, so its depth is the first of the list. For kind 0, as in the
  // next case, it is the common depth.
  EXPECT_EQ(AlphaDepth(&k1), 1u);
  TibPixelFormat rgba16 = Format(0, 16, 4, 4, false, 7);
  EXPECT_EQ(AlphaDepth(&rgba16), 16u);
  TibPixelFormat bgr = Format(0, 8, 3, 4, false, 4);
  EXPECT_EQ(AlphaDepth(&bgr), 0u);
  // Each layout maps to the one that stands for its family, such as 8 to 7 and 4 to 3. Others
  // stand for themselves, and an unknown number gives 0.
  EXPECT_EQ(FamilyBaseLayout(8), 7u);
  EXPECT_EQ(FamilyBaseLayout(4), 3u);
  EXPECT_EQ(FamilyBaseLayout(12), 12u);
  EXPECT_EQ(FamilyBaseLayout(1), 1u);
  EXPECT_EQ(FamilyBaseLayout(99), 0u);
  // Layouts 3 and 8 have different bases, 3 and 7, yet count as one family: an added alpha channel
  // does not separate colour layouts.
  EXPECT_FALSE(FamiliesDiffer(3, 8));
  EXPECT_TRUE(FamiliesDiffer(1, 3));
  // Layouts 40 and 41 belong together, but not with layout 0.
  EXPECT_FALSE(FamiliesDiffer(40, 41));
  EXPECT_TRUE(FamiliesDiffer(0, 40));
}

TEST(Constructors, FromBitCount) {
  // 15 and 16 bits give the same four-channel format, so a 15-bit image also takes two bytes a
  // pixel.
  struct Case {
    uint8_t bits;
    uint32_t kind, depth, channels, layout;
  } cases[] = {{1, 0, 1, 1, 1}, {4, 0, 4, 1, 1}, {8, 0, 8, 1, 1}, {15, 1, 0, 4, 5},
               {16, 1, 0, 4, 5}, {24, 0, 8, 3, 4}, {32, 0, 8, 4, 8}};
  for (const Case& c : cases) {
    TibPixelFormat f = {};
    TibError e;
    ASSERT_TRUE(FormatFromBitCount(&f, c.bits, true, &e)) << int(c.bits);
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.depth, c.depth);
    EXPECT_EQ(f.channels, c.channels);
    EXPECT_EQ(f.layout, c.layout);
    EXPECT_EQ(f.rowAlign, 4);
    EXPECT_EQ(f.bottomUp, 1u);
  }
  TibPixelFormat f = Format(0, 8, 3, 4, false, 4);
  // The copy is there to prove that a refused bit count leaves the caller's format untouched, byte
  // for byte.
  TibPixelFormat before = f;
  TibError e;
  EXPECT_FALSE(FormatFromBitCount(&f, 2, false, &e));
  EXPECT_EQ(e, TIB_ERROR_BIT_COUNT);
  EXPECT_EQ(std::memcmp(&f, &before, sizeof f), 0);
  ASSERT_TRUE(FormatFromBitCount(&f, 16, false, &e));
  // Three 16-bit pixels take 6 bytes, and this constructor's alignment of 4 makes that 8.
  EXPECT_EQ(BytesPerLine(&f, 3), 8u);
}

TEST(Constructors, FromDepthAndAlpha) {
  // The alpha bits are taken off the total and the rest is split in three, rounding down: 4 of 32
  // leaves 28, or 9 for each colour with one bit unused. Alpha 0 means a default, 8 bits at 32 and
  // 1 bit at 16. With 14 of 16 the remaining 2 bits give each colour 0, which is refused.
  struct Case {
    uint8_t alpha, bits;
    TibError error;
    uint32_t kind, depth, channels, layout;
    std::vector<uint8_t> depths;
  } cases[] = {
      {8, 32, TIB_OK, 0, 8, 4, 8, {}},
      {0, 32, TIB_OK, 0, 8, 4, 8, {}},
      {0, 24, TIB_OK, 0, 8, 3, 4, {}},
      {0, 16, TIB_OK, 1, 0, 4, 5, {1, 5, 5, 5}},
      {1, 16, TIB_OK, 1, 0, 4, 5, {1, 5, 5, 5}},
      {0, 15, TIB_OK, 0, 5, 3, 4, {}},
      {0, 8, TIB_OK, 0, 8, 1, 1, {}},
      {4, 32, TIB_OK, 1, 0, 4, 5, {4, 9, 9, 9}},
      {8, 8, TIB_ERROR_BIT_COUNT, 0, 0, 0, 0, {}},  // no bits left for the colours
      {14, 16, TIB_ERROR_BIT_COUNT, 0, 0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    TibPixelFormat f = {};
    TibError e = 123;
    bool ok = FormatFromDepthAndAlpha(&f, c.alpha, c.bits, false, &e);
    EXPECT_EQ(e, c.error) << int(c.alpha) << " " << int(c.bits);
    EXPECT_EQ(ok, c.error == TIB_OK);
    // A refused case has no format to compare, so the zeros in its row are never read.
    if (!ok) continue;
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.depth, c.depth);
    EXPECT_EQ(f.channels, c.channels);
    EXPECT_EQ(f.layout, c.layout);
    EXPECT_EQ(f.rowAlign, 0);
    for (size_t i = 0; i < c.depths.size(); i++) EXPECT_EQ(f.channelDepths[i], c.depths[i]);
  }
  TibPixelFormat f = {};
  // The error pointer may be null.
  ASSERT_TRUE(FormatFromDepthAndAlpha(&f, 0, 15, false, nullptr));
  // This constructor sets alignment 0, so 3 * 15 bits stay 45 and are not rounded up to a byte.
  EXPECT_EQ(BitsPerLine(&f, 3), 45u);
}

TEST(Constructors, SizeInfoAndCodes) {
  TibImage image = {};
  TibError e;
  EXPECT_FALSE(SetImageSize(&image, 0, 5, &e));
  EXPECT_EQ(e, TIB_ERROR_SIZE);
  EXPECT_TRUE(SetImageSize(&image, 3, 5, &e));
  image.info.wantedIndex = 2;
  image.info.compression = 77;
  // With two images the valid indexes are 0 and 1, so 2 is refused. The count is stored all the
  // same, which tells the caller how many there are, while the compression keeps its old value.
  EXPECT_FALSE(SetImageInfo(&image.info, 2, 1, 3, 72, 72, &e));
  EXPECT_EQ(e, TIB_ERROR_INDEX);
  EXPECT_EQ(image.info.subImageCount, 2u);
  EXPECT_EQ(image.info.compression, 77u);
  EXPECT_TRUE(SetImageInfo(&image.info, 3, 1, 3, 72, 96, &e));
  EXPECT_EQ(image.info.yResolution, 96u);
  const uint32_t accepted[] = {1, 2}, substitutable[] = {5};
  EXPECT_TRUE(IsCodeIn(2, accepted, 2, substitutable, 1, 20, 21, &e));
  // A substitutable code is still answered with false, but with the first error code. A code in
  // neither list gets the second, so a caller can tell the two apart.
  EXPECT_FALSE(IsCodeIn(5, accepted, 2, substitutable, 1, 20, 21, &e));
  EXPECT_EQ(e, 20u);
  EXPECT_FALSE(IsCodeIn(6, accepted, 2, substitutable, 1, 20, 21, &e));
  EXPECT_EQ(e, 21u);
}

// The outer list holds the alternative depths and the inner one the numbers of one alternative:
// {{8}, {16}} offers two common depths of kind 0, and {{5, 6, 5}} is one set of kind 1 channel
// depths.
TibSupportedFormat Row(uint32_t kind, std::vector<std::vector<uint8_t>> depths, uint8_t channels, uint8_t align,
                       uint8_t planar, uint32_t layout, uint8_t bottomUp) {
  TibSupportedFormat r = {};
  r.kind = kind;
  for (size_t i = 0; i < depths.size(); i++)
    for (size_t j = 0; j < depths[i].size(); j++) r.depths[i][j] = depths[i][j];
  r.depthCount = uint8_t(depths.size());
  r.channels = channels;
  r.rowAlign = align;
  r.planar = planar;
  r.layout = layout;
  r.bottomUp = bottomUp;
  return r;
}

TEST(ChooseFileFormat, Table) {
  // A fixed choice overrides the caller's setting and kChoiceBoth keeps it. That is why the 4-bit
  // planar grey image comes out non-planar and bottom-up from the first row, while the 24-bit one
  // keeps its top-down order from the second.
  const TibSupportedFormat rows[] = {
      Row(0, {{1}, {4}, {8}}, 1, 4, kChoiceFalse, 1, kChoiceTrue),
      Row(0, {{8}}, 3, 4, kChoiceFalse, 3, kChoiceBoth),
      Row(0, {{8}, {16}}, 4, 4, kChoiceFalse, 7, kChoiceBoth),
      Row(1, {{5, 6, 5}}, 3, 4, kChoiceFalse, 3, kChoiceTrue),
  };
  // A packed row goes by the total of bits. Depths of 1, 5, 5, 5 make 16 in four channels, so the
  // image is written as layout 5 with alignment 2, although it came in as layout 8.
  const TibPackedFormat packed[] = {{16, 4, 2, kChoiceFalse, 5, kChoiceTrue}};
  struct Case {
    TibPixelFormat in;
    bool ok;
    TibError error;
    uint32_t kind, depth, layout, rowAlign, planar, bottomUp;
  } cases[] = {
      // Layout 4 is written as layout 3, keeping the row order.
      {Format(0, 8, 3, 1, false, 4, false), true, TIB_OK, 0, 8, 3, 4, 0, 0},
      // A planar grey image: the only row writes non-planar bottom-up rows.
      {Format(0, 4, 1, 0, true, 1, false), true, TIB_OK, 0, 4, 1, 4, 0, 1},
      // 16-bit ARGB goes to the RGBA row as a substitute.
      {Format(0, 16, 4, 0, false, 5, true), true, TIB_OK, 0, 16, 7, 4, 0, 1},
      // Equal kind-1 depths are normalised first.
      {Format(1, 0, 4, 1, false, 7, false, {8, 8, 8, 8}), true, TIB_OK, 0, 8, 7, 4, 0, 0},
      {Format(1, 0, 3, 1, false, 3, false, {5, 6, 5}), true, TIB_OK, 1, 0, 3, 4, 0, 1},
      // Equal depths normalise to kind 0, which the packed rows never take.
      {Format(1, 0, 4, 1, false, 7, true, {4, 4, 4, 4}), false, TIB_ERROR_NO_CONVERSION, 0, 0, 0, 0, 0, 0},
      {Format(1, 0, 4, 1, false, 8, true, {1, 5, 5, 5}), true, TIB_OK, 1, 0, 5, 2, 0, 1},
      // Nothing fits: 34, not a silent success.
      {Format(0, 2, 3, 1, false, 3, false), false, TIB_ERROR_NO_CONVERSION, 0, 0, 0, 0, 0, 0},
      {Format(0, 8, 4, 1, false, 11, false), false, TIB_ERROR_NO_CONVERSION, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TibPixelFormat f = c.in;
    TibError e = 123;
    bool ok = ChooseFileFormat(&f, rows, 4, packed, 1, &e);
    // The trace is built after the call, so a failure message shows both the format asked for and
    // the one chosen.
    SCOPED_TRACE(Describe(c.in) + " -> " + Describe(f));
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(e, c.error);
    // When no row fits, only the verdict and the error are checked, not what is left in the
    // format.
    if (!c.ok) continue;
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.depth, c.depth);
    EXPECT_EQ(f.layout, c.layout);
    EXPECT_EQ(f.rowAlign, c.rowAlign);
    EXPECT_EQ(f.planar, c.planar);
    EXPECT_EQ(f.bottomUp, c.bottomUp);
  }
}

}  // namespace
