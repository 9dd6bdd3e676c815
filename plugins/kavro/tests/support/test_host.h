// A host for the plug-in's code in tests, the fuzz target and the
// benchmark: its C runtime table counts every block, can fail an allocation
// on demand or above a cap, and writes the log lines into a string; the
// other tables come from the caller (the player's own, or none). Header
// only, so that every program of the folder can use it. Main thread only.
#pragma once

#include <strings.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plugins/kavro/kavro_plugin.h"

namespace kavrotest {

struct HostState {
    int64_t liveBlocks = 0;
    int64_t liveBytes = 0;
    int64_t capBytes = INT64_MAX;   // allocations beyond this many live bytes fail
    int64_t failAfter = -1;         // >= 0: that many allocations succeed, then all fail
    bool keepLog = true;
    std::string log;
};

inline HostState &Host()
{
    static HostState state;
    return state;
}

// Blocks carry their size in 16 bytes before the caller's part.
constexpr size_t kPrefix = 16;

inline bool Allowed(size_t size)
{
    HostState &h = Host();
    if (h.failAfter == 0)
        return false;
    if (size > size_t(INT64_MAX / 2) || h.liveBytes + int64_t(size) > h.capBytes)
        return false;
    if (h.failAfter > 0)
        h.failAfter--;
    return true;
}

inline void *TestMalloc(size_t size)
{
    if (!Allowed(size))
        return nullptr;
    char *block = static_cast<char *>(malloc(size + kPrefix));
    if (block == nullptr)
        return nullptr;
    memcpy(block, &size, sizeof size);
    Host().liveBlocks++;
    Host().liveBytes += int64_t(size);
    return block + kPrefix;
}

inline size_t BlockSize(void *block)
{
    size_t size;
    memcpy(&size, static_cast<char *>(block) - kPrefix, sizeof size);
    return size;
}

inline void TestFree(void *block)
{
    if (block == nullptr)
        return;
    Host().liveBlocks--;
    Host().liveBytes -= int64_t(BlockSize(block));
    free(static_cast<char *>(block) - kPrefix);
}

inline void *TestRealloc(void *block, size_t size)
{
    if (block == nullptr)
        return TestMalloc(size);
    const size_t old = BlockSize(block);
    if (size > old && !Allowed(size - old))
        return nullptr;
    char *moved = static_cast<char *>(realloc(static_cast<char *>(block) - kPrefix, size + kPrefix));
    if (moved == nullptr)
        return nullptr;
    memcpy(moved, &size, sizeof size);
    Host().liveBytes += int64_t(size) - int64_t(old);
    return moved + kPrefix;
}

inline void *TestCalloc(size_t count, size_t size)
{
    if (size != 0 && count > SIZE_MAX / size)
        return nullptr;
    void *block = TestMalloc(count * size);
    if (block != nullptr)
        memset(block, 0, count * size);
    return block;
}

inline int TestVprintf(const char *format, va_list args)
{
    char line[4096];
    const int n = vsnprintf(line, sizeof line, format, args);
    if (Host().keepLog)
        Host().log += line;
    return n;
}

inline int32_t TestCompareNoCase(const char *a, const char *b)
{
    return strcasecmp(a, b);
}

// The C runtime table: the counting allocator and the captured log over
// the C library (or `base` where given).
inline vlCRuntimeTable MakeCRuntime(const vlCRuntimeTable *base)
{
    vlCRuntimeTable t;
    if (base != nullptr) {
        t = *base;
    } else {
        memset(&t, 0, sizeof t);
        t.Fopen = fopen;
        t.Fclose = fclose;
        t.Fseek = fseek;
        t.Ftell = ftell;
        t.Fread = fread;
        t.Vsnprintf = vsnprintf;
        t.HostCompareNoCase = TestCompareNoCase;
    }
    t.Malloc = TestMalloc;
    t.Calloc = TestCalloc;
    t.Realloc = TestRealloc;
    t.Free = TestFree;
    t.Vprintf = TestVprintf;
    return t;
}

// Tables that answer nothing, for programs without the player.
inline const vlGraphicsTable *NoGraphics()
{
    static vlGraphicsTable graphics = {};
    return &graphics;
}

// Hands the plug-in a base record over `runtime` with the given other
// tables (NULL: none) and resets the counters and the log.
inline void InstallHost(vlPluginBase *base, const vlCRuntimeTable *runtime, const vlPluginBase *others)
{
    if (others != nullptr)
        *base = *others;
    else
        memset(base, 0, sizeof *base);
    base->cruntime = runtime;
    if (base->graphics == nullptr)
        base->graphics = NoGraphics();
    Host() = HostState();
    vlPluginFields fields = {};
    InitPlugin(&fields, base, "ValloriumKavro.vlp");
}

}  // namespace kavrotest
