// The argument, field and callback readers over a table of argument cases,
// the type checks, and what the readers cost in allocations.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "runtime/vm/tests/api_test_util.h"
#include "runtime/vm/vm_memory.h"

namespace {

using apitest::ApiTest;

// Runs the argument readers over a table of sample values and compares their results and error
// codes with the table's expectations. The fixture pushes a case's value as argument 2 of a native
// command and returns the code of the protected call. Reader lambdas capture the test's locals by
// reference, so values read inside the command can be checked after it. The GetArg and CheckField
// readers fail by raising an error that ends the command, while the callback readers report
// through an out parameter. Two tests outside the table cover type checks and allocation.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// One sample value with what the readers should make of it. An expected number or text has meaning
// just where its flag is true; the other rows carry 0 or null there.
struct ArgCase {
    const char *name;
    void (*push)(vlVmState *);  // NULL: the argument is absent
    bool numberOk;
    double number;
    // Kept as a 32-bit pattern because large positive values wrap: 4294967301 gives 5, its low 32
    // bits. Values below the int32 range do not wrap: -2147483649 gives 0x80000000, though its low
    // bits would be 0x7FFFFFFF.
    uint32_t bits;        // what the integer readers give
    bool stringOk;
    const char *text;     // what the string readers give
};

// GoogleTest finds this overload by the argument's type and shows the case name in its output
// instead of the raw bytes of the struct.
void PrintTo(const ArgCase &c, std::ostream *os) { *os << c.name; }

// The lambda captures nothing, so it converts to the plain function pointer in the tables. The
// argument must therefore be a constant or a namespace-scope name such as kNaN, not a local
// variable.
#define PUSH_NUMBER(x) [](vlVmState *s) { VmPushNumber(s, (x)); }
#define PUSH_STRING(x) [](vlVmState *s) { VmPushString(s, (x)); }

// Absent and nil are separate cases: a missing argument fails in the required readers, while nil
// reads as 0 and as the empty string. "abc" passes as a string but not as a number, and tables and
// booleans fail as both.
const ArgCase kArgCases[] = {
    {"Absent", nullptr, false, 0, 0, false, nullptr},
    {"Nil", [](vlVmState *s) { VmPushNil(s); }, true, 0, 0, true, ""},
    {"Seven", PUSH_NUMBER(7), true, 7, 7, true, "7"},
    {"TwelveAndAHalf", PUSH_NUMBER(12.5), true, 12.5, 12, true, "12.5"},
    {"NumericString", PUSH_STRING("12"), true, 12, 12, true, "12"},
    {"DollarHexString", PUSH_STRING("$FF"), true, 255, 255, true, "$FF"},
    {"BlanksAroundNumber", PUSH_STRING(" 3.5  "), true, 3.5, 3, true, " 3.5  "},
    {"Text", PUSH_STRING("abc"), false, 0, 0, true, "abc"},
    {"MinusOnePointNine", PUSH_NUMBER(-1.9), true, -1.9, 0xFFFFFFFFu, true, "-1.9"},
    {"ThreePointNine", PUSH_NUMBER(3.9), true, 3.9, 3, true, "3.9"},
    {"AllOnesWord", PUSH_NUMBER(4294967295.0), true, 4294967295.0, 0xFFFFFFFFu, true, "4294967295"},
    {"TwoToThe31", PUSH_NUMBER(2147483648.0), true, 2147483648.0, 0x80000000u, true, "2147483648"},
    {"TwoToThe32PlusFive", PUSH_NUMBER(4294967301.0), true, 4294967301.0, 5, true, "4294967301"},
    {"BelowInt32", PUSH_NUMBER(-2147483649.0), true, -2147483649.0, 0x80000000u, true, "-2147483649"},
    {"Huge", PUSH_NUMBER(1e20), true, 1e20, 0, true, "1e+20"},
    {"NaN", PUSH_NUMBER(kNaN), true, kNaN, 0x80000000u, true, "nan"},
    {"Infinity", PUSH_NUMBER(kInf), true, kInf, 0, true, "inf"},
    {"MinusInfinity", PUSH_NUMBER(-kInf), true, -kInf, 0x80000000u, true, "-inf"},
    {"Table", [](vlVmState *s) { VmNewTable(s); }, false, 0, 0, false, nullptr},
    {"Boolean",
     [](vlVmState *s) {
         vlVmValue b;
         VmSetBoolean(&b, 1);
         VmPushValue(s, &b);
     },
     false, 0, 0, false, nullptr},
};

class ArgReaderTest : public ApiTest, public ::testing::WithParamInterface<ArgCase> {
  protected:
    // Runs the reader on argument 2 of a command called with the case's
    // value (argument 1 is a filler); 0 or the error code.
    int32_t Read(const std::function<void(vlVmState *)> &reader) {
        const ArgCase &c = GetParam();
        // Cleared so that a 2 left by an earlier failed read cannot satisfy the check of the
        // argument number.
        gErrorArgNumber = 0;
        return RunCommand(reader, [&](vlVmState *s) {
            // The filler makes the value argument 2, so a reported position of 2 shows that the
            // index was passed on. Without a push the command has one argument and index 2 is
            // absent.
            VmPushString(s, "filler");
            if (c.push != nullptr) c.push(s);
        });
    }
    void ExpectNumber(double got) {
        // NaN compares unequal to itself, so EXPECT_EQ would fail even on a correct result.
        if (std::isnan(GetParam().number)) EXPECT_TRUE(std::isnan(got));
        else EXPECT_EQ(got, GetParam().number);
    }
};

TEST_P(ArgReaderTest, Numbers) {
    const ArgCase &c = GetParam();
    // A start value that no case expects, so a reader that stored nothing would not pass for a
    // correct one.
    double got = -12345;
    int32_t code = Read([&](vlVmState *s) { got = GetArgNumber(s, 2); });
    if (c.numberOk) {
        EXPECT_EQ(code, 0);
        ExpectNumber(got);
    } else {
        EXPECT_EQ(code, ERR_NUMEXPECTED);
        EXPECT_EQ(gErrorArgNumber, 2);
    }
    // The default stands in for an absent argument alone; a value of the wrong type still raises
    // the error.
    code = Read([&](vlVmState *s) { got = GetArgNumberOpt(s, 2, 99.5); });
    if (c.push == nullptr) {
        EXPECT_EQ(code, 0);
        EXPECT_EQ(got, 99.5);
    } else if (c.numberOk) {
        EXPECT_EQ(code, 0);
        ExpectNumber(got);  // so nil reads 0, not the default
    } else {
        EXPECT_EQ(code, ERR_NUMEXPECTED);
    }
}

TEST_P(ArgReaderTest, Integers) {
    const ArgCase &c = GetParam();
    int32_t got = -12345;
    int32_t code = Read([&](vlVmState *s) { got = GetArgInteger(s, 2); });
    if (c.numberOk) {
        EXPECT_EQ(code, 0);
        // Compared as unsigned, because 4294967295 comes back as -1, whose pattern is the expected
        // 0xFFFFFFFF.
        EXPECT_EQ(static_cast<uint32_t>(got), c.bits);
    } else {
        EXPECT_EQ(code, ERR_NUMEXPECTED);
        EXPECT_EQ(gErrorArgNumber, 2);
    }
    code = Read([&](vlVmState *s) { got = GetArgIntegerOpt(s, 2, 77); });
    if (c.push == nullptr) {
        EXPECT_EQ(code, 0);
        EXPECT_EQ(got, 77);
    } else if (c.numberOk) {
        EXPECT_EQ(code, 0);
        EXPECT_EQ(static_cast<uint32_t>(got), c.bits);
    } else {
        EXPECT_EQ(code, ERR_NUMEXPECTED);
    }
    code = Read([&](vlVmState *s) {
        VmNewTable(s);
        VmPushCopy(s, 2);
        // The reader takes the value at the given index itself; "width" is not looked up but names
        // the field in the error. That is why the argument is copied to the top and read at -1.
        got = CheckFieldInteger(s, -1, "width");
    });
    // The absent case is left out: there the new table itself lands at index 2, so the copy is a
    // table and not a missing value.
    if (c.push != nullptr && c.numberOk) {
        EXPECT_EQ(static_cast<uint32_t>(got), c.bits);
    } else if (c.push != nullptr) {
        EXPECT_EQ(code, ERR_NUMTABLEARG);
        EXPECT_STREQ(gErrorArgString, "width");
    }
}

TEST_P(ArgReaderTest, Strings) {
    const ArgCase &c = GetParam();
    std::string got = "unset";
    size_t length = 12345;
    int32_t slotType = -2;
    int32_t code = Read([&](vlVmState *s) {
        const char *text = GetArgString(s, 2, &length);
        got.assign(text, length);
        // The text is zero-terminated right at its length; this holds for the whole table since no
        // case contains an embedded zero byte.
        EXPECT_EQ(std::strlen(text), length);
        // Read after the reader, to see what it left in the slot. When the reader raises an error,
        // the body ends before this line.
        slotType = VmType(s, 2);
    });
    if (c.stringOk) {
        EXPECT_EQ(code, 0);
        EXPECT_EQ(got, c.text);
        EXPECT_EQ(slotType, VM_TSTRING);  // numbers and nil were converted in place
    } else {
        EXPECT_EQ(code, ERR_STREXPECTED);
        EXPECT_EQ(gErrorArgNumber, 2);
    }
    code = Read([&](vlVmState *s) {
        const char *text = GetArgStringOpt(s, 2, "dflt", &length);
        got.assign(text, length);
    });
    if (c.push == nullptr) {
        EXPECT_EQ(code, 0);
        EXPECT_EQ(got, "dflt");
        EXPECT_EQ(length, 4u);
    } else if (c.stringOk) {
        EXPECT_EQ(got, c.text);
    } else {
        EXPECT_EQ(code, ERR_STREXPECTED);
    }
    if (c.push == nullptr) {
        // A null default is allowed and comes back as null with length 0, so a caller can tell an
        // absent argument from an empty string.
        EXPECT_EQ(Read([&](vlVmState *s) {
                      EXPECT_EQ(GetArgStringOpt(s, 2, nullptr, &length), nullptr);
                      EXPECT_EQ(length, 0u);
                  }),
                  0);
    }
    // The length pointer may be null. An absent value is an error here, and the error carries the
    // field name in place of an argument number.
    code = Read([&](vlVmState *s) { got = CheckFieldString(s, 2, nullptr, "title"); });
    if (c.push != nullptr && c.stringOk) {
        EXPECT_EQ(got, c.text);
    } else {
        EXPECT_EQ(code, ERR_STRTABLEARG);
        EXPECT_STREQ(gErrorArgString, "title");
    }
}

TEST_P(ArgReaderTest, CallbackResults) {
    const ArgCase &c = GetParam();
    EXPECT_EQ(Read([&](vlVmState *s) {
                  // Starts at -1 so that the reader has to write the 0 of success as well as an
                  // error code. No error is raised, so the command finishes and the protected call
                  // gives 0 even for bad values.
                  int32_t error = -1;
                  double n = GetCallbackNumber(s, 2, &error);
                  if (c.push != nullptr && c.numberOk) {
                      EXPECT_EQ(error, 0);
                      ExpectNumber(n);
                  } else {
                      EXPECT_EQ(error, ERR_NUMCALLBACK);
                      EXPECT_EQ(n, 0);
                  }
                  size_t length = 0;
                  error = -1;
                  const char *text = GetCallbackString(s, 2, &length, &error);
                  if (c.push != nullptr && c.stringOk) {
                      EXPECT_EQ(error, 0);
                      EXPECT_EQ(std::string(text, length), c.text);
                  } else {
                      EXPECT_EQ(error, ERR_STRCALLBACK);
                      EXPECT_EQ(text, nullptr);
                  }
              }),
              0);
}

// Runs the four parameterised tests on each of the 20 cases, 80 tests in all.
INSTANTIATE_TEST_SUITE_P(Aux, ArgReaderTest, ::testing::ValuesIn(kArgCases));

TEST_F(ApiTest, TypeChecksAndTheirCodes) {
    struct Row {
        const char *name;
        void (*push)(vlVmState *);
        void (*check)(vlVmState *);
        // The code expected from the protected call, 0 when the check accepts the value.
        // CheckArgType does not convert: the string "1" fails as a number although GetArgNumber
        // takes "12". A wanted boolean is reported with the userdata code.
        int32_t code;
    } rows[] = {
        {"TableIsTable", [](vlVmState *s) { VmNewTable(s); }, [](vlVmState *s) { CheckArgTable(s, 1); }, 0},
        {"NumberIsNoTable", PUSH_NUMBER(1), [](vlVmState *s) { CheckArgTable(s, 1); }, ERR_TABEXPECTED},
        {"AbsentIsNoTable", nullptr, [](vlVmState *s) { CheckArgTable(s, 1); }, ERR_TABEXPECTED},
        {"NativeIsFunction", [](vlVmState *s) { VmPushNativeClosure(s, apitest::CountArgs, 0); },
         [](vlVmState *s) { CheckArgFunction(s, 1); }, 0},
        {"StringIsNoFunction", PUSH_STRING("f"), [](vlVmState *s) { CheckArgFunction(s, 1); }, ERR_FUNCEXPECTED},
        {"WantedNumber", PUSH_STRING("1"), [](vlVmState *s) { CheckArgType(s, 1, VM_TNUMBER); }, ERR_NUMEXPECTED},
        {"WantedString", PUSH_NUMBER(1), [](vlVmState *s) { CheckArgType(s, 1, VM_TSTRING); }, ERR_STREXPECTED},
        {"WantedTable", PUSH_NUMBER(1), [](vlVmState *s) { CheckArgType(s, 1, VM_TTABLE); }, ERR_TABEXPECTED},
        {"WantedFunction", PUSH_NUMBER(1), [](vlVmState *s) { CheckArgType(s, 1, VM_TFUNCTION); }, ERR_FUNCEXPECTED},
        {"WantedBooleanGotNumber", PUSH_NUMBER(1), [](vlVmState *s) { CheckArgType(s, 1, VM_TBOOLEAN); },
         ERR_UDEXPECTED},
        {"WantedNumberGotNumber", PUSH_NUMBER(1), [](vlVmState *s) { CheckArgType(s, 1, VM_TNUMBER); }, 0},
        {"LightUserdata", [](vlVmState *s) { VmPushLightUserdata(s, &apitest::gLightTarget); },
         [](vlVmState *s) { EXPECT_EQ(GetArgUserdata(s, 1), &apitest::gLightTarget); }, 0},
        {"FullUserdata", [](vlVmState *s) { VmNewUserdata(s, 4); },
         [](vlVmState *s) { EXPECT_EQ(GetArgUserdata(s, 1), VmToUserdata(s, 1)); }, 0},
        {"StringIsNoUserdata", PUSH_STRING("u"), [](vlVmState *s) { GetArgUserdata(s, 1); }, ERR_UDEXPECTED},
        {"FieldNumberOfTable", [](vlVmState *s) { VmNewTable(s); },
         [](vlVmState *s) { CheckFieldNumber(s, 1, "x"); }, ERR_NUMTABLEARG},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        gErrorArgNumber = 0;
        // The row's push supplies argument 1 and its check is the body; a null push leaves index 1
        // absent.
        EXPECT_EQ(RunCommand([&](vlVmState *s) { r.check(s); },
                             [&](vlVmState *s) {
                                 if (r.push != nullptr) r.push(s);
                             }),
                  r.code);
        // The field error is left out because it identifies the value by field name, not by
        // argument position.
        if (r.code != 0 && r.code != ERR_NUMTABLEARG) {
            EXPECT_EQ(gErrorArgNumber, 1);
        }
    }
}

// The readers of numbers, integers and strings that are already strings
// allocate nothing, however often they run.
TEST_F(ApiTest, ReadersAllocateNothing) {
    EXPECT_EQ(RunCommand(
                  [](vlVmState *s) {
                      // Both baselines are taken inside the command, after the arguments and the
                      // frame exist, so their allocations do not count.
                      const uint64_t live = VmLiveBlockBytes();
                      const uint32_t inUse = s->global->bytesInUse;
                      double sum = 0;
                      size_t length = 0;
                      for (int32_t i = 0; i < 10000; i++) {
                          // One round adds 1.5 - 1 + 1 + 1 + 16 + 1.5 = 20, and the two string
                          // lengths below add 3 and 1. Index 9 is absent, so those calls take the
                          // path of the default.
                          sum += GetArgNumber(s, 1) + GetArgInteger(s, 2) + GetArgNumberOpt(s, 9, 1) +
                                 GetArgIntegerOpt(s, 9, 1) + GetArgNumber(s, 3) + CheckFieldNumber(s, 1, "f");
                          sum += static_cast<double>(std::strlen(GetArgString(s, 3, &length)));
                          sum += static_cast<double>(std::strlen(GetArgStringOpt(s, 9, "d", &length)));
                          CheckArgTable(s, 4);
                          CheckArgType(s, 4, VM_TTABLE);
                      }
                      // Using the sum keeps the results of the calls needed; 10000 rounds of 24
                      // give 240000.
                      EXPECT_GT(sum, 0);
                      EXPECT_EQ(VmLiveBlockBytes(), live);
                      EXPECT_EQ(s->global->bytesInUse, inUse);
                  },
                  [](vlVmState *s) {
                      VmPushNumber(s, 1.5);
                      VmPushNumber(s, 4294967295.0);
                      // Already a string, so GetArgString has nothing to convert, and as a number
                      // it reads as hexadecimal 16.
                      VmPushString(s, "$10");
                      VmNewTable(s);
                  }),
              0);
}

}  // namespace
