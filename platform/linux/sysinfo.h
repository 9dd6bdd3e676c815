// System information that the system library reports.
#pragma once

#include <cstdint>
#include <cstdio>

// Free memory in kilobytes from "/proc/meminfo"; 0 when it cannot be read.
int64_t GetFreeMemory();
// The same from another file in the meminfo format; 0 when it cannot be
// opened or holds no "MemFree:" line.
int64_t GetFreeMemoryFromFile(const char *path);
// The value of the first line that begins with "MemFree:" in an open
// stream, read line by line; 0 when the stream ends first.
int64_t ReadFreeMemory(FILE *stream);
