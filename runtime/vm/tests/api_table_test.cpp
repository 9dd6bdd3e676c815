// Tables, metatables and environments through the stack interface.
#include <set>
#include <string>

#include "runtime/vm/tests/api_test_util.h"
#include "tools/vlasm/src/vlasm_run.h"

namespace {

using apitest::ApiTest;

// Drives table reads and writes, key traversal, metatables, function environments and upvalues
// through stack indices. A test body runs as a native command through RunCommand, which turns a
// raised error into a return code that the test compares with 0 or the expected error. The native
// functions here serve as metamethods, and the counter records how often the reading one ran. The
// last two tests first run assembler text on the same machine, which leaves a global function for
// the body to fetch.
int32_t gIndexCalls = 0;

// __index: returns the key twice concatenated.
int32_t IndexTwice(vlVmState *s) {
    gIndexCalls++;
    // The handler gets the table at 1 and the key at 2. Two copies of the key are joined into one
    // string on top, and the return count of 1 hands it back: "ab" gives "abab".
    VmPushCopy(s, 2);
    VmPushCopy(s, 2);
    VmConcat(s, 2);
    return 1;
}

// __newindex: stores key .. "!" = value with a raw set.
int32_t NewIndexBang(vlVmState *s) {
    VmPushCopy(s, 2);
    VmPushString(s, "!");
    VmConcat(s, 2);
    VmPushCopy(s, 3);
    // The write has to be raw: "k!" is absent too, so an ordinary set would call this handler
    // again for "k!", then for "k!!", without end.
    VmRawSet(s, 1);
    return 0;
}

// __newindex that fails with a command error code.
int32_t NewIndexFails(vlVmState *) { return 1100; }

TEST_F(ApiTest, GetAndSetHonourMetamethodsRawOnesDoNot) {
    // The counter is a global, so it is cleared to keep the final count independent of earlier
    // runs in the same process.
    gIndexCalls = 0;
    EXPECT_EQ(RunCommand([](vlVmState *s) {
                  VmNewTable(s);  // 1: t
                  VmNewTable(s);  // 2: its metatable
                  VmPushString(s, "__index");
                  VmPushNativeClosure(s, IndexTwice, 0);
                  VmRawSet(s, 2);
                  VmPushString(s, "__newindex");
                  VmPushNativeClosure(s, NewIndexBang, 0);
                  VmRawSet(s, 2);
                  // VmSetMetatable pops what it sets, so a copy is passed and slot 2 keeps the
                  // metatable. The later cuts to two slots count on this layout.
                  VmPushCopy(s, 2);
                  VmSetMetatable(s, 1);

                  VmPushString(s, "ab");
                  // "ab" is absent, so the lookup ends in IndexTwice, and the result takes the
                  // place of the key on top.
                  VmGetTable(s, 1);
                  EXPECT_STREQ(VmToString(s, -1), "abab");
                  VmSetTop(s, 2);
                  VmPushString(s, "ab");
                  VmRawGet(s, 1);
                  EXPECT_EQ(VmType(s, -1), VM_TNIL);
                  VmSetTop(s, 2);

                  VmPushString(s, "k");
                  VmPushNumber(s, 5);
                  VmSetTable(s, 1);  // goes to "k!"
                  EXPECT_EQ(VmGetTop(s), 2);
                  VmPushString(s, "k!");
                  VmRawGet(s, 1);
                  EXPECT_EQ(VmToNumber(s, -1), 5);
                  VmSetTop(s, 2);
                  VmPushString(s, "k");
                  VmPushNumber(s, 6);
                  // Stores "k" itself past the handler; the ordinary set above had created "k!"
                  // instead.
                  VmRawSet(s, 1);
                  VmPushString(s, "k");
                  VmGetTable(s, 1);  // present: no __index call
                  EXPECT_EQ(VmToNumber(s, -1), 6);
                  VmSetTop(s, 2);

                  VmPushNumber(s, 11);
                  VmRawSetIndex(s, 1, 7);
                  VmRawGetIndex(s, 1, 7);
                  EXPECT_EQ(VmToNumber(s, -1), 11);
                  VmRawGetIndex(s, 1, 8);
                  EXPECT_EQ(VmType(s, -1), VM_TNIL);
                  // VmRawSetIndex popped the 11, and the two reads pushed one value each, nil
                  // included: 2 + 2 = 4.
                  EXPECT_EQ(VmGetTop(s), 4);
              }),
              0);
    // Counts the one ordinary lookup of "ab"; the raw reads and the read of the present "k" did
    // not reach the handler.
    EXPECT_EQ(gIndexCalls, 1);
}

TEST_F(ApiTest, ErrorsOfTableOperations) {
    EXPECT_EQ(RunCommand([](vlVmState *s) {
                  VmNewTable(s);
                  // 0.0 / 0.0 is NaN, which is unequal to itself, so an entry under it could not
                  // be found again; the raw set refuses it as a key.
                  VmPushNumber(s, 0.0 / 0.0);
                  VmPushNumber(s, 1);
                  VmRawSet(s, 1);
              }),
              ERR_TABLEINDEX);
    EXPECT_EQ(RunCommand([](vlVmState *s) {
                  VmPushNumber(s, 3);
                  VmPushString(s, "k");
                  VmGetTable(s, 1);  // a number cannot be indexed
              }),
              ERR_TABLEDECLA);
    EXPECT_EQ(RunCommand([](vlVmState *s) {
                  VmNewTable(s);
                  VmNewTable(s);
                  VmPushString(s, "__newindex");
                  VmPushNativeClosure(s, NewIndexFails, 0);
                  VmRawSet(s, 2);
                  VmSetMetatable(s, 1);
                  VmPushString(s, "k");
                  VmPushNumber(s, 1);
                  // The handler's 1100 is not taken as a count of results: it leaves VmSetTable as
                  // an error and reaches the protected call unchanged.
                  VmSetTable(s, 1);
              }),
              1100);
}

TEST_F(ApiTest, NextVisitsEveryEntryOnce) {
    EXPECT_EQ(RunCommand([](vlVmState *s) {
                  VmNewTable(s);
                  for (int32_t i = 1; i <= 5; i++) {
                      VmPushNumber(s, i * 10);
                      VmRawSetIndex(s, 1, i);
                  }
                  const char *names[] = {"a", "b", "c"};
                  for (const char *n : names) {
                      VmPushString(s, n);
                      VmPushString(s, n);
                      VmRawSet(s, 1);
                  }
                  std::set<std::string> seen;
                  // A nil key starts the walk. A successful VmNext swaps the key on top for the
                  // next key at -2 and its value at -1.
                  VmPushNil(s);
                  while (VmNext(s, 1)) {
                      // A number key is formatted outside the stack, so its slot still holds a
                      // number for the next VmNext. The int cast makes it "1" and not "1.000000".
                      std::string key = VmType(s, -2) == VM_TNUMBER ? std::to_string(int(VmToNumber(s, -2)))
                                                                     : std::string(VmToString(s, -2));
                      EXPECT_TRUE(seen.insert(key).second) << key;
                      VmSetTop(s, -2);  // keep the key
                  }
                  EXPECT_EQ(VmGetTop(s), 1);  // the last key was popped
                  // Comparing sets leaves the visiting order open.
                  EXPECT_EQ(seen, (std::set<std::string>{"1", "2", "3", "4", "5", "a", "b", "c"}));
                  VmNewTable(s);
                  VmPushNil(s);
                  // On an empty table the first step ends the walk: the nil is popped and nothing
                  // is pushed, so the two tables remain.
                  EXPECT_EQ(VmNext(s, 2), 0);
                  EXPECT_EQ(VmGetTop(s), 2);
              }),
              0);
    EXPECT_EQ(RunCommand([](vlVmState *s) {
                  VmNewTable(s);
                  VmPushString(s, "stranger");
                  // A key the table does not hold gives no place to continue from, so this is an
                  // error and not the end of the walk.
                  VmNext(s, 1);
              }),
              ERR_INVNEXTKEY);
}

TEST_F(ApiTest, MetatablesOfTablesAndUserdata) {
    EXPECT_EQ(RunCommand([](vlVmState *s) {
                  VmNewTable(s);  // 1
                  EXPECT_EQ(VmGetMetatable(s, 1), 0);  // the default metatable
                  EXPECT_EQ(VmGetTop(s), 1);
                  VmNewTable(s);  // 2
                  // Setting pops the metatable, so a copy is handed over and slot 2 stays
                  // available for the comparison and for the userdata below.
                  VmPushCopy(s, 2);
                  EXPECT_EQ(VmSetMetatable(s, 1), 1);
                  EXPECT_EQ(VmGetMetatable(s, 1), 1);
                  EXPECT_EQ(VmRawEqual(s, -1, 2), 1);
                  VmSetTop(s, 2);
                  VmPushNil(s);  // back to the default
                  EXPECT_EQ(VmSetMetatable(s, 1), 1);
                  EXPECT_EQ(VmGetMetatable(s, 1), 0);
                  VmNewUserdata(s, 4);  // 3
                  VmPushCopy(s, 2);
                  EXPECT_EQ(VmSetMetatable(s, 3), 1);
                  EXPECT_EQ(VmGetMetatable(s, 3), 1);
                  VmSetTop(s, 3);
                  VmPushNumber(s, 1);  // 4
                  VmPushCopy(s, 2);
                  EXPECT_EQ(VmSetMetatable(s, 4), 0);  // a number has none: popped anyway
                  EXPECT_EQ(VmGetTop(s), 4);
                  EXPECT_EQ(VmGetMetatable(s, 4), 0);
              }),
              0);
}

TEST_F(ApiTest, FunctionEnvironments) {
    // A script function made by the assembler: its environment is the
    // globals table until it is set.
    ASSERT_EQ(VlasmRunText(state, "CLOSURE 0 0\nSETGLOBAL 0 \"f\"\nRETURN 0 1\n.function f\nRETURN 0 1\n.end\n",
                           nullptr),
              0);
    EXPECT_EQ(RunCommand([](vlVmState *s) {
                  VmPushString(s, "f");
                  VmGetTable(s, VM_GLOBALS_INDEX);  // 1: the script function
                  // A failed ASSERT returns from this lambda alone, so RunCommand would still
                  // finish normally.
                  ASSERT_EQ(VmType(s, 1), VM_TFUNCTION);
                  EXPECT_EQ(VmIsNativeFunction(s, 1), 0);
                  VmGetFunctionEnv(s, 1);
                  EXPECT_EQ(VmRawEqual(s, -1, VM_GLOBALS_INDEX), 1);
                  VmSetTop(s, 1);
                  VmNewTable(s);
                  // Setting pops the table, so its address is kept to recognise it afterwards.
                  const void *env = VmToPointer(s, -1);
                  EXPECT_EQ(VmSetFunctionEnv(s, 1), 1);
                  VmGetFunctionEnv(s, 1);
                  EXPECT_EQ(VmToPointer(s, -1), env);
                  VmSetTop(s, 1);
                  // Native functions and other values: the globals, and no setting.
                  VmPushNativeClosure(s, apitest::CountArgs, 0);  // 2
                  VmGetFunctionEnv(s, 2);
                  EXPECT_EQ(VmRawEqual(s, -1, VM_GLOBALS_INDEX), 1);
                  VmSetTop(s, 2);
                  VmNewTable(s);
                  // A refused set returns 0 but still pops the table, so the stack height is the
                  // same on success and refusal.
                  EXPECT_EQ(VmSetFunctionEnv(s, 2), 0);
                  EXPECT_EQ(VmGetTop(s), 2);
                  VmPushNumber(s, 1);
                  EXPECT_EQ(VmSetFunctionEnv(s, 1), 0);  // not a table
                  EXPECT_EQ(VmGetTop(s), 2);
              }),
              0);
}

TEST_F(ApiTest, UpvaluesOfAScriptClosureByName) {
    // The main chunk loads 5 into register 0 and makes the closure; the MOVE after CLOSURE names
    // register 0 as the captured variable. The chunk has returned before the body runs, so the
    // closure keeps the variable beyond its frame.
    ASSERT_EQ(VlasmRunText(state,
                           "LOADK 0 #5\nCLOSURE 1 0\nMOVE 0 0\nSETGLOBAL 1 \"get\"\nRETURN 0 1\n"
                           ".function get\n.upvalues 1\n.upvalname x\nGETUPVAL 0 0\nRETURN 0 2\n.end\n",
                           nullptr),
              0);
    EXPECT_EQ(RunCommand([](vlVmState *s) {
                  VmPushString(s, "get");
                  VmGetTable(s, VM_GLOBALS_INDEX);  // 1
                  // Upvalues count from 1. The call returns the name and pushes the value.
                  EXPECT_STREQ(VmGetUpvalue(s, 1, 1), "x");
                  EXPECT_EQ(VmToNumber(s, -1), 5);
                  VmSetTop(s, 1);
                  // One past the last upvalue gives null and pushes nothing, which the height of 1
                  // after the set below confirms.
                  EXPECT_EQ(VmGetUpvalue(s, 1, 2), nullptr);
                  VmPushNumber(s, 8);
                  EXPECT_STREQ(VmSetUpvalue(s, 1, 1), "x");
                  EXPECT_EQ(VmGetTop(s), 1);
                  VmPushCopy(s, 1);
                  EXPECT_EQ(VmCall(s, 0, 1), 0);
                  // The 8 shows that the set changed the variable the closure itself reads, not a
                  // copy of it.
                  EXPECT_EQ(VmToNumber(s, -1), 8);
              }),
              0);
}

}  // namespace
