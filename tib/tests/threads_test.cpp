// Separate image records loaded, converted and inflated on separate
// threads at once.
#include <gtest/gtest.h>

#include <thread>

#include "support/files.h"
#include "support/host.h"
#include "tib/pixel_format.h"
#include "tib/rows.h"
#include "tib/zlib_stream.h"

using namespace tib;
using namespace tibtest;

namespace {

// Each of the four threads owns its AllocRecorder, host, streams and buffers and shares only plain
// and packed, which are no longer written once the threads start.
TEST(Threads, LoadsConversionsAndInflationRunSideBySide) {
  std::vector<uint8_t> plain(200000);
  // Both divisions bind tighter than the xor: i = 1000 gives 247 ^ 1 = 246.
  for (size_t i = 0; i < plain.size(); i++) plain[i] = uint8_t(i % 251 ^ i / 977);
  VectorStream packedStream;
  ASSERT_EQ(TibEncodeZlib(&packedStream.stream, plain.data(), uint32_t(plain.size()), 0, 0), TIB_OK);
  const std::vector<uint8_t> packed = packedStream.data;

  // Initialising here, on one thread, means no worker has to be the first to fill the process-wide
  // format table and options.
  TibLibInit();
  // Each thread writes only its own element, and the elements are read after the joins, so they
  // need no lock.
  bool ok[4] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    // t is captured by value because the loop changes it while the threads run; the locals
    // captured by reference outlive the threads through the joins.
    threads.emplace_back([&, t] {
      AllocRecorder rec;
      bool good = true;
      for (int round = 0; round < 20 && good; round++) {
        ImageHost host;
        // The width differs per thread. For t = 1 a source row is 65 * 3 = 195 bytes padded to
        // 196, while the wanted grey rows are unpadded, 65 * 33 = 2145 bytes in all.
        host.image.width = 64 + t;
        host.image.height = 33;
        host.image.pixelFormat = Format(0, 8, 3, 4, false, 4, true);
        std::vector<uint8_t> rows(ImageByteSize(&host.image.pixelFormat, host.image.width, 33));
        for (size_t i = 0; i < rows.size(); i++) rows[i] = uint8_t(i * (t + 1));
        VectorStream src(rows);
        TibPixelFormat wanted = Format(0, 8, 1, 1, false, 1);
        good = LoadImageRows(&src.stream, &host.image, &wanted, false, false) == TIB_OK &&
               host.pixels.size() == size_t(host.image.width) * 33;
        // TibDecodeZlib does not bound its output, so the buffer must have the full plain size
        // beforehand.
        std::vector<uint8_t> out(plain.size());
        VectorStream in(packed);
        good = good && TibDecodeZlib(out.data(), &in.stream, uint32_t(packed.size())) == TIB_OK && out == plain;
        // The record is freed before the recorder is checked, and also after a failed load, since
        // its blocks come from alloc.
        TibImageFree(&host.image);
        good = good && rec.live.empty();
      }
      ok[t] = good;
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; t++) EXPECT_TRUE(ok[t]) << t;
}

// Loads done on one thread give the reference pixels, which every later load on the four threads
// must match exactly.
TEST(Threads, FormatsLoadOnFourThreads) {
  const std::vector<uint8_t> files[3] = {
      MakeFile("convert -size 90x60 plasma:fractal -depth 8 $OUT", ".png"),
      MakeFile("convert -size 90x60 plasma:fractal -colors 64 -interlace GIF $OUT", ".gif"),
      MakeFile("convert -size 90x60 plasma:fractal -sampling-factor 2x2 $OUT", ".jpg")};
  const TibFormat formats[3] = {TIB_FORMAT_PNG, TIB_FORMAT_GIF, TIB_FORMAT_JPEG};
  TibPixelFormat bgra = Format(0, 8, 4, 1, false, 8);
  Loaded expected[3];
  for (int i = 0; i < 3; i++) {
    // A failed ASSERT returns from the test at once, so these checks stand before any thread
    // exists that would need joining.
    ASSERT_FALSE(files[i].empty());
    expected[i] = LoadBytes(formats[i], files[i], &bgra);
    ASSERT_EQ(expected[i].error, TIB_OK);
  }
  bool ok[4] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&, t] {
      bool good = true;
      for (int round = 0; round < 12 && good; round++) {
        // In round 0 the threads take files 0, 1, 2 and 0; over 12 rounds each thread loads each
        // file four times.
        int i = (t + round) % 3;
        Loaded l = LoadBytes(formats[i], files[i], &bgra);
        good = l.error == TIB_OK && l.pixels == expected[i].pixels;
      }
      ok[t] = good;
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; t++) EXPECT_TRUE(ok[t]) << t;
}

}  // namespace
