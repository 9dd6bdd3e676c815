// The conversion engine and the channel converters: the documented cases,
// the mended faults, and seeded random format pairs against a per-pixel
// oracle written here from the rules (with the fast kernels on and off).
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "support/host.h"
#include "tib/channels.h"
#include "tib/convert.h"
#include "tib/library.h"
#include "tib/pixel_format.h"
#include "tib/rows.h"

using namespace tib;
using namespace tibtest;

namespace {

// ---- The oracle ----

uint32_t GetBits(const std::vector<uint8_t>& b, uint64_t bit, uint32_t n) {
  // Bits count from the top of each byte and a value may span bytes, so it reads as big-endian:
  // bytes 0x12 0x34 taken as one 16-bit value give 0x1234.
  uint32_t v = 0;
  for (uint32_t i = 0; i < n; i++, bit++) v = (v << 1) | ((b[bit / 8] >> (7 - bit % 8)) & 1);
  return v;
}

// Writes with the bit order of GetBits and changes only the n bits named. The bits around them,
// row padding included, keep their old contents, which the whole-buffer comparisons below rely on.
void PutBits(std::vector<uint8_t>& b, uint64_t bit, uint32_t n, uint32_t v) {
  for (uint32_t i = 0; i < n; i++, bit++) {
    uint32_t one = (v >> (n - 1 - i)) & 1;
    uint8_t mask = uint8_t(0x80 >> (bit % 8));
    b[bit / 8] = uint8_t(one ? b[bit / 8] | mask : b[bit / 8] & ~mask);
  }
}

uint32_t DepthOf(const TibPixelFormat& f, uint32_t c) { return f.kind == 0 ? f.depth : f.channelDepths[c]; }

// The bit where channel c of pixel x of row r lies.
uint64_t BitOf(const TibPixelFormat& f, uint32_t width, uint32_t height, uint32_t c, uint32_t x, uint32_t r) {
  // A planar image stores whole planes one after another, and here line is the length of one row
  // of one plane. With 8-bit channels, width 2, height 1 and unpadded rows, channel 1 starts at
  // bit 16.
  uint64_t line = BitsPerLine(&f, width);
  if (f.planar) return line * height * c + line * r + uint64_t(x) * f.depth;
  // In a packed image the channel depths add up to the pixel size, and those before c give the
  // offset inside it. For depths 5, 6, 5 channel 2 starts 11 bits into a 16-bit pixel.
  uint64_t pixel = 0, before = 0;
  for (uint32_t i = 0; i < f.channels; i++) {
    pixel += DepthOf(f, i);
    if (i < c) before += DepthOf(f, i);
  }
  return line * r + pixel * x + before;
}

using Pixels = std::vector<std::vector<uint32_t>>;  // [row * width + x][channel]

// Rows come out in stored order, whatever bottomUp says; Oracle deals with row direction when it
// writes.
Pixels Decode(const std::vector<uint8_t>& bytes, const TibPixelFormat& f, uint32_t w, uint32_t h) {
  Pixels p(size_t(w) * h, std::vector<uint32_t>(f.channels));
  for (uint32_t r = 0; r < h; r++)
    for (uint32_t x = 0; x < w; x++)
      for (uint32_t c = 0; c < f.channels; c++)
        p[size_t(r) * w + x][c] = GetBits(bytes, BitOf(f, w, h, c, x, r), DepthOf(f, c));
  return p;
}

// Indexed by layout number. The position of a letter is the channel number, and the string length
// is the channel count. Layout 0 gives its channels no meaning, so its string is empty.
const char* kMeaning[15] = {"", "g", "ga", "rgb", "bgr", "argb", "abgr", "rgba", "bgra",
                            "xyz", "xyza", "cmyk", "cmyka", "xyz", "xyza"};

// Within a family only channel order and alpha differ, so a reordering map is enough. Layouts 13
// and 14 have the same letters as 9 and 10 but another family, so the two sets never map onto each
// other.
int Family(uint32_t layout) {
  static const int f[15] = {0, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 4, 4, 5, 5};
  return f[layout];
}

// The map entry of destination channel j: a source channel, -1 fill, -2 invalid.
int MapEntry(uint32_t dl, uint32_t dch, uint32_t sl, uint32_t sch, uint32_t j) {
  // Channels without meaning pair up by number, and a destination channel beyond the source count
  // is invalid.
  if (dl == 0 && sl == 0) return j < sch ? int(j) : -2;
  const std::string dm = kMeaning[dl], sm = kMeaning[sl];
  if (Family(dl) == Family(sl)) {
    // Finds the source channel with the same letter. From rgb to bgra the map is 2, 1, 0, -1: a
    // missing alpha may be filled, but any other missing channel is invalid.
    size_t at = sm.find(dm[j]);
    if (at != std::string::npos) return int(at);
    return dm[j] == 'a' ? -1 : -2;
  }
  // Each colour channel reads the single grey channel 0. Alpha comes from channel 1 if the source
  // has one and is filled otherwise.
  if (dl >= 3 && dl <= 8 && (sl == 1 || sl == 2)) {
    if (dm[j] != 'a') return 0;
    return sl == 2 ? 1 : -1;
  }
  (void)dch;
  return -2;
}

uint32_t Scale(uint32_t v, uint32_t s, uint32_t d, bool rescale) {
  // Worked out in 64 bits because d can be 32. Without rescaling the low d bits are kept as they
  // are.
  uint64_t ones = (uint64_t(1) << d) - 1;
  if (!rescale) return uint32_t(v & ones);
  // The factor is a whole number, so full scale need not reach full scale: from 5 to 8 bits it is
  // 255 / 31 = 8, and 31 becomes 248. Going down keeps the top bits instead, so 16-bit 0x1234
  // becomes 0x12.
  if (d > s) return uint32_t(v * (ones / ((uint64_t(1) << s) - 1)));
  return v >> (s - d);
}

// The palette bytes are laid out as an image count pixels wide and one row high, which lets Oracle
// convert them like any other image.
struct OraclePalette {
  std::vector<uint8_t> data;
  uint32_t count;
  TibPixelFormat format;
};

// Converts like the engine should; returns the error or 0 with dst filled.
TibError Oracle(const std::vector<uint8_t>& src, const TibPixelFormat& sf, const OraclePalette* pal,
                std::vector<uint8_t>& dst, const TibPixelFormat& df, uint32_t w, uint32_t h, const TibOptions& o) {
  if (!ValidatePixelFormat(&sf, nullptr) || !ValidatePixelFormat(&df, nullptr)) return TIB_ERROR_PIXEL_FORMAT;
  bool indexed = pal && pal->count && !o.ignorePalette && (sf.layout == 1 || sf.layout == 2);
  if (indexed) {
    if (!ValidatePixelFormat(&pal->format, nullptr)) return TIB_ERROR_PALETTE_FORMAT;
    // The destination would hold indices too, and fewer bits might not hold them all. The depths
    // decide this, not the index values present.
    if (df.layout == 1 && df.depth < sf.depth) return TIB_ERROR_INDEX_DEPTH;
  }
  // If channels, layout and kind all match, the indices are copied as indices. A depth difference
  // alone does not cause expansion, so 4-bit indices can become 8-bit indices.
  bool expand = indexed && (sf.channels != df.channels || sf.layout != df.layout || sf.kind != df.kind);
  Pixels entries;
  if (expand) {
    // Converts the palette itself to the destination format with the same options. Passing no
    // palette keeps the recursion one level deep, and a failure here is returned before the
    // image's own colour step is tried.
    std::vector<uint8_t> converted(ImageByteSize(&df, pal->count, 1), 0);
    TibError e = Oracle(pal->data, pal->format, nullptr, converted, df, pal->count, 1, o);
    if (e) return e;
    entries = Decode(converted, df, pal->count, 1);
  }
  Pixels px = Decode(src, sf, w, h);
  TibPixelFormat cur = sf;
  if (Family(sf.layout) != Family(df.layout)) {
    uint32_t inter = df.layout;
    if (sf.planar) {
      // A planar source first goes to the base order of the destination family, with the second
      // column used when the destination has alpha. This decides what is convertible: planar cmyk
      // reaches bgr through rgb and the map below, while packed cmyk to bgr has no conversion.
      static const uint32_t base[6][2] = {{0, 0}, {1, 2}, {3, 7}, {9, 10}, {11, 12}, {13, 14}};
      inter = base[Family(df.layout)][std::string(kMeaning[df.layout]).find('a') != std::string::npos];
    }
    const std::string sm = kMeaning[sf.layout], im = kMeaning[inter];
    bool toGrey = inter == 1 || inter == 2;
    // Grey into colour needs no arithmetic here. The pixels and cur stay as they are, and MapEntry
    // later replicates the grey channel or picks out the palette lookup.
    bool marker = (sf.layout == 1 || sf.layout == 2) && inter >= 3 && inter <= 8;
    bool grey = toGrey && sf.layout >= 3 && sf.layout <= 8;
    bool cmyk = (sf.layout == 11 || sf.layout == 12) && (inter == 3 || inter == 7);
    if (!marker && !grey && !cmyk) return TIB_ERROR_NO_CONVERSION;
    if (!marker) {
      // The sums below need one common depth for all channels, so formats with separate channel
      // depths are refused.
      if (sf.kind != 0) return TIB_ERROR_NO_CONVERSION;
      uint32_t ones = uint32_t((uint64_t(1) << sf.depth) - 1);
      for (auto& p : px) {
        auto at = [&](char m) { return p[sm.find(m)]; };
        bool srcAlpha = sm.find('a') != std::string::npos;
        // A source without alpha counts as opaque.
        uint32_t alpha = srcAlpha ? at('a') : ones;
        std::vector<uint32_t> out(im.size());
        if (grey) {
          // Float addition rounds at each step, so the order green, red, blue is part of the
          // expected result.
          float sum = o.greenWeight * float(at('g'));
          sum = sum + o.redWeight * float(at('r'));
          sum = sum + o.blueWeight * float(at('b'));
          // A negative float has no defined conversion to an unsigned type, so it goes through
          // int64_t and wraps. A sum of -5 at 8 bits ends as 251 after the mask.
          uint64_t g = sum >= 0 ? uint64_t(sum) : uint64_t(int64_t(sum));
          out[0] = uint32_t(g & ones);
        } else {
          // Held in 64 bits so that adding two 32-bit channels cannot wrap before the clamp. At 8
          // bits, c = 9 with k = 255 gives 264, clamps to 255 and leaves red at 0.
          uint64_t k = at('k');
          out[0] = uint32_t(ones - std::min<uint64_t>(at('c') + k, ones));
          out[1] = uint32_t(ones - std::min<uint64_t>(at('m') + k, ones));
          out[2] = uint32_t(ones - std::min<uint64_t>(at('y') + k, ones));
        }
        if (im.find('a') != std::string::npos) out[im.find('a')] = alpha;
        p = out;
      }
      // cur must describe what px now holds, since the map and the depths are read from it. Depth
      // and row direction remain those of the source.
      cur.layout = inter;
      cur.channels = uint8_t(im.size());
    }
  }
  // Indices are numbers rather than intensities, so scaling them would point at other entries.
  bool rescale = o.noRescale == 0 && !indexed;
  bool flip = (cur.bottomUp != 0) != (df.bottomUp != 0);
  // The whole map is checked before the first write, so an invalid pair leaves dst untouched.
  std::vector<int> map(df.channels);
  for (uint32_t j = 0; j < df.channels; j++) {
    map[j] = MapEntry(df.layout, df.channels, cur.layout, cur.channels, j);
    if (map[j] == -2 || map[j] >= int(cur.channels)) return TIB_ERROR_INVALID;
  }
  for (uint32_t r = 0; r < h; r++) {
    for (uint32_t x = 0; x < w; x++) {
      const auto& p = px[size_t(r) * w + x];
      for (uint32_t j = 0; j < df.channels; j++) {
        uint32_t d = DepthOf(df, j), v;
        if (map[j] == -1) {
          v = uint32_t((uint64_t(1) << d) - 1);
        } else if (expand && map[j] == 0) {
          // An index past the end falls back to entry 0, which exists because indexed requires a
          // non-zero count. Only channels mapped to 0 come from the palette; alpha is either
          // filled or taken from the source pixel, never from the entry.
          v = entries[p[0] < pal->count ? p[0] : 0][j];
        } else {
          // While expanding, only the source alpha gets here. It is an intensity, so it follows
          // the option even though rescale is off for indexed sources.
          bool scale = expand ? o.noRescale == 0 : rescale;
          v = Scale(p[map[j]], DepthOf(cur, map[j]), d, scale);
        }
        PutBits(dst, BitOf(df, w, h, j, x, flip ? h - 1 - r : r), d, v);
      }
    }
  }
  return TIB_OK;
}

// ---- Random formats ----

TibPixelFormat RandomFormat(std::mt19937& rng, int wantFamily) {
  // Repeated values make 8 and 16 bits come up more often than the rest.
  static const uint8_t depths[] = {1, 2, 3, 4, 5, 8, 8, 8, 12, 16, 16, 32};
  std::uniform_int_distribution<int> pct(0, 99);
  TibPixelFormat f = {};
  uint32_t layout;
  do {
    // Draws again until the family fits; a negative wantFamily accepts the first draw.
    layout = uint32_t(rng() % 15);
  } while (wantFamily >= 0 && Family(layout) != wantFamily);
  uint32_t channels = layout == 0 ? 1 + rng() % 5 : std::string(kMeaning[layout]).size();
  f.layout = layout;
  f.channels = uint8_t(channels);
  f.rowAlign = uint8_t(std::vector<int>{0, 1, 2, 4}[rng() % 4]);
  f.bottomUp = pct(rng) < 50;
  // Separate channel depths are given only to formats with two or more channels, and those formats
  // stay packed.
  if (pct(rng) < 20 && channels >= 2 && layout != 1) {
    f.kind = 1;
    for (uint32_t c = 0; c < channels; c++) f.channelDepths[c] = uint8_t(1 + rng() % 16);
  } else {
    f.kind = 0;
    f.depth = depths[rng() % sizeof depths];
    f.planar = pct(rng) < 25;
  }
  return f;
}

std::vector<uint8_t> RandomBytes(std::mt19937& rng, uint64_t n) {
  std::vector<uint8_t> b(n);
  for (auto& x : b) x = uint8_t(rng());
  return b;
}

// Sets the library options for one scope. The destructor also runs when an ASSERT leaves the test
// early, so later tests start from the defaults. It restores the defaults, not the previous
// values, so nested use would lose the outer settings.
struct Options {
  explicit Options(const TibOptions& o) { TibLibSetOptions(&o); }
  ~Options() {
    TibOptions d = DefaultOptions();
    TibLibSetOptions(&d);
  }
};

TEST(ConvertRandom, MatchesTheOracleWithAndWithoutFastKernels) {
  AllocRecorder rec;
  TibImageCallbacks cb = {nullptr, HostAlloc, nullptr, nullptr, nullptr, nullptr};
  int converted = 0;
  for (uint32_t seed = 1; seed <= 3000; seed++) {
    // Each round has its own generator, so a failing seed can be replayed without the rounds
    // before it.
    std::mt19937 rng(seed);
    TibPixelFormat sf = RandomFormat(rng, -1);
    // A quarter of the pairs take any destination family, a quarter repeat the source family and
    // half aim at grey or colour. Fully random families would mostly end in errors.
    int family = rng() % 4 == 0 ? -1 : int(rng() % 3) == 0 ? Family(sf.layout) : int(1 + rng() % 2);
    TibPixelFormat df = RandomFormat(rng, family);
    uint32_t w = 1 + rng() % (rng() % 4 == 0 ? 40 : 9), h = 1 + rng() % 5;
    TibOptions o = DefaultOptions();
    o.ignorePalette = rng() % 10 == 0;
    o.noRescale = rng() % 7 == 0;
    Options scoped(o);
    OraclePalette pal = {};
    bool withPalette = (sf.layout == 1 || sf.layout == 2) && rng() % 3 != 0;
    if (withPalette) {
      pal.count = 1 + rng() % 40;
      pal.format = rng() % 2 ? Format(0, 8, 3, 1, false, 4) : RandomFormat(rng, rng() % 2 ? 2 : 1);
      if (rng() % 8 == 0) pal.format.channels = 0;  // invalid palette format
      pal.data = RandomBytes(rng, ImageByteSize(&pal.format, pal.count, 1));
    }
    std::vector<uint8_t> src = RandomBytes(rng, ImageByteSize(&sf, w, h));
    // The destination starts as noise, and both sides start from the same copy. A changed padding
    // bit therefore shows up as a difference, just like a wrong pixel.
    std::vector<uint8_t> start = RandomBytes(rng, ImageByteSize(&df, w, h));
    std::vector<uint8_t> expected = start;
    TibError want = Oracle(src, sf, withPalette ? &pal : nullptr, expected, df, w, h, o);
    for (bool fast : {true, false}) {
      SetFastPathsEnabled(fast);
      std::vector<uint8_t> got = start;
      // Each run gets a fresh copy of the palette, so the second run does not depend on what the
      // first did with it.
      std::vector<uint8_t> palData = pal.data;
      TibPalette p = {palData.data(), pal.count, pal.format};
      TibError e = ConvertPixels(&cb, src.data(), &sf, withPalette ? &p : nullptr, got.data(), &df, nullptr, w, h,
                                 false);
      ASSERT_EQ(e, want) << "seed " << seed << " fast " << fast << "\n" << Describe(sf) << "\n" << Describe(df);
      if (e == TIB_OK) {
        ASSERT_EQ(got, expected) << "seed " << seed << " fast " << fast << "\n"
                                 << Describe(sf) << "\n"
                                 << Describe(df) << " " << w << "x" << h;
      }
    }
    if (want == TIB_OK) converted++;
  }
  SetFastPathsEnabled(true);
  // Matching errors also count as agreement above, so this makes sure that enough pairs really
  // were converted.
  EXPECT_GT(converted, 1000);
  EXPECT_TRUE(rec.live.empty());
}

// The specialised kernels on the shapes they serve, at widths that cross
// their inner loops, against the general path.
TEST(ConvertKernels, BitIdenticalToTheGeneralPath) {
  AllocRecorder rec;
  TibImageCallbacks cb = {nullptr, HostAlloc, nullptr, nullptr, nullptr, nullptr};
  // The Format arguments are kind, depth, channels, row alignment, planar and layout, then
  // optionally bottom-up and the separate channel depths.
  struct Pair {
    TibPixelFormat src, dst;
    bool palette;
  } pairs[] = {
      {Format(0, 8, 3, 4, false, 4), Format(0, 8, 4, 4, false, 7), false},
      {Format(0, 8, 3, 1, false, 3), Format(0, 8, 4, 1, false, 8, true), false},
      {Format(0, 8, 4, 1, false, 8), Format(0, 8, 4, 1, false, 5), false},
      {Format(0, 16, 3, 1, false, 3), Format(0, 8, 4, 4, false, 8), false},
      {Format(0, 16, 4, 2, false, 7), Format(0, 8, 3, 1, false, 4), false},
      {Format(1, 0, 3, 2, false, 3, false, {5, 6, 5}), Format(0, 8, 4, 4, false, 7), false},
      {Format(1, 0, 4, 4, false, 5, true, {1, 5, 5, 5}), Format(0, 8, 4, 1, false, 8), false},
      {Format(0, 8, 1, 4, false, 1), Format(0, 8, 4, 4, false, 8), true},
      {Format(0, 4, 1, 4, false, 1, true), Format(0, 8, 3, 1, false, 3), true},
      {Format(0, 1, 1, 1, false, 1), Format(0, 8, 4, 1, false, 7), true},
  };
  std::mt19937 rng(7);
  for (const Pair& pr : pairs) {
    // Widths 33 and 257 are one more than a multiple of 16, so a single pixel is left over after
    // any loop that takes 16 at a time.
    for (uint32_t w : {1u, 7u, 16u, 33u, 257u}) {
      uint32_t h = 3;
      std::vector<uint8_t> src = RandomBytes(rng, ImageByteSize(&pr.src, w, h));
      std::vector<uint8_t> pal = RandomBytes(rng, 200 * 3);
      // With 200 entries, random 8-bit indices from 200 up also exercise the fallback to the first
      // entry in both paths.
      TibPalette p = {pal.data(), 200, Format(0, 8, 3, 1, false, 4)};
      std::vector<uint8_t> start = RandomBytes(rng, ImageByteSize(&pr.dst, w, h));
      std::vector<uint8_t> a = start, b = start;
      SetFastPathsEnabled(true);
      ASSERT_EQ(ConvertPixels(&cb, src.data(), &pr.src, pr.palette ? &p : nullptr, a.data(), &pr.dst, nullptr, w, h,
                              false),
                TIB_OK);
      SetFastPathsEnabled(false);
      ASSERT_EQ(ConvertPixels(&cb, src.data(), &pr.src, pr.palette ? &p : nullptr, b.data(), &pr.dst, nullptr, w, h,
                              false),
                TIB_OK);
      EXPECT_EQ(a, b) << Describe(pr.src) << " -> " << Describe(pr.dst) << " width " << w;
    }
  }
  // The switch outlives the test, so it is turned on again for those that follow.
  SetFastPathsEnabled(true);
}

// ---- Documented cases ----

struct Converter {
  Converter() : cb{nullptr, HostAlloc, nullptr, nullptr, nullptr, nullptr} {}
  TibError Run(const std::vector<uint8_t>& src, const TibPixelFormat& sf, std::vector<uint8_t>* dst,
               const TibPixelFormat& df, uint32_t w, uint32_t h, TibPalette* sp = nullptr, TibPalette* dp = nullptr) {
    // The output is sized exactly and zeroed, so padding has a known value in the expected bytes.
    // sp is the source palette and dp the record that receives the converted one; they may be the
    // same object.
    dst->assign(ImageByteSize(&df, w, h), 0);
    return ConvertPixels(&cb, src.data(), &sf, sp, dst->data(), &df, dp, w, h, false);
  }
  AllocRecorder rec;
  TibImageCallbacks cb;
};

TEST(Convert, IndexedRowsThroughABgrPalette) {
  Converter c;
  std::vector<uint8_t> palBytes = {10, 20, 30, 40, 50, 60};
  void* block = nullptr;
  // The palette is converted in place, so its block has to come from the host allocator. The test
  // releases only pal.data at the end and still expects no live block, so the old one must not be
  // left behind.
  ASSERT_EQ(HostAlloc(&block, 6), TIB_OK);
  std::memcpy(block, palBytes.data(), 6);
  TibPalette pal = {block, 2, Format(0, 8, 3, 1, false, 4)};
  std::vector<uint8_t> out;
  ASSERT_EQ(c.Run({1, 0, 5}, Format(0, 8, 1, 1, false, 1), &out, Format(0, 8, 4, 1, false, 7), 3, 1, &pal, &pal),
            TIB_OK);
  // Index 5 has no entry: the first entry stands in.
  EXPECT_EQ(out, (std::vector<uint8_t>{60, 50, 40, 255, 30, 20, 10, 255, 30, 20, 10, 255}));
  // The palette record now holds the palette in the destination format.
  EXPECT_EQ(pal.format.layout, 7u);
  EXPECT_EQ(pal.count, 2u);
  // Byte 4 is the red of entry 1, which was stored last in the blue, green, red source; byte 7 is
  // its filled alpha.
  EXPECT_EQ(static_cast<uint8_t*>(pal.data)[4], 60);
  EXPECT_EQ(static_cast<uint8_t*>(pal.data)[7], 255);
  // A size of 0 releases the block.
  HostAlloc(&pal.data, 0);
  EXPECT_TRUE(c.rec.live.empty());
}

TEST(Convert, IgnorePaletteGivesGreyIndices) {
  Converter c;
  TibOptions o = DefaultOptions();
  o.ignorePalette = 1;
  Options scoped(o);
  // Every palette byte is 9, so a lookup made by mistake would show in the output.
  std::vector<uint8_t> palBytes(6, 9);
  TibPalette pal = {palBytes.data(), 2, Format(0, 8, 3, 1, false, 4)};
  std::vector<uint8_t> out;
  ASSERT_EQ(c.Run({1, 7}, Format(0, 8, 1, 1, false, 1), &out, Format(0, 8, 4, 1, false, 7), 2, 1, &pal), TIB_OK);
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 1, 1, 255, 7, 7, 7, 255}));
}

