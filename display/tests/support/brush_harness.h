// Calls the brush library's commands through the machine's public
// interface: one machine per test program with the system, display and
// brush libraries registered, script values built from C++ (numbers,
// strings, handles, nested tables) and results read back. Bitmaps use the
// ARGB32 pixel format, as on a 24-bit X screen.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/run_globals.h"
#include "display/bgpic/bgpic_record.h"
#include "display/brush/brush_library.h"
#include "display/brush/brush_record.h"
#include "display/display_library.h"
#include "display/display_list.h"
#include "display/layers/layer_record.h"
#include "display/render/double_buffer.h"
#include "display/render/output_target.h"
#include "imaging/bitmap.h"
#include "imaging/draw_state.h"
#include "imaging/pixel_format.h"
#include "libs/math/commands/math_library.h"
#include "libs/system/commands/system_library.h"
#include "platform/linux/memory.h"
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
        RegisterSystemLibrary(s);
        RegisterDisplayLibrary(s);
        RegisterBrushLibrary(s);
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
    }
    return v;
}

// Calls the command (its name in any case) with the arguments.
inline Outcome Call(const char *name, const std::vector<Value> &arguments) {
    vlVmState *state = Machine();
    const int32_t base = VmGetTop(state);
    std::string lower(name);
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    VmPushString(state, lower.c_str());
    VmGetTable(state, VM_GLOBALS_INDEX);
    for (const Value &v : arguments) PushValue(state, v);
    Outcome o;
    gStopFlag = 0;
    o.error = VmPCall(state, static_cast<int32_t>(arguments.size()), -1, 0);
    if (o.error == 0)
        for (int32_t i = base + 1; i <= VmGetTop(state); i++) o.results.push_back(ReadValue(state, i));
    VmSetTop(state, base);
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

// ---- Brushes --------------------------------------------------------------

inline vlBrush *Brush(int32_t id) {
    for (vlBrush *b = gBrushList; b; b = NextBrush(b))
        if (b->header.id == id && !b->header.handle && !b->freed) return b;
    return nullptr;
}

inline int32_t CountBrushRecords() {
    int32_t n = 0;
    for (vlBrush *b = gBrushList; b; b = NextBrush(b)) n++;
    return n;
}

inline uint32_t Pixel(const vlBrush *b, int32_t x, int32_t y) {
    return ReadBitMapPixel(b->bitmap, x, y, 0);
}

// A brush of the colours (rows top-down, 0xRRGGBB) made with
// RGBArrayToBrush (alpha channel from the top bytes with `type` 30, a mask
// with 28).
inline int32_t MakeBrush(int32_t id, int32_t width, const std::vector<uint32_t> &argb, int32_t type = -1) {
    std::vector<Value> items;
    for (uint32_t v : argb) items.emplace_back(v);
    return Error("RGBArrayToBrush",
                 {id, Value::List(items), width, static_cast<int32_t>(argb.size()) / width, type});
}

// ---- Layers ---------------------------------------------------------------

// A background picture with layers that show objects, as the layer engine
// makes them; freed again at the end of the test.
struct StubLayers {
    vlBGPic *picture = nullptr;
    std::vector<vlLayer *> layers;

    StubLayers() {
        vlObjectRef ref = AutomaticBGPicRef();
        EXPECT_EQ(NewColorBGPic(&ref, 8, 8, 0, &picture), 0);
    }
    vlLayer *Add(int32_t type, vlObjectRef shown) {
        auto *l = static_cast<vlLayer *>(AllocMemory(sizeof(vlLayer), 1));
        l->type = type;
        l->shownId = l->sourceId = shown;
        AddTail(&picture->layers, &l->node);
        layers.push_back(l);
        return l;
    }
    void Remove(vlLayer *l) {
        RemoveNode(&l->node);
        for (auto &p : layers)
            if (p == l) p = nullptr;
        FreeMemory(l);
    }
    ~StubLayers() {
        for (vlLayer *l : layers)
            if (l) {
                RemoveNode(&l->node);
                FreeMemory(l);
            }
        vlObjectRef ref{picture->header.id, picture->header.handle};
        FreeBGPicById(Machine(), &ref, 0);
        PurgeFreedBGPics(Machine());
    }
};

// ---- Displays -------------------------------------------------------------

// A display that never opens a window, made current: drawing goes to its
// canvas. Freed again at the end of the test.
struct OffscreenDisplay {
    vlDisplay *display = nullptr;
    vlObjectRef ref{90, nullptr};

    explicit OffscreenDisplay(int32_t width = 64, int32_t height = 48,
                              std::vector<std::pair<std::string, Value>> options = {}) {
        options.emplace_back("width", width);
        options.emplace_back("height", height);
        EXPECT_EQ(Error("CreateDisplay", {ref.id, Value::Fields(options)}), 0);
        EXPECT_EQ(FindDisplay(&ref, &display), 0);
        MakeCurrentDisplay(Machine(), display, 1);
    }
    ~OffscreenDisplay() {
        if (display->doubleBufferPaused || display->outputKind != OUTPUT_DISPLAY)
            RestoreOutputTarget(Machine(), display, 0);
        if (display->doubleBuffer) StopDoubleBuffer(Machine(), display);
        gCurrentDisplay = nullptr;
        gCurrentOutputTarget = nullptr;
        RemoveDisplay(Machine(), &ref);
    }
};

// Every test starts and ends without brushes.
class BrushTest : public ::testing::Test {
protected:
    void SetUp() override {
        Machine();
        SetRuntimeTag(Machine(), VL_TAG_PRELOADACTIVE, 0);
    }
    void TearDown() override { FreeAllBrushes(Machine()); }
};

}  // namespace brushtest
