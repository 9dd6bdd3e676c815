// ApplyPatch over arbitrary patch and old bytes, both read from memory
// files through file objects; the new file must hold the patch XOR the old
// bytes while they last and the complement of the patch after them.
// Input: one byte giving the old part's share, then the bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "libs/fuzz/dos_fuzz_machine.h"
#include "runtime/core/linked_files.h"
#include "runtime/vm/vm_aux.h"

namespace {


// OpenFile(id, name, mode) in a protected call.
int32_t Open(vlVmState *state, int32_t id, const char *name, int32_t mode) {
    VmPushString(state, "openfile");
    VmGetTable(state, VM_GLOBALS_INDEX);
    VmPushNumber(state, id);
    VmPushString(state, name);
    VmPushNumber(state, mode);
    const int32_t e = VmPCall(state, 3, 0, 0);
    VmSetTop(state, 0);
    return e;
}

// A command of number arguments in a protected call.
int32_t Call(vlVmState *state, const char *name, const std::vector<double> &numbers) {
    VmPushString(state, name);
    VmGetTable(state, VM_GLOBALS_INDEX);
    for (double n : numbers) VmPushNumber(state, n);
    const int32_t e = VmPCall(state, static_cast<int32_t>(numbers.size()), 0, 0);
    VmSetTop(state, 0);
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 9000) return 0;
    vlVmState *state = DosFuzzMachine();
    const size_t rest = size - 1;
    const size_t oldSize = rest * data[0] / 256;
    const uint8_t *old = data + 1;
    const uint8_t *patch = data + 1 + oldSize;
    const size_t patchSize = rest - oldSize;
    char patchName[1100], oldName[1100];
    if (!MakeChunkName("patch", patchName, sizeof patchName, -1, patchSize, 11, patch) ||
        !MakeChunkName("old", oldName, sizeof oldName, -1, oldSize, 12, old))
        abort();
    static const std::string out = "/tmp/vl-patch-fuzz-" + std::to_string(getpid());
    if (Open(state, 1, patchName, 1005) != 0 || Open(state, 2, oldName, 1005) != 0 || Open(state, 3, out.c_str(), 1006) != 0)
        abort();
    if (Call(state, "applypatch", {1, 2, 3}) != 0) abort();
    for (double id : {1, 2, 3}) Call(state, "closefile", {id});
    UnregisterMemoryFile(11);
    UnregisterMemoryFile(12);
    FILE *f = std::fopen(out.c_str(), "rb");
    if (f == nullptr) abort();
    std::vector<uint8_t> got(patchSize + 1);
    const size_t n = std::fread(got.data(), 1, got.size(), f);
    std::fclose(f);
    if (n != patchSize) abort();
    for (size_t i = 0; i < patchSize; i++) {
        const uint8_t expected = static_cast<uint8_t>(i < oldSize ? patch[i] ^ old[i] : ~patch[i]);
        if (got[i] != expected) abort();
    }
    return 0;
}
