// Fuzz target over the chunk loader: any bytes, served in blocks of a size
// that varies with the input, must give 0 or one of the loader's codes and
// never crash, overrun, hang or leak. A chunk that loads must dump, load
// and dump again to the same bytes, and its verified code must run in the
// interpreter without breaking it (a count hook bounds the run and its
// memory).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/run_globals.h"
#include "runtime/vm/vm_call.h"
#include "runtime/vm/vm_chunk.h"
#include "runtime/vm/vm_debug.h"
#include "runtime/vm/vm_error.h"
#include "runtime/vm/vm_execute.h"
#include "runtime/vm/vm_gc.h"
#include "runtime/vm/vm_memory.h"

namespace {

struct Reader {
    const std::string *bytes;
    size_t block;
    size_t offset;
};

const char *Read(vlVmState *, void *data, size_t *size) {
    auto *r = static_cast<Reader *>(data);
    size_t left = r->bytes->size() - r->offset;
    size_t n = r->block == 0 || r->block > left ? left : r->block;
    *size = n;
    if (n == 0) return nullptr;
    const char *p = r->bytes->data() + r->offset;
    r->offset += n;
    return p;
}

struct LoadCall {
    vlVmStream *stream;
    vlVmByteBuffer *buffer;
    vlVmPrototype *result;
};

void LoadBody(vlVmState *state, void *data) {
    auto *l = static_cast<LoadCall *>(data);
    l->result = VmReadChunk(state, l->stream, l->buffer);
}

int32_t Load(vlVmState *state, const std::string &bytes, size_t block, vlVmPrototype **out) {
    Reader reader{&bytes, block, 0};
    vlVmStream stream;
    VmStreamInit(&stream, Read, &reader, "=fuzz");
    vlVmByteBuffer buffer{nullptr, 0};
    LoadCall l{&stream, &buffer, nullptr};
    int32_t code = VmProtectedCall(state, LoadBody, &l, state->top - state->stack, 0);
    VmBufferResize(state, &buffer, 0);
    *out = l.result;
    return code;
}

int32_t Append(vlVmState *, const void *bytes, size_t size, void *data) {
    static_cast<std::string *>(data)->append(static_cast<const char *>(bytes), size);
    return 0;
}

std::string Dump(vlVmState *state, const vlVmPrototype *p) {
    std::string out;
    vlVmWriteState w{state, Append, &out};
    VmWriteHeader(&w);
    VmWriteFunction(p, nullptr, &w);
    return out;
}

// Runs are kept small: tables that verified code may ask for (up to 2^24
// slots) would make each run slow, so such chunks are loaded but not run.
bool SmallTables(const vlVmPrototype *p) {
    for (int32_t i = 0; i < p->codeCount; i++) {
        vlVmInstruction in = p->code[i];
        if (VmGetOpcode(in) == VM_OP_NEWTABLE && (VmUnpackTableSize(VmGetB(in)) > 4096 || VmGetC(in) > 12))
            return false;
    }
    for (int32_t i = 0; i < p->nestedCount; i++) {
        if (!SmallTables(p->nested[i])) return false;
    }
    return true;
}

int32_t gSteps = 0;
constexpr int32_t kMaxSteps = 20000;
constexpr uint32_t kMaxBytes = 64u << 20;

void Budget(vlVmState *state, vlVmActivation *, int32_t *errorCode, vlVmValue *) {
    *errorCode = 0;
    if (++gSteps > kMaxSteps || state->global->bytesInUse > kMaxBytes) *errorCode = ERR_USERABORT;
}

void RunBody(vlVmState *state, void *data) {
    vlVmClosure *cl = VmNewScriptClosure(state, 0, &state->globals);
    cl->script.prototype = static_cast<vlVmPrototype *>(data);
    VmCheckStackSpace(state, 1);
    vlVmValue *func = state->top++;
    VmSetClosure(func, cl);
    VmDoCall(state, func, 0);
}

void CollectBody(vlVmState *state, void *) { VmCollectGarbage(state); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vlVmState *state = VmOpen();
    if (state == nullptr) return 0;
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    vlVmPrototype *p = nullptr;
    const size_t block = size % 8;  // 0: the whole input in one block
    int32_t code = Load(state, bytes, block, &p);
    if (code == 0) {
        const std::string first = Dump(state, p);
        vlVmPrototype *again = nullptr;
        if (Load(state, first, 0, &again) != 0 || Dump(state, again) != first) std::abort();
        if (SmallTables(p)) {
            gSteps = 0;
            VmSetHook(state, Budget, VM_HOOK_COUNT, 1);
            VmProtectedCall(state, RunBody, p, state->top - state->stack, 0);
            VmSetHook(state, nullptr, 0, 0);
        }
    } else if (code < ERR_UNEXPECTEDEOF || code > ERR_UNKNUMFMT) {
        // Only the loader's own codes (and running out of memory).
        if (code != ERR_MEM) std::abort();
    }
    VmProtectedCall(state, CollectBody, nullptr, state->top - state->stack, 0);
    VmClose(state);
    gGosubDepth = 0;
    gStopFlag.store(0);
    if (VmLiveBlockBytes() != 0) std::abort();
    return 0;
}
