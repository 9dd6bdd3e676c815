// Stack manipulation, comparisons, pushes, concatenation, collector control
// and the checked-build guards of the stack interface.
#include <cstring>
#include <string>

#include "runtime/vm/tests/api_test_util.h"
#include "runtime/vm/vm_memory.h"

namespace {

using apitest::ApiTest;

// The frame as text: numbers by "%.14g", others by type name.
std::string Frame(vlVmState *s) {
    std::string out;
    // Walks from the bottom slot to the top, so the text reads in push order.
    for (int32_t i = 1; i <= VmGetTop(s); i++) {
        if (!out.empty()) out += ",";
        if (VmType(s, i) == VM_TNUMBER) {
            char text[VM_NUMBER_TEXT_SIZE];
            VmFormatNumber(VmToNumber(s, i), text);
            out += text;
        } else {
            // VM_TNONE is handled before the name table is indexed with the type.
            out += VmType(s, i) == VM_TNONE ? "none" : kVmTypeNames[VmType(s, i)];
        }
    }
    return out;
}

// Pushes 1 to n in order. On an empty frame each value then equals its own index, which the tests
// use to spot a misplaced slot.
void PushNumbers(vlVmState *s, int32_t n) {
    for (int32_t i = 1; i <= n; i++) VmPushNumber(s, i);
}

TEST_F(ApiTest, StackManipulation) {
    EXPECT_EQ(RunCommand([](vlVmState *s) {
                  EXPECT_EQ(VmGetTop(s), 3);
                  VmSetTop(s, -1);  // changes nothing
                  EXPECT_EQ(Frame(s), "1,2,3");
                  VmSetTop(s, 5);
                  EXPECT_EQ(Frame(s), "1,2,3,nil,nil");
                  // A negative argument names the slot that becomes the new top: with five values,
                  // -3 is slot 3.
                  VmSetTop(s, -3);  // pops two
                  EXPECT_EQ(Frame(s), "1,2,3");
                  VmPushCopy(s, 1);
                  EXPECT_EQ(Frame(s), "1,2,3,1");
                  // The top moves down into slot 2 and the values from there on shift up by one.
                  VmInsert(s, 2);
                  EXPECT_EQ(Frame(s), "1,1,2,3");
                  VmRemove(s, 1);
                  EXPECT_EQ(Frame(s), "1,2,3");
                  VmPushNumber(s, 9);
                  // The index is resolved while the 9 is still on the stack: in 1,2,3,9 slot -3 is
                  // the 2. Only then is the 9 popped.
                  VmReplace(s, -3);
                  EXPECT_EQ(Frame(s), "1,9,3");
                  VmPushNumber(s, 7);
                  VmInsert(s, -1);  // the top into the top: nothing moves
                  EXPECT_EQ(Frame(s), "1,9,3,7");
                  // Removing the top slot is a plain pop, since nothing lies above it to shift
                  // down.
                  VmRemove(s, -1);
                  EXPECT_EQ(Frame(s), "1,9,3");
                  VmSetTop(s, 0);  // empties the frame
                  EXPECT_EQ(VmGetTop(s), 0);
              },
              [](vlVmState *s) { PushNumbers(s, 3); }),
              0);
}

TEST_F(ApiTest, ReplaceIntoAnUpvalue) {
    EXPECT_EQ(RunCommand(
                  [](vlVmState *s) {
                      VmPushString(s, "new");
                      // The value moves out of the frame into the closure's upvalue, so the frame
                      // ends empty.
                      VmReplace(s, VmUpvalueIndex(1));
                      EXPECT_STREQ(VmToString(s, VmUpvalueIndex(1)), "new");
                      EXPECT_EQ(VmGetTop(s), 0);
                  },
                  nullptr, [](vlVmState *s) { VmPushString(s, "old"); }),
              0);
}

TEST_F(ApiTest, CheckStackLimitsTheFrameTo2048Values) {
    EXPECT_EQ(RunCommand([](vlVmState *s) {
                  // A request beyond the limit is answered with 0 and raises nothing.
                  EXPECT_EQ(VmCheckStack(s, 2049), 0);
                  const int32_t sizeBefore = s->stackSize;
                  EXPECT_EQ(VmCheckStack(s, 2048), 1);
                  // The check itself enlarges the stack. The pushes that follow rely on this, as
                  // VmPushNumber does not grow it.
                  EXPECT_GT(s->stackSize, sizeBefore);
                  PushNumbers(s, 2048);
                  EXPECT_EQ(VmGetTop(s), 2048);
                  EXPECT_EQ(VmToNumber(s, 2048), 2048);
                  // The limit counts values already in the frame: 2048 + 1 is too many, even
                  // though the request is for a single slot.
                  EXPECT_EQ(VmCheckStack(s, 1), 0);  // changes nothing
                  EXPECT_EQ(VmGetTop(s), 2048);
                  // Asking for no slots succeeds even in a full frame.
                  EXPECT_EQ(VmCheckStack(s, 0), 1);
              }),
              0);
}

TEST_F(ApiTest, PushValueGrowsTheStack) {
    EXPECT_EQ(RunCommand([](vlVmState *s) {
                  vlVmValue v;
                  VmSetNumber(&v, 4);
                  // No VmCheckStack comes first: unlike the plain pushes, VmPushValue has to make
                  // room itself.
                  for (int32_t i = 0; i < 500; i++) VmPushValue(s, &v);
                  EXPECT_EQ(VmGetTop(s), 500);
                  EXPECT_EQ(VmToNumber(s, 500), 4);
              }),
              0);
}

TEST_F(ApiTest, ResultsOfACommandAreItsPushes) {
    VmPushNativeClosure(state, apitest::CountArgs, 0);
    PushNumbers(state, 4);
    EXPECT_EQ(VmCall(state, 4, VM_MULTRET), 0);
    // CountArgs answers one more than its argument count, here 4 + 1. The single entry also shows
    // that the function and its arguments are gone from the frame.
    EXPECT_EQ(Frame(state), "5");
    VmSetTop(state, 0);
}

TEST_F(ApiTest, PushesOfEachKind) {
    EXPECT_EQ(RunCommand([](vlVmState *s) {
                  // A null text pushes nil, whereas null bytes with length 0, further down, push
                  // an empty string.
                  VmPushString(s, nullptr);
                  EXPECT_EQ(VmType(s, -1), VM_TNIL);
                  // The zero in the middle would end a C string after one character, so length and
                  // content are compared by count.
                  const char bytes[] = {'a', '\0', 'b'};
                  vlVmString *str = VmPushBytes(s, bytes, 3);
                  EXPECT_EQ(VmStringLength(s, -1), 3u);
                  EXPECT_EQ(std::memcmp(VmToString(s, -1), bytes, 3), 0);
                  EXPECT_EQ(str->length, 3u);
                  VmPushStringNoGc(s, "plain");
                  EXPECT_STREQ(VmToString(s, -1), "plain");
                  VmPushBytes(s, nullptr, 0);
                  EXPECT_STREQ(VmToString(s, -1), "");
                  void *payload = VmNewUserdata(s, 32);
                  // The reader returns the same address as the allocation, the start of the
                  // caller's 32 bytes.
                  EXPECT_EQ(VmToUserdata(s, -1), payload);
                  std::memset(payload, 0xAB, 32);
                  VmPushLightUserdata(s, payload);
                  EXPECT_EQ(VmToUserdata(s, -1), payload);
                  // Both hold the same address, so only the type can tell them apart.
                  EXPECT_EQ(VmRawEqual(s, -1, -2), 0);  // a light and a full userdata differ
              }),
              0);
}

TEST_F(ApiTest, NativeClosureTakesItsUpvaluesInOrder) {
    EXPECT_EQ(RunCommand([](vlVmState *s) {
                  PushNumbers(s, 3);
                  // The closure takes the three numbers off the stack and leaves only itself.
                  vlVmClosure *c = VmPushNativeClosure(s, apitest::CountArgs, 3);
                  EXPECT_EQ(VmGetTop(s), 1);
                  EXPECT_EQ(c->upvalueCount, 3);
                  // Upvalues of a native closure have the empty string as their name; a null
                  // result means that there is no such upvalue. On success the value is pushed as
                  // well.
                  EXPECT_STREQ(VmGetUpvalue(s, 1, 1), "");
                  EXPECT_EQ(VmToNumber(s, -1), 1);  // the deepest value is upvalue 1
                  VmSetTop(s, -2);
                  EXPECT_STREQ(VmGetUpvalue(s, 1, 3), "");
                  EXPECT_EQ(VmToNumber(s, -1), 3);
                  VmSetTop(s, -2);
                  // Upvalues run from 1 to 3, so 4 and 0 both miss. Neither call pushes anything,
                  // or the count of 1 after the store below would not hold.
                  EXPECT_EQ(VmGetUpvalue(s, 1, 4), nullptr);
                  EXPECT_EQ(VmGetUpvalue(s, 1, 0), nullptr);
                  VmPushNumber(s, 30);
                  // Storing pops the value, which brings the frame back to the closure alone.
                  EXPECT_STREQ(VmSetUpvalue(s, 1, 3), "");
                  EXPECT_EQ(VmGetTop(s), 1);
                  VmGetUpvalue(s, 1, 3);
                  EXPECT_EQ(VmToNumber(s, -1), 30);
                  VmSetTop(s, -2);
                  VmPushNumber(s, 0);
                  EXPECT_EQ(VmGetUpvalue(s, -1, 1), nullptr);  // not a function
                  EXPECT_EQ(VmSetUpvalue(s, -1, 1), nullptr);
                  EXPECT_EQ(VmGetTop(s), 2);                  // nothing popped
              }),
              0);
}

TEST_F(ApiTest, PushUpvaluesPushesAllAndLeavesRoom) {
    EXPECT_EQ(RunCommand(
                  [](vlVmState *s) {
                      // The result is the number of upvalues pushed, and they arrive in order,
                      // with upvalue 1 deepest.
                      EXPECT_EQ(VmPushUpvalues(s), 30);
                      EXPECT_EQ(VmGetTop(s), 30);
                      EXPECT_EQ(VmToNumber(s, 1), 1);
                      EXPECT_EQ(VmToNumber(s, 30), 30);
                      PushNumbers(s, 20);  // the free slots are there again
                      EXPECT_EQ(VmGetTop(s), 50);
                  },
                  nullptr,
                  [](vlVmState *s) {
                      // Room is requested first because plain pushes do not grow the stack.
                      ASSERT_EQ(VmCheckStack(s, 30), 1);
                      PushNumbers(s, 30);
                  }),
              0);
}

TEST_F(ApiTest, ConcatCounts) {
    EXPECT_EQ(RunCommand([](vlVmState *s) {
                  // Joining nothing still yields a value: an empty string is pushed.
                  VmConcat(s, 0);
                  EXPECT_EQ(VmGetTop(s), 1);
                  EXPECT_STREQ(VmToString(s, -1), "");
                  VmPushString(s, "x");
                  // A single value is left as it is; the count is 2 because the empty string from
                  // before still lies below it.
                  VmConcat(s, 1);
                  EXPECT_EQ(VmGetTop(s), 2);
                  EXPECT_STREQ(VmToString(s, -1), "x");
                  VmSetTop(s, 0);
                  VmPushString(s, "a");
                  VmPushNumber(s, 1.5);
                  VmPushNil(s);
                  VmPushString(s, "b");
                  // The number joins as its text and nil adds nothing: "a" + "1.5" + "" + "b".
                  VmConcat(s, 4);
                  EXPECT_EQ(VmGetTop(s), 1);
                  EXPECT_STREQ(VmToString(s, -1), "a1.5b");
              }),
              0);
    // A table without a metamethod cannot be joined; the raised error ends the command and comes
    // back as its code.
    EXPECT_EQ(RunCommand([](vlVmState *s) {
                  VmPushString(s, "a");
                  VmNewTable(s);
                  VmConcat(s, 2);
              }),
              ERR_CONCAT);
}

TEST_F(ApiTest, EqualityAndOrder) {
    // The comparisons leave the frame alone, so the slot numbers noted beside the pushes hold to
    // the end, where the count of nine confirms it.
    EXPECT_EQ(RunCommand([](vlVmState *s) {
                  VmPushNumber(s, 0);      // 1
                  VmPushNil(s);            // 2
                  VmPushString(s, "abc");  // 3
                  VmPushString(s, "ABD");  // 4
                  VmPushNumber(s, 5);      // 5
                  VmPushNil(s);            // 6
                  VmNewTable(s);           // 7
                  VmNewTable(s);           // 8
                  VmPushString(s, "ab");   // 9
                  EXPECT_EQ(VmEqual(s, 1, 2), 0);  // different types, no error
                  EXPECT_EQ(VmRawEqual(s, 1, 2), 0);
                  EXPECT_EQ(VmEqual(s, 2, 6), 1);
                  EXPECT_EQ(VmRawEqual(s, 2, 6), 1);
                  EXPECT_EQ(VmEqual(s, 3, 4), 0);
                  EXPECT_EQ(VmEqual(s, 3, 5), 0);
                  EXPECT_EQ(VmEqual(s, 7, 8), 0);
                  // Tables compare by identity: two empty ones differ, and one equals itself.
                  EXPECT_EQ(VmEqual(s, 7, 7), 1);
                  EXPECT_EQ(VmLessThan(s, 3, 4, 0), 1);  // abc < ABD without case
                  // By bytes, capital A (65) comes before small a (97), so the first character
                  // already decides.
                  EXPECT_EQ(VmLessThan(s, 3, 4, 1), 0);  // ABD sorts first by bytes
                  EXPECT_EQ(VmLessThan(s, 4, 3, 1), 1);
                  EXPECT_EQ(VmLessThan(s, 9, 3, 0), 1);  // a prefix is lower
                  EXPECT_EQ(VmLessThan(s, 3, 9, 0), 0);
                  EXPECT_EQ(VmLessThan(s, 2, 5, 1), 1);  // nil counts as 0 against a number
                  EXPECT_EQ(VmLessThan(s, 5, 2, 1), 0);
                  EXPECT_EQ(VmLessThan(s, 2, 6, 1), 0);
                  // Nil against a string is false both ways and raises nothing, while nil against
                  // a table raises, as the rows below show.
                  EXPECT_EQ(VmLessThan(s, 2, 3, 1), 0);
                  EXPECT_EQ(VmLessThan(s, 3, 2, 1), 0);
                  EXPECT_EQ(VmGetTop(s), 9);
              }),
              0);
    struct Raise {
        const char *name;
        void (*push)(vlVmState *);
        int32_t code;
    } raises[] = {
        {"NumberAgainstString",
         [](vlVmState *s) {
             // A string that looks like a number is not converted for ordering; the mix raises.
             VmPushNumber(s, 1);
             VmPushString(s, "2");
         },
         ERR_NUMSTRCMP},
        {"TablesWithoutMetamethod",
         [](vlVmState *s) {
             VmNewTable(s);
             VmNewTable(s);
         },
         ERR_WRONGOP},
        {"NilAgainstTable",
         [](vlVmState *s) {
             VmPushNil(s);
             VmNewTable(s);
         },
         ERR_WRONGOP},
    };
    for (const Raise &r : raises) {
        SCOPED_TRACE(r.name);
        // Every row gets a fresh command frame, so its two values are slots 1 and 2.
        EXPECT_EQ(RunCommand([&](vlVmState *s) {
                      r.push(s);
                      VmLessThan(s, 1, 2, 1);
                  }),
                  r.code);
    }
}

// __eq and __lt as native metamethods: both always answer "true".
int32_t AlwaysTrue(vlVmState *s) {
    // The number 1 counts as true; the returned 1 tells the caller that one result was pushed.
    VmPushNumber(s, 1);
    return 1;
}

TEST_F(ApiTest, MetamethodsOfEqualAndLessThan) {
    EXPECT_EQ(RunCommand([](vlVmState *s) {
                  VmNewTable(s);  // 1: the shared metatable
                  VmPushString(s, "__eq");
                  VmPushNativeClosure(s, AlwaysTrue, 0);
                  VmRawSet(s, 1);
                  VmPushString(s, "__lt");
                  VmPushNativeClosure(s, AlwaysTrue, 0);
                  VmRawSet(s, 1);
                  VmNewTable(s);  // 2
                  VmPushCopy(s, 1);
                  // Setting a metatable pops it, hence the copy: the shared one must stay in slot
                  // 1 for the second table.
                  EXPECT_EQ(VmSetMetatable(s, 2), 1);
                  VmNewTable(s);  // 3
                  VmPushCopy(s, 1);
                  VmSetMetatable(s, 3);
                  EXPECT_EQ(VmEqual(s, 2, 3), 1);
                  // The raw comparison ignores "__eq" and still sees two tables.
                  EXPECT_EQ(VmRawEqual(s, 2, 3), 0);
                  EXPECT_EQ(VmLessThan(s, 2, 3, 1), 1);
                  // The results of the metamethods were consumed by the comparisons and not left
                  // on the frame.
                  EXPECT_EQ(VmGetTop(s), 3);
              }),
              0);
}

int32_t gFinalised = 0;
int32_t CountFinalise(vlVmState *) {
    gFinalised++;
    return 0;
}

TEST_F(ApiTest, CollectorControl) {
    EXPECT_EQ(Protected([&] {
                  // The count is reported in whole units of 1024 bytes.
                  EXPECT_EQ(VmGetGcCount(state), state->global->bytesInUse / 1024);
                  VmSetGcThreshold(state, 5000);
                  EXPECT_EQ(VmGetGcThreshold(state), 5000u);
                  EXPECT_EQ(state->global->gcThreshold, 5000u * 1024u);
                  // The largest value that fits: 0x3FFFFF * 1024 = 0xFFFFFC00. One more would need
                  // 33 bits, so the next call is clamped to 0xFFFFFFFF instead of wrapping to 0.
                  VmSetGcThreshold(state, 0x3FFFFF);
                  EXPECT_EQ(state->global->gcThreshold, 0x3FFFFFu * 1024u);
                  VmSetGcThreshold(state, 0x400000);
                  EXPECT_EQ(state->global->gcThreshold, 0xFFFFFFFFu);
                  EXPECT_EQ(VmGetGcThreshold(state), 0xFFFFFFFFu / 1024);
                  // 0 collects at once: an unreachable userdata's finaliser runs.
                  gFinalised = 0;
                  VmNewUserdata(state, 8);
                  VmNewTable(state);
                  VmPushString(state, "__gc");
                  VmPushNativeClosure(state, CountFinalise, 0);
                  // With key and function on top, the metatable is at -3; once they are popped,
                  // the userdata is at -2 for the next call.
                  VmRawSet(state, -3);
                  VmSetMetatable(state, -2);
                  // Drops the last reference; before this the userdata was on the stack and could
                  // not be collected.
                  VmSetTop(state, 0);
                  VmSetGcThreshold(state, 0);
                  // The count is already 1 on return, so the finaliser ran inside the call that
                  // set the threshold.
                  EXPECT_EQ(gFinalised, 1);
                  VmPushString(state, "after");
                  EXPECT_STREQ(VmToString(state, -1), "after");
                  VmSetTop(state, 0);
              }),
              0);
}

TEST_F(ApiTest, CallsAndProtectedCalls) {
    // An error raised inside the called command comes back as the code; the
    // caller's frame is intact afterwards.
    EXPECT_EQ(RunCommand([](vlVmState *s) {
                  VmPushNumber(s, 77);
                  VmPushNativeClosure(s, [](vlVmState *t) -> int32_t { RaiseError(t, ERR_NUMEXPECTED); }, 0);
                  EXPECT_EQ(VmPCall(s, 0, 0, 0), ERR_NUMEXPECTED);
                  // Cuts the frame back to the one known value, whatever the failed call left
                  // above it.
                  VmSetTop(s, 1);
                  EXPECT_EQ(VmToNumber(s, 1), 77);
                  // A command that returns an error code: the code is the result.
                  VmPushNativeClosure(s, [](vlVmState *) -> int32_t { return 1100; }, 0);
                  EXPECT_EQ(VmPCall(s, 0, 0, 0), 1100);
                  VmSetTop(s, 1);
                  VmPushNativeClosure(s, [](vlVmState *) -> int32_t { return 1100; }, 0);
                  // The unprotected call hands back a returned code as well, and leaves no trace
                  // on the frame.
                  EXPECT_EQ(VmCall(s, 0, 0), 1100);
                  EXPECT_EQ(VmGetTop(s), 1);
                  // Fixed result counts are filled with nil.
                  VmPushNativeClosure(s, apitest::CountArgs, 0);
                  VmPushNumber(s, 0);
                  EXPECT_EQ(VmCall(s, 1, 3), 0);
                  // One argument makes CountArgs answer 2, and the other two of the three
                  // requested results become nil.
                  EXPECT_EQ(Frame(s), "77,2,nil,nil");
              }),
              0);
}

#ifdef VL_CHECKED_BUILD
// A native that pushes past its free slots is stopped, not left to overrun.
TEST(ApiGuardDeathTest, PushPastTheFreeSlotsIsCaught) {
    // This style runs the death test in a freshly started process, not just a forked copy.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            vlVmState *s = VmOpen();
            VmPushNativeClosure(s, [](vlVmState *t) -> int32_t {
                // The loop runs through the limit itself, so it makes exactly one push too many.
                for (int32_t i = 0; i <= VM_NATIVE_FREE_SLOTS; i++) VmPushNumber(t, i);
                return 0;
            }, 0);
            VmPCall(s, 0, 0, 0);
        },
        "push past the frame's free slots");
}

