// Activation records: call levels, what a function is, where it runs and
// what it is called.
#include <cstring>

#include "runtime/vm/vm_call.h"
#include "runtime/vm/vm_debug.h"
#include "runtime/vm/vm_error.h"
#include "runtime/vm/vm_function.h"

namespace {

inline bool IsScriptRecord(const vlVmCallInfo *ci) { return (ci->status & VM_CI_NATIVE) == 0; }

// The source of a script function; a chunk's main function may have none.
const char *SourceOf(const vlVmPrototype *p) { return p->source != nullptr ? p->source->bytes : "=?"; }

// Serves the "S" option alone; line, upvalue count and name are left to the other letters. The
// source must be set before VmChunkId derives the short form from it, for example "[C]" from
// "=[C]".
void FunctionInfo(vlVmActivation *ar, const vlVmValue *f) {
    const vlVmClosure *cl = VmClosureOf(f);
    if (cl->isNative) {
        ar->source = "=[C]";
        ar->lineDefined = -1;
        ar->what = "C";
    } else {
        const vlVmPrototype *p = cl->script.prototype;
        ar->source = SourceOf(p);
        ar->lineDefined = p->lineDefined;
        ar->what = p->lineDefined == 0 ? "main" : "Vallorium";
    }
    VmChunkId(ar->shortSource, ar->source, VM_SHORT_SOURCE_SIZE);
}

// Fills the record whatever letters were asked for, so VmGetInfo's cases can skip their work when
// there is no function to describe.
void TailCallInfo(vlVmActivation *ar) {
    ar->name = "";
    ar->nameWhat = "";
    ar->what = "tail";
    ar->lineDefined = -1;
    ar->currentLine = -1;
    ar->source = "=(tail call)";
    VmChunkId(ar->shortSource, ar->source, VM_SHORT_SOURCE_SIZE);
    ar->upvalueCount = 0;
}

// The name the caller gave the function of record ci: the register of the
// call instruction that is running in the caller.
const char *CallSiteName(vlVmState *state, vlVmCallInfo *ci, const char **name) {
    *name = nullptr;
    // After a tail call the record below did not call this function itself, so its current
    // instruction would give a wrong name.
    if (IsScriptRecord(ci) && ci->tailCalls > 0) return nullptr;
    vlVmCallInfo *caller = ci - 1;
    // Record 0 is the base of the array and stands for no call level, and a native caller has no
    // instruction to inspect.
    if (caller <= state->callRecords || !IsScriptRecord(caller)) return nullptr;
    const vlVmValue *func = VmCallRecordFunction(caller);
    if (func->type != VM_TFUNCTION || VmClosureOf(func)->isNative) return nullptr;
    const vlVmPrototype *p = VmClosureOf(func)->script.prototype;
    const int32_t pc = VmCallRecordPc(caller);
    if (pc < 0 || pc >= p->codeCount) return nullptr;
    const vlVmInstruction i = p->code[pc];
    // A function can also be entered while another kind of instruction runs; register A then need
    // not hold the function.
    if (VmGetOpcode(i) != VM_OP_CALL && VmGetOpcode(i) != VM_OP_TAILCALL) return nullptr;
    return VmGetObjectName(caller, static_cast<int32_t>(VmGetA(i)), name);
}

// Needs n + 1 bytes at out; the text need not end after n characters.
void CopyCut(char *out, const char *text, size_t n) {
    std::memcpy(out, text, n);
    out[n] = '\0';
}

}  // namespace

// Walks down from the running record, using up one level per record plus its lost tail calls. With
// record 5 current and 2 tail calls on it, level 0 gives index 5, levels 1 and 2 leave a negative
// rest and give index 0, and level 3 gives index 4.
int32_t VmGetStack(vlVmState *state, int32_t level, vlVmActivation *activation) {
    vlVmCallInfo *ci = state->currentCall;
    int64_t left = level;
    for (; left > 0 && ci > state->callRecords; ci--) {
        left--;
        // A script record also stands for the calls lost to its tail calls.
        if (IsScriptRecord(ci)) left -= ci->tailCalls;
    }
    if (left > 0 || ci == state->callRecords) return 0;
    activation->callRecordIndex = left < 0 ? 0 : static_cast<int32_t>(ci - state->callRecords);
    return 1;
}

