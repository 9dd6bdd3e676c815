// Tib's PNG, JPEG and GIF loaders against libpng, libjpeg-turbo and
// giflib on the same files in the same run. The files come from the
// directory named by TIB_BENCH_FILES (bench/tib_vs_reference.sh makes
// them with ImageMagick): rgb8.png, rgba8.png, q85_420.jpg, q90_444.jpg,
// c256.gif.
#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include "bench_host.h"
#include "tib/tib.h"

namespace {

using namespace tibbench;

void BM_TibPngRgb8(benchmark::State& s) { RunTib(s, "rgb8.png", TIB_FORMAT_PNG, nullptr); }
void BM_TibPngRgba8(benchmark::State& s) { RunTib(s, "rgba8.png", TIB_FORMAT_PNG, nullptr); }
void BM_TibJpeg420(benchmark::State& s) { RunTib(s, "q85_420.jpg", TIB_FORMAT_JPEG, nullptr); }
void BM_TibJpeg444(benchmark::State& s) { RunTib(s, "q90_444.jpg", TIB_FORMAT_JPEG, nullptr); }
void BM_TibGifIndices(benchmark::State& s) { RunTib(s, "c256.gif", TIB_FORMAT_GIF, nullptr); }
// Asks for BGRA, so the palette lookup is part of the time, unlike in BM_TibGifIndices, which
// passes no wanted format. RunGiflib makes the same distinction with its bgra flag.
void BM_TibGifBgra(benchmark::State& s) {
  TibPixelFormat f = Bgra();
  RunTib(s, "c256.gif", TIB_FORMAT_GIF, &f);
}
BENCHMARK(BM_TibPngRgb8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TibPngRgba8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TibJpeg420)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TibJpeg444)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TibGifIndices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TibGifBgra)->Unit(benchmark::kMillisecond);

// ---- libpng ----

struct PngSource {
  const uint8_t* data;
  size_t size, pos;
};

// libpng expects exactly n bytes or an error. png_error does not return: it jumps to the setjmp in
// DecodePng, so the copy below is never reached on a short file.
void PngRead(png_structp png, png_bytep out, png_size_t n) {
  PngSource* s = static_cast<PngSource*>(png_get_io_ptr(png));
  if (s->pos + n > s->size) png_error(png, "short");
  std::memcpy(out, s->data + s->pos, n);
  s->pos += n;
}

// libpng's error exit jumps back here, over no object with a destructor.
bool DecodePng(const std::vector<uint8_t>* data, std::vector<uint8_t>* pixels, std::vector<png_bytep>* rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  PngSource source = {data->data(), data->size(), 0};
  // png and info get their values before setjmp and are not changed until they are destroyed, so
  // they are still defined after a jump back. The vectors belong to the caller, so a jump skips
  // none of their destructors and their storage serves the next pass.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &source, PngRead);
  png_read_info(png, info);
  png_uint_32 h = png_get_image_height(png, info);
  // No transforms are requested, so this is the row size of the file's own format, for instance 3
  // bytes a pixel for 8-bit RGB.
  size_t bpl = png_get_rowbytes(png, info);
  pixels->resize(bpl * h);
  rows->resize(h);
  // Row pointers are set up after the resize, which may have moved the pixels, and again for each
  // decode.
  for (png_uint_32 y = 0; y < h; y++) (*rows)[y] = pixels->data() + bpl * y;
  png_read_image(png, rows->data());
  // Reads the chunks behind the pixels up to the end of the file; a null info drops what they
  // hold.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

void RunLibpng(benchmark::State& state, const char* file) {
  std::vector<uint8_t> data = ReadFile(file);
  if (data.empty()) return state.SkipWithError("missing file (set TIB_BENCH_FILES)");
  std::vector<uint8_t> pixels;
  std::vector<png_bytep> rows;
  for (auto _ : state) {
    if (!DecodePng(&data, &pixels, &rows)) return state.SkipWithError("libpng failed");
    benchmark::DoNotOptimize(pixels.data());
  }
}
void BM_LibpngRgb8(benchmark::State& s) { RunLibpng(s, "rgb8.png"); }
void BM_LibpngRgba8(benchmark::State& s) { RunLibpng(s, "rgba8.png"); }
BENCHMARK(BM_LibpngRgb8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngRgba8)->Unit(benchmark::kMillisecond);

// ---- libjpeg-turbo: integer transform, no fancy upsampling, to BGRA ----

struct JpegErrors {
  jpeg_error_mgr base;
  jmp_buf jump;
};
// libjpeg's error_exit must not return, and the default one ends the process. The cast from err
// works because base is the first member of JpegErrors, so it has to stay first.
void JpegExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1); }

