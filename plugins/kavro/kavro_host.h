// The plug-in's one way into the player: the host tables that InitPlugin
// keeps. Every allocation, file access, log line and picture or brush call
// of the plug-in goes through them; the helpers below are thin wrappers.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/plugins/plugin_interface.h"

// The host tables kept by InitPlugin (NULL before it).
extern const vlPluginBase *gHost;

// The host allocator (C runtime table). NULL when out of memory.
void *KavroMalloc(size_t size);
void *KavroRealloc(void *block, size_t size);
void KavroFree(void *block);

// printf-style line on the player's standard output through the host's
// vprintf. The format is always one of the plug-in's own texts.
void KavroLog(const char *format, ...) __attribute__((format(printf, 1, 2)));

// snprintf through the host's vsnprintf (the format is the plug-in's own).
void KavroFormat(char *buffer, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));

// 0 when the two texts are equal without regard to letter case (the host's
// Latin-1 rules).
int32_t KavroCompareNoCase(const char *a, const char *b);
