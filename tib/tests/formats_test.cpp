// The GIF, PNG and JPEG formats through the interface: dispatch, header
// loads, saver choices, the vector paths against the scalar ones, and
// every allocation refused in turn.
#include <gtest/gtest.h>

#include <random>
#include <zlib.h>

#include "support/files.h"
#include "support/host.h"
#include "tib/codecs/jpeg_kernels.h"
#include "tib/convert.h"
#include "tib/pixel_format.h"

using namespace tibtest;

namespace {

// The command runs once, on the first call, and later calls return the same bytes, so the tests
// may keep pointers to them. The plasma is random, so tests compare one decode with another and
// not with fixed pixels. Neither 61 nor 37 is a multiple of 8, which gives the JPEG files partial
// blocks at the right and bottom edges.
const std::vector<uint8_t>& Png() {
  static const std::vector<uint8_t> f = MakeFile("convert -size 61x37 plasma:fractal -depth 8 -define png:color-type=6 $OUT", ".png");
  return f;
}
const std::vector<uint8_t>& Gif() {
  static const std::vector<uint8_t> f = MakeFile("convert -size 61x37 plasma:fractal -colors 200 $OUT", ".gif");
  return f;
}
// Index 0 has chroma halved in both directions, 1 has full chroma and 2 is grey. The first call
// makes all three whichever is asked for, and the index must be 0 to 2, as nothing checks it.
const std::vector<uint8_t>& Jpeg(int which) {
  static const std::vector<uint8_t> f[3] = {
      MakeFile("convert -size 61x37 plasma:fractal -sampling-factor 2x2 $OUT", ".jpg"),
      MakeFile("convert -size 61x37 plasma:fractal -sampling-factor 1x1 $OUT", ".jpg"),
      MakeFile("convert -size 61x37 plasma:fractal -colorspace gray $OUT", ".jpg")};
  return f[which];
}

TEST(Dispatch, NamesDecideBeforeHeaders) {
  // A GIF without bytes would leave the header checks nothing to recognise, so the test stops
  // here.
  ASSERT_FALSE(Gif().empty());
  VectorStream gif(Gif()), png(Png()), jpeg(Jpeg(0));
  // The name wins although the stream holds a GIF, and its extension matches in upper case too.
  EXPECT_EQ(TibUtilGetFileFormat("picture.PNG", &gif.stream), TIB_FORMAT_PNG);
  // A known extension counts even when another one follows it, and no stream is needed once the
  // name has decided.
  EXPECT_EQ(TibUtilGetFileFormat("picture.gif.bak", nullptr), TIB_FORMAT_GIF);
  EXPECT_EQ(TibUtilGetFileFormat("x.jfif", nullptr), TIB_FORMAT_JPEG);
  EXPECT_EQ(TibUtilGetFileFormat("x.jpe", nullptr), TIB_FORMAT_JPEG);
  EXPECT_EQ(TibUtilGetFileFormat(nullptr, &gif.stream), TIB_FORMAT_GIF);
  EXPECT_EQ(TibUtilGetFileFormat("noname", &png.stream), TIB_FORMAT_PNG);
  EXPECT_EQ(TibUtilGetFileFormat(nullptr, &jpeg.stream), TIB_FORMAT_JPEG);
  // Neither the name nor forty bytes of 7 match a format, so the answer is -1 and not a default.
  VectorStream junk(std::vector<uint8_t>(40, 7));
  EXPECT_EQ(TibUtilGetFileFormat("noname", &junk.stream), -1);
}

TEST(HeaderLoads, FillTheRecordWithoutCallingTheHost) {
  for (auto [format, file] : {std::pair<TibFormat, const std::vector<uint8_t>*>{TIB_FORMAT_PNG, &Png()},
                              {TIB_FORMAT_GIF, &Gif()},
                              {TIB_FORMAT_JPEG, &Jpeg(0)}}) {
    AllocRecorder rec;
    ImageHost host;
    VectorStream s(*file);
    // The fourth argument, 1, asks for the header only: size and info are filled in, but no begin,
    // prepare or row delivery reaches the host.
    ASSERT_EQ(TibImageLoad(format, &s.stream, &host.image, 1, nullptr), TIB_OK) << format;
    EXPECT_EQ(host.image.width, 61u);
    EXPECT_EQ(host.image.height, 37u);
    EXPECT_EQ(host.begins + host.prepares, 0u);
    EXPECT_TRUE(host.bands.empty());
    // The format is stored plus one, which leaves 0 for a record that no loader has filled. The
    // PNG saver below depends on that difference.
    EXPECT_EQ(host.image.info.loadedFormat, uint32_t(format) + 1);
    TibImageFree(&host.image);
    EXPECT_TRUE(rec.live.empty());
  }
  // The JPEG's chroma subsampling.
  AllocRecorder rec;
  ImageHost host;
  VectorStream s(Jpeg(0));
  ASSERT_EQ(TibImageLoad(TIB_FORMAT_JPEG, &s.stream, &host.image, 1, nullptr), TIB_OK);
  // Sampling of 2x2 is written 4:2:0: of four pixels across, two chroma samples in the first row
  // and none of their own in the second.
  EXPECT_EQ(host.image.info.formatData[0], 4);
  EXPECT_EQ(host.image.info.formatData[1], 2);
  EXPECT_EQ(host.image.info.formatData[2], 0);
  TibImageFree(&host.image);
}

// Saves the host's rows and returns the file.
std::vector<uint8_t> Save(TibFormat format, ImageHost& host, TibError* error) {
  VectorStream out;
  *error = TibImageSave(format, &out.stream, &host.image, nullptr);
  // The bytes come back whether or not the save worked, so a caller has to look at the error
  // before using them.
  return out.data;
}

TEST(Savers, EmptyImagesAndCrossFormatFields) {
  AllocRecorder rec;
  ImageHost host;
  // The arguments of Format run kind, depth, channels, row alignment, planar and layout, then
  // optionally bottom-up and a depth for each channel.
  host.image.pixelFormat = Format(0, 8, 3, 1, false, 3);
  TibError e;
  host.image.width = 0;
  host.image.height = 5;
  Save(TIB_FORMAT_PNG, host, &e);
  EXPECT_EQ(e, TIB_ERROR_SIZE);
  // A JPEG's J:a:b bytes are not a PNG's interlace flag.
  Loaded jpeg = LoadBytes(TIB_FORMAT_JPEG, Jpeg(0));
  ASSERT_EQ(jpeg.error, TIB_OK);
  // The host takes over the decoded JPEG's size, format and pixels, so that the same picture can
  // be saved as a PNG.
  host.Geometry(jpeg.width, jpeg.height, jpeg.format);
  host.pixels = jpeg.pixels;
  // These are the values a header load gives for this JPEG. The loadedFormat set below marks them
  // as belonging to JPEG, and the PNG saver then passes over them.
  host.image.info.formatData[0] = 4;
  host.image.info.formatData[1] = 2;
  host.image.info.loadedFormat = TIB_FORMAT_JPEG + 1;
  std::vector<uint8_t> png = Save(TIB_FORMAT_PNG, host, &e);
  EXPECT_EQ(e, TIB_OK);
  Loaded back = LoadBytes(TIB_FORMAT_PNG, png);
  EXPECT_EQ(back.error, TIB_OK);
  // The same bytes set by the host do mean interlaced: refused.
  host.image.info.loadedFormat = 0;
  Save(TIB_FORMAT_PNG, host, &e);
  EXPECT_EQ(e, TIB_ERROR_UNSUPPORTED);
}

TEST(Savers, GifTwoColoursAndPngFiltersAndResolution) {
  AllocRecorder rec;
  ImageHost host;
  TibError e;
  // A 1-bit image: minimum code size 2, a table of two entries.
  host.Geometry(8, 2, Format(0, 1, 1, 1, false, 1));
  // Eight 1-bit pixels fill one byte, so with alignment 1 the two rows are two bytes.
  host.pixels = {0xF0, 0x0F};
  std::vector<uint8_t> gif = Save(TIB_FORMAT_GIF, host, &e);
  ASSERT_EQ(e, TIB_OK);
  // The top bit says that a global colour table follows. The low three bits are 0, and the table
  // has 2^(0+1) = 2 entries.
  EXPECT_EQ(gif[10], 0x80);
  // The offsets add up as 13 bytes of signature and screen descriptor, 2 * 3 bytes of colours and
  // 10 bytes of image descriptor, so the code size is byte 29. GIF allows no code size below 2,
  // even for 1-bit pixels.
  EXPECT_EQ(gif[13 + 6 + 10], 2);  // screen, 2 entries, descriptor, then the code size
  Loaded back = LoadBytes(TIB_FORMAT_GIF, gif);
  ASSERT_EQ(back.error, TIB_OK);
  EXPECT_EQ(back.format.depth, 1);

  // PNG filters: an all-zero row takes none, a first row of equal grey
  // bytes takes sub (Paeth ties with it but comes later).
  host.Geometry(4, 2, Format(0, 8, 1, 1, false, 1));
  host.pixels = {9, 9, 9, 9, 0, 0, 0, 0};
  host.image.info.xResolution = host.image.info.yResolution = 72;
  host.image.info.resolutionUnit = 3;
  std::vector<uint8_t> png = Save(TIB_FORMAT_PNG, host, &e);
  ASSERT_EQ(e, TIB_OK);
  // Chunks start after the 8-byte signature. Each has 4 bytes of length, 4 of type, the data and a
  // 4-byte checksum, hence the step of 12 + n. The result is a copy of the first match's data, or
  // empty when the type is absent.
  auto find = [&](const char* type) {
    for (size_t i = 8; i + 8 <= png.size();) {
      uint32_t n = uint32_t(png[i]) << 24 | png[i + 1] << 16 | png[i + 2] << 8 | png[i + 3];
      if (std::equal(type, type + 4, png.begin() + long(i) + 4)) return std::vector<uint8_t>(png.begin() + long(i) + 8, png.begin() + long(i) + 8 + n);
      i += 12 + n;
    }
    return std::vector<uint8_t>();
  };
  // Ten bytes hold two rows of one filter byte and four grey bytes, which puts the filter bytes at
  // 0 and 5. Only the first IDAT is inflated, so the test relies on the image fitting in one
  // chunk.
  std::vector<uint8_t> idat = find("IDAT"), rows(10);
  uLongf size = rows.size();
  ASSERT_EQ(uncompress(rows.data(), &size, idat.data(), idat.size()), Z_OK);
  // Sub turns 9 9 9 9 into 9 0 0 0, and so does Paeth, since nothing lies above the row. None and
  // up leave 9 9 9 9, and average gives 9 5 5 5.
  EXPECT_EQ(rows[0], 1);  // sub on the first row
  EXPECT_EQ(rows[5], 0);  // an all-zero row: every filter ties at best, none wins
  std::vector<uint8_t> phys = find("pHYs");
  ASSERT_EQ(phys.size(), 9u);
  // At 72 per inch the density is 72 / 0.0254 = 2834.6 per metre, rounded to 2835. The ninth byte,
  // 1, names the metre as the unit.
  EXPECT_EQ(uint32_t(phys[0]) << 24 | phys[1] << 16 | phys[2] << 8 | phys[3], 2835u);
  EXPECT_EQ(phys[8], 1);
  // With the first row zero as well, sub gains nothing there, and both filter bytes must be 0.
  host.pixels.assign(8, 0);
  png = Save(TIB_FORMAT_PNG, host, &e);
  idat = find("IDAT");
  // uncompress reads the capacity from size and overwrites it with the length, so it is set again
  // before the second call.
  size = rows.size();
  ASSERT_EQ(uncompress(rows.data(), &size, idat.data(), idat.size()), Z_OK);
  EXPECT_EQ(rows[0], 0);
  EXPECT_EQ(rows[5], 0);
}

TEST(VectorPaths, DecodeTheSameBytesAsTheScalarOnes) {
  const std::vector<uint8_t>* files[] = {&Jpeg(0), &Jpeg(1), &Jpeg(2), &Png()};
  const TibFormat formats[] = {TIB_FORMAT_JPEG, TIB_FORMAT_JPEG, TIB_FORMAT_JPEG, TIB_FORMAT_PNG};
  for (int i = 0; i < 4; i++) {
    tib::SetFastPathsEnabled(true);
    Loaded fast = LoadBytes(formats[i], *files[i]);
    tib::SetFastPathsEnabled(false);
    Loaded scalar = LoadBytes(formats[i], *files[i]);
    // The switch keeps its value after the call. It is turned on again before the ASSERT, which
    // could otherwise leave the test with the vector paths off for those that follow.
    tib::SetFastPathsEnabled(true);
    ASSERT_EQ(fast.error, TIB_OK) << i;
    EXPECT_EQ(fast.pixels, scalar.pixels) << i;
  }
  // The kernels alone on random input, at every length.
  std::mt19937 rng(11);
  // The fixed seed gives the same numbers on each run, so a failing round can be repeated.
  for (int round = 0; round < 500; round++) {
    int32_t coef[64];
    // About three in four coefficients are zero and the rest lie in -8192..8191. The cast comes
    // before the subtraction because an unsigned difference would wrap.
    for (int32_t& c : coef) c = rng() % 4 ? 0 : int32_t(rng() % 16384) - 8192;
    uint8_t a[64], b[64];
    tib::InverseDct(coef, a, 8);
    tib::InverseDctScalar(coef, b, 8);
    // ASSERT stops at the first differing block, where EXPECT could report up to 500 of them.
    ASSERT_EQ(std::vector<uint8_t>(a, a + 64), std::vector<uint8_t>(b, b + 64)) << round;
  }
  // Lengths at and beside 8 and 16 give a kernel that works in such groups exact fits, leftovers
  // and rows shorter than a group.
  for (uint32_t n : {1u, 7u, 8u, 15u, 16u, 17u, 100u}) {
    std::vector<uint8_t> y(n), cb(n), cr(n), a(4 * n), b(4 * n);
    for (uint32_t i = 0; i < n; i++) y[i] = uint8_t(rng()), cb[i] = uint8_t(rng()), cr[i] = uint8_t(rng());
    tib::YccToBgra(y.data(), cb.data(), cr.data(), a.data(), n);
    tib::YccToBgraScalar(y.data(), cb.data(), cr.data(), b.data(), n);
    EXPECT_EQ(a, b) << n;
    tib::YccToBgraHalf(y.data(), cb.data(), cr.data(), a.data(), n);
    tib::YccToBgraHalfScalar(y.data(), cb.data(), cr.data(), b.data(), n);
    EXPECT_EQ(a, b) << n;
  }
}

TEST(Allocation, EveryRefusalIsReportedAndLeaksNothing) {
  TibPixelFormat bgra = Format(0, 8, 4, 1, false, 8);
  for (auto [format, file] : {std::pair<TibFormat, const std::vector<uint8_t>*>{TIB_FORMAT_PNG, &Png()},
                              {TIB_FORMAT_GIF, &Gif()},
                              {TIB_FORMAT_JPEG, &Jpeg(0)}}) {
    int refused = 0;
    // Each turn refuses the n-th allocation. Once n is past the number of allocations a load
    // makes, the load succeeds, and the block check still applies.
    for (uint64_t n = 1; n < 40; n++) {
      AllocRecorder rec;
      rec.failAt = n;
      ImageHost host;
      VectorStream s(*file);
      TibError e = TibImageLoad(format, &s.stream, &host.image, 0, &bgra);
      // The record is freed after a failed load just as after a good one, since a failure may
      // leave blocks in it.
      TibImageFree(&host.image);
      EXPECT_TRUE(rec.live.empty()) << format << " " << n;
      if (e) {
        refused++;
        // A refusal shows up as one of the two buffer errors or as the host's own failure code
        // passed through.
        EXPECT_TRUE(e == TIB_ERROR_BUFFER || e == TIB_ERROR_IMAGE_BUFFER || e == rec.failure) << format << " " << e;
      }
    }
    // Without this count the loop would also pass if no load ever met a refusal.
    EXPECT_GT(refused, 2) << format;
  }
}

}  // namespace

