// The math library's constant table: PI.
#pragma once

#include "libs/library_constants.h"

extern const vlLibraryConstant gMathConstants[];
