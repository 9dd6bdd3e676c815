// The interpreter loop: runs script frames instruction by instruction.
//
// Script-to-script calls and returns stay inside one loop (no native
// recursion); natives and tag methods go through VmDoCall and may re-enter
// the interpreter. Any call, tag method or collection may move the stack, so
// register addresses are derived from the state's base again after each
// such operation (PROTECT below). The running record's live position points
// at `live`, which is brought up to date before anything that may read it
// (calls, errors, hooks), while `pc` itself stays in a register.
#include "runtime/vm/vm_execute.h"

#include <cmath>

#include "base/run_globals.h"
#include "runtime/vm/vm_call.h"
#include "runtime/vm/vm_debug.h"
#include "runtime/vm/vm_error.h"
#include "runtime/vm/vm_error_location.h"
#include "runtime/vm/vm_gc.h"
#include "runtime/vm/vm_opcodes.h"
#include "runtime/vm/vm_table.h"
#include "runtime/vm/vm_valueops.h"

vlVmGosubEntry gGosubStack[VM_GOSUB_STACK_SIZE];
int32_t gGosubDepth = 0;
int32_t gCurrentPcIndex = 0;
int32_t gWaitEventJumpOffset = 0;

namespace {

// Line of the instruction with this index: 0 without a line table, -1 for
// an index outside the code.
inline int32_t LineOf(const vlVmPrototype *p, int64_t index) {
    if (p->lineInfoCount == 0) return 0;
    if (index < 0 || index >= p->lineInfoCount) return -1;
    return p->lineInfo[index];
}

// The line-hook rule, run before an instruction while the line bit is set;
// `live` is the position after the instruction about to run.
void TraceLine(vlVmState *state, const vlVmPrototype *p, const vlVmInstruction *live) {
    vlVmCallInfo *ci = state->currentCall;
    const int64_t index = (live - p->code) - 1;
    const int32_t newline = LineOf(p, index);
    if (!state->hooksInitialised) {
        VmInitHooks(state);
        return;
    }
    if (index == 0) ci->savedPc = live;
    if (live <= ci->savedPc || newline != LineOf(p, (ci->savedPc - p->code) - 1)) {
        VmCallHook(state, VM_HOOK_EVENT_LINE, newline);
        ci = state->currentCall;
    }
    ci->savedPc = live;
}

// Raw read of a string key, inline for the interpreter's fast paths: the
// chain from the key's main position (hash & (size - 1)) compared by object.
// A buffered key is compared by its bytes (VmTableGetStr).
inline const vlVmValue *FindString(const vlVmTable *h, const vlVmString *key) {
    if (__builtin_expect(VmIsBufferedString(key), 0)) return VmTableGetStr(h, key);
    const vlVmNode *n = &h->nodes[key->hash & ((1u << h->nodeLog2) - 1)];
    do {
        if (n->key.type == VM_TSTRING && VmStringOf(&n->key) == key) return &n->value;
        n = n->next;
    } while (n);
    return &gVmAbsentValue;
}

[[noreturn]] void RaiseAt(vlVmState *state, vlErrorCode code) { RaiseError(state, code); }

void GosubPush(vlVmState *state, const vlVmPrototype *p, int64_t index) {
    if (gGosubDepth >= VM_GOSUB_STACK_SIZE) RaiseError(state, ERR_INTERNAL);
    gGosubStack[gGosubDepth].prototype = p;
    gGosubStack[gGosubDepth].pc = static_cast<int32_t>(index);
    gGosubDepth++;
}

// Limit and step of a numeric loop: nil becomes 0 and a string its number,
// in the register; anything else raises ERR_VALUEEXPECTED.
void ForOperand(vlVmState *state, vlVmValue *slot) {
    if (slot->type == VM_TNUMBER) return;
    if (slot->type == VM_TNIL) {
        VmSetNumber(slot, 0);
        return;
    }
    double n;
    if (slot->type == VM_TSTRING && VmStringNumber(VmStringOf(slot), &n)) {
        VmSetNumber(slot, n);
        return;
    }
    RaiseError(state, ERR_VALUEEXPECTED);
}

}  // namespace

