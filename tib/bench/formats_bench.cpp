// Tib's BMP, TGA, PSD, PICT and ICO loaders to BGRA against ImageMagick's
// MagickCore (BlobToImage, then ExportImagePixels as BGRA) on the same
// files, and a plain 24-bit BMP delivered as it stands against copying its
// rows once. The files come from TIB_BENCH_FILES: bgr24.bmp, rle8.bmp,
// rle32.tga, packbits.psd, argb32.pict, icon256.ico (a 32-bit bitmap
// entry) and icon256png.ico (a PNG entry).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include <magick/MagickCore.h>

#include "bench_host.h"

namespace {

using namespace tibbench;

// The wanted BGRA format matches the "BGRA" export in RunMagick, so both sides are timed up to the
// same kind of output. The other loaders below follow the same pattern.
void BM_TibBmp24(benchmark::State& s) {
  TibPixelFormat f = Bgra();
  RunTib(s, "bgr24.bmp", TIB_FORMAT_BMP, &f);
}
void BM_TibBmpRle8(benchmark::State& s) {
  TibPixelFormat f = Bgra();
  RunTib(s, "rle8.bmp", TIB_FORMAT_BMP, &f);
}
void BM_TibTgaRle32(benchmark::State& s) {
  TibPixelFormat f = Bgra();
  RunTib(s, "rle32.tga", TIB_FORMAT_TGA, &f);
}
void BM_TibPsdPackbits(benchmark::State& s) {
  TibPixelFormat f = Bgra();
  RunTib(s, "packbits.psd", TIB_FORMAT_PSD, &f);
}
void BM_TibPict32(benchmark::State& s) {
  TibPixelFormat f = Bgra();
  RunTib(s, "argb32.pict", TIB_FORMAT_PICT, &f);
}
void BM_TibIcon256(benchmark::State& s) {
  TibPixelFormat f = Bgra();
  RunTib(s, "icon256.ico", TIB_FORMAT_ICO, &f);
}
void BM_TibIcon256Png(benchmark::State& s) {
  TibPixelFormat f = Bgra();
  RunTib(s, "icon256png.ico", TIB_FORMAT_ICO, &f);
}
BENCHMARK(BM_TibBmp24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TibBmpRle8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TibTgaRle32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TibPsdPackbits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TibPict32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TibIcon256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TibIcon256Png)->Unit(benchmark::kMillisecond);

// ---- MagickCore ----

struct Magick {
  // Ties MagickCore's start and shutdown to one object's lifetime. MagickCoreGenesis has to run
  // before other MagickCore calls.
  Magick() { MagickCoreGenesis(nullptr, MagickFalse); }
  ~Magick() { MagickCoreTerminus(); }
};

// Times decoding from memory plus export to packed bytes. The pixel vector outlives the passes,
// while MagickCore's exception, info and image objects are made and destroyed within each one.
void RunMagick(benchmark::State& state, const char* file, const char* magick) {
  // Built on the first call and destroyed at program exit, so the library starts once, outside the
  // timed loop, however many benchmarks come through here.
  static Magick once;
  std::vector<uint8_t> data = ReadFile(file);
  if (data.empty()) return state.SkipWithError("missing file (set TIB_BENCH_FILES)");
  std::vector<uint8_t> pixels;
  for (auto _ : state) {
    ExceptionInfo* exception = AcquireExceptionInfo();
    ImageInfo* info = AcquireImageInfo();
    // Names the format outright: a blob has no file name to go by, and a TGA has no signature at
    // its start. The copy stops one short of the array, and the last byte stays the zero that
    // AcquireImageInfo put there.
    std::strncpy(info->magick, magick, MaxTextExtent - 1);
    Image* image = BlobToImage(info, data.data(), data.size(), exception);
    // The return leaves the loop at once, so info and exception are released here as well as at
    // the end of a good pass.
    if (!image) {
      DestroyImageInfo(info);
      DestroyExceptionInfo(exception);
      return state.SkipWithError("ImageMagick failed");
    }
    // CharPixel with four letters in the map means 4 bytes a pixel, without row padding; 256 by
    // 256 pixels need 262144 bytes.
    pixels.resize(size_t(image->columns) * image->rows * 4);
    ExportImagePixels(image, 0, 0, image->columns, image->rows, "BGRA", CharPixel, pixels.data(), exception);
    DestroyImage(image);
    DestroyImageInfo(info);
    DestroyExceptionInfo(exception);
    benchmark::DoNotOptimize(pixels.data());
  }
}
void BM_MagickBmp24(benchmark::State& s) { RunMagick(s, "bgr24.bmp", "BMP"); }
void BM_MagickBmpRle8(benchmark::State& s) { RunMagick(s, "rle8.bmp", "BMP"); }
void BM_MagickTgaRle32(benchmark::State& s) { RunMagick(s, "rle32.tga", "TGA"); }
void BM_MagickPsdPackbits(benchmark::State& s) { RunMagick(s, "packbits.psd", "PSD"); }
void BM_MagickPict32(benchmark::State& s) { RunMagick(s, "argb32.pict", "PICT"); }
void BM_MagickIcon256(benchmark::State& s) { RunMagick(s, "icon256.ico", "ICO"); }
void BM_MagickIcon256Png(benchmark::State& s) { RunMagick(s, "icon256png.ico", "ICO"); }
BENCHMARK(BM_MagickBmp24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MagickBmpRle8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MagickTgaRle32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MagickPsdPackbits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MagickPict32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MagickIcon256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MagickIcon256Png)->Unit(benchmark::kMillisecond);

// ---- A plain 24-bit BMP as it stands, against one copy of its rows ----

void BM_TibBmp24AsStored(benchmark::State& s) { RunTib(s, "bgr24.bmp", TIB_FORMAT_BMP, nullptr); }
BENCHMARK(BM_TibBmp24AsStored)->Unit(benchmark::kMillisecond);

// The floor for BM_TibBmp24AsStored. It copies everything behind the headers in one go, including
// the padding at the ends of rows, and decodes nothing.
void BM_MemcpyBmp24(benchmark::State& state) {
  std::vector<uint8_t> data = ReadFile("bgr24.bmp");
  // A BMP starts with a 14-byte file header, usually followed by a 40-byte info header. The empty
  // result for a missing file fails this test too, so the offset bytes below exist.
  if (data.size() < 54) return state.SkipWithError("missing file (set TIB_BENCH_FILES)");
  // The file header keeps the start of the pixels at byte 10, low byte first: 36 00 00 00 means
  // 54.
  const size_t offset = data[10] | data[11] << 8 | data[12] << 16 | size_t(data[13]) << 24;
  std::vector<uint8_t> rows(data.size() - offset);
  for (auto _ : state) {
    std::memcpy(rows.data(), data.data() + offset, rows.size());
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(BM_MemcpyBmp24)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
