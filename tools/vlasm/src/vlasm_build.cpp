/*
 * Copies a parsed listing function into a prototype allocated in the VM, turning its texts into
 * interned VM strings and then doing the same for its nested functions by recursion. Allocation
 * and interning can raise an error at almost any step, so arrays whose elements are filled by such
 * calls are first set to nil, zero or null and only then given their count. The listing is only
 * read, and the result shares no arrays with it.
 */
#include "tools/vlasm/src/vlasm_build.h"

#include <cstring>

#include "runtime/vm/vm_memory.h"
#include "runtime/vm/vm_string.h"

namespace {

vlVmString *Intern(vlVmState *state, const std::string &text) {
    return VmInternString(state, text.data(), text.size());
}

}  // namespace

vlVmPrototype *VlasmBuildPrototype(vlVmState *state, const vlAsmFunction &fn, vlVmString *parentSource) {
    vlVmPrototype *p = VmNewPrototype(state);
    // A nested call receives p->source, so a function without its own source takes that of the
    // nearest enclosing function that has one.
    p->source = fn.hasSource ? Intern(state, fn.source) : parentSource;
    p->lineDefined = fn.lineDefined;
    p->upvalueCount = fn.upvalues;
    p->parameterCount = fn.params;
    p->isVararg = fn.vararg;
    p->maxStackSize = fn.maxStack;

    // Each array is stored with its count at once, so a failure part-way
    // leaves a prototype that VmFreePrototype can release.
    const int32_t nk = static_cast<int32_t>(fn.constants.size());
    p->constants = static_cast<vlVmValue *>(VmReallocArray(state, nullptr, 0, nk, sizeof(vlVmValue)));
    // Interning below may raise an error when only some constants are set; the rest must already
    // be valid values by then.
    for (int32_t j = 0; j < nk; j++) VmSetNil(&p->constants[j]);
    p->constantCount = nk;
    for (int32_t j = 0; j < nk; j++) {
        const vlAsmConstant &c = fn.constants[j];
        // A constant of any other kind matches neither test and stays nil from the loop above.
        if (c.kind == VLASM_K_NUMBER) VmSetNumber(&p->constants[j], c.number);
        if (c.kind == VLASM_K_STRING) VmSetString(&p->constants[j], Intern(state, c.text));
    }

    const int32_t nc = static_cast<int32_t>(fn.code.size());
    p->code = static_cast<vlVmInstruction *>(VmReallocArray(state, nullptr, 0, nc, sizeof(vlVmInstruction)));
    // An empty vector may give a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (nc) std::memcpy(p->code, fn.code.data(), nc * sizeof(vlVmInstruction));
    p->codeCount = nc;

    const int32_t nl = static_cast<int32_t>(fn.lines.size());
    if (nl) {
        p->lineInfo = static_cast<int32_t *>(VmReallocArray(state, nullptr, 0, nl, sizeof(int32_t)));
        std::memcpy(p->lineInfo, fn.lines.data(), nl * sizeof(int32_t));
        p->lineInfoCount = nl;
    }

    const int32_t nloc = static_cast<int32_t>(fn.locals.size());
    if (nloc) {
        p->locals = static_cast<vlVmLocalVar *>(VmReallocArray(state, nullptr, 0, nloc, sizeof(vlVmLocalVar)));
        // Clears the names, so an entry whose name is not interned yet holds null instead of a
        // stray pointer.
        std::memset(static_cast<void *>(p->locals), 0, nloc * sizeof(vlVmLocalVar));
        p->localCount = nloc;
        for (int32_t j = 0; j < nloc; j++) {
            p->locals[j].name = Intern(state, fn.locals[j].name);
            p->locals[j].startPc = fn.locals[j].start;
            p->locals[j].endPc = fn.locals[j].end;
        }
    }

    const int32_t nu = static_cast<int32_t>(fn.upvalueNames.size());
    if (nu) {
        p->upvalueNames = static_cast<vlVmString **>(VmReallocArray(state, nullptr, 0, nu, sizeof(vlVmString *)));
        for (int32_t j = 0; j < nu; j++) p->upvalueNames[j] = nullptr;
        p->upvalueNameCount = nu;
        for (int32_t j = 0; j < nu; j++) p->upvalueNames[j] = Intern(state, fn.upvalueNames[j]);
    }

    const int32_t nn = static_cast<int32_t>(fn.nested.size());
    if (nn) {
        p->nested = static_cast<vlVmPrototype **>(VmReallocArray(state, nullptr, 0, nn, sizeof(vlVmPrototype *)));
        for (int32_t j = 0; j < nn; j++) p->nested[j] = nullptr;
        p->nestedCount = nn;
        // Each slot stays null until its nested prototype is complete.
        for (int32_t j = 0; j < nn; j++) p->nested[j] = VlasmBuildPrototype(state, *fn.nested[j], p->source);
    }
    return p;
}
