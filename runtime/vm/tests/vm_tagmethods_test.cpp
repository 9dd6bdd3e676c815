// Tag-method look-up, the absent-event cache and "__eq" between tables.
#include <gtest/gtest.h>

#include "runtime/vm/tests/vm_state_fixture.h"
#include "runtime/vm/vm_call.h"
#include "runtime/vm/vm_string.h"
#include "runtime/vm/vm_table.h"
#include "runtime/vm/vm_tagmethods.h"
#include "runtime/vm/vm_valueops.h"

namespace {

// Checks how a metatable's methods are found by event number, how misses are remembered in the
// absentTagMethods byte, and when comparing two tables calls "__eq". The tests share the fixture's
// state; those that create objects do so in a body passed to Run, which expects error code 0. Name
// supplies the key of an event and Native wraps a C function as a storable method. The "__eq"
// methods count their calls in a global counter, so the equality test can tell a result that came
// from a method from one reached without it.
class VmTagMethods : public vmtest::StateTest {
protected:
    // A fatal assertion inside the body leaves just the body: Protected then still returns 0, and
    // the test goes on after Run.
    void Run(std::function<void()> body) { ASSERT_EQ(vmtest::Protected(state, body), 0); }
    vlVmString *Name(int32_t event) { return state->global->tagMethodNames[event]; }
    vlVmClosure *Native(vlVmNativeFunction f) {
        vlVmClosure *c = VmNewNativeClosure(state, 0);
        c->native.function = f;
        return c;
    }
};

TEST_F(VmTagMethods, NamesInEventOrder) {
    // Position i must name event i, so this list also fixes the numbering. The first eight,
    // "__index" to "__mul", are the events with a bit in the cache byte.
    const char *expected[VM_TM_COUNT] = {"__index", "__newindex", "__gc",  "__mode", "__eq",  "__add",    "__sub",
                                         "__mul",   "__div",      "__divint", "__mod", "__lsh", "__rsh",  "__or",
                                         "__and",   "__xor",      "__pow", "__unm",  "__not", "__lt",     "__le",
                                         "__concat", "__call"};
    for (int i = 0; i < VM_TM_COUNT; i++) EXPECT_STREQ(Name(i)->bytes, expected[i]);
}

TEST_F(VmTagMethods, AbsentEventCacheIsClearedByARawStore) {
    Run([&] {
        vlVmTable *meta = VmCreateTable(state, 0, 0);
        EXPECT_EQ(meta->absentTagMethods, 255) << "a new table claims nothing";
        // All eight bits start out set, so without this reset the look-ups below would return null
        // without searching the table.
        meta->absentTagMethods = 0;
        EXPECT_EQ(VmCachedTagMethod(state, meta, VM_TM_INDEX), nullptr);
        EXPECT_EQ(meta->absentTagMethods, 1u << VM_TM_INDEX) << "the failed look-up is remembered";
        EXPECT_EQ(VmGetTagMethod(meta, VM_TM_ADD, Name(VM_TM_ADD)), nullptr);
        // "__index" is event 0 and "__add" event 5, so the byte goes from 1 to 1 + 32 = 33.
        EXPECT_EQ(meta->absentTagMethods, (1u << VM_TM_INDEX) | (1u << VM_TM_ADD));
        EXPECT_EQ(VmGetTagMethod(meta, VM_TM_CALL, Name(VM_TM_CALL)), nullptr);
        EXPECT_EQ(meta->absentTagMethods, (1u << VM_TM_INDEX) | (1u << VM_TM_ADD)) << "only events 0..7 are cached";
        // With the bit set no look-up happens, even when the field exists:
        // only a raw store, which clears the byte, makes it visible.
        vlVmTable *index = VmCreateTable(state, 0, 0);
        vlVmValue *slot = const_cast<vlVmValue *>(VmTableGetStr(meta, Name(VM_TM_INDEX)));
        EXPECT_TRUE(VmIsAbsent(slot));
        // The store clears the whole byte, 33 to 0: the bit of the still missing "__add" goes too,
        // which costs its next query a real look-up.
        VmSetTable(VmTableSetStr(state, meta, Name(VM_TM_INDEX)), index);
        EXPECT_EQ(meta->absentTagMethods, 0);
        const vlVmValue *tm = VmCachedTagMethod(state, meta, VM_TM_INDEX);
        ASSERT_NE(tm, nullptr);
        EXPECT_EQ(VmTableOf(tm), index);
        // Setting the method to nil: the next look-up misses and caches again.
        VmSetNil(VmTableSetStr(state, meta, Name(VM_TM_INDEX)));
        EXPECT_EQ(VmCachedTagMethod(state, meta, VM_TM_INDEX), nullptr);
        EXPECT_EQ(meta->absentTagMethods, 1u << VM_TM_INDEX);
    });
}

TEST_F(VmTagMethods, OnlyTablesAndUserdataHaveTagMethods) {
    Run([&] {
        vlVmTable *meta = VmCreateTable(state, 0, 0);
        // The value is a mere marker: the checks below look at its type, so any table would serve.
        VmSetTable(VmTableSetStr(state, meta, Name(VM_TM_ADD)), meta);
        vlVmValue v;
        VmSetNumber(&v, 1);
        // The shared marker is compared by address here. The table case below checks for type nil
        // instead.
        EXPECT_EQ(VmGetTagMethodOf(state, &v, VM_TM_ADD), &gVmAbsentValue);
        VmSetString(&v, Name(VM_TM_ADD));
        EXPECT_EQ(VmGetTagMethodOf(state, &v, VM_TM_ADD), &gVmAbsentValue);
        VmSetBoolean(&v, 1);
        EXPECT_EQ(VmGetTagMethodOf(state, &v, VM_TM_ADD), &gVmAbsentValue);
        vlVmTable *t = VmCreateTable(state, 0, 0);
        VmSetTable(&v, t);
        EXPECT_EQ(VmGetTagMethodOf(state, &v, VM_TM_ADD)->type, VM_TNIL) << "the default metatable has none";
        t->metatable = meta;
        EXPECT_EQ(VmGetTagMethodOf(state, &v, VM_TM_ADD)->type, VM_TTABLE);
        vlVmUserdata *u = VmNewUserdataBlock(state, 4);
        u->metatable = meta;
        VmSetUserdata(&v, u);
        EXPECT_EQ(VmGetTagMethodOf(state, &v, VM_TM_ADD)->type, VM_TTABLE);
    });
}

int32_t gEqCalls = 0;
int32_t EqTrue(vlVmState *state) {
    gEqCalls++;
    VmSetNumber(state->top++, 1);
    return 1;
}
// Gives the same answer as EqTrue, so a result of 0 for a mixed pair must come from comparing the
// methods, not from calling one.
int32_t EqTrueToo(vlVmState *state) { return EqTrue(state); }

TEST_F(VmTagMethods, EqualityNeedsTheSameEqMethodOnBothSides) {
    Run([&] {
        vlVmTable *ma = VmCreateTable(state, 0, 0);
        vlVmTable *mb = VmCreateTable(state, 0, 0);
        VmSetClosure(VmTableSetStr(state, ma, Name(VM_TM_EQ)), Native(EqTrue));
        VmSetClosure(VmTableSetStr(state, mb, Name(VM_TM_EQ)), Native(EqTrueToo));
        vlVmValue a, b;
        // Two separate tables, so identity alone would call them unequal and a result of 1 has to
        // come from the method.
        VmSetTable(&a, VmCreateTable(state, 0, 0));
        VmSetTable(&b, VmCreateTable(state, 0, 0));
        VmTableOf(&a)->metatable = ma;
        VmTableOf(&b)->metatable = mb;
        gEqCalls = 0;
        EXPECT_EQ(VmEqualValues(state, &a, &b), 0);
        EXPECT_EQ(gEqCalls, 0) << "different methods: false without calling either";
        VmTableOf(&b)->metatable = ma;
        EXPECT_EQ(VmEqualValues(state, &a, &b), 1);
        EXPECT_EQ(gEqCalls, 1) << "a shared method decides";
        EXPECT_EQ(VmEqualValues(state, &a, &a), 1);
        EXPECT_EQ(gEqCalls, 1) << "identity needs no method";
    });
}

}  // namespace
