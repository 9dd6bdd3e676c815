// zlib streams cross-checked with python3's zlib module, and CRC-32.
#include <gtest/gtest.h>

#include <random>

#include "support/host.h"
#include "tib/zlib_stream.h"

using namespace tib;
using namespace tibtest;

namespace {

// Repeats 7 random bytes followed by 14 bytes of the slowly rising i / 13. The same n and seed
// give the same bytes, so a failure can be repeated.
std::vector<uint8_t> Sample(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  // Compressible but not trivial: runs and noise.
  for (size_t i = 0; i < n; i++) v[i] = (i / 7) % 3 ? uint8_t(i / 13) : uint8_t(rng());
  return v;
}

// EXPECT is used because ASSERT cannot return from a function with a result. A zlib stream is
// never empty, even for empty data, so callers can take an empty vector as failure.
std::vector<uint8_t> PythonCompress(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(RunPython("import sys,zlib; sys.stdout.buffer.write(zlib.compress(sys.stdin.buffer.read()))", data,
                        &out));
  return out;
}

TEST(Inflate, PythonStreamsOfEverySize) {
  // At 10 MiB, about a third of it noise, the packed stream exceeds one 65536-byte input piece, so
  // the refill in InflateFromStream runs as well.
  for (size_t n : {size_t(0), size_t(1), size_t(8191), size_t(8192), size_t(8193), size_t(10) << 20}) {
    std::vector<uint8_t> plain = Sample(n, uint32_t(n));
    std::vector<uint8_t> packed = PythonCompress(plain);
    ASSERT_FALSE(packed.empty());
    // The extra byte is a guard: it must still be 0xEE after exactly n bytes were inflated. It
    // also keeps the buffer non-empty for n = 0.
    std::vector<uint8_t> out(n + 1, 0xEE);
    VectorStream s(packed);
    EXPECT_EQ(InflateFromStream(out.data(), n, &s.stream, uint32_t(packed.size())), TIB_OK) << n;
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), out.begin())) << n;
    EXPECT_EQ(out[n], 0xEE) << n;
    s.pos = 0;
    // Clearing the buffer makes sure the second comparison sees bytes written by TibDecodeZlib and
    // not those left by the first call.
    std::fill(out.begin(), out.end(), 0);
    EXPECT_EQ(TibDecodeZlib(out.data(), &s.stream, uint32_t(packed.size())), TIB_OK) << n;
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), out.begin())) << n;
  }
}

TEST(Inflate, CutFlippedLongerAndWrongSizes) {
  const size_t n = 50000;
  std::vector<uint8_t> plain = Sample(n, 5);
  std::vector<uint8_t> packed = PythonCompress(plain);
  std::vector<uint8_t> out(n + 16);
  {
    // More compressed bytes than the stream holds: the rest stays unread.
    std::vector<uint8_t> longer = packed;
    // Input is read in pieces of at most 65536 bytes and reading stops with the piece that holds
    // the stream's end, so 200000 surplus bytes leave at least one piece unread.
    longer.resize(packed.size() + 200000, 0xAB);
    VectorStream s(longer);
    EXPECT_EQ(InflateFromStream(out.data(), n, &s.stream, uint32_t(longer.size())), TIB_OK);
    EXPECT_LT(s.pos, longer.size());
  }
  // The cuts fall before and inside the two-byte header, in the middle, and before and inside the
  // four-byte checksum at the end. With only the checksum missing all output may already be there,
  // yet the result must still be an error.
  for (size_t cut : {size_t(0), size_t(1), size_t(2), packed.size() / 2, packed.size() - 4, packed.size() - 1}) {
    VectorStream s(packed);
    EXPECT_EQ(InflateFromStream(out.data(), n, &s.stream, uint32_t(cut)), TIB_ERROR_DATA) << cut;
    s.pos = 0;
    EXPECT_EQ(TibDecodeZlib(out.data(), &s.stream, uint32_t(cut)), TIB_ERROR_DATA) << cut;
  }
  std::mt19937 rng(3);
  for (int i = 0; i < 40; i++) {
    std::vector<uint8_t> flipped = packed;
    // The xor value lies in 1..255, never 0, so the chosen byte really changes.
    flipped[rng() % flipped.size()] ^= uint8_t(1 + rng() % 255);
    VectorStream s(flipped);
    EXPECT_EQ(InflateFromStream(out.data(), n, &s.stream, uint32_t(flipped.size())), TIB_ERROR_DATA) << i;
  }
  // A bounded destination: one byte short or one byte over gives 13.
  VectorStream s(packed);
  // With one byte too few, inflate finds no room and stops without reaching the stream's end.
  EXPECT_EQ(InflateFromStream(out.data(), n - 1, &s.stream, uint32_t(packed.size())), TIB_ERROR_DATA);
  s.pos = 0;
  // With one byte too many, the stream ends properly, but total_out is n and not the n + 1 asked
  // for.
  EXPECT_EQ(InflateFromStream(out.data(), n + 1, &s.stream, uint32_t(packed.size())), TIB_ERROR_DATA);
  s.pos = 0;
  // Counting from the reads made so far makes the next one fail. 77 is no Tib error number, so
  // seeing it shows that the callback's error came through unchanged.
  s.readErrorAt = s.reads + 1;
  EXPECT_EQ(InflateFromStream(out.data(), n, &s.stream, uint32_t(packed.size())), 77u);
}

