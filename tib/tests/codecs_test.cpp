// The LZW, PackBits, BMP RLE and TGA RLE codecs on hand-made code
// streams and round trips.
#include <gtest/gtest.h>

#include <random>

#include "support/host.h"
#include "tib/codecs/lzw.h"
#include "tib/codecs/run_length.h"
#include "tib/pixel_format.h"
#include "tib/streams.h"

using namespace tib;
using namespace tibtest;

namespace {

// Codes packed least significant bit first, each with its own width.
std::vector<uint8_t> PackCodes(const std::vector<std::pair<uint32_t, uint32_t>>& codes) {
  // Codes 4, 1, 6 and 5 of 3 bits each make 12 bits and the bytes 0x8C and 0x0B: the first code
  // lies in the lowest bits, and a code that crosses a byte border continues in the next byte's
  // low bits.
  std::vector<uint8_t> out;
  uint64_t bits = 0;
  uint32_t count = 0;
  for (auto [code, size] : codes) {
    bits |= uint64_t(code) << count;
    count += size;
    while (count >= 8) {
      out.push_back(uint8_t(bits));
      bits >>= 8;
      count -= 8;
    }
  }
  if (count) out.push_back(uint8_t(bits));
  return out;
}

// The clear code is 1 << minCodeSize, the end code is one more, and codes start one bit wider than
// minCodeSize; the streams in the tests are built on that.
struct LzwCase {
  uint32_t width, height, depth;
  bool interlaced;
  uint8_t minCodeSize;
};

// Decodes codes into one byte per pixel (depth 8 rows or unpacked smaller ones).
TibError DecodeLzw(const LzwCase& c, std::vector<uint8_t> codes, std::vector<uint8_t>* pixels) {
  ImageHost host;
  host.image.width = c.width;
  host.image.height = c.height;
  TibPixelFormat f = Format(0, uint8_t(c.depth), 1, 0, false, 1);
  VectorStream code(std::move(codes));
  TibCodecLzw lzw(&code.stream, &host.image, &f, c.interlaced, c.minCodeSize);
  if (TibError e = lzw.Init()) return e;
  if (TibError e = lzw.Decode()) return e;
  pixels->clear();
  for (uint64_t i = 0; i < uint64_t(c.width) * c.height; i++) {
    uint32_t v = 0;
    for (uint32_t b = 0; b < c.depth; b++) {
      // The decoded pixels form one bit string without row padding, most significant bit first: at
      // depth 2, pixel 3 is the lowest two bits of byte 0.
      uint64_t bit = i * c.depth + b;
      v = (v << 1) | ((lzw.Pixels()[bit / 8] >> (7 - bit % 8)) & 1);
    }
    pixels->push_back(uint8_t(v));
  }
  return TIB_OK;
}

TEST(Lzw, HandMadeCodeStreams) {
  AllocRecorder rec;
  const LzwCase three = {3, 1, 2, false, 2};
  std::vector<uint8_t> px;
  // Clear 4, end 5, codes of 3 bits: a code equal to the next free code
  // repeats the previous string plus its own first pixel.
  ASSERT_EQ(DecodeLzw(three, PackCodes({{4, 3}, {1, 3}, {6, 3}, {5, 3}}), &px), TIB_OK);
  // Pixel 1 is followed by code 6, the first free one, which stands for 1, 1: three pixels in all.
  EXPECT_EQ(px, (std::vector<uint8_t>{1, 1, 1}));
  // An empty code stream leaves the zeroed buffer.
  ASSERT_EQ(DecodeLzw(three, PackCodes({{4, 3}, {5, 3}}), &px), TIB_OK);
  EXPECT_EQ(px, (std::vector<uint8_t>{0, 0, 0}));
  // After a clear the first code must be a single pixel.
  EXPECT_EQ(DecodeLzw(three, PackCodes({{4, 3}, {6, 3}, {5, 3}}), &px), TIB_ERROR_CODED_DATA);
  // A code beyond the next free code.
  EXPECT_EQ(DecodeLzw(three, PackCodes({{4, 3}, {1, 3}, {7, 3}, {5, 3}}), &px), TIB_ERROR_CODED_DATA);
  // More pixels than the image holds: the rest is dropped.
  ASSERT_EQ(DecodeLzw({2, 1, 2, false, 2}, PackCodes({{4, 3}, {1, 3}, {2, 3}, {3, 3}, {1, 4}, {5, 4}}), &px),
            TIB_OK);
  // Codes 2 and 3 fill the entries 6 and 7, so the width grows to 4 bits and the last two codes
  // are packed that way.
  EXPECT_EQ(px, (std::vector<uint8_t>{1, 2}));
  // A stream without its end code: complete only when every pixel is in.
  ASSERT_EQ(DecodeLzw({1, 1, 2, false, 2}, PackCodes({{4, 3}, {1, 3}}), &px), TIB_OK);
  EXPECT_EQ(DecodeLzw({2, 1, 2, false, 2}, PackCodes({{4, 3}, {1, 3}}), &px), TIB_ERROR_STREAM_END);
  // Minimum code sizes outside 2..8.
  for (uint8_t size : {0, 1, 9, 12}) EXPECT_EQ(DecodeLzw({2, 1, 8, false, size}, {0}, &px), TIB_ERROR_DATA);
}

TEST(Lzw, MinimumCodeSizeEight) {
  AllocRecorder rec;
  // Clear 256, end 257, first code size 9.
  std::vector<uint8_t> px;
  ASSERT_EQ(DecodeLzw({2, 1, 8, false, 8}, PackCodes({{256, 9}, {200, 9}, {7, 9}, {257, 9}}), &px), TIB_OK);
  EXPECT_EQ(px, (std::vector<uint8_t>{200, 7}));
}

TEST(Lzw, InterlacedRowsInPassOrder) {
  AllocRecorder rec;
  // Small heights leave some passes without rows: a height of 1 has only the first, a height of 3
  // has no row in the second.
  for (uint32_t height = 1; height <= 10; height++) {
    std::vector<std::pair<uint32_t, uint32_t>> codes = {{16, 5}};
    // Minimum size 4 puts clear at 16 and end at 17, so the first free code is 18.
    uint32_t size = 5, next = 18;
    for (uint32_t i = 0; i < height; i++) {
      codes.push_back({i, size});
      // Each code after the first adds a table entry, and the width must grow when the next free
      // code no longer fits. Ten rows reach 27, below 32, so the codes here stay at 5 bits.
      if (i > 0 && ++next == (1u << size)) size++;
    }
    codes.push_back({17, size});
    std::vector<uint8_t> px;
    ASSERT_EQ(DecodeLzw({1, height, 4, true, 4}, PackCodes(codes), &px), TIB_OK) << height;
    // The n-th decoded row lands on the n-th row of the pass order.
    std::vector<uint8_t> expected(height);
    uint32_t n = 0;
    // The passes start at rows 0, 4, 2 and 1 with steps of 8, 8, 4 and 2. For ten rows the order
    // is 0, 8, 4, 2, 6, 1, 3, 5, 7, 9, so row 8 holds the second value, 1.
    for (uint32_t start : {0u, 4u, 2u, 1u}) {
      for (uint32_t y = start; y < height; y += start == 0 || start == 4 ? 8 : start == 2 ? 4 : 2) expected[y] = uint8_t(n++);
    }
    EXPECT_EQ(px, expected) << height;
    if (height == 10) {
      EXPECT_EQ(px, (std::vector<uint8_t>{0, 5, 3, 6, 2, 7, 4, 8, 1, 9}));
    }
  }
}

TEST(Lzw, EncodesWhatItDecodes) {
  AllocRecorder rec;
  std::mt19937 rng(5);
  for (uint32_t depth : {1u, 2u, 4u, 7u, 8u}) {
    for (auto [w, h] : {std::pair<uint32_t, uint32_t>{1, 1}, {13, 7}, {300, 200}}) {
      ImageHost host;
      host.image.width = w;
      host.image.height = h;
      TibPixelFormat saved = Format(0, uint8_t(depth), 1, 1, false, 1);
      std::vector<uint8_t> pixels(size_t(w) * h);
      // Runs and noise, so the table fills and is cleared on large images.
      for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = uint8_t(((i / 5) % 3 ? i / 17 : rng()) & ((1u << depth) - 1));
      std::vector<uint8_t> rows(ImageByteSize(&saved, w, h), 0);
      // The rows to encode begin on whole bytes, unlike the decoder's pixels: 13 pixels of depth 1
      // take 2 bytes, so the second row starts at bit 16.
      const uint64_t line = BytesPerLine(&saved, w) * 8;
      for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++)
          for (uint32_t b = 0; b < depth; b++) {
            uint64_t bit = line * y + uint64_t(x) * depth + b;
            if ((pixels[size_t(y) * w + x] >> (depth - 1 - b)) & 1) rows[bit / 8] |= uint8_t(0x80 >> (bit % 8));
          }
      // Depth 1 still uses 2, the smallest size the decoder accepts.
      const uint8_t minCode = uint8_t(depth < 2 ? 2 : depth);
      VectorStream code;
      {
        TibCodecLzw lzw(&code.stream, &host.image, &saved, false, minCode);
        ASSERT_EQ(lzw.Init(), TIB_OK);
        // The encoder is fed through its own stream, and Finish follows the last row; the braces
        // end its life before code.data is decoded.
        ASSERT_EQ(lzw.GetStream()->write(lzw.GetStream()->user, uint32_t(rows.size()), rows.data()), TIB_OK);
        ASSERT_EQ(lzw.Finish(), TIB_OK);
      }
      std::vector<uint8_t> back;
      ASSERT_EQ(DecodeLzw({w, h, depth, false, minCode}, code.data, &back), TIB_OK) << depth << " " << w;
      EXPECT_EQ(back, pixels) << depth << " " << w;
    }
  }
  // Checked after the hosts and codecs of all sizes are gone, so a block still listed was not
  // released.
  EXPECT_TRUE(rec.live.empty());
}

