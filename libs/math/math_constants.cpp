/*
 * Holds the table that RegisterMathLibrary enters, closed by a null-named row.
 */
#include "libs/math/math_constants.h"

const vlLibraryConstant gMathConstants[] = {
    {"PI", nullptr, 3.141592653589793},
    {nullptr, nullptr, 0},
};
