// A command error with exit-on-error unwinds the virtual machine to its
// innermost protected call, with the code.
#include <gtest/gtest.h>

#include <cstring>

#include "base/run_globals.h"
#include "runtime/core/errors.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_error.h"
#include "runtime/vm/vm_state.h"

namespace {

void FailingCommand(vlVmState *state, void *code) {
    RaiseCommandError(state, *static_cast<vlErrorCode *>(code));
    ADD_FAILURE() << "RaiseCommandError returned with exit-on-error set";
}

class ErrorUnwind : public ::testing::Test {
protected:
    void SetUp() override {
        state = VmOpen();
        ASSERT_NE(state, nullptr);
        gExitOnErrorFlag = 1;
        gCallbackDepth = 0;
        gStopFlag = 0;
        gLastErrorCode = 0;
        strcpy(gCurrentCommandName, "----");
        gCurrentLine = -1;
    }
    void TearDown() override {
        VmClose(state);
        gStopFlag = 0;
        gCallbackDepth = 0;
    }
    vlVmState *state = nullptr;
};

TEST_F(ErrorUnwind, OutsideCallbacksTheScriptEnds) {
    vlErrorCode code = ERR_READFILE;
    EXPECT_EQ(VmRunProtected(state, FailingCommand, &code), ERR_READFILE);
    EXPECT_EQ(gLastErrorCode, ERR_READFILE);
    EXPECT_EQ(gStopFlag.load(), 1);
}

TEST_F(ErrorUnwind, InsideACallbackTheCallerSeesTheError) {
    SetRuntimeTag(nullptr, VL_TAG_CALLBACKDEPTH, 1);
    vlErrorCode code = VL_FIRST_USER_ERROR + 3;
    EXPECT_EQ(VmRunProtected(state, FailingCommand, &code), VL_FIRST_USER_ERROR + 3);
    EXPECT_EQ(gLastErrorCode, VL_FIRST_USER_ERROR + 3);
    EXPECT_EQ(gStopFlag.load(), 0);
}

int32_t sCode = 0;
int32_t FailingNative(vlVmState *state) { return RaiseCommandError(state, sCode); }

void CallFailingNative(vlVmState *state, void *) {
    VmPushNativeClosure(state, FailingNative, 0);
    VmCall(state, 0, 0);
}

// The location is read from the machine's call stack: a native called from
// native code has no name kind, so no name is recorded, and the walk ends
// cleanly at the bottom of the stack.
TEST_F(ErrorUnwind, LocationWalkOverARealStack) {
    sCode = ERR_WRONGUSAGE;
    strcpy(gCurrentSourceName, "?");
    EXPECT_EQ(VmRunProtected(state, CallFailingNative, nullptr), ERR_WRONGUSAGE);
    EXPECT_STREQ(gCurrentCommandName, "----");
    EXPECT_EQ(gStopFlag.load(), 1);
}

}  // namespace