TEST(Lzw, WriteErrorsAreReturned) {
  AllocRecorder rec;
  ImageHost host;
  host.image.width = 64;
  host.image.height = 64;
  TibPixelFormat f = Format(0, 8, 1, 1, false, 1);
  std::vector<uint8_t> rows(64 * 64);
  for (size_t i = 0; i < rows.size(); i++) rows[i] = uint8_t(i * 7);
  VectorStream code;
  code.writeErrorAt = 2;
  TibCodecLzw lzw(&code.stream, &host.image, &f, false, 8);
  ASSERT_EQ(lzw.Init(), TIB_OK);
  // The rows go in with one call, and the 77 of the failing output stream has to come out of that
  // same call.
  EXPECT_EQ(lzw.GetStream()->write(lzw.GetStream()->user, uint32_t(rows.size()), rows.data()), 77u);
}

// ---- PackBits ----

struct PackbitsHost {
  PackbitsHost(uint32_t width, uint32_t height, TibPixelFormat f) : format(f), counts(height * 8) {
    host.image.width = width;
    host.image.height = height;
    host.image.pixelFormat = f;
  }
  TibError Decode(std::vector<uint8_t> file, uint8_t mode, std::vector<uint8_t>* rows) {
    VectorStream s(std::move(file));
    TibCodecPackbits c(&s.stream, &host.image, &format, counts.data(), mode);
    if (TibError e = c.Init()) return e;
    rows->assign(ImageByteSize(&format, host.image.width, host.image.height), 0);
    return c.GetStream()->read(c.GetStream()->user, uint32_t(rows->size()), rows->data());
  }
  TibError Encode(const std::vector<uint8_t>& rows, uint8_t mode, std::vector<uint8_t>* file) {
    VectorStream s;
    TibCodecPackbits c(&s.stream, &host.image, &format, counts.data(), mode);
    if (TibError e = c.Init()) return e;
    TibError e = c.GetStream()->write(c.GetStream()->user, uint32_t(rows.size()), rows.data());
    *file = s.data;
    return e;
  }
  // Declared first, so it is built before the host and destroyed after it.
  AllocRecorder rec;
  ImageHost host;
  TibPixelFormat format;
  std::vector<uint32_t> counts;
};

