// The machine the brush library's tests and fuzz targets call commands on:
// one machine per program with the math, system, display, brush and bgpic
// libraries registered, script values built from C++ (numbers, strings,
// handles, nested tables) and results read back. Bitmaps use the ARGB32
// pixel format, as on a 24-bit X screen.
#pragma once

#include <cctype>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/run_globals.h"
#include "display/bgpic/bgpic_library.h"
#include "display/brush/brush_library.h"
#include "display/display_library.h"
#include "display/display_list.h"
#include "display/graphics/graphics_library.h"
#include "imaging/draw_state.h"
#include "imaging/pixel_format.h"
#include "libs/math/commands/math_library.h"
#include "libs/tests/command_harness.h"
#include "libs/system/commands/system_library.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_state.h"

namespace brushtest {

// A script value: nil, number, string, handle (light userdata) or table
// (array part from index 0 and named fields).
struct Value {
    int32_t type = VM_TNIL;
    double number = 0;
    std::string text;
    void *handle = nullptr;
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> fields;

    Value() = default;
    Value(double n) : type(VM_TNUMBER), number(n) {}
    Value(int n) : type(VM_TNUMBER), number(n) {}
    Value(int64_t n) : type(VM_TNUMBER), number(static_cast<double>(n)) {}
    Value(uint32_t n) : type(VM_TNUMBER), number(n) {}
    Value(const char *s) : type(VM_TSTRING), text(s) {}
    Value(std::string s) : type(VM_TSTRING), text(std::move(s)) {}
    static Value Handle(void *p) {
        Value v;
        v.type = VM_TLIGHTUSERDATA;
        v.handle = p;
        return v;
    }
    static Value List(std::vector<Value> items) {
        Value v;
        v.type = VM_TTABLE;
        v.items = std::move(items);
        return v;
    }
    const Value *Field(const std::string &name) const {
        for (const auto &f : fields)
            if (f.first == name) return &f.second;
        return nullptr;
    }
    static Value Fields(std::vector<std::pair<std::string, Value>> fields) {
        Value v;
        v.type = VM_TTABLE;
        v.fields = std::move(fields);
        return v;
    }
};

inline Value Nil() { return Value(); }

struct Outcome {
    int32_t error = 0;
    std::vector<Value> results;
};

inline vlVmState *Machine() {
    static vlVmState *state = [] {
        gDisplayPixelFormat = PIXFMT_ARGB32;
        vlVmState *s = VmOpen();
        InitRuntimeSupport();
        AddTagSetter(SetBlitModeTag);
        AddTagGetter(GetBlitModeTag);
        RegisterMathLibrary(s);
        RegisterGraphicsLibrary(s);
        RegisterSystemLibrary(s);
        RegisterDisplayLibrary(s);
        RegisterBrushLibrary(s);
        RegisterBgpicLibrary(s);
        return s;
    }();
    return state;
}

inline void PushValue(vlVmState *state, const Value &v) {
    switch (v.type) {
    case VM_TNUMBER: VmPushNumber(state, v.number); break;
    case VM_TSTRING: VmPushBytes(state, v.text.data(), v.text.size()); break;
    case VM_TLIGHTUSERDATA: VmPushLightUserdata(state, v.handle); break;
    case VM_TTABLE: {
        VmNewTable(state);
        const int32_t t = VmGetTop(state);
        for (size_t i = 0; i < v.items.size(); i++) {
            PushValue(state, v.items[i]);
            VmRawSetIndex(state, t, static_cast<int32_t>(i));
        }
        for (const auto &f : v.fields) {
            VmPushString(state, f.first.c_str());
            PushValue(state, f.second);
            VmSetTable(state, t);
        }
        break;
    }
    default: VmPushNil(state); break;
    }
}

inline Value ReadValue(vlVmState *state, int32_t index) {
    Value v;
    v.type = VmType(state, index);
    if (v.type == VM_TNUMBER) v.number = VmToNumber(state, index);
    if (v.type == VM_TSTRING) v.text.assign(VmToString(state, index), VmStringLength(state, index));
    if (v.type == VM_TLIGHTUSERDATA) v.handle = VmToUserdata(state, index);
    if (v.type == VM_TTABLE) {
        for (int32_t i = 0;; i++) {
            VmRawGetIndex(state, index, i);
            if (VmType(state, -1) == VM_TNIL) {
                VmSetTop(state, -2);
                break;
            }
            v.items.push_back(ReadValue(state, VmGetTop(state)));
            VmSetTop(state, -2);
        }
        const int32_t t = index < 0 ? VmGetTop(state) + index + 1 : index;
        VmPushNil(state);
        while (VmNext(state, t)) {
            if (VmType(state, -2) == VM_TSTRING) v.fields.emplace_back(VmToString(state, -2), ReadValue(state, VmGetTop(state)));
            VmSetTop(state, -2);
        }
    }
    return v;
}

// Calls the command (its name in any case) with the arguments.
inline Outcome Call(const char *name, const std::vector<Value> &arguments) {
    Outcome o;
    o.error = libtest::CallCommandWith(Machine(), name, arguments, PushValue, [&o](vlVmState *state, int32_t first, int32_t last) {
        for (int32_t i = first; i <= last; i++) o.results.push_back(ReadValue(state, i));
    });
    return o;
}

inline int32_t Error(const char *name, const std::vector<Value> &arguments) { return Call(name, arguments).error; }

// Runs `body` inside a protected call on the machine, with `arguments`
// pushed as the running command's arguments (stack slots 1..n): the
// error a reader raised, else body's result.
inline int32_t RunProtected(const std::vector<Value> &arguments, std::function<int32_t(vlVmState *)> body) {
    static std::function<int32_t(vlVmState *)> *current = nullptr;
    vlVmState *state = Machine();
    const int32_t base = VmGetTop(state);
    current = &body;
    VmPushNativeClosure(state, [](vlVmState *s) -> int32_t { return (*current)(s); }, 0);
    for (const Value &v : arguments) PushValue(state, v);
    const int32_t e = VmPCall(state, static_cast<int32_t>(arguments.size()), 0, 0);
    VmSetTop(state, base);
    current = nullptr;
    return e;
}

// The fuzz targets' display: 32 x 24, without a window, made current once.
inline vlDisplay *FuzzDisplay() {
    static vlDisplay *display = [] {
        Machine();
        vlObjectRef ref{1, nullptr};
        Call("CreateDisplay", {1, Value::Fields({{"width", 32}, {"height", 24}})});
        vlDisplay *d = nullptr;
        if (FindDisplay(&ref, &d) != 0) std::abort();
        MakeCurrentDisplay(Machine(), d, 1);
        return d;
    }();
    return display;
}

}  // namespace brushtest
