// Tib's conversion, band delivery and inflation against their references
// on the same 1920x1080 data: pixman's SRC composite for the conversions,
// memcpy for the bands, zlib's uncompress for inflation.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>
#include <zlib.h>

#ifdef TIB_HAVE_PIXMAN
#include <pixman.h>
#endif

#include "bench_host.h"
#include "tib/convert.h"
#include "tib/pixel_format.h"
#include "tib/rows.h"
#include "tib/streams.h"
#include "tib/zlib_stream.h"

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;

using tibbench::Alloc;

// RunConvert hands these to ConvertPixels, which works on plain buffers: an allocator is given,
// and the entries that serve image loading stay null.
const TibImageCallbacks kCallbacks = {nullptr, Alloc, nullptr, nullptr, nullptr, nullptr};

// The fixed seed gives the same bytes in each run. It also lets Tib and pixman convert identical
// input: rows of 1920 pixels at 1, 2 or 3 bytes a pixel are already multiples of 4, so pixman's
// stride adds no padding and both ask for the same length.
std::vector<uint8_t> Noise(size_t n) {
  std::mt19937 rng(1);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

// Channels of unequal width pass depth 0 and list their widths in depths, as 5, 6, 5 does below;
// otherwise the list is empty and channelDepths stays zero. Rows are aligned to 1 byte, so they
// follow each other without padding.
TibPixelFormat Fmt(uint32_t kind, uint8_t depth, uint8_t channels, uint32_t layout, std::vector<uint8_t> depths = {}) {
  TibPixelFormat f = {};
  for (size_t i = 0; i < depths.size(); i++) f.channelDepths[i] = depths[i];
  f.kind = kind;
  f.depth = depth;
  f.channels = channels;
  f.rowAlign = 1;
  f.layout = layout;
  return f;
}

// Both buffers are made and filled before the loop, so the timing covers the conversion alone.
void RunConvert(benchmark::State& state, const TibPixelFormat& sf, const TibPixelFormat& df, TibPalette* palette) {
  std::vector<uint8_t> src = Noise(tib::ImageByteSize(&sf, kWidth, kHeight));
  std::vector<uint8_t> dst(tib::ImageByteSize(&df, kWidth, kHeight));
  for (auto _ : state) {
    tib::ConvertPixels(&kCallbacks, src.data(), &sf, palette, dst.data(), &df, nullptr, kWidth, kHeight, false);
    benchmark::DoNotOptimize(dst.data());
  }
  // Counts 4 bytes a pixel, 8294400 a pass, whatever the source format is. RunPixman counts the
  // same way, which keeps the two rates comparable. The cast comes first so that the product is
  // computed in 64 bits.
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}

void BM_ConvertBgrToRgba(benchmark::State& state) {
  RunConvert(state, Fmt(0, 8, 3, TIB_LAYOUT_BGR), Fmt(0, 8, 4, TIB_LAYOUT_RGBA), nullptr);
}
BENCHMARK(BM_ConvertBgrToRgba)->Unit(benchmark::kMillisecond);

void BM_Convert565ToRgba(benchmark::State& state) {
  RunConvert(state, Fmt(1, 0, 3, TIB_LAYOUT_RGB, {5, 6, 5}), Fmt(0, 8, 4, TIB_LAYOUT_RGBA), nullptr);
}
BENCHMARK(BM_Convert565ToRgba)->Unit(benchmark::kMillisecond);

void BM_ConvertIndexedToBgra(benchmark::State& state) {
  std::vector<uint8_t> entries = Noise(256 * 3);
  // The palette only points at entries, so entries has to outlive the run. With 256 colours, any
  // noise byte is a valid index.
  TibPalette palette = {entries.data(), 256, Fmt(0, 8, 3, TIB_LAYOUT_BGR)};
  RunConvert(state, Fmt(0, 8, 1, TIB_LAYOUT_GREY), Fmt(0, 8, 4, TIB_LAYOUT_BGRA), &palette);
}
BENCHMARK(BM_ConvertIndexedToBgra)->Unit(benchmark::kMillisecond);

#ifdef TIB_HAVE_PIXMAN
void RunPixman(benchmark::State& state, pixman_format_code_t from, int srcBpp, pixman_format_code_t to,
               const pixman_indexed_t* indexed) {
  // pixman wants strides that are multiples of 4 bytes, hence the rounding up: 1920 * 24 / 8 is
  // 5760 and stays as it is, while 5761 would become 5764.
  int srcStride = (kWidth * srcBpp / 8 + 3) & ~3;
  std::vector<uint8_t> src = Noise(size_t(srcStride) * kHeight);
  std::vector<uint32_t> dst(size_t(kWidth) * kHeight);
  // pixman works directly on the vectors' storage, so they must stay in place until both images
  // are released after the loop.
  pixman_image_t* s = pixman_image_create_bits(from, kWidth, kHeight, reinterpret_cast<uint32_t*>(src.data()),
                                               srcStride);
  if (indexed) pixman_image_set_indexed(s, indexed);
  pixman_image_t* d = pixman_image_create_bits(to, kWidth, kHeight, dst.data(), kWidth * 4);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    benchmark::DoNotOptimize(dst.data());
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}

// pixman names channels from the high bits down, Tib from the first byte on. On a little-endian
// machine r8g8b8 therefore lies in memory as blue, green, red, and a8b8g8r8 as red, green, blue,
// alpha.
void BM_PixmanBgrToRgba(benchmark::State& state) { RunPixman(state, PIXMAN_r8g8b8, 24, PIXMAN_a8b8g8r8, nullptr); }
BENCHMARK(BM_PixmanBgrToRgba)->Unit(benchmark::kMillisecond);

void BM_Pixman565ToRgba(benchmark::State& state) { RunPixman(state, PIXMAN_r5g6b5, 16, PIXMAN_a8b8g8r8, nullptr); }
BENCHMARK(BM_Pixman565ToRgba)->Unit(benchmark::kMillisecond);

void BM_PixmanIndexedToBgra(benchmark::State& state) {
  static pixman_indexed_t indexed;
  std::vector<uint8_t> entries = Noise(256 * 3);
  indexed.color = 0;
  // The same noise as in BM_ConvertIndexedToBgra, read as blue, green, red triples, so both runs
  // use one palette. Bytes 10 20 30 become FF302010, with alpha set to opaque.
  for (int i = 0; i < 256; i++)
    indexed.rgba[i] = 0xFF000000u | uint32_t(entries[3 * i + 2]) << 16 | uint32_t(entries[3 * i + 1]) << 8 |
                      entries[3 * i];
  RunPixman(state, PIXMAN_c8, 8, PIXMAN_a8r8g8b8, &indexed);
}
BENCHMARK(BM_PixmanIndexedToBgra)->Unit(benchmark::kMillisecond);
#endif

// ---- Band delivery of unconverted rows, against copying the rows once ----

struct BandHost {
  std::vector<uint8_t> image;
};

// Nothing to size here, as RunLoadBands makes the host image before the loop. Only Alloc is taken
// from tibbench, so these three callbacks do not clash with the ones of the same name there.
TibError Prepare(void*, TibImage*) { return TIB_OK; }
TibError Begin(void*) { return TIB_OK; }
TibError Deliver(void* user, const void* rows, uint32_t, uint32_t y, uint32_t, uint32_t count, uint32_t,
                 uint32_t bpl) {
  std::memcpy(static_cast<BandHost*>(user)->image.data() + size_t(y) * bpl, rows, size_t(count) * bpl);
  return TIB_OK;
}

// Loads 1920x1080 BGRA rows that need no conversion from the stream that
// open(file, stream) fills in, into an image of the host's.
template <typename Open>
void RunLoadBands(benchmark::State& state, Open open) {
  std::vector<uint8_t> file = Noise(size_t(kWidth) * kHeight * 4);
  BandHost host;
  host.image.resize(file.size());
  TibImageCallbacks cb = {nullptr, Alloc, Prepare, Begin, Deliver, nullptr};
  for (auto _ : state) {
    TibImage image;
    // No decoder runs, so nobody reads a header: size and pixel format are written into the image
    // by hand after TibImageInit and before LoadImageRows, which needs them to know how much to
    // read.
    TibImageInit(&image, &cb, &host);
    image.width = kWidth;
    image.height = kHeight;
    TibError e;
    tib::SetPixelFormat(&image.pixelFormat, 0, 8, 4, 1, false, TIB_LAYOUT_BGRA, false, &e);
    TibStream s;
    open(file, &s);
    tib::LoadImageRows(&s, &image, nullptr, false, false);
    // Only a stream opened by OpenMemoryStream has an adapter to close; the one made from HostRead
    // has none.
    if (tib::IsMemoryStream(&s)) tib::CloseStreamAdapter(&s);
    benchmark::DoNotOptimize(host.image.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

// From a memory block of the library's own (as a decoder hands its rows on).
void BM_LoadBands(benchmark::State& state) {
  RunLoadBands(state, [](std::vector<uint8_t>& file, TibStream* s) {
    tib::OpenMemoryStream(s, file.data(), uint32_t(file.size()));
  });
}
BENCHMARK(BM_LoadBands)->Unit(benchmark::kMillisecond);

// From a stream of the host's own (one more copy: the host's read fills the
// band, its deliverRows empties it).
struct HostFile {
  const uint8_t* data;
  uint64_t pos;
};
TibError HostRead(void* user, uint32_t size, void* buf) {
  HostFile* f = static_cast<HostFile*>(user);
  std::memcpy(buf, f->data + f->pos, size);
  f->pos += size;
  return TIB_OK;
}

void BM_LoadBandsFromHostStream(benchmark::State& state) {
  // Lives outside the lambda because the stream keeps a pointer to it after open returns. Each
  // open puts pos back to 0, otherwise the second pass would read on from the end of the data.
  HostFile f;
  RunLoadBands(state, [&f](std::vector<uint8_t>& file, TibStream* s) {
    f = {file.data(), 0};
    *s = {HostRead, nullptr, nullptr, nullptr, nullptr};
    s->user = &f;
  });
}
BENCHMARK(BM_LoadBandsFromHostStream)->Unit(benchmark::kMillisecond);

// The floor for the two band runs: one copy of the same 8294400 bytes, with no callbacks and no
// bands.
void BM_MemcpyBands(benchmark::State& state) {
  std::vector<uint8_t> file = Noise(size_t(kWidth) * kHeight * 4);
  std::vector<uint8_t> image(file.size());
  for (auto _ : state) {
    std::memcpy(image.data(), file.data(), file.size());
    benchmark::DoNotOptimize(image.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_MemcpyBands)->Unit(benchmark::kMillisecond);

// ---- Inflation of an image-like zlib stream ----

const std::vector<uint8_t>& PlainImage() {
  static const std::vector<uint8_t> plain = [] {
    std::vector<uint8_t> v(size_t(kWidth) * kHeight * 4);
    std::mt19937 rng(2);
    // A ramp along each row that rises by 1 every 16 bytes, plus noise of 0 to 7, so it packs
    // better than pure noise but not trivially. Byte 160 of a row gets 10 to 17. The cast wraps
    // the ramp, so byte 4096 starts near 0 again.
    for (size_t i = 0; i < v.size(); i++) v[i] = uint8_t((i % (kWidth * 4)) / 16 + (rng() % 8));
    return v;
  }();
  return plain;
}

const std::vector<uint8_t>& PackedImage() {
  static const std::vector<uint8_t> packed = [] {
    const std::vector<uint8_t>& plain = PlainImage();
    // compressBound gives the worst case to allocate; compress2 then replaces size with the length
    // it really wrote, and the vector is cut to that. Being a static, the stream is packed once
    // and shared by both inflation benchmarks.
    uLongf size = compressBound(plain.size());
    std::vector<uint8_t> v(size);
    compress2(v.data(), &size, plain.data(), plain.size(), 6);
    v.resize(size);
    return v;
  }();
  return packed;
}

void BM_Inflate(benchmark::State& state) {
  std::vector<uint8_t> packed = PackedImage();
  std::vector<uint8_t> out(PlainImage().size());
  for (auto _ : state) {
    TibStream s;
    // Opened again in each pass, since inflating uses the stream up.
    tib::OpenMemoryStream(&s, packed.data(), uint32_t(packed.size()));
    if (tib::InflateFromStream(out.data(), out.size(), &s, uint32_t(packed.size())) != TIB_OK)
      state.SkipWithError("inflate failed");
    tib::CloseStreamAdapter(&s);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_Inflate)->Unit(benchmark::kMillisecond);

void BM_ZlibUncompress(benchmark::State& state) {
  std::vector<uint8_t> packed = PackedImage();
  std::vector<uint8_t> out(PlainImage().size());
  for (auto _ : state) {
    // In and out: uncompress reads the room available from size and stores the length written
    // there, so it is set afresh each time.
    uLongf size = out.size();
    uncompress(out.data(), &size, packed.data(), packed.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
