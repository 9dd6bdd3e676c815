// References into the registry and other tables, table counts, and the
// registry accessors.
#include <cstring>

#include "runtime/vm/tests/api_test_util.h"

namespace {

using apitest::ApiTest;

// registry[key] as a number, -100 for nil, -200 for other types.
double RegistryInt(vlVmState *s, int32_t key) {
    // The raw read pushes registry[key], so the helper works on the top slot and must drop it
    // again before returning, or the height checks in the tests would be off by one.
    VmRawGetIndex(s, VM_REGISTRY_INDEX, key);
    // The type is tested before converting, so a string or table reads as -200 instead of whatever
    // VmToNumber would make of it. Both markers are negative and cannot be mistaken for a
    // reference or a count.
    double r = VmType(s, -1) == VM_TNUMBER ? VmToNumber(s, -1) : VmType(s, -1) == VM_TNIL ? -100 : -200;
    VmSetTop(s, -2);
    return r;
}

// Reads the count kept under the string key "n". VmRawGet puts the value in place of the key, so
// one pop restores the stack.
double RegistryN(vlVmState *s) {
    VmPushString(s, "n");
    VmRawGet(s, VM_REGISTRY_INDEX);
    double r = VmType(s, -1) == VM_TNIL ? -100 : VmToNumber(s, -1);
    VmSetTop(s, -2);
    return r;
}

// Slots 1 and 2 of a table belong to the reference bookkeeping, so the first reference is 3. VmRef
// pops the value it stores, which is why the stack is empty after two calls.
TEST_F(ApiTest, ReferencesAreHandedOutFromThreeAndReusedLastFreedFirst) {
    EXPECT_EQ(Protected([&] {
                  VmPushString(state, "first");
                  EXPECT_EQ(VmRef(state, VM_REGISTRY_INDEX), 3);
                  VmPushString(state, "second");
                  EXPECT_EQ(VmRef(state, VM_REGISTRY_INDEX), 4);
                  EXPECT_EQ(VmGetTop(state), 0);
                  EXPECT_EQ(RegistryN(state), 4);  // the highest reference handed out
                  VmRawGetIndex(state, VM_REGISTRY_INDEX, 3);
                  EXPECT_STREQ(VmToString(state, -1), "first");
                  VmSetTop(state, 0);

                  // Reference 4 is still in use here. The freed 3 comes back instead of a new 5,
                  // and the read below shows that it now leads to the new value.
                  VmUnref(state, VM_REGISTRY_INDEX, 3);
                  VmPushString(state, "third");
                  EXPECT_EQ(VmRef(state, VM_REGISTRY_INDEX), 3);
                  VmRawGetIndex(state, VM_REGISTRY_INDEX, 3);
                  EXPECT_STREQ(VmToString(state, -1), "third");
                  VmSetTop(state, 0);

                  // Two freed: the last freed comes back first, then the other.
                  VmUnref(state, VM_REGISTRY_INDEX, 3);
                  VmUnref(state, VM_REGISTRY_INDEX, 4);
                  VmPushNumber(state, 1);
                  EXPECT_EQ(VmRef(state, VM_REGISTRY_INDEX), 4);
                  VmPushNumber(state, 2);
                  EXPECT_EQ(VmRef(state, VM_REGISTRY_INDEX), 3);
                  VmPushNumber(state, 3);
                  EXPECT_EQ(VmRef(state, VM_REGISTRY_INDEX), 5);
                  // "n" is a high-water mark and not a count of live references: reusing 4 and 3
                  // left it at 4, and only the fresh reference 5 raised it.
                  EXPECT_EQ(RegistryN(state), 5);

                  // nil is not stored.
                  VmPushNil(state);
                  // A nil is popped like other values but uses up no number: "n" stays at 5 and
                  // the next real value gets 6.
                  EXPECT_EQ(VmRef(state, VM_REGISTRY_INDEX), VM_REF_NIL);
                  EXPECT_EQ(VmGetTop(state), 0);
                  EXPECT_EQ(RegistryN(state), 5);
                  VmPushNumber(state, 4);
                  EXPECT_EQ(VmRef(state, VM_REGISTRY_INDEX), 6);
              }),
              0);
}

TEST_F(ApiTest, UnrefBelowThreeDoesNothing) {
    EXPECT_EQ(Protected([&] {
                  VmPushString(state, "kept");
                  // A failing ASSERT leaves just the lambda, not the whole test. It is used here
                  // because the expected 4 at the end depends on this 3.
                  ASSERT_EQ(VmRef(state, VM_REGISTRY_INDEX), 3);
                  GetCountTable(state);  // registry[2] exists now
                  VmSetTop(state, 0);
                  const double free1 = RegistryInt(state, 1);
                  // Were 1 or 2 accepted for reuse, a later VmRef could hand out a bookkeeping
                  // slot and overwrite it. The unchanged registry[1] and the next reference being
                  // 4, not one of these five, show that nothing was queued.
                  for (int32_t ref : {-5, VM_REF_NIL, 0, 1, 2}) VmUnref(state, VM_REGISTRY_INDEX, ref);
                  EXPECT_EQ(RegistryInt(state, 1), free1);
                  EXPECT_EQ(RegistryInt(state, 2), -200);  // still the count table
                  EXPECT_EQ(RegistryInt(state, 0), -100);
                  VmPushString(state, "next");
                  EXPECT_EQ(VmRef(state, VM_REGISTRY_INDEX), 4);
                  EXPECT_EQ(VmGetTop(state), 0);
              }),
              0);
}

TEST_F(ApiTest, TableCountsFromNTheCountTableOrTheRun) {
    EXPECT_EQ(Protected([&] {
                  // A table whose "n" is not a number: the count table and
                  // then the run of entries from 1 decide.
                  VmNewTable(state);  // 1
                  VmPushString(state, "n");
                  VmPushString(state, "not a count");
                  VmRawSet(state, 1);
                  for (int32_t i = 1; i <= 4; i++) {
                      VmPushNumber(state, i);
                      VmRawSetIndex(state, 1, i);
                  }
                  EXPECT_EQ(VmGetTableCount(state, 1), 4);
                  VmPushString(state, "v");
                  // The run 1 to 4 gives a count of 4, so the new reference is 4 + 1 = 5. The
                  // minimum of 3 matters just for tables with fewer entries.
                  EXPECT_EQ(VmRef(state, 1), 5);
                  EXPECT_EQ(VmGetTableCount(state, -1), 5);  // now from the count table
                  VmPushString(state, "n");
                  VmRawGet(state, 1);
                  EXPECT_STREQ(VmToString(state, -1), "not a count");  // "n" untouched
                  VmSetTop(state, 1);
                  // A stored count wins over the entries: the table holds 1 to 5, yet 9 is what
                  // comes back.
                  VmSetTableCount(state, 1, 9);
                  EXPECT_EQ(VmGetTableCount(state, 1), 9);
                  // A table with a numeric "n" counts there.
                  VmNewTable(state);  // 2
                  VmPushString(state, "n");
                  VmPushNumber(state, 10);
                  VmRawSet(state, 2);
                  EXPECT_EQ(VmGetTableCount(state, 2), 10);
                  VmPushString(state, "w");
                  // The index is taken with the value still on the stack, so the table is at -2.
                  // Once VmRef has popped "w", the same table is at -1 for the VmUnref below.
                  EXPECT_EQ(VmRef(state, -2), 11);  // a relative table index
                  VmUnref(state, -1, 11);
                  VmPushString(state, "w2");
                  EXPECT_EQ(VmRef(state, 2), 11);
                  EXPECT_EQ(VmGetTop(state), 2);
                  // The count table has weak keys and is its own metatable.
                  GetCountTable(state);  // 3
                  // VmGetMetatable pushes the metatable as value 4, and the raw comparison with 3
                  // proves it is the same object. With weak keys, an entry here does not keep the
                  // table it counts alive.
                  EXPECT_EQ(VmGetMetatable(state, 3), 1);
                  EXPECT_EQ(VmRawEqual(state, 3, 4), 1);
                  VmPushString(state, "__mode");
                  VmRawGet(state, 3);
                  EXPECT_STREQ(VmToString(state, -1), "k");
                  VmSetTop(state, 0);
              }),
              0);
}

TEST_F(ApiTest, RegistryAccessors) {
    int marker = 0;
    EXPECT_EQ(Protected([&] {
                  // Entries that were not set read as 0, "" and a null pointer instead of raising
                  // an error.
                  EXPECT_EQ(GetRegistryNumber(state, VM_REG_BEGINLINE), 0);
                  EXPECT_STREQ(GetRegistryString(state, VM_REG_SCRIPT), "");
                  EXPECT_EQ(GetRegistryUserdata(state, VM_REG_APPLET), nullptr);
                  SetRegistryNumber(state, VM_REG_BEGINLINE, 17);
                  SetRegistryString(state, VM_REG_SCRIPT, ":none:");
                  SetRegistryUserdata(state, VM_REG_CLARGS, &marker);
                  EXPECT_EQ(GetRegistryNumber(state, VM_REG_BEGINLINE), 17);
                  EXPECT_STREQ(GetRegistryString(state, VM_REG_SCRIPT), ":none:");
                  EXPECT_EQ(GetRegistryUserdata(state, VM_REG_CLARGS), &marker);
                  EXPECT_STREQ(GetRegistryString(state, VM_REG_BEGINLINE), "17");  // a number's text
                  // Text that is no numeral reads as 0, so a caller cannot tell it from a missing
                  // entry or a real 0.
                  EXPECT_EQ(GetRegistryNumber(state, VM_REG_SCRIPT), 0);
                  EXPECT_EQ(VmGetTop(state), 0);  // balanced
                  VmPushString(state, VM_REG_SCRIPT);
                  VmRawGet(state, VM_REGISTRY_INDEX);
                  EXPECT_STREQ(VmToString(state, -1), ":none:");
                  VmSetTop(state, 0);
              }),
              0);
}

// The final report reads the script name on whatever stack an error left:
// here a frame that holds as many values as a frame may, up to the very
// last usable slot, where any push would raise ERR_STACK.
TEST_F(ApiTest, RegistryStringIsReadWithTheStackExactlyFull) {
    EXPECT_EQ(Protected([&] {
                  // Both values are stored while there is still room on the stack; from the fill
                  // loop on, just reads are possible.
                  SetRegistryString(state, VM_REG_SCRIPT, "game.hws");
                  SetRegistryNumber(state, VM_REG_BEGINLINE, 8);
                  ASSERT_EQ(VmCheckStack(state, VM_MAX_FRAME_VALUES), 1);
                  // The new size places stackLimit exactly VM_MAX_FRAME_VALUES above base, with
                  // VM_STACK_SPARE slots behind it. The frame limit and the end of the usable
                  // stack then coincide, which the two assertions after the loop confirm.
                  VmReallocStack(state, static_cast<int32_t>(state->base - state->stack) + VM_MAX_FRAME_VALUES +
                                            VM_STACK_SPARE);
                  while (state->top < state->stackLimit) VmSetNil(state->top++);
                  ASSERT_EQ(VmGetTop(state), VM_MAX_FRAME_VALUES);
                  ASSERT_EQ(VmCheckStack(state, 1), 0) << "no push is possible";
                  vlVmValue *top = state->top;
                  int32_t size = state->stackSize;
                  EXPECT_STREQ(GetRegistryString(state, VM_REG_SCRIPT), "game.hws");
                  EXPECT_STREQ(GetRegistryString(state, VM_REG_BEGINLINE), "8");
                  // A missing key must also be answered without a push, so the read cannot rely on
                  // putting the key on the stack.
                  EXPECT_STREQ(GetRegistryString(state, "never interned before"), "");
                  EXPECT_EQ(state->top, top);
                  EXPECT_EQ(state->stackSize, size);
                  VmSetTop(state, 0);
              }),
              0);
}

}  // namespace
