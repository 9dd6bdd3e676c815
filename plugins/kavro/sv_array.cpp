/*
 * Keeps capacity and count in the 8 bytes before the first element, so callers hold a plain
 * element pointer. Growth may move the block, and the array variable is updated only once the
 * reallocation has succeeded. SvGrowBlock settles the new capacity and leaves the allocation to
 * SvResizeBlock.
 */
#include "plugins/kavro/sv_array.h"

#include <cstring>

#include "plugins/kavro/kavro_host.h"

namespace {

constexpr size_t kHeaderSize = 8;

int32_t *Header(const void *array)
{
    return static_cast<int32_t *>(static_cast<void *>(const_cast<char *>(static_cast<const char *>(array)) -
                                                      kHeaderSize));
}

}  // namespace

int32_t SvCount(const void *array)
{
    return array == nullptr ? 0 : Header(array)[1];
}

int32_t SvCapacity(const void *array)
{
    return array == nullptr ? 0 : Header(array)[0];
}

void SvSetCount(void *array, int32_t count)
{
    if (array != nullptr)
        Header(array)[1] = count;
}

int SvResizeBlock(void **array, int64_t newCount, size_t elementSize)
{
    if (newCount < 0 || newCount > INT32_MAX)
        return 0;
    if (*array == nullptr && newCount == 0)
        return 1;
    const int32_t capacity = SvCapacity(*array);
    if (capacity < newCount) {
        const uint64_t bytes = uint64_t(elementSize) * uint64_t(newCount) + kHeaderSize;
        // Dividing back reveals a product that wrapped in 64 bits.
        if (elementSize != 0 && (bytes - kHeaderSize) / elementSize != uint64_t(newCount))
            return 0;
        if (bytes > SIZE_MAX / 2)
            return 0;
        void *old = *array == nullptr ? nullptr : static_cast<char *>(*array) - kHeaderSize;
        char *block = static_cast<char *>(KavroRealloc(old, size_t(bytes)));
        if (block == nullptr)
            return 0;
        if (old == nullptr)
            static_cast<int32_t *>(static_cast<void *>(block))[1] = 0;
        char *elements = block + kHeaderSize;
        // Clearing starts at the old capacity, not the count. Going from capacity 16 to 20 zeroes
        // elements 16 to 19, while a larger count within the capacity clears nothing.
        memset(elements + size_t(capacity) * elementSize, 0, size_t(newCount - capacity) * elementSize);
        *array = elements;
        Header(elements)[0] = int32_t(newCount);
    }
    Header(*array)[1] = int32_t(newCount);
    return 1;
}

int SvGrowBlock(void **array, size_t elementSize)
{
    const int32_t count = SvCount(*array);
    if (count < SvCapacity(*array))
        return 1;
    // A full array of 16 grows to 24 and then to 36; one at INT32_MAX cannot grow and fails below.
    int64_t wanted = int64_t(count) + count / 2;
    if (wanted < 16)
        wanted = 16;
    if (wanted > INT32_MAX)
        wanted = INT32_MAX;
    if (wanted <= count || !SvResizeBlock(array, wanted, elementSize))
        return 0;
    // SvResizeBlock has set the count to the new capacity, so the real one is put back.
    Header(*array)[1] = count;
    return 1;
}

void SvFreeBlock(void **array)
{
    if (*array != nullptr)
        KavroFree(static_cast<char *>(*array) - kHeaderSize);
    *array = nullptr;
}