namespace {

TEST(Icons, SavingIndexTwoIntoANewFileWritesThreeEntries) {
  AllocRecorder rec;
  ImageHost host;
  host.Geometry(16, 16, Format(0, 8, 4, 1, false, 8));
  host.pixels.assign(16 * 16 * 4, 200);
  // The index is the entry's place in the directory, so index 2 in an empty file needs slots 0, 1
  // and 2.
  host.image.info.wantedIndex = 2;
  host.image.info.compression = 1;  // a bitmap entry
  VectorStream out;
  ASSERT_EQ(TibImageSave(TIB_FORMAT_ICO, &out.stream, &host.image, nullptr), TIB_OK);
  // A 6-byte header and three 16-byte slots make 54 bytes, the least that the reads below need.
  ASSERT_GE(out.data.size(), 54u);
  EXPECT_EQ(out.data[4], 3);
  // The empty slots before it are zero; the entry's data follows the directory.
  for (size_t i = 6; i < 6 + 32; i++) EXPECT_EQ(out.data[i], 0) << i;
  const uint8_t* slot = out.data.data() + 6 + 32;
  // Within a slot the data size is at byte 8 and the file offset at byte 12, both low byte first.
  uint32_t size = slot[8] | slot[9] << 8 | slot[10] << 16 | uint32_t(slot[11]) << 24;
  uint32_t offset = slot[12] | slot[13] << 8 | slot[14] << 16 | uint32_t(slot[15]) << 24;
  EXPECT_EQ(offset, 6u + 48u);
  EXPECT_EQ(size, out.data.size() - offset);
  // Another entry written into the same file at index 0 goes behind it.
  host.image.info.wantedIndex = 0;
  host.image.info.subImageCount = 3;
  // Rewinding makes the second save meet the existing header and directory at the start of the
  // stream.
  out.pos = 0;
  ASSERT_EQ(TibImageSave(TIB_FORMAT_ICO, &out.stream, &host.image, nullptr), TIB_OK);
  EXPECT_EQ(out.data[4], 3);
  // Slot 0 starts at byte 6, so its offset field is at 6 + 12 = 18.
  uint32_t first = out.data[18] | out.data[19] << 8 | out.data[20] << 16 | uint32_t(out.data[21]) << 24;
  EXPECT_EQ(first, 6u + 48u + size);
  // Slot 1 was never written, so only 0 and 2 can be loaded.
  for (uint32_t index : {0u, 2u}) {
    AllocRecorder r;
    ImageHost back;
    back.image.info.wantedIndex = index;
    VectorStream in(out.data);
    ASSERT_EQ(TibImageLoad(TIB_FORMAT_ICO, &in.stream, &back.image, 0, nullptr), TIB_OK) << index;
    EXPECT_EQ(back.image.info.subImageCount, 3u);
    TibImageFree(&back.image);
  }
}

TEST(Bitmaps, RunLengthRowsThatGrowAreWrittenPlain) {
  AllocRecorder rec;
  ImageHost host;
  host.Geometry(16, 4, Format(0, 8, 1, 4, false, 1, true));
  // Noise: every run of the coder is longer than the plain rows.
  for (int i = 0; i < 64; i++) host.pixels.push_back(uint8_t(i * 37 % 251));
  VectorStream out;
  // The values i * 37 % 251 run 0, 37, 74 and so on. Neighbours are never equal, which leaves the
  // coder no run to shorten.
  ASSERT_EQ(TibImageSave(TIB_FORMAT_BMP, &out.stream, &host.image, nullptr), TIB_OK);
  // The compression field follows 14 bytes of file header and 16 of the info header, at byte 30.
  EXPECT_EQ(out.data[30], 0);  // compression rewritten as none
  Loaded back = LoadBytes(TIB_FORMAT_BMP, out.data);
  ASSERT_EQ(back.error, TIB_OK);
  // Flat rows shrink: RLE8.
  host.pixels.assign(64, 7);
  VectorStream flat;
  ASSERT_EQ(TibImageSave(TIB_FORMAT_BMP, &flat.stream, &host.image, nullptr), TIB_OK);
  EXPECT_EQ(flat.data[30], 1);
  // The size in the file header has to be that of the shortened file. Its two low bytes are enough
  // for 64 pixels.
  EXPECT_EQ(flat.data[2] | flat.data[3] << 8, int(flat.data.size()));
  EXPECT_EQ(LoadBytes(TIB_FORMAT_BMP, flat.data).pixels, std::vector<uint8_t>(64, 7));
}

// Headers that claim huge images load no further than the host allows.
TEST(Damage, HugeSizesUnderAOneMebibyteAllocator) {
  // 0x60, 0xEA is 60000 low byte first and 0x75, 0x30 is 30000 high byte first. The BMP claims
  // 60000 * 180000 = 10.8e9 bytes of pixels, more than 32 bits can count, and the file brings next
  // to none of them.
  const std::vector<uint8_t> files[] = {
      // BMP 60000 x 60000 at 24 bits.
      {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 0x60, 0xEA, 0, 0, 0x60, 0xEA, 0, 0, 1, 0, 24, 0,
       0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      // TGA 65535 x 65535 at 32 bits.
      {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 32, 8},
      // PSD 30000 x 30000 RGB, raw.
      {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0x75, 0x30, 0, 0, 0x75, 0x30, 0, 8, 0, 3, 0, 0, 0, 0,
       0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  const TibFormat formats[] = {TIB_FORMAT_BMP, TIB_FORMAT_TGA, TIB_FORMAT_PSD};
  TibPixelFormat bgra = Format(0, 8, 4, 1, false, 8);
  // Each file is tried without a wanted format and with one, so that a load with conversion is
  // held to the limit too.
  const TibPixelFormat* wants[2] = {nullptr, &bgra};
  for (int i = 0; i < 3; i++) {
    for (const TibPixelFormat* wanted : wants) {
      AllocRecorder rec;
      rec.limit = 1u << 20;
      ImageHost host;
      VectorStream s(files[i]);
      TibError e = TibImageLoad(formats[i], &s.stream, &host.image, 0, wanted);
      EXPECT_NE(e, TIB_OK) << i;
      // This has to come before the free, which empties the list of live blocks.
      for (auto& [block, size] : rec.live) EXPECT_LE(size, rec.limit);
      TibImageFree(&host.image);
      EXPECT_TRUE(rec.live.empty()) << i;
    }
  }
}

}  // namespace
