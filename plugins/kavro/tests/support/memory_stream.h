// A TavlinStream over bytes in memory, for the tests, the fuzz target and
// the benchmark. The bytes stay the caller's.
#pragma once

#include <cstdint>
#include <cstring>

#include "plugins/kavro/tavlin_stream.h"

namespace kavrotest {

// Serves reads, seeks and position queries from a caller's buffer. MemoryStream pairs three plain
// functions with a MemoryFile as their handle, and a call changes nothing but its position. The
// MemoryFile and its bytes must therefore outlive the stream.
struct MemoryFile {
    const uint8_t *data;
    int64_t size;
    int64_t position;
};

inline int64_t MemoryRead(void *handle, int64_t count, void *buffer)
{
    MemoryFile *f = static_cast<MemoryFile *>(handle);
    // A seek may leave the position past the end. Testing that first keeps the remainder below
    // positive.
    if (count <= 0 || f->position >= f->size)
        return 0;
    const int64_t n = count < f->size - f->position ? count : f->size - f->position;
    memcpy(buffer, f->data + f->position, size_t(n));
    f->position += n;
    return n;
}

inline int64_t MemorySeek(void *handle, int32_t whence, int64_t offset)
{
    MemoryFile *f = static_cast<MemoryFile *>(handle);
    const int64_t base = whence == 1 ? f->position : whence == 2 ? f->size : 0;
    // base is not negative here, so only a positive offset can overflow.
    if (offset > 0 && base > INT64_MAX - offset)
        return -1;
    const int64_t to = base + offset;
    if (to < 0)
        return -1;
    f->position = to;
    return 0;
}

inline int64_t MemoryTell(void *handle)
{
    return static_cast<MemoryFile *>(handle)->position;
}

inline TavlinStream MemoryStream(MemoryFile *file)
{
    return TavlinStream{file, MemoryRead, MemorySeek, MemoryTell};
}

}  // namespace kavrotest
