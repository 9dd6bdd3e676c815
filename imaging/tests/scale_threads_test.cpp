// The scaler, the transform kernel and the gradient renderer called from
// several threads at once (the video path scales on its own thread while
// the main thread scales, turns and fills pictures), each with its own
// planes and tables; every result must equal the single-threaded rule. The ThreadSanitizer run
// checks that the calls share nothing, including the helper threads of large jobs.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <random>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "imaging/kernels/gradient.h"
#include "imaging/kernels/row_bands.h"
#include "imaging/kernels/scale.h"
#include "imaging/kernels/transform.h"
#include "imaging/tests/support/kernel_jobs.h"

namespace {

struct ScaleWork {
    int32_t sw, sh, tw, th;
    int smooth;
    std::vector<uint32_t> src, dst, ref;
    std::vector<int32_t> tables[8];

    vlScaleJob Job(std::vector<uint32_t> &out, int set) {
        vlScaleJob job = PixelJob<vlScaleJob>(src.data(), sw, sh, sw, out.data(), tw, th, tw, smooth);
        for (int k = 0; k < 4; k++) tables[set * 4 + k].resize((k % 2 ? th : tw) + 1);
        job.colFractions = tables[set * 4].data();
        job.rowFractions = tables[set * 4 + 1].data();
        job.colSteps = tables[set * 4 + 2].data();
        job.rowSteps = tables[set * 4 + 3].data();
        return job;
    }
};

struct TurnWork {
    int32_t w, h;
    int smooth;
    double m[6];
    std::vector<uint32_t> src, dst, ref;
    std::vector<uint8_t> mask, refMask;

