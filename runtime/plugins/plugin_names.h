// How plug-in file names are matched: the ".vlp" extension, the names of
// the skip list (the SKIPPLUGINS option) and the names of an applet's
// plug-in requirements. All comparisons ignore Latin-1 case. Pure string
// work on NUL-terminated texts of any length; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// 1 when the name's last four characters are ".vlp".
int32_t HasPluginExtension(const char *name);

// The length of the name without a trailing ".vlp".
size_t PluginStemLength(const char *name);

// 1 when the skip list names the file: the list holds NUL-terminated names
// and ends with an empty one; an entry that begins with "*" names every
// file, any other names the file that equals it with ".vlp" appended when
// it does not already end in ".vlp". NULL names nothing.
int32_t SkipListNames(const char *skipList, const char *fileName);

// 1 when a requirement names the file: the file's name without its last
// four characters equals the required name without a trailing ".vlp".
int32_t RequirementNamesFile(const char *required, const char *fileName);

// 1 when a plug-in's module name equals the required name without a
// trailing ".vlp". A NULL module name equals nothing.
int32_t RequirementNamesModule(const char *required, const char *moduleName);