TEST(Convert, IndexDepths) {
  Converter c;
  std::vector<uint8_t> palBytes(16 * 3, 1);
  TibPalette pal = {palBytes.data(), 16, Format(0, 8, 3, 1, false, 4)};
  std::vector<uint8_t> out;
  // Indices 1 and 2 would fit in 4 bits, but the conversion is refused on depth alone.
  EXPECT_EQ(c.Run({1, 2}, Format(0, 8, 1, 1, false, 1), &out, Format(0, 4, 1, 1, false, 1), 2, 1, &pal),
            TIB_ERROR_INDEX_DEPTH);
  // The byte holds the 4-bit indices 1 and 15. They stay 1 and 15; scaled as grey they would
  // become 17 and 255.
  ASSERT_EQ(c.Run({0x1F}, Format(0, 4, 1, 1, false, 1), &out, Format(0, 8, 1, 1, false, 1), 2, 1, &pal), TIB_OK);
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 15}));
  // Layout 4 has three channels, so four make the palette format invalid.
  TibPalette bad = {palBytes.data(), 16, Format(0, 8, 4, 1, false, 4)};
  EXPECT_EQ(c.Run({1}, Format(0, 8, 1, 1, false, 1), &out, Format(0, 8, 4, 1, false, 7), 1, 1, &bad),
            TIB_ERROR_PALETTE_FORMAT);
}

