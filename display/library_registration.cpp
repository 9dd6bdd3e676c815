/*
 * Publishes one command table twice, as VM globals and then as a registered library's rows.
 */
#include "display/library_registration.h"

vlErrorCode RegisterLibraryCommands(vlVmState *state, const vlVmCommand *commands, vlCommandEntry *entries,
                                    int32_t count, const char *name) {
    VmPushCopy(state, VM_GLOBALS_INDEX);
    RegisterCommands(state, nullptr, commands, 0);
    VmSetTop(state, -2);
    // With the NULL row counted, `entries` ends in a terminator too.
    for (int32_t i = 0; i < count; i++) entries[i] = {commands[i].name, commands[i].function};
    return RegisterLibrary(entries, name);
}
