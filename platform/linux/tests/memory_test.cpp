/*
 * Checks which sizes AllocMemory refuses, that its clear flag yields zero bytes, and that an
 * uncleared block holds what is written to it.
 */
#include "platform/linux/memory.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Memory, ZeroOrNegativeSizeAllocatesNothing)
{
    for (int32_t clear : {0, 1}) {
        EXPECT_EQ(AllocMemory(0, clear), nullptr);
        EXPECT_EQ(AllocMemory(-1, clear), nullptr);
        EXPECT_EQ(AllocMemory(INT32_MIN, clear), nullptr);
    }
    // Releasing null must simply return, as the refused allocations above hand out null.
    FreeMemory(nullptr);
}

TEST(Memory, ClearFlagZeroFills)
{
    // Dirty a block first so that a recycled one would show old bytes.
    const int32_t size = 4096;
    unsigned char *dirty = static_cast<unsigned char *>(AllocMemory(size, 0));
    ASSERT_NE(dirty, nullptr);
    std::memset(dirty, 0xA5, size);
    FreeMemory(dirty);

    unsigned char *p = static_cast<unsigned char *>(AllocMemory(size, 1));
    ASSERT_NE(p, nullptr);
    for (int32_t i = 0; i < size; i++)
        ASSERT_EQ(p[i], 0) << "byte " << i;
    FreeMemory(p);
}

TEST(Memory, UnclearedBlockIsUsable)
{
    // The text has 16 characters, so 17 bytes hold it with its terminator and leave no spare room.
    char *p = static_cast<char *>(AllocMemory(17, 0));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "sixteen letters!", 17);
    EXPECT_STREQ(p, "sixteen letters!");
    FreeMemory(p);
}
