// Row delivery and fetching: bands, planes, byte order, conversions on the
// way, alpha fills, callback and stream errors, and refused allocations.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "support/host.h"
#include "tib/pixel_format.h"
#include "tib/rows.h"

using namespace tib;
using namespace tibtest;

namespace {

// The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte 256 is
// 256 + 1 = 257, stored as 1. A band copied to a wrong offset therefore shows up in the byte
// comparisons.
std::vector<uint8_t> Ramp(size_t n, uint32_t mul = 1) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = uint8_t(i * mul + i / 251);
  return v;
}

TEST(LoadRows, BandsOfAtMostOneMebibyte) {
  // HostAlloc records only into the recorder that is current, so this must exist before the load
  // for the leak check at the end to see anything.
  AllocRecorder rec;
  ImageHost host;
  // A row is 1000 bytes, so 1048576 / 1000 = 1048 whole rows fit in a band. The 3000 rows split
  // into 1048 + 1048 + 904, and the second band starts at row 1048.
  host.Geometry(1000, 3000, Format(0, 8, 1, 1, false, 1));
  VectorStream src(Ramp(3000000));
  ASSERT_EQ(LoadImageRows(&src.stream, &host.image, nullptr, false, false), TIB_OK);
  ASSERT_EQ(host.bands.size(), 3u);
  EXPECT_EQ(host.bands[0].rows, 1048u);
  EXPECT_EQ(host.bands[1].y, 1048u);
  EXPECT_EQ(host.bands[2].rows, 904u);
  EXPECT_EQ(host.bands[2].bpl, 1000u);
  EXPECT_EQ(host.pixels, src.data);
  EXPECT_EQ(src.reads, 3u);  // one read per band
  EXPECT_TRUE(rec.live.empty());
}

TEST(LoadRows, LongRowsGoOneAtATimeAndPlanesInOrder) {
  AllocRecorder rec;
  ImageHost host;
  // One row is 2 MiB, twice the band limit. A band still carries at least one row, so two rows
  // give two bands.
  host.Geometry(2 * 1048576, 2, Format(0, 8, 1, 1, false, 1));
  VectorStream src(Ramp(4 * 1048576));
  ASSERT_EQ(LoadImageRows(&src.stream, &host.image, nullptr, false, false), TIB_OK);
  ASSERT_EQ(host.bands.size(), 2u);
  EXPECT_EQ(host.bands[1].rows, 1u);

  ImageHost planar;
  // A plane is 4 * 3 = 12 bytes, far below the band limit, yet the planes are not merged: each of
  // the three gets its own band, and y starts again at 0.
  planar.Geometry(4, 3, Format(0, 8, 3, 1, true, 3));
  VectorStream psrc(Ramp(36));
  ASSERT_EQ(LoadImageRows(&psrc.stream, &planar.image, nullptr, false, false), TIB_OK);
  ASSERT_EQ(planar.bands.size(), 3u);
  for (uint32_t p = 0; p < 3; p++) {
    EXPECT_EQ(planar.bands[p].plane, p);
    EXPECT_EQ(planar.bands[p].y, 0u);
    EXPECT_EQ(planar.bands[p].rows, 3u);
  }
  EXPECT_EQ(planar.pixels, psrc.data);
}

TEST(LoadRows, OpaqueAlphaKeepsTheFilesLittleEndianWords) {
  AllocRecorder rec;
  ImageHost host;
  host.Geometry(2, 1, Format(1, 0, 4, 1, false, 5, false, {1, 5, 5, 5}));
  VectorStream src({0x34, 0x12, 0xFF, 0x7F});  // little-endian words 0x1234, 0x7FFF
  // The alpha bit is the top bit of each 16-bit word, so 0x1234 becomes 0x9234 and 0x7FFF becomes
  // 0xFFFF. Filling the bit in the wrong byte order would change byte 0 instead of byte 1.
  ASSERT_EQ(LoadImageRows(&src.stream, &host.image, nullptr, true, true), TIB_OK);
  EXPECT_EQ(host.pixels, (std::vector<uint8_t>{0x34, 0x92, 0xFF, 0xFF}));
}

