// Registration of commands and constants, constant and label look-up, named
// metatables and metamethods; commands called from assembled code.
#include <cstring>
#include <string>

#include "runtime/vm/tests/api_test_util.h"
#include "tools/vlasm/src/vlasm_run.h"

namespace {

using apitest::ApiTest;

// add(a, b): a + b through the argument readers.
int32_t AddCommand(vlVmState *s) {
    // The return value is the number of results on top of the stack. A reader that meets a bad
    // argument raises the error and does not come back. C++ leaves the order of the two reads
    // open, so a test that expects a certain argument index should pass just one bad argument.
    VmPushNumber(s, GetArgNumber(s, 1) + GetArgNumber(s, 2));
    return 1;
}

// tag(): upvalue 1 .. upvalue 2.
int32_t TagCommand(vlVmState *s) {
    // Upvalue 1 is pushed first and so ends up on the left: "up1" and "up2" give "up1up2".
    // VmConcat replaces both copies by the one result.
    VmPushCopy(s, VmUpvalueIndex(1));
    VmPushCopy(s, VmUpvalueIndex(2));
    VmConcat(s, 2);
    return 1;
}

// A row with a null name ends the list. The mixed-case names let the tests see the conversion to
// lower case.
const vlVmCommand kCommands[] = {{"Add", AddCommand}, {"LoadBrush", TagCommand}, {nullptr, nullptr}};

TEST_F(ApiTest, CommandsGoIntoANamedLibraryUnderLowerCaseNames) {
    EXPECT_EQ(Protected([&] {
                  VmPushString(state, "up1");
                  VmPushString(state, "up2");
                  // The two strings on top become upvalues of the registered commands. They must
                  // be pushed first to last, directly before the call.
                  RegisterCommands(state, "Brush", kCommands, 2);
                  EXPECT_EQ(VmGetTop(state), 1);  // the upvalues are popped, the table stays
                  EXPECT_EQ(VmType(state, 1), VM_TTABLE);
                  VmPushString(state, "Brush");  // the global name is kept as given
                  VmGetTable(state, VM_GLOBALS_INDEX);
                  EXPECT_EQ(VmRawEqual(state, 1, 2), 1);
                  VmSetTop(state, 1);
                  VmPushString(state, "loadbrush");
                  VmRawGet(state, 1);
                  EXPECT_EQ(VmIsNativeFunction(state, -1), 1);
                  // The function sits on top with no arguments above it; one result takes its
                  // place, and 0 means no error.
                  EXPECT_EQ(VmCall(state, 0, 1), 0);
                  EXPECT_STREQ(VmToString(state, -1), "up1up2");
                  VmSetTop(state, 1);
                  // The raw read compares exact keys, so the spelling from the command list finds
                  // nothing: only the lower-case key was stored.
                  VmPushString(state, "LoadBrush");
                  VmRawGet(state, 1);
                  EXPECT_EQ(VmType(state, -1), VM_TNIL);
                  VmSetTop(state, 0);
                  // A second registration adds to the existing table.
                  const vlVmCommand more[] = {{"SUB", AddCommand}, {nullptr, nullptr}};
                  // The stack was cleared, so the library table that the call leaves is value 1
                  // again. Finding "add" in it, which this list does not contain, proves that the
                  // table was extended and not replaced.
                  RegisterCommands(state, "Brush", more, 0);
                  VmPushString(state, "add");
                  VmRawGet(state, 1);
                  EXPECT_EQ(VmIsNativeFunction(state, -1), 1);
                  VmPushString(state, "sub");
                  VmRawGet(state, 1);
                  EXPECT_EQ(VmIsNativeFunction(state, -1), 1);
                  VmSetTop(state, 0);
              }),
              0);
}

TEST_F(ApiTest, CommandsWithoutALibraryNameBecomeGlobals) {
    EXPECT_EQ(Protected([&] {
                  // Without a library name the commands go into the table on top of the stack, so
                  // the globals table has to be pushed first. It stays there afterwards, as a
                  // named library does.
                  VmPushCopy(state, VM_GLOBALS_INDEX);
                  RegisterCommands(state, nullptr, kCommands, 0);
                  EXPECT_EQ(VmGetTop(state), 1);
                  VmSetTop(state, 0);
              }),
              0);
    // CALL 0 3 2 takes the function in register 0 with 3 - 1 = 2 arguments and keeps 2 - 1 = 1
    // result. The second argument is the string "40", which the number reader converts, so 2 + 40
    // gives 42.
    EXPECT_EQ(VlasmRunText(state,
                           "GETGLOBAL 0 \"add\"\nLOADK 1 #2\nLOADK 2 \"40\"\nCALL 0 3 2\nSETGLOBAL 0 \"r\"\n"
                           "RETURN 0 1\n",
                           nullptr),
              0);
    EXPECT_EQ(VlasmGlobalText(state, "r"), "42");
    // An argument reader's error ends the script with its code and index.
    gErrorArgNumber = 0;
    EXPECT_EQ(VlasmRunText(state, "GETGLOBAL 0 \"add\"\nLOADK 1 #2\nNEWTABLE 2 0 0\nCALL 0 3 2\nRETURN 0 1\n",
                           nullptr),
              ERR_NUMEXPECTED);
    EXPECT_EQ(gErrorArgNumber, 2);
    // CALL 0 2 2 passes a single argument. The missing second one is reported with the same code
    // and index as the table above.
    EXPECT_EQ(VlasmRunText(state, "GETGLOBAL 0 \"add\"\nLOADK 1 #2\nCALL 0 2 2\nRETURN 0 1\n", nullptr),
              ERR_NUMEXPECTED);
    EXPECT_EQ(gErrorArgNumber, 2);
}

TEST_F(ApiTest, ConstantsAreFoundWithoutRegardToCase) {
    // A row with text is a text constant; a null text makes the number count. "Twice" and "TWICE"
    // fold to one key, so the later 2 stands.
    const vlVmConstant constants[] = {
        {"#Blue", nullptr, 255}, {"Name", "Vallorium", 0}, {"Twice", nullptr, 1}, {"TWICE", nullptr, 2},
        {"\xC4rger", nullptr, 7}, {nullptr, nullptr, 0}};
    const vlVmConstant user[] = {{"MyConst", "mine", 0}, {"name", nullptr, 99}, {nullptr, nullptr, 0}};
    EXPECT_EQ(Protected([&] {
                  EXPECT_EQ(LookupConstant(state, "name", nullptr, nullptr), 0);  // no tables yet
                  RegisterConstants(state, constants, 0);
                  RegisterConstants(state, user, 1);
                  EXPECT_EQ(VmGetTop(state), 0);
                  const char *text = "unset";
                  double number = -1;
                  EXPECT_EQ(LookupConstant(state, "#BLUE", &text, &number), 1);
                  // A number constant sets the text to null, overwriting "unset", so a caller can
                  // tell the two kinds apart by the text pointer.
                  EXPECT_EQ(text, nullptr);
                  EXPECT_EQ(number, 255);
                  EXPECT_EQ(LookupConstant(state, "twice", &text, &number), 1);
                  EXPECT_EQ(number, 2);  // the later row replaced the earlier one
                  // Case folding covers bytes above 127 as well: 0xC4 and 0xE4 are the two cases
                  // of one Latin-1 letter. In both literals the next character is no hex digit, so
                  // the escape ends where it should.
                  EXPECT_EQ(LookupConstant(state, "\xE4RGER", nullptr, &number), 1);  // Latin-1 case
                  EXPECT_EQ(number, 7);
                  number = -1;
                  // "name" is in both tables, and the built-in text hides the user's 99. The
                  // number output keeps its -1, as a text constant does not write it.
                  EXPECT_EQ(LookupConstant(state, "NAME", &text, &number), 1);  // "constants" first
                  EXPECT_STREQ(text, "Vallorium");
                  EXPECT_EQ(number, -1);
                  EXPECT_EQ(LookupConstant(state, "myconst", &text, nullptr), 1);
                  EXPECT_STREQ(text, "mine");
                  EXPECT_EQ(LookupConstant(state, "missing", &text, &number), 0);
                  // Searching the user table directly reaches the row that LookupConstant hides.
                  EXPECT_EQ(FindConstantInTable(state, VM_REG_USERCONSTANTS, "name", nullptr, &number), 1);
                  EXPECT_EQ(number, 99);
                  EXPECT_EQ(VmGetTop(state), 0);
              }),
              0);
}

TEST_F(ApiTest, LabelsAreFoundWithoutRegardToCase) {
    EXPECT_EQ(Protected([&] {
                  EXPECT_EQ(FindLabel(state, "start"), -1);  // no table
                  // The registry key is pushed before the table, so that after filling it one
                  // VmSetTable call stores the pair. While a label's name and position are on top,
                  // the table lies at -3.
                  VmPushString(state, VM_REG_LABELS);
                  VmNewTable(state);
                  VmPushString(state, "mainloop");
                  // Positions are cut to whole numbers, so 12.7 is found as 12.
                  VmPushNumber(state, 12.7);
                  VmSetTable(state, -3);
                  VmPushString(state, "text");
                  VmPushString(state, "12");
                  VmSetTable(state, -3);
                  const struct {
                      const char *name;
                      double value;
                  } odd[] = {{"negative", -3}, {"nan", 0.0 / 0.0}, {"huge", 4294967295.0}, {"top", 2147483647.0}};
                  // Only numbers from 0 to 2147483647 fit a label position. The range has to be
                  // tested before the conversion to a 32-bit integer, which C++ leaves undefined
                  // for NaN or 4294967295.
                  for (const auto &o : odd) {
                      VmPushString(state, o.name);
                      VmPushNumber(state, o.value);
                      VmSetTable(state, -3);
                  }
                  VmSetTable(state, VM_REGISTRY_INDEX);
                  EXPECT_EQ(FindLabel(state, "MainLoop"), 12);
                  EXPECT_EQ(FindLabel(state, "mainloop"), 12);
                  EXPECT_EQ(FindLabel(state, "text"), -1);  // not a number
                  EXPECT_EQ(FindLabel(state, "other"), -1);
                  EXPECT_EQ(FindLabel(state, "negative"), -1);
                  EXPECT_EQ(FindLabel(state, "nan"), -1);
                  EXPECT_EQ(FindLabel(state, "huge"), -1);
                  EXPECT_EQ(FindLabel(state, "TOP"), 2147483647);
                  EXPECT_EQ(VmGetTop(state), 0);
              }),
              0);
}

TEST_F(ApiTest, LongNamesAreCutTo127Characters) {
    std::string longName(200, 'X');
    // The row holds a bare pointer into longName, so the string must outlive the registration.
    const vlVmConstant constants[] = {{longName.c_str(), nullptr, 5}, {nullptr, nullptr, 0}};
    EXPECT_EQ(Protected([&] {
                  RegisterConstants(state, constants, 0);
                  double n = 0;
                  // 200 capitals were registered, and 127 small letters find them: the stored key
                  // is both cut and folded.
                  EXPECT_EQ(LookupConstant(state, std::string(127, 'x').c_str(), nullptr, &n), 1);
                  EXPECT_EQ(n, 5);
              }),
              0);
}

TEST_F(ApiTest, NamedMetatablesIdentifyUserdata) {
    EXPECT_EQ(Protected([&] {
                  // 1 means the metatable was created, 0 that the name was taken; both calls push
                  // the table, which is why values 1 and 2 can be compared.
                  EXPECT_EQ(VmNewNamedMetatable(state, "vl.brush"), 1);
                  EXPECT_EQ(VmNewNamedMetatable(state, "vl.brush"), 0);  // already there: pushed again
                  EXPECT_EQ(VmRawEqual(state, 1, 2), 1);
                  VmSetTop(state, 0);
                  VmGetNamedMetatable(state, "vl.brush");  // 1
                  EXPECT_EQ(VmType(state, 1), VM_TTABLE);
                  // The registry maps both ways, from name to table and from table to name. The
                  // table itself is the key here.
                  VmPushCopy(state, 1);  // registry[table] is the name
                  VmGetTable(state, VM_REGISTRY_INDEX);
                  EXPECT_STREQ(VmToString(state, -1), "vl.brush");
                  VmSetTop(state, 1);
                  VmGetNamedMetatable(state, "vl.none");
                  EXPECT_EQ(VmType(state, -1), VM_TNIL);
                  VmSetTop(state, 1);
                  void *payload = VmNewUserdata(state, 16);  // 2
                  // A new userdata already has a metatable, so having one is not enough; it must
                  // be the one registered under the name.
                  EXPECT_EQ(VmCheckUserdataType(state, 2, "vl.brush"), nullptr);  // default metatable
                  VmPushCopy(state, 1);
                  VmSetMetatable(state, 2);
                  EXPECT_EQ(VmCheckUserdataType(state, 2, "vl.brush"), payload);
                  EXPECT_EQ(VmCheckUserdataType(state, -1, "vl.brush"), payload);
                  // The whole name has to match, not just a beginning of it.
                  EXPECT_EQ(VmCheckUserdataType(state, 2, "vl.brus"), nullptr);
                  EXPECT_EQ(VmCheckUserdataType(state, 1, "vl.brush"), nullptr);  // a table
                  EXPECT_EQ(VmGetTop(state), 2);
                  VmSetTop(state, 0);
              }),
              0);
}

// __tostring-like metamethod: returns "meta:" .. its argument's field x.
int32_t MetaToText(vlVmState *s) {
    // The prefix goes below the key, and VmRawGet turns the key into the field's value. The two
    // are then in order for VmConcat: "meta:" and 3 give "meta:3".
    VmPushString(s, "meta:");
    VmPushString(s, "x");
    VmRawGet(s, 1);
    VmConcat(s, 2);
    return 1;
}

TEST_F(ApiTest, MetaFieldsAndMetaCalls) {
    EXPECT_EQ(Protected([&] {
                  VmNewTable(state);  // 1: object
                  VmPushString(state, "x");
                  VmPushNumber(state, 3);
                  VmRawSet(state, 1);
                  // Without a metatable both calls return 0 and push nothing, so a caller must pop
                  // only after a 1.
                  EXPECT_EQ(VmGetMetaField(state, 1, "__text"), 0);
                  EXPECT_EQ(VmCallMeta(state, 1, "__text"), 0);
                  EXPECT_EQ(VmGetTop(state), 1);
                  VmNewTable(state);  // 2: metatable
                  VmPushString(state, "__text");
                  VmPushNativeClosure(state, MetaToText, 0);
                  VmRawSet(state, 2);
                  VmSetMetatable(state, 1);
                  EXPECT_EQ(VmGetMetaField(state, 1, "__text"), 1);
                  EXPECT_EQ(VmIsNativeFunction(state, -1), 1);
                  VmSetTop(state, 1);
                  EXPECT_EQ(VmGetMetaField(state, 1, "__other"), 0);
                  EXPECT_EQ(VmGetTop(state), 1);
                  VmPushNumber(state, 0);
                  // The number above the object makes it -2. The call pushes values of its own, so
                  // the index must be resolved before that. Afterwards the stack holds object,
                  // number and result, hence 3.
                  EXPECT_EQ(VmCallMeta(state, -2, "__text"), 1);  // a relative index
                  EXPECT_EQ(VmGetTop(state), 3);
                  EXPECT_STREQ(VmToString(state, -1), "meta:3");
                  EXPECT_EQ(VmGetMetaField(state, 2, "__text"), 0);  // a number has no metatable
                  VmSetTop(state, 0);
              }),
              0);
}

// The list ends at the null pointer and not at an empty string, so "" is an ordinary entry that
// can be found.
TEST(AuxStrings, FindStringIndex) {
    const char *const list[] = {"none", "Fade", "fade", "", nullptr};
    EXPECT_EQ(FindStringIndex("none", list), 0);
    EXPECT_EQ(FindStringIndex("fade", list), 2);  // bytes, not case
    EXPECT_EQ(FindStringIndex("", list), 3);
    EXPECT_EQ(FindStringIndex("other", list), -1);
    const char *const empty[] = {nullptr};
    EXPECT_EQ(FindStringIndex("none", empty), -1);
}

}  // namespace
