// Readers and type tests over every kind of index (arguments, relative
// indices, upvalues, the registry and globals pseudo-indices, indices that
// name nothing) and every type of value.
#include <cmath>
#include <cstring>

#include "runtime/vm/tests/api_test_util.h"

namespace {

using apitest::ApiTest;
using apitest::ValueKind;

// Checks what each reader reports for a value, whatever kind of index names it. The parameterised
// test crosses the rows of kExpect with three places, an argument, a relative index and an
// upvalue, and sends each pair through CheckReaders inside a running command. Separate tests cover
// the registry and globals pseudo-indices, indices that name nothing, and the number syntax
// accepted in strings. VmToString may change the slot it reads, so the readers that depend on the
// original type have to run before it.
struct Expect {
    ValueKind kind;
    int32_t type;
    int32_t isNumber, isString, isNative, isUserdata;
    double number;
    int32_t boolean;
    const char *text;  // VmToString, NULL for none
    bool pointer;      // VmToPointer is not NULL
};

// Nil is the odd row: it passes as a number with value 0 and converts to the empty string, yet
// VmIsString denies it. Booleans get neither conversion, so true still reads as number 0.
const Expect kExpect[] = {
    {apitest::kNil, VM_TNIL, 1, 0, 0, 0, 0, 0, "", false},
    {apitest::kFalse, VM_TBOOLEAN, 0, 0, 0, 0, 0, 0, nullptr, false},
    {apitest::kTrue, VM_TBOOLEAN, 0, 0, 0, 0, 0, 1, nullptr, false},
    {apitest::kLight, VM_TLIGHTUSERDATA, 0, 0, 0, 1, 0, 1, nullptr, true},
    {apitest::kNumber, VM_TNUMBER, 1, 1, 0, 0, 12.5, 1, "12.5", false},
    {apitest::kNumericString, VM_TSTRING, 1, 1, 0, 0, 42, 1, "42  ", false},
    {apitest::kHexString, VM_TSTRING, 1, 1, 0, 0, 31, 1, "$1F", false},
    {apitest::kText, VM_TSTRING, 0, 1, 0, 0, 0, 1, "abc", false},
    {apitest::kTable, VM_TTABLE, 0, 0, 0, 0, 0, 1, nullptr, true},
    {apitest::kNative, VM_TFUNCTION, 0, 0, 1, 0, 0, 1, nullptr, true},
    {apitest::kUserdata, VM_TUSERDATA, 0, 0, 0, 1, 0, 1, nullptr, true},
};

enum IndexKind { kArgument, kRelative, kUpvalue };
// Indexed by IndexKind, so the order must follow the enum.
const char *const kIndexNames[] = {"argument", "relative", "upvalue"};

struct Case {
    IndexKind where;
    Expect expect;
};

// GoogleTest finds this by overload and uses it to print the parameter, for example "upvalue/kind"
// and the kind's number.
void PrintTo(const Case &c, std::ostream *os) { *os << kIndexNames[c.where] << "/kind" << int(c.expect.kind); }

class IndexTest : public ApiTest, public ::testing::WithParamInterface<Case> {};

// Every reader on the value at one index; the in-place conversion of
// VmToString last, then the slot is checked to hold the string.
void CheckReaders(vlVmState *state, int32_t index, const Expect &e) {
    EXPECT_EQ(VmType(state, index), e.type);
    EXPECT_EQ(VmIsNumber(state, index), e.isNumber);
    EXPECT_EQ(VmIsString(state, index), e.isString);
    EXPECT_EQ(VmIsNativeFunction(state, index), e.isNative);
    EXPECT_EQ(VmIsUserdata(state, index), e.isUserdata);
    EXPECT_EQ(VmToNumber(state, index), e.number);
    EXPECT_EQ(VmToBoolean(state, index), e.boolean);
    EXPECT_EQ(VmToPointer(state, index) != nullptr, e.pointer);
    EXPECT_EQ(VmToNativeFunction(state, index) != nullptr, e.isNative == 1);
    EXPECT_EQ(VmToUserdata(state, index) != nullptr, e.isUserdata == 1);
    EXPECT_EQ(VmToThread(state, index), nullptr);
    // A value equals itself unless it is NaN; no row holds one, so 1 is expected throughout.
    EXPECT_EQ(VmRawEqual(state, index, index), e.kind != apitest::kNumber || !std::isnan(e.number));
    const char *text = VmToString(state, index);
    if (e.text == nullptr) {
        EXPECT_EQ(text, nullptr);
        // With no text the length is 0 and, as the next check shows, the failed conversion leaves
        // the type alone.
        EXPECT_EQ(VmStringLength(state, index), 0u);
        EXPECT_EQ(VmType(state, index), e.type);
    } else {
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, e.text);
        // Trailing blanks count: "42  " keeps its length of 4 although it reads as the number 42.
        EXPECT_EQ(VmStringLength(state, index), std::strlen(e.text));
        EXPECT_EQ(VmType(state, index), VM_TSTRING);  // numbers and nil were converted in place
    }
}