TEST(LoadRows, SixteenBitUnitsReachTheHostInItsOwnOrder) {
  AllocRecorder rec;
  // A file of big-endian samples, streamed and converted; one of
  // little-endian samples, streamed.
  for (bool convert : {false, true}) {
    ImageHost host;
    host.Geometry(2, 1, Format(0, 16, 1, 1, false, 1));
    // With a single row the flip moves nothing, so both passes must give the same bytes. Only the
    // route differs: streamed with null, through the conversion with this format.
    TibPixelFormat wanted = Format(0, 16, 1, 1, false, 1, true);  // bottom-up: a conversion
    VectorStream src({0x12, 0x34, 0xAB, 0xCD});
    ASSERT_EQ(LoadImageRows(&src.stream, &host.image, convert ? &wanted : nullptr, false, false), TIB_OK);
    // The big-endian sample 0x1234 is stored low byte first, as 0x34 0x12. The expected bytes hold
    // for a little-endian machine.
    EXPECT_EQ(host.pixels, (std::vector<uint8_t>{0x34, 0x12, 0xCD, 0xAB})) << convert;
  }
  ImageHost host;
  host.Geometry(2, 1, Format(0, 16, 1, 1, false, 1));
  VectorStream src({0x34, 0x12, 0xCD, 0xAB});
  ASSERT_EQ(LoadImageRows(&src.stream, &host.image, nullptr, true, false), TIB_OK);
  EXPECT_EQ(host.pixels, (std::vector<uint8_t>{0x34, 0x12, 0xCD, 0xAB}));
}

TEST(LoadRows, ConversionAndThePaletteRecord) {
  AllocRecorder rec;
  ImageHost host;
  host.Geometry(3, 2, Format(0, 8, 1, 4, false, 1, true));
  host.image.palette.count = 2;
  host.image.palette.format = Format(0, 8, 3, 1, false, 4);
  const uint8_t entries[6] = {1, 2, 3, 4, 5, 6};
  // The call gets only a pointer to the entries, so count and format have to be set first: two
  // entries of three bytes make the 6 bytes passed here.
  ASSERT_EQ(TibImageSetPalette(&host.image, entries), TIB_OK);
  TibPixelFormat wanted = Format(0, 8, 4, 1, false, 8);
  // Bottom-up rows of 3 indices padded to 4 bytes.
  VectorStream src({1, 0, 1, 9, 0, 0, 1, 9});
  // The last row in the file, 0 0 1, is the top one and is delivered first. Index 0 becomes 1, 2,
  // 3 and index 1 becomes 4, 5, 6, each with 255 added as alpha; the 9s are padding and must not
  // appear.
  ASSERT_EQ(LoadImageRows(&src.stream, &host.image, &wanted, false, false), TIB_OK);
  EXPECT_EQ(host.prepared.layout, 8u);
  EXPECT_EQ(host.image.pixelFormat.layout, 8u);
  EXPECT_EQ(host.pixels, (std::vector<uint8_t>{1, 2, 3, 255, 1, 2, 3, 255, 4, 5, 6, 255,  // top row
                                               4, 5, 6, 255, 1, 2, 3, 255, 4, 5, 6, 255}));
  // The palette now holds the entries in the delivered format.
  EXPECT_EQ(host.image.palette.format.layout, 8u);
  // Two entries of four channels now need 8 bytes, where the entries set above took 6.
  uint8_t pal[8];
  TibImageGetPalette(&host.image, pal);
  EXPECT_EQ(pal[7], 255);
  EXPECT_EQ(pal[4], 4);
  // The palette is a block from HostAlloc that the image still owns after the load, so it has to
  // be released before the recorder is checked.
  TibImageFree(&host.image);
  EXPECT_TRUE(rec.live.empty());
}

TEST(LoadRows, CallbackAndStreamErrors) {
  AllocRecorder rec;
  {
    ImageHost host;
    host.Geometry(2, 2, Format(0, 8, 1, 1, false, 1));
    // One begin call together with an error from prepare shows the order: begin runs first, then
    // prepare, and no band is delivered after a failure in either.
    host.prepareError = 41;
    VectorStream src(Ramp(4));
    EXPECT_EQ(LoadImageRows(&src.stream, &host.image, nullptr, false, false), 41u);
    EXPECT_TRUE(host.bands.empty());
    EXPECT_EQ(host.begins, 1u);
  }
  {
    ImageHost host;
    host.Geometry(2, 2, Format(0, 8, 1, 1, false, 1));
    host.beginError = 42;
    VectorStream src(Ramp(4));
    EXPECT_EQ(LoadImageRows(&src.stream, &host.image, nullptr, false, false), 42u);
    EXPECT_EQ(host.prepares, 0u);
  }
  {
    ImageHost host;
    host.Geometry(1000, 3000, Format(0, 8, 1, 1, false, 1));
    // HostDeliver records a band before it fails, so the refused second band is counted and the
    // third is never offered. With deliverError left at 0 the error is 55.
    host.failBandAt = 2;
    VectorStream src(Ramp(3000000));
    EXPECT_EQ(LoadImageRows(&src.stream, &host.image, nullptr, false, false), 55u);
    EXPECT_EQ(host.bands.size(), 2u);
    src.pos = 0;
    // The read counter is not reset between loads, so the failing call is given relative to it:
    // the next read fails, whatever the load above used up.
    src.readErrorAt = src.reads + 1;
    host.failBandAt = 0;
    EXPECT_EQ(LoadImageRows(&src.stream, &host.image, nullptr, false, false), 77u);
    // Cut data.
    VectorStream cut(Ramp(2999999));
    EXPECT_EQ(LoadImageRows(&cut.stream, &host.image, nullptr, false, false), TIB_ERROR_STREAM_END);
  }
  EXPECT_TRUE(rec.live.empty());
}

