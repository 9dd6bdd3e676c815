// Value operations of the interpreter (see vm_valueops.h).
#include "runtime/vm/vm_valueops.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/run_globals.h"
#include "runtime/vm/vm_call.h"
#include "runtime/vm/vm_error.h"
#include "runtime/vm/vm_error_location.h"
#include "runtime/vm/vm_function.h"
#include "runtime/vm/vm_string.h"
#include "runtime/vm/vm_table.h"

namespace {

// Stack positions survive calls (which may move the stack) as offsets.
inline ptrdiff_t SaveStack(vlVmState* state, const vlVmValue* slot) { return slot - state->stack; }
// The address is computed from the current state->stack, so call this only after the call that may
// have reallocated the stack. A pointer restored earlier goes stale again at the next such call.
inline vlVmValue* RestoreStack(vlVmState* state, ptrdiff_t offset) { return state->stack + offset; }

// A tag-method result counts as false only when it is nil or the number 0.
inline int32_t TagResultTruth(const vlVmValue* v) {
    if (v->type == VM_TNIL) return 0;
    if (v->type == VM_TNUMBER && v->value.number == 0) return 0;
    // The boolean false and the empty string therefore count as true here, unlike in VmIsFalse.
    return 1;
}

// Calls tm(a, b), pops its one result into the slot at `offset`.
void CallTagMethodInto(vlVmState* state, const vlVmValue* tm, const vlVmValue* a, const vlVmValue* b,
                       ptrdiff_t offset) {
    // The caller turns the result slot into an offset before this call, because a pointer to it
    // could dangle afterwards. The popped value is still readable just above the lowered top, as
    // nothing runs between the pop and the copy.
    VmCallTagMethod(state, tm, a, b);
    state->top--;
    *RestoreStack(state, offset) = *state->top;
}

// Calls tm(t, key) for an "__index" function and returns its result (a
// copy: the slot it came back in is above the top once popped).
vlVmValue CallIndexFunction(vlVmState* state, const vlVmValue* tm, const vlVmValue* t, const vlVmValue* key) {
    VmCallTagMethod(state, tm, t, key);
    state->top--;
    return *state->top;
}

// The argument text must be in gErrorArgString before RaiseError unwinds. Reads pass "#1" and
// writes "#2", which tells the two chains apart in the message.
[[noreturn]] void RaiseChainLimit(vlVmState* state, const char* which) {
    std::snprintf(gErrorArgString, sizeof gErrorArgString, "%s", which);
    RaiseError(state, ERR_INTERNAL1);
}

// A number or nil becomes its string in place; 1 when the slot now holds a
// string.
inline int32_t ToStringSlot(vlVmState* state, vlVmValue* slot) {
    if (slot->type == VM_TSTRING) return 1;
    if (slot->type != VM_TNUMBER && slot->type != VM_TNIL) return 0;
    return VmToStringInPlace(state, slot);
}

// Shared body of VmLessThan and VmLessEqual. Built-in pairs are settled first, then the nil rules,
// then mixed types raise. Only two values of the same remaining type reach the order tag methods.
int32_t Order(vlVmState* state, const vlVmValue* a, const vlVmValue* b, bool orEqual) {
    const int32_t ta = a->type, tb = b->type;
    if (ta == VM_TNUMBER && tb == VM_TNUMBER) {
        return orEqual ? a->value.number <= b->value.number : a->value.number < b->value.number;
    }
    if (ta == VM_TSTRING && tb == VM_TSTRING) {
        const int32_t c = VmCompareStrings(VmStringOf(a), VmStringOf(b));
        return orEqual ? c <= 0 : c < 0;
    }
    if (ta == VM_TNIL || tb == VM_TNIL) {
        // Two nils are equal, so "<=" holds and "<" does not.
        if (ta == VM_TNIL && tb == VM_TNIL) return orEqual ? 1 : 0;
        const int32_t other = ta == VM_TNIL ? tb : ta;
        if (other == VM_TNUMBER) {
            // The nil side is read as 0: nil < 5 compares 0 < 5 and gives 1, while 5 <= nil
            // compares 5 <= 0 and gives 0.
            const double x = ta == VM_TNIL ? 0.0 : a->value.number;
            const double y = tb == VM_TNIL ? 0.0 : b->value.number;
            return orEqual ? x <= y : x < y;
        }
        // Between nil and a string neither "<" nor "<=" holds, whichever side the nil is on.
        if (other == VM_TSTRING) return 0;
        RaiseError(state, ERR_WRONGOP);
    }
    if ((ta == VM_TNUMBER && tb == VM_TSTRING) || (ta == VM_TSTRING && tb == VM_TNUMBER)) {
        RaiseError(state, ERR_NUMSTRCMP);
    }
    if (ta != tb) RaiseError(state, ERR_WRONGOP);
    if (!orEqual) {
        // A negative result means that no common tag method exists, which is different from a
        // method that answered false (0).
        const int32_t r = VmCallOrderTagMethod(state, a, b, VM_TM_LT);
        if (r < 0) RaiseError(state, ERR_WRONGOP);
        return r;
    }
    int32_t r = VmCallOrderTagMethod(state, a, b, VM_TM_LE);
    if (r >= 0) return r;
    // Without a common "<=" method, a <= b is derived as not (b < a), hence the swapped operands
    // and the inverted result. Using a and b again is fine because -1 is returned before anything
    // is called, so the stack has not moved.
    r = VmCallOrderTagMethod(state, b, a, VM_TM_LT);
    if (r < 0) RaiseError(state, ERR_WRONGOP);
    return r ? 0 : 1;
}

}  // namespace

