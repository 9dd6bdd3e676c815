// Number/string conversions and raw equality.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "runtime/vm/tests/vm_state_fixture.h"
#include "runtime/vm/vm_string.h"
#include "runtime/vm/vm_value.h"

namespace {

// Tests conversion between numbers and text, raw equality and the list of type names.
// Text-to-number cases come from a table and need no machine state. The conversion and equality
// tests that use the fixture's state run inside a protected call, because they create strings and
// tables, and expect it to end with code 0. They build their values in local variables, so the
// value functions are tested without the stack interface.
struct ConversionCase {
    const char *text;
    // With 0 here the value beside it is ignored and the output must stay untouched.
    int ok;
    double value;
};

// The texts a script may hand to arithmetic, and what they convert to.
const ConversionCase kConversions[] = {
    {"10", 1, 10},
    {"1e3", 1, 1000},
    {"10  ", 1, 10},
    {"10 \t\n", 1, 10},
    {"  10", 1, 10},  // the decimal reader skips leading blanks itself
    {"-2.5", 1, -2.5},
    {"0x1F", 1, 31},
    {"0x1f", 1, 31},
    {"$ff", 1, 255},
    {"$FF ", 1, 255},
    {"0x", 1, 0},  // the prefix alone counts as consumed text
    {"$", 1, 0},
    {"0x ", 1, 0},
    {"0xFFFFFFFFFF", 1, 4294967295.0},  // saturates at 32 bits
    {"0x100000000", 1, 4294967295.0},
    {"0xFFFFFFFF", 1, 4294967295.0},
    {"$-1", 1, 4294967295.0},  // a sign wraps modulo 2^32 as in the 32-bit C library
    {"$-2", 1, 4294967294.0},
    {"0x0x10", 1, 16},  // the base-16 reader takes its own optional prefix
    {"0", 1, 0},
    {"", 0, 0},
    {" ", 0, 0},
    {"abc", 0, 0},
    {"10a", 0, 0},
    {"1e", 0, 0},
    {"0xg", 0, 0},
    {"$1G", 0, 0},
    {"0x1F z", 0, 0},
};

TEST(VmValue, StringToNumberTable) {
    for (const ConversionCase &c : kConversions) {
        // A start value that no case expects, so an output left alone can be told from one set to
        // 0: "abc" must leave -12345, while "0x" must store 0.
        double out = -12345;
        int ok = VmStringToNumber(c.text, &out);
        EXPECT_EQ(ok, c.ok) << "text \"" << c.text << "\"";
        double expected = c.ok ? c.value : -12345;  // a failed conversion leaves the output
        EXPECT_EQ(out, expected) << "text \"" << c.text << "\"";
    }
}

class VmValueState : public vmtest::StateTest {};

TEST_F(VmValueState, ToStringInPlace) {
    // The cases sit around a precision of 14 significant digits: 12345678901234 has exactly 14 and
    // prints in full, while 1e15 would need 16 and switches to the exponent form.
    struct { double n; const char *text; } numbers[] = {
        {0.1, "0.1"}, {1e15, "1e+15"}, {3, "3"}, {-0.5, "-0.5"}, {100, "100"}, {12345678901234.0, "12345678901234"},
        {4294967295.0, "4294967295"},
    };
    ASSERT_EQ(vmtest::Protected(state, [&] {
        for (auto &c : numbers) {
            vlVmValue v;
            VmSetNumber(&v, c.n);
            ASSERT_EQ(VmToStringInPlace(state, &v), 1);
            ASSERT_EQ(v.type, VM_TSTRING);
            EXPECT_STREQ(VmStringOf(&v)->bytes, c.text);
            // Comparing pointers is enough, since interning gives equal text the same string
            // object.
            EXPECT_EQ(VmStringOf(&v), VmInternText(state, c.text)) << "the result is interned";
        }
        vlVmValue v;
        VmSetNil(&v);
        ASSERT_EQ(VmToStringInPlace(state, &v), 1);
        EXPECT_EQ(VmStringOf(&v)->length, 0u);
        // A refused type returns 0 and leaves the value as it was, so the caller can still use it
        // afterwards.
        VmSetTable(&v, VmCreateTable(state, 0, 0));
        EXPECT_EQ(VmToStringInPlace(state, &v), 0);
        EXPECT_EQ(v.type, VM_TTABLE);
        VmSetBoolean(&v, 1);
        EXPECT_EQ(VmToStringInPlace(state, &v), 0);
    }), 0);
}

TEST_F(VmValueState, ToNumberValue) {
    ASSERT_EQ(vmtest::Protected(state, [&] {
        vlVmValue scratch, v;
        VmSetNil(&v);
        // The returned pointer tells where the number is: nil is written to scratch as 0, a number
        // comes back as v itself, and null means no conversion. A caller must therefore keep both
        // v and scratch alive while it uses the result.
        const vlVmValue *r = VmToNumberValue(&v, &scratch);
        ASSERT_EQ(r, &scratch);
        EXPECT_EQ(r->value.number, 0);
        VmSetNumber(&v, 7);
        EXPECT_EQ(VmToNumberValue(&v, &scratch), &v);
        VmSetString(&v, VmInternText(state, "$1F"));
        r = VmToNumberValue(&v, &scratch);
        ASSERT_NE(r, nullptr);
        // Hexadecimal 1F is 1 x 16 + 15 = 31.
        EXPECT_EQ(r->value.number, 31);
        VmSetString(&v, VmInternText(state, "ten"));
        EXPECT_EQ(VmToNumberValue(&v, &scratch), nullptr);
        VmSetBoolean(&v, 1);
        EXPECT_EQ(VmToNumberValue(&v, &scratch), nullptr);
    }), 0);
}

TEST_F(VmValueState, RawEquality) {
    ASSERT_EQ(vmtest::Protected(state, [&] {
        vlVmValue a, b;
        VmSetNumber(&a, NAN);
        b = a;
        EXPECT_EQ(VmRawEqualValues(&a, &b), 0) << "NaN is never equal to itself";
        // Even one and the same slot is unequal to itself, so the function must not take a
        // shortcut on equal addresses.
        EXPECT_EQ(VmRawEqualValues(&a, &a), 0);
        // The two zeros differ in their sign bit but are equal as numbers, which rules out a
        // comparison of raw bits.
        VmSetNumber(&a, 0.0);
        VmSetNumber(&b, -0.0);
        EXPECT_EQ(VmRawEqualValues(&a, &b), 1);
        std::string text = "same bytes";
        VmSetString(&a, VmInternString(state, text.data(), text.size()));
        // The copy has its own buffer, so the match cannot come from the address of the source
        // text.
        std::string copy = text;
        VmSetString(&b, VmInternString(state, copy.data(), copy.size()));
        EXPECT_EQ(VmRawEqualValues(&a, &b), 1);
        VmSetNil(&a);
        VmSetNil(&b);
        EXPECT_EQ(VmRawEqualValues(&a, &b), 1);
        VmSetNumber(&b, 0);
        EXPECT_EQ(VmRawEqualValues(&a, &b), 0) << "nil and 0 differ in type";
        VmSetBoolean(&a, 1);
        VmSetBoolean(&b, 1);
        EXPECT_EQ(VmRawEqualValues(&a, &b), 1);
        VmSetBoolean(&b, 0);
        EXPECT_EQ(VmRawEqualValues(&a, &b), 0);
        // Their addresses alone matter; neither variable is read.
        int x, y;
        VmSetLightUserdata(&a, &x);
        VmSetLightUserdata(&b, &x);
        EXPECT_EQ(VmRawEqualValues(&a, &b), 1);
        VmSetLightUserdata(&b, &y);
        EXPECT_EQ(VmRawEqualValues(&a, &b), 0);
        VmSetTable(&a, VmCreateTable(state, 0, 0));
        VmSetTable(&b, VmCreateTable(state, 0, 0));
        EXPECT_EQ(VmRawEqualValues(&a, &b), 0) << "tables compare by identity";
    }), 0);
}

TEST(VmValue, TypeNames) {
    // The position is the type code. "userdata" stands at 2 and at 7, so a name does not lead back
    // to a single code.
    const char *expected[] = {"nil", "boolean", "userdata", "number", "string", "table", "function", "userdata", "thread"};
    for (int i = 0; i < VM_TYPE_NAME_COUNT; i++) EXPECT_STREQ(kVmTypeNames[i], expected[i]);
}

}  // namespace
