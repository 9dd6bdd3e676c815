// How a command's error code is handled, where an error is recorded, the
// location part of a message, the status lines and the whole start-up.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "base/run_globals.h"
#include "imaging/draw_state.h"
#include "platform/linux/x_backend.h"
#include "platform/linux/tests/support/x_server.h"
#include "runtime/core/applet.h"
#include "runtime/core/cmdline.h"
#include "runtime/core/crc32.h"
#include "runtime/core/errors.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/core/startup_hooks.h"
#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_state.h"

namespace {

// Drives the error and start-up code through its global variables and checks what it records,
// prints and returns. The fixture puts those globals into a known state before each test, with
// "----", "?" and -1 standing for a location not yet recorded. The tests then go from raising an
// error, through finding its place on a call stack, to translating that place with the applet's
// line map. The last test runs the whole start-up three times, without a virtual machine, with
// one, and with nothing to run, and frees its state between the runs.
void ResetLocation() {
    strcpy(gCurrentCommandName, "----");
    strcpy(gCurrentSourceName, "?");
    gCurrentLine = -1;
}

class ErrorFlow : public ::testing::Test {
protected:
    void SetUp() override {
        ResetLocation();
        gCallbackDepth = 0;
        gExitOnErrorFlag = 1;
        gQuietFlag = 0;
        gLastErrorCode = 0;
        gStopFlag = 0;
        gLineInfoValid = 0;
    }
    // Libraries registered by a test would otherwise stay in the global list, and the start-up
    // test expects exactly three names there.
    void TearDown() override {
        FreeRuntimeSupport();
        gExitOnErrorFlag = 1;
        gCallbackDepth = 0;
        gQuietFlag = 0;
    }
};

TEST_F(ErrorFlow, WithoutExitOnErrorTheScriptGoesOn) {
    gExitOnErrorFlag = 0;
    strcpy(gCurrentCommandName, "LoadBrush");
    gCurrentLine = 12;
    // The error is swallowed: the call returns 0 and the stop flag stays clear, but the code
    // remains readable in gLastErrorCode. The location is set back to its unrecorded values, so
    // the next error can record its own.
    EXPECT_EQ(RaiseCommandError(nullptr, ERR_READFILE), 0);
    EXPECT_EQ(gLastErrorCode, ERR_READFILE);
    EXPECT_STREQ(gCurrentCommandName, "----");
    EXPECT_EQ(gCurrentLine, -1);
    EXPECT_EQ(gStopFlag.load(), 0);
}

TEST_F(ErrorFlow, InsideACallbackWithoutExitOnErrorNothingIsRecorded) {
    gExitOnErrorFlag = 0;
    // A callback depth above zero changes one thing compared with the test before: the location is
    // left alone, so "Handler" is still there afterwards. The error code is stored in both cases.
    SetRuntimeTag(nullptr, VL_TAG_CALLBACKDEPTH, 1);
    strcpy(gCurrentCommandName, "Handler");
    EXPECT_EQ(RaiseCommandError(nullptr, ERR_MEM), 0);
    EXPECT_EQ(gLastErrorCode, ERR_MEM);
    EXPECT_STREQ(gCurrentCommandName, "Handler");
    EXPECT_EQ(gStopFlag.load(), 0);
}

int32_t Nothing(vlVmState *) { return 0; }
// RegisterLibrary gets no count, so the null pair has to end the table.
const vlCommandEntry kBrushCommands[] = {{"LoadBrush", Nothing}, {"FreeBrush", Nothing}, {nullptr, nullptr}};

// One call stack, innermost level first, with the line set beforehand and the name, source and
// line expected afterwards.
struct LocationCase {
    const char *what;
    std::vector<vlErrorLevel> levels;
    int32_t lineBefore;
    const char *name;
    const char *source;
    int32_t line;
};

TEST_F(ErrorFlow, LocationFromTheCallStack) {
    ASSERT_EQ(RegisterLibrary(kBrushCommands, "brush"), 0);
    // Name, source and line may come from different levels. In the first case "loadbrush" is
    // matched without regard to case and gives the registered spelling, while game.vla and 42 come
    // from the main chunk below it. Sources starting with "=" or "?" are passed over. A line is
    // taken only from a "main" level, so Update in lib.vla leaves it at -1, and the case starting
    // with 77 keeps 77.
    const LocationCase cases[] = {
        {"a registered command, its name as registered",
         {{"=[C]", "global", "loadbrush", "C", -1}, {"game.vla", "", nullptr, "main", 42}}, -1,
         "LoadBrush", "game.vla", 42},
        {"a native that no library has",
         {{"=[C]", "field", "Mystery", "C", -1}, {"game.vla", "", nullptr, "main", 7}}, -1, "?", "game.vla", 7},
        {"a named script function", {{"lib.vla", "local", "Update", "Vallorium", 3}}, -1, "Update", "lib.vla", -1},
        {"an anonymous script function",
         {{"?x", "method", nullptr, "Vallorium", 3}, {"main.vla", "", nullptr, "main", 9}}, -1,
         "anonymous", "main.vla", 9},
        {"a script function without name kind",
         {{"=[C]", "", nullptr, "Vallorium", 3}, {"=stdin", "global", "Later", "Vallorium", 5}}, 77,
         "<<unnamed>>", "?", 77},
        {"the main chunk names nothing", {{"m.vla", "", nullptr, "main", 1}}, -1, "----", "m.vla", -1},
        {"an empty stack", {}, -1, "----", "?", -1},
    };
    for (const LocationCase &c : cases) {
        SCOPED_TRACE(c.what);
        ResetLocation();
        gCurrentLine = c.lineBefore;
        // For the empty stack data() may be null, so a count of 0 must keep the levels from being
        // read.
        RecordErrorLocation(c.levels.data(), int32_t(c.levels.size()));
        EXPECT_STREQ(gCurrentCommandName, c.name);
        EXPECT_STREQ(gCurrentSourceName, c.source);
        EXPECT_EQ(gCurrentLine, c.line);
    }
    // A name already recorded stays.
    ResetLocation();
    strcpy(gCurrentCommandName, "FreeBrush");
    vlErrorLevel level = {"a.vla", "global", "LoadBrush", "C", 1};
    RecordErrorLocation(&level, 1);
    EXPECT_STREQ(gCurrentCommandName, "FreeBrush");
}

TEST_F(ErrorFlow, MessageLocationNeedsValidLineNumbers) {
    char buffer[256];
    const char *file = "unset";
    int32_t line = 99;
    gCurrentLine = 5;
    // Without valid line numbers both outputs are still written, to null and 0, so the caller's
    // "unset" and 99 do not survive.
    ErrorMessageWithLocation(nullptr, ERR_MEM, buffer, sizeof buffer, &file, &line);
    EXPECT_STREQ(buffer, "Out of memory!");
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(line, 0);
    SetRuntimeTag(nullptr, VL_TAG_LINEINFOVALID, 1);
    ErrorMessageWithLocation(nullptr, ERR_MEM, buffer, sizeof buffer, &file, &line);
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file, "---");  // no line-map entry holds the line
    EXPECT_EQ(line, -1);
    // The file and line pointers may be null, and the return value is the caller's own buffer.
    EXPECT_EQ(ErrorMessageWithLocation(nullptr, ERR_ARGS, buffer, sizeof buffer, nullptr, nullptr), buffer);
    EXPECT_STREQ(buffer, "Wrong arguments specified!");
}

