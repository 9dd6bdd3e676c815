// Helpers of the interpreter tests: a fresh machine per test with a few
// native commands registered, listings run through the test assembler, and
// globals read back as text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/run_globals.h"
#include "runtime/vm/vm_call.h"
#include "runtime/vm/vm_execute.h"
#include "runtime/vm/vm_state.h"
#include "runtime/vm/vm_table.h"
#include "tools/vlasm/src/vlasm_run.h"

namespace interptest {

inline int32_t gNativeCalls = 0;  // calls of the counting natives of a test

inline vlVmValue *Arg(vlVmState *s, int32_t n) { return s->base + n - 1; }
inline int32_t ArgCount(vlVmState *s) { return static_cast<int32_t>(s->top - s->base); }

// ret3(): returns 1, 2, 3.
inline int32_t Ret3(vlVmState *s) {
    for (int32_t i = 1; i <= 3; i++) VmSetNumber(s->top++, i);
    return 3;
}
// setmeta(t, mt): sets the metatable of a table.
inline int32_t SetMeta(vlVmState *s) {
    if (ArgCount(s) < 2 || Arg(s, 1)->type != VM_TTABLE || Arg(s, 2)->type != VM_TTABLE) return ERR_WRONGDTYPE;
    VmTableOf(Arg(s, 1))->metatable = VmTableOf(Arg(s, 2));
    return 0;
}
// next(t, key): the next key and value, or nil at the end.
inline int32_t Next(vlVmState *s) {
    if (ArgCount(s) < 1 || Arg(s, 1)->type != VM_TTABLE) return ERR_WRONGDTYPE;
    vlVmTable *t = VmTableOf(Arg(s, 1));
    vlVmValue *slot = s->top;
    if (ArgCount(s) >= 2) {
        *slot = *Arg(s, 2);
    } else {
        VmSetNil(slot);
    }
    if (VmTableNext(s, t, slot)) {
        s->top += 2;
        return 2;
    }
    VmSetNil(s->top++);
    return 1;
}
// gosub(label): asks for a Gosub to the instruction index `label` (-1).
inline int32_t Gosub(vlVmState *s) {
    gNativeCalls++;
    gWaitEventJumpOffset = static_cast<int32_t>(Arg(s, 1)->value.number) - gCurrentPcIndex;
    return VM_GOSUB_NEXT;
}
// gosubagain(label): the first call asks for a Gosub that returns before
// the call (-2); later calls return no results.
inline int32_t GosubAgain(vlVmState *s) {
    if (gNativeCalls++ > 0) return 0;
    gWaitEventJumpOffset = static_cast<int32_t>(Arg(s, 1)->value.number) - gCurrentPcIndex;
    return VM_GOSUB_AGAIN;
}
// fail(): a command that fails with code 1100.
inline int32_t Fail(vlVmState *) { return 1100; }
// failiter(): an iterator that fails with code 1101.
inline int32_t FailIter(vlVmState *) { return 1101; }
// stop(): sets the stop flag.
inline int32_t Stop(vlVmState *) {
    gStopFlag.store(1);
    return 0;
}
// tailcalls(): the tail-call count of the calling script frame's record.
inline int32_t TailCalls(vlVmState *s) {
    VmSetNumber(s->top++, (s->currentCall - 1)->tailCalls);
    return 1;
}
// count(): counts its calls, returns nothing.
inline int32_t Count(vlVmState *) {
    gNativeCalls++;
    return 0;
}

class InterpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        state = VmOpen();
        ASSERT_NE(state, nullptr);
        gStopFlag.store(0);
        gGosubDepth = 0;
        gNativeCalls = 0;
        gErrorArgString[0] = '\0';
        const struct {
            const char *name;
            vlVmNativeFunction f;
        } natives[] = {{"ret3", Ret3},           {"setmeta", SetMeta}, {"next", Next},     {"gosub", Gosub},
                       {"gosubagain", GosubAgain}, {"fail", Fail},       {"failiter", FailIter},
                       {"stop", Stop},           {"tailcalls", TailCalls}, {"count", Count}};
        for (const auto &n : natives) ASSERT_EQ(VlasmSetGlobalFunction(state, n.name, n.f), 0);
    }
    void TearDown() override {
        VmClose(state);
        gStopFlag.store(0);
        gGosubDepth = 0;
    }
    // Runs a listing; a listing that does not assemble fails the test.
    vlErrorCode Run(const std::string &listing) {
        std::string error;
        vlErrorCode code = VlasmRunText(state, listing, &error);
        EXPECT_NE(code, ERR_SYNTAXERROR) << error << "\n" << listing;
        return code;
    }
    std::string Global(const char *name) { return VlasmGlobalText(state, name); }

    vlVmState *state = nullptr;
};

}  // namespace interptest
