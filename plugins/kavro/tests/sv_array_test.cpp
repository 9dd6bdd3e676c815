// The growable arrays: block sizes, zero-filling, kept capacity, growth
// steps, and a failed reallocation that leaves the array as it was.
#include <gtest/gtest.h>

#include "plugins/kavro/sv_array.h"
#include "plugins/kavro/tests/support/ske_files.h"

namespace {

using kavrotest::Host;

// Runs the array macros against the counting host, whose live blocks, live bytes and forced
// failures show when an array really allocates. The macros update the pointer variable they are
// given, and a null pointer is an empty array. This element's size makes block sizes easy to tell
// from counts.
struct Twenty {
    uint8_t bytes[20];
};

class SvArray : public kavrotest::HostTest {};

TEST_F(SvArray, ResizeAllocatesExactlyAndZeroFills)
{
    Twenty *a = nullptr;
    EXPECT_EQ(SV_RESIZE(a, 0), 1);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(Host().liveBlocks, 0);
    ASSERT_EQ(SV_RESIZE(a, 3), 1);
    // The array asks for 8 bytes beyond its elements: 60 + 8 = 68. The host's own prefix is not
    // counted.
    EXPECT_EQ(Host().liveBytes, 3 * 20 + 8);
    EXPECT_EQ(SvCount(a), 3);
    EXPECT_EQ(SvCapacity(a), 3);
    for (int i = 0; i < 3; i++) {
        for (uint8_t b : a[i].bytes)
            EXPECT_EQ(b, 0);
    }
    SV_FREE(a);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(Host().liveBlocks, 0);
    EXPECT_EQ(SvCount(a), 0);
    EXPECT_EQ(SvCapacity(a), 0);
}

TEST_F(SvArray, ShrinkingKeepsTheBlockAndItsContents)
{
    int32_t *a = nullptr;
    ASSERT_EQ(SV_RESIZE(a, 10), 1);
    for (int i = 0; i < 10; i++)
        a[i] = i + 100;
    int32_t *block = a;
    ASSERT_EQ(SV_RESIZE(a, 4), 1);
    EXPECT_EQ(SvCapacity(a), 10);
    EXPECT_EQ(SvCount(a), 4);
    ASSERT_EQ(SV_RESIZE(a, 0), 1);
    // Resizing to 0 keeps an existing block, whereas a null array stays null.
    EXPECT_NE(a, nullptr);
    ASSERT_EQ(SV_RESIZE(a, 10), 1);
    EXPECT_EQ(a, block);
    // Growing again within the capacity does not zero: elements 4 to 9 still hold 104 to 109.
    for (int i = 4; i < 10; i++)
        EXPECT_EQ(a[i], i + 100);
    SV_FREE(a);
}

TEST_F(SvArray, GrowStepsByHalfFromSixteen)
{
    int32_t *a = nullptr;
    // count -> capacity after a grow when full.
    const int32_t steps[][2] = {{0, 16}, {16, 24}, {24, 36}, {36, 54}};
    for (const auto &step : steps) {
        while (SvCount(a) < step[0])
            ASSERT_EQ(SV_APPEND(a, SvCount(a)), 1);
        // Each row starts with the capacity the previous row ended with, so appending up to
        // step[0] fills the block without growing it.
        ASSERT_EQ(SvCapacity(a), step[0] == 0 ? 0 : step[0]);
        ASSERT_EQ(SV_GROW(a), 1);
        EXPECT_EQ(SvCapacity(a), step[1]);
        EXPECT_EQ(SvCount(a), step[0]);
    }
    SV_FREE(a);
    ASSERT_EQ(SV_RESIZE(a, 25), 1);
    ASSERT_EQ(SV_GROW(a), 1);
    // Half of an odd capacity rounds down: 25 + 12 = 37.
    EXPECT_EQ(SvCapacity(a), 37);
    EXPECT_EQ(SvCount(a), 25);
    SV_FREE(a);
}

TEST_F(SvArray, AFailedReallocationLeavesTheArrayAsItWas)
{
    int32_t *a = nullptr;
    // 0 makes the host refuse every allocation; -1 lifts that again.
    Host().failAfter = 0;
    EXPECT_EQ(SV_RESIZE(a, 3), 0);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(SV_GROW(a), 0);
    EXPECT_EQ(a, nullptr);
    Host().failAfter = -1;
    ASSERT_EQ(SV_RESIZE(a, 16), 1);
    a[15] = 7;
    int32_t *block = a;
    Host().failAfter = 0;
    EXPECT_EQ(SV_GROW(a), 0);
    EXPECT_EQ(SV_APPEND(a, 1), 0);
    EXPECT_EQ(SV_RESIZE(a, 17), 0);
    EXPECT_EQ(a, block);
    EXPECT_EQ(SvCount(a), 16);
    EXPECT_EQ(SvCapacity(a), 16);
    EXPECT_EQ(a[15], 7);
    // Shrinking and growing within the capacity need no allocation.
    EXPECT_EQ(SV_RESIZE(a, 2), 1);
    EXPECT_EQ(SV_RESIZE(a, 16), 1);
    // With allocation allowed again, the refusals below come from the counts themselves.
    Host().failAfter = -1;
    // Counts that do not fit 32 bits or memory fail without allocating.
    EXPECT_EQ(SV_RESIZE(a, int64_t(INT32_MAX) + 1), 0);
    EXPECT_EQ(SV_RESIZE(a, -1), 0);
    // A block the allocator cannot give.
    Twenty *big = nullptr;
    // INT32_MAX elements of 20 bytes need about 43 GB, so the host's cap refuses them before the C
    // library is asked.
    Host().capBytes = int64_t(1) << 30;
    EXPECT_EQ(SV_RESIZE(big, INT32_MAX), 0);
    EXPECT_EQ(big, nullptr);
    EXPECT_EQ(SvCount(a), 16);
    SV_FREE(a);
}

}  // namespace
