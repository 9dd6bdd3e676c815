// Growable arrays ("SV" arrays), the storage of every list in the plug-in.
//
// The array variable points at its first element, or is NULL for an array
// that never had storage. The block, from the host's realloc, begins 8
// bytes before the first element with two signed 32-bit words: capacity,
// then count. Elements are plain data; the element size is not stored.
// Count and capacity of a NULL array read as 0; 0 <= count <= capacity.
//
// Sizes are computed in 64 bits: a count above INT32_MAX, or a block that
// does not fit in memory, is an allocation failure.
#pragma once

#include <cstddef>
#include <cstdint>

int32_t SvCount(const void *array);
int32_t SvCapacity(const void *array);
// Sets the count of a non-NULL array (0 <= count <= capacity).
void SvSetCount(void *array, int32_t count);

// Makes count = newCount: 1 on success, 0 on allocation failure (the array
// keeps its storage, capacity and count). Grows the block to exactly
// newCount elements when the capacity is too small, zero-filling the new
// elements; never releases storage. A NULL array resized to 0 stays NULL.
int SvResizeBlock(void **array, int64_t newCount, size_t elementSize);
// Makes room for one more element (capacity max(16, count + count / 2)
// when full), keeping the count: 1, or 0 when the room could not be made.
int SvGrowBlock(void **array, size_t elementSize);
// Frees the block (by its address, 8 bytes before the elements) and sets
// the variable to NULL.
void SvFreeBlock(void **array);

template <typename T>
inline int SV_RESIZE(T *&array, int64_t newCount)
{
    void *block = array;
    const int ok = SvResizeBlock(&block, newCount, sizeof(T));
    array = static_cast<T *>(block);
    return ok;
}

template <typename T>
inline int SV_GROW(T *&array)
{
    void *block = array;
    const int ok = SvGrowBlock(&block, sizeof(T));
    array = static_cast<T *>(block);
    return ok;
}

template <typename T>
inline void SV_FREE(T *&array)
{
    void *block = array;
    SvFreeBlock(&block);
    array = nullptr;
}

// Appends a copy of value: 1, or 0 when the array could not grow.
template <typename T>
inline int SV_APPEND(T *&array, const T &value)
{
    if (!SV_GROW(array))
        return 0;
    const int32_t count = SvCount(array);
    array[count] = value;
    SvSetCount(array, count + 1);
    return 1;
}
