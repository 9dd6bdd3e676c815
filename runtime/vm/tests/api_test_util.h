// Helpers of the stack-interface and auxiliary-library tests: a fresh
// machine per test, test bodies that run as a native command (so indices,
// upvalues and free slots are those of a real native frame), and values of
// every type pushed by kind.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/run_globals.h"
#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_call.h"
#include "runtime/vm/vm_error.h"
#include "runtime/vm/vm_state.h"

namespace apitest {

// The body of the running test command.
inline std::function<void(vlVmState *)> gBody;
inline int32_t gBodyResults = 0;

inline int32_t BodyCommand(vlVmState *state) {
    gBody(state);
    return gBodyResults;
}

// A command that returns its argument count plus one as its only result.
inline int32_t CountArgs(vlVmState *state) {
    VmPushNumber(state, VmGetTop(state) + 1);
    return 1;
}

// Value kinds the tables of cases run over.
enum ValueKind {
    kNil,
    kFalse,
    kTrue,
    kLight,
    kNumber,
    kNumericString,
    kHexString,
    kText,
    kTable,
    kNative,
    kUserdata,
    kKindCount
};

inline int gLightTarget = 0;

// Pushes a value of the kind (the native is CountArgs; the full userdata has
// 8 payload bytes).
inline void PushKind(vlVmState *state, ValueKind kind) {
    switch (kind) {
        case kNil: VmPushNil(state); break;
        case kFalse:
        case kTrue: {
            vlVmValue b;
            VmSetBoolean(&b, kind == kTrue);
            VmPushValue(state, &b);
            break;
        }
        case kLight: VmPushLightUserdata(state, &gLightTarget); break;
        case kNumber: VmPushNumber(state, 12.5); break;
        case kNumericString: VmPushString(state, "42  "); break;
        case kHexString: VmPushString(state, "$1F"); break;
        case kText: VmPushString(state, "abc"); break;
        case kTable: VmNewTable(state); break;
        case kNative: VmPushNativeClosure(state, CountArgs, 0); break;
        case kUserdata: VmNewUserdata(state, 8); break;
        default: break;
    }
}

class ApiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        state = VmOpen();
        ASSERT_NE(state, nullptr);
        gStopFlag.store(0);
        gErrorArgString[0] = '\0';
        gErrorArgNumber = 0;
        gBodyResults = 0;
    }
    void TearDown() override {
        gBody = nullptr;
        VmClose(state);
    }

    // Runs `body` as a native closure over the values that `upvalues` pushes,
    // called with the values that `arguments` pushes, in a protected call.
    // Returns 0 or the error code.
    int32_t RunCommand(const std::function<void(vlVmState *)> &body,
                       const std::function<void(vlVmState *)> &arguments = nullptr,
                       const std::function<void(vlVmState *)> &upvalues = nullptr) {
        gBody = body;
        int32_t before = VmGetTop(state);
        int32_t n = 0;
        if (upvalues) {
            upvalues(state);
            n = VmGetTop(state) - before;
        }
        VmPushNativeClosure(state, BodyCommand, n);
        int32_t base = VmGetTop(state);
        if (arguments) arguments(state);
        int32_t code = VmPCall(state, VmGetTop(state) - base, 0, 0);
        VmSetTop(state, before);
        return code;
    }

    // Runs `body` at the base frame in a protected call.
    int32_t Protected(const std::function<void()> &body) {
        std::function<void()> copy = body;
        return VmRunProtected(
            state, [](vlVmState *, void *data) { (*static_cast<std::function<void()> *>(data))(); }, &copy);
    }

    vlVmState *state = nullptr;
};

}  // namespace apitest