TEST_F(ErrorFlow, FileAndLineFromTheAppletsLineMap) {
    static vlAppletRecord applet;
    static vlLineMapEntry first, second, other;
    first = {&second, 1, 10, 0, "main.vls", "/x/game.vla"};
    second = {&other, 11, 20, 4, "include/lib.vls", "/x/game.vla"};
    other = {nullptr, 1, 50, 100, "loose.vls", ""};
    applet.lineMap = &first;
    SetRunRecords(&applet, nullptr);
    SetRuntimeTag(nullptr, VL_TAG_LINEINFOVALID, 1);
    struct { const char *source; int32_t line; const char *file; int32_t fileLine; } const cases[] = {
        {"/x/game.vla", 15, "include/lib.vls", 9},
        {"/x/game.vla", 1, "main.vls", 1},
        {"/x/game.vla", 10, "main.vls", 10},
        {"/x/game.vla", 21, "---", -1},
        {"/y/other.vla", 5, "---", -1},
        {"?", 5, "loose.vls", 105},
    };
    for (const auto &c : cases) {
        strcpy(gCurrentSourceName, c.source);
        gCurrentLine = c.line;
        char buffer[128];
        const char *file = nullptr;
        int32_t line = 0;
        ErrorMessageWithLocation(nullptr, ERR_MEM, buffer, sizeof buffer, &file, &line);
        EXPECT_STREQ(file, c.file) << c.source << ":" << c.line;
        EXPECT_EQ(line, c.fileLine) << c.source << ":" << c.line;
        EXPECT_EQ(GetCurrentLine(nullptr), c.fileLine);
    }
    // Detaches the applet so that its line map does not reach later tests.
    SetRunRecords(nullptr, nullptr);
}