TEST(Packbits, DecodesPacketsAndChecksTheirCounts) {
  PackbitsHost p(5, 1, Format(0, 8, 1, 1, false, 1));
  std::vector<uint8_t> rows;
  // Count 6: a no-op flag, a literal of 2, a run of 3.
  ASSERT_EQ(p.Decode({6, 0x80, 1, 10, 11, 0xFE, 12}, 0, &rows), TIB_OK);
  // The packets take 1 + 3 + 2 = 6 bytes. 0x80 gives nothing, 1 copies the next two bytes, and
  // 0xFE repeats 12 for 257 - 254 = 3 times.
  EXPECT_EQ(rows, (std::vector<uint8_t>{10, 11, 12, 12, 12}));
  // The packets overrun the count, fall short of it, or the row.
  EXPECT_EQ(p.Decode({5, 0x80, 1, 10, 11, 0xFE, 12}, 0, &rows), TIB_ERROR_CODED_DATA);
  // A count of 7 or 8 takes in one or two no-op flags after the complete row, and that is
  // accepted.
  EXPECT_EQ(p.Decode({7, 0x80, 1, 10, 11, 0xFE, 12, 0x80}, 0, &rows), TIB_OK);
  EXPECT_EQ(p.Decode({8, 0x80, 1, 10, 11, 0xFE, 12, 0x80, 0x80}, 0, &rows), TIB_OK);
  EXPECT_EQ(p.Decode({4, 1, 10, 11, 0xFD, 12}, 0, &rows), TIB_ERROR_CODED_DATA);
  EXPECT_EQ(p.Decode({5, 1, 10, 11, 0xFC, 12}, 0, &rows), TIB_ERROR_CODED_DATA);  // 6 bytes in a row of 5
  EXPECT_EQ(p.Decode({3, 1, 10}, 0, &rows), TIB_ERROR_STREAM_END);
}

