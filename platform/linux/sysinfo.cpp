/*
 * Scans meminfo text for the free memory figure, with path and open stream as separate entry
 * points. Failures come back as 0, which callers can't tell from a true zero.
 */
#include "platform/linux/sysinfo.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

int64_t ReadFreeMemory(FILE *stream)
{
    char line[256];
    bool atLineStart = true;
    while (std::fgets(line, sizeof line, stream)) {
        size_t len = std::strlen(line);
        bool wholeLine = len > 0 && line[len - 1] == '\n';
        // A line longer than the buffer arrives in pieces; only the first
        // piece is the start of a line.
        if (atLineStart && std::strncmp(line, "MemFree:", 8) == 0) {
            const char *p = line + 8;
            while (*p == ' ' || *p == '\t')
                p++;
            // strtoull leaves errno alone on success, so an ERANGE from earlier would spoil the
            // test below.
            errno = 0;
            char *end = nullptr;
            unsigned long long v = std::strtoull(p, &end, 10);
            // Rejects a missing number and one too large; "-1" wraps to the unsigned maximum and
            // fails here too.
            if (end == p || errno == ERANGE || v > static_cast<unsigned long long>(INT64_MAX))
                return 0;
            return static_cast<int64_t>(v);
        }
        atLineStart = wholeLine;
    }
    return 0;
}

int64_t GetFreeMemoryFromFile(const char *path)
{
    FILE *f = std::fopen(path, "r");
    if (!f)
        return 0;
    int64_t kb = ReadFreeMemory(f);
    std::fclose(f);
    return kb;
}

int64_t GetFreeMemory()
{
    return GetFreeMemoryFromFile("/proc/meminfo");
}
