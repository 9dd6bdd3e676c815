// Closures, prototypes, the open-upvalue list and local-variable names.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/vm/tests/vm_state_fixture.h"
#include "runtime/vm/vm_call.h"
#include "runtime/vm/vm_function.h"
#include "runtime/vm/vm_string.h"

namespace {

// Calls the machine's function-object routines directly from C++ and checks the records they
// leave. Test bodies go through Run, which executes them under vmtest::Protected and expects 0, so
// an error raised in a body fails the test. OpenSlots copies the list at state->openUpvalues into
// a vector of stack addresses in list order, without sorting, so one comparison checks both
// membership and order. The fixture compares allocated bytes after closing the state, so whatever
// a body creates must be gone by then.
class VmFunctions : public vmtest::StateTest {
protected:
    void Run(std::function<void()> body) { ASSERT_EQ(vmtest::Protected(state, body), 0); }
    std::vector<vlVmValue *> OpenSlots() {
        std::vector<vlVmValue *> slots;
        for (vlVmGcHeader *p = state->openUpvalues; p != nullptr; p = p->next)
            slots.push_back(reinterpret_cast<vlVmUpvalue *>(p)->value);
        return slots;
    }
};

TEST_F(VmFunctions, OpenUpvaluesStayOrderedAndShared) {
    Run([&] {
        vlVmValue *s = state->stack;
        // The requests come as 5, 2, 8, 6, so they insert into an empty list, at the tail, at the
        // head and in the middle, between 8 and 5.
        vlVmUpvalue *u5 = VmFindUpvalue(state, s + 5);
        VmFindUpvalue(state, s + 2);
        VmFindUpvalue(state, s + 8);
        EXPECT_EQ(VmFindUpvalue(state, s + 5), u5) << "one upvalue per slot";
        VmFindUpvalue(state, s + 6);
        EXPECT_EQ(OpenSlots(), (std::vector<vlVmValue *>{s + 8, s + 6, s + 5, s + 2})) << "highest slot first";
        EXPECT_EQ(u5->header.marks & VM_MARK_OPEN, VM_MARK_OPEN);
        // These writes go to the stack, not to the upvalue. An open upvalue points at its slot, so
        // closing must pick up 55.
        VmSetNumber(&s[5], 55);
        VmSetNumber(&s[8], 88);
        // Closing at slot 5 closes 8, 6 and 5; 2 stays open.
        VmCloseUpvalues(state, s + 5);
        EXPECT_EQ(OpenSlots(), (std::vector<vlVmValue *>{s + 2}));
        EXPECT_EQ(u5->value, &u5->closed);
        EXPECT_EQ(u5->closed.value.number, 55);
        EXPECT_EQ(u5->header.marks & VM_MARK_OPEN, 0);
        VmSetNumber(&s[5], 1);  // the slot's later use does not reach the closed upvalue
        EXPECT_EQ(u5->value->value.number, 55);
        // Both lists link through the header's one next field, so an upvalue has to leave the open
        // list before it can join this one.
        bool inObjects = false;
        for (vlVmGcHeader *p = state->global->objects; p != nullptr; p = p->next) inObjects |= p == &u5->header;
        EXPECT_TRUE(inObjects) << "closed upvalues join the object list";
        // A new upvalue for slot 5 is a new record.
        EXPECT_NE(VmFindUpvalue(state, s + 5), u5);
        VmCloseUpvalues(state, s);
        EXPECT_TRUE(OpenSlots().empty());
    });
}

TEST_F(VmFunctions, StackReallocationMovesOpenUpvalues) {
    Run([&] {
        VmSetNumber(&state->stack[3], 3);
        vlVmUpvalue *u = VmFindUpvalue(state, state->stack + 3);
        vlVmCallInfo *ci = state->currentCall;
        // Kept as an index, because addresses in the old block mean nothing after the move.
        ptrdiff_t ciTop = ci->top - state->stack;
        VmReallocStack(state, 4000);
        EXPECT_EQ(u->value, state->stack + 3);
        EXPECT_EQ(u->value->value.number, 3);
        EXPECT_EQ(ci->top - state->stack, ciTop);
        EXPECT_EQ(state->stackLimit, state->stack + 4000 - VM_STACK_SPARE);
        // Written after the move: closing yields 33 only if the upvalue follows the new slot.
        VmSetNumber(&state->stack[3], 33);
        VmCloseUpvalues(state, state->stack);
        EXPECT_EQ(u->closed.value.number, 33);
    });
}

TEST_F(VmFunctions, LocalNames) {
    Run([&] {
        vlVmPrototype *p = VmNewPrototype(state);
        struct { const char *name; int32_t start, end; } locals[] = {
            {"a", 0, 12}, {"b", 3, 10}, {"c", 5, 7}, {"d", 10, 12},
        };
        p->locals = static_cast<vlVmLocalVar *>(VmReallocArray(state, nullptr, 0, 4, sizeof(vlVmLocalVar)));
        p->localCount = 4;
        for (int i = 0; i < 4; i++) p->locals[i] = {VmInternText(state, locals[i].name), locals[i].start, locals[i].end};
        // n counts from 1 over the locals live at pc, in array order, and a local is live from
        // start up to but not including end. At pc 10 b has just ended and d has begun, so a is 1
        // and d is 2.
        struct { int32_t n, pc; const char *name; } queries[] = {
            {1, 0, "a"}, {2, 0, nullptr}, {2, 3, "b"}, {2, 9, "b"}, {2, 10, "d"}, {3, 5, "c"},
            {3, 6, "c"}, {3, 7, nullptr}, {1, 11, "a"}, {1, 12, nullptr}, {2, 2, nullptr}, {0, 4, nullptr},
        };
        for (auto &q : queries) {
            const char *got = VmGetLocalName(p, q.n, q.pc);
            if (q.name == nullptr) EXPECT_EQ(got, nullptr) << q.n << " at " << q.pc;
            else EXPECT_STREQ(got, q.name) << q.n << " at " << q.pc;
        }
    });
}

TEST_F(VmFunctions, NewClosuresAndPrototypes) {
    Run([&] {
        uint32_t before = state->global->bytesInUse;
        vlVmClosure *n = VmNewNativeClosure(state, 3);
        EXPECT_EQ(n->header.type, VM_TFUNCTION);
        EXPECT_EQ(n->isNative, 1);
        EXPECT_EQ(n->upvalueCount, 3);
        for (int i = 0; i < 3; i++) EXPECT_EQ(VmNativeUpvalues(n)[i].type, VM_TNIL);
        // Native upvalues are stored as whole values inside the closure's own block, hence one
        // allocation of record plus three values. The check must precede the next allocation.
        EXPECT_EQ(state->global->bytesInUse - before, sizeof(vlVmClosure) + 3 * sizeof(vlVmValue));
        vlVmClosure *s = VmNewScriptClosure(state, 2, &state->globals);
        EXPECT_EQ(s->isNative, 0);
        EXPECT_EQ(VmTableOf(&s->script.environment), VmTableOf(&state->globals));
        EXPECT_EQ(VmScriptUpvalues(s)[1], nullptr);
        vlVmPrototype *p = VmNewPrototype(state);
        EXPECT_EQ(p->header.type, VM_TPROTO);
        EXPECT_EQ(p->code, nullptr);
        EXPECT_EQ(p->codeCount, 0);
        EXPECT_EQ(state->global->objects, &p->header) << "linked into the object list";
    });
    // Upvalue counts outside 0 to 255 raise an error. These calls bypass Run because it accepts
    // only 0.
    EXPECT_EQ(vmtest::Protected(state, [&] { VmNewNativeClosure(state, 256); }), ERR_INTERNAL);
    EXPECT_EQ(vmtest::Protected(state, [&] { VmNewScriptClosure(state, -1, &state->globals); }), ERR_INTERNAL);
    EXPECT_EQ(vmtest::Protected(state, [&] { VmNewNativeClosure(state, 255); }), 0);
}

}  // namespace