// The body is a plain function pointer, so a lambda passed here cannot capture. That is why the
// start-up test keeps the values its lambdas use in static variables.
std::string Captured(void (*body)()) {
    testing::internal::CaptureStdout();
    body();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST_F(ErrorFlow, StatusLines) {
    EXPECT_EQ(Captured([] {
                  StatusMessage("Loading applet %s", "/home/user/games/game.vla", 1);
                  StatusDone();
                  StatusMessage("Compiling script", nullptr, 1);
                  StatusFailed();
                  // Only the part after the last slash is printed, and the "%s%n" in it must come
                  // out as plain text instead of being read as a format.
                  StatusMessage("Opening script %s", "/x/%s%n.vla", 0);
              }),
              "Loading applet game.vla...done\nCompiling script...failed\nOpening script %s%n.vla");
    gQuietFlag = 1;
    EXPECT_EQ(Captured([] {
                  StatusMessage("Loading applet %s", "x", 1);
                  StatusDone();
                  StatusFailed();
              }),
              "");
}

int32_t sSoundTags[8];
// Returns 1 for a tag it stores and 0 for one it does not handle. The tag is also the array index,
// so both accepted tags must be below 8.
int32_t SoundSetter(vlVmState *, int32_t tag, int32_t value) {
    if (tag != VL_TAG_NOSOUND && tag != VL_TAG_SOUNDTAG4) return 0;
    sSoundTags[tag] = value;
    return 1;
}

// Libraries as the top layer hands them to the start-up: each leaves a value
// on the stack, which the start-up clears.
int32_t NoCommand(vlVmState *) { return 0; }
const vlCommandEntry kStringCommands[] = {{"LeftStr", NoCommand}, {nullptr, nullptr}};
const vlCommandEntry kNoCommands[] = {{nullptr, nullptr}};
// The comma operator pushes the number first and then returns the result of RegisterLibrary.
int32_t StartString(vlVmState *state) { return VmPushNumber(state, 1), RegisterLibrary(kStringCommands, "string"); }
int32_t StartMath(vlVmState *state) { return VmPushNumber(state, 2), RegisterLibrary(kNoCommands, "math"); }
int32_t StartSystem(vlVmState *state) { return VmPushNumber(state, 3), RegisterLibrary(kNoCommands, "system"); }
const vlLibraryStart kLibraries[] = {{"string", StartString}, {"math", StartMath}, {"system", StartSystem}};
const vlTagSetter kTagSetters[] = {SetBlitModeTag};
const vlTagGetter kTagGetters[] = {GetBlitModeTag};

TEST_F(ErrorFlow, StartupReadsOptionsPrintsTheBannerAndSetsTags) {
    // The start-up connects to the X server first: a virtual one of the
    // test's own.
    TestXServer xserver;
    ASSERT_TRUE(xserver.Start());
    strncpy(gXServerName, xserver.Name().c_str(), sizeof gXServerName - 1);
    char tmpl[] = "/tmp/vl_startup_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // Only the path is needed: no demo.vla is created, and the start-up is still expected to
    // return 0.
    std::string script = std::string(tmpl) + "/demo.vla";
    static vlRunSettings settings;
    static vlDisplaySettings display;
    static std::string argStorage[3];
    argStorage[0] = "ValloriumPlayer";
    argStorage[1] = "-nosound";
    argStorage[2] = script;
    static char *argv[4];
    for (int i = 0; i < 3; i++) argv[i] = &argStorage[i][0];
    // Ends the list with a null pointer, as in the argv of main; the count passed along is 3.
    argv[3] = nullptr;
    memset(&settings, 0, sizeof settings);
    // Has to be in place before the start-up runs, because the tags set there are read back from
    // sSoundTags below.
    ASSERT_EQ(AddTagSetter(SoundSetter), 0);
    static uint8_t marker[45];
    marker[32] = 0xDE; marker[33] = 0xAD; marker[34] = 0xC0; marker[35] = 0xDE;
    static vlErrorCode result;
    std::string out = Captured([] {
        result = ConfigureStartup(nullptr, &settings, &display, nullptr, marker, 3, argv);
    });
    EXPECT_EQ(result, 0);
    // Searching backwards from position 0 can match only at the very start, so the banner must be
    // the first output.
    EXPECT_EQ(out.rfind("ValloriumPlayer 5.3 [Linux]\n", 0), 0u) << out;
    EXPECT_EQ(out.substr(out.size() - 3), "\n \n");
    // Nothing in this test calls InitCrcTable; the start-up is expected to fill the table.
    EXPECT_EQ(gCrcTable[1], 0x77073096u);
    EXPECT_EQ(settings.executableTypes, 0x200);
    EXPECT_EQ(display.screenWidth, -1);
    EXPECT_EQ(sSoundTags[VL_TAG_NOSOUND], 1);
    EXPECT_EQ(sSoundTags[VL_TAG_SOUNDTAG4], 30);
    // The same address comes back, so settings must stay alive while the run uses it.
    EXPECT_EQ(GetRunSettings(nullptr), &settings);
    FreeUserArguments(&settings);
    FreeRuntimeSupport();
    FreeStartupOptions();
    // With a virtual machine the records also go into its registry.
    static vlVmState *state;
    state = VmOpen();
    ASSERT_NE(state, nullptr);
    static vlAppletRecord applet;
    SetRunRecords(&applet, nullptr);
    memset(&settings, 0, sizeof settings);
    // The hooks are read during the start-up, so they are filled in before the call and cleared
    // right after it.
    gStartupHooks.libraries = kLibraries;
    gStartupHooks.libraryCount = 3;
    gStartupHooks.tagSetters = kTagSetters;
    gStartupHooks.tagSetterCount = 1;
    gStartupHooks.tagGetters = kTagGetters;
    gStartupHooks.tagGetterCount = 1;
    out = Captured([] { result = ConfigureStartup(state, &settings, &display, nullptr, marker, 3, argv); });
    gStartupHooks = {};
    EXPECT_EQ(result, 0);
    EXPECT_EQ(GetRegistryUserdata(state, VM_REG_CLARGS), &settings);
    // The handed command libraries are registered in their fixed order.
    std::string order;
    for (const vlLibraryEntry *lib = FirstRegisteredLibrary(); lib; lib = lib->next) order += std::string(lib->name) + " ";
    EXPECT_EQ(order, "string math system ");
    // The lookup ignores case and returns the name as it was registered.
    EXPECT_STREQ(FindRegisteredCommandName("leftstr"), "LeftStr");
    EXPECT_EQ(VmGetTop(state), 0);
    // The handed tag hooks (the graphics library's) serve tags 5 and 7.
    int32_t alpha = 0;
    // The tag list has no count and ends with VL_TAG_END.
    EXPECT_EQ(SetRuntimeTags(state, VL_TAG_ALPHAINTENSITY, 77, VL_TAG_END), 1);
    EXPECT_EQ(GetRuntimeTags(state, VL_TAG_ALPHAINTENSITY, &alpha, VL_TAG_END), 1);
    EXPECT_EQ(alpha, 77);
    SetRuntimeTag(state, VL_TAG_ALPHAINTENSITY, 128);
    EXPECT_EQ(GetRegistryUserdata(state, VM_REG_APPLET), &applet);
    VmPushString(state, "inclevels");
    VmRawGet(state, VM_REGISTRY_INDEX);
    ASSERT_EQ(VmType(state, -1), VM_TTABLE);
    VmPushString(state, "count");
    // The key on top is replaced by its value, with the table just below it at -2.
    VmRawGet(state, -2);
    EXPECT_EQ(VmType(state, -1), VM_TNUMBER);
    EXPECT_EQ(VmToNumber(state, -1), 0);
    VmSetTop(state, 0);
    VmPushString(state, "_g");
    VmRawGet(state, VM_GLOBALS_INDEX);
    VmPushCopy(state, VM_GLOBALS_INDEX);
    // The global "_g" must be the globals table itself, not a copy of it.
    EXPECT_TRUE(VmRawEqual(state, -1, -2));
    VmSetTop(state, 0);
    // A script run from its source names itself; an applet's ":none:" does not.
    SetRuntimeTag(nullptr, VL_TAG_LINEINFOVALID, 1);
    char message[64];
    const char *file = nullptr;
    // The applet has no line map here, so the file name can come only from the script name in the
    // registry. With ":none:" the result falls back to "---".
    SetRegistryString(state, VM_REG_SCRIPT, "demo.vls");
    ErrorMessageWithLocation(state, ERR_MEM, message, sizeof message, &file, nullptr);
    EXPECT_STREQ(file, "demo.vls");
    SetRegistryString(state, VM_REG_SCRIPT, ":none:");
    ErrorMessageWithLocation(state, ERR_MEM, message, sizeof message, &file, nullptr);
    EXPECT_STREQ(file, "---");
    SetRunRecords(nullptr, nullptr);
    VmClose(state);
    FreeUserArguments(&settings);
    FreeRuntimeSupport();
    FreeStartupOptions();
    // Nothing to run: the start-up stops silently before the banner.
    memset(&settings, 0, sizeof settings);
    // A count of 1 leaves just the program name, although argv still holds the other two
    // arguments.
    out = Captured([] { result = ConfigureStartup(nullptr, &settings, &display, nullptr, marker, 1, argv); });
    EXPECT_EQ(result, ERR_USERABORT);
    EXPECT_EQ(out, "");
    FreeStartupOptions();
    // Runs while the virtual X server is still alive, since xserver is destroyed only at the end
    // of the test. Clearing the name afterwards keeps later code from looking for a server that is
    // gone.
    ShutdownPlatform();
    gXServerName[0] = '\0';
    std::string cmd = std::string("rm -rf '") + tmpl + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
}

}  // namespace