int32_t VmToInt32(double x) {
    // Inside the range the truncation is exact; outside it (and for NaN) the
    // x86 conversion's "integer indefinite" value, so nothing can trap.
    if (x > -2147483649.0 && x < 2147483648.0) return static_cast<int32_t>(x);
    // NaN fails both comparisons above and so ends here as well.
    return INT32_MIN;
}

uint32_t VmToBits(double x) {
    if (x >= 0) {
        // Going through 64 bits keeps the low half of large values: 4294967301 (2^32 + 5) gives 5.
        // A direct conversion to 32 bits would be undefined for it.
        if (x < 9223372036854775808.0) return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(x)));
        return 0;  // the 64-bit conversion's indefinite value has zero low bits
    }
    // Negative values keep their two's complement pattern, so -1 gives 0xFFFFFFFF. NaN also fails
    // the x >= 0 test and gives 0x80000000.
    return static_cast<uint32_t>(VmToInt32(x));
}

void VmArithNumbers(vlVmState* state, vlVmValue* result, double b, double c, int32_t event) {
    double r = 0;
    switch (event) {
        case VM_TM_ADD: r = b + c; break;
        case VM_TM_SUB: r = b - c; break;
        case VM_TM_MUL: r = b * c; break;
        case VM_TM_DIV:
            // The comparison also catches minus zero, so a division by either zero raises instead
            // of producing an infinity or NaN.
            if (c == 0) RaiseError(state, ERR_ZERODIVISION);
            r = b / c;
            break;
        case VM_TM_DIVINT:
        case VM_TM_MOD: {
            // Both operands are truncated before dividing, so 7.9 by 2.5 is worked out as 7 by 2:
            // quotient 3, remainder 1. The zero test must follow the truncation, because a divisor
            // such as 0.5 becomes 0 here.
            const int32_t x = VmToInt32(b), y = VmToInt32(c);
            if (y == 0) RaiseError(state, ERR_ZERODIVISION);
            // In 64 bits INT32_MIN / -1 neither traps nor overflows.
            const int64_t wide = x;
            // Division truncates toward zero and the remainder takes the sign of the dividend: -7
            // and 3 give -2 and -1.
            r = static_cast<double>(event == VM_TM_DIVINT ? wide / y : wide % y);
            break;
        }
        case VM_TM_LSH:
            // Masking keeps the shift count within 0..31, since a shift by 32 or more is undefined
            // in C++. A count of 33 shifts by 1 and a count of -1 shifts by 31.
            r = static_cast<double>(static_cast<uint32_t>(VmToBits(b) << (static_cast<uint32_t>(VmToInt32(c)) & 31u)));
            break;
        case VM_TM_RSH:
            // The shift is unsigned and fills with zeros: -1 shifted right by 28 gives 15, not -1.
            r = static_cast<double>(VmToBits(b) >> (static_cast<uint32_t>(VmToInt32(c)) & 31u));
            break;
        case VM_TM_OR: r = static_cast<double>(VmToBits(b) | VmToBits(c)); break;
        case VM_TM_AND: r = static_cast<double>(VmToBits(b) & VmToBits(c)); break;
        case VM_TM_XOR: r = static_cast<double>(VmToBits(b) ^ VmToBits(c)); break;
        case VM_TM_POW: r = std::pow(b, c); break;
        default: RaiseError(state, ERR_WRONGOP);
    }
    VmSetNumber(result, r);
}