TEST(Convert, GreyAndCmyk) {
  Converter c;
  std::vector<uint8_t> out;
  // The products are cut, not rounded, so the three primaries give 54 + 182 + 18 = 254 while white
  // still gives 255.
  ASSERT_EQ(c.Run({255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255}, Format(0, 8, 3, 1, false, 3), &out,
                  Format(0, 8, 1, 1, false, 1), 4, 1),
            TIB_OK);
  EXPECT_EQ(out, (std::vector<uint8_t>{255, 54, 182, 18}));
  EXPECT_EQ(c.Run({0, 0, 0, 0}, Format(0, 8, 4, 1, false, 11), &out, Format(0, 8, 1, 1, false, 1), 1, 1),
            TIB_ERROR_NO_CONVERSION);
  // The pixels are no ink, full magenta and yellow, and full black over a little colour, whose
  // sums of 264 are clamped to 255.
  ASSERT_EQ(c.Run({0, 0, 0, 0, 0, 255, 255, 0, 9, 9, 9, 255}, Format(0, 8, 4, 1, false, 11), &out,
                  Format(0, 8, 4, 1, false, 7), 3, 1),
            TIB_OK);
  EXPECT_EQ(out, (std::vector<uint8_t>{255, 255, 255, 255, 255, 0, 0, 255, 0, 0, 0, 255}));
  // Grey into colour replicates the value.
  ASSERT_EQ(c.Run({0x80}, Format(0, 1, 1, 1, false, 1), &out, Format(0, 8, 3, 1, false, 4), 1, 1), TIB_OK);
  EXPECT_EQ(out, (std::vector<uint8_t>{255, 255, 255}));
}