void VmInitHooks(vlVmState *state) {
    for (vlVmCallInfo *ci = state->currentCall; ci > state->callRecords; ci--) {
        if ((ci->status & VM_CI_RUNNING) && ci->livePc) ci->savedPc = *ci->livePc;
    }
    state->hooksInitialised = 1;
}

// Each handler keeps its own dispatch jump (better prediction than one shared
// jump, which GCC would otherwise merge them into).
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-crossjumping", "no-gcse")))
#endif
vlVmValue *VmExecute(vlVmState *L) {
    // Opcodes 43..63 are undefined: they raise ERR_BADBYTECODE.
    static const void *const kDispatch[64] = {
        &&op_MOVE,     &&op_LOADK,    &&op_LOADBOOL, &&op_LOADNIL,  &&op_GETUPVAL, &&op_GETGLOBAL,
        &&op_GETTABLE, &&op_SETGLOBAL, &&op_SETUPVAL, &&op_SETTABLE, &&op_NEWTABLE, &&op_ADD,
        &&op_SUB,      &&op_MUL,      &&op_DIV,      &&op_DIVINT,   &&op_MOD,      &&op_SHL,
        &&op_SHR,      &&op_BOR,      &&op_BAND,     &&op_BXOR,     &&op_POW,      &&op_UNM,
        &&op_NOT,      &&op_BNOT,     &&op_CONCAT,   &&op_JMP,      &&op_EQ,       &&op_LT,
        &&op_LE,       &&op_TEST,     &&op_CALL,     &&op_TAILCALL, &&op_RETURN,   &&op_FORLOOP,
        &&op_TFORLOOP, &&op_TFORPREP, &&op_SETLIST,  &&op_SETLISTO, &&op_CLOSE,    &&op_CLOSURE,
        &&op_SELF,     &&op_UNDEFINED, &&op_UNDEFINED, &&op_UNDEFINED, &&op_UNDEFINED, &&op_UNDEFINED,
        &&op_UNDEFINED, &&op_UNDEFINED, &&op_UNDEFINED, &&op_UNDEFINED, &&op_UNDEFINED, &&op_UNDEFINED,
        &&op_UNDEFINED, &&op_UNDEFINED, &&op_UNDEFINED, &&op_UNDEFINED, &&op_UNDEFINED, &&op_UNDEFINED,
        &&op_UNDEFINED, &&op_UNDEFINED, &&op_UNDEFINED, &&op_UNDEFINED,
    };

    vlVmCallInfo *ci;
    vlVmClosure *cl;
    const vlVmPrototype *p;
    const vlVmValue *k;
    const vlVmInstruction *code;
    const vlVmInstruction *pc;
    const vlVmInstruction *live;  // the record's livePc points here
    vlVmValue *base;
    vlVmValue *ra;
    vlVmInstruction i;
    vlVmValue *firstResult;
    int32_t nresults;
    vlErrorCode callError;

#define RA() (base + VmGetA(i))
#define RB() (base + VmGetB(i))
#define RKB() (VmIsConstantRK(VmGetB(i)) ? k + (VmGetB(i) - VM_RK_CONSTANT) : base + VmGetB(i))
#define RKC() (VmIsConstantRK(VmGetC(i)) ? k + (VmGetC(i) - VM_RK_CONSTANT) : base + VmGetC(i))
// Anything that may call out, raise or move the stack.
#define PROTECT(x)            \
    do {                      \
        live = pc;            \
        x;                    \
        base = L->base;       \
        ci = L->currentCall;  \
    } while (0)
// The stop flag and the line/count hooks share one predictable branch.
#define DISPATCH()                                                                                   \
    do {                                                                                             \
        if (__builtin_expect((gStopFlag.load(std::memory_order_relaxed) |                            \
                              (L->hookMask & (VM_HOOK_LINE | VM_HOOK_COUNT))) != 0, 0))              \
            goto attention;                                                                          \
        i = *pc++;                                                                                   \
        goto *kDispatch[VmGetOpcode(i)];                                                             \
    } while (0)
// Takes the jump that follows a test instruction at pc.
#define TAKE_NEXT_JUMP() (pc += VmGetJumpOffset(*pc) + 1)

callentry:
    L->currentCall->livePc = &live;
    if (L->hookMask & VM_HOOK_CALL) {
        live = L->currentCall->savedPc;
        VmCallHook(L, VM_HOOK_EVENT_CALL, -1);
    }
retentry:
    ci = L->currentCall;
    ci->livePc = &live;
    ci->status = VM_CI_RUNNING;
    pc = ci->savedPc;
    live = pc;
    cl = VmClosureOf(VmCallRecordFunction(ci));
    p = cl->script.prototype;
    k = p->constants;
    code = p->code;
    base = L->base;
    DISPATCH();

attention:
    // Slow path of the instruction fetch: the stop flag or a hook.
    if (gStopFlag.load(std::memory_order_relaxed)) {
        live = pc;
        ci->savedPc = pc;
        return nullptr;
    }
    i = *pc++;
    live = pc;
    {
        const uint8_t mask = L->hookMask;
        bool counted = false;
        if (mask & VM_HOOK_COUNT) {
            if (L->hookCount != INT32_MIN) L->hookCount--;  // never wraps
            if (L->hookCount == 0) {
                L->hookCount = L->baseHookCount;
                VmCallHook(L, VM_HOOK_EVENT_COUNT, -1);
                counted = true;
            }
        }
        if (!counted && (mask & VM_HOOK_LINE)) TraceLine(L, p, pc);
        ci = L->currentCall;
        if (ci->status & VM_CI_YIELD) {
            ci->savedPc = pc - 1;
            ci->status = VM_CI_YIELD | VM_CI_SAVEDPC;
            return nullptr;
        }
        base = L->base;
    }
    goto *kDispatch[VmGetOpcode(i)];

op_MOVE:
    // Field by field: a value is often just stored that way (numbers,
    // strings), and one 16-byte load of it would wait for both stores.
    ra = RA();
    ra->type = RB()->type;
    ra->value = RB()->value;
    DISPATCH();

op_LOADK:
    *RA() = k[VmGetBx(i)];
    DISPATCH();

op_LOADBOOL:
    VmSetNumber(RA(), VmGetB(i));
    if (VmGetC(i) != 0) pc++;
    DISPATCH();

op_LOADNIL: {
    vlVmValue *rb = RB();
    for (ra = RA(); ra <= rb; ra++) VmSetNil(ra);
    DISPATCH();
}

op_GETUPVAL:
    *RA() = *VmScriptUpvalues(cl)[VmGetB(i)]->value;
    DISPATCH();

op_GETGLOBAL: {
    const vlVmValue *key = k + VmGetBx(i);
    const vlVmValue *env = &cl->script.environment;
    vlVmValue got;
    int32_t found;
    if (__builtin_expect(env->type == VM_TTABLE, 1)) {
        vlVmTable *h = VmTableOf(env);
        const vlVmValue *v = FindString(h, VmStringOf(key));
        if (__builtin_expect(!VmIsNil(v), 1)) {
            *RA() = *v;
            DISPATCH();
        }
        PROTECT(found = VmIndexFallback(L, h, key, 0, &got));
    } else {
        PROTECT(found = VmGetTableValue(L, env, key, 0, &got));
    }
    if (found) {
        *RA() = got;
    } else {
        VmSetNil(RA());
    }
    DISPATCH();
}

op_GETTABLE: {
    vlVmValue *rb = RB();
    const vlVmValue *rc = RKC();
    vlVmValue got;
    int32_t found;
    if (__builtin_expect(rb->type == VM_TTABLE, 1)) {
        vlVmTable *h = VmTableOf(rb);
        const vlVmValue *v;
        if (rc->type == VM_TNUMBER && rc->value.number >= 1 && rc->value.number <= h->arraySize &&
            rc->value.number == static_cast<double>(static_cast<int32_t>(rc->value.number))) {
            v = &h->array[static_cast<int32_t>(rc->value.number) - 1];
        } else if (rc->type == VM_TSTRING) {
            v = FindString(h, VmStringOf(rc));
        } else {
            v = VmTableGet(h, rc);
        }
        if (__builtin_expect(!VmIsNil(v), 1)) {
            *RA() = *v;
            DISPATCH();
        }
        PROTECT(found = VmIndexFallback(L, h, rc, 0, &got));
    } else {
        PROTECT(found = VmGetTableValue(L, rb, rc, 0, &got));
    }
    if (!found) {
        VmSetFieldErrorKey(RKC());
        live = pc;
        RaiseAt(L, ERR_FIELDINIT);
    }
    *RA() = got;
    DISPATCH();
}

op_SETGLOBAL: {
    const vlVmValue *key = k + VmGetBx(i);
    const vlVmValue *env = &cl->script.environment;
    if (__builtin_expect(env->type == VM_TTABLE, 1)) {
        vlVmTable *h = VmTableOf(env);
        vlVmValue *slot = const_cast<vlVmValue *>(FindString(h, VmStringOf(key)));
        if (__builtin_expect(!VmIsNil(slot), 1)) {
            h->absentTagMethods = 0;
            *slot = *RA();
            DISPATCH();
        }
    }
    PROTECT(callError = VmSetTableValue(L, env, key, RA()));
    if (callError != 0) PROTECT(RaiseCommandError(L, callError));
    DISPATCH();
}

op_SETUPVAL:
    *VmScriptUpvalues(cl)[VmGetB(i)]->value = *RA();
    DISPATCH();

op_SETTABLE: {
    ra = RA();
    const vlVmValue *rb = RKB();
    const vlVmValue *rc = RKC();
    if (__builtin_expect(ra->type == VM_TTABLE, 1)) {
        vlVmTable *h = VmTableOf(ra);
        vlVmValue *slot;
        if (rb->type == VM_TNUMBER && rb->value.number >= 1 && rb->value.number <= h->arraySize &&
            rb->value.number == static_cast<double>(static_cast<int32_t>(rb->value.number))) {
            slot = &h->array[static_cast<int32_t>(rb->value.number) - 1];
        } else if (rb->type == VM_TSTRING) {
            slot = const_cast<vlVmValue *>(FindString(h, VmStringOf(rb)));
        } else {
            slot = const_cast<vlVmValue *>(VmTableGet(h, rb));
        }
        // An existing entry, or a free array slot of a table whose metatable
        // is known to have no "__newindex", is stored at once.
        if (!VmIsAbsent(slot) &&
            (!VmIsNil(slot) || (h->metatable->absentTagMethods & (1u << VM_TM_NEWINDEX)))) {
            h->absentTagMethods = 0;
            *slot = *rc;
            DISPATCH();
        }
    }
    PROTECT(callError = VmSetTableValue(L, ra, rb, rc));
    if (callError != 0) PROTECT(RaiseCommandError(L, callError));
    DISPATCH();
}

op_NEWTABLE: {
    uint64_t size = VmUnpackTableSize(VmGetB(i));
    if (size > INT32_MAX) size = INT32_MAX;  // the allocation then fails with ERR_MEM
    vlVmTable *h;
    PROTECT(h = VmCreateTable(L, static_cast<int32_t>(size), static_cast<int32_t>(VmGetC(i))));
    VmSetTable(RA(), h);
    PROTECT(VmGcStep(L));
    DISPATCH();
}

#define ARITH_OP(name, event, expr)                                                  \
    name: {                                                                          \
        const vlVmValue *rb = RKB();                                                 \
        const vlVmValue *rc = RKC();                                                 \
        if (__builtin_expect(rb->type == VM_TNUMBER && rc->type == VM_TNUMBER, 1)) { \
            const double x = rb->value.number, y = rc->value.number;                 \
            (void)x;                                                                 \
            (void)y;                                                                 \
            expr;                                                                    \
        } else {                                                                     \
            PROTECT(VmArith(L, RA(), rb, rc, event));                                \
        }                                                                            \
        DISPATCH();                                                                  \
    }

    ARITH_OP(op_ADD, VM_TM_ADD, VmSetNumber(RA(), x + y))
    ARITH_OP(op_SUB, VM_TM_SUB, VmSetNumber(RA(), x - y))
    ARITH_OP(op_MUL, VM_TM_MUL, VmSetNumber(RA(), x * y))
    ARITH_OP(op_DIV, VM_TM_DIV,
             if (y != 0) VmSetNumber(RA(), x / y); else PROTECT(VmArithNumbers(L, RA(), x, y, VM_TM_DIV)))
    ARITH_OP(op_DIVINT, VM_TM_DIVINT, PROTECT(VmArithNumbers(L, RA(), x, y, VM_TM_DIVINT)))
    ARITH_OP(op_MOD, VM_TM_MOD, PROTECT(VmArithNumbers(L, RA(), x, y, VM_TM_MOD)))
    ARITH_OP(op_SHL, VM_TM_LSH, VmArithNumbers(L, RA(), x, y, VM_TM_LSH))
    ARITH_OP(op_SHR, VM_TM_RSH, VmArithNumbers(L, RA(), x, y, VM_TM_RSH))
    ARITH_OP(op_BOR, VM_TM_OR, VmSetNumber(RA(), static_cast<double>(VmToBits(x) | VmToBits(y))))
    ARITH_OP(op_BAND, VM_TM_AND, VmSetNumber(RA(), static_cast<double>(VmToBits(x) & VmToBits(y))))
    ARITH_OP(op_BXOR, VM_TM_XOR, VmSetNumber(RA(), static_cast<double>(VmToBits(x) ^ VmToBits(y))))
    ARITH_OP(op_POW, VM_TM_POW, VmSetNumber(RA(), std::pow(x, y)))
#undef ARITH_OP

op_UNM: {
    vlVmValue *rb = RB();
    if (__builtin_expect(rb->type == VM_TNUMBER, 1)) {
        VmSetNumber(RA(), -rb->value.number);
    } else {
        PROTECT(VmNegate(L, RA(), rb));
    }
    DISPATCH();
}

op_NOT:
    VmSetNumber(RA(), VmIsFalse(RB()) ? 1 : 0);
    DISPATCH();

op_BNOT: {
    vlVmValue *rb = RB();
    if (__builtin_expect(rb->type == VM_TNUMBER, 1)) {
        VmSetNumber(RA(), static_cast<double>(~VmToBits(rb->value.number)));
    } else {
        PROTECT(VmComplement(L, RA(), rb));
    }
    DISPATCH();
}

op_CONCAT: {
    const int32_t b = static_cast<int32_t>(VmGetB(i));
    const int32_t c = static_cast<int32_t>(VmGetC(i));
    PROTECT(VmConcatValues(L, c - b + 1, c));
    // Copied field by field: the result was just stored that way, and one
    // 16-byte load of it would wait for both stores.
    ra = RA();
    ra->type = base[b].type;
    ra->value = base[b].value;
    PROTECT(VmGcStep(L));
    DISPATCH();
}

op_JMP:
    if (VmGetJumpKind(i) == VM_JUMP_GOSUB) PROTECT(GosubPush(L, p, pc - code));
    pc += VmGetJumpOffset(i);
    DISPATCH();

op_EQ: {
    const vlVmValue *rb = RKB();
    const vlVmValue *rc = RKC();
    int32_t r;
    if (rb->type == VM_TNUMBER && rc->type == VM_TNUMBER) {
        r = rb->value.number == rc->value.number;
    } else {
        PROTECT(r = VmEqualValues(L, rb, rc));
    }
    if (r != static_cast<int32_t>(VmGetA(i))) {
        pc++;
    } else {
        TAKE_NEXT_JUMP();
    }
    DISPATCH();
}

op_LT: {
    const vlVmValue *rb = RKB();
    const vlVmValue *rc = RKC();
    int32_t r;
    if (__builtin_expect(rb->type == VM_TNUMBER && rc->type == VM_TNUMBER, 1)) {
        r = rb->value.number < rc->value.number;
    } else {
        PROTECT(r = VmLessThan(L, rb, rc));
    }
    if (r != static_cast<int32_t>(VmGetA(i))) {
        pc++;
    } else {
        TAKE_NEXT_JUMP();
    }
    DISPATCH();
}

op_LE: {
    const vlVmValue *rb = RKB();
    const vlVmValue *rc = RKC();
    int32_t r;
    if (__builtin_expect(rb->type == VM_TNUMBER && rc->type == VM_TNUMBER, 1)) {
        r = rb->value.number <= rc->value.number;
    } else {
        PROTECT(r = VmLessEqual(L, rb, rc));
    }
    if (r != static_cast<int32_t>(VmGetA(i))) {
        pc++;
    } else {
        TAKE_NEXT_JUMP();
    }
    DISPATCH();
}

op_TEST: {
    vlVmValue *rb = RB();
    if (static_cast<uint32_t>(VmIsFalse(rb)) == VmGetC(i)) {
        pc++;
    } else {
        *RA() = *rb;
        TAKE_NEXT_JUMP();
    }
    DISPATCH();
}

op_CALL:
op_TAILCALL: {
    ra = RA();
    const uint32_t b = VmGetB(i);
    nresults = static_cast<int32_t>(VmGetC(i)) - 1;
    if (b != 0) L->top = ra + b;
    gCurrentPcIndex = static_cast<int32_t>(pc - code);
    callError = 0;
    live = pc;
    if (VmGetOpcode(i) == VM_OP_CALL && ra->type == VM_TFUNCTION && L->top > ra &&
        !VmClosureOf(ra)->isNative) {
        // The common script-to-script call, opened here as VmPrecall would
        // open it; varargs, a full call-record array or a short stack take
        // the general path.
        vlVmClosure *callee = VmClosureOf(ra);
        const vlVmPrototype *np = callee->script.prototype;
        if (!np->isVararg && L->currentCall + 1 != L->callRecordsEnd &&
            L->stackLimit - L->top > np->maxStackSize) {
            vlVmCallInfo *nci = VmOpenScriptFrame(L, ra, np);
            ci->savedPc = pc;
            ci->status = VM_CI_SAVEDPC | VM_CI_CALLING;
            if (__builtin_expect(L->hookMask & VM_HOOK_CALL, 0)) goto callentry;
            // What callentry and retentry would load, known already.
            ci = nci;
            ci->livePc = &live;
            ci->status = VM_CI_RUNNING;
            cl = callee;
            p = np;
            k = np->constants;
            code = np->code;
            pc = code;
            live = pc;
            base = nci->base;
            DISPATCH();
        }
    }
    firstResult = VmPrecall(L, ra, &callError);
    if (firstResult == nullptr) {
        // A script function: its record is open and current.
        vlVmCallInfo *callee = L->currentCall;
        vlVmCallInfo *caller = callee - 1;
        if (VmGetOpcode(i) == VM_OP_CALL) {
            caller->savedPc = pc;
            caller->status = VM_CI_SAVEDPC | VM_CI_CALLING;
            goto callentry;
        }
        // Tail call: the callee's frame replaces the caller's.
        vlVmValue *func = caller->base - 1;
        vlVmValue *pfunc = callee->base - 1;
        if (L->openUpvalues) VmCloseUpvalues(L, caller->base);
        int32_t aux = 0;
        for (; pfunc + aux < L->top; aux++) func[aux] = pfunc[aux];
        caller->top = L->top = func + aux;
        caller->savedPc = callee->savedPc;
        caller->tailCalls++;
        caller->status = VM_CI_SAVEDPC;
        L->currentCall = caller;
        L->base = caller->base;
        goto callentry;
    }
    goto callresult;
}

callresult:
    // A native call finished; firstResult is its first result or a marker.
    base = L->base;
    ci = L->currentCall;
    if (callError != 0) {
        live = pc;
        RaiseCommandError(L, callError);
        base = L->base;
        ci = L->currentCall;
    }
    if (const int32_t request = VmGosubRequestOf(firstResult)) {
        // A Gosub request: the call has no results; the return position is
        // the instruction after the call (-1) or before it (-2), the jump
        // goes to the label's instruction of the main chunk.
        VmPostcall(L, nresults, firstResult);
        ci = L->currentCall;
        base = L->base;
        if (nresults >= 0) L->top = ci->top;
        const int64_t here = pc - code;
        const int64_t back = request == VM_GOSUB_NEXT ? here : here - 2;
        const int64_t target = here + static_cast<int64_t>(gWaitEventJumpOffset);
        live = pc;
        if (p->lineDefined != 0 || back < 0 || target < 0 || target >= p->codeCount) {
            RaiseAt(L, ERR_INTERNAL);
        }
        GosubPush(L, p, back);
        pc = code + target;
        DISPATCH();
    }
    if (firstResult > L->top) {
        // The native yielded.
        ci->savedPc = pc;
        ci->status = VM_CI_SAVEDPC;
        return nullptr;
    }
    VmPostcall(L, nresults, firstResult);
    ci = L->currentCall;
    base = L->base;
    if (nresults >= 0) L->top = ci->top;
    DISPATCH();

op_RETURN: {
    ra = RA();
    if (VmGetC(i) == 1) {
        // Return from a Gosub: only a position of this function is taken.
        live = pc;
        if (gGosubDepth <= 0 || gGosubStack[gGosubDepth - 1].prototype != p) RaiseAt(L, ERR_RETWOGOSUB);
        gGosubDepth--;
        const int32_t target = gGosubStack[gGosubDepth].pc;
        if (target < 0 || target >= p->codeCount) RaiseAt(L, ERR_RETWOGOSUB);
        pc = code + target;
        DISPATCH();
    }
    const uint32_t b = VmGetB(i);
    if (b != 0) L->top = ra + b - 1;
    live = pc;
    if (L->openUpvalues) VmCloseUpvalues(L, base);
    ci->status = VM_CI_SAVEDPC;
    ci->savedPc = pc;
    vlVmCallInfo *previous = ci - 1;
    if (!(previous->status & VM_CI_CALLING)) return ra;
    // The caller runs in this loop: finish the call and continue it.
    const int32_t wanted = static_cast<int32_t>(VmGetC(previous->savedPc[-1])) - 1;
    vlVmValue *to = ci->base - 1;
    if (__builtin_expect(!(L->hookMask & VM_HOOK_RETURN), 1) &&
        (wanted <= 0 || (to - L->stack) + wanted + VM_STACK_SPARE <= L->stackSize)) {
        // VmPostcall without a return hook and with room for the results.
        L->currentCall = previous;
        L->base = previous->base;
        const vlVmValue *from = ra;
        int32_t left = wanted;
        while (left != 0 && from < L->top) {
            *to++ = *from++;
            left--;
        }
        while (left-- > 0) VmSetNil(to++);
        L->top = wanted != VM_MULTRET ? previous->top : to;
        goto retentry;
    }
    VmPostcall(L, wanted, ra);
    if (wanted != VM_MULTRET) L->top = L->currentCall->top;
    goto retentry;
}

op_FORLOOP: {
    ra = RA();
    if (__builtin_expect(ra->type != VM_TNUMBER, 0)) {
        live = pc;
        RaiseAt(L, ERR_VALUEEXPECTED);
    }
    if (__builtin_expect(ra[1].type != VM_TNUMBER || ra[2].type != VM_TNUMBER, 0)) {
        PROTECT(ForOperand(L, RA() + 1); ForOperand(L, RA() + 2));
        ra = RA();
    }
    const double step = ra[2].value.number;
    const double index = ra->value.number + step;
    const double limit = ra[1].value.number;
    if (step > 0 ? index <= limit : index >= limit) {
        pc += VmGetSBx(i);
        ra->value.number = index;
    }
    DISPATCH();
}

op_TFORLOOP: {
    const int32_t n = static_cast<int32_t>(VmGetC(i)) + 1;
    ra = RA();
    vlVmValue *cb = ra + n + 2;
    cb[0] = ra[0];
    cb[1] = ra[1];
    cb[2] = ra[2];
    L->top = cb + 3;
    PROTECT(callError = VmDoCall(L, cb, n));
    // The iterator's error code is examined like any other call's.
    if (callError != 0) PROTECT(RaiseCommandError(L, callError));
    L->top = ci->top;
    ra = RA() + 2;
    cb = ra + n;
    for (int32_t j = n - 1; j >= 0; j--) ra[j] = cb[j];
    if (VmIsNil(ra)) {
        pc++;
    } else {
        TAKE_NEXT_JUMP();
    }
    DISPATCH();
}

op_TFORPREP: {
    ra = RA();
    if (ra->type == VM_TTABLE) {
        ra[1] = ra[0];
        vlVmString *name;
        PROTECT(name = VmInternText(L, "next"));
        ra = RA();
        const vlVmValue *next =
            L->globals.type == VM_TTABLE ? VmTableGetStr(VmTableOf(&L->globals), name) : &gVmAbsentValue;
        if (VmIsAbsent(next)) {
            VmSetNil(ra);
        } else {
            *ra = *next;
        }
    }
    pc += VmGetSBx(i);
    DISPATCH();
}

op_SETLIST:
op_SETLISTO: {
    ra = RA();
    live = pc;
    // Only a constructor's own table can be here; anything else is damaged
    // code, refused rather than skipped.
    if (ra->type != VM_TTABLE) RaiseAt(L, ERR_BADBYTECODE);
    const uint32_t bx = VmGetBx(i);
    int32_t n;
    if (VmGetOpcode(i) == VM_OP_SETLIST) {
        n = static_cast<int32_t>(bx & 31u) + 1;
    } else {
        n = static_cast<int32_t>(L->top - ra) - 1;
        L->top = ci->top;
    }
    vlVmTable *h = VmTableOf(ra);
    const int32_t first = static_cast<int32_t>(bx & ~31u);
    for (; n > 0; n--) {
        vlVmValue *slot = VmTableSetInt(L, h, first + n - 1);
        *slot = ra[n];
    }
    DISPATCH();
}

op_CLOSE:
    PROTECT(VmCloseUpvalues(L, RA()));
    DISPATCH();

op_CLOSURE: {
    vlVmPrototype *np = p->nested[VmGetBx(i)];
    const int32_t nup = np->upvalueCount;
    vlVmClosure *ncl;
    PROTECT(ncl = VmNewScriptClosure(L, nup, &cl->script.environment));
    ncl->script.prototype = np;
    vlVmUpvalue **ups = VmScriptUpvalues(ncl);
    for (int32_t j = 0; j < nup; j++, pc++) {
        const vlVmInstruction pseudo = *pc;
        if (VmGetOpcode(pseudo) == VM_OP_GETUPVAL) {
            ups[j] = VmScriptUpvalues(cl)[VmGetB(pseudo)];
        } else {
            PROTECT(ups[j] = VmFindUpvalue(L, base + VmGetB(pseudo)));
        }
    }
    VmSetClosure(RA(), ncl);
    PROTECT(VmGcStep(L));
    DISPATCH();
}

op_SELF: {
    const vlVmValue key = *RKC();  // copied: R(A+1) may be overwritten below
    const vlVmValue *rc = &key;
    live = pc;
    // The method name is a string in every compiled call; damaged code is
    // refused rather than skipped.
    if (rc->type != VM_TSTRING) RaiseAt(L, ERR_BADBYTECODE);
    ra = RA();
    ra[1] = *RB();
    vlVmValue got;
    int32_t found = 1;
    if (ra[1].type == VM_TTABLE) {
        vlVmTable *h = VmTableOf(ra + 1);
        const vlVmValue *v = FindString(h, VmStringOf(rc));
        if (VmIsNil(v)) {
            PROTECT(found = VmIndexFallback(L, h, rc, 0, &got));
        } else {
            got = *v;
        }
    } else {
        PROTECT(found = VmGetTableValue(L, RA() + 1, rc, 0, &got));
    }
    if (found) {
        *RA() = got;
    } else {
        VmSetNil(RA());
    }
    DISPATCH();
}

op_UNDEFINED:
    live = pc;
    RaiseAt(L, ERR_BADBYTECODE);

#undef RA
#undef RB
#undef RKB
#undef RKC
#undef PROTECT
#undef DISPATCH
#undef TAKE_NEXT_JUMP
}
