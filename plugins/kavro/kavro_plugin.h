// The plug-in's entry points, exported by name for the player's dynamic
// loader and listed in vlPluginHeader for hosts that look them up through
// LookupPluginEntry instead.
#pragma once

#include "runtime/plugins/plugin_interface.h"

// The entry table a host without a dynamic loader finds the entry points
// by: magic "VALORIUM" (no terminator), header version 1, the lookup
// function, {name, function} pairs and a {NULL, NULL} terminator. Words
// are pointer-sized.
struct vlPluginHeaderEntry {
    const char *name;
    vlPluginFunction function;
};
struct vlPluginHeader {
    char magic[8];
    vlPluginWord version;
    vlPluginFunction (*lookup)(const char *name);
    vlPluginHeaderEntry entries[8];
};
static_assert(sizeof(vlPluginHeaderEntry) == 2 * sizeof(void *), "a header entry is two words");
static_assert(offsetof(vlPluginHeader, version) == 8, "the version follows the magic");
static_assert(offsetof(vlPluginHeader, lookup) == 8 + sizeof(void *), "the lookup follows the version");
static_assert(offsetof(vlPluginHeader, entries) == 8 + 2 * sizeof(void *), "the entries follow the lookup");
static_assert(sizeof(vlPluginHeader) == 8 + 18 * sizeof(void *), "seven entries and the terminator");

#define KAVRO_EXPORT __attribute__((visibility("default")))

extern "C" {
KAVRO_EXPORT extern const vlPluginHeader gKavroPluginHeader;

// The entry point of that name (byte for byte, case-sensitive), or NULL.
vlPluginFunction LookupPluginEntry(const char *name);
// Fills the information words; keeps the host tables (when not NULL) and
// empties the cache. Always 1.
int32_t InitPlugin(vlPluginFields *info, const vlPluginBase *host, const char *path);
// Frees every animation, the cache and the slot table.
void ClosePlugin(void);
const char *GetBaseTable(void);
const vlPluginCommand *GetCommands(void);
const vlPluginConstant *GetConstants(void);
int32_t InitLibrary(struct vlVmState *state);
void FreeLibrary(struct vlVmState *state);
}