TEST(LoadRows, SizesBeyond32BitsAreRefusedBeforeAllocating) {
  AllocRecorder rec;
  // The recorder refuses blocks above 64 MiB, so a size check that let these geometries through
  // would not take gigabytes of real memory.
  rec.limit = 64u << 20;
  ImageHost host;
  host.Geometry(0x80000000u, 1, Format(0, 16, 4, 1, false, 7));  // a row of 16 GiB
  // The stream is empty, so a load that got as far as reading would return TIB_ERROR_STREAM_END
  // instead of the buffer errors expected here.
  VectorStream src;
  EXPECT_EQ(LoadImageRows(&src.stream, &host.image, nullptr, false, false), TIB_ERROR_BUFFER);
  TibPixelFormat wanted = Format(0, 8, 4, 1, false, 8);
  // A row is only 210000 bytes, but the whole image is 70000 * 210000 = 14.7 billion bytes, more
  // than 32 bits can hold. The conversion needs the whole image, hence the other error code.
  host.Geometry(70000, 70000, Format(0, 8, 3, 1, false, 4));
  EXPECT_EQ(LoadImageRows(&src.stream, &host.image, &wanted, false, false), TIB_ERROR_IMAGE_BUFFER);
  for (auto& [block, size] : rec.live) EXPECT_LE(size, rec.limit);
}

// Every allocation refused in turn: a band 2, a whole image 3, nothing leaks.
TEST(LoadRows, EveryRefusedAllocationIsReportedAndLeaksNothing) {
  int refused = 0;
  // Releases are counted as calls too, but HostAlloc never refuses size 0. When n falls on a
  // release, or beyond the last call, the load succeeds and the pass is skipped below.
  for (uint64_t n = 1; n <= 12; n++) {
    AllocRecorder rec;
    rec.failAt = n;
    ImageHost host;
    host.Geometry(5, 4, Format(0, 8, 3, 4, false, 4, true));
    TibPixelFormat wanted = Format(0, 8, 4, 1, false, 7);
    // A row of 5 * 3 = 15 bytes is padded to 16, so the four rows take 64 bytes.
    VectorStream src(Ramp(ImageByteSize(&host.image.pixelFormat, 5, 4)));
    TibError e = LoadImageRows(&src.stream, &host.image, &wanted, false, false);
    // This runs after failed loads as well, so the image must be left in a state that can be
    // freed.
    TibImageFree(&host.image);
    EXPECT_TRUE(rec.live.empty()) << n;
    if (e == TIB_OK) continue;
    refused++;
    EXPECT_TRUE(e == TIB_ERROR_BUFFER || e == TIB_ERROR_IMAGE_BUFFER) << n << " " << e;
  }
  EXPECT_EQ(refused, 2);  // source and converted image; the band comes from the converted block
  // Streamed from the host's stream, the band block is the only allocation.
  AllocRecorder rec;
  rec.failAt = 1;
  ImageHost host;
  host.Geometry(5, 4, Format(0, 8, 3, 4, false, 4, true));
  // The 80 bytes are more than the 64 the image needs, so the error can only come from the refused
  // block.
  VectorStream src(Ramp(80));
  EXPECT_EQ(LoadImageRows(&src.stream, &host.image, nullptr, false, false), TIB_ERROR_BUFFER);
  EXPECT_TRUE(host.bands.empty());
}