bool DecodeJpeg(const std::vector<uint8_t>* data, std::vector<uint8_t>* pixels) {
  jpeg_decompress_struct cinfo;
  JpegErrors errors;
  cinfo.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = JpegExit;
  // Set before the first libjpeg call that can report an error, since JpegExit would otherwise
  // jump through an unset buffer.
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data->data(), static_cast<unsigned long>(data->size()));
  jpeg_read_header(&cinfo, TRUE);
  // These settings belong between the two calls: jpeg_read_header fills in defaults that would
  // overwrite earlier values, and jpeg_start_decompress sets up the decoder from what it finds
  // here.
  cinfo.out_color_space = JCS_EXT_BGRA;
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&cinfo);
  const size_t bpl = size_t(cinfo.output_width) * 4;
  pixels->resize(bpl * cinfo.output_height);
  // jpeg_read_scanlines moves output_scanline on by the rows it returns, so the row address is
  // worked out anew before each call. At 1000 pixels a row, scanline 3 starts at byte 12000.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels->data() + bpl * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

void RunLibjpeg(benchmark::State& state, const char* file) {
  std::vector<uint8_t> data = ReadFile(file);
  if (data.empty()) return state.SkipWithError("missing file (set TIB_BENCH_FILES)");
  std::vector<uint8_t> pixels;
  for (auto _ : state) {
    if (!DecodeJpeg(&data, &pixels)) return state.SkipWithError("libjpeg failed");
    benchmark::DoNotOptimize(pixels.data());
  }
}
void BM_LibjpegJpeg420(benchmark::State& s) { RunLibjpeg(s, "q85_420.jpg"); }
void BM_LibjpegJpeg444(benchmark::State& s) { RunLibjpeg(s, "q90_444.jpg"); }
BENCHMARK(BM_LibjpegJpeg420)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegJpeg444)->Unit(benchmark::kMillisecond);

// ---- giflib: DGifSlurp, then the indices or BGRA pixels ----

struct GifSource {
  const uint8_t* data;
  size_t size, pos;
};

// Unlike PngRead, a short read is no error here: it returns what is left, and giflib compares the
// count with its request. With 100 bytes, pos 90 and n 20 it copies and returns 10.
int GifRead(GifFileType* gif, GifByteType* out, int n) {
  GifSource* s = static_cast<GifSource*>(gif->UserData);
  size_t k = s->pos + size_t(n) > s->size ? s->size - s->pos : size_t(n);
  std::memcpy(out, s->data + s->pos, k);
  s->pos += k;
  return int(k);
}

void RunGiflib(benchmark::State& state, bool bgra) {
  std::vector<uint8_t> data = ReadFile("c256.gif");
  if (data.empty()) return state.SkipWithError("missing file (set TIB_BENCH_FILES)");
  std::vector<uint8_t> pixels;
  for (auto _ : state) {
    GifSource source = {data.data(), data.size(), 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, GifRead, &error);
    // DGifOpen returns null on failure, so there is nothing to close then. The image count is
    // tested before SavedImages[0] is touched.
    if (!gif || DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
      if (gif) DGifCloseFile(gif, &error);
      return state.SkipWithError("giflib failed");
    }
    const SavedImage& image = gif->SavedImages[0];
    const size_t n = size_t(image.ImageDesc.Width) * image.ImageDesc.Height;
    if (bgra) {
      // A colour map of the image's own takes the place of the global one.
      const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
      // Raster bytes reach up to 255 even when the map is shorter. Indices beyond it find the zero
      // fill, which is transparent black. Pure red becomes FFFF0000, in little-endian memory the
      // bytes 00 00 FF FF, so blue comes first.
      uint32_t table[256] = {};
      for (int i = 0; i < map->ColorCount && i < 256; i++)
        table[i] = 0xFF000000u | uint32_t(map->Colors[i].Red) << 16 | uint32_t(map->Colors[i].Green) << 8 |
                   map->Colors[i].Blue;
      pixels.resize(n * 4);
      // memcpy writes the 32-bit colour into a byte vector without aliasing it as another type.
      for (size_t i = 0; i < n; i++) std::memcpy(&pixels[4 * i], &table[image.RasterBits[i]], 4);
    } else {
      pixels.assign(image.RasterBits, image.RasterBits + n);
    }
    // Closing frees SavedImages, which is why the pixels are copied out first, in the index case
    // as well.
    DGifCloseFile(gif, &error);
    benchmark::DoNotOptimize(pixels.data());
  }
}
void BM_GiflibGifIndices(benchmark::State& s) { RunGiflib(s, false); }
void BM_GiflibGifBgra(benchmark::State& s) { RunGiflib(s, true); }
BENCHMARK(BM_GiflibGifIndices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GiflibGifBgra)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