int32_t VmGetInfo(vlVmState *state, const char *options, vlVmActivation *activation) {
    vlVmValue f;
    bool haveFunction = false;
    vlVmCallInfo *ci = nullptr;
    if (*options == '>') {
        if (state->top <= state->base || state->top[-1].type != VM_TFUNCTION) RaiseError(state, ERR_FUNCEXPECTED);
        // Popped into a local copy, so a later "f" can push it back even if the stack moves.
        f = *--state->top;
        haveFunction = true;
        options++;
    } else if (activation->callRecordIndex != 0 &&
               activation->callRecordIndex <= state->currentCall - state->callRecords) {
        // An index above the current record, left from a call that has since returned, does not
        // get here and is described as a lost tail call.
        ci = state->callRecords + activation->callRecordIndex;
        f = *VmCallRecordFunction(ci);
        haveFunction = f.type == VM_TFUNCTION;
    }
    if (!haveFunction) TailCallInfo(activation);
    int32_t status = 1;
    for (; *options != '\0'; options++) {
        switch (*options) {
            case 'S':
                if (haveFunction) FunctionInfo(activation, &f);
                break;
            case 'l':
                if (haveFunction) activation->currentLine = ci != nullptr ? VmCallRecordLine(ci) : -1;
                break;
            case 'u':
                if (haveFunction) activation->upvalueCount = VmClosureOf(&f)->upvalueCount;
                break;
            case 'n': {
                if (!haveFunction) break;
                const char *name = nullptr;
                // A function taken from the stack top has no call site, so its name can come only
                // from the globals.
                const char *kind = ci != nullptr ? CallSiteName(state, ci, &name) : nullptr;
                if (kind == nullptr) {
                    // The global that holds the function: the registered
                    // name of a command called through a temporary register.
                    name = VmFindGlobalName(state, &f);
                    // When no global matches either, the name stays NULL and the kind is the empty
                    // string.
                    kind = name != nullptr ? "global" : "";
                }
                activation->name = name;
                activation->nameWhat = kind;
                break;
            }
            case 'f':
                VmCheckStackSpace(state, 1);
                if (haveFunction) {
                    *state->top++ = f;
                } else {
                    // Nil takes the function's place, so each "f" pushes exactly one value and the
                    // caller can rely on the stack height.
                    VmSetNil(state->top++);
                }
                break;
            default: status = 0; break;
        }
    }
    return status;
}

void VmChunkId(char *out, const char *source, int32_t size) {
    if (size <= 0) return;
    const size_t n = static_cast<size_t>(size);
    if (source == nullptr) source = "?";
    if (*source == '=') {
        size_t len = std::strlen(source + 1);
        CopyCut(out, source + 1, len < n - 1 ? len : n - 1);
        return;
    }
    if (*source == '@') {
        const char *file = source + 1;
        size_t len = std::strlen(file);
        // With size 60, a name of up to 52 characters is kept whole; a longer one becomes "..."
        // and its last 52, 56 bytes with the NUL. Testing n > 8 first keeps n - 8 from wrapping.
        if (n > 8 && len > n - 8) {
            // Only the end of a long file name: "..." and its last n - 8.
            std::memcpy(out, "...", 3);
            CopyCut(out + 3, file + len - (n - 8), n - 8);
        } else {
            CopyCut(out, file, len < n - 1 ? len : n - 1);
        }
        return;
    }
    // [string "first line..."]
    if (n < 18) {
        out[0] = '\0';
        return;
    }
    size_t len = std::strcspn(source, "\n");
    // The frame takes 9 characters before the text, up to 3 dots, 2 after and the NUL, 15 in all,
    // so n - 17 fits with two bytes to spare. Size 60 leaves room for 43 characters.
    const size_t room = n - 17;
    // Text after the first line also counts as cut, so a short first line followed by a second
    // still ends in dots.
    bool cut = source[len] != '\0';
    if (len > room) {
        len = room;
        cut = true;
    }
    size_t o = 0;
    std::memcpy(out, "[string \"", 9);
    o = 9;
    std::memcpy(out + o, source, len);
    o += len;
    if (cut) {
        std::memcpy(out + o, "...", 3);
        o += 3;
    }
    std::memcpy(out + o, "\"]", 2);
    o += 2;
    out[o] = '\0';
}
