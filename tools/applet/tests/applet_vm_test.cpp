// The applet loader and the preload pass on a real virtual machine state:
// labels, user constants and the script name land in the registry, and
// preload entries call the commands registered under their names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/run_globals.h"
#include "platform/linux/tests/file_test_support.h"
#include "runtime/core/applet.h"
#include "runtime/core/applet_temp_files.h"
#include "runtime/core/object_registry.h"
#include "runtime/core/preload_pass.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_error.h"
#include "runtime/vm/vm_state.h"
#include "tools/applet/src/applet_writer.h"
#include "tools/applet/tests/support/run_records.h"

using namespace vlapplet;

namespace {

// One entry per recorded call, in call order. It lives outside the fixture because a command
// receives only the machine state, and SetUp clears it so entries don't carry over between tests.
std::vector<std::string> gCalls;

// A command that records its arguments: numbers, strings and the fields
// "width" and "loadalpha" of a table.
int32_t RecordCall(vlVmState *state)
{
    std::string line;
    int32_t n = VmGetTop(state);
    for (int32_t i = 1; i <= n; i++) {
        if (i > 1)
            line += ",";
        int32_t type = VmType(state, i);
        if (type == VM_TNUMBER) {
            // A 64-bit cast keeps unsigned arguments such as 4000000000 intact, which a 32-bit int
            // could not hold. Fractions are dropped.
            line += std::to_string(static_cast<long long>(VmToNumber(state, i)));
        } else if (type == VM_TSTRING) {
            line += std::string("'") + VmToString(state, i) + "'";
        } else if (type == VM_TTABLE) {
            line += "{";
            for (const char *field : {"width", "loadalpha"}) {
                VmPushString(state, field);
                // The lookup takes the key just pushed and leaves the field's value on top. Since
                // i counts from the bottom of the stack, it still names the same argument.
                VmGetTable(state, i);
                if (VmType(state, -1) == VM_TNUMBER)
                    line += std::string(field) + "=" + std::to_string(static_cast<long long>(VmToNumber(state, -1))) + ";";
                // Pops that one value, so the stack is back to the n arguments before the next
                // field. A field that isn't a number adds no text.
                VmSetTop(state, -2);
            }
            line += "}";
        } else if (type == VM_TLIGHTUSERDATA) {
            line += "ptr";
        } else {
            // Nil arguments end up here.
            line += "?";
        }
    }
    gCalls.push_back(line);
    // Zero reports success; a nonzero return is an error code, as FailingLoad shows.
    return 0;
}

class AppletVm : public ::testing::Test {
protected:
    void SetUp() override
    {
        state_ = VmOpen();
        ASSERT_NE(state_, nullptr);
        ResetRunRecords(&settings_, &record_);
        gCalls.clear();
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        cwd_ = here;
    }
    void TearDown() override
    {
        FreeAppletContents(&record_);
        VmClose(state_);
        DeleteTemporaryFiles();
        ASSERT_EQ(0, chdir(cwd_.c_str()));
    }
    // The rows must end with a null pair, which marks the end of the array. The stack is emptied
    // afterwards, so the tests' closing checks for a top of 0 start from a clean count.
    void RegisterGlobals(const vlVmCommand *rows)
    {
        VmPushCopy(state_, VM_GLOBALS_INDEX);
        RegisterCommands(state_, nullptr, rows, 0);
        VmSetTop(state_, 0);
    }
    vlVmState *state_ = nullptr;
    vlRunSettings settings_;
    vlAppletRecord record_;
    vlTestDir dir_;
    std::string cwd_;
};

TEST_F(AppletVm, LabelsConstantsAndScriptName)
{
    AppletWriter w;
    w.Version(5, 3);
    w.Labels({{"Old", 1}});
    w.Labels({{"Start", 7}, {"MainLoop", 42}});  // a second section makes a new table
    // Each row holds the name, a flag for text, the text and the number; the flag decides which of
    // the last two counts.
    w.Constants({{"MYNAME", true, "Vallorium", 0}, {"SPEED", false, "", 2.5}});
    w.Code({1, 2, 3});
    ASSERT_TRUE(WriteFile(dir_ / "vm.vla", w.Finish()));
    std::snprintf(settings_.scriptPath, sizeof settings_.scriptPath, "%s", (dir_ / "vm.vla").c_str());
    VmSetTop(state_, 0);
    ASSERT_EQ(0, LoadApplet(state_, &settings_, &record_));
    // Lookups ignore case: "Start" is found as "start" and "MainLoop" as "MAINLOOP". "Old" gives
    // -1 because the second label section replaced the first.
    EXPECT_EQ(7, FindLabel(state_, "start"));
    EXPECT_EQ(42, FindLabel(state_, "MAINLOOP"));
    EXPECT_EQ(-1, FindLabel(state_, "old"));
    const char *text = nullptr;
    double number = 0;
    ASSERT_EQ(1, LookupConstant(state_, "myname", &text, &number));
    EXPECT_STREQ("Vallorium", text);
    // text still points at the previous constant's value here, so the null check below shows that
    // a numeric lookup overwrites it.
    ASSERT_EQ(1, LookupConstant(state_, "Speed", &text, &number));
    EXPECT_EQ(nullptr, text);
    EXPECT_EQ(2.5, number);
    EXPECT_STREQ(":none:", GetRegistryString(state_, "script"));
    EXPECT_EQ(0, VmGetTop(state_));
}

TEST_F(AppletVm, PreloadEntriesCallTheirCommands)
{
    const vlVmCommand rows[] = {{"LoadBrush", RecordCall}, {"OpenFile", RecordCall}, {nullptr, nullptr}};
    RegisterGlobals(rows);
    AppletWriter w;
    w.Version(5, 3);
    // The second argument is the id that reaches the command as its first parameter. The width and
    // argumentB set next arrive as the table fields "width" and "loadalpha".
    PreloadItem brush(PRELOAD_BRUSH, 2, "b.png");
    brush.image.width = 64;
    brush.argumentB = 1;
    w.Preload({brush, PreloadItem(PRELOAD_FILE, 3, "data.txt")});
    w.Code({1});
    Bytes bytes = w.Finish();
    ASSERT_EQ(0, ReadAppletMemory(bytes.data(), bytes.size(), &record_, "/x/a.vla", nullptr));
    vlPreloadCaller caller = MakeVmPreloadCaller(state_);
    ASSERT_EQ(0, RunPreloadList(state_, &record_, &settings_, &caller));
    // The entries run in list order: the brush yields id 2, its file name and the table, then the
    // file yields id 3, its name and a number.
    EXPECT_EQ((std::vector<std::string>{"2,'b.png',{width=64;loadalpha=1;}", "3,'data.txt',1005"}), gCalls);
    EXPECT_EQ(0, VmGetTop(state_));
}

TEST_F(AppletVm, AMissingCommandFailsWithItsName)
{
    AppletWriter w;
    w.Preload({PreloadItem(PRELOAD_SAMPLE, 1, "boom.wav")});
    w.Code({1});
    Bytes bytes = w.Finish();
    ASSERT_EQ(0, ReadAppletMemory(bytes.data(), bytes.size(), &record_, "/x/a.vla", nullptr));
    vlPreloadCaller caller = MakeVmPreloadCaller(state_);
    // No command was registered, so the lookup fails and the code comes back as a plain return
    // value. The error argument holds the lower-case name, while the current command name keeps
    // its capitals.
    EXPECT_EQ(ERR_UNKNOWNCMD, RunPreloadList(state_, &record_, &settings_, &caller));
    EXPECT_STREQ("loadsample", gErrorArgString);
    EXPECT_STREQ("LoadSample", gCurrentCommandName);
    EXPECT_EQ(0, VmGetTop(state_));
    // These values outlive the fixture, so they are put back by hand for the tests that follow.
    std::snprintf(gCurrentCommandName, sizeof gCurrentCommandName, "----");
    SetRuntimeTag(nullptr, VL_TAG_LINEINFOVALID, 0);
    SetRuntimeTag(nullptr, VL_TAG_PRELOADACTIVE, 0);
}

int32_t FailingLoad(vlVmState *) { return ERR_LOADSOUND; }

// A command's error reaches the caller of the pass: inside a protected call
// it unwinds there with its code.
TEST_F(AppletVm, AFailingCommandUnwindsWithItsCode)
{
    const vlVmCommand rows[] = {{"LoadSample", FailingLoad}, {nullptr, nullptr}};
    RegisterGlobals(rows);
    AppletWriter w;
    w.Preload({PreloadItem(PRELOAD_SAMPLE, 4, "boom.wav")});
    w.Code({1});
    Bytes bytes = w.Finish();
    ASSERT_EQ(0, ReadAppletMemory(bytes.data(), bytes.size(), &record_, "/x/a.vla", nullptr));
    // The callback is a captureless lambda, so everything it needs travels through one void
    // pointer. The result starts at -1 to differ from success if the pass never returns.
    struct Job {
        vlAppletRecord *record;
        vlRunSettings *settings;
        vlErrorCode result;
    } job{&record_, &settings_, -1};
    vlErrorCode unwound = VmRunProtected(state_, [](vlVmState *s, void *data) {
        Job *j = static_cast<Job *>(data);
        vlPreloadCaller caller = MakeVmPreloadCaller(s);
        j->result = RunPreloadList(s, j->record, j->settings, &caller);
    }, &job);
    // An unwound error skips the assignment to result, so the protected call's code takes
    // precedence and result counts only when that code is 0.
    EXPECT_EQ(ERR_LOADSOUND, unwound != 0 ? unwound : job.result);
    EXPECT_STREQ("LoadSample", gCurrentCommandName);
    std::snprintf(gCurrentCommandName, sizeof gCurrentCommandName, "----");
    gStopFlag = 0;
    SetRuntimeTag(nullptr, VL_TAG_LINEINFOVALID, 0);
    SetRuntimeTag(nullptr, VL_TAG_PRELOADACTIVE, 0);
}

TEST_F(AppletVm, CallCommandByNameKinds)
{
    const vlVmCommand rows[] = {{"CreateButton", RecordCall}, {nullptr, nullptr}};
    RegisterGlobals(rows);
    int object = 0;
    // One reference carries an id and the other only a handle: the first is passed as the number
    // 5, the second as a pointer.
    vlObjectRef byId = {5, nullptr}, byHandle = {0, &object};
    // The 7 counts arguments, not variadic values: each is a type tag followed by its value,
    // except nil, which has a tag alone. A wrong count or value type would misread the list.
    EXPECT_EQ(0, CallCommandByName(state_, "CreateButton", 0, 7, CALLARG_INT32, -3, CALLARG_UINT32, 4000000000u,
                                   CALLARG_STRING, "s", CALLARG_NIL, CALLARG_POINTER, &object, CALLARG_OBJECTREF,
                                   &byId, CALLARG_OBJECTREF, &byHandle));
    ASSERT_EQ(1u, gCalls.size());
    EXPECT_EQ("-3,4000000000,'s',?,ptr,5,ptr", gCalls[0]);
    EXPECT_EQ(ERR_UNKNOWNCMD, CallCommandByName(state_, "NoSuchCommand", 0, 1, CALLARG_INT32, 1));
    // A null state returns 0 instead of an error.
    EXPECT_EQ(0, CallCommandByName(nullptr, "CreateButton", 0, 0));
    EXPECT_EQ(0, VmGetTop(state_));
}

}  // namespace