TEST(Packbits, RowsOfMoreThan250BytesHaveWordCounts) {
  PackbitsHost p(300, 1, Format(0, 8, 1, 1, false, 1));
  std::vector<uint8_t> rows(300, 9), file;
  // Three packets of two bytes follow the count 0, 6. The flags 0x82 and 0xD3 are 130 and 211, so
  // the runs are 257 - 130 = 127 and 257 - 211 = 46, and 127 + 127 + 46 = 300.
  ASSERT_EQ(p.Encode(rows, 0, &file), TIB_OK);
  // Runs of at most 127: 127, 127, 46.
  EXPECT_EQ(file, (std::vector<uint8_t>{0, 6, 0x82, 9, 0x82, 9, 0xD3, 9}));
  std::vector<uint8_t> back;
  ASSERT_EQ(p.Decode(file, 0, &back), TIB_OK);
  EXPECT_EQ(back, rows);
}

TEST(Packbits, RoundTripsInterleavedAndPlanarRows) {
  std::mt19937 rng(2);
  struct Case {
    TibPixelFormat f;
    uint8_t mode;
  } cases[] = {
      {Format(0, 8, 3, 1, false, 3), 0},  {Format(0, 8, 4, 1, false, 5), 0}, {Format(0, 16, 3, 2, false, 3), 0},
      {Format(0, 8, 3, 1, true, 3), 1},   {Format(0, 8, 1, 2, false, 1), 1}, {Format(0, 1, 1, 2, false, 1), 0},
      {Format(1, 0, 4, 2, false, 5, false, {1, 5, 5, 5}), 0},
  };
  for (const Case& c : cases) {
    // Three 8-bit channels at width 140 make rows of 420 bytes, which need word counts; widths 1
    // and 7 stay with byte counts in mode 0.
    for (uint32_t width : {1u, 7u, 140u}) {
      PackbitsHost p(width, 4, c.f);
      std::vector<uint8_t> rows(ImageByteSize(&c.f, width, 4));
      // Five equal bytes in each nine, then values of 0 to 3, give runs and literals in the same
      // row.
      for (size_t i = 0; i < rows.size(); i++) rows[i] = uint8_t(i % 9 < 5 ? 3 : rng() % 4);
      std::vector<uint8_t> file, back;
      ASSERT_EQ(p.Encode(rows, c.mode, &file), TIB_OK) << Describe(c.f);
      ASSERT_EQ(p.Decode(file, c.mode, &back), TIB_OK) << Describe(c.f);
      EXPECT_EQ(back, rows) << Describe(c.f) << " " << width;
    }
  }
}

