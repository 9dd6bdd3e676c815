// A 1280 x 720 YUV 4:2:0 picture shown at 1920 x 1080: ConvertVideoFrame
// into a slot (nearest and smooth) plus PresentVideoFrame as the refresh
// thread calls it (the slot into a bitmap of the display's 32-bit format,
// queued on a display without a window, then freed), against libswscale's yuv420p to bgra scale of
// the same picture (fast bilinear and point sampling).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <new>
#include <vector>

#include "imaging/pixel_format.h"
#include "display/display_record.h"
#include "imaging/bitmap.h"
#include "media/video/video_frames.h"
#include "media/video/video_player.h"
#include "platform/linux/memory.h"
#include "platform/linux/mutex.h"

#ifdef VL_HAVE_SWSCALE
extern "C" {
#include <libswscale/swscale.h>
}
#endif

namespace {

// The picture grows by 1.5 in both directions, so output pixels do not map one to one onto source
// pixels.
constexpr int32_t kWidth = 1280, kHeight = 720, kShownWidth = 1920, kShownHeight = 1080;

// One picture for all benchmarks here. The chroma planes are halved both ways, so y has 921600
// bytes and u and v have 230400 each. The members must stay in the order y, u, v, because the
// sizes of u and v are taken from y, which has to be built first.
struct Planes {
    std::vector<uint8_t> y, u, v;
    Planes() : y(size_t(kWidth) * kHeight), u(y.size() / 4), v(y.size() / 4) {
        // A diagonal ramp that repeats after 220 steps and keeps luma within 16 to 235.
        for (int32_t r = 0; r < kHeight; r++)
            for (int32_t x = 0; x < kWidth; x++) y[size_t(r) * kWidth + x] = uint8_t(16 + (x + r) % 220);
        for (size_t i = 0; i < u.size(); i++) {
            // Chroma stays within 16 to 239; the different factors make u repeat after 32 samples
            // and v after 224.
            u[i] = uint8_t(16 + i * 7 % 224);
            v[i] = uint8_t(16 + i * 13 % 224);
        }
    }
};

// Built on the first call, which the benchmarks make before their timed loops, so filling the
// planes is not measured.
const Planes &Picture() {
    static Planes p;
    return p;
}

void BM_ConvertVideoFrame(benchmark::State &state) {
    const Planes &p = Picture();
    vlVideoConverter c = {};
    c.nativeWidth = kWidth;
    c.nativeHeight = kHeight;
    c.yuv = 1;
    vlDecodedPicture picture = {{const_cast<uint8_t *>(p.y.data()), const_cast<uint8_t *>(p.u.data()),
                                 const_cast<uint8_t *>(p.v.data())},
                                {kWidth, kWidth / 2, kWidth / 2}};
    // Rows are 1984 pixels apart while 1920 are shown, so a converter that took the rows as
    // contiguous would write to the wrong places.
    const int32_t rowLength = kShownWidth + 64;
    std::vector<uint32_t> pixels(size_t(rowLength) * kShownHeight);
    gDisplayPixelFormat = PIXFMT_ARGB32;
    vlDisplay *display = static_cast<vlDisplay *>(AllocMemory(sizeof(vlDisplay), 1));
    display->width = kShownWidth;
    display->height = kShownHeight;
    display->mutex = NewMutex();
    void *memory = AllocMemory(sizeof(vlVideoPlayer), 1);
    // The player is constructed in place in a block from AllocMemory, so the end of the benchmark
    // has to run its destructor by hand before freeing the block.
    vlVideoPlayer *player = new (memory) vlVideoPlayer();
    player->display.store(display);
    player->width = kShownWidth;
    player->height = kShownHeight;
    vlVideoSlot slot{pixels.data(), rowLength, 0, 0, 0};
    // One iteration is a whole frame: convert, present, then drop what was queued. Without the
    // removal the display's queue would grow with the iteration count.
    for (auto _ : state) {
        ConvertVideoFrame(&c, &picture, slot.pixels, rowLength, kShownWidth, kShownHeight, int32_t(state.range(0)));
        PresentVideoFrame(&slot, player, 1);
        benchmark::DoNotOptimize(display->pendingBlits);
        RemovePendingVideoFrames(display, player);
    }
    player->~vlVideoPlayer();
    FreeMemory(memory);
    // The mutex goes before the display, since the display's block holds the only pointer to it
    // used here.
    FreeMutex(display->mutex);
    FreeMemory(display);
    FreeVideoConverter(&c);
}
// The argument is passed on as the last parameter of ConvertVideoFrame: 0 for nearest, 1 for
// smooth.
BENCHMARK(BM_ConvertVideoFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

#ifdef VL_HAVE_SWSCALE
void BM_Swscale(benchmark::State &state) {
    const Planes &p = Picture();
    SwsContext *sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kShownWidth, kShownHeight,
                                     AV_PIX_FMT_BGRA, state.range(0) ? SWS_FAST_BILINEAR : SWS_POINT,
                                     nullptr, nullptr, nullptr);
    // Tightly packed output, 7680 bytes a row, without the 64 spare pixels of the other benchmark.
    std::vector<uint8_t> out(size_t(kShownWidth) * kShownHeight * 4);
    const uint8_t *src[3] = {p.y.data(), p.u.data(), p.v.data()};
    const int srcStride[3] = {kWidth, kWidth / 2, kWidth / 2};
    uint8_t *dst[1] = {out.data()};
    const int dstStride[1] = {kShownWidth * 4};
    for (auto _ : state) {
        sws_scale(sws, src, srcStride, 0, kHeight, dst, dstStride);
        benchmark::DoNotOptimize(out.data());
    }
    sws_freeContext(sws);
}
// The same arguments as above, so the rows pair up: 0 is point sampling, 1 is fast bilinear.
BENCHMARK(BM_Swscale)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
