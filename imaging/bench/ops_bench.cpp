// Image operations against OpenCV, libswscale and libimagequant on one
// 1920x1080 picture, in the same run. Pairs (ours / reference):
//   BM_Blur / BM_CvGaussianBlur        BlurBrush radius 10 (21 taps, sigma 10/3), edges replicated
//   BM_Edge / BM_CvFilter2D            EdgeBrush: the 3 x 3 edge matrix
//   BM_Modulate / BM_CvHls             ModulateBitMap against cvtColor to HLS and back
//   BM_Quantize / BM_ImageQuant        256 dithered colours (MSE of each as a counter)
//   BM_Yuv / BM_SwsYuv                 YUV 4:2:0 to BGR0 at the same size
//   BM_YuvScaled / BM_SwsYuvScaled     the same, nearest-scaled to 1280x720
//   BM_Perspective / BM_CvWarpPerspective   nearest perspective distortion
//   BM_Swirl / BM_CvRemap              SwirlBitMap against remap of a precomputed map
// VL_BENCH_ONE_THREAD=1 runs OpenCV on one thread (run it with
// VL_SCALE_THREADS=1 for ours).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "imaging/kernels/yuv.h"
#include "imaging/ops/distort.h"
#include "imaging/ops/filters.h"
#include "imaging/ops/quantize.h"
#include "imaging/ops/tone.h"
#include "imaging/tests/support/op_images.h"

#ifdef VL_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#ifdef VL_HAVE_SWSCALE
extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}
#endif
#ifdef VL_HAVE_IMAGEQUANT
#include <libimagequant.h>
#endif

