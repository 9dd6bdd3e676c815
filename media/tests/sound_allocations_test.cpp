// Every allocation of the sound core failing in turn: each operation
// reports ERR_MEM (or its own error) and leaves nothing allocated, and once
// nothing fails it succeeds. The test program is linked with malloc, calloc
// and free wrapped (media/CMakeLists.txt), so that the player's allocator
// can be made to fail at the n-th request.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "media/sound/audio_stream.h"
#include "media/sound/music_file.h"
#include "media/sound/sample_data.h"
#include "media/sound/sample_mixing.h"
#include "media/sound/wave_writer.h"
#include "media/tests/support/picture_tools.h"
#include "platform/linux/audio_hooks.h"
#include "platform/linux/memory.h"

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void __real_free(void *ptr);
}

namespace {

// Allocations counted while armed; the one numbered `failAt` (from 0)
// fails.
long gCount = 0, gLive = 0, gFailAt = -1;
bool gArmed = false;

void *Counted(void *p) {
    if (p && gArmed) gLive++;
    return p;
}

bool FailNow() {
    if (!gArmed) return false;
    return gCount++ == gFailAt;
}

}  // namespace

extern "C" {
void *__wrap_malloc(size_t size) { return FailNow() ? nullptr : Counted(__real_malloc(size)); }
void *__wrap_calloc(size_t count, size_t size) { return FailNow() ? nullptr : Counted(__real_calloc(count, size)); }
void __wrap_free(void *ptr) {
    if (ptr && gArmed) gLive--;
    __real_free(ptr);
}
}

namespace {

using picture_test::Scratch;
using picture_test::WriteFile;

// Runs `op` with the n-th allocation failing, for n = 0, 1, ... until it
// makes it through; each run must leave no allocation behind (`op` frees
// what it made when it succeeds).
// Returns the number of allocations the operation makes.
long EveryFailure(const char *what, const std::function<vlErrorCode()> &op) {
    for (long n = 0;; n++) {
        gCount = 0;
        gLive = 0;
        gFailAt = n;
        gArmed = true;
        vlErrorCode e = op();
        gArmed = false;
        bool reached = gCount > n;
        EXPECT_EQ(gLive, 0) << what << ": allocation " << n << " failing left " << gLive << " behind";
        if (!reached) {
            EXPECT_EQ(e, 0) << what;
            return n;
        }
        EXPECT_NE(e, 0) << what << ": allocation " << n << " failed unnoticed";
        if (n >= 100) {
            ADD_FAILURE() << what << ": more than 100 allocations";
            return n;
        }
    }
}

std::vector<uint8_t> Wave(int channels, int bits, int frames) {
    int bpf = channels * bits / 8;
    std::vector<uint8_t> f(44 + static_cast<size_t>(frames) * bpf, 0x41);
    auto le32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; i++) f[at + i] = static_cast<uint8_t>(v >> (8 * i)); };
    memcpy(f.data(), "RIFF", 4);
    le32(4, static_cast<uint32_t>(f.size() - 8));
    memcpy(f.data() + 8, "WAVEfmt ", 8);
    le32(16, 16);
    f[20] = 1, f[21] = 0, f[22] = static_cast<uint8_t>(channels), f[23] = 0;
    le32(24, 8000);
    le32(28, static_cast<uint32_t>(8000 * bpf));
    f[32] = static_cast<uint8_t>(bpf), f[33] = 0, f[34] = static_cast<uint8_t>(bits), f[35] = 0;
    memcpy(f.data() + 36, "data", 4);
    le32(40, static_cast<uint32_t>(frames * bpf));
    return f;
}

std::vector<uint8_t> StereoSvx(int frames) {
    std::vector<uint8_t> f(60 + 2 * static_cast<size_t>(frames), 0x11);
    auto be32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; i++) f[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i)); };
    memcpy(f.data(), "FORM", 4);
    be32(4, static_cast<uint32_t>(f.size() - 8));
    memcpy(f.data() + 8, "8SVXVHDR", 8);
    be32(16, 20);
    memset(f.data() + 20, 0, 20);
    f[32] = 0x1F, f[33] = 0x40;  // 8000
    memcpy(f.data() + 40, "CHAN", 4);
    be32(44, 4);
    be32(48, 6);
    memcpy(f.data() + 52, "BODY", 4);
    be32(56, static_cast<uint32_t>(2 * frames));
    return f;
}

TEST(SoundAllocations, EveryFailureIsReportedAndLeavesNothingBehind) {
    std::string wave = Scratch("alloc.wav"), svx = Scratch("alloc.8svx");
    WriteFile(wave, Wave(2, 16, 100));
    WriteFile(svx, StereoSvx(300));
    EveryFailure("NewSampleDataFromPcm", [] {
        uint8_t *block = static_cast<uint8_t *>(AllocMemory(4, 0));
        if (!block) return vlErrorCode(ERR_MEM);
        vlSampleData *d = nullptr;
        int32_t code = 0;
        vlErrorCode e = NewSampleDataFromPcm(block, 4, 8000, PCM_MONO_S8, &d, &code);
        if (e) FreeMemory(block);  // it stays the caller's
        else FreeSampleData(d);
        return e;
    });
    vlSampleData *source = nullptr;
    ASSERT_EQ(LoadSampleData(wave.c_str(), &source, nullptr, nullptr, nullptr), 0);
    EveryFailure("CopySampleData", [&] {
        vlSampleData *d = nullptr;
        vlErrorCode e = CopySampleData(source, &d);
        if (!e) FreeSampleData(d);
        return e;
    });
    for (const std::string &path : {wave, svx}) {
        // The handles, the stream, the block and the record; the stereo
        // 8SVX's plane buffer besides.
        long made = EveryFailure("LoadSampleData", [&] {
            vlSampleData *d = nullptr;
            vlErrorCode e = LoadSampleData(path.c_str(), &d, nullptr, nullptr, nullptr);
            if (!e) FreeSampleData(d);
            return e;
        });
        EXPECT_GE(made, path == svx ? 5 : 4);
    }
    EveryFailure("a user-fed stream and its buffers", [] {
        vlAudioStream *s = nullptr;
        vlErrorCode e = NewUserFedStream(nullptr, 8000, PCM_STEREO_S16, &s);
        if (e) return e;
        static const uint8_t frames[16] = {};
        e = AppendMusicBuffer(s, frames, 4);
        if (!e) e = AppendMusicBuffer(s, nullptr, 0);
        CloseAudioStream(s);
        return e;
    });
    // Signed bytes are written from a converted copy.
    vlSampleData *signedSample = nullptr;
    {
        uint8_t *block = static_cast<uint8_t *>(AllocMemory(8, 1));
        vlPcmFormat f;
        PcmFormatOfCode(PCM_STEREO_S8, false, &f);
        ASSERT_EQ(NewSampleData(block, 4, 8000, &f, &signedSample), 0);
    }
    std::string out = Scratch("alloc-out.wav");
    EveryFailure("WriteWaveFile", [&] { return WriteWaveFile(out.c_str(), signedSample); });
    EveryFailure("MixSamples", [&] {
        vlMixSource m{source, 0};
        vlSampleData *d = nullptr;
        vlErrorCode e = MixSamples(&m, 1, 3000, 8000, SAMPLEFMT_STEREO16, &d);
        if (!e) FreeSampleData(d);
        return e;
    });
    FreeSampleData(signedSample);
    FreeSampleData(source);
}

}  // namespace
