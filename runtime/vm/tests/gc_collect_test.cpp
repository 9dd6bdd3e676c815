// The collector: what is freed and what stays, weak tables, finalisers and
// resurrection, the new threshold, and the shrinking of stacks, call records,
// the string table and the concat buffer. Byte counts are exact: the machine
// accounts every block.
#include <gtest/gtest.h>

#include <string>

#include "runtime/vm/tests/interp_test_util.h"
#include "runtime/vm/vm_call.h"
#include "runtime/vm/vm_error.h"
#include "runtime/vm/vm_function.h"
#include "runtime/vm/vm_gc.h"
#include "runtime/vm/vm_memory.h"
#include "runtime/vm/vm_string.h"
#include "runtime/vm/vm_table.h"

namespace {

int32_t gFinalised = 0;
vlVmUserdata *gLastFinalised = nullptr;
uint32_t gBytesAtFinaliser = 0;
uint32_t gThresholdAtFinaliser = 0;

// __gc: counts its calls and notes the machine's counters.
int32_t CountingFinaliser(vlVmState *s) {
    gFinalised++;
    gLastFinalised = s->base->type == VM_TUSERDATA ? VmUserdataOf(s->base) : nullptr;
    gBytesAtFinaliser = s->global->bytesInUse;
    gThresholdAtFinaliser = s->global->gcThreshold;
    return 0;
}

// __gc: stores its userdata into the global "back".
int32_t ResurrectingFinaliser(vlVmState *s) {
    gFinalised++;
    *VmTableSetStr(s, VmTableOf(&s->globals), VmInternText(s, "back")) = *s->base;
    return 0;
}

// __gc: raises an error.
int32_t FailingFinaliser(vlVmState *s) {
    gFinalised++;
    RaiseError(s, 1100);
}

class GcTest : public ::testing::Test {
  protected:
    void SetUp() override {
        state = VmOpen();
        ASSERT_NE(state, nullptr);
        g = state->global;
        gFinalised = 0;
        gLastFinalised = nullptr;
        // Names used below exist before any baseline is taken.
        for (const char *n : {"keep", "back", "__mode", "__gc", "k", "v", "kv", "x"}) Fix(VmInternText(state, n));
        VmCollectGarbage(state);
    }
    void TearDown() override { VmClose(state); }

    void Fix(vlVmString *s) { s->header.marks |= VM_MARK_FIXED; }
    vlVmTable *Globals() { return VmTableOf(&state->globals); }
    vlVmValue *Global(const char *name) { return VmTableSetStr(state, Globals(), VmInternText(state, name)); }
    vlVmValue Str(const char *text) {
        vlVmValue v;
        VmSetString(&v, VmInternText(state, text));
        return v;
    }
    vlVmValue Table(vlVmTable *t) {
        vlVmValue v;
        VmSetTable(&v, t);
        return v;
    }
    vlVmTable *WeakTable(const char *mode) {
        vlVmTable *t = VmCreateTable(state, 4, 3);
        vlVmTable *mt = VmCreateTable(state, 0, 1);
        *VmTableSetStr(state, mt, VmInternText(state, "__mode")) = Str(mode);
        t->metatable = mt;
        return t;
    }
    vlVmUserdata *FinalisedUserdata(size_t size, vlVmNativeFunction finaliser) {
        vlVmUserdata *u = VmNewUserdataBlock(state, size);
        vlVmTable *mt = VmCreateTable(state, 0, 1);
        vlVmClosure *f = VmNewNativeClosure(state, 0);
        f->native.function = finaliser;
        VmSetClosure(VmTableSetStr(state, mt, VmInternText(state, "__gc")), f);
        u->metatable = mt;
        return u;
    }
    uint32_t Bytes() const { return g->bytesInUse; }

