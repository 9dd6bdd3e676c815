// The argument and table-field accessors on a real virtual machine state:
// values are pushed as a command would receive them, and each accessor runs
// inside a protected call so that the errors it raises come back as codes.
#include "runtime/core/arg_accessors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "base/run_globals.h"
#include "platform/linux/memory.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_error.h"
#include "runtime/vm/vm_state.h"

namespace {

// Fixture that gives a test its own virtual machine state. Args replaces the whole stack with a
// new argument list and Run calls an accessor protected; the stack survives between Run calls, so
// several checks can share one Args.
class Accessors : public ::testing::Test {
protected:
    void SetUp() override
    {
        state_ = VmOpen();
        ASSERT_NE(state_, nullptr);
    }
    void TearDown() override { VmClose(state_); }
    // Runs the body protected: 0, or the code it raised.
    vlErrorCode Run(const std::function<void()> &body)
    {
        // The lambda captures nothing, so it can serve as a plain function pointer; the body
        // travels through the void pointer. The const_cast is needed just for that passage, as the
        // trampoline casts back to a const function.
        auto trampoline = [](vlVmState *, void *data) { (*static_cast<const std::function<void()> *>(data))(); };
        return VmRunProtected(state_, trampoline, const_cast<std::function<void()> *>(&body));
    }
    void Args(std::initializer_list<std::function<void()>> pushes)
    {
        // Clearing first puts the first push at index 1, the second at index 2 and so on. The list
        // holds functions rather than pushed values, because its elements are evaluated before
        // this line runs and values pushed that early would be wiped here.
        VmSetTop(state_, 0);
        for (const auto &p : pushes)
            p();
    }
    std::function<void()> Num(double v) { return [this, v] { VmPushNumber(state_, v); }; }
    // Keeps the pointer, not a copy of the text, so the string must live until Args or Set calls
    // the push.
    std::function<void()> Str(const char *s) { return [this, s] { VmPushString(state_, s); }; }
    std::function<void()> Nil() { return [this] { VmPushNil(state_); }; }
    std::function<void()> Ptr(void *p) { return [this, p] { VmPushLightUserdata(state_, p); }; }
    std::function<void()> Table() { return [this] { VmNewTable(state_); }; }
    vlVmState *state_ = nullptr;
};

TEST_F(Accessors, ArgumentCounts)
{
    // A max of 0 has two readings: with min 0 it allows no argument, so one is too many, while
    // with min 1 it sets no upper limit, so five arguments pass.
    struct Row {
        int args, min, max;
        vlErrorCode code;
    } rows[] = {
        {0, 0, 0, 0}, {1, 0, 0, ERR_TOOMANYARGS}, {5, 1, 0, 0}, {0, 1, 0, ERR_MISSINGPARAMTR},
        {2, 1, 2, 0}, {3, 1, 2, ERR_TOOMANYARGS}, {1, 2, 3, ERR_MISSINGPARAMTR},
    };
    for (const Row &r : rows) {
        VmSetTop(state_, 0);
        for (int i = 0; i < r.args; i++)
            VmPushNumber(state_, i);
        // The inner check on the returned state is reached when no error was raised; otherwise Run
        // gives back the code and the body ends early.
        EXPECT_EQ(r.code, Run([&] { EXPECT_EQ(state_, CheckArgCount(state_, r.min, r.max)); }))
            << r.args << " " << r.min << " " << r.max;
    }
}

TEST_F(Accessors, ObjectReferencesAndNil)
{
    int object = 0;
    // Indices 1 to 4: a pointer, a fraction, nil and a numeric string.
    Args({Ptr(&object), Num(7.9), Nil(), Str("12")});
    vlObjectRef a{}, b{}, c{}, d{};
    ASSERT_EQ(0, Run([&] {
        a = GetArgObjectRef(state_, 1);
        b = GetArgObjectRef(state_, 2);
        c = GetArgObjectRef(state_, 3);
        d = GetArgObjectRef(state_, 4);
    }));
    // A pointer fills the handle and leaves the id 0. A number fills the id and leaves the handle
    // null, with 7.9 cut to 7; nil gives id 0 and the string "12" converts to 12.
    EXPECT_EQ(0, a.id);
    EXPECT_EQ(&object, a.handle);
    EXPECT_EQ(7, b.id);
    EXPECT_EQ(nullptr, b.handle);
    EXPECT_EQ(0, c.id);
    EXPECT_EQ(12, d.id);
    // Index 5 lies past the four arguments, and the failing index is left in the global for the
    // message text.
    EXPECT_EQ(ERR_NUMEXPECTED, Run([&] { GetArgObjectRef(state_, 5); }));
    EXPECT_EQ(5, gErrorArgNumber);
    // Both start at -1, so the 0 and 1 expected below prove that the accessor wrote them.
    int32_t isNil = -1, v = -1;
    ASSERT_EQ(0, Run([&] { v = GetArgNumberOrNil(state_, 3, &isNil); }));
    EXPECT_EQ(0, v);
    EXPECT_EQ(1, isNil);
    ASSERT_EQ(0, Run([&] { v = GetArgNumberOrNil(state_, 2, &isNil); }));
    EXPECT_EQ(7, v);
    EXPECT_EQ(0, isNil);
}

TEST_F(Accessors, NumbersOrPercentages)
{
    // With a base the percentage is applied to it: 50% of 640 gives 320 and percent 0. With base 0
    // the bare fraction 0.5 comes back and percent is 1. The allow flag admits values above 100%,
    // so 150% of 100 gives 150, but -5% fails even then.
    struct Row {
        const char *text;  // NULL: a table
        double base;
        int32_t allow;
        double value;
        int32_t percent;
        vlErrorCode code;
    } rows[] = {
        {"50%", 640, 0, 320, 0, 0},    {"50%", 0, 0, 0.5, 1, 0},          {"150%", 100, 0, 0, 0, ERR_PERCENTFORMAT},
        {"150%", 100, 1, 150, 0, 0},   {"-5%", 100, 1, 0, 0, ERR_PERCENTFORMAT}, {"25", 640, 0, 25, 0, 0},
        {"abc", 640, 0, 0, 0, ERR_PERCENTFORMAT}, {nullptr, 640, 0, 0, 0, ERR_STRORNUM},
    };
    for (const Row &r : rows) {
        // The number at index 1 is a filler; it puts the tested value at index 2, so that the
        // error check below can tell the reported index from a default of 1.
        Args({Num(1), r.text ? Str(r.text) : Table()});
        double v = -1;
        int32_t percent = -1;
        vlErrorCode e = Run([&] { v = GetArgNumberOrPercent(state_, 2, r.base, r.allow, &percent); });
        EXPECT_EQ(r.code, e) << (r.text ? r.text : "table");
        if (e == 0) {
            EXPECT_DOUBLE_EQ(r.value, v) << r.text;
            EXPECT_EQ(r.percent, percent) << r.text;
        } else {
            EXPECT_EQ(2, gErrorArgNumber);
        }
    }
    // A plain number ignores the base, nil reads as 0, and a null percent pointer is accepted.
    Args({Num(33), Nil()});
    double v = -1;
    ASSERT_EQ(0, Run([&] { v = GetArgNumberOrPercent(state_, 1, 10, 0, nullptr); }));
    EXPECT_EQ(33, v);
    ASSERT_EQ(0, Run([&] { v = GetArgNumberOrPercent(state_, 2, 10, 0, nullptr); }));
    EXPECT_EQ(0, v);
}

// A table argument {width=..., ...} at index 1.
class TableFields : public Accessors {
protected:
    // The base set-up must run first, since it opens the state. The table is then the sole value
    // on the stack, which is why Set and the readers can address it as index 1.
    void SetUp() override
    {
        Accessors::SetUp();
        VmNewTable(state_);
    }
    void Set(const char *field, const std::function<void()> &push)
    {
        // The key goes below the value, the order VmSetTable expects. The push must add exactly
        // one value, or the pair would be wrong.
        VmPushString(state_, field);
        push();
        VmSetTable(state_, 1);
    }
};

TEST_F(TableFields, ReadersConvertAndReportFound)
{
    Set("w", Num(-3.7));
    // Too large for a signed 32-bit number; the integer reader keeps its bits and gives -1.
    Set("c", Num(4294967295.0));
    Set("t", Str("hello world"));
    Set("f", Num(0.25));
    Set("nil", Nil());
    int object = 0;
    Set("h", Ptr(&object));
    Set("p", Str("25%"));
    Set("q", Str("25"));
    Set("big", Str("150%"));
    Set("bad", Str("x"));
    // Taken after the fields are set, so that the comparison after the reads measures the readers
    // alone.
    int32_t top = VmGetTop(state_);
    int32_t n = 99, found = 0;
    double d = 0;
    // Room for five characters and the terminator, which cuts "hello world" to "hello".
    char text[6];
    vlObjectRef ref{};
    ASSERT_EQ(0, Run([&] {
        EXPECT_EQ(1, GetTableFieldNumber(state_, 1, "w", &n, &found));
        // Conversion cuts towards zero: -3.7 becomes -3, not -4.
        EXPECT_EQ(-3, n);
        EXPECT_EQ(1, found);
        EXPECT_EQ(1, GetTableFieldInteger(state_, 1, "c", &n, nullptr));
        EXPECT_EQ(-1, n);  // the bit pattern 0xFFFFFFFF
        EXPECT_EQ(1, GetTableFieldFloat(state_, 1, "f", &d, nullptr));
        EXPECT_EQ(0.25, d);
        EXPECT_EQ(1, GetTableFieldString(state_, 1, "t", text, sizeof text, nullptr));
        EXPECT_STREQ("hello", text);  // cut to the buffer
        // Preset values show that a nil field and an absent one behave alike: the reader returns 0
        // and leaves the caller's 42 in place, so a default can be stored beforehand.
        n = 42;
        found = 0;
        EXPECT_EQ(0, GetTableFieldNumber(state_, 1, "nil", &n, &found));
        EXPECT_EQ(0, GetTableFieldNumber(state_, 1, "absent", &n, &found));
        EXPECT_EQ(42, n);
        EXPECT_EQ(0, found);
        EXPECT_EQ(1, GetTableFieldObjectRef(state_, 1, "h", &ref, nullptr));
        EXPECT_EQ(&object, ref.handle);
        EXPECT_EQ(1, GetTableFieldObjectRef(state_, 1, "w", &ref, nullptr));
        EXPECT_EQ(-3, ref.id);
        EXPECT_EQ(nullptr, ref.handle);
        // This reader marks a percentage by its sign: "25%" gives -25 and "25" gives 25. With the
        // allow flag, "150%" gives -150.
        EXPECT_EQ(1, GetTableFieldIntOrPercent(state_, 1, "p", 0, &n, nullptr));
        EXPECT_EQ(-25, n);
        EXPECT_EQ(1, GetTableFieldIntOrPercent(state_, 1, "q", 0, &n, nullptr));
        EXPECT_EQ(25, n);
        EXPECT_EQ(1, GetTableFieldIntOrPercent(state_, 1, "big", 1, &n, nullptr));
        EXPECT_EQ(-150, n);
        int32_t percent = 0;
        // Base 0 again asks for the fraction, 25 / 100 = 0.25, with percent set to 1.
        EXPECT_EQ(1, GetTableFieldNumberOrPercent(state_, 1, "p", 0, 0, &d, &percent, nullptr));
        EXPECT_EQ(0.25, d);
        EXPECT_EQ(1, percent);
    }));
    EXPECT_EQ(top, VmGetTop(state_));  // every reader leaves the stack as it was
    // The same field passed above with the allow flag at 1. Errors of a table field carry its name
    // in gErrorArgString instead of an argument index.
    EXPECT_EQ(ERR_PERCENTFORMATSTR, Run([&] { GetTableFieldIntOrPercent(state_, 1, "big", 0, &n, nullptr); }));
    EXPECT_STREQ("big", gErrorArgString);
    EXPECT_EQ(ERR_PERCENTFORMATSTR, Run([&] { GetTableFieldIntOrPercent(state_, 1, "bad", 0, &n, nullptr); }));
    EXPECT_EQ(ERR_NUMTABLEARG, Run([&] { GetTableFieldNumber(state_, 1, "t", &n, nullptr); }));
    EXPECT_STREQ("t", gErrorArgString);
    EXPECT_EQ(ERR_STRTABLEARG, Run([&] { GetTableFieldString(state_, 1, "h", text, sizeof text, nullptr); }));
    // Unlike the reader above, this one raises the code without a field name and sets the argument
    // number to -1, as no argument index applies.
    EXPECT_EQ(ERR_PERCENTFORMAT, Run([&] { GetTableFieldNumberOrPercent(state_, 1, "bad", 0, 0, &d, nullptr, nullptr); }));
    EXPECT_EQ(-1, gErrorArgNumber);
}

TEST_F(TableFields, MatrixAndFileNames)
{
    VmPushString(state_, "transform");
    VmNewTable(state_);
    // The matrix elements use the keys 0 to 3, not 1 to 4, and hold 0.5, 1.5, 2.5 and 3.5. The
    // table sits at -2 because the value lies on top of it.
    for (int i = 0; i < 4; i++) {
        VmPushNumber(state_, i + 0.5);
        VmRawSetIndex(state_, -2, i);
    }
    VmSetTable(state_, 1);
    // Holds element 0 alone, so the reader fails on a missing element.
    VmPushString(state_, "partial");
    VmNewTable(state_);
    VmPushNumber(state_, 1);
    VmRawSetIndex(state_, -2, 0);
    VmSetTable(state_, 1);
    Set("flat", Num(3));
    Set("file", Str("pics/logo.png"));
    double m[4] = {};
    ASSERT_EQ(0, Run([&] { EXPECT_EQ(1, GetTableFieldMatrix(state_, 1, "transform", m, nullptr)); }));
    EXPECT_EQ(0.5, m[0]);
    EXPECT_EQ(3.5, m[3]);
    EXPECT_EQ(ERR_MISSINGPARAMTR, Run([&] { GetTableFieldMatrix(state_, 1, "partial", m, nullptr); }));
    EXPECT_EQ(ERR_TABEXPECTED, Run([&] { GetTableFieldMatrix(state_, 1, "flat", m, nullptr); }));
    char *name = nullptr;
    size_t length = 0;
    int32_t mapped = -1;
    ASSERT_EQ(0, Run([&] { EXPECT_EQ(1, GetTableFieldFileName(state_, 1, "file", 0, &mapped, &name, &length, nullptr)); }));
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ("pics/logo.png", name);  // no applet links it
    // The length leaves out the terminator: five characters for "pics/" and eight for "logo.png".
    EXPECT_EQ(13u, length);
    EXPECT_EQ(0, mapped);
    // The name is allocated for the caller, who must release it with FreeMemory.
    FreeMemory(name);
}

TEST_F(TableFields, WritersSetTheTableOnTheTop)
{
    int object = 0;
    vlObjectRef byHandle = {0, &object}, byId = {9, nullptr};
    // The writers take no index and store into the table on the top, which here is also index 1,
    // where the readers below look.
    SetFieldNumber(state_, "n", -5);
    SetFieldUnsigned(state_, "u", 0xFFFFFFFFu);
    SetFieldFloat(state_, "f", 1.5);
    SetFieldString(state_, "s", "text");
    // A null string creates no field; it reads back as absent below.
    SetFieldString(state_, "gone", nullptr);
    SetFieldObjectRef(state_, "h", &byHandle);
    SetFieldObjectRef(state_, "i", &byId);
    // Just the table is left, so the writers removed what they pushed.
    EXPECT_EQ(1, VmGetTop(state_));
    int32_t n = 0, found = 0;
    double d = 0;
    char text[16];
    vlObjectRef ref{};
    ASSERT_EQ(0, Run([&] {
        GetTableFieldNumber(state_, 1, "n", &n, nullptr);
        EXPECT_EQ(-5, n);
        // Read through the float reader, because a signed 32-bit result could not show 4294967295.
        GetTableFieldFloat(state_, 1, "u", &d, nullptr);
        EXPECT_EQ(4294967295.0, d);
        GetTableFieldFloat(state_, 1, "f", &d, nullptr);
        EXPECT_EQ(1.5, d);
        GetTableFieldString(state_, 1, "s", text, sizeof text, nullptr);
        EXPECT_STREQ("text", text);
        EXPECT_EQ(0, GetTableFieldString(state_, 1, "gone", text, sizeof text, &found));
        GetTableFieldObjectRef(state_, 1, "h", &ref, nullptr);
        EXPECT_EQ(&object, ref.handle);
        GetTableFieldObjectRef(state_, 1, "i", &ref, nullptr);
        EXPECT_EQ(9, ref.id);
    }));
}

TEST_F(Accessors, ConstantReferences)
{
    // A list ends at the entry with a null name. An entry carries either a text or, with a null
    // text, a number.
    const vlVmConstant constants[] = {{"WIDTH", nullptr, 640}, {nullptr, nullptr, 0}};
    const vlVmConstant user[] = {{"Greeting", "hello", 0}, {nullptr, nullptr, 0}};
    VmSetTop(state_, 0);
    ASSERT_EQ(0, Run([&] {
        RegisterConstants(state_, constants, 0);
        RegisterConstants(state_, user, 1);
    }));
    int32_t length = 0;
    // Starts non-null, so that the null expected for a numeric constant proves the lookup cleared
    // it.
    const char *text = "unset";
    double number = 0;
    // The name ends at the first character that cannot belong to it, here "+". The length counts
    // the "#" as well: 1 + 5 = 6.
    EXPECT_EQ(0, LookupConstantRef(state_, "#WIDTH+1", &length, &text, &number));
    EXPECT_EQ(6, length);
    EXPECT_EQ(nullptr, text);
    EXPECT_EQ(640, number);
    // Registered as "Greeting", so the name is found without regard to case.
    EXPECT_EQ(0, LookupConstantRef(state_, "#greeting", &length, &text, &number));
    EXPECT_STREQ("hello", text);
    // These failures come back as return values, so no protected call is needed: no leading "#", a
    // digit at the start of the name, and an unknown name.
    EXPECT_EQ(ERR_WRONGUSAGE, LookupConstantRef(state_, "WIDTH", &length, &text, &number));
    EXPECT_EQ(ERR_SYNTAXERROR, LookupConstantRef(state_, "#1WIDTH", &length, &text, &number));
    EXPECT_EQ(ERR_FINDCST, LookupConstantRef(state_, "#NOSUCH", &length, &text, &number));
    // An overlong name counts as not found, not as a syntax error.
    std::string longName = "#" + std::string(100, 'A');
    EXPECT_EQ(ERR_FINDCST, LookupConstantRef(state_, longName.c_str(), &length, &text, &number));
}

}  // namespace