namespace {

constexpr int32_t kW = 1920, kH = 1080;

// A picture with gradients, edges and a little noise: 0xRRGGBB per pixel.
uint32_t Pattern(int32_t x, int32_t y, std::mt19937 &rng) {
    // The mask applies to the whole sum, so bright squares wrap and give hard edges: at x = 1919
    // the ramp is 254, and a raised 64-pixel square makes it 294, stored as 38.
    const int32_t r = (x * 255 / kW + ((x / 64 + y / 64) % 2) * 40) & 0xFF;
    // One random number is drawn per pixel, so the picture depends on the seed and on the order in
    // which the pixels are visited.
    const int32_t g = (y * 255 / kH + static_cast<int32_t>(rng() % 16)) & 0xFF;
    // The wave stays between 28 and 228, so this channel is smooth and never wraps.
    const int32_t b = static_cast<int32_t>(128 + 100 * std::sin(x * 0.01 + y * 0.02)) & 0xFF;
    return static_cast<uint32_t>(r << 16 | g << 8 | b);
}

// Built on the first call and kept for the whole run. All benchmarks share it, so those that work
// in place must take Work() instead.
vlBitMap *Source() {
    static vlBitMap *src = nullptr;
    if (!src) {
        UseFormat(PIXFMT_ARGB32);
        std::mt19937 rng(1);
        src = MakeBitMap(kW, kH, [&rng](int32_t x, int32_t y) { return Pattern(x, y, rng); });
    }
    return src;
}

// A working copy of the source, refreshed before each iteration.
vlBitMap *Work() {
    static vlBitMap *work = nullptr;
    if (!work) work = AllocBitMap(kW, kH);
    // One block copy covers all rows with their padding, which needs both bitmaps to have the same
    // bytesPerRow. Each call overwrites the same bitmap, so an earlier result of Work() does not
    // survive the next call.
    std::memcpy(work->pixels, Source()->pixels, static_cast<size_t>(work->bytesPerRow) * kH);
    return work;
}

#ifdef VL_HAVE_OPENCV
// Each OpenCV benchmark calls this before its first OpenCV operation. The variable is read once;
// later calls do nothing.
void CvThreads() {
    static bool done = false;
    if (!done) {
        const char *one = std::getenv("VL_BENCH_ONE_THREAD");
        if (one && *one == '1') cv::setNumThreads(1);
        done = true;
    }
}
cv::Mat SourceMat4() {
    vlBitMap *s = Source();
    // The Mat built here only borrows the bitmap's memory; clone gives the caller its own pixels,
    // so nothing done to them reaches the shared source.
    return cv::Mat(kH, kW, CV_8UC4, s->pixels, s->bytesPerRow).clone();
}
cv::Mat SourceMat3() {
    cv::Mat m3;
    cv::cvtColor(SourceMat4(), m3, cv::COLOR_BGRA2BGR);
    // The fourth byte is dropped because OpenCV's BGR to HLS conversion works on three channels.
    return m3;
}
#endif

// ---- Blur and edge -----------------------------------------------------------

void BM_Blur(benchmark::State &state) {
    for (auto _ : state) {
        // The filter overwrites its input, so every iteration starts from a fresh copy; otherwise
        // later passes would blur an already blurred picture. The copy is kept out of the measured
        // time.
        state.PauseTiming();
        vlBitMap *b = Work();
        state.ResumeTiming();
        ConvolveBitMap('b', b, nullptr, kW, kH, 10, 10.0 / 3, nullptr);
        benchmark::DoNotOptimize(b->pixels);
    }
}
BENCHMARK(BM_Blur)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Edge(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        vlBitMap *b = Work();
        state.ResumeTiming();
        // The letter selects the filter: 'g' is the edge matrix here, 'b' the blur above. Radius
        // and sigma are passed as 0.
        ConvolveBitMap('g', b, nullptr, kW, kH, 0, 0, nullptr);
        benchmark::DoNotOptimize(b->pixels);
    }
}
BENCHMARK(BM_Edge)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Modulate(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        vlBitMap *b = Work();
        state.ResumeTiming();
        ModulateBitMap(b, kW, kH, 1.1, 0.8, 1.2);
        benchmark::DoNotOptimize(b->pixels);
    }
}
BENCHMARK(BM_Modulate)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef VL_HAVE_OPENCV
void BM_CvGaussianBlur(benchmark::State &state) {
    CvThreads();
    // The source is only read and dst keeps its memory between passes, so this loop needs no fresh
    // copy and no pause, unlike BM_Blur.
    cv::Mat src = SourceMat4(), dst;
    for (auto _ : state) {
        // The kernel side is 2 * 10 + 1 = 21, to match radius 10 in BM_Blur; change both together.
        cv::GaussianBlur(src, dst, cv::Size(21, 21), 10.0 / 3, 10.0 / 3, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(dst.data);
    }
}
BENCHMARK(BM_CvGaussianBlur)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CvFilter2D(benchmark::State &state) {
    CvThreads();
    cv::Mat src = SourceMat4(), dst;
    // Eight neighbours of -1 and a centre of 8 add up to 0, so a flat area of value 100 gives 800
    // - 800 = 0 and only edges remain.
    cv::Mat kernel = cv::Mat::ones(3, 3, CV_32F) * -1;
    kernel.at<float>(1, 1) = 8;
    for (auto _ : state) {
        // Depth -1 keeps the 8-bit type of the source, so sums outside 0 to 255 are clamped. The
        // anchor (-1, -1) means the kernel's centre.
        cv::filter2D(src, dst, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(dst.data);
    }
}
BENCHMARK(BM_CvFilter2D)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CvHls(benchmark::State &state) {
    CvThreads();
    cv::Mat src = SourceMat3(), hls, back;
    for (auto _ : state) {
        // Nothing is scaled between the two conversions, so their cost alone is measured.
        cv::cvtColor(src, hls, cv::COLOR_BGR2HLS);
        cv::cvtColor(hls, back, cv::COLOR_HLS2BGR);
        benchmark::DoNotOptimize(back.data);
    }
}
BENCHMARK(BM_CvHls)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// ---- Quantiser -----------------------------------------------------------------

std::vector<uint32_t> &Argb() {
    static std::vector<uint32_t> argb;
    if (argb.empty()) {
        vlBitMap *s = Source();
        for (int32_t y = 0; y < kH; y++)
            for (int32_t x = 0; x < kW; x++) argb.push_back(0xFF000000u | ColourAt(s, x, y));
    }
    return argb;
}

// Averages the squared error over pixels and the three colour channels: a single pixel off by 3, 4
// and 0 gives 25 / 3 = 8.33. idx needs an entry for each pixel of argb, and pal one for each index
// used.
double Mse(const std::vector<uint32_t> &argb, const std::vector<uint8_t> &idx, const uint32_t *pal) {
    double sum = 0;
    for (size_t i = 0; i < argb.size(); i++)
        for (int s = 0; s <= 16; s += 8) {
            // The cast makes this a double subtraction; in unsigned arithmetic 10 - 13 would wrap
            // instead of giving -3.
            const double d = static_cast<double>((argb[i] >> s) & 0xFF) - ((pal[idx[i]] >> s) & 0xFF);
            sum += d * d;
        }
    return sum / (argb.size() * 3.0);
}

void BM_Quantize(benchmark::State &state) {
    std::vector<uint32_t> &argb = Argb();
    std::vector<uint8_t> idx(argb.size());
    uint32_t pal[256];
    for (auto _ : state) {
        // The count is passed by address, so it is set again for each pass and a value written by
        // one call cannot limit the next.
        int32_t count = 256;
        QuantizeImage(argb.data(), PIXFMT_ARGB32, 4, kW, kH, kW, idx.data(), pal, &count, -1, 0, 1);
        benchmark::DoNotOptimize(idx.data());
    }
    // Computed after the loop, from the last pass, so it adds nothing to the measured time.
    state.counters["mse"] = Mse(argb, idx, pal);
}
BENCHMARK(BM_Quantize)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef VL_HAVE_IMAGEQUANT
void BM_ImageQuant(benchmark::State &state) {
    std::vector<uint32_t> &argb = Argb();
    std::vector<uint8_t> rgba(argb.size() * 4), idx(argb.size());
    // libimagequant reads bytes in the order R, G, B, A, so 0xFF102030 becomes 16, 32, 48, 255.
    // This repacking stays outside the measured loop.
    for (size_t i = 0; i < argb.size(); i++) {
        rgba[i * 4] = (argb[i] >> 16) & 0xFF;
        rgba[i * 4 + 1] = (argb[i] >> 8) & 0xFF;
        rgba[i * 4 + 2] = argb[i] & 0xFF;
        rgba[i * 4 + 3] = 255;
    }
    // Zeroed so that Mse reads defined colours even for entries the palette copy does not fill.
    uint32_t pal[256] = {};
    for (auto _ : state) {
        liq_attr *attr = liq_attr_create();
        liq_set_max_colors(attr, 256);
        liq_image *img = liq_image_create_rgba(attr, rgba.data(), kW, kH, 0);
        liq_result *res = nullptr;
        // res is set only on success, so remapping, reading the palette and destroying the result
        // all stay inside this branch.
        if (liq_image_quantize(img, attr, &res) == LIQ_OK) {
            liq_set_dithering_level(res, 1.0);
            liq_write_remapped_image(res, img, idx.data(), idx.size());
            // Read after the remapping, which may still refine the palette. It belongs to res, so
            // the colours are copied before res is destroyed.
            const liq_palette *p = liq_get_palette(res);
            for (unsigned i = 0; i < p->count; i++)
                pal[i] = static_cast<uint32_t>(p->entries[i].r) << 16 | static_cast<uint32_t>(p->entries[i].g) << 8 |
                         p->entries[i].b;
            liq_result_destroy(res);
        }
        liq_image_destroy(img);
        liq_attr_destroy(attr);
        benchmark::DoNotOptimize(idx.data());
    }
    state.counters["mse"] = Mse(argb, idx, pal);
}
BENCHMARK(BM_ImageQuant)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// ---- YUV ------------------------------------------------------------------------

struct YuvFrame {
    std::vector<uint8_t> y, u, v;
    // These point into the vectors of the same object, so a copied YuvFrame would still refer to
    // the original's planes. Frame() therefore hands out a reference.
    const uint8_t *planes[3];
    int32_t pitches[3];
    // Chroma is halved both ways: 960 * 540 = 518400 bytes. v takes its size from u, which works
    // because members are initialised in the order they are declared.
    YuvFrame() : y(static_cast<size_t>(kW) * kH), u(static_cast<size_t>(kW / 2) * kH / 2), v(u.size()) {
        std::mt19937 rng(2);
        // The ramp runs from 16 to 234 along each row and the noise adds at most 7, so the largest
        // value is 241 and the byte does not overflow.
        for (size_t i = 0; i < y.size(); i++) y[i] = static_cast<uint8_t>(16 + (i % kW) * 219 / kW + rng() % 8);
        for (size_t i = 0; i < u.size(); i++) {
            u[i] = static_cast<uint8_t>(rng());
            // i / 960 is the chroma row, so v is constant along a row and rises from 0 to 539 *
            // 255 / 540 = 254 at the bottom.
            v[i] = static_cast<uint8_t>(i / (kW / 2) * 255 / (kH / 2));
        }
        planes[0] = y.data();
        planes[1] = u.data();
        planes[2] = v.data();
        pitches[0] = kW;
        pitches[1] = pitches[2] = kW / 2;
    }
};

// Both the YUV and the libswscale benchmarks read this one frame, so they convert identical data.
YuvFrame &Frame() {
    static YuvFrame f;
    return f;
}

void YuvBench(benchmark::State &state, int32_t tw, int32_t th) {
    YuvFrame &f = Frame();
    std::vector<uint32_t> out(static_cast<size_t>(tw) * th);
    vlYuvJob job{};
    job.planes = f.planes;
    job.pitches = f.pitches;
    job.output = out.data();
    job.srcWidth = kW;
    job.srcHeight = kH;
    job.dstWidth = tw;
    job.dstHeight = th;
    job.outputRowLength = tw;
    job.pixelFormat = PIXFMT_ARGB32;
    job.bytesPerPixel = 4;
    for (auto _ : state) {
        // Only the width decides, so a caller passing tw = kW must also pass th = kH to get the
        // unscaled conversion.
        if (tw == kW) ConvertYuv(&job);
        else ConvertYuvScaled(&job);
        benchmark::DoNotOptimize(out.data());
    }
}
void BM_Yuv(benchmark::State &state) { YuvBench(state, kW, kH); }
void BM_YuvScaled(benchmark::State &state) { YuvBench(state, 1280, 720); }
BENCHMARK(BM_Yuv)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_YuvScaled)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef VL_HAVE_SWSCALE
void SwsBench(benchmark::State &state, int32_t tw, int32_t th) {
    YuvFrame &f = Frame();
    std::vector<uint32_t> out(static_cast<size_t>(tw) * th);
    // SWS_POINT takes the nearest sample, as our scaled path does. The context is set up once,
    // outside the loop, so its cost is not measured.
    SwsContext *ctx = sws_getContext(kW, kH, AV_PIX_FMT_YUV420P, tw, th, AV_PIX_FMT_BGR0, SWS_POINT, nullptr,
                                     nullptr, nullptr);
    // sws_scale takes arrays of four planes; packed BGR0 uses only the first, with a stride in
    // bytes, 1280 * 4 = 5120 for the scaled case.
    uint8_t *dst[4] = {reinterpret_cast<uint8_t *>(out.data()), nullptr, nullptr, nullptr};
    int dstStride[4] = {tw * 4, 0, 0, 0};
    const int srcStride[4] = {kW, kW / 2, kW / 2, 0};
    const uint8_t *src[4] = {f.planes[0], f.planes[1], f.planes[2], nullptr};
    for (auto _ : state) {
        sws_scale(ctx, src, srcStride, 0, kH, dst, dstStride);
        benchmark::DoNotOptimize(out.data());
    }
    sws_freeContext(ctx);
}
void BM_SwsYuv(benchmark::State &state) { SwsBench(state, kW, kH); }
void BM_SwsYuvScaled(benchmark::State &state) { SwsBench(state, 1280, 720); }
BENCHMARK(BM_SwsYuv)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SwsYuvScaled)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// ---- Perspective and swirl ----------------------------------------------------------