void VmArith(vlVmState* state, vlVmValue* result, const vlVmValue* b, const vlVmValue* c, int32_t event) {
    vlVmValue sb, sc;
    const vlVmValue* nb = VmToNumberValue(b, &sb);
    // The second operand is converted only when the first one was, since a single failure already
    // sends the operation to the tag methods.
    const vlVmValue* nc = nb ? VmToNumberValue(c, &sc) : nullptr;
    if (nb && nc) {
        VmArithNumbers(state, result, nb->value.number, nc->value.number, event);
        return;
    }
    const vlVmValue* tm = VmGetTagMethodOf(state, b, event);
    // Operand c is consulted only when b has nothing for the event. A value in b that is not a
    // function is not skipped: it leads to the error below.
    if (VmIsNil(tm)) tm = VmGetTagMethodOf(state, c, event);
    if (tm->type != VM_TFUNCTION) RaiseError(state, ERR_WRONGOP);
    // The tag method receives the original operands, not the converted numbers.
    CallTagMethodInto(state, tm, b, c, SaveStack(state, result));
}

int32_t VmUnaryTagMethod(vlVmState* state, const vlVmValue* operand, const vlVmValue* second, vlVmValue* result,
                         int32_t event) {
    const vlVmValue* tm = VmGetTagMethodOf(state, operand, event);
    if (VmIsNil(tm)) tm = VmGetTagMethodOf(state, second, event);
    if (tm->type != VM_TFUNCTION) return 0;
    CallTagMethodInto(state, tm, operand, second, SaveStack(state, result));
    return 1;
}

void VmNegate(vlVmState* state, vlVmValue* result, const vlVmValue* operand) {
    vlVmValue scratch;
    // nil converts to +0, so its negation is minus zero.
    if (const vlVmValue* n = VmToNumberValue(operand, &scratch)) {
        VmSetNumber(result, -n->value.number);
        return;
    }
    // A unary operation has no second operand, so a local nil fills that place in both the
    // tag-method lookup and the call.
    vlVmValue nil;
    VmSetNil(&nil);
    if (!VmUnaryTagMethod(state, operand, &nil, result, VM_TM_UNM)) RaiseError(state, ERR_WRONGOP);
}

void VmComplement(vlVmState* state, vlVmValue* result, const vlVmValue* operand) {
    vlVmValue scratch;
    if (const vlVmValue* n = VmToNumberValue(operand, &scratch)) {
        // The complement is taken on 32 unsigned bits, so the result is never negative: 0 gives
        // 4294967295 and 5 gives 4294967290.
        VmSetNumber(result, static_cast<double>(~VmToBits(n->value.number)));
        return;
    }
    vlVmValue nil;
    VmSetNil(&nil);
    if (!VmUnaryTagMethod(state, operand, &nil, result, VM_TM_NOT)) RaiseError(state, ERR_WRONGOP);
}