TEST(ApiGuardDeathTest, WritesToIndicesThatNameNothingAreCaught) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            vlVmState *s = VmOpen();
            VmPushNumber(s, 1);
            VmReplace(s, 5);
        },
        "VmReplace of an invalid index");
    EXPECT_DEATH(
        {
            vlVmState *s = VmOpen();
            VmRawGet(s, VM_GLOBALS_INDEX - 1);
        },
        "VmRawGet");
    // One slot above the allowance is enough to trip the guard.
    EXPECT_DEATH(
        {
            vlVmState *s = VmOpen();
            VmSetTop(s, VM_NATIVE_FREE_SLOTS + 1);
        },
        "VmSetTop above the frame's limit");
}
#endif

#ifndef VL_CHECKED_BUILD
// Other builds let a push past the frame's free slots go on while the stack
// has room (they are unused slots of the block), and raise ERR_STACK at the
// block's last usable slot instead of writing past it.
TEST_F(ApiTest, PushesPastTheStackRaiseStackOverflow) {
    const int32_t size = state->stackSize;
    // The command never reaches its end: one of the pushes raises, and the code comes back through
    // the protected call.
    EXPECT_EQ(RunCommand([](vlVmState *s) { PushNumbers(s, 10000); }), ERR_STACK);
    EXPECT_EQ(state->stackSize, size) << "pushes never grow the stack";
    // The values pushed before the error are discarded with the failed frame.
    EXPECT_EQ(VmGetTop(state), 0);
    // The machine goes on working.
    EXPECT_EQ(RunCommand([](vlVmState *s) {
                  // Fills the whole allowance again to show that the overflow cost the next frame
                  // none of its slots.
                  PushNumbers(s, VM_NATIVE_FREE_SLOTS);
                  EXPECT_EQ(VmGetTop(s), VM_NATIVE_FREE_SLOTS);
              }),
              0);
}
#endif

TEST_F(ApiTest, TwentyPushesFitTheFreeSlots) {
    EXPECT_EQ(RunCommand([](vlVmState *s) {
                  // The boundary case, which must work without VmCheckStack and in every kind of
                  // build.
                  PushNumbers(s, VM_NATIVE_FREE_SLOTS);
                  EXPECT_EQ(VmGetTop(s), VM_NATIVE_FREE_SLOTS);
              }),
              0);
}

}  // namespace
