/*
 * Sizes a constant table by walking it to the row with a null name.
 */
#include "libs/library_constants.h"

size_t CountLibraryConstants(const vlLibraryConstant *table) {
    size_t n = 0;
    while (table[n].name != nullptr) n++;
    return n;
}
