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

const std::vector<uint8_t>& Png() {
  static const std::vector<uint8_t> f = MakeFile("convert -size 61x37 plasma:fractal -depth 8 -define png:color-type=6 $OUT", ".png");
  return f;
}
const std::vector<uint8_t>& Gif() {
  static const std::vector<uint8_t> f = MakeFile("convert -size 61x37 plasma:fractal -colors 200 $OUT", ".gif");
  return f;
}
const std::vector<uint8_t>& Jpeg(int which) {
  static const std::vector<uint8_t> f[3] = {
      MakeFile("convert -size 61x37 plasma:fractal -sampling-factor 2x2 $OUT", ".jpg"),
      MakeFile("convert -size 61x37 plasma:fractal -sampling-factor 1x1 $OUT", ".jpg"),
      MakeFile("convert -size 61x37 plasma:fractal -colorspace gray $OUT", ".jpg")};
  return f[which];
}

TEST(Dispatch, NamesDecideBeforeHeaders) {
  ASSERT_FALSE(Gif().empty());
  VectorStream gif(Gif()), png(Png()), jpeg(Jpeg(0));
  EXPECT_EQ(TibUtilGetFileFormat("picture.PNG", &gif.stream), TIB_FORMAT_PNG);
  EXPECT_EQ(TibUtilGetFileFormat("picture.gif.bak", nullptr), TIB_FORMAT_GIF);
  EXPECT_EQ(TibUtilGetFileFormat("x.jfif", nullptr), TIB_FORMAT_JPEG);
  EXPECT_EQ(TibUtilGetFileFormat("x.jpe", nullptr), TIB_FORMAT_JPEG);
  EXPECT_EQ(TibUtilGetFileFormat(nullptr, &gif.stream), TIB_FORMAT_GIF);
  EXPECT_EQ(TibUtilGetFileFormat("noname", &png.stream), TIB_FORMAT_PNG);
  EXPECT_EQ(TibUtilGetFileFormat(nullptr, &jpeg.stream), TIB_FORMAT_JPEG);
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
    ASSERT_EQ(TibImageLoad(format, &s.stream, &host.image, 1, nullptr), TIB_OK) << format;
    EXPECT_EQ(host.image.width, 61u);
    EXPECT_EQ(host.image.height, 37u);
    EXPECT_EQ(host.begins + host.prepares, 0u);
    EXPECT_TRUE(host.bands.empty());
    EXPECT_EQ(host.image.info.loadedFormat, uint32_t(format) + 1);
    TibImageFree(&host.image);
    EXPECT_TRUE(rec.live.empty());
  }
  // The JPEG's chroma subsampling.
  AllocRecorder rec;
  ImageHost host;
  VectorStream s(Jpeg(0));
  ASSERT_EQ(TibImageLoad(TIB_FORMAT_JPEG, &s.stream, &host.image, 1, nullptr), TIB_OK);
  EXPECT_EQ(host.image.info.formatData[0], 4);
  EXPECT_EQ(host.image.info.formatData[1], 2);
  EXPECT_EQ(host.image.info.formatData[2], 0);
  TibImageFree(&host.image);
}

// Saves the host's rows and returns the file.
std::vector<uint8_t> Save(TibFormat format, ImageHost& host, TibError* error) {
  VectorStream out;
  *error = TibImageSave(format, &out.stream, &host.image, nullptr);
  return out.data;
}

TEST(Savers, EmptyImagesAndCrossFormatFields) {
  AllocRecorder rec;
  ImageHost host;
  host.image.pixelFormat = Format(0, 8, 3, 1, false, 3);
  TibError e;
  host.image.width = 0;
  host.image.height = 5;
  Save(TIB_FORMAT_PNG, host, &e);
  EXPECT_EQ(e, TIB_ERROR_SIZE);
  // A JPEG's J:a:b bytes are not a PNG's interlace flag.
  Loaded jpeg = LoadBytes(TIB_FORMAT_JPEG, Jpeg(0));
  ASSERT_EQ(jpeg.error, TIB_OK);
  host.Geometry(jpeg.width, jpeg.height, jpeg.format);
  host.pixels = jpeg.pixels;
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
  host.pixels = {0xF0, 0x0F};
  std::vector<uint8_t> gif = Save(TIB_FORMAT_GIF, host, &e);
  ASSERT_EQ(e, TIB_OK);
  EXPECT_EQ(gif[10], 0x80);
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
  auto find = [&](const char* type) {
    for (size_t i = 8; i + 8 <= png.size();) {
      uint32_t n = uint32_t(png[i]) << 24 | png[i + 1] << 16 | png[i + 2] << 8 | png[i + 3];
      if (std::equal(type, type + 4, png.begin() + long(i) + 4)) return std::vector<uint8_t>(png.begin() + long(i) + 8, png.begin() + long(i) + 8 + n);
      i += 12 + n;
    }
    return std::vector<uint8_t>();
  };
  std::vector<uint8_t> idat = find("IDAT"), rows(10);
  uLongf size = rows.size();
  ASSERT_EQ(uncompress(rows.data(), &size, idat.data(), idat.size()), Z_OK);
  EXPECT_EQ(rows[0], 1);  // sub on the first row
  EXPECT_EQ(rows[5], 0);  // an all-zero row: every filter ties at best, none wins
  std::vector<uint8_t> phys = find("pHYs");
  ASSERT_EQ(phys.size(), 9u);
  EXPECT_EQ(uint32_t(phys[0]) << 24 | phys[1] << 16 | phys[2] << 8 | phys[3], 2835u);
  EXPECT_EQ(phys[8], 1);
  host.pixels.assign(8, 0);
  png = Save(TIB_FORMAT_PNG, host, &e);
  idat = find("IDAT");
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
    tib::SetFastPathsEnabled(true);
    ASSERT_EQ(fast.error, TIB_OK) << i;
    EXPECT_EQ(fast.pixels, scalar.pixels) << i;
  }
  // The kernels alone on random input, at every length.
  std::mt19937 rng(11);
  for (int round = 0; round < 500; round++) {
    int32_t coef[64];
    for (int32_t& c : coef) c = rng() % 4 ? 0 : int32_t(rng() % 16384) - 8192;
    uint8_t a[64], b[64];
    tib::InverseDct(coef, a, 8);
    tib::InverseDctScalar(coef, b, 8);
    ASSERT_EQ(std::vector<uint8_t>(a, a + 64), std::vector<uint8_t>(b, b + 64)) << round;
  }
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
    for (uint64_t n = 1; n < 40; n++) {
      AllocRecorder rec;
      rec.failAt = n;
      ImageHost host;
      VectorStream s(*file);
      TibError e = TibImageLoad(format, &s.stream, &host.image, 0, &bgra);
      TibImageFree(&host.image);
      EXPECT_TRUE(rec.live.empty()) << format << " " << n;
      if (e) {
        refused++;
        EXPECT_TRUE(e == TIB_ERROR_BUFFER || e == TIB_ERROR_IMAGE_BUFFER || e == rec.failure) << format << " " << e;
      }
    }
    EXPECT_GT(refused, 2) << format;
  }
}

}  // namespace
