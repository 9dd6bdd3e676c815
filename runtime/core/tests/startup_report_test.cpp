// The process entry's "-xserver" scan, the requester text of the final
// report, and the report that the shutdown gives on the log output or in
// the console requester.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/run_globals.h"
#include "platform/linux/memory.h"
#include "runtime/core/applet.h"
#include "runtime/core/errors.h"
#include "runtime/core/process_entry.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/core/settings.h"
#include "runtime/core/startup.h"
#include "runtime/vm/vm_state.h"

namespace {

// The argument strings are taken by value because argv needs writable pointers, and these stay
// valid as long as args lives. argv has no closing null pointer, so the scan must keep to the
// count.
std::string Scan(std::vector<std::string> args, int size = 256) {
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(&a[0]);
    // The filler makes an empty result meaningful: "" can appear only if the scan itself wrote the
    // terminator. With size 5, four characters and the terminator fit, so "abcdefghij" becomes
    // "abcd".
    std::vector<char> name(static_cast<size_t>(size), 'x');
    ScanXServerOption(static_cast<int>(argv.size()), argv.data(), name.data(), size);
    return std::string(name.data());
}

TEST(ProcessEntry, XServerOption) {
    EXPECT_EQ(Scan({"player", "demo.vla"}), "");
    EXPECT_EQ(Scan({"player", "-xserver", ":1", "demo.vla"}), ":1");
    EXPECT_EQ(Scan({"player", "-XServer", ":1", "-XSERVER", "host:2"}), "host:2");  // the last one wins
    EXPECT_EQ(Scan({"player", "demo.vla", "-xserver"}), "");                        // no value: ignored
    EXPECT_EQ(Scan({"-xserver", ":9", "demo.vla"}), "");                            // the program name is no option
    EXPECT_EQ(Scan({"player", "-xserver", "abcdefghij"}, 5), "abcd");               // cut to the buffer
}

// A run whose line map ties the source "hello" to "hello.hws" (code lines 1
// to 100 are file lines 1 to 100).
class FinalReport : public ::testing::Test {
protected:
    void SetUp() override {
        settings_ = static_cast<vlRunSettings *>(AllocMemory(sizeof(vlRunSettings), 1));
        record_ = static_cast<vlAppletRecord *>(AllocMemory(sizeof(vlAppletRecord), 1));
        auto *entry = static_cast<vlLineMapEntry *>(AllocMemory(sizeof(vlLineMapEntry), 1));
        ASSERT_TRUE(settings_ && record_ && entry);
        entry->firstLine = 1;
        entry->lastLine = 100;
        entry->lineOffset = 0;
        strcpy(entry->fileName, "/src/game/hello.hws");
        strcpy(entry->chunkName, "hello");
        record_->lineMap = entry;
        state_ = VmOpen();
        ASSERT_NE(state_, nullptr);
        gMainState = state_;
        SetRunRecords(record_, settings_);
        ResetStartupOptions();
        ASSERT_EQ(InitRuntimeSupport(), 0);
        // Four dashes stand for no current command; the requester text then leaves out its "In
        // function" part.
        strcpy(gCurrentCommandName, "----");
        strcpy(gCurrentSourceName, "hello");
        gCurrentLine = 3;
        gLineInfoValid = 1;
        gQuietFlag = 0;
    }
    // Only globals are put back here. The state and the records are not released, because every
    // test hands them to ShutdownAndReport, directly or through Shutdown.
    void TearDown() override {
        gLineInfoValid = 0;
        strcpy(gCurrentCommandName, "----");
        strcpy(gCurrentSourceName, "?");
        gCurrentLine = -1;
        ResetStartupOptions();
    }
    // Runs the shutdown with the code and returns what it printed.
    std::string Shutdown(vlErrorCode code) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(ShutdownAndReport(code, state_, settings_, record_), 0);
        // Text still in the stdio buffer has to reach the captured stream before the capture is
        // read.
        fflush(stdout);
        EXPECT_EQ(gMainState, nullptr);
        return testing::internal::GetCapturedStdout();
    }
    vlRunSettings *settings_ = nullptr;
    vlAppletRecord *record_ = nullptr;
    vlVmState *state_ = nullptr;
};