// Corners pulled inwards: the result keeps the picture's size.
const double kCorners[16] = {0, 0, 60, 30, kW, 0, kW - 120, 10, kW, kH, kW - 20, kH - 40, 0, kH, 100, kH - 5};

void BM_Perspective(benchmark::State &state) {
    vlBitMap *src = Source();
    for (auto _ : state) {
        // Reset for each pass, so that the frees below touch only what this call handed out.
        // Freeing is part of the measured time and keeps memory from growing with the iterations.
        vlBitMap *ob = nullptr;
        vlMask *om = nullptr;
        int32_t w, h;
        // The 16 numbers are four groups of source x, y and target x, y: the corner (0, 0) goes to
        // (60, 30).
        DistortBitMap(src, nullptr, nullptr, kW, kH, DISTORT_PERSPECTIVE, 16, kCorners, 0, &ob, &om, nullptr, &w, &h);
        benchmark::DoNotOptimize(ob);
        if (ob) FreeBitMap(ob);
        if (om) FreeMask(om);
    }
}
BENCHMARK(BM_Perspective)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Swirl(benchmark::State &state) {
    for (auto _ : state) {
        // SwirlBitMap changes b in place, so without a fresh copy the twist would build up from
        // pass to pass.
        state.PauseTiming();
        vlBitMap *b = Work();
        state.ResumeTiming();
        SwirlBitMap(b, nullptr, nullptr, kW, kH, 120);
        benchmark::DoNotOptimize(b->pixels);
    }
}
BENCHMARK(BM_Swirl)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef VL_HAVE_OPENCV
void BM_CvWarpPerspective(benchmark::State &state) {
    CvThreads();
    cv::Mat src = SourceMat4(), dst;
    const cv::Point2f from[4] = {{0, 0}, {kW, 0}, {kW, kH}, {0, kH}};
    // The same corner pairs as in kCorners, in the same order; both lists must change together or
    // the two benchmarks draw different shapes.
    const cv::Point2f to[4] = {{60, 30}, {kW - 120, 10}, {kW - 20, kH - 40}, {100, kH - 5}};
    const cv::Mat m = cv::getPerspectiveTransform(from, to);
    for (auto _ : state) {
        // The matrix leads from source to target; without WARP_INVERSE_MAP, warpPerspective
        // inverts it itself and looks up a source position for each target pixel.
        cv::warpPerspective(src, dst, m, cv::Size(kW, kH), cv::INTER_NEAREST, cv::BORDER_CONSTANT);
        benchmark::DoNotOptimize(dst.data);
    }
}
BENCHMARK(BM_CvWarpPerspective)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CvRemap(benchmark::State &state) {
    CvThreads();
    cv::Mat src = SourceMat4(), dst;
    // The swirl's own map, precomputed: angle 120 degrees.
    cv::Mat mapX(kH, kW, CV_32F), mapY(kH, kW, CV_32F);
    const double cx = kW / 2.0, cy = kH / 2.0, r = cx, rad = 120 * 3.14159265358979323846 / 180;
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            // dy is stretched by 1920 / 1080, so the half height of 540 counts as 960 like the
            // half width, and the circle of radius r becomes an ellipse that touches all four
            // sides.
            const double dx = x - cx, dy = (y - cy) * (static_cast<double>(kW) / kH);
            const double d = std::sqrt(dx * dx + dy * dy);
            // Pixels outside the ellipse keep their own position and so are copied unchanged.
            double sx = x, sy = y;
            if (d < r) {
                // The angle falls with the square of the distance: 120 degrees at the centre, 30
                // halfway out (f = 0.5) and 0 at the rim, so the swirl joins the still part
                // without a step.
                const double f = 1 - d / r, t = f * f * rad;
                sx = cx + std::cos(t) * dx - std::sin(t) * dy;
                // The rotation is done in stretched coordinates, so y is divided by the same ratio
                // to get back to picture rows.
                sy = cy + (std::sin(t) * dx + std::cos(t) * dy) / (static_cast<double>(kW) / kH);
            }
            mapX.at<float>(y, x) = static_cast<float>(sx);
            mapY.at<float>(y, x) = static_cast<float>(sy);
        }
    for (auto _ : state) {
        // The maps are finished before the loop, so the sines and roots are not measured, only the
        // lookup and copying of pixels.
        cv::remap(src, dst, mapX, mapY, cv::INTER_NEAREST, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(dst.data);
    }
}
BENCHMARK(BM_CvRemap)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
