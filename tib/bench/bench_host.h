// What the Tib benchmarks share: a plain allocator for the callbacks.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tib/tib.h"

namespace tibbench {

// Allocates, grows and frees through one entry: a null *block makes realloc allocate, and size 0
// frees. On failure *block is left alone, since realloc keeps the old block valid then.
inline TibError Alloc(void** block, uint64_t size) {
  if (size == 0) {
    std::free(*block);
    *block = nullptr;
    return TIB_OK;
  }
  void* p = std::realloc(*block, size);
  if (!p) return TIB_ERROR_BUFFER;
  *block = p;
  return TIB_OK;
}

// The files of TIB_BENCH_FILES (bench/tib_vs_reference.sh makes them).
inline std::vector<uint8_t> ReadFile(const char* name) {
  const char* dir = std::getenv("TIB_BENCH_FILES");
  std::string path = std::string(dir ? dir : ".") + "/" + name;
  std::vector<uint8_t> data;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return data;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  std::fclose(f);
  return data;
}

// ---- Tib through its C interface ----

struct Memory {
  const uint8_t* data;
  uint64_t size, pos;
};

// All or nothing: a request past the end copies no bytes and leaves pos where it was.
inline TibError MemRead(void* user, uint32_t size, void* buf) {
  Memory* m = static_cast<Memory*>(user);
  if (m->pos + size > m->size) return TIB_ERROR_STREAM_END;
  std::memcpy(buf, m->data + m->pos, size);
  m->pos += size;
  return TIB_OK;
}
inline TibError MemSeek(void* user, int64_t offset, uint32_t whence) {
  Memory* m = static_cast<Memory*>(user);
  // A whence other than 0 or 1 counts back from the end, so size 100 and offset 10 give 90. The
  // end itself is a valid position.
  int64_t to = whence == 0 ? offset : whence == 1 ? int64_t(m->pos) + offset : int64_t(m->size) - offset;
  if (to < 0 || uint64_t(to) > m->size) return TIB_ERROR_STREAM_END;
  m->pos = uint64_t(to);
  return TIB_OK;
}
inline uint64_t MemTell(void* user) { return static_cast<Memory*>(user)->pos; }

struct Host {
  std::vector<uint8_t> pixels;
};

inline TibError Begin(void*) { return TIB_OK; }
// Must run before Deliver, which copies into pixels without growing it. Later passes of the same
// image size reuse the storage.
inline TibError Prepare(void* user, TibImage* image) {
  static_cast<Host*>(user)->pixels.resize(TibImageGetByteSize(image));
  return TIB_OK;
}
inline TibError Deliver(void* user, const void* rows, uint32_t, uint32_t y, uint32_t, uint32_t count, uint32_t,
                 uint32_t bpl) {
  std::memcpy(static_cast<Host*>(user)->pixels.data() + size_t(y) * bpl, rows, size_t(count) * bpl);
  return TIB_OK;
}

// Times whole loads of a file already in memory. Stream and image are set up anew in each pass,
// because a load moves the stream's position; the host's pixels stay, so their allocation is paid
// once. The image is freed before the error is looked at, so a failed load releases it too.
inline void RunTib(benchmark::State& state, const char* file, TibFormat format, const TibPixelFormat* wanted) {
  std::vector<uint8_t> data = ReadFile(file);
  if (data.empty()) return state.SkipWithError("missing file (set TIB_BENCH_FILES)");
  TibImageCallbacks cb = {nullptr, Alloc, Prepare, Begin, Deliver, nullptr};
  Host host;
  for (auto _ : state) {
    Memory m = {data.data(), data.size(), 0};
    TibStream s = {MemRead, nullptr, MemSeek, MemTell, &m};
    TibImage image;
    TibImageInit(&image, &cb, &host);
    TibError e = TibImageLoad(format, &s, &image, 0, wanted);
    TibImageFree(&image);
    if (e) return state.SkipWithError("load failed");
    benchmark::DoNotOptimize(host.pixels.data());
  }
}

inline TibPixelFormat Bgra() {
  TibPixelFormat f;
  TibUtilSetFormat(&f, 0, 8, 4, 1, false, TIB_LAYOUT_BGRA, false);
  return f;
}

}  // namespace tibbench
