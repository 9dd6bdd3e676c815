// The sample readers and the sign flip against the plain system calls on
// the same data: LoadSampleData of a 200 MB 16-bit stereo WAVE and of a
// 100 MB stereo 8SVX in /dev/shm against read() of the whole file into a
// fresh buffer, and the signed/unsigned byte flip of 64 MB against memcpy.
// bench/sound_vs_reference.sh prints the ratios.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/sound/audio_stream.h"
#include "media/sound/sample_data.h"
#include "platform/linux/memory.h"

namespace {

// Times a sample loader against a plain read() of the same file, and an in-place sign flip of
// bytes against memcpy. The WAVE and 8SVX files are generated with hand-built headers when a
// benchmark first asks for their path, before its timed loop starts, and the path is then kept for
// the others. The byte benchmarks share one 64 MB buffer. A global object deletes the files at
// exit; it works out the directory from VL_BENCH_DIR again, so that variable must not change
// during the run.
void Be32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
// Low byte first: 44100 = 0xAC44 is stored as 44 AC 00 00.
void Le32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Writes the header and `bytes` bytes of a saw behind it.
std::string MakeFile(const char *name, const std::vector<uint8_t> &header, int64_t bytes) {
    const char *dir = getenv("VL_BENCH_DIR");
    std::string path = std::string(dir ? dir : "/dev/shm") + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return path;
    fwrite(header.data(), 1, header.size(), f);
    std::vector<uint8_t> block(1 << 20);
    // The saw i * 7 repeats every 256 bytes, and i >> 9 raises it by one every 512, so byte 512 is
    // 1 where byte 0 is 0.
    for (size_t i = 0; i < block.size(); i++) block[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    // The last write is cut to what remains. Both sizes used here are whole megabytes, giving 200
    // and 100 full blocks.
    for (int64_t done = 0; done < bytes; done += static_cast<int64_t>(block.size()))
        fwrite(block.data(), 1, static_cast<size_t>(std::min<int64_t>(bytes - done, block.size())), f);
    fclose(f);
    return path;
}

const std::string &WaveFile() {
    static std::string path = [] {
        const int64_t bytes = 200ll << 20;
        // The vector starts zeroed, so the 16-bit fields below need only their low byte set.
        std::vector<uint8_t> h(44);
        memcpy(h.data(), "RIFF", 4);
        // The RIFF size leaves out the first 8 bytes: 44 - 8 = 36 plus the data.
        Le32(h.data() + 4, static_cast<uint32_t>(bytes + 36));
        memcpy(h.data() + 8, "WAVEfmt ", 8);
        Le32(h.data() + 16, 16);
        // Format 1 is PCM; the next field is the channel count.
        h[20] = 1;
        h[22] = 2;
        Le32(h.data() + 24, 44100);
        // Bytes per second: 44100 frames of 4 bytes, 176400. The frame size of 4 and the 16 bits
        // per sample below must agree with it.
        Le32(h.data() + 28, 44100 * 4);
        h[32] = 4;
        h[34] = 16;
        memcpy(h.data() + 36, "data", 4);
        Le32(h.data() + 40, static_cast<uint32_t>(bytes));
        return MakeFile("vl_bench.wav", h, bytes);
    }();
    return path;
}

const std::string &SvxFile() {
    static std::string path = [] {
        const int64_t bytes = 100ll << 20;
        std::vector<uint8_t> h(60, 0);
        memcpy(h.data(), "FORM", 4);
        // The header is 60 bytes and FORM does not count its first 8, hence 52.
        Be32(h.data() + 4, static_cast<uint32_t>(bytes + 52));
        memcpy(h.data() + 8, "8SVXVHDR", 8);
        Be32(h.data() + 16, 20);
        h[32] = 0xAC;  // 44100
        h[33] = 0x44;
        // One octave. The compression byte behind it stays 0, meaning uncompressed samples.
        h[34] = 1;
        memcpy(h.data() + 40, "CHAN", 4);
        Be32(h.data() + 44, 4);
        // In a CHAN chunk 2 is left and 4 is right, so 6 means stereo.
        Be32(h.data() + 48, 6);
        memcpy(h.data() + 52, "BODY", 4);
        Be32(h.data() + 56, static_cast<uint32_t>(bytes));
        return MakeFile("vl_bench.8svx", h, bytes);
    }();
    return path;
}

void LoadFile(benchmark::State &state, const std::string &path) {
    for (auto _ : state) {
        vlSampleData *d = nullptr;
        int64_t bytes = 0;
        if (LoadSampleData(path.c_str(), &d, &bytes, nullptr, nullptr) != 0) {
            state.SkipWithError("load failed");
            return;
        }
        // Uses the last loaded byte, so the compiler cannot drop the result.
        benchmark::DoNotOptimize(d->frames[bytes - 1]);
        FreeSampleData(d);
    }
}

void ReadFile(benchmark::State &state, const std::string &path) {
    for (auto _ : state) {
        int fd = open(path.c_str(), O_RDONLY);
        // Seeking to the end gives the size; the next call rewinds for reading.
        off_t size = lseek(fd, 0, SEEK_END);
        lseek(fd, 0, SEEK_SET);
        uint8_t *buffer = static_cast<uint8_t *>(malloc(static_cast<size_t>(size)));
        // read() may return fewer bytes than asked for, so the loop goes on from `done` and stops
        // at end of file or on an error.
        for (off_t done = 0; done < size;) {
            ssize_t n = read(fd, buffer + done, static_cast<size_t>(size - done));
            if (n <= 0) break;
            done += n;
        }
        close(fd);
        benchmark::DoNotOptimize(buffer[size - 1]);
        free(buffer);
    }
}

void BM_LoadWave(benchmark::State &state) { LoadFile(state, WaveFile()); }
void BM_ReadWave(benchmark::State &state) { ReadFile(state, WaveFile()); }
void BM_Load8svx(benchmark::State &state) { LoadFile(state, SvxFile()); }
void BM_Read8svx(benchmark::State &state) { ReadFile(state, SvxFile()); }

std::vector<uint8_t> &Bytes64() {
    static std::vector<uint8_t> v(64 << 20, 0x5A);
    return v;
}

void BM_SignFlip(benchmark::State &state) {
    std::vector<uint8_t> &v = Bytes64();
    for (auto _ : state) {
        // Source and destination are the same buffer, so each pass works on the output of the one
        // before.
        FlipSignedBytes(v.data(), v.data(), static_cast<int64_t>(v.size()));
        // Makes the compiler treat the written memory as read, so the writes cannot be optimised
        // away.
        benchmark::ClobberMemory();
    }
}

void BM_Memcpy(benchmark::State &state) {
    std::vector<uint8_t> &v = Bytes64();
    // Filled before the loop, so the first touch of its pages is not timed.
    static std::vector<uint8_t> out(64 << 20, 0);
    for (auto _ : state) {
        memcpy(out.data(), v.data(), v.size());
        benchmark::ClobberMemory();
    }
}

// Wall-clock time is used for all six, so time spent waiting outside the process's own CPU time
// counts as well.
BENCHMARK(BM_LoadWave)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadWave)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Load8svx)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read8svx)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SignFlip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Cleanup {
    // Runs after main returns. The names must match those given to MakeFile; if a file was not
    // created, its unlink just fails.
    ~Cleanup() {
        const char *dir = getenv("VL_BENCH_DIR");
        std::string base = dir ? dir : "/dev/shm";
        unlink((base + "/vl_bench.wav").c_str());
        unlink((base + "/vl_bench.8svx").c_str());
    }
} gCleanup;

}  // namespace

BENCHMARK_MAIN();