TEST(Packbits, TheCountTableMustFitTheFile) {
  PackbitsHost p(4, 2, Format(0, 8, 1, 1, false, 1));
  std::vector<uint8_t> rows;
  // Two rows: table of counts 2 and 2, then the packets.
  ASSERT_EQ(p.Decode({0, 2, 0, 2, 0xFD, 1, 0xFD, 2}, 1, &rows), TIB_OK);
  EXPECT_EQ(rows, (std::vector<uint8_t>{1, 1, 1, 1, 2, 2, 2, 2}));
  // A second count of 0x7FFF is far more than the 2 bytes left for it.
  EXPECT_EQ(p.Decode({0, 2, 0x7F, 0xFF, 0xFD, 1, 0xFD, 2}, 1, &rows), TIB_ERROR_CODED_DATA);
}

// ---- BMP RLE ----

TibError DecodeRle(uint32_t width, uint32_t height, bool rle4, std::vector<uint8_t> file, std::vector<uint8_t>* rows) {
  AllocRecorder rec;
  ImageHost host;
  host.image.width = width;
  host.image.height = height;
  TibPixelFormat f = Format(0, rle4 ? 4 : 8, 1, 4, false, 1);
  VectorStream s(std::move(file));
  TibCodecRleBmp c(&s.stream, &host.image, &f, rle4);
  if (TibError e = c.Init()) return e;
  // The 0xEE filling shows whether the decoder itself writes zeros to skipped pixels and padding.
  rows->assign(ImageByteSize(&f, width, height), 0xEE);
  return c.GetStream()->read(c.GetStream()->user, uint32_t(rows->size()), rows->data());
}