int32_t VmEqualValues(vlVmState* state, const vlVmValue* a, const vlVmValue* b) {
    // The nil cases come first because the mixed-type checks below would otherwise raise for them.
    // Nil equals 0 and a string whose first byte is NUL, but not the boolean false.
    if (a->type == VM_TNIL || b->type == VM_TNIL) {
        const vlVmValue* other = a->type == VM_TNIL ? b : a;
        switch (other->type) {
            case VM_TNIL: return 1;
            case VM_TNUMBER: return other->value.number == 0;
            case VM_TSTRING: return VmStringBytes(VmStringOf(other))[0] == '\0';
            default: return 0;
        }
    }
    if (a->type != b->type) {
        if ((a->type == VM_TNUMBER && b->type == VM_TSTRING) || (a->type == VM_TSTRING && b->type == VM_TNUMBER)) {
            RaiseError(state, ERR_NUMSTRCMP);
        }
        RaiseError(state, ERR_WRONGOP);
    }
    switch (a->type) {
        case VM_TNUMBER: return a->value.number == b->value.number;
        case VM_TBOOLEAN: return a->value.boolean == b->value.boolean;
        case VM_TLIGHTUSERDATA: return a->value.pointer == b->value.pointer;
        case VM_TTABLE:
        case VM_TUSERDATA: {
            // An object equals itself without its "__eq" being called.
            if (a->value.object == b->value.object) return 1;
            vlVmTable* ma = a->type == VM_TTABLE ? VmTableOf(a)->metatable : VmUserdataOf(a)->metatable;
            vlVmTable* mb = b->type == VM_TTABLE ? VmTableOf(b)->metatable : VmUserdataOf(b)->metatable;
            const vlVmValue* ta = VmCachedTagMethod(state, ma, VM_TM_EQ);
            if (!ta) return 0;
            const vlVmValue* tb = VmCachedTagMethod(state, mb, VM_TM_EQ);
            // Both sides must carry the same "__eq" method. If one lacks it or the two differ,
            // distinct objects are simply unequal and no error is raised.
            if (!tb || !VmRawEqualValues(ta, tb)) return 0;
            VmCallTagMethod(state, ta, a, b);
            state->top--;
            return TagResultTruth(state->top);
        }
        case VM_TSTRING: return VmStringsEqual(VmStringOf(a), VmStringOf(b));
        default: return a->value.object == b->value.object;
    }
}

int32_t VmCompareStrings(const vlVmString* a, const vlVmString* b) {
    // Byte by byte as unsigned values, a proper prefix first: what strcmp
    // gives on each NUL-separated part in turn.
    const size_t la = a->length, lb = b->length;
    // Only the common length is compared, so the lengths decide when it matches: "ab" against
    // "abc" gives 0 here and then -1 below.
    const int c = std::memcmp(VmStringBytes(a), VmStringBytes(b), la < lb ? la : lb);
    if (c != 0) return c < 0 ? -1 : 1;
    return la == lb ? 0 : (la < lb ? -1 : 1);
}

int32_t VmLessThan(vlVmState* state, const vlVmValue* a, const vlVmValue* b) { return Order(state, a, b, false); }
int32_t VmLessEqual(vlVmState* state, const vlVmValue* a, const vlVmValue* b) { return Order(state, a, b, true); }

void VmCallTagMethod(vlVmState* state, const vlVmValue* tm, const vlVmValue* a, const vlVmValue* b) {
    // Copies first: growing the stack may move the operands.
    const vlVmValue f = *tm, x = *a, y = *b;
    VmCheckStackSpace(state, 3);
    // Read the top only after the space check, which may have moved the stack. The function goes
    // first, followed by its arguments, and the one requested result is what callers pop with
    // top--.
    vlVmValue* func = state->top;
    func[0] = f;
    func[1] = x;
    func[2] = y;
    state->top = func + 3;
    const vlErrorCode code = VmDoCall(state, func, 1);
    // A native tag method's error code is handled like any command's.
    if (code != 0) RaiseCommandError(state, code);
}