TEST_F(FinalReport, RequesterTextForms) {
    char text[512];
    // The requester shows just the last part of the path, hello.hws, while the debug device prints
    // the whole path.
    FormatErrorRequesterText(state_, "Boom!", 0, text, sizeof text);
    EXPECT_STREQ(text, "Boom!\nFile: hello.hws (current line: 3)");
    strcpy(gCurrentCommandName, "LoadBrush");
    FormatErrorRequesterText(state_, "Boom!", 0, text, sizeof text);
    EXPECT_STREQ(text, "Boom!\nFile: hello.hws (current line: 3 - In function: LoadBrush)");
    // With 1 as the third argument the message stands alone, although position and command are
    // both known.
    FormatErrorRequesterText(state_, "Boom!", 1, text, sizeof text);
    EXPECT_STREQ(text, "Boom!");
    gLineInfoValid = 0;
    FormatErrorRequesterText(state_, "Boom!", 0, text, sizeof text);
    EXPECT_STREQ(text, "Boom!");
    // A source that no line-map entry holds.
    gLineInfoValid = 1;
    // gCurrentLine is still 3, but without a map entry there is no file line to give, so the text
    // shows "---" and -1.
    strcpy(gCurrentSourceName, "other");
    strcpy(gCurrentCommandName, "----");
    FormatErrorRequesterText(state_, "Boom!", 0, text, sizeof text);
    EXPECT_STREQ(text, "Boom!\nFile: --- (current line: -1)");
    // This test does not use Shutdown, so it has to end the run itself.
    ShutdownAndReport(0, state_, settings_, record_);
}

TEST_F(FinalReport, DebugDeviceGivesFileLineAndMessage) {
    gStartupOptions.debugDevice = 1;
    // The argument string is put into the error's message, between "Function" and "not found!".
    SetErrorArgString("NoSuchCommand()");
    EXPECT_EQ(Shutdown(ERR_FUNCDECLA), "/src/game/hello.hws:3: Function NoSuchCommand() not found!\n");
}

TEST_F(FinalReport, DebugDeviceWithoutValidLinesNamesTheError) {
    gStartupOptions.debugDevice = 1;
    // Without valid line info there is no position to print, so the prefix "Error: " takes the
    // place of path and line.
    gLineInfoValid = 0;
    EXPECT_EQ(Shutdown(ERR_PLAYERCOMP), "Error: Compilation is not possible with ValloriumPlayer!\n");
}

TEST_F(FinalReport, ConsoleRequesterWithoutDebugDevice) {
    // ResetStartupOptions in SetUp leaves the debug device off, so the same error as above now
    // comes out in the two-line requester form.
    SetErrorArgString("NoSuchCommand()");
    EXPECT_EQ(Shutdown(ERR_FUNCDECLA), "Function NoSuchCommand() not found!\nFile: hello.hws (current line: 3)\n");
}

TEST_F(FinalReport, ScriptTextIsNeverAFormat) {
    gStartupOptions.debugDevice = 1;
    // Used as a format, %n would write through an argument that was never passed and %% would
    // shrink to one sign. The text has to come out character for character.
    SetErrorArgString("%s%n%d%%()");
    EXPECT_EQ(Shutdown(ERR_FUNCDECLA), "/src/game/hello.hws:3: Function %s%n%d%%() not found!\n");
}

TEST_F(FinalReport, UserAbortAndSuccessAreSilent) {
    // The debug device is on, so the silence comes from the error code and not from where the
    // output goes.
    gStartupOptions.debugDevice = 1;
    EXPECT_EQ(Shutdown(ERR_USERABORT), "");
}

TEST_F(FinalReport, NothingOfTheRunSurvives) {
    EXPECT_EQ(Shutdown(0), "");
    // Asked without a state, the getters would fall back on the current run's records; after the
    // shutdown there are none.
    EXPECT_EQ(GetAppletRecord(nullptr), nullptr);
    EXPECT_EQ(GetRunSettings(nullptr), nullptr);
    EXPECT_EQ(gRunningState, nullptr);
}

}  // namespace
