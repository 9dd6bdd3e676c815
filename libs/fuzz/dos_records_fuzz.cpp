// Serialised table and function records over arbitrary bytes, read through
// a file object that opens a memory file holding the input: ReadTable or
// ReadFunction (the first byte chooses) until the file ends or a record is
// refused. Functions that load are not run.
#include <cstdint>
#include <cstring>

#include "libs/fuzz/dos_fuzz_machine.h"
#include "runtime/core/linked_files.h"
#include "runtime/vm/vm_aux.h"

namespace {


int32_t CallCommand(vlVmState *state, const char *name, const char *text) {
    VmPushString(state, name);
    VmGetTable(state, VM_GLOBALS_INDEX);
    VmPushNumber(state, 1);
    if (text != nullptr) VmPushString(state, text);
    return VmPCall(state, text != nullptr ? 2 : 1, 0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    vlVmState *state = DosFuzzMachine();
    const bool functions = (data[0] & 1) != 0;
    char name[1100];
    constexpr int32_t kReference = 7;
    if (!MakeChunkName("records", name, sizeof name, -1, size - 1, kReference, data + 1)) return 0;
    if (CallCommand(state, "openfile", name) == 0) {
        for (int i = 0; i < 64; i++) {
            if (CallCommand(state, functions ? "readfunction" : "readtable", nullptr) != 0) break;
        }
        CallCommand(state, "closefile", nullptr);
    }
    UnregisterMemoryFile(kReference);
    VmSetTop(state, 0);
    return 0;
}
