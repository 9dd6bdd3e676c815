// The AVI reader and writer on a Motion-JPEG AVI (VL_BENCH_AVI, written by
// ffmpeg in bench/video_vs_ffmpeg.sh): ReadAviFrame over every frame, and
// WriteAviFrame of those frames at quality 90 against a bare libjpeg loop
// (jpeg_write_scanlines, fwrite of each image) on the same pictures, once
// as RGB rows and once as the 32-bit words WriteAviFrame reads. ffmpeg's
// own decoding of the file is timed by the script.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/pixel_format.h"
#include "media/bench/libjpeg_reference.h"
#include "media/formats/avi_reader.h"
#include "media/formats/avi_writer.h"
#include "platform/linux/memory.h"

namespace {

constexpr int32_t kWriteFrames = 30;

const char *AviPath() {
    const char *path = std::getenv("VL_BENCH_AVI");
    return path != nullptr ? path : "";
}

std::string OutputPath() {
    const char *dir = std::getenv("VL_BENCH_OUT");
    return std::string(dir != nullptr ? dir : "/tmp") + "/vl_avi_bench_out.avi";
}

void BM_ReadAviFrame(benchmark::State &state) {
    int32_t width = 0, height = 0, frames = 0;
    vlAviReader *r = OpenAviFile(AviPath(), &width, &height, &frames);
    if (r == nullptr) {
        state.SkipWithError("no AVI file (VL_BENCH_AVI)");
        return;
    }
    for (auto _ : state) {
        for (int32_t f = 0; f < frames; f++) {
            uint32_t *pixels = ReadAviFrame(r, f);
            if (pixels == nullptr) {
                state.SkipWithError("frame not read");
                break;
            }
            benchmark::DoNotOptimize(pixels[0]);
            FreeMemory(pixels);
        }
    }
    state.counters["frames"] = frames;
    CloseAviFile(r);
}
BENCHMARK(BM_ReadAviFrame)->Unit(benchmark::kMillisecond);

// The first frames of the file as bitmaps and as RGB rows.
struct Pictures {
    int32_t width = 0, height = 0;
    std::vector<vlBitMap *> bitmaps;
    std::vector<std::vector<uint8_t>> rgb;
};

const Pictures &Frames() {
    static Pictures p = [] {
        Pictures out;
        gDisplayPixelFormat = PIXFMT_ARGB32;
        int32_t frames = 0;
        vlAviReader *r = OpenAviFile(AviPath(), &out.width, &out.height, &frames);
        if (r == nullptr) return out;
        for (int32_t f = 0; f < kWriteFrames && f < frames; f++) {
            uint32_t *pixels = ReadAviFrame(r, f);
            if (pixels == nullptr) break;
            vlBitMap *b = nullptr;
            BitMapFromARGB(pixels, -1, out.width, out.height, out.width, nullptr, &b, nullptr);
            std::vector<uint8_t> rgb(size_t(out.width) * out.height * 3);
            for (int64_t i = 0; i < int64_t(out.width) * out.height; i++) {
                rgb[size_t(i) * 3] = uint8_t(pixels[i] >> 16);
                rgb[size_t(i) * 3 + 1] = uint8_t(pixels[i] >> 8);
                rgb[size_t(i) * 3 + 2] = uint8_t(pixels[i]);
            }
            out.bitmaps.push_back(b);
            out.rgb.push_back(std::move(rgb));
            FreeMemory(pixels);
        }
        CloseAviFile(r);
        return out;
    }();
    return p;
}

void BM_WriteAviFrame(benchmark::State &state) {
    const Pictures &p = Frames();
    if (p.bitmaps.empty()) {
        state.SkipWithError("no AVI file (VL_BENCH_AVI)");
        return;
    }
    const std::string out = OutputPath();
    for (auto _ : state) {
        vlAviWriter *w = nullptr;
        if (OpenAviWriter(out.c_str(), 30, p.width, p.height, 90, 0, "bench", &w) != 0) {
            state.SkipWithError("cannot write");
            break;
        }
        for (vlBitMap *b : p.bitmaps) WriteAviFrame(w, b, p.width, p.height);
        CloseAviWriter(w);
    }
    std::remove(out.c_str());
    state.counters["frames"] = double(p.bitmaps.size());
}
BENCHMARK(BM_WriteAviFrame)->Unit(benchmark::kMillisecond);

// The bare loop: one file, each picture compressed by `encode(i, &size)`
// and written with one fwrite.
template <typename Encode>
void LibjpegLoop(benchmark::State &state, size_t count, Encode encode) {
    if (count == 0) {
        state.SkipWithError("no AVI file (VL_BENCH_AVI)");
        return;
    }
    const std::string out = OutputPath();
    for (auto _ : state) {
        FILE *file = std::fopen(out.c_str(), "wb");
        if (file == nullptr) {
            state.SkipWithError("cannot write");
            break;
        }
        for (size_t i = 0; i < count; i++) {
            unsigned long size = 0;
            unsigned char *data = encode(i, &size);
            std::fwrite(data, 1, size, file);
            std::free(data);
        }
        std::fclose(file);
    }
    std::remove(out.c_str());
}

// The reference on packed RGB rows.
void BM_LibjpegWriteLoop(benchmark::State &state) {
    const Pictures &p = Frames();
    LibjpegLoop(state, p.rgb.size(), [&p](size_t i, unsigned long *size) {
        return LibjpegEncodeRgb(p.rgb[i].data(), p.width, p.height, 90, size);
    });
}
BENCHMARK(BM_LibjpegWriteLoop)->Unit(benchmark::kMillisecond);

// The reference on the very words WriteAviFrame gets (the bitmaps'
// 0xAARRGGBB pixels, read by libjpeg as blue, green, red, spare byte).
void BM_LibjpegWriteLoopWords(benchmark::State &state) {
    const Pictures &p = Frames();
    LibjpegLoop(state, p.bitmaps.size(), [&p](size_t i, unsigned long *size) {
        vlBitMapLock lock;
        LockBitMap(p.bitmaps[i], &lock);
        unsigned char *data =
            LibjpegEncodeRows(reinterpret_cast<const uint8_t *>(lock.pixels), p.width, p.height,
                              lock.pixelsPerRow * 4, 4, JCS_EXT_BGRX, 90, size);
        UnlockBitMap(&lock);
        return data;
    });
}
BENCHMARK(BM_LibjpegWriteLoopWords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