TEST(Deflate, PythonReadsItBack) {
  // Size 0 still has to give a complete stream that Python accepts.
  for (size_t n : {size_t(0), size_t(100), size_t(300000)}) {
    std::vector<uint8_t> plain = Sample(n, 9);
    VectorStream s;
    ASSERT_EQ(DeflateToStream(plain.data(), &s.stream, uint32_t(n)), TIB_OK);
    std::vector<uint8_t> back;
    ASSERT_TRUE(RunPython("import sys,zlib; sys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read()))",
                          s.data, &back));
    EXPECT_EQ(back, plain) << n;
    VectorStream t;
    ASSERT_EQ(TibEncodeZlib(&t.stream, plain.data(), uint32_t(n), 0, 0), TIB_OK);
    // The public entry point must write the same bytes as the internal function.
    EXPECT_EQ(t.data, s.data);
  }
  std::vector<uint8_t> plain = Sample(300000, 1);
  VectorStream s;
  // The noise in 300000 sample bytes packs to more than one 65536-byte output piece, so there is a
  // second write to fail after a first that succeeds.
  s.writeErrorAt = 2;
  EXPECT_EQ(DeflateToStream(plain.data(), &s.stream, uint32_t(plain.size())), 77u);
}

TEST(Crc32, MatchesPython) {
  // zlib's crc32 returns its starting value, 0, for a null pointer.
  EXPECT_EQ(ComputeCrc32(nullptr, 0), 0u);
  std::vector<uint8_t> data = Sample(10000, 4);
  std::vector<uint8_t> out;
  ASSERT_TRUE(RunPython("import sys,zlib; print(zlib.crc32(sys.stdin.buffer.read()))", data, &out));
  // Python's print ends the number with a newline, hence the one added here.
  EXPECT_EQ(std::to_string(ComputeCrc32(data.data(), uint32_t(data.size()))) + "\n",
            std::string(out.begin(), out.end()));
  uint8_t word[4] = {1, 2, 3, 4};
  SwapWord32(word);
  EXPECT_EQ(word[0], 4);
  EXPECT_EQ(word[3], 1);
}

TEST(BitWriter, FlushWritesThePendingByte) {
  VectorStream s;
  // count only tells that bits are pending; it does not mask them. The low byte of 0x1F5 is
  // written whole as 0xF5, and the bit above it is dropped.
  TibBitWriter w = {&s.stream, 3, 0x1F5};
  EXPECT_EQ(FlushBitWriter(&w), TIB_OK);
  EXPECT_EQ(s.data, (std::vector<uint8_t>{0xF5}));
  EXPECT_EQ(w.count, 0);
  // The first flush set count to 0, so this one must succeed without writing anything.
  EXPECT_EQ(FlushBitWriter(&w), TIB_OK);
  EXPECT_EQ(s.data.size(), 1u);
  s.writeErrorAt = s.writes + 1;
  w.count = 1;
  EXPECT_EQ(FlushBitWriter(&w), 77u);
}

}  // namespace
