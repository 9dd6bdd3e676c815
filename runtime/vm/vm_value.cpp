// Raw equality and the number/string conversions of the machine.
#include "runtime/vm/vm_value.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "runtime/vm/vm_string.h"

// Raw equality compares types first and then payloads, while the conversions turn text into
// doubles and back. VmStringToNumber picks a hexadecimal or decimal reader by prefix, then applies
// one shared check on the text left over. In the other direction VmFormatNumber writes to a
// caller's buffer, and VmToStringInPlace interns that text into the slot.
const char *const kVmTypeNames[VM_TYPE_NAME_COUNT] = {
    "nil", "boolean", "userdata", "number", "string", "table", "function", "userdata", "thread",
};

const vlVmValue gVmAbsentValue = {VM_TNIL, {0.0}};

int32_t VmRawEqualValues(const vlVmValue *a, const vlVmValue *b) {
    if (a->type != b->type) return 0;
    switch (a->type) {
        case VM_TNIL: return 1;
        case VM_TNUMBER: return a->value.number == b->value.number;
        case VM_TBOOLEAN: return a->value.boolean == b->value.boolean;
        case VM_TLIGHTUSERDATA: return a->value.pointer == b->value.pointer;
        case VM_TSTRING: return VmStringsEqual(VmStringOf(a), VmStringOf(b));
        // The remaining types are equal only when both values point at the same heap object.
        default: return a->value.object == b->value.object;
    }
}

namespace {

int HexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The C library's unsigned long conversion in base 16 as it behaves with a
// 32-bit unsigned long: leading blanks, a sign, an optional "0x", then
// digits; a value beyond 32 bits saturates at 0xFFFFFFFF, a negative one
// wraps modulo 2^32. *end is the text itself when no digit was read.
uint32_t HexToUint32(const char *text, const char **end) {
    const char *s = text;
    while (std::isspace(static_cast<unsigned char>(*s))) s++;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    // The prefix is skipped only when a digit follows it: "0xg" reads as 0 and stops at the x.
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && HexDigit(static_cast<unsigned char>(s[2])) >= 0)
        s += 2;
    if (HexDigit(static_cast<unsigned char>(*s)) < 0) {
        *end = text;
        return 0;
    }
    uint64_t value = 0;
    bool overflow = false;
    for (int d; (d = HexDigit(static_cast<unsigned char>(*s))) >= 0; s++) {
        // Once past 32 bits the value is frozen, so the 64-bit sum cannot wrap, but the loop still
        // consumes the remaining digits.
        if (!overflow) {
            value = value * 16 + static_cast<uint64_t>(d);
            if (value > 0xFFFFFFFFu) overflow = true;
        }
    }
    *end = s;
    // Saturation comes before the sign: "-100000000" gives 0xFFFFFFFF, while "-1" wraps to the
    // same result through the subtraction below.
    if (overflow) return 0xFFFFFFFFu;
    uint32_t result = static_cast<uint32_t>(value);
    return negative ? 0u - result : result;
}

}  // namespace

int32_t VmStringToNumber(const char *text, double *out) {
    const char *end;
    double number;
    // Only a lower-case prefix at the very start takes this path; "-0x10" goes to strtod and gives
    // -16, whereas "$-10" wraps to 4294967280.
    if (text[0] == '0' && text[1] == 'x') {
        // The prefix counts as consumed: with no digits `end` stays after it.
        number = HexToUint32(text + 2, &end);
    } else if (text[0] == '$') {
        number = HexToUint32(text + 1, &end);
    } else {
        char *e;
        number = std::strtod(text, &e);
        end = e;
        // Rejects text without a number, including the empty string, which would otherwise pass
        // the end check as 0.
        if (end == text) return 0;
    }
    while (std::isspace(static_cast<unsigned char>(*end))) end++;
    if (*end != '\0') return 0;
    *out = number;
    return 1;
}

// The result may be the argument itself or scratch, so it lives only as long as whichever one it
// points to.
const vlVmValue *VmToNumberValue(const vlVmValue *value, vlVmValue *scratch) {
    if (value->type == VM_TNUMBER) return value;
    if (value->type == VM_TNIL) {
        VmSetNumber(scratch, 0.0);
        return scratch;
    }
    double n;
    if (value->type == VM_TSTRING && VmStringNumber(VmStringOf(value), &n)) {
        VmSetNumber(scratch, n);
        return scratch;
    }
    return nullptr;
}

int32_t VmFormatNumber(double number, char *buffer) {
    int n = std::snprintf(buffer, VM_NUMBER_TEXT_SIZE, "%.14g", number);
    // snprintf reports the untruncated length, so it is capped at the characters the buffer really
    // holds.
    return n < 0 ? 0 : (n >= VM_NUMBER_TEXT_SIZE ? VM_NUMBER_TEXT_SIZE - 1 : n);
}

int32_t VmToStringInPlace(vlVmState *state, vlVmValue *slot) {
    switch (slot->type) {
        case VM_TSTRING: return 1;
        case VM_TNIL: VmSetString(slot, VmInternString(state, "", 0)); return 1;
        case VM_TNUMBER: {
            char text[VM_NUMBER_TEXT_SIZE];
            int32_t length = VmFormatNumber(slot->value.number, text);
            // Interning finishes before the slot is overwritten, so an error raised there leaves
            // the number intact. Fourteen digits can lose precision: 0.1 + 0.2 becomes "0.3".
            VmSetString(slot, VmInternString(state, text, static_cast<size_t>(length)));
            return 1;
        }
        default: return 0;
    }
}
