#include "platform/linux/memory.h"

#include <cstdlib>

void *AllocMemory(int32_t size, int32_t clear)
{
    // A negative size is a caller's overflow, never a real request.
    if (size <= 0)
        return nullptr;
    if (clear)
        return std::calloc(1, static_cast<size_t>(size));
    return std::malloc(static_cast<size_t>(size));
}

void FreeMemory(void *ptr)
{
    std::free(ptr);
}
