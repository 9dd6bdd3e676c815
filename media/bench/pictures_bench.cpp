// The picture readers and writers against direct use of the libraries they
// call (libpng, libjpeg) and against giflib for our own GIF decoder, on the
// same 1920 x 1080 picture in the same run. Each of our cases has a
// reference case with the same arguments:
//   BM_LoadPngFile/alpha       BM_LibpngRead/alpha      (same transforms)
//   BM_LoadJpegFile            BM_LibjpegRead           (quality 90)
//   BM_GifFrame0               BM_GiflibSlurp           (giflib + palette mapping)
//   BM_SavePngFile/alpha       BM_LibpngWrite/alpha
//   BM_EncodeJpeg              BM_LibjpegWrite          (quality 90, in memory)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <unistd.h>
#ifdef VL_HAVE_GIFLIB
#include <gif_lib.h>
#endif

#include "media/bench/libjpeg_reference.h"
#include "media/formats/gif_writer.h"
#include "media/formats/jpeg_glue.h"
#include "media/formats/picture_file.h"
#include "media/formats/png_glue.h"
#include "platform/linux/memory.h"

namespace {

// Times PNG, JPEG and GIF reading and writing on one generated picture, each next to a loop that
// calls the library directly. The first call of Data() builds the shared Fixture, which computes
// the pixels in several layouts and writes the input files with the program's own encoders. The
// reading benchmarks load those files by path, while the writing ones encode the pixels held in
// memory, PNG to out.png and JPEG to a memory buffer. The fixture lives until the process exits,
// and its destructor then deletes the files.
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// A photo-like picture: smooth gradients, soft shapes and some noise; the
// alpha byte a ramp.
struct Fixture {
    std::string dir;
    // One 0xAARRGGBB word per pixel, the form SavePngFile and EncodeJpeg are given.
    std::vector<uint32_t> argb;
    // The same colours as packed R, G, B bytes for the direct libpng and libjpeg loops.
    std::vector<uint8_t> rgb;
    // R, G, B, A bytes for the direct libpng loop with alpha.
    std::vector<uint8_t> rgba;
    // One palette number per pixel, used for the GIF file.
    std::vector<uint8_t> indices;
    // 0x00RRGGBB colours that match the 3-3-2 bit layout of the indices.
    uint32_t palette[256];
    Fixture() {
        char name[] = "/tmp/vl_pictures_bench_XXXXXX";
        // mkdtemp replaces the X's in `name` itself, which is why it is a writable array. If it
        // fails, the files go straight into /tmp.
        dir = mkdtemp(name) ? name : "/tmp";
        argb.resize(size_t(kWidth) * kHeight);
        rgb.resize(argb.size() * 3);
        rgba.resize(argb.size() * 4);
        indices.resize(argb.size());
        // A fixed seed gives the same noise, and so the same picture, in each run.
        uint32_t seed = 1;
        for (int32_t y = 0; y < kHeight; y++)
            for (int32_t x = 0; x < kWidth; x++) {
                // The product wraps modulo 2^32, which is well defined for unsigned values.
                seed = seed * 1103515245 + 12345;
                // The top four bits give 0..15, shifted to -8..7. The first pixel's seed becomes
                // 1103527590, whose top bits are 4, so its noise is -4.
                const int32_t noise = int32_t(seed >> 28) - 8;
                const int32_t dx = x - 900, dy = y - 500;
                // Inside a circle of radius 300 around (900, 500), 60 is added to red and taken
                // from blue.
                const int32_t disc = dx * dx + dy * dy < 300 * 300 ? 60 : 0;
                // Noise and disc can push a channel outside 0..255, and without the clamp it would
                // spill into the neighbouring bits of the packed word.
                auto clamp = [](int32_t v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
                const uint32_t r = clamp(x * 255 / kWidth + noise + disc);
                const uint32_t g = clamp(y * 255 / kHeight + noise);
                // A diagonal saw with a period of 97 pixels, 128..224 before disc and noise.
                const uint32_t b = clamp(128 + (x + y) % 97 - disc + noise);
                // Runs from 0 at the left edge to 254 at x = 1919 (1919 * 255 / 1920), so no pixel
                // is fully opaque.
                const uint32_t a = uint32_t(x * 255 / kWidth);
                const size_t i = size_t(y) * kWidth + x;
                argb[i] = a << 24 | r << 16 | g << 8 | b;
                rgb[3 * i] = uint8_t(r);
                rgb[3 * i + 1] = uint8_t(g);
                rgb[3 * i + 2] = uint8_t(b);
                std::memcpy(&rgba[4 * i], &rgb[3 * i], 3);
                rgba[4 * i + 3] = uint8_t(a);
                // Three bits of red, three of green, two of blue. For r = 200, g = 100, b = 50
                // that is 6 << 5 | 3 << 2 | 0 = 204.
                indices[i] = uint8_t((r >> 5) << 5 | (g >> 5) << 2 | (b >> 6));
            }
        // Undoes the index packing: entry 204 gives red 6 * 36 = 216, green 3 * 36 = 108 and blue
        // 0. The factors 36 and 85 spread the levels up to 252 and 255.
        for (int32_t i = 0; i < 256; i++)
            palette[i] = uint32_t((i >> 5) * 36) << 16 | uint32_t(((i >> 2) & 7) * 36) << 8 |
                         uint32_t((i & 3) * 85);
        // The last argument matches the benchmarks' alpha argument: 0 for rgb.png, 1 for rgba.png.
        SavePngFile(Path("rgb.png").c_str(), argb.data(), kWidth, kHeight, 0);
        SavePngFile(Path("rgba.png").c_str(), argb.data(), kWidth, kHeight, 1);
        // Zeroed first, so that the fields not set below have a defined value.
        vlJpegJob job = {};
        job.pixels = argb.data();
        job.bytesPerRow = kWidth * 4;
        job.width = kWidth;
        job.height = kHeight;
        job.quality = 90;
        EncodeJpeg(&job);
        if (job.error == 0) {
            FILE *f = std::fopen(Path("q90.jpg").c_str(), "wb");
            // The JPEG bytes start at job.data, but the allocation to release is job.buffer.
            std::fwrite(job.data, 1, size_t(job.size), f);
            std::fclose(f);
            FreeJpegBuffer(job.buffer);
        }
        vlGifWriter *writer = nullptr;
        if (BeginGifFile(Path("frame.gif").c_str(), kWidth, kHeight, &writer) == 0) {
            uint32_t copy[256];
            // WriteGifFrame gets a scratch copy, so the fixture's palette stays as computed
            // whatever the call does with its argument.
            std::memcpy(copy, palette, sizeof copy);
            WriteGifFrame(writer, indices.data(), kWidth, kHeight, 0, copy, 256, -1, 0);
            FinishGifFile(writer);
        }
    }
    ~Fixture() {
        // rmdir removes only an empty directory, so a new file written there must be added to this
        // list. out.png exists only if a PNG writing benchmark ran, and unlinking a missing name
        // merely fails.
        for (const char *f : {"rgb.png", "rgba.png", "q90.jpg", "frame.gif", "out.png"})
            unlink(Path(f).c_str());
        rmdir(dir.c_str());
    }
    std::string Path(const char *name) const { return dir + "/" + name; }
};

Fixture &Data() {
    // A function-local static is built on the first call and destroyed at normal exit.
    static Fixture fixture;
    return fixture;
}

// ---- PNG reading ----------------------------------------------------------

void BM_LoadPngFile(benchmark::State &state) {
    // Data() is called before the timed loop, so building the fixture does not count towards the
    // time.
    const std::string path = Data().Path(state.range(0) ? "rgba.png" : "rgb.png");
    for (auto _ : state) {
        int32_t w = 0, h = 0, alpha = 0;
        uint32_t *pixels = nullptr;
        vlErrorCode error = 0;
        LoadPngFile(path.c_str(), &w, &h, &pixels, &alpha, &error);
        if (error != 0) state.SkipWithError("LoadPngFile failed");
        benchmark::DoNotOptimize(pixels);
        // Released inside the loop, so each load pays for its own allocation and the memory does
        // not pile up.
        FreeMemory(pixels);
    }
    state.SetLabel(state.range(0) ? "RGBA" : "RGB");
}
BENCHMARK(BM_LoadPngFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LibpngRead(benchmark::State &state) {
    const std::string path = Data().Path(state.range(0) ? "rgba.png" : "rgb.png");
    for (auto _ : state) {
        // The file is opened and closed within the loop because LoadPngFile is also given just a
        // path.
        FILE *f = std::fopen(path.c_str(), "rb");
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, f);
        png_read_info(png, info);
        const int type = png_get_color_type(png, info);
        // These calls only register transforms: palette to RGB, tRNS to alpha, 16 bits to 8. Each
        // depends on what the file header reports.
        if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
        if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
        if (png_get_bit_depth(png, info) == 16) png_set_strip_16(png);
        png_set_interlace_handling(png);
        // Must follow the transforms and the interlace request, because only then does
        // png_get_rowbytes give the size of the converted rows.
        png_read_update_info(png, info);
        const size_t rowBytes = png_get_rowbytes(png, info);
        const png_uint_32 height = png_get_image_height(png, info);
        std::vector<uint8_t> image(rowBytes * height);
        std::vector<png_bytep> rows(height);
        // png_read_image wants a pointer for each row; they all point into one block without
        // padding, row y at y * rowBytes.
        for (png_uint_32 y = 0; y < height; y++) rows[y] = &image[y * rowBytes];
        png_read_image(png, rows.data());
        // Reads the chunks behind the image data up to the end of the file.
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        benchmark::DoNotOptimize(image.data());
    }
    state.SetLabel(state.range(0) ? "RGBA" : "RGB");
}
BENCHMARK(BM_LibpngRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- JPEG reading ---------------------------------------------------------

void BM_LoadJpegFile(benchmark::State &state) {
    const std::string path = Data().Path("q90.jpg");
    for (auto _ : state) {
        int32_t w = 0, h = 0;
        uint32_t *pixels = nullptr;
        if (LoadJpegFile(path.c_str(), 0, &w, &h, &pixels) != 0)
            state.SkipWithError("LoadJpegFile failed");
        benchmark::DoNotOptimize(pixels);
        // The pixels come from the loader, so they go back through FreeMemory and not free().
        FreeMemory(pixels);
    }
}
BENCHMARK(BM_LoadJpegFile)->Unit(benchmark::kMillisecond);

void BM_LibjpegRead(benchmark::State &state) {
    const std::string path = Data().Path("q90.jpg");
    for (auto _ : state) {
        FILE *f = std::fopen(path.c_str(), "rb");
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_CreateDecompress(&cinfo, JPEG_LIB_VERSION, sizeof cinfo);
        jpeg_stdio_src(&cinfo, f);
        jpeg_read_header(&cinfo, TRUE);
        // Set after jpeg_read_header, which fills in a default, and before jpeg_start_decompress,
        // which fixes the output format. The three bytes per pixel below rely on it.
        cinfo.out_color_space = JCS_RGB;
        jpeg_start_decompress(&cinfo);
        const size_t rowBytes = size_t(cinfo.output_width) * 3;
        std::vector<uint8_t> image(rowBytes * cinfo.output_height);
        // jpeg_read_scanlines advances output_scanline; all rows must be read before
        // jpeg_finish_decompress.
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = &image[cinfo.output_scanline * rowBytes];
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        std::fclose(f);
        benchmark::DoNotOptimize(image.data());
    }
}
BENCHMARK(BM_LibjpegRead)->Unit(benchmark::kMillisecond);

// ---- GIF reading ----------------------------------------------------------

void BM_GifFrame0(benchmark::State &state) {
    const std::string path = Data().Path("frame.gif");
    for (auto _ : state) {
        int32_t w = 0, h = 0;
        uint32_t *pixels = nullptr;
        // Goes through the general picture loader by path, so the time includes whatever it does
        // besides decoding.
        if (LoadPictureFile(path.c_str(), nullptr, -1, 0, &pixels, nullptr, nullptr, &w, &h,
                            nullptr) != 0)
            state.SkipWithError("LoadPictureFile failed");
        benchmark::DoNotOptimize(pixels);
        FreeMemory(pixels);
    }
}
BENCHMARK(BM_GifFrame0)->Unit(benchmark::kMillisecond);

#ifdef VL_HAVE_GIFLIB
void BM_GiflibSlurp(benchmark::State &state) {
    const std::string path = Data().Path("frame.gif");
    for (auto _ : state) {
        int error = 0;
        GifFileType *gif = DGifOpenFileName(path.c_str(), &error);
        // The order matters: DGifSlurp needs an open file, and SavedImages[0] exists only when
        // ImageCount is at least 1.
        if (gif == nullptr || DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
            state.SkipWithError("giflib failed");
            break;
        }
        const SavedImage &image = gif->SavedImages[0];
        // A frame's own colour map takes precedence over the one for the whole file.
        const ColorMapObject *map =
            image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        // Zero-filled, so an index beyond ColorCount would give 0 and not an undefined value.
        uint32_t palette[256] = {};
        for (int i = 0; i < map->ColorCount; i++)
            palette[i] = uint32_t(map->Colors[i].Red) << 16 | uint32_t(map->Colors[i].Green) << 8 |
                         map->Colors[i].Blue;
        // Counts the pixels of the logical screen but reads the raster of frame 0, so the frame
        // must cover the screen. In frame.gif both are 1920 x 1080.
        const size_t count = size_t(gif->SWidth) * gif->SHeight;
        uint32_t *pixels = static_cast<uint32_t *>(std::malloc(count * 4));
        for (size_t i = 0; i < count; i++) pixels[i] = palette[image.RasterBits[i]];
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
        // Also frees the saved images, so `image` and `map` must not be used after this.
        DGifCloseFile(gif, &error);
    }
}
BENCHMARK(BM_GiflibSlurp)->Unit(benchmark::kMillisecond);
#endif

// ---- PNG writing ----------------------------------------------------------

void BM_SavePngFile(benchmark::State &state) {
    const std::string path = Data().Path("out.png");
    for (auto _ : state) {
        // Each pass overwrites the same out.png, with the benchmark argument as the alpha flag.
        if (SavePngFile(path.c_str(), Data().argb.data(), kWidth, kHeight,
                        int32_t(state.range(0))) != 0)
            state.SkipWithError("SavePngFile failed");
    }
    state.SetLabel(state.range(0) ? "RGBA" : "RGB");
}
BENCHMARK(BM_SavePngFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LibpngWrite(benchmark::State &state) {
    const std::string path = Data().Path("out.png");
    const bool alpha = state.range(0) != 0;
    // Both choices are lvalues of one type, so this binds to the fixture's vector without copying
    // it.
    const std::vector<uint8_t> &bytes = alpha ? Data().rgba : Data().rgb;
    // 7680 bytes with alpha, 5760 without, and it must agree with the colour type in png_set_IHDR.
    const size_t rowBytes = size_t(kWidth) * (alpha ? 4 : 3);
    for (auto _ : state) {
        FILE *f = std::fopen(path.c_str(), "wb");
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, f);
        // No compression level or filter is chosen, so libpng's defaults apply.
        png_set_IHDR(png, info, kWidth, kHeight, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int32_t y = 0; y < kHeight; y++)
            png_write_row(png, const_cast<png_bytep>(&bytes[size_t(y) * rowBytes]));
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
    }
    state.SetLabel(alpha ? "RGBA" : "RGB");
}
BENCHMARK(BM_LibpngWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- JPEG writing ---------------------------------------------------------

void BM_EncodeJpeg(benchmark::State &state) {
    for (auto _ : state) {
        // Rebuilt for each pass, because EncodeJpeg reports its error, data, size and buffer in
        // the same struct.
        vlJpegJob job = {};
        job.pixels = Data().argb.data();
        job.bytesPerRow = kWidth * 4;
        job.width = kWidth;
        job.height = kHeight;
        job.quality = 90;
        EncodeJpeg(&job);
        if (job.error != 0) state.SkipWithError("EncodeJpeg failed");
        benchmark::DoNotOptimize(job.data);
        FreeJpegBuffer(job.buffer);
    }
}
BENCHMARK(BM_EncodeJpeg)->Unit(benchmark::kMillisecond);

void BM_LibjpegWrite(benchmark::State &state) {
    // Starts from packed RGB, whereas BM_EncodeJpeg starts from 32-bit words, so the two differ in
    // input layout too.
    const std::vector<uint8_t> &rgb = Data().rgb;
    for (auto _ : state) {
        unsigned long size = 0;
        unsigned char *out = LibjpegEncodeRgb(rgb.data(), kWidth, kHeight, 90, &size);
        benchmark::DoNotOptimize(out);
        // libjpeg's memory destination allocates with malloc, hence free().
        std::free(out);
    }
}
BENCHMARK(BM_LibjpegWrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