int32_t VmCallOrderTagMethod(vlVmState* state, const vlVmValue* a, const vlVmValue* b, int32_t event) {
    const vlVmValue* ta = VmGetTagMethodOf(state, a, event);
    if (VmIsNil(ta)) return -1;
    const vlVmValue* tb = VmGetTagMethodOf(state, b, event);
    // Since ta is not nil here, equality also proves that b has the method.
    if (!VmRawEqualValues(ta, tb)) return -1;
    VmCallTagMethod(state, ta, a, b);
    state->top--;
    return TagResultTruth(state->top);
}

// Works from right to left, each pass folding the last n values into one. With count 4 and last 9,
// all strings, n reaches 4, the result lands in register 6 and the loop ends with count 1. If
// register 7 holds a table, the first pass joins only 8 and 9, and the next pairs 7 with that
// result.
void VmConcatValues(vlVmState* state, int32_t count, int32_t last) {
    do {
        // Recomputed on every pass, because a tag method called in the previous one may have
        // reallocated the stack.
        vlVmValue* top = state->base + last + 1;
        int32_t n = 2;
        ToStringSlot(state, top - 2);
        ToStringSlot(state, top - 1);
        // Both slots were converted before this test, so the tag method sees a number or nil
        // operand already as a string.
        if (top[-2].type != VM_TSTRING || top[-1].type != VM_TSTRING) {
            const vlVmValue* tm = VmGetTagMethodOf(state, top - 2, VM_TM_CONCAT);
            if (VmIsNil(tm)) tm = VmGetTagMethodOf(state, top - 1, VM_TM_CONCAT);
            if (tm->type != VM_TFUNCTION) RaiseError(state, ERR_CONCAT);
            CallTagMethodInto(state, tm, top - 2, top - 1, SaveStack(state, top - 2));
        } else if (VmStringOf(top - 1)->length != 0) {
            uint64_t total = VmStringOf(top - 1)->length;
            // Takes in further values to the left until one cannot become a string. Counting
            // starts at 1 so that the left neighbour's length is added too, and the size limit is
            // checked before anything is built.
            for (n = 1; n < count && ToStringSlot(state, top - n - 1); n++) {
                total += VmStringOf(top - n - 1)->length;
                if (total > 0xFFFFFFFDu) RaiseError(state, ERR_INTERNAL);
            }
            VmSetString(top - n, VmConcatStrings(state, top - n, n, static_cast<size_t>(total)));
        }
        // An empty right side leaves the left string as the result.
        count -= n - 1;
        // The n values became one, so n - 1 registers drop off and the result is the right operand
        // of the next pass.
        last -= n - 1;
    } while (count > 1);
}

int32_t VmIndexFallback(vlVmState* state, vlVmTable* table, const vlVmValue* key, int32_t steps, vlVmValue* out) {
    const vlVmValue* tm = VmCachedTagMethod(state, table->metatable, VM_TM_INDEX);
    if (!tm) return 0;
    if (tm->type == VM_TFUNCTION) {
        vlVmValue t;
        VmSetTable(&t, table);
        *out = CallIndexFunction(state, tm, &t, key);
        return 1;
    }
    // Any other "__index" value is itself indexed with the key. Passing steps + 1 counts this hop,
    // so the limit covers the whole chain.
    return VmGetTableValue(state, tm, key, steps + 1, out);
}