TEST_P(IndexTest, ReadersSeeTheValue) {
    const Case c = GetParam();
    int32_t code = 0;
    switch (c.where) {
        case kArgument:
            // The value is the middle one of three arguments, so an index off by one lands on 1 or
            // 3 instead.
            code = RunCommand([&](vlVmState *s) { CheckReaders(s, 2, c.expect); },
                              [&](vlVmState *s) {
                                  VmPushNumber(s, 1);
                                  apitest::PushKind(s, c.expect.kind);
                                  VmPushNumber(s, 3);
                              });
            break;
        case kRelative:
            code = RunCommand([&](vlVmState *s) {
                apitest::PushKind(s, c.expect.kind);
                VmPushString(s, "above");
                // "above" lies on top at -1, which puts the tested value at -2.
                CheckReaders(s, -2, c.expect);
                // Still the two pushed values: the conversion wrote into the slot and pushed
                // nothing.
                EXPECT_EQ(VmGetTop(s), 2);
            });
            break;
        case kUpvalue:
            // The second callback would push arguments and is left out; the third pushes the
            // upvalues, with the tested value as number 2.
            code = RunCommand([&](vlVmState *s) { CheckReaders(s, VmUpvalueIndex(2), c.expect); }, nullptr,
                              [&](vlVmState *s) {
                                  VmPushNumber(s, 1);
                                  apitest::PushKind(s, c.expect.kind);
                              });
            break;
    }
    EXPECT_EQ(code, 0);
}

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    // Three places times eleven rows give 33 cases.
    for (IndexKind where : {kArgument, kRelative, kUpvalue})
        for (const Expect &e : kExpect) cases.push_back({where, e});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Api, IndexTest, ::testing::ValuesIn(AllCases()));

TEST_F(ApiTest, RegistryAndGlobalsPseudoIndicesAreTheirTables) {
    EXPECT_EQ(RunCommand([&](vlVmState *s) {
                  EXPECT_EQ(VmType(s, VM_REGISTRY_INDEX), VM_TTABLE);
                  EXPECT_EQ(VmType(s, VM_GLOBALS_INDEX), VM_TTABLE);
                  EXPECT_EQ(VmToPointer(s, VM_REGISTRY_INDEX), s->global->registry.value.object);
                  EXPECT_EQ(VmToPointer(s, VM_GLOBALS_INDEX), s->globals.value.object);
                  EXPECT_EQ(VmRawEqual(s, VM_REGISTRY_INDEX, VM_GLOBALS_INDEX), 0);
                  // A global set through the pseudo-index is a global.
                  VmPushString(s, "g");
                  VmPushNumber(s, 5);
                  VmSetTable(s, VM_GLOBALS_INDEX);
                  VmPushString(s, "g");
                  // The key on top is replaced by the value found, which is then read at -1.
                  VmRawGet(s, VM_GLOBALS_INDEX);
                  EXPECT_EQ(VmToNumber(s, -1), 5);
                  // Replacing the globals index sets the state's globals table.
                  VmNewTable(s);
                  // The address is taken now because VmReplace pops the table; afterwards only the
                  // pseudo-index can name it.
                  const void *fresh = VmToPointer(s, -1);
                  VmReplace(s, VM_GLOBALS_INDEX);
                  EXPECT_EQ(VmToPointer(s, VM_GLOBALS_INDEX), fresh);
              }),
              0);
}

