// Memory, window and inverting streams, field readers and writers, palette
// and block reading, and the suffix test.
#include <gtest/gtest.h>

#include <cstring>

#include "support/host.h"
#include "tib/pixel_format.h"
#include "tib/streams.h"

using namespace tib;
using namespace tibtest;

namespace {

// Byte i holds the value i, so a value read back tells the position it came from. The destructor
// closes the stream before the members go, while the bytes it was opened on still exist.
struct MemoryFixture {
  explicit MemoryFixture(uint32_t size) : bytes(size) {
    for (uint32_t i = 0; i < size; i++) bytes[i] = uint8_t(i);
    EXPECT_TRUE(OpenMemoryStream(&s, bytes.data(), size));
  }
  ~MemoryFixture() { CloseStreamAdapter(&s); }
  TibError Seek(int64_t offset, uint32_t whence) { return s.seek(s.user, offset, whence); }
  uint64_t Tell() { return s.tell(s.user); }
  std::vector<uint8_t> bytes;
  TibStream s;
};

TEST(MemoryStream, ReadsToTheEndAndRefusesMore) {
  MemoryFixture m(10);
  uint8_t buf[10];
  EXPECT_EQ(m.s.read(m.s.user, 10, buf), TIB_OK);
  EXPECT_EQ(buf[9], 9);
  EXPECT_EQ(m.s.read(m.s.user, 1, buf), TIB_ERROR_STREAM_END);
  EXPECT_EQ(m.Tell(), 10u);
  EXPECT_EQ(m.Seek(0, 0), TIB_OK);
  // A write one byte too long is refused as a whole: the position stays at 0 rather than moving to
  // the end.
  EXPECT_EQ(m.s.write(m.s.user, 11, buf), TIB_ERROR_STREAM_END);
  EXPECT_EQ(m.Tell(), 0u);
}

// In 32 bits 8 + 0xFFFFFFFF wraps to 7 and 8 + 0xFFFFFFF9 wraps to 1, both inside the 10 bytes. A
// bounds check on such a sum would let the calls through.
TEST(MemoryStream, PositionPlusSizeDoesNotWrap) {
  MemoryFixture m(10);
  uint8_t buf[4];
  ASSERT_EQ(m.Seek(8, 0), TIB_OK);
  EXPECT_EQ(m.s.read(m.s.user, 0xFFFFFFFFu, buf), TIB_ERROR_STREAM_END);
  EXPECT_EQ(m.s.write(m.s.user, 0xFFFFFFF9u, buf), TIB_ERROR_STREAM_END);
  EXPECT_EQ(m.Tell(), 8u);
}

// With whence 2 the offset is subtracted from the end: 3 gives 10 - 3 = 7, and 11 would land at
// -1. Position 10, just past the last byte, is allowed and 11 is not. A refused seek leaves the
// position alone, and an unknown whence such as 7 returns TIB_OK without moving.
TEST(MemoryStream, SeekTable) {
  struct Case {
    uint32_t start;
    int64_t offset;
    uint32_t whence;
    TibError error;
    uint64_t after;
  } cases[] = {
      {0, 0, 2, TIB_OK, 10},  {0, 3, 2, TIB_OK, 7},     {4, 11, 2, TIB_ERROR_STREAM_END, 4},
      {2, -4, 1, TIB_ERROR_STREAM_END, 2}, {6, -4, 1, TIB_OK, 2}, {3, 7, 1, TIB_OK, 10},
      {3, 8, 1, TIB_ERROR_STREAM_END, 3}, {5, 10, 0, TIB_OK, 10}, {5, 11, 0, TIB_ERROR_STREAM_END, 5},
      {5, -1, 0, TIB_ERROR_STREAM_END, 5}, {5, 1, 7, TIB_OK, 5},
  };
  for (const Case& c : cases) {
    MemoryFixture m(10);
    ASSERT_EQ(m.Seek(c.start, 0), TIB_OK);
    EXPECT_EQ(m.Seek(c.offset, c.whence), c.error) << c.start << " " << c.offset << " " << c.whence;
    EXPECT_EQ(m.Tell(), c.after) << c.start << " " << c.offset << " " << c.whence;
  }
}

TEST(WindowStream, PositionsAreRelativeAndBounded) {
  MemoryFixture parent(200);
  TibStream w;
  // The window covers parent positions 100 to 150. Its own end, 50, is therefore 150 in the
  // parent.
  ASSERT_TRUE(OpenWindowStream(&w, &parent.s, 100, 50));
  EXPECT_EQ(w.seek(w.user, 0, 2), TIB_OK);
  EXPECT_EQ(parent.Tell(), 150u);
  EXPECT_EQ(w.tell(w.user), 50u);
  EXPECT_EQ(w.seek(w.user, 60, 0), TIB_ERROR_STREAM_END);
  EXPECT_EQ(w.seek(w.user, 10, 0), TIB_OK);
  uint8_t buf[64];
  // The read starts at parent position 100 + 10, where the byte is 110, and leaves the window at
  // 14. That leaves 50 - 14 = 36 bytes, so 37 are refused below and 36 fit exactly.
  ASSERT_EQ(w.read(w.user, 4, buf), TIB_OK);
  EXPECT_EQ(buf[0], 110);
  // Reads and writes stop at the window's end.
  EXPECT_EQ(w.read(w.user, 37, buf), TIB_ERROR_STREAM_END);
  EXPECT_EQ(w.write(w.user, 37, buf), TIB_ERROR_STREAM_END);
  EXPECT_EQ(w.read(w.user, 36, buf), TIB_OK);
  EXPECT_EQ(w.tell(w.user), 50u);
  // A parent positioned before the window is outside it too.
  ASSERT_EQ(parent.Seek(20, 0), TIB_OK);
  // The window goes by the parent's current position, so moving the parent directly moves the
  // window as well.
  EXPECT_EQ(w.read(w.user, 1, buf), TIB_ERROR_STREAM_END);
  CloseStreamAdapter(&w);
  EXPECT_EQ(w.user, nullptr);
  CloseStreamAdapter(&w);  // a closed record: nothing happens
}

// Each byte is complemented on its way through: 0x5A in the parent reads as 0xA5, and 0x01 written
// here is stored as 0xFE. The checks on parent.data look at the stored side.
TEST(InvertingStream, InvertsBothWaysAndPassesErrorsOn) {
  VectorStream parent({0x00, 0xF0, 0x5A});
  TibStream inv;
  ASSERT_TRUE(OpenInvertingStream(&inv, &parent.stream));
  uint8_t buf[3];
  ASSERT_EQ(inv.read(inv.user, 3, buf), TIB_OK);
  EXPECT_EQ(buf[0], 0xFF);
  EXPECT_EQ(buf[1], 0x0F);
  EXPECT_EQ(buf[2], 0xA5);
  EXPECT_EQ(parent.reads, 3u);  // one call per byte
  EXPECT_EQ(inv.read(inv.user, 1, buf), TIB_ERROR_STREAM_END);
  ASSERT_EQ(inv.seek(inv.user, 0, 0), TIB_OK);
  const uint8_t out[2] = {0x01, 0x80};
  ASSERT_EQ(inv.write(inv.user, 2, out), TIB_OK);
  EXPECT_EQ(parent.data[0], 0xFE);
  EXPECT_EQ(parent.data[1], 0x7F);
  EXPECT_EQ(inv.tell(inv.user), 2u);
  // The parent has already counted the two writes above, so the failing one is set relative to its
  // counter. Its error 77 must come back unchanged.
  parent.writeErrorAt = parent.writes + 1;
  EXPECT_EQ(inv.write(inv.user, 1, out), 77u);
  CloseStreamAdapter(&inv);
}

TEST(Fields, ByteOrdersAndBlanks) {
  VectorStream s({0x01, 0x02, 0x01, 0x02, 0x03, 0x04, 0x09});
  uint16_t a;
  uint32_t b;
  uint8_t c;
  // Each digit is the width of a field in bytes and blanks are skipped. The pointers have to
  // follow the digits in order and size, since a 4 stores four bytes through its pointer.
  EXPECT_EQ(ReadFieldsLE(&s.stream, "2 4 1", &a, &b, &c), TIB_OK);
  EXPECT_EQ(a, 0x0201);
  EXPECT_EQ(b, 0x04030201u);
  EXPECT_EQ(c, 0x09);
  // Seven reads for 2 + 4 + 1 bytes: the fields are fetched byte by byte, whatever their width.
  EXPECT_EQ(s.reads, 7u);
  s.pos = 0;
  EXPECT_EQ(ReadFieldsBE(&s.stream, "24", &a, &b), TIB_OK);
  EXPECT_EQ(a, 0x0102);
  EXPECT_EQ(b, 0x01020304u);
}

TEST(Fields, AFailedReadZeroesItsFieldAndTheRestAndIsReturned) {
  VectorStream s({0xAA, 0xBB, 0xCC});
  uint8_t a = 7;
  uint16_t b = 7;
  uint32_t c = 7;
  // The first two fields use up all three bytes, so the last one finds nothing. The variables
  // start at 7 so that a field left untouched would differ from one set to zero.
  EXPECT_EQ(ReadFieldsBE(&s.stream, "124", &a, &b, &c), TIB_ERROR_STREAM_END);
  EXPECT_EQ(a, 0xAA);
  EXPECT_EQ(b, 0xBBCC);
  EXPECT_EQ(c, 0u);
  // One byte is left for a field of two. The 0xCC that can still be read must not show up in b,
  // and a, which comes after the failure, is zeroed as well.
  s.pos = 2;
  a = 1;
  b = 1;
  EXPECT_EQ(ReadFieldsLE(&s.stream, "21", &b, &a), TIB_ERROR_STREAM_END);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(a, 0);
}

TEST(Fields, WritersStopAtBadLettersAndFailedWrites) {
  VectorStream s;
  // Fields ahead of the bad letter are already in the stream and stay there. The 4 after it is not
  // written.
  EXPECT_EQ(WriteFieldsBE(&s.stream, "12x4", 0x11u, 0x2233u, 0x44556677u), TIB_ERROR_INVALID);
  EXPECT_EQ(s.data, (std::vector<uint8_t>{0x11, 0x22, 0x33}));
  s.data.clear();
  s.pos = 0;
  EXPECT_EQ(WriteFieldsLE(&s.stream, "2 4", 0x2233u, 0x44556677u), TIB_OK);
  EXPECT_EQ(s.data, (std::vector<uint8_t>{0x33, 0x22, 0x77, 0x66, 0x55, 0x44}));
  // The writers send one byte per call, so 3 + 6 = 9 writes have been counted so far; clearing the
  // data did not reset that. Write 11 is the second byte of the first field, and going on to the
  // end would have made 17.
  s.writeErrorAt = s.writes + 2;
  EXPECT_EQ(WriteFieldsLE(&s.stream, "44", 1u, 2u), 77u);
  EXPECT_EQ(s.writes, 11u);  // stopped at the failing byte
}

TEST(Palette, ReadsPaddedEntriesAndSetsTheFormat) {
  AllocRecorder rec;
  ImageHost host;
  // The padding of the palette in the file is taken from the image's rowAlign, so the pixel format
  // must be set before the palette is read.
  host.image.pixelFormat = Format(0, 8, 1, 4, false, 1);
  std::vector<uint8_t> bytes(8);
  for (int i = 0; i < 8; i++) bytes[i] = uint8_t(10 + i);
  VectorStream s(bytes);
  // The 99 makes sure that a call which leaves e alone on success does not pass.
  TibError e = 99;
  ASSERT_TRUE(ReadPalette(&s.stream, &host.image, 2, 3, &e));
  EXPECT_EQ(e, TIB_OK);
  EXPECT_EQ(s.pos, 8u);  // 6 bytes padded to the rows' alignment
  EXPECT_EQ(host.image.palette.count, 2u);
  EXPECT_EQ(host.image.palette.format.layout, uint32_t(TIB_LAYOUT_BGR));
  EXPECT_EQ(host.image.palette.format.rowAlign, 4);
  // The last byte of the second entry is file byte 5, which holds 10 + 5 = 15. Bytes 6 and 7 are
  // padding.
  EXPECT_EQ(static_cast<uint8_t*>(host.image.palette.data)[5], 15);
  TibImageFree(&host.image);
  EXPECT_TRUE(rec.live.empty());
}

TEST(Palette, CountZeroChangesNothingAndFailuresAreReturned) {
  AllocRecorder rec;
  ImageHost host;
  host.image.pixelFormat = Format(0, 8, 1, 1, false, 1);
  VectorStream s(std::vector<uint8_t>(3));
  TibError e;
  // No entries is a success, not an error: no block is allocated and the palette format stays
  // zero.
  ASSERT_TRUE(ReadPalette(&s.stream, &host.image, 0, 4, &e));
  EXPECT_EQ(host.image.palette.data, nullptr);
  EXPECT_EQ(host.image.palette.format.channels, 0);
  // Four entries of four bytes from three bytes: the read error, no count.
  EXPECT_FALSE(ReadPalette(&s.stream, &host.image, 4, 4, &e));
  EXPECT_EQ(e, TIB_ERROR_STREAM_END);
  EXPECT_EQ(host.image.palette.count, 0u);
  rec.failAt = rec.calls + 1;
  s.pos = 0;
  EXPECT_FALSE(ReadPalette(&s.stream, &host.image, 1, 3, &e));
  // The allocator's own code is handed on, not replaced by one of the library's errors.
  EXPECT_EQ(e, rec.failure);
  EXPECT_EQ(host.image.palette.count, 0u);
  TibImageFree(&host.image);
  EXPECT_TRUE(rec.live.empty());
}

TEST(Block, ReadsAndReportsFailures) {
  AllocRecorder rec;
  ImageHost host;
  VectorStream s({1, 2, 3, 4});
  void* block = nullptr;
  uint64_t size = 0;
  EXPECT_EQ(ReadBlock(&host.callbacks, &s.stream, 3, &block, &size), TIB_OK);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(static_cast<uint8_t*>(block)[2], 3);
  // One byte is left of the two wanted. The size pointer may be null when the caller does not need
  // the size.
  EXPECT_EQ(ReadBlock(&host.callbacks, &s.stream, 2, &block, nullptr), TIB_ERROR_STREAM_END);
  rec.failAt = rec.calls + 1;
  EXPECT_EQ(ReadBlock(&host.callbacks, &s.stream, 16, &block, nullptr), rec.failure);
  // Size 0 releases a block still held here, and HostAlloc accepts a null one too.
  HostAlloc(&block, 0);
  EXPECT_TRUE(rec.live.empty());
}

TEST(StreamSize, KeepsThePosition) {
  VectorStream s(std::vector<uint8_t>(123));
  // Position 17 is neither the start nor the end, so a size query that left the stream at either
  // one would be noticed.
  s.pos = 17;
  EXPECT_EQ(GetStreamSize(&s.stream), 123u);
  EXPECT_EQ(s.pos, 17u);
}

// The suffix may match after any dot, not only at the end of the name: x.png.bak and x.pngold both
// match .PNG, and so does the directory part of dir.d/name for .D. The leading dot may be left out
// of the suffix. Case is ignored for ASCII letters only, so 0xC9 and 0xE9 stay different.
TEST(Suffix, Table) {
  struct Case {
    const char* name;
    const char* suffix;
    bool match;
  } cases[] = {
      {"photo.JpG", ".JPG", true},     {"photo.jpeg", ".JPG", false},  {"photo", ".JPG", false},
      {"a.b.png", "PNG", true},        {"x.pngold", ".PNG", true},     {"x.png.bak", ".PNG", true},
      {"x.pn", ".PNG", false},         {"x.p.png", ".png", true},      {"..png", ".PNG", true},
      {"x.\xe9png", ".\xe9PNG", true}, {"x.\xc9png", ".\xe9PNG", false}, {"dir.d/name", ".D", true},
      {"x.bmp", ".dib", false},        {"x.DIB", ".dib", true},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchFileSuffix(c.name, c.suffix), c.match) << c.name << " " << c.suffix;
}

}  // namespace