    vlTransformJob Job(std::vector<uint32_t> &out, std::vector<uint8_t> &outMask) {
        vlTransformJob job = PixelJob<vlTransformJob>(src.data(), w, h, w, out.data(), w, h, w, smooth);
        job.dstMask = outMask.data();
        job.dstMaskBytesPerRow = w / 8 + 1;
        job.matrix = m;
        return job;
    }
};

TEST(ScaleThreads, ConcurrentCallsGiveTheRule) {
    std::mt19937 rng(5);
    std::vector<ScaleWork> scales(6);
    for (size_t i = 0; i < scales.size(); i++) {
        ScaleWork &w = scales[i];
        const bool big = i < 2;  // large enough to use helper threads itself
        w.sw = big ? 640 : 50 + static_cast<int32_t>(rng() % 100);
        w.sh = big ? 360 : 40 + static_cast<int32_t>(rng() % 100);
        w.tw = big ? 960 : 30 + static_cast<int32_t>(rng() % 200);
        w.th = big ? 540 : 20 + static_cast<int32_t>(rng() % 200);
        w.smooth = static_cast<int>(i % 2);
        w.src.resize(static_cast<size_t>(w.sw) * w.sh);
        for (uint32_t &p : w.src) p = rng();
        w.dst.assign(static_cast<size_t>(w.tw) * w.th, 0);
        w.ref = w.dst;
        vlScaleJob job = w.Job(w.ref, 1);
        ScalePixelsReference(&job);
    }
    std::vector<TurnWork> turns(4);
    for (size_t i = 0; i < turns.size(); i++) {
        TurnWork &t = turns[i];
        t.w = i == 0 ? 800 : 120;
        t.h = i == 0 ? 600 : 90;
        t.smooth = static_cast<int>(i % 2);
        const double a = 0.3 + 0.5 * static_cast<double>(i);
        const double c = std::cos(a), s = std::sin(a);
        const double m[6] = {
            c, s, -s, c, t.w / 2.0 - (c * t.w - s * t.h) / 2, t.h / 2.0 - (s * t.w + c * t.h) / 2};
        std::memcpy(t.m, m, sizeof m);
        t.src.resize(static_cast<size_t>(t.w) * t.h);
        for (uint32_t &p : t.src) p = rng();
        t.dst.assign(t.src.size(), 0);
        t.ref = t.dst;
        t.mask.assign(static_cast<size_t>(t.w / 8 + 1) * t.h, 0);
        t.refMask = t.mask;
        vlTransformJob job = t.Job(t.ref, t.refMask);
        TransformPixelsReference(&job);
    }

    struct Fill {
        vlGradient g;
        std::vector<uint32_t> dst, ref;
    };
    std::vector<Fill> fills(3);
    for (size_t i = 0; i < fills.size(); i++) {
        Fill &f = fills[i];
        std::memset(&f.g, 0, sizeof f.g);
        InitGradient(&f.g);
        f.g.type = GRADIENT_LINEAR + static_cast<int32_t>(i);
        f.g.startColour = 0x112233;
        f.g.endColour = 0xDDEEFF;
        f.g.angle = 15 * static_cast<int32_t>(i);
        AddGradientStop(&f.g, 0xFF0000, 0.2);
        AddGradientStop(&f.g, 0x0000FF, 0.8);
        f.dst.assign(640 * 480, 0);
        f.ref = f.dst;
        vlGradientJob job = {f.ref.data(), 4, 10, 0, 0, 640, 480, 640, &f.g};
        RenderGradientReference(&job);
    }

    std::vector<std::thread> threads;
    for (Fill &f : fills)
        threads.emplace_back([&f] {
            vlGradientJob job = {f.dst.data(), 4, 10, 0, 0, 640, 480, 640, &f.g};
            RenderGradient(&job);
        });
    for (ScaleWork &w : scales)
        threads.emplace_back([&w] {
            for (int round = 0; round < 3; round++) {
                vlScaleJob job = w.Job(w.dst, 0);
                ScalePixels(&job);
            }
        });
    for (TurnWork &t : turns)
        threads.emplace_back([&t] {
            for (int round = 0; round < 3; round++) {
                vlTransformJob job = t.Job(t.dst, t.mask);
                TransformPixels(&job);
            }
        });
    for (std::thread &t : threads) t.join();

    for (size_t i = 0; i < fills.size(); i++)
        EXPECT_EQ(fills[i].dst, fills[i].ref) << "gradient " << i;
    for (size_t i = 0; i < scales.size(); i++)
        EXPECT_EQ(scales[i].dst, scales[i].ref) << "scale " << i;
    for (size_t i = 0; i < turns.size(); i++) {
        EXPECT_EQ(turns[i].dst, turns[i].ref) << "turn " << i;
        EXPECT_EQ(turns[i].mask, turns[i].refMask) << "turn " << i;
    }
}

// The bands of every call cover each row once, for any band count, from
// several threads at once; the helpers are started once and serve every
// later call until StopKernelThreads joins them.
TEST(RowBands, OnePoolServesEveryCallUntilItIsStopped) {
    const int32_t helpers = KernelThreadLimit() - 1;
    StopKernelThreads();
    EXPECT_EQ(KernelThreadCount(), 0);

    // Kernel thread ids of the threads that ran bands for other callers
    // (unlike pthread ids they are not handed out again soon, so a thread
    // started per call would show as a new one).
    std::mutex seenMutex;
    std::set<long> seen;
    auto cover = [&](int32_t rows, int32_t bands) {
        std::vector<std::atomic<int32_t>> hits(static_cast<size_t>(rows));
        const long caller = syscall(SYS_gettid);
        RunRowBands(0, rows, bands, [&](int32_t begin, int32_t end) {
            const long self = syscall(SYS_gettid);
            if (self != caller) {
                std::lock_guard<std::mutex> lock(seenMutex);
                seen.insert(self);
            }
            for (int32_t r = begin; r < end; r++) hits[static_cast<size_t>(r)]++;
        });
        for (int32_t r = 0; r < rows; r++) ASSERT_EQ(hits[static_cast<size_t>(r)].load(), 1) << rows << "/" << bands;
    };
    for (int32_t bands : {2, 3, 4, 7, 64}) cover(1000, bands);
    EXPECT_EQ(KernelThreadCount(), helpers < 0 ? 0 : helpers);


    // Callers on several threads share the helpers; none are added.
    std::vector<std::thread> callers;
    for (int k = 0; k < 4; k++)
        callers.emplace_back([&] {
            for (int32_t bands = 2; bands < 12; bands++) cover(300 + bands, bands);
        });
    for (std::thread &t : callers) t.join();
    EXPECT_EQ(KernelThreadCount(), helpers < 0 ? 0 : helpers);
    EXPECT_LE(seen.size(), static_cast<size_t>(helpers < 0 ? 0 : helpers))
        << "only the pool's helpers ran bands that their callers did not run themselves";

    StopKernelThreads();
    EXPECT_EQ(KernelThreadCount(), 0);
    cover(500, 4);  // starts them again
    EXPECT_EQ(KernelThreadCount(), helpers < 0 ? 0 : helpers);
    StopKernelThreads();
}

}  // namespace
