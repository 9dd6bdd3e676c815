// The system library's core commands through the machine: type tests, IIf,
// Assert, Error, the error-handling switches, iteration, object data on
// registered objects, program information and the constant table.
#if __has_include("runtime/vm/vm_aux.h") && __has_include("runtime/core/arg_accessors.h")
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/run_globals.h"
#include "libs/tests/command_harness.h"
#include "runtime/core/object_data.h"
#include "runtime/core/object_registry.h"

namespace {

using libtest::Call;
using libtest::Outcome;
using libtest::Value;

const Value kNil;

// Calls a command whose arguments the caller pushes itself.
template <typename PushArguments>
Outcome CallWith(const char *name, PushArguments push) {
    vlVmState *state = libtest::Machine();
    const int32_t base = VmGetTop(state);
    libtest::PushCommand(state, name);
    push(state);
    return libtest::RunCall(state, base);
}

int32_t ReturnNothing(vlVmState *) { return 0; }

TEST(SystemCommands, TypesAndConditions) {
    struct Case {
        const char *command;
        std::vector<Value> arguments;
        std::vector<Value> results;
        int32_t error;
    };
    const std::vector<Case> cases = {
        {"GetType", {kNil}, {0}, 0},
        {"GetType", {1}, {2}, 0},
        {"GetType", {"s"}, {3}, 0},
        {"IIf", {0, "a", "b"}, {"b"}, 0},
        {"IIf", {"", "a", "b"}, {"b"}, 0},
        {"IIf", {"x", "a", "b"}, {"a"}, 0},
        {"IIf", {2, "a", "b"}, {"a"}, 0},
        {"IIf", {kNil, "a", "b"}, {"b"}, 0},
        {"Assert", {0}, {}, ERR_ASSERTFAILED},
        {"Assert", {kNil}, {}, ERR_ASSERTFAILED},
        {"Assert", {""}, {""}, 0},
        {"Assert", {5}, {5}, 0},
        {"Error", {"boom"}, {}, ERR_ERRORCALLED},
        {"End", {1}, {}, ERR_TOOMANYARGS},
    };
    for (const Case &c : cases) {
        const Outcome o = Call(c.command, c.arguments);
        EXPECT_EQ(o.error, c.error) << c.command;
        if (c.error == 0 && o.error == 0) {
            EXPECT_EQ(o.results, c.results) << c.command;
        }
    }
    EXPECT_EQ(CallWith("gettype", [](vlVmState *s) { VmNewTable(s); }).results, std::vector<Value>{4});
    EXPECT_EQ(CallWith("gettype", [](vlVmState *s) { VmPushNativeClosure(s, ReturnNothing, 0); }).results,
              std::vector<Value>{5});
    EXPECT_EQ(CallWith("gettype", [](vlVmState *s) { VmPushLightUserdata(s, s); }).results, std::vector<Value>{9});
    EXPECT_EQ(CallWith("iif", [](vlVmState *s) {
                  VmNewTable(s);
                  VmPushNumber(s, 1);
                  VmPushNumber(s, 2);
              }).error,
              ERR_WRONGDTYPE);
    Call("Error", {"the message"});
    EXPECT_STREQ(gErrorArgString, "the message");
}

TEST(SystemCommands, EndAndLastError) {
    Call("End", {});
    EXPECT_EQ(gStopFlag.load(), 1);
    gStopFlag = 0;
    // The interpreter records a failing command's code; GetLastError is the
    // one command before which the call machinery keeps it.
    gLastErrorCode = ERR_WRONGUSAGE;
    EXPECT_EQ(Call("GetLastError", {}).results, std::vector<Value>{ERR_WRONGUSAGE});
    Call("StrLen", {"x"});
    EXPECT_EQ(Call("GetLastError", {}).results, std::vector<Value>{0});
    Call("DebugOutput", {1});
    EXPECT_EQ(gTraceCalls, 1);
    Call("DebugOutput", {0});
    EXPECT_EQ(gTraceCalls, 0);
}

// What the RaiseOnError handler received.
struct HandlerCall {
    int calls = 0;
    double code = 0;
    std::string message, command;
    double line = 0;
} gHandler;

int32_t RecordHandlerCall(vlVmState *s) {
    gHandler.calls++;
    gHandler.code = VmToNumber(s, 1);
    gHandler.message = VmToString(s, 2) ? VmToString(s, 2) : "";
    gHandler.command = VmToString(s, 3) ? VmToString(s, 3) : "";
    gHandler.line = VmToNumber(s, 4);
    return 0;
}

// A command's error goes to the installed handler, which takes it; without
// a handler the error stays the call's.
TEST(SystemCommands, RaiseOnErrorHandlerRuns) {
    ASSERT_EQ(Call("ExitOnError", {1}).error, 0);
    ASSERT_EQ(CallWith("raiseonerror", [](vlVmState *s) { VmPushNativeClosure(s, RecordHandlerCall, 0); }).error, 0);
    gHandler = HandlerCall();
    const Outcome o = Call("Chr", {300});
    EXPECT_EQ(o.error, 0);
    EXPECT_EQ(gHandler.calls, 1);
    EXPECT_EQ(gHandler.code, ERR_WRONGUSAGE);
    EXPECT_NE(gHandler.message.find("Wrong usage"), std::string::npos) << gHandler.message;
    EXPECT_STREQ(gCurrentCommandName, "----");
    ASSERT_EQ(Call("RaiseOnError", {kNil}).error, 0);
    gHandler = HandlerCall();
    EXPECT_EQ(Call("Chr", {300}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(gHandler.calls, 0);
}

// The trace of command arguments hides URL passwords.
TEST(SystemCommands, TraceHidesUrlPasswords) {
    testing::internal::CaptureStdout();
    Call("DebugOutput", {1});
    Call("StrLen", {"ftp://user:secret@example.org/file"});
    Call("DebugOutput", {0});
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("secret"), std::string::npos) << out;
    EXPECT_NE(out.find("ftp://user:***@example.org/file"), std::string::npos) << out;
}

TEST(SystemCommands, ErrorHandlerSwitches) {
    auto pushHandler = [](vlVmState *s) { VmPushNativeClosure(s, RecordHandlerCall, 0); };
    ASSERT_EQ(Call("ExitOnError", {1}).error, 0);
    EXPECT_EQ(CallWith("raiseonerror", pushHandler).error, 0);
    EXPECT_NE(gErrorHandlerRef, -1);
    // Refused with ERR_WRONGUSAGE, which the installed handler receives.
    gHandler = HandlerCall();
    Call("ExitOnError", {0});
    EXPECT_EQ(gHandler.calls, 1);
    EXPECT_EQ(gHandler.code, ERR_WRONGUSAGE);
    EXPECT_EQ(gExitOnErrorFlag, 1);
    EXPECT_EQ(Call("RaiseOnError", {kNil}).error, 0);
    EXPECT_EQ(gErrorHandlerRef, -1);
    EXPECT_EQ(Call("ExitOnError", {0}).error, 0);
    EXPECT_EQ(gExitOnErrorFlag, 0);
    EXPECT_EQ(CallWith("raiseonerror", pushHandler).error, ERR_WRONGUSAGE);
    EXPECT_EQ(Call("ExitOnError", {1}).error, 0);
    EXPECT_EQ(Call("RaiseOnError", {5}).error, ERR_FUNCEXPECTED);
}

// Fills t[0] = 10, t[1] = 20, t[3] = 40 (t[2] stays nil).
void PushSampleTable(vlVmState *s) {
    VmNewTable(s);
    const int32_t values[][2] = {{0, 10}, {1, 20}, {3, 40}};
    for (const auto &v : values) {
        VmPushNumber(s, v[1]);
        VmRawSetIndex(s, -2, v[0]);
    }
}

int32_t gVisits = 0;
double gSum = 0;

int32_t CountVisit(vlVmState *s) {
    gVisits++;
    gSum += VmToNumber(s, 2);
    return 0;
}

int32_t StopAtIndexOne(vlVmState *s) {
    if (VmToNumber(s, 1) != 1) return 0;
    VmPushNumber(s, 5);
    return 1;
}

int32_t FailInside(vlVmState *) { return ERR_USERABORT; }

TEST(SystemCommands, Iteration) {
    gVisits = 0;
    gSum = 0;
    Outcome o = CallWith("foreachi", [](vlVmState *s) {
        PushSampleTable(s);
        VmPushNativeClosure(s, CountVisit, 0);
    });
    EXPECT_EQ(o.error, 0);
    EXPECT_TRUE(o.results.empty());
    EXPECT_EQ(gVisits, 2);  // stops at the first nil entry
    EXPECT_EQ(gSum, 30);

    o = CallWith("foreachi", [](vlVmState *s) {
        PushSampleTable(s);
        VmPushNativeClosure(s, StopAtIndexOne, 0);
    });
    EXPECT_EQ(o.results, std::vector<Value>{5});

    gVisits = 0;
    gSum = 0;
    o = CallWith("foreach", [](vlVmState *s) {
        PushSampleTable(s);
        VmPushNativeClosure(s, CountVisit, 0);
    });
    EXPECT_EQ(o.error, 0);
    EXPECT_EQ(gVisits, 3);
    EXPECT_EQ(gSum, 70);

    o = CallWith("foreach", [](vlVmState *s) {
        PushSampleTable(s);
        VmPushNativeClosure(s, FailInside, 0);
    });
    EXPECT_EQ(o.error, ERR_USERABORT);

    // NextItem walks the same pairs and ends with a single nil.
    vlVmState *state = libtest::Machine();
    const int32_t base = VmGetTop(state);
    PushSampleTable(state);
    const int32_t table = VmGetTop(state);
    VmPushNil(state);
    int32_t pairs = 0;
    for (;;) {
        libtest::PushCommand(state, "nextitem");
        VmPushCopy(state, table);
        VmPushCopy(state, -3);
        ASSERT_EQ(VmPCall(state, 2, -1, 0), 0);
        VmRemove(state, table + 1);  // the previous key
        if (VmGetTop(state) - table == 1) {
            EXPECT_EQ(VmType(state, -1), VM_TNIL);
            break;
        }
        ASSERT_EQ(VmGetTop(state) - table, 2);
        pairs++;
        VmSetTop(state, -2);  // keep the key
    }
    EXPECT_EQ(pairs, 3);
    VmSetTop(state, base);
    EXPECT_EQ(Call("ForEachI", {1, 2}).error, ERR_TABEXPECTED);
}

// Two brushes: id 1 and one with an automatic handle.
struct TestObjects {
    vlObjectHeader *list = nullptr;
    vlObjectHeader byId{OBJ_BRUSH, 1, nullptr, nullptr, nullptr};
    vlObjectHeader byHandle{OBJ_BRUSH, 0, nullptr, nullptr, nullptr};
    TestObjects() {
        byHandle.handle = &byHandle;
        RegisterObjectList(&list);
        LinkObject(&list, &byId);
        LinkObject(&list, &byHandle);
    }
};

TestObjects &Objects() {
    static TestObjects objects;
    libtest::Machine();
    return objects;
}

TEST(SystemCommands, ObjectData) {
    TestObjects &objects = Objects();
    EXPECT_EQ(Call("SetObjectData", {OBJ_BRUSH, 1, "Key", "first"}).error, 0);
    EXPECT_EQ(Call("SetObjectData", {OBJ_BRUSH, 1, "KEY", "second"}).error, 0);
    EXPECT_EQ(Call("GetObjectData", {OBJ_BRUSH, 1, "key"}).results, std::vector<Value>{"second"});
    EXPECT_EQ(Call("GetObjectData", {OBJ_BRUSH, 1, "missing"}).error, ERR_FINDOBJECTDATA);
    EXPECT_NE(std::strstr(gErrorArgString, "missing"), nullptr);
    EXPECT_EQ(Call("GetObjectData", {OBJ_BRUSH, 1, ""}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(Call("SetObjectData", {OBJ_BRUSH, 99, "k", 1}).error, ERR_FINDARRAY);
    EXPECT_EQ(Call("SetObjectData", {OBJ_LAYER, 1, "k", 1}).error, ERR_NOLAYERS);
    EXPECT_EQ(Call("ClearObjectData", {OBJ_BRUSH, 1, "kEy"}).error, 0);
    EXPECT_EQ(Call("GetObjectData", {OBJ_BRUSH, 1, "key"}).error, ERR_FINDOBJECTDATA);
    EXPECT_EQ(Call("ClearObjectData", {OBJ_BRUSH, 1, "key"}).error, ERR_FINDOBJECTDATA);

    // The handle object receives data through its light userdata.
    auto pushHandle = [&](vlVmState *s) { VmPushLightUserdata(s, objects.byHandle.handle); };
    EXPECT_EQ(CallWith("setobjectdata", [&](vlVmState *s) {
                  VmPushNumber(s, OBJ_BRUSH);
                  pushHandle(s);
                  VmPushString(s, "a");
                  VmPushString(s, "target a");
              }).error,
              0);
    EXPECT_EQ(Call("SetObjectData", {OBJ_BRUSH, 1, "a", "source a"}).error, 0);
    EXPECT_EQ(Call("SetObjectData", {OBJ_BRUSH, 1, "b", "source b"}).error, 0);
    // With overwrite 0 the target keeps its own keys and gains the others.
    EXPECT_EQ(CallWith("copyobjectdata", [&](vlVmState *s) {
                  VmPushNumber(s, OBJ_BRUSH);
                  VmPushNumber(s, 1);
                  VmPushNumber(s, OBJ_BRUSH);
                  pushHandle(s);
                  VmPushNumber(s, 0);
              }).error,
              0);
    auto getFromHandle = [&](const char *key) {
        return CallWith("getobjectdata", [&](vlVmState *s) {
            VmPushNumber(s, OBJ_BRUSH);
            pushHandle(s);
            VmPushString(s, key);
        });
    };
    EXPECT_EQ(getFromHandle("a").results, std::vector<Value>{"target a"});
    EXPECT_EQ(getFromHandle("b").results, std::vector<Value>{"source b"});
    // With overwrite (the default) the source's values replace them.
    EXPECT_EQ(CallWith("copyobjectdata", [&](vlVmState *s) {
                  VmPushNumber(s, OBJ_BRUSH);
                  VmPushNumber(s, 1);
                  VmPushNumber(s, OBJ_BRUSH);
                  pushHandle(s);
              }).error,
              0);
    EXPECT_EQ(getFromHandle("a").results, std::vector<Value>{"source a"});
    // Without a key every entry goes.
    EXPECT_EQ(Call("ClearObjectData", {OBJ_BRUSH, 1}).error, 0);
    EXPECT_EQ(objects.byId.objectData, nullptr);
}

TEST(SystemCommands, ObjectQueries) {
    TestObjects &objects = Objects();
    EXPECT_EQ(Call("HaveObject", {OBJ_BRUSH, 1}).results, std::vector<Value>{1});
    EXPECT_EQ(Call("HaveObject", {OBJ_BRUSH, 0}).results, std::vector<Value>{0});  // not found by id 0
    EXPECT_EQ(Call("HaveObject", {OBJ_SAMPLE, 1}).results, std::vector<Value>{0});
    Outcome o = Call("GetObjects", {OBJ_BRUSH});
    ASSERT_EQ(o.error, 0);
    ASSERT_EQ(o.results.size(), 2u);
    EXPECT_EQ(o.results[0].type, VM_TTABLE);
    EXPECT_EQ(o.results[1], Value(2));
    o = CallWith("getobjecttype", [&](vlVmState *s) { VmPushLightUserdata(s, objects.byHandle.handle); });
    EXPECT_EQ(o.results, std::vector<Value>{OBJ_BRUSH});
    EXPECT_EQ(Call("GetObjectType", {kNil}).results, std::vector<Value>{-1});
}

TEST(SystemCommands, VersionAndProgram) {
    vlVmState *state = libtest::Machine();
    const int32_t base = VmGetTop(state);
    libtest::PushCommand(state, "getversion");
    ASSERT_EQ(VmPCall(state, 0, 1, 0), 0);
    const char *fields[][2] = {{"application", "ValloriumPlayer"}, {"version", "5.3"}, {"version_date", "05.07.13"},
                               {"kernel", "5.3"}, {"platform", "Linux"}, {"cpu", "i386"}};
    for (const auto &f : fields) {
        VmPushString(state, f[0]);
        VmGetTable(state, base + 1);
        EXPECT_EQ(libtest::ReadValue(state, -1), Value(f[1])) << f[0];
        VmSetTop(state, -2);
    }
    VmSetTop(state, base);
    // Without run settings: a script with empty paths.
    Outcome o = Call("GetProgramInfo", {});
    ASSERT_EQ(o.error, 0);
    ASSERT_EQ(o.results.size(), 3u);
    EXPECT_EQ(o.results[0], Value(0));
    EXPECT_EQ(Call("GetFileArgument", {}).error, 0);
    o = Call("GetSystemInfo", {});
    ASSERT_EQ(o.error, 0);
    EXPECT_EQ(o.results[0].type, VM_TTABLE);
}

TEST(SystemCommands, Constants) {
    vlVmState *state = libtest::Machine();
    const struct {
        const char *name;
        double value;
    } cases[] = {{"ERR_ASSERTFAILED", 1493}, {"err_none", 0}, {"TABLE", 4}, {"Byte", 7}, {"COUNTRY_UNKNOWN", 38},
                 {"ERR_BEGINREFRESH", 1511}};
    for (const auto &c : cases) {
        double number = -1;
        const char *text = nullptr;
        ASSERT_EQ(LookupConstant(state, c.name, &text, &number), 1) << c.name;
        EXPECT_EQ(number, c.value) << c.name;
    }
}

}  // namespace
#endif
