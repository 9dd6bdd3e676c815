// The system library's table, constant, command-line, collector, memory,
// language and clipboard commands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "libs/tests/event_harness.h"
#include "runtime/core/settings.h"

namespace {

using evtest::Global;
using evtest::Script;
using libtest::Call;
using libtest::Value;


// Runs the system commands on tables that live in the machine's globals. A test first builds its
// tables with Script, then Command composes a short assembly text that fetches a command and its
// arguments, calls it and leaves up to three results in r1, r2 and r3. Those are read back as text
// through Global, or through the stack functions where the identity of two tables matters.
// Commands that need only plain values go through Call instead. Tests that change the environment
// or the run records put them back at the end.
class SystemTables : public ::testing::Test {
protected:
    void SetUp() override { evtest::Machine(); }
    // Calls the global command `name` with the global tables named in
    // `arguments` (a name starting with '#' is passed as that number) and
    // stores the results in r1, r2, r3.
    int32_t Command(const char *name, const std::vector<std::string> &arguments) {
        // The command goes into register 0 and its arguments into the registers from 1 up, the
        // layout CALL expects.
        std::string body = std::string("  GETGLOBAL 0 \"") + name + "\"\n";
        for (size_t i = 0; i < arguments.size(); i++) {
            const std::string reg = std::to_string(i + 1);
            if (arguments[i][0] == '#') body += "  LOADK " + reg + " #" + arguments[i].substr(1) + "\n";
            else if (arguments[i] == "nil") body += "  LOADNIL " + reg + " " + reg + "\n";
            else body += "  GETGLOBAL " + reg + " \"" + arguments[i] + "\"\n";
        }
        // CALL takes the argument count plus one and the result count plus one: two arguments give
        // "CALL 0 3 4", with the three results replacing registers 0 to 2.
        body += "  CALL 0 " + std::to_string(arguments.size() + 1) + " 4\n";
        body += "  SETGLOBAL 0 \"r1\"\n  SETGLOBAL 1 \"r2\"\n  SETGLOBAL 2 \"r3\"\n";
        // The globals are cleared first because a failing command ends the script before the
        // results are stored; otherwise those of the previous call would still be there. The
        // returned value is the script's error code, 0 on success.
        return Script("  LOADNIL 0 2\n  SETGLOBAL 0 \"r1\"\n  SETGLOBAL 0 \"r2\"\n  SETGLOBAL 0 \"r3\"\n" + body);
    }
    vlVmState *state = evtest::Machine();
};

TEST_F(SystemTables, MetatablesAreCheckedAndProtected) {
    ASSERT_EQ(Script(R"vls(
  NEWTABLE 0 0 0
  SETGLOBAL 0 "t"
  NEWTABLE 0 0 1
  SETTABLE 0 "__metatable" #1
  SETGLOBAL 0 "protected"
  NEWTABLE 0 0 0
  SETGLOBAL 0 "plain"
)vls"),
              0);
    EXPECT_EQ(Command("setmetatable", {"t", "#5"}), ERR_TABLEORNIL);
    // The replaceable metatable has to come first: once "protected" is set, t accepts no other.
    ASSERT_EQ(Command("setmetatable", {"t", "plain"}), 0);
    EXPECT_EQ(Global("r1"), "table");
    ASSERT_EQ(Command("getmetatable", {"t"}), 0);
    EXPECT_EQ(Global("r1"), "table");
    ASSERT_EQ(Command("setmetatable", {"t", "protected"}), 0);
    ASSERT_EQ(Command("getmetatable", {"t"}), 0);
    EXPECT_EQ(Global("r1"), "1");  // the protecting field
    // The __metatable field bars both replacing the metatable and removing it with nil.
    EXPECT_EQ(Command("setmetatable", {"t", "plain"}), ERR_PROTMETATABLE);
    EXPECT_EQ(Command("setmetatable", {"t", "nil"}), ERR_PROTMETATABLE);
    ASSERT_EQ(Command("getmetatable", {"#3"}), 0);
    EXPECT_EQ(Global("r1"), "nil");
}

TEST_F(SystemTables, RawAccessAndIteration) {
    ASSERT_EQ(Script(R"vls(
  NEWTABLE 0 0 0
  SETTABLE 0 #0 "zero"
  SETTABLE 0 #1 "one"
  SETGLOBAL 0 "t"
  LOADK 0 "k"
  SETGLOBAL 0 "key"
  LOADK 0 "v"
  SETGLOBAL 0 "value"
)vls"),
              0);
    ASSERT_EQ(Command("rawset", {"t", "key", "value"}), 0);
    EXPECT_EQ(Global("r1"), "table");
    ASSERT_EQ(Command("rawget", {"t", "key"}), 0);
    EXPECT_EQ(Global("r1"), "\"v\"");
    ASSERT_EQ(Command("rawequal", {"t", "t"}), 0);
    EXPECT_EQ(Global("r1"), "1");
    ASSERT_EQ(Command("rawequal", {"t", "key"}), 0);
    EXPECT_EQ(Global("r1"), "0");
    // IPairs starts at index 0 and stops at the first Nil.
    ASSERT_EQ(Command("ipairs", {"t"}), 0);
    EXPECT_EQ(Global("r1"), "function");
    EXPECT_EQ(Global("r3"), "-1");
    // Given an index, the command acts as its own iterator and returns the next index with its
    // value. From -1 it yields 0 and "zero", which is why the loop's start value above is -1; from
    // 1 it finds nothing at index 2 and returns nil.
    ASSERT_EQ(Command("ipairs", {"t", "#-1"}), 0);
    EXPECT_EQ(Global("r1"), "0");
    EXPECT_EQ(Global("r2"), "\"zero\"");
    ASSERT_EQ(Command("ipairs", {"t", "#0"}), 0);
    EXPECT_EQ(Global("r1"), "1");
    ASSERT_EQ(Command("ipairs", {"t", "#1"}), 0);
    EXPECT_EQ(Global("r1"), "nil");
    ASSERT_EQ(Command("pairs", {"t"}), 0);
    EXPECT_EQ(Global("r1"), "function");
    EXPECT_EQ(Global("r2"), "table");
    EXPECT_EQ(Global("r3"), "nil");
    EXPECT_EQ(Command("rawget", {"key", "key"}), ERR_TABEXPECTED);
}

// The table at the top: a copy has the same shape without sharing tables.
TEST_F(SystemTables, CopyTableCopiesCyclesToTheCopyAndSharedSubtablesTwice) {
    // Three shapes: a table that contains itself, two tables that refer to each other, and one
    // subtable reached through two keys.
    ASSERT_EQ(Script(R"vls(
  NEWTABLE 0 0 0
  SETTABLE 0 "me" 0
  SETTABLE 0 "name" "self"
  SETGLOBAL 0 "self"
  NEWTABLE 0 0 0
  NEWTABLE 1 0 0
  SETTABLE 0 "b" 1
  SETTABLE 1 "a" 0
  SETGLOBAL 0 "mutual"
  NEWTABLE 0 0 0
  NEWTABLE 1 0 0
  SETTABLE 1 "v" #9
  SETTABLE 0 "x" 1
  SETTABLE 0 "y" 1
  SETGLOBAL 0 "shared"
)vls"),
              0);
    ASSERT_EQ(Command("copytable", {"self"}), 0);
    VmPushString(state, "r1");
    VmGetTable(state, VM_GLOBALS_INDEX);
    VmPushString(state, "me");
    VmRawGet(state, -2);
    EXPECT_TRUE(VmRawEqual(state, -1, -2));  // copy.me is the copy
    // Pushes the original as well: copy.me must be the copy itself, and not lead back to the
    // source table.
    VmPushString(state, "self");
    VmGetTable(state, VM_GLOBALS_INDEX);
    EXPECT_FALSE(VmRawEqual(state, -1, -2));
    VmPushString(state, "name");
    // The stack now holds the copy, copy.me, the original and the key, so the copy is at -4.
    // VmRawGet replaces the key with the value, and the reset to -5 below then drops the four
    // entries.
    VmRawGet(state, -4);
    EXPECT_STREQ(VmToString(state, -1), "self");
    VmSetTop(state, -5);

    ASSERT_EQ(Command("copytable", {"mutual"}), 0);
    VmPushString(state, "r1");
    VmGetTable(state, VM_GLOBALS_INDEX);
    // An absolute index stays valid while more is pushed, which spares recounting negative
    // positions.
    const int32_t copy = VmGetTop(state);
    VmPushString(state, "b");
    VmRawGet(state, copy);
    VmPushString(state, "a");
    VmRawGet(state, -2);
    EXPECT_TRUE(VmRawEqual(state, -1, copy));  // copy.b.a is the copy
    VmPushString(state, "mutual");
    VmGetTable(state, VM_GLOBALS_INDEX);
    EXPECT_FALSE(VmRawEqual(state, -1, copy));
    VmSetTop(state, copy - 1);

    ASSERT_EQ(Command("copytable", {"shared"}), 0);
    VmPushString(state, "r1");
    VmGetTable(state, VM_GLOBALS_INDEX);
    VmPushString(state, "x");
    VmRawGet(state, -2);
    VmPushString(state, "y");
    VmRawGet(state, -3);
    // Both keys held the same table in the source, but the copy makes one for each. The 9 read
    // from y shows that the second one is filled too.
    EXPECT_FALSE(VmRawEqual(state, -1, -2));
    VmPushString(state, "v");
    VmRawGet(state, -2);
    EXPECT_EQ(VmToNumber(state, -1), 9);
    VmSetTop(state, -5);
}

TEST_F(SystemTables, CopyTableOfADeepChainNeedsNoRecursion) {
    // Deep enough that a copy using one native call per level would risk running out of stack.
    constexpr int32_t kDepth = 100000;
    // chain = {next = {next = ... {last = 1}}}
    VmPushString(state, "chain");
    VmNewTable(state);
    // The first table stays below as the value to store at the end, while the second reference
    // moves down the chain.
    VmPushCopy(state, -1);
    for (int32_t i = 0; i < kDepth; i++) {
        VmNewTable(state);
        VmPushString(state, "next");
        VmPushCopy(state, -2);
        // With the current table, the new one, the key and the new one again on the stack, -4 is
        // the current table. Removing the entry at -2 afterwards makes the new table current, so
        // the stack does not grow with the depth.
        VmRawSet(state, -4);
        VmRemove(state, -2);
    }
    VmPushString(state, "last");
    VmPushNumber(state, 1);
    VmRawSet(state, -3);
    VmSetTop(state, -2);
    VmRawSet(state, VM_GLOBALS_INDEX);
    ASSERT_EQ(Command("copytable", {"chain"}), 0);
    VmPushString(state, "r1");
    VmGetTable(state, VM_GLOBALS_INDEX);
    VmPushString(state, "chain");
    VmGetTable(state, VM_GLOBALS_INDEX);
    int32_t depth = 0;
    for (;; depth++) {
        // The copy is at -2 and the original at -1, both at the same depth; finding one table in
        // both places would mean that the copy shares it.
        ASSERT_FALSE(VmRawEqual(state, -1, -2));
        VmPushString(state, "next");
        VmRawGet(state, -3);
        if (VmType(state, -1) != VM_TTABLE) {
            VmSetTop(state, -2);
            break;
        }
        VmPushString(state, "next");
        VmRawGet(state, -3);
        // Removes the original's old level and then the copy's, leaving their successors in the
        // same order for the next round.
        VmRemove(state, -3);
        VmRemove(state, -3);
    }
    EXPECT_EQ(depth, kDepth);
    VmPushString(state, "last");
    VmRawGet(state, -3);
    EXPECT_EQ(VmToNumber(state, -1), 1);
    VmSetTop(state, -4);
    // Sets both globals to nil so that the collector can free the two long chains.
    VmPushString(state, "chain");
    VmPushNil(state);
    VmRawSet(state, VM_GLOBALS_INDEX);
    VmPushString(state, "r1");
    VmPushNil(state);
    VmRawSet(state, VM_GLOBALS_INDEX);
}

TEST_F(SystemTables, ConstantsMemoryErrorsAndLanguage) {
    libtest::Outcome o = Call("GetConstant", {"#CLIPBOARD_IMAGE"});
    ASSERT_EQ(o.error, 0);
    EXPECT_EQ(o.results[0], Value(2));
    // The name must carry the leading #. Without it the argument counts as wrong usage, while an
    // unknown name with it is a failed lookup.
    EXPECT_EQ(Call("GetConstant", {"CLIPBOARD_IMAGE"}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(Call("GetConstant", {"#NO_SUCH_CONSTANT"}).error, ERR_FINDCST);
    EXPECT_EQ(Call("GetMemoryInfo", {5}).error, ERR_WRONGUSAGE);
    o = Call("GetMemoryInfo", {1});
    ASSERT_EQ(o.error, 0);
    EXPECT_GT(o.results[0].number, 0);
    o = Call("GetErrorName", {ERR_USERABORT});
    ASSERT_EQ(o.error, 0);
    EXPECT_EQ(o.results[0], Value("User abort!"));
    o = Call("GCInfo", {});
    ASSERT_EQ(o.results.size(), 2u);
    EXPECT_GT(o.results[1].number, 0);
    EXPECT_EQ(Call("CollectGarbage", {}).error, 0);

    const char *saved = std::getenv("LANG");
    // Copied because setenv may invalidate the text getenv returned; `saved` is used later only to
    // tell whether LANG was set.
    const std::string old = saved ? saved : "";
    struct Case {
        const char *lang;
        int32_t language, country;
    };
    // The commands have to read LANG anew on each call for these cases to differ. A code set
    // suffix is optional, and "C", which names no language, has a result of its own.
    for (const Case &c : {Case{"de_DE.UTF-8", 1, 9}, Case{"fr_FR", 4, 11}, Case{"en_GB", 0, 0}, Case{"C", 18, 38}}) {
        SCOPED_TRACE(c.lang);
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(Call("GetSystemLanguage", {}).results[0], Value(c.language));
        EXPECT_EQ(Call("GetSystemCountry", {}).results[0], Value(c.country));
    }
    if (saved) setenv("LANG", old.c_str(), 1);
    else unsetenv("LANG");
}

TEST_F(SystemTables, TheCommandLineListsTheUserArguments) {
    static vlRunSettings settings{};
    AppendUserArgument(&settings, "level", "3");
    // An argument without a value is stored with a null parameter, which the script must see as an
    // empty string.
    AppendUserArgument(&settings, "fast", nullptr);
    SetRunRecords(nullptr, &settings);
    ASSERT_EQ(Command("getcommandline", {}), 0);
    EXPECT_EQ(Global("r2"), "2");
    EXPECT_EQ(Global("r3"), "1");
    ASSERT_EQ(Script(R"vls(
  GETGLOBAL 0 "r1"
  GETTABLE 1 0 #1
  GETTABLE 2 1 "arg"
  SETGLOBAL 2 "arg1"
  GETTABLE 2 1 "param"
  SETGLOBAL 2 "param1"
)vls"),
              0);
    EXPECT_EQ(Global("arg1"), "\"fast\"");
    EXPECT_EQ(Global("param1"), "\"\"");
    // The records are detached before the arguments are freed, so that the machine does not keep
    // pointing at released memory.
    SetRunRecords(nullptr, nullptr);
    FreeUserArguments(&settings);
}

TEST_F(SystemTables, WithoutAWindowTheClipboardCannotBeOpened) {
    EXPECT_EQ(Call("SetClipboard", {1, "text"}).error, ERR_CLIPOPEN);
    // The type and the brush are checked before the clipboard is opened: 3 is no known type, and
    // 2, the image type, needs an existing brush, so both calls fail with their own error instead
    // of ERR_CLIPOPEN.
    EXPECT_EQ(Call("SetClipboard", {3, "text"}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(Call("SetClipboard", {2, 99}).error, ERR_FINDBRUSH);
    EXPECT_EQ(Call("GetClipboard", {}).error, ERR_CLIPOPEN);
    EXPECT_EQ(Call("PeekClipboard", {}).error, ERR_CLIPOPEN);
    EXPECT_EQ(Call("ClearClipboard", {}).error, ERR_CLIPOPEN);
}

}  // namespace
