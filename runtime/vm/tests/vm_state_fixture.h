// The fixture of the machine's own tests: a fresh machine per test, and
// closing it must give back every byte that the test took.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "runtime/vm/tests/vm_test_util.h"

namespace vmtest {

class StateTest : public ::testing::Test {
protected:
    void SetUp() override {
        live = VmLiveBlockBytes();
        state = VmOpen();
        ASSERT_NE(state, nullptr);
    }
    void TearDown() override {
        VmClose(state);
        EXPECT_EQ(VmLiveBlockBytes(), live) << "nothing leaked";
    }
    uint64_t live = 0;
    vlVmState *state = nullptr;
};

}  // namespace vmtest