TEST(RleBmp, Decoding) {
  std::vector<uint8_t> rows;
  // RLE8: an absolute run of 3 with its pad byte, a run, end of line, end of bitmap.
  ASSERT_EQ(DecodeRle(5, 2, false, {0, 3, 1, 2, 3, 0, 2, 9, 0, 0, 0, 1}, &rows), TIB_OK);
  // Each 5-pixel row is padded to 8 bytes. The second row gets no data before the end of the
  // bitmap and reads as zeros.
  EXPECT_EQ(rows, (std::vector<uint8_t>{1, 2, 3, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // An end of line right after a complete row adds nothing; a delta skips.
  ASSERT_EQ(DecodeRle(2, 3, false, {2, 7, 0, 0, 0, 2, 1, 1, 1, 5, 0, 1}, &rows), TIB_OK);
  // After the first row the position is column 0 of row 1; the delta of 1, 1 leads to column 1 of
  // row 2, where the 5 lands.
  EXPECT_EQ(rows, (std::vector<uint8_t>{7, 7, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0}));
  // RLE4: an absolute run of 3 pixels reads 2 bytes and no pad; an odd run
  // goes on at the next nibble.
  ASSERT_EQ(DecodeRle(8, 1, true, {0, 3, 0x12, 0x30, 3, 0x45, 2, 0x67, 0, 1}, &rows), TIB_OK);
  // Pixels 1, 2, 3, then 4, 5, 4, then 6, 7: the run of 3 starts in a low nibble and alternates
  // its two values.
  EXPECT_EQ(rows, (std::vector<uint8_t>{0x12, 0x34, 0x54, 0x67}));
  // Cut data.
  EXPECT_EQ(DecodeRle(4, 2, false, {4, 1}, &rows), TIB_ERROR_STREAM_END);
}

TEST(RleBmp, EncodingFollowsTheSplitter) {
  AllocRecorder rec;
  ImageHost host;
  host.image.width = 5;
  host.image.height = 2;
  TibPixelFormat f = Format(0, 8, 1, 4, false, 1);
  VectorStream s;
  TibCodecRleBmp c(&s.stream, &host.image, &f, false);
  ASSERT_EQ(c.Init(), TIB_OK);
  std::vector<uint8_t> rows = {5, 5, 5, 5, 7, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0};
  ASSERT_EQ(c.GetStream()->write(c.GetStream()->user, uint32_t(rows.size()), rows.data()), TIB_OK);
  // Four 5s become a run and the 7 a run of one; the second row is an absolute run of five with a
  // pad byte. The last row is closed by the end of bitmap alone, without an end of line.
  EXPECT_EQ(s.data, (std::vector<uint8_t>{4, 5, 1, 7, 0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 1}));
  std::vector<uint8_t> back;
  ASSERT_EQ(DecodeRle(5, 2, false, s.data, &back), TIB_OK);
  EXPECT_EQ(back, (std::vector<uint8_t>{5, 5, 5, 5, 7, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0}));
}

TEST(RleBmp, Rle4RoundTripsOddWidths) {
  std::mt19937 rng(3);
  for (uint32_t width : {1u, 3u, 9u, 31u}) {
    AllocRecorder rec;
    ImageHost host;
    host.image.width = width;
    host.image.height = 3;
    TibPixelFormat f = Format(0, 4, 1, 4, false, 1);
    // With an odd width the last low nibble stays 0, as the comparison with the decoded rows
    // expects.
    std::vector<uint8_t> rows(ImageByteSize(&f, width, 3), 0);
    for (uint32_t y = 0; y < 3; y++)
      for (uint32_t x = 0; x < width; x++) {
        uint8_t v = uint8_t(x % 7 < 4 ? 6 : rng() % 16);
        rows[BytesPerLine(&f, width) * y + x / 2] |= uint8_t(x % 2 ? v : v << 4);
      }
    VectorStream s;
    TibCodecRleBmp c(&s.stream, &host.image, &f, true);
    ASSERT_EQ(c.Init(), TIB_OK);
    ASSERT_EQ(c.GetStream()->write(c.GetStream()->user, uint32_t(rows.size()), rows.data()), TIB_OK);
    std::vector<uint8_t> back;
    ASSERT_EQ(DecodeRle(width, 3, true, s.data, &back), TIB_OK);
    EXPECT_EQ(back, rows) << width;
  }
}

// ---- TGA RLE ----

TEST(RleTga, RunsRawPacketsAndRoundTrips) {
  AllocRecorder rec;
  ImageHost host;
  host.image.width = 130;
  host.image.height = 1;
  TibPixelFormat f = Format(0, 8, 3, 0, false, 4);
  // 0xFF repeats one pixel 128 times and 0x01 brings two raw pixels, which fills the width of 130.
  VectorStream s({0xFF, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9});
  TibCodecRleTga c(&s.stream, &host.image, &f);
  ASSERT_EQ(c.Init(), TIB_OK);
  std::vector<uint8_t> rows(390);
  ASSERT_EQ(c.GetStream()->read(c.GetStream()->user, 390, rows.data()), TIB_OK);
  for (int i = 0; i < 128; i++) EXPECT_EQ(rows[3 * i + 2], 3);
  // Byte 387 is the first of pixel 129, the second raw pixel.
  EXPECT_EQ(rows[387], 7);

  // 15-bit pixels take two bytes each.
  TibPixelFormat k1 = Format(1, 0, 4, 0, false, 5, false, {1, 5, 5, 5});
  std::mt19937 rng(4);
  for (const TibPixelFormat& fmt : {f, k1, Format(0, 8, 4, 4, false, 8)}) {
    ImageHost h;
    h.image.width = 77;
    h.image.height = 5;
    std::vector<uint8_t> data(ImageByteSize(&fmt, 77, 5));
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i % 11 < 6 ? 1 : rng());
    VectorStream out;
    TibCodecRleTga enc(&out.stream, &h.image, &fmt);
    ASSERT_EQ(enc.Init(), TIB_OK);
    ASSERT_EQ(enc.GetStream()->write(enc.GetStream()->user, uint32_t(data.size()), data.data()), TIB_OK);
    VectorStream in(out.data);
    TibCodecRleTga dec(&in.stream, &h.image, &fmt);
    ASSERT_EQ(dec.Init(), TIB_OK);
    std::vector<uint8_t> back(data.size());
    ASSERT_EQ(dec.GetStream()->read(dec.GetStream()->user, uint32_t(back.size()), back.data()), TIB_OK);
    // Alignment bytes are not coded: compare the pixels.
    const uint64_t bpl = BytesPerLine(&fmt, 77), used = 77 * ((BitsPerPixel(&fmt) + 7) / 8);
    // Source rows are found at the padded line length, decoded rows directly one after another:
    // for 24-bit pixels a row has 77 * 3 = 231 used bytes.
    for (uint32_t y = 0; y < 5; y++)
      EXPECT_TRUE(std::equal(data.begin() + bpl * y, data.begin() + bpl * y + used, back.begin() + used * y))
          << Describe(fmt);
  }
}

}  // namespace
