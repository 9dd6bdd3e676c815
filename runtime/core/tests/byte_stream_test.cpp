// The bounds-checked stream's little-endian fields beside the big-endian
// ones, and failing cleanly at the end of the data.
#include <gtest/gtest.h>

#include "runtime/core/byte_stream.h"

namespace {

TEST(ByteStream, LittleAndBigEndianFields) {
    const uint8_t data[] = {0x01, 0x02, 0x03, 0x04, 0xFE, 0xFF, 0x80, 0x00, 0x00, 0x80};
    vlByteStream s;
    InitMemoryStream(&s, data, sizeof data);
    EXPECT_EQ(0x0201u, StreamReadU16LE(&s));
    StreamSeek(&s, 0);
    EXPECT_EQ(0x04030201u, StreamReadU32LE(&s));
    EXPECT_EQ(-2, StreamReadS16LE(&s));
    EXPECT_EQ(-2147483520, StreamReadS32LE(&s));
    EXPECT_EQ(0, s.failed);
    StreamSeek(&s, 0);
    EXPECT_EQ(0x0102u, StreamReadU16(&s));
    EXPECT_EQ(0x0304FEFFu, StreamReadU32(&s));
}

TEST(ByteStream, LittleEndianReadsPastTheEndFail) {
    const uint8_t data[] = {0x11, 0x22, 0x33};
    vlByteStream s;
    InitMemoryStream(&s, data, sizeof data);
    EXPECT_EQ(0u, StreamReadU32LE(&s));
    EXPECT_EQ(1, s.failed);
    EXPECT_EQ(0u, s.position);  // nothing consumed
    EXPECT_EQ(0u, StreamReadU16LE(&s));  // a failed stream stays failed
    InitMemoryStream(&s, data, sizeof data);
    EXPECT_EQ(0x2211u, StreamReadU16LE(&s));
    EXPECT_EQ(0, StreamReadS16LE(&s));
    EXPECT_EQ(1, s.failed);
}

}  // namespace