TEST(Convert, DepthChanges) {
  Converter c;
  std::vector<uint8_t> out;
  // The top two bits of 0x40 are the pixels 0 and 1.
  ASSERT_EQ(c.Run({0x40}, Format(0, 1, 1, 1, false, 1), &out, Format(0, 8, 1, 1, false, 1), 2, 1), TIB_OK);
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 255}));
  ASSERT_EQ(c.Run({0x12, 0x34}, Format(0, 16, 1, 1, false, 1), &out, Format(0, 8, 1, 1, false, 1), 1, 1), TIB_OK);
  EXPECT_EQ(out[0], 0x12);
  // The top five bits are 31, and 31 * 8 = 248.
  ASSERT_EQ(c.Run({0xF8}, Format(0, 5, 1, 1, false, 1), &out, Format(0, 8, 1, 1, false, 1), 1, 1), TIB_OK);
  EXPECT_EQ(out[0], 248);
  TibOptions o = DefaultOptions();
  o.noRescale = 1;
  // Stays in force to the end of the test, so both conversions below keep the low bits.
  Options scoped(o);
  ASSERT_EQ(c.Run({0x40}, Format(0, 1, 1, 1, false, 1), &out, Format(0, 8, 1, 1, false, 1), 2, 1), TIB_OK);
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 1}));
  ASSERT_EQ(c.Run({0x12, 0x34}, Format(0, 16, 1, 1, false, 1), &out, Format(0, 8, 1, 1, false, 1), 1, 1), TIB_OK);
  EXPECT_EQ(out[0], 0x34);
}

