// Constant tables of the command libraries: rows {name, string value or
// NULL, number value}, ended by a row whose name is NULL. Registration enters
// them into the machine's "constants" table, where scripts reach each name
// with a leading number sign.
#pragma once

#include <cstddef>

struct vlLibraryConstant {
    const char *name;
    const char *string;  // NULL for a number constant
    double number;
};

// Number of rows before the terminating row.
size_t CountLibraryConstants(const vlLibraryConstant *table);
