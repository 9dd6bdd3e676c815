// The dos library's constant table: volume queries, seek, open modes, copy
// and delete callback actions, IO modes, entry types and file attributes.
#pragma once

#include "libs/library_constants.h"

extern const vlLibraryConstant gDosConstants[];