TEST(SaveRows, StreamedWithoutAWholeImageBuffer) {
  AllocRecorder rec;
  ImageHost host;
  host.Geometry(3, 2, Format(0, 16, 1, 1, false, 1));
  host.pixels = {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0x01, 0x00, 0x03, 0x02, 0x05, 0x04};
  VectorStream dst;
  // Big-endian file units from the host's little-endian ones.
  ASSERT_EQ(SaveImageRows(&dst.stream, &host.image, &host.image.pixelFormat, false), TIB_OK);
  EXPECT_EQ(dst.data, (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05}));
  EXPECT_EQ(rec.calls, 2u);  // the band block, then its release
  VectorStream le;
  // A null format saves in the image's own format, and with little-endian file units the bytes
  // pass through unchanged.
  ASSERT_EQ(SaveImageRows(&le.stream, &host.image, nullptr, true), TIB_OK);
  EXPECT_EQ(le.data, host.pixels);
}

TEST(SaveRows, ConvertedWithSwappedUnits) {
  AllocRecorder rec;
  ImageHost host;
  host.Geometry(2, 2, Format(0, 8, 4, 1, false, 7));
  host.pixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 0};
  // 1, 5, 5, 5 little-endian words, bottom-up, rows padded to 4 bytes.
  TibPixelFormat file = Format(1, 0, 4, 4, false, 5, true, {1, 5, 5, 5});
  VectorStream dst;
  // The bottom row goes first. Its pixel 0, 0, 255, 255 becomes alpha bit 1 and 31 in the low five
  // bits, 0x801F, written as 0x1F 0x80. In the top row, 255, 0, 0, 255 gives 0x8000 + (31 << 10) =
  // 0xFC00.
  ASSERT_EQ(SaveImageRows(&dst.stream, &host.image, &file, true), TIB_OK);
  EXPECT_EQ(dst.data, (std::vector<uint8_t>{0x1F, 0x80, 0xFF, 0x7F, 0x00, 0xFC, 0xE0, 0x83}));
  EXPECT_TRUE(rec.live.empty());
}

TEST(SaveRows, FetchAndWriteErrorsAndRefusedBuffers) {
  AllocRecorder rec;
  ImageHost host;
  host.Geometry(2, 2, Format(0, 8, 4, 1, false, 7));
  host.pixels.assign(16, 1);
  host.failBandAt = 1;
  VectorStream dst;
  EXPECT_EQ(SaveImageRows(&dst.stream, &host.image, nullptr, false), 56u);
  host.failBandAt = 0;
  // The fetch above failed before anything was written, so the first write on dst is still to come
  // and 1 hits it.
  dst.writeErrorAt = 1;
  EXPECT_EQ(SaveImageRows(&dst.stream, &host.image, nullptr, false), 77u);
  TibPixelFormat file = Format(0, 8, 3, 1, false, 4);
  std::set<TibError> seen;
  for (uint64_t n = 1; n <= 3; n++) {
    // The recorder's count runs on through the whole test, so the refused call is chosen relative
    // to it: the n-th from here.
    rec.failAt = rec.calls + n;
    VectorStream out;
    seen.insert(SaveImageRows(&out.stream, &host.image, &file, false));
  }
  // TIB_OK is not in the set, so all three runs failed: a converting save makes at least three
  // allocations, and two of them share an error code.
  EXPECT_EQ(seen, (std::set<TibError>{TIB_ERROR_BUFFER, TIB_ERROR_IMAGE_BUFFER}));
  EXPECT_TRUE(rec.live.empty());
}

TEST(ByteOrder, UnitsByFormat) {
  // The unit is the size of the word that has to be swapped. Packed pixels count as a whole: 1 + 5
  // + 5 + 5 = 16 bits give 2, four 4-bit channels also give 2, while 23 or 15 bits give 0.
  // Channels of 8 bits are plain bytes and give 0 even when the pixel has 16 bits. Planar 4-bit
  // samples no longer form a word, so they give 0 too.
  struct Case {
    TibPixelFormat f;
    uint32_t unit;
  } cases[] = {
      {Format(1, 0, 4, 1, false, 5, false, {1, 5, 5, 5}), 2},
      {Format(1, 0, 4, 1, false, 5, false, {8, 8, 8, 8 + 0}), 4},
      {Format(1, 0, 3, 1, false, 3, false, {8, 8, 7}), 0},
      {Format(0, 16, 3, 1, true, 3), 2},
      {Format(0, 32, 1, 1, false, 1), 4},
      {Format(0, 4, 4, 1, false, 7), 2},
      {Format(0, 4, 4, 1, true, 7), 0},
      {Format(0, 8, 2, 1, false, 2), 0},
      {Format(0, 5, 3, 1, false, 3), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ByteOrderUnit(&c.f), c.unit) << Describe(c.f);
}

}  // namespace
