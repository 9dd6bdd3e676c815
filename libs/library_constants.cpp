#include "libs/library_constants.h"

#include "runtime/vm/vm_aux.h"

size_t CountLibraryConstants(const vlLibraryConstant *table) {
    size_t n = 0;
    while (table[n].name != nullptr) n++;
    return n;
}

void RegisterLibraryConstants(vlVmState *state, const vlLibraryConstant *table) {
    constexpr size_t kBatch = 64;
    vlVmConstant rows[kBatch + 1];
    size_t done = 0;
    while (table[done].name != nullptr) {
        size_t n = 0;
        for (; n < kBatch && table[done + n].name != nullptr; n++)
            rows[n] = {table[done + n].name, table[done + n].string, table[done + n].number};
        rows[n] = {nullptr, nullptr, 0};
        RegisterConstants(state, rows, 0);
        done += n;
    }
}
