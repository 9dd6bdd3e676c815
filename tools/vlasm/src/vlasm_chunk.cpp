// vlasm -o: assembled listings as compiled chunks.
#include "tools/vlasm/src/vlasm_chunk.h"

#include "runtime/vm/vm_chunk.h"
#include "runtime/vm/vm_error.h"
#include "runtime/vm/vm_state.h"
#include "runtime/vm/vm_string.h"
#include "tools/vlasm/src/vlasm_build.h"

namespace {

// Carries the arguments of VlasmWriteChunk through the single void pointer of the protected call.
// It owns nothing.
struct WriteData {
    const vlAsmFunction *main;
    const char *sourceName;
    std::string *out;
};

int32_t Append(vlVmState *, const void *bytes, size_t size, void *data) {
    static_cast<std::string *>(data)->append(static_cast<const char *>(bytes), size);
    return 0;
}

// Runs under VmProtectedCall, so an error raised while building or writing comes back as a code
// instead of leaving the program.
void WriteBody(vlVmState *state, void *userData) {
    auto *d = static_cast<WriteData *>(userData);
    vlVmPrototype *p = VlasmBuildPrototype(state, *d->main, VmInternText(state, d->sourceName));
    // Nothing runs a GC step between building and writing.
    vlVmWriteState w{state, Append, d->out};
    VmWriteHeader(&w);
    VmWriteFunction(p, nullptr, &w);
}

}  // namespace

vlErrorCode VlasmWriteChunk(const vlAsmFunction &main, const char *sourceName, std::string *out) {
    if (main.upvalues != 0) return ERR_BADBYTECODE;
    vlVmState *state = VmOpen();
    if (state == nullptr) return ERR_MEM;
    WriteData d{&main, sourceName, out};
    // Bytes appended before a failure stay in *out, so use its contents only when the code is 0.
    // They outlive VmClose because the string belongs to the caller.
    vlErrorCode code = VmProtectedCall(state, WriteBody, &d, state->top - state->stack, 0);
    VmClose(state);
    return code;
}