TEST_F(ApiTest, IndicesThatNameNothingReadAsNone) {
    EXPECT_EQ(RunCommand(
                  [&](vlVmState *s) {
                      // The frame holds two arguments and the closure one upvalue, so 3, -3 and
                      // upvalue 2 are the nearest misses on each side; the others lie further out,
                      // and 0 is no slot at all.
                      const int32_t none[] = {0, 3, 100, -3, -9999, VmUpvalueIndex(2), VmUpvalueIndex(200)};
                      for (int32_t index : none) {
                          SCOPED_TRACE(index);
                          EXPECT_EQ(VmType(s, index), VM_TNONE);
                          EXPECT_EQ(VmIsNumber(s, index), 0);
                          EXPECT_EQ(VmIsString(s, index), 0);
                          EXPECT_EQ(VmIsUserdata(s, index), 0);
                          EXPECT_EQ(VmToNumber(s, index), 0);
                          EXPECT_EQ(VmToBoolean(s, index), 0);
                          EXPECT_EQ(VmToString(s, index), nullptr);
                          EXPECT_EQ(VmStringLength(s, index), 0u);
                          EXPECT_EQ(VmToPointer(s, index), nullptr);
                          EXPECT_EQ(VmRawEqual(s, index, 1), 0);
                          // An index that names nothing is not even equal to itself, unlike a real
                          // nil.
                          EXPECT_EQ(VmEqual(s, index, index), 0);
                          EXPECT_EQ(VmLessThan(s, index, 1, 1), 0);
                          EXPECT_EQ(VmGetMetatable(s, index), 0);
                          // Checked on every round, so no reader, VmGetMetatable included, may
                          // leave a value behind for a bad index.
                          EXPECT_EQ(VmGetTop(s), 2);
                      }
                      // The one real upvalue still resolves, which shows that the misses above
                      // come from the index and not from the closure.
                      EXPECT_EQ(VmType(s, VmUpvalueIndex(1)), VM_TSTRING);
                  },
                  [](vlVmState *s) {
                      VmPushNumber(s, 1);
                      VmPushNumber(s, 2);
                  },
                  [](vlVmState *s) { VmPushString(s, "only"); }),
              0);
}

TEST_F(ApiTest, UpvalueIndexOutsideANativeClosureIsNone) {
    EXPECT_EQ(Protected([&] {
                  // The body is not run as a command here, so there is no native closure whose
                  // upvalues could be named.
                  EXPECT_EQ(VmType(state, VmUpvalueIndex(1)), VM_TNONE);
                  EXPECT_EQ(VmPushUpvalues(state), 0);
              }),
              0);
}

TEST_F(ApiTest, NumericStringRulesOfIsNumber) {
    struct Row {
        const char *text;
        // Blanks are allowed around the number but not after its sign, and any other trailing
        // character rejects the whole text. "$1F" is hexadecimal: 1 * 16 + 15 = 31.
        int32_t isNumber;
        double value;
    } rows[] = {{"$1F", 1, 31}, {"0x10", 1, 16}, {"12  ", 1, 12}, {"  7", 1, 7}, {"1e3", 1, 1000},
                {"12a", 0, 0},  {"", 0, 0},      {"abc", 0, 0},   {"- 1", 0, 0}};
    EXPECT_EQ(Protected([&] {
                  for (const Row &r : rows) {
                      SCOPED_TRACE(r.text);
                      VmPushString(state, r.text);
                      EXPECT_EQ(VmIsNumber(state, -1), r.isNumber);
                      EXPECT_EQ(VmToNumber(state, -1), r.value);
                      EXPECT_EQ(VmType(state, -1), VM_TSTRING);  // the slot is not changed
                      // Pops one value, so each row starts from the same frame.
                      VmSetTop(state, -2);
                  }
              }),
              0);
}

}  // namespace
