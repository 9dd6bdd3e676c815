// The system library's constant table: the general constants (time units,
// date fields, value types, requester kinds, languages, countries, plug-in
// capabilities, file types), then ERR_NONE and the name of every built-in
// error code with its number.
#pragma once

#include "libs/library_constants.h"

extern const vlLibraryConstant gSystemConstants[];