TEST(Convert, RowOrderPlanesAndAlpha) {
  Converter c;
  std::vector<uint8_t> out;
  ASSERT_EQ(c.Run({1, 2, 3}, Format(0, 8, 1, 1, false, 1), &out, Format(0, 8, 1, 1, false, 1, true), 1, 3), TIB_OK);
  EXPECT_EQ(out, (std::vector<uint8_t>{3, 2, 1}));
  // Planar red, green, blue (2 x 1) into packed red, green, blue, alpha.
  ASSERT_EQ(c.Run({1, 2, 3, 4, 5, 6}, Format(0, 8, 3, 1, true, 3), &out, Format(0, 8, 4, 1, false, 7), 2, 1),
            TIB_OK);
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 3, 5, 255, 2, 4, 6, 255}));
  // Planar 16-bit CMYK into packed 8-bit CMYK keeps each channel's meaning.
  ASSERT_EQ(c.Run({0x11, 0, 0x22, 0, 0x33, 0, 0x44, 0}, Format(0, 16, 4, 1, true, 11), &out,
                  Format(0, 8, 4, 1, false, 11), 1, 1),
            TIB_OK);
  EXPECT_EQ(out, (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
  // Kind 1 into a planar kind 0 format goes plane by plane.
  ASSERT_EQ(c.Run({0xF8, 0x00, 0x07, 0xE0}, Format(1, 0, 3, 1, false, 3, false, {5, 6, 5}), &out,
                  Format(0, 8, 3, 1, true, 3), 2, 1),
            TIB_OK);
  // The pixels are full red and full green: 31 * 8 = 248, and 63 * (255 / 63) = 252. Each plane
  // holds two bytes.
  EXPECT_EQ(out, (std::vector<uint8_t>{248, 0, 0, 252, 0, 0}));
}

TEST(Convert, PlanarDestinationPaletteHasRoomForEveryPlane) {
  Converter c;
  std::vector<uint8_t> palBytes = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Converted to the planar destination format, three entries take four planes of three bytes, 12
  // bytes in all.
  TibPalette pal = {palBytes.data(), 3, Format(0, 8, 3, 1, false, 4)};
  std::vector<uint8_t> out;
  ASSERT_EQ(c.Run({2, 0}, Format(0, 8, 1, 1, false, 1), &out, Format(0, 8, 4, 1, true, 8), 2, 1, &pal), TIB_OK);
  // Planes: blue, green, red, alpha.
  EXPECT_EQ(out, (std::vector<uint8_t>{7, 1, 8, 2, 9, 3, 255, 255}));
}

TEST(ConvertPalette, FixedSizePalettesFillTheirTail) {
  AllocRecorder rec;
  ImageHost host;
  TibError e;
  TibPalette out = {};
  const TibPixelFormat bgra = Format(0, 8, 4, 1, false, 8);
  // No palette: a grey ramp.
  ASSERT_TRUE(ConvertPaletteTo(&out, &host.image, &bgra, 4, nullptr, &e)) << e;
  EXPECT_EQ(out.count, 4u);
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(out.data), static_cast<uint8_t*>(out.data) + 16),
            (std::vector<uint8_t>{0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255}));
  // Without a buffer the result is a host block that the caller releases. With one, as below, the
  // data belongs to the buffer and goes with FreeBuffer.
  HostAlloc(&out.data, 0);
  // Two entries into four: the rest is zero.
  host.image.palette.count = 2;
  // Count and format are set first because the call below receives only a pointer to the entries.
  host.image.palette.format = Format(0, 8, 3, 1, false, 4);
  const uint8_t entries[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(TibImageSetPalette(&host.image, entries), TIB_OK);
  TibBuffer buffer;
  InitBuffer(&buffer);
  ASSERT_TRUE(ConvertPaletteTo(&out, &host.image, &bgra, 4, &buffer, &e));
  EXPECT_EQ(out.data, buffer.data);
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(out.data), static_cast<uint8_t*>(out.data) + 16),
            (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255, 0, 0, 0, 0, 0, 0, 0, 0}));
  FreeBuffer(&buffer);
  TibImageFree(&host.image);
  EXPECT_TRUE(rec.live.empty());
}