    vlVmState *state = nullptr;
    vlVmGlobalState *g = nullptr;
};

TEST_F(GcTest, FreesWhatIsUnreachableAndKeepsWhatIsReachable) {
    // A kept table with strings, a nested table and a closure.
    vlVmTable *keep = VmCreateTable(state, 0, 0);
    VmSetTable(Global("keep"), keep);
    for (int32_t i = 1; i <= 50; i++) *VmTableSetInt(state, keep, i) = Str(("kept " + std::to_string(i)).c_str());
    *VmTableSetStr(state, keep, VmInternText(state, "inner")) = Table(VmCreateTable(state, 2, 0));
    VmSetClosure(VmTableSetStr(state, keep, VmInternText(state, "f")), VmNewNativeClosure(state, 2));
    VmCollectGarbage(state);
    const uint32_t kept = Bytes();

    // Garbage of every kind, some of it pointing at the kept objects.
    for (int32_t i = 0; i < 20; i++) {
        vlVmTable *t = VmCreateTable(state, 8, 2);
        *VmTableSetInt(state, t, 1) = Table(keep);
        *VmTableSetInt(state, t, 2) = Str(("garbage " + std::to_string(i)).c_str());
        VmNewNativeClosure(state, 1);
        VmNewUserdataBlock(state, 100);
        VmNewPrototype(state);
    }
    EXPECT_GT(Bytes(), kept);
    VmCollectGarbage(state);
    EXPECT_EQ(Bytes(), kept);
    for (int32_t i = 1; i <= 50; i++) {
        const vlVmValue *v = VmTableGetInt(keep, i);
        ASSERT_EQ(v->type, VM_TSTRING);
        EXPECT_EQ(std::string(VmStringOf(v)->bytes), "kept " + std::to_string(i));
    }
    // Dropping the last reference frees the rest.
    VmSetNil(Global("keep"));
    VmCollectGarbage(state);
    EXPECT_LT(Bytes(), kept);
}

TEST_F(GcTest, WeakValuesLoseTablesButKeepStrings) {
    vlVmTable *weak = WeakTable("v");
    VmSetTable(Global("keep"), weak);
    vlVmTable *shared = VmCreateTable(state, 0, 0);
    VmSetTable(Global("x"), shared);
    *VmTableSetInt(state, weak, 1) = Table(VmCreateTable(state, 0, 0));  // only here
    *VmTableSetInt(state, weak, 2) = Str("a string value only here");
    *VmTableSetInt(state, weak, 3) = Table(shared);
    *VmTableSetStr(state, weak, VmInternText(state, "t")) = Table(VmCreateTable(state, 0, 0));
    VmSetNumber(VmTableSetStr(state, weak, VmInternText(state, "n")), 7);
    VmCollectGarbage(state);
    EXPECT_EQ(VmTableGetInt(weak, 1)->type, VM_TNIL);
    ASSERT_EQ(VmTableGetInt(weak, 2)->type, VM_TSTRING);
    EXPECT_STREQ(VmStringOf(VmTableGetInt(weak, 2))->bytes, "a string value only here");
    EXPECT_EQ(VmTableOf(VmTableGetInt(weak, 3)), shared);
    EXPECT_TRUE(VmIsAbsent(VmTableGetStr(weak, VmInternText(state, "t"))));
    EXPECT_EQ(VmTableGetStr(weak, VmInternText(state, "n"))->value.number, 7);
}

TEST_F(GcTest, WeakKeysLoseTheirEntryWhenTheKeyGoes) {
    vlVmTable *weak = WeakTable("k");
    VmSetTable(Global("keep"), weak);
    vlVmTable *shared = VmCreateTable(state, 0, 0);
    VmSetTable(Global("x"), shared);
    vlVmTable *lonely = VmCreateTable(state, 0, 0);
    vlVmValue lonelyKey = Table(lonely);
    VmSetNumber(VmTableSet(state, weak, &lonelyKey), 1);
    vlVmValue sharedKey = Table(shared);
    VmSetNumber(VmTableSet(state, weak, &sharedKey), 2);
    // A strong value under a key that stays: kept with its entry.
    vlVmTable *value = VmCreateTable(state, 0, 0);
    *VmTableSetStr(state, weak, VmInternText(state, "s")) = Table(value);
    VmCollectGarbage(state);
    int32_t entries = 0;
    vlVmValue slot[2];
    VmSetNil(&slot[0]);
    while (VmTableNext(state, weak, slot)) {
        entries++;
        EXPECT_NE(slot[0].type, VM_TNONE);
        if (slot[0].type == VM_TTABLE) {
            EXPECT_EQ(VmTableOf(&slot[0]), shared);
        }
    }
    EXPECT_EQ(entries, 2);
    EXPECT_EQ(VmTableGet(weak, &sharedKey)->value.number, 2);
    EXPECT_EQ(VmTableOf(VmTableGetStr(weak, VmInternText(state, "s"))), value);
}

TEST_F(GcTest, WeakKeysAndValuesTogether) {
    vlVmTable *weak = WeakTable("kv");
    VmSetTable(Global("keep"), weak);
    vlVmTable *shared = VmCreateTable(state, 0, 0);
    VmSetTable(Global("x"), shared);
    vlVmValue sharedKey = Table(shared);
    // Key kept, value not: gone. Key not, value kept: gone. Both kept: stays.
    *VmTableSet(state, weak, &sharedKey) = Table(VmCreateTable(state, 0, 0));
    vlVmValue lonelyKey = Table(VmCreateTable(state, 0, 0));
    *VmTableSet(state, weak, &lonelyKey) = Table(shared);
    *VmTableSetStr(state, weak, VmInternText(state, "both")) = Table(shared);
    VmSetNumber(VmTableSetInt(state, weak, 1), 3);
    VmCollectGarbage(state);
    EXPECT_TRUE(VmIsAbsent(VmTableGet(weak, &sharedKey)));
    EXPECT_EQ(VmTableOf(VmTableGetStr(weak, VmInternText(state, "both"))), shared);
    EXPECT_EQ(VmTableGetInt(weak, 1)->value.number, 3);
    int32_t entries = 0;
    vlVmValue slot[2];
    VmSetNil(&slot[0]);
    while (VmTableNext(state, weak, slot)) entries++;
    EXPECT_EQ(entries, 2);
}

// Strings are never removed from weak tables, so they must stay allocated
// while the table points at them.
TEST_F(GcTest, StringsReachableOnlyThroughAWeakTableStay) {
    vlVmTable *weak = WeakTable("kv");
    VmSetTable(Global("keep"), weak);
    vlVmString *key = VmInternText(state, "a key only the weak table holds");
    vlVmString *value = VmInternText(state, "a value only the weak table holds");
    vlVmValue k;
    VmSetString(&k, key);
    VmSetString(VmTableSet(state, weak, &k), value);
    VmCollectGarbage(state);
    VmCollectGarbage(state);
    // Still interned: the same objects come back for the same bytes.
    EXPECT_EQ(VmInternText(state, "a key only the weak table holds"), key);
    EXPECT_EQ(VmInternText(state, "a value only the weak table holds"), value);
    EXPECT_EQ(VmStringOf(VmTableGet(weak, &k)), value);
}

// An unreachable weak table is freed like any other table.
TEST_F(GcTest, UnreachableWeakTablesAreFreed) {
    const uint32_t before = Bytes();
    for (const char *mode : {"k", "v", "kv"}) {
        vlVmTable *weak = WeakTable(mode);
        VmSetTable(Global("keep"), weak);
        VmSetNumber(VmTableSetInt(state, weak, 1), 1);
        VmCollectGarbage(state);  // traversed: it carries its weak bits now
        EXPECT_NE(weak->header.marks & (VM_MARK_WEAKKEYS | VM_MARK_WEAKVALUES), 0);
        VmSetNil(Global("keep"));
        VmCollectGarbage(state);
    }
    VmCollectGarbage(state);
    EXPECT_EQ(Bytes(), before);
}

TEST_F(GcTest, FinaliserRunsOnceAndTheNextCollectionFrees) {
    const uint32_t before = Bytes();
    vlVmUserdata *u = FinalisedUserdata(1000, CountingFinaliser);
    VmSetUserdata(Global("keep"), u);
    VmCollectGarbage(state);
    EXPECT_EQ(gFinalised, 0);
    VmSetNil(Global("keep"));
    VmCollectGarbage(state);
    EXPECT_EQ(gFinalised, 1);
    EXPECT_EQ(gLastFinalised, u);
    EXPECT_GE(Bytes(), before + 1000);  // finalised, not yet freed
    VmCollectGarbage(state);
    EXPECT_EQ(gFinalised, 1);
    VmCollectGarbage(state);
    EXPECT_EQ(Bytes(), before);
}

TEST_F(GcTest, ResurrectedUserdataIsNotFinalisedAgain) {
    const uint32_t before = Bytes();
    vlVmUserdata *u = FinalisedUserdata(64, ResurrectingFinaliser);
    (void)u;
    VmCollectGarbage(state);
    EXPECT_EQ(gFinalised, 1);
    ASSERT_EQ(Global("back")->type, VM_TUSERDATA);
    EXPECT_EQ(VmUserdataOf(Global("back")), u);
    VmCollectGarbage(state);
    EXPECT_EQ(VmUserdataOf(Global("back")), u);  // reachable again: kept
    VmSetNil(Global("back"));
    VmCollectGarbage(state);
    VmCollectGarbage(state);
    EXPECT_EQ(gFinalised, 1);
    EXPECT_EQ(Bytes(), before);
}

TEST_F(GcTest, UserdataWithoutFinaliserIsFreedByTheFirstCollection) {
    const uint32_t before = Bytes();
    VmNewUserdataBlock(state, 500);
    VmCollectGarbage(state);
    EXPECT_EQ(Bytes(), before);
}

TEST_F(GcTest, FinaliserErrorUnwindsToTheProtectedCall) {
    FinalisedUserdata(16, FailingFinaliser);
    FinalisedUserdata(16, FailingFinaliser);
    struct Collect {
        static void Body(vlVmState *s, void *) { VmCollectGarbage(s); }
    };
    EXPECT_EQ(VmProtectedCall(state, Collect::Body, nullptr, state->top - state->stack, 0), 1100);
    EXPECT_EQ(gFinalised, 1);
    // The other one is still pending and runs with the next collection.
    EXPECT_EQ(VmProtectedCall(state, Collect::Body, nullptr, state->top - state->stack, 0), 1100);
    EXPECT_EQ(gFinalised, 2);
    EXPECT_EQ(VmProtectedCall(state, Collect::Body, nullptr, state->top - state->stack, 0), 0);
    EXPECT_EQ(gFinalised, 2);
}

// A finaliser that raises, under a protected run that restores nothing
// itself: the hooks come back on all the same.
TEST_F(GcTest, HooksAreAllowedAgainAfterAFinaliserRaises) {
    FinalisedUserdata(16, FailingFinaliser);
    ASSERT_EQ(state->hooksAllowed, 1);
    EXPECT_EQ(VmRunProtected(state, [](vlVmState *s, void *) { VmCollectGarbage(s); }, nullptr), 1100);
    EXPECT_EQ(gFinalised, 1);
    EXPECT_EQ(state->hooksAllowed, 1);
}

TEST_F(GcTest, ThresholdIsTwiceTheSurvivingBytes) {
    VmCollectGarbage(state);
    EXPECT_EQ(g->gcThreshold, 2 * Bytes());
    // A userdata waiting for its finaliser does not count as surviving.
    vlVmUserdata *u = FinalisedUserdata(3000, CountingFinaliser);
    const uint64_t size = VmUserdataBlockSize(u->length);
    VmCollectGarbage(state);
    ASSERT_EQ(gFinalised, 1);
    EXPECT_EQ(uint64_t(gThresholdAtFinaliser), 2 * uint64_t(gBytesAtFinaliser) - size);
}

TEST_F(GcTest, GcStepCollectsOnlyAtTheThreshold) {
    VmNewUserdataBlock(state, 100);
    const uint32_t withGarbage = Bytes();
    g->gcThreshold = withGarbage + 1;
    VmGcStep(state);
    EXPECT_EQ(Bytes(), withGarbage);
    g->gcThreshold = withGarbage;
    VmGcStep(state);
    EXPECT_LT(Bytes(), withGarbage);
}

TEST_F(GcTest, ShrinksStackAndCallRecordsAfterADeepRecursion) {
    VmCheckStackSpace(state, 4000);
    VmReallocCallInfo(state, 256);
    int32_t stack = state->stackSize;
    int32_t records = state->callRecordCount;
    ASSERT_GT(stack, 4000);
    while (stack > 2 * VM_BASIC_STACK_SIZE || records > 2 * VM_BASIC_CALL_RECORDS) {
        VmCollectGarbage(state);
        if (stack > 2 * VM_BASIC_STACK_SIZE) stack /= 2;
        if (records > 2 * VM_BASIC_CALL_RECORDS) records /= 2;
        ASSERT_EQ(state->stackSize, stack);
        ASSERT_EQ(state->callRecordCount, records);
    }
    VmCollectGarbage(state);
    EXPECT_EQ(state->stackSize, stack);
    EXPECT_EQ(state->callRecordCount, records);
}

TEST_F(GcTest, ShrinksTheStringTableAndTheConcatBuffer) {
    for (int32_t i = 0; i < 5000; i++) VmInternText(state, ("s" + std::to_string(i)).c_str());
    const int32_t buckets = g->stringBucketCount;
    ASSERT_GE(buckets, 4096);
    VmBufferReserve(state, &g->concatBuffer, 1000);
    VmCollectGarbage(state);
    EXPECT_EQ(g->stringBucketCount, buckets / 2);
    EXPECT_EQ(g->concatBuffer.size, 500u);
    // The count went down by the freed strings: every remaining one is in the table.
    uint32_t counted = 0;
    for (int32_t i = 0; i < g->stringBucketCount; i++)
        for (vlVmGcHeader *o = g->stringBuckets[i]; o != nullptr; o = o->next) counted++;
    EXPECT_EQ(counted, g->stringCount);
    EXPECT_LT(g->stringCount, 200u);
}

// ---- Collections while scripts run ----------------------------------------------
class GcScriptTest : public interptest::InterpTest {};

// A deep recursion grows the stack; the next collection at a shallow point
// halves it.
TEST_F(GcScriptTest, StackOfADeepRecursionIsHalvedLater) {
    ASSERT_EQ(Run(R"(
  CLOSURE 0 0
  SETGLOBAL 0 "down"
  GETGLOBAL 0 "down"
  LOADK 1 #1500
  CALL 0 2 1
  RETURN 0 1
  .function down
    .params 1
    .maxstack 8
    LE 1 0 #0
    JMP @done
    GETGLOBAL 1 "down"
    SUB 2 0 #1
    CALL 1 2 1
  done:
    RETURN 0 1
  .end
)"),
              0);
    const int32_t grown = state->stackSize;
    ASSERT_GT(grown, 1000);
    VmCollectGarbage(state);
    EXPECT_EQ(state->stackSize, grown / 2);
    VmCollectGarbage(state);
    EXPECT_EQ(state->stackSize, grown / 4);
}

// Scripts that allocate all the time: collections run in the middle of them
// (the memory stays bounded) and never free what the frames, upvalues,
// constants or tables still reach.
TEST_F(GcScriptTest, CollectionsInsideRunningScriptsKeepWhatIsLive) {
    ASSERT_EQ(Run(R"(
  NEWTABLE 0 0 0          ; the closures, kept
  LOADK 1 #0
  LOADK 2 #20000
  LOADK 3 #1
  JMP @test
loop:
  NEWTABLE 5 0 2          ; a table every iteration
  LOADK 6 "item "
  MOVE 7 1
  CONCAT 6 6 7            ; a fresh string every iteration
  SETTABLE 5 "name" 6
  NEWTABLE 9 8 0          ; garbage
  CLOSURE 8 0             ; captures the table and the loop index
  MOVE 0 5
  MOVE 0 1
  SETTABLE 0 1 8
  CLOSE 1
test:
  FORLOOP 1 @loop
  SETGLOBAL 0 "closures"
  RETURN 0 1
  .function get
    .upvalues 2
    GETUPVAL 0 0
    GETTABLE 0 0 "name"
    GETUPVAL 1 1
    RETURN 0 3
  .end
)"),
              0);
    // Every closure still reaches its own table and string.
    vlVmValue *closures = VmTableSetStr(state, VmTableOf(&state->globals), VmInternText(state, "closures"));
    ASSERT_EQ(closures->type, VM_TTABLE);
    for (int32_t i : {1, 777, 20000}) {
        const vlVmValue *f = VmTableGetInt(VmTableOf(closures), i);
        ASSERT_EQ(f->type, VM_TFUNCTION);
        vlVmUpvalue *table = VmScriptUpvalues(VmClosureOf(f))[0];
        const vlVmValue *name = VmTableGetStr(VmTableOf(table->value), VmInternText(state, "name"));
        ASSERT_EQ(name->type, VM_TSTRING);
        EXPECT_EQ(std::string(VmStringOf(name)->bytes), "item " + std::to_string(i));
    }
    // Without the kept closures the memory goes back near the start.
    const uint32_t withClosures = state->global->bytesInUse;
    VmSetNil(closures);
    VmCollectGarbage(state);
    EXPECT_LT(state->global->bytesInUse, withClosures / 4);
}

TEST_F(GcScriptTest, GarbageOfALongLoopStaysBounded) {
    ASSERT_EQ(Run(R"(
  LOADK 1 #0
  LOADK 2 #200000
  LOADK 3 #1
  JMP @test
loop:
  NEWTABLE 5 3 0
  LOADK 6 "x"
  MOVE 7 1
  CONCAT 6 6 7
  SETLIST 5 0
test:
  FORLOOP 1 @loop
  RETURN 0 1
)"),
              0);
    // 200000 tables and strings were made; far fewer remain.
    EXPECT_LT(state->global->bytesInUse, 4u << 20);
}

}  // namespace
