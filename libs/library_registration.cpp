/*
 * Hands a library's commands and constants to the machine and fills the rows that the library
 * registry keeps.
 */
#include "libs/library_registration.h"

#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_aux.h"

vlErrorCode RegisterLibraryCommands(vlVmState *state, const char *library, const vlVmCommand *commands,
                                    vlCommandEntry *rows) {
    // The globals table goes on the stack first, because RegisterCommands is given no table name
    // here.
    VmPushCopy(state, VM_GLOBALS_INDEX);
    RegisterCommands(state, nullptr, commands, 0);
    VmSetTop(state, -2);
    int32_t i = 0;
    for (; commands[i].name != nullptr; i++) rows[i] = {commands[i].name, commands[i].function};
    rows[i] = {nullptr, nullptr};
    return RegisterLibrary(rows, library);
}

void RegisterLibraryConstants(vlVmState *state, const vlLibraryConstant *table) {
    // The machine copies what it is given: the rows go over in small groups.
    constexpr size_t kGroup = 64;
    // The extra slot holds the end row that closes each group: 130 constants go over as groups of
    // 64, 64 and 2.
    vlVmConstant rows[kGroup + 1];
    size_t i = 0;
    while (table[i].name != nullptr) {
        size_t n = 0;
        for (; n < kGroup && table[i].name != nullptr; n++, i++) rows[n] = {table[i].name, table[i].string, table[i].number};
        rows[n] = {nullptr, nullptr, 0};
        RegisterConstants(state, rows, 0);
    }
}
