// The machine of the dos library's fuzz targets: one per process, with the
// dos library registered and no status lines.
#pragma once

#include "base/run_globals.h"
#include "libs/dos/commands/dos_library.h"
#include "runtime/vm/vm_state.h"

inline vlVmState *DosFuzzMachine() {
    static vlVmState *state = [] {
        vlVmState *s = VmOpen();
        gQuietFlag = 1;
        RegisterDosLibrary(s);
        return s;
    }();
    return state;
}
