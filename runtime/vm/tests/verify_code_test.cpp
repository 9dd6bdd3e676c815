// The verifier's symbolic execution (the instruction that last set a
// register, which names variables in messages) and code at the verifier's
// limits running safely.
#include <gtest/gtest.h>

#include "runtime/vm/tests/chunk_test_util.h"
#include "runtime/vm/tests/interp_test_util.h"
#include "runtime/vm/vm_verify.h"

namespace {

using namespace chunktest;

class VerifyTest : public interptest::InterpTest {};

TEST_F(VerifyTest, SymbolicExecutionFindsTheLastSetter) {
    vlVmPrototype *p = Assemble(state, R"(
  .maxstack 8
  GETGLOBAL 0 "a"       ; 0
  MOVE 1 0              ; 1
  LOADNIL 2 4           ; 2
  SELF 5 0 "m"          ; 3: sets 5 and 6
  JMP @after            ; 4: a forward jump skips 5
  LOADK 0 #1            ; 5
after:
  CALL 3 1 2            ; 6: sets 3 and everything above
  RETURN 0 1            ; 7
)");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(VmVerifyCode(p), 1);
    auto setter = [&](int32_t lastPc, int32_t reg) {
        vlVmInstruction i = 0xFFFFFFFFu;
        EXPECT_EQ(VmSymbolicExecute(p, lastPc, reg, &i), 1);
        return i;
    };
    EXPECT_EQ(setter(1, 0), p->code[0]);
    EXPECT_EQ(setter(2, 1), p->code[1]);
    EXPECT_EQ(setter(3, 3), p->code[2]);
    EXPECT_EQ(setter(4, 6), p->code[3]);
    EXPECT_EQ(setter(4, 5), p->code[3]);
    // The jump goes over instruction 5, so register 0 was last set at 0.
    EXPECT_EQ(setter(7, 0), p->code[0]);
    EXPECT_EQ(setter(7, 7), p->code[6]);
    EXPECT_EQ(setter(7, 2), p->code[2]);
    // No setter: the function's last instruction.
    EXPECT_EQ(setter(0, 0), p->code[7]);
}

// MOVE 0 0 is the instruction word 0: found as a setter, it is told apart
// from a failed check.
TEST_F(VerifyTest, SymbolicExecutionFindsTheInstructionWordZero) {
    vlVmPrototype *p = Assemble(state, "LOADK 0 #1\nMOVE 0 0\nRETURN 0 1\n");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->code[1], 0u);
    vlVmInstruction i = 0xFFFFFFFFu;
    EXPECT_EQ(VmSymbolicExecute(p, 2, 0, &i), 1);
    EXPECT_EQ(i, 0u);
}

TEST_F(VerifyTest, SymbolicExecutionFailsOnBadCode) {
    vlVmPrototype *p = Assemble(state, "LOADK 0 #1\nRETURN 0 1\n");
    ASSERT_NE(p, nullptr);
    p->code[0] = VmEncodeABx(VM_OP_LOADK, 0, 9);
    EXPECT_EQ(VmVerifyCode(p), 0);
    vlVmInstruction untouched = 0x12345678u;
    EXPECT_EQ(VmSymbolicExecute(p, 2, 0, &untouched), 0);
    EXPECT_EQ(untouched, 0x12345678u);
    p->code[0] = 50;  // undefined opcode
    EXPECT_EQ(VmVerifyCode(p), 0);
}

// An open call that returned nothing leaves the top at its function slot;
// the next call takes its arguments "up to the top" from a register above
// it. Verified code like this runs without reaching past the stack.
TEST_F(VerifyTest, CallWithTheTopBelowItsFunctionHasNoArguments) {
    const std::string chunk = AssembleChunk(R"(
.function main
  .maxstack 250
  CLOSURE 0 0
  CLOSURE 200 1
  CALL 0 1 0
  CALL 200 0 1
  SETGLOBAL 200 "done"
  RETURN 0 1
  .function nothing
    .maxstack 2
    RETURN 0 1
  .end
  .function big
    .maxstack 250
    .vararg
    LOADK 1 "ran"
    SETGLOBAL 1 "big"
    RETURN 0 1
  .end
.end
)");
    vlVmPrototype *p = nullptr;
    ASSERT_EQ(LoadBytes(state, chunk, &p), 0);
    vlVmClosure *cl = VmNewScriptClosure(state, 0, &state->globals);
    cl->script.prototype = p;
    VmSetClosure(state->top++, cl);
    struct Call {
        static void Body(vlVmState *s, void *) { VmDoCall(s, s->top - 1, 0); }
    };
    ASSERT_EQ(VmProtectedCall(state, Call::Body, nullptr, state->top - state->stack, 0), 0);
    EXPECT_EQ(Global("big"), "\"ran\"");
}

}  // namespace
