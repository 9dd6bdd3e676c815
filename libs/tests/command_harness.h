// Calls library commands through the machine's public interface: one
// machine per test program with the string, math, dos, system and memblock
// libraries registered; each call looks the command up in the globals, pushes the
// arguments, runs it in a protected call and reads the results back.
#pragma once

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "base/run_globals.h"
#include "libs/dos/commands/dos_library.h"
#include "libs/math/commands/math_library.h"
#include "libs/memblock/commands/memblock_library.h"
#include "libs/string/commands/string_library.h"
#include "libs/system/commands/system_library.h"
#include "runtime/core/crc32.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_state.h"

namespace libtest {

// A script value as the tests write and read it.
struct Value {
    int32_t type = VM_TNIL;  // VM_TNIL, VM_TNUMBER, VM_TSTRING, or another type read back
    double number = 0;
    std::string text;

    Value() = default;
    Value(double n) : type(VM_TNUMBER), number(n) {}
    Value(int n) : type(VM_TNUMBER), number(n) {}
    Value(const char *s) : type(VM_TSTRING), text(s) {}
    Value(std::string s) : type(VM_TSTRING), text(std::move(s)) {}

    bool operator==(const Value &o) const {
        if (type != o.type) return false;
        if (type == VM_TNUMBER) return number == o.number;
        if (type == VM_TSTRING) return text == o.text;
        return true;
    }
};

// A value of a type that the tables only compare by type (a table, a function ...).
inline Value OfType(int32_t type) {
    Value v;
    v.type = type;
    return v;
}

inline std::ostream &operator<<(std::ostream &os, const Value &v) {
    if (v.type == VM_TNUMBER) return os << v.number;
    if (v.type == VM_TSTRING) return os << "'" << v.text << "'";
    return os << "<type " << v.type << ">";
}

// What a call gave: its error code (0 when none) and its results.
struct Outcome {
    int32_t error = 0;
    std::vector<Value> results;
};

inline vlVmState *Machine() {
    static vlVmState *state = [] {
        vlVmState *s = VmOpen();
        InitCrcTable();
        RegisterStringLibrary(s);
        RegisterMathLibrary(s);
        RegisterDosLibrary(s);
        RegisterSystemLibrary(s);
        RegisterMemblockLibrary(s);
        return s;
    }();
    return state;
}

inline void PushValue(vlVmState *state, const Value &v) {
    if (v.type == VM_TNUMBER) VmPushNumber(state, v.number);
    else if (v.type == VM_TSTRING) VmPushBytes(state, v.text.data(), v.text.size());
    else VmPushNil(state);
}

inline Value ReadValue(vlVmState *state, int32_t index) {
    Value v;
    v.type = VmType(state, index);
    if (v.type == VM_TNUMBER) v.number = VmToNumber(state, index);
    if (v.type == VM_TSTRING) v.text.assign(VmToString(state, index), VmStringLength(state, index));
    return v;
}

// Pushes the global command `name`.
inline void PushCommand(vlVmState *state, const char *name) {
    VmPushString(state, name);
    VmGetTable(state, VM_GLOBALS_INDEX);
}

// Runs what lies on the stack from `base` (a function and its arguments).
inline Outcome RunCall(vlVmState *state, int32_t base) {
    Outcome o;
    gStopFlag = 0;
    const int32_t arguments = VmGetTop(state) - base - 1;
    o.error = VmPCall(state, arguments, -1, 0);
    if (o.error == 0) {
        for (int32_t i = base + 1; i <= VmGetTop(state); i++) o.results.push_back(ReadValue(state, i));
    }
    VmSetTop(state, base);
    return o;
}

// Calls the global command `name` (in any case: command names are stored
// lower-cased) on `state`: `push(state, argument)` puts each argument on the
// stack and, when the call succeeded, `read(state, first, last)` takes its
// results from the stack slots first..last. Leaves the stack as it found it
// and returns the call's error code. Every suite's own value type calls
// commands through this.
template <class Arguments, class Push, class Read>
int32_t CallCommandWith(vlVmState *state, const char *name, const Arguments &arguments, Push push, Read read) {
    const int32_t base = VmGetTop(state);
    std::string lower(name);
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    PushCommand(state, lower.c_str());
    for (const auto &argument : arguments) push(state, argument);
    gStopFlag = 0;
    const int32_t error = VmPCall(state, VmGetTop(state) - base - 1, -1, 0);
    if (error == 0) read(state, base + 1, VmGetTop(state));
    VmSetTop(state, base);
    return error;
}

// Calls the command with the arguments.
inline Outcome Call(const char *name, const std::vector<Value> &arguments) {
    Outcome o;
    o.error = CallCommandWith(Machine(), name, arguments, PushValue, [&o](vlVmState *state, int32_t first, int32_t last) {
        for (int32_t i = first; i <= last; i++) o.results.push_back(ReadValue(state, i));
    });
    return o;
}

}  // namespace libtest