int32_t VmGetTableValue(vlVmState* state, const vlVmValue* t, const vlVmValue* key, int32_t steps, vlVmValue* out) {
    for (;; steps++) {
        // This bound also ends chains that loop back on themselves. Starting from 0, steps 0 to 99
        // do a lookup and step 100 raises.
        if (steps >= VM_MAX_TAG_CHAIN) RaiseChainLimit(state, "#1");
        const vlVmValue* tm;
        if (t->type == VM_TTABLE) {
            vlVmTable* h = VmTableOf(t);
            const vlVmValue* v = VmTableGet(h, key);
            if (!VmIsNil(v)) {
                *out = *v;
                return 1;
            }
            tm = VmCachedTagMethod(state, h->metatable, VM_TM_INDEX);
            if (!tm) return 0;
        } else {
            tm = VmGetTagMethodOf(state, t, VM_TM_INDEX);
            // A value that is not a table and has no "__index" is an error, whereas a table
            // without one merely reports the key as absent.
            if (VmIsNil(tm)) RaiseVariableError(state, t, ERR_TABLEDECLA, "{}");
        }
        if (tm->type == VM_TFUNCTION) {
            *out = CallIndexFunction(state, tm, t, key);
            return 1;
        }
        t = tm;
    }
}

int32_t VmSetTableValue(vlVmState* state, const vlVmValue* t, const vlVmValue* key, const vlVmValue* value) {
    // The value is copied: a rehash may move a node that it points into.
    const vlVmValue v = *value;
    for (int32_t steps = 0;; steps++) {
        if (steps >= VM_MAX_TAG_CHAIN) RaiseChainLimit(state, "#2");
        const vlVmValue* tm;
        if (t->type == VM_TTABLE) {
            vlVmTable* h = VmTableOf(t);
            vlVmValue* slot = VmTableSet(state, h, key);
            // An entry that already holds a value is overwritten without consulting "__newindex".
            // The assignment to tm runs only for a nil slot, so tm is set whenever control gets
            // past this block.
            if (!VmIsNil(slot) || !(tm = VmCachedTagMethod(state, h->metatable, VM_TM_NEWINDEX))) {
                *slot = v;
                return 0;
            }
        } else {
            tm = VmGetTagMethodOf(state, t, VM_TM_NEWINDEX);
            if (VmIsNil(tm)) RaiseVariableError(state, t, ERR_TABLEDECLA, "{}");
        }
        if (tm->type == VM_TFUNCTION) {
            // Function, target and key are copied before the stack can grow, as the pointers may
            // refer to slots that move.
            const vlVmValue f = *tm, a = *t, k = *key;
            VmCheckStackSpace(state, 4);
            vlVmValue* func = state->top;
            func[0] = f;
            func[1] = a;
            func[2] = k;
            func[3] = v;
            state->top = func + 4;
            // No results are requested, and an error code goes back to the caller instead of being
            // raised as VmCallTagMethod does.
            return VmDoCall(state, func, 0);
        }
        t = tm;
    }
}

void VmSetFieldErrorKey(const vlVmValue* key) {
    switch (key->type) {
        case VM_TSTRING: {
            // The text up to the first NUL, as a C string reads it.
            const vlVmString* s = VmStringOf(key);
            const char* bytes = VmStringBytes(s);
            std::snprintf(gErrorArgString, sizeof gErrorArgString, "\"%.*s\"",
                          static_cast<int>(strnlen(bytes, s->length)), bytes);
            break;
        }
        case VM_TNUMBER:
            // "%g" keeps six significant digits, so the key 1234567 appears as 1.23457e+06.
            std::snprintf(gErrorArgString, sizeof gErrorArgString, "%g", key->value.number);
            break;
        case VM_TNIL:  // the key nil stands for the key 0
            std::snprintf(gErrorArgString, sizeof gErrorArgString, "%g", 0.0);
            break;
        case VM_TBOOLEAN:
            std::snprintf(gErrorArgString, sizeof gErrorArgString, "%g", static_cast<double>(key->value.boolean));
            break;
        default:
            // The type is range-checked before it indexes the name table, and a value outside it
            // prints as "?".
            std::snprintf(gErrorArgString, sizeof gErrorArgString, "%s",
                          key->type >= 0 && key->type < VM_TYPE_NAME_COUNT ? kVmTypeNames[key->type] : "?");
            break;
    }
}