TEST(Channels, CopyAndSetBits) {
  TibPixelFormat f = Format(0, 8, 2, 1, false, 2);
  std::vector<uint8_t> src = {1, 2, 3, 4}, dst = {9, 9, 9, 9};
  // Channel 255 is accepted and copies nothing, while 254 is simply out of range.
  EXPECT_EQ(CopyChannel(src.data(), &f, 255, dst.data(), &f, 1, 2, 1), TIB_OK);
  EXPECT_EQ(dst, (std::vector<uint8_t>{9, 9, 9, 9}));
  EXPECT_EQ(CopyChannel(src.data(), &f, 254, dst.data(), &f, 1, 2, 1), TIB_ERROR_INVALID);
  TibPixelFormat bits = Format(0, 1, 1, 1, false, 1, true);
  // The stored rows are 1, 0 and then 0, 1, the lower row first.
  std::vector<uint8_t> mask = {0x80, 0x40};
  dst.assign(8, 9);
  EXPECT_EQ(CopyChannel(mask.data(), &bits, 0, dst.data(), &f, 1, 2, 2), TIB_OK);
  // Bottom-up bits into top-down bytes: rows swap, 1 becomes 255.
  EXPECT_EQ(dst, (std::vector<uint8_t>{9, 0, 9, 255, 9, 255, 9, 0}));
  const uint8_t ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  // Channel 0 is the top bit of each 16-bit pixel, so setting it turns 0x0000 into 0x8000 and
  // 0x7FFF into 0xFFFF without touching the colour bits.
  TibPixelFormat k1 = Format(1, 0, 4, 1, false, 5, false, {1, 5, 5, 5});
  std::vector<uint8_t> px = {0x00, 0x00, 0x7F, 0xFF};
  EXPECT_EQ(SetChannelBits(ones, px.data(), &k1, 0, 2, 1), TIB_OK);
  EXPECT_EQ(px, (std::vector<uint8_t>{0x80, 0x00, 0xFF, 0xFF}));
  EXPECT_EQ(SetChannelBits(ones, px.data(), &k1, 254, 2, 1), TIB_ERROR_INVALID);
  TibPixelFormat bad = Format(0, 0, 1, 1, false, 1);
  EXPECT_EQ(SetChannelBits(ones, px.data(), &bad, 0, 2, 1), TIB_ERROR_PIXEL_FORMAT);
}

TEST(Channels, GreySumsWithOddWeights) {
  TibOptions o = DefaultOptions();
  o.redWeight = 3.0f;  // sums above the depth keep their low bits
  o.greenWeight = -1.0f;
  o.blueWeight = 1e30f;
  Options scoped(o);
  // GreyValue reads the weights from the library options and does not cut the sum to 8 bits: 100 *
  // 3 = 300.
  EXPECT_EQ(GreyValue(100, 0, 0), 300u);
  EXPECT_EQ(GreyValue(0, 5, 0), uint32_t(-5));
  EXPECT_EQ(GreyValue(0, 0, 1), 0u);  // beyond 64 bits: no undefined conversion
}

}  // namespace
