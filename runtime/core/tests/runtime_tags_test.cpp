// Run-time tags and their hooks, host hooks, the library registry and the
// command export.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "base/run_globals.h"
#include "runtime/core/errors.h"
#include "runtime/core/runtime_tags.h"

namespace {

// The core tags write straight to globals that outlive a test, so SetUp puts those back to fixed
// values. TearDown calls FreeRuntimeSupport, which drops the hooks, libraries and user errors a
// test added; without it they would still be registered in the next test.
class RuntimeTags : public ::testing::Test {
protected:
    void SetUp() override {
        gCallbackDepth = 0;
        gExitOnErrorFlag = 1;
        gQuietFlag = 0;
        gEventTimeout = 1500;
        gPreloadActive = 0;
        gLineInfoValid = 0;
        sSetterCalls.clear();
    }
    void TearDown() override { FreeRuntimeSupport(); }
    static std::string sSetterCalls;
};
std::string RuntimeTags::sSetterCalls;

// Shared by the graphics setter and getter below. SetUp does not reset it, so a test that reads it
// back sets it first.
int32_t sMaskMode = 0;

// A hook answers 1 to claim a tag and 0 to pass it on to the next hook. The alpha intensity tag is
// claimed but its value is not kept, and the getter below refuses that tag.
int32_t GraphicsSetter(vlVmState *, int32_t tag, int32_t value) {
    if (tag != VL_TAG_MASKMODE && tag != VL_TAG_ALPHAINTENSITY) return 0;
    if (tag == VL_TAG_MASKMODE) sMaskMode = value;
    return 1;
}
// For a tag it does not answer, the getter leaves *value alone; the registration order test relies
// on that.
int32_t GraphicsGetter(vlVmState *, int32_t tag, int32_t *value) {
    if (tag != VL_TAG_MASKMODE) return 0;
    *value = sMaskMode;
    return 1;
}
// Claims whatever reaches it, so it has to be registered after GraphicsSetter. In the other order
// it would swallow the mask mode tag and sMaskMode would stay 0.
int32_t SoundSetterTakesEverything(vlVmState *, int32_t, int32_t) { return 1; }
int32_t LineInfoGetter(vlVmState *, int32_t tag, int32_t *value) {
    if (tag != VL_TAG_LINEINFOVALID) return 0;
    *value = gLineInfoValid;
    return 1;
}

TEST_F(RuntimeTags, CoreTagsAreStoredAndRead) {
    // The arguments are tag and value pairs closed by VL_TAG_END. The result counts the pairs that
    // were served, here all five.
    EXPECT_EQ(SetRuntimeTags(nullptr, VL_TAG_EVENTTIMEOUT, 250, VL_TAG_QUIET, 1, VL_TAG_PRELOADACTIVE, 1,
                             VL_TAG_EXITONERROR, 0, VL_TAG_LINEINFOVALID, 1, VL_TAG_END),
              5);
    EXPECT_EQ(gEventTimeout, 250);
    EXPECT_EQ(gQuietFlag, 1);
    EXPECT_EQ(gPreloadActive, 1);
    EXPECT_EQ(gExitOnErrorFlag, 0);
    EXPECT_EQ(gLineInfoValid, 1);
    // exitOnError and depth start at 7 and 9 because 0 is the expected answer; starting from 0, a
    // getter that wrote nothing would go unnoticed.
    int32_t timeout = 0, quiet = 0, preload = 0, exitOnError = 7, depth = 9;
    EXPECT_EQ(GetRuntimeTags(nullptr, VL_TAG_EVENTTIMEOUT, &timeout, VL_TAG_QUIET, &quiet,
                             VL_TAG_PRELOADACTIVE, &preload, VL_TAG_EXITONERROR, &exitOnError,
                             VL_TAG_CALLBACKDEPTH, &depth, VL_TAG_END),
              5);
    EXPECT_EQ(timeout, 250);
    EXPECT_EQ(quiet, 1);
    EXPECT_EQ(preload, 1);
    EXPECT_EQ(exitOnError, 0);
    EXPECT_EQ(depth, 0);
}

TEST_F(RuntimeTags, CallbackDepthCountsUpAndDown) {
    // For this tag the value is a direction and not the new depth: 1 raises the depth by one and 0
    // lowers it. From 0 the three pairs give 1, 2 and 1.
    EXPECT_EQ(SetRuntimeTags(nullptr, VL_TAG_CALLBACKDEPTH, 1, VL_TAG_CALLBACKDEPTH, 1,
                             VL_TAG_CALLBACKDEPTH, 0, VL_TAG_END),
              3);
    int32_t depth = -1;
    GetRuntimeTags(nullptr, VL_TAG_CALLBACKDEPTH, &depth, VL_TAG_END);
    EXPECT_EQ(depth, 1);
    SetRuntimeTag(nullptr, VL_TAG_CALLBACKDEPTH, 0);
    SetRuntimeTag(nullptr, VL_TAG_CALLBACKDEPTH, 0);  // never below zero
    EXPECT_EQ(gCallbackDepth, 0);
}

TEST_F(RuntimeTags, UnservedTagsAreNotCounted) {
    // No hook is registered yet, so tag 99 and the mask mode tag find nobody to serve them. They
    // are passed over without ending the list, and the quiet tag after them still counts.
    EXPECT_EQ(SetRuntimeTags(nullptr, 99, 1, VL_TAG_MASKMODE, 3, VL_TAG_QUIET, 1, VL_TAG_END), 1);
    int32_t value = 1234;
    // Tag 23 is answered only through a hook.
    EXPECT_EQ(GetRuntimeTags(nullptr, VL_TAG_LINEINFOVALID, &value, VL_TAG_END), 0);
    // A tag that nobody answers leaves the caller's variable as it was, so callers can preset a
    // default.
    EXPECT_EQ(value, 1234);
    ASSERT_EQ(AddTagGetter(LineInfoGetter), 0);
    gLineInfoValid = 1;
    EXPECT_EQ(GetRuntimeTags(nullptr, VL_TAG_LINEINFOVALID, &value, VL_TAG_END), 1);
    EXPECT_EQ(value, 1);
}

TEST_F(RuntimeTags, HooksServeTheirTagsInRegistrationOrder) {
    ASSERT_EQ(AddTagSetter(GraphicsSetter), 0);
    ASSERT_EQ(AddTagSetter(SoundSetterTakesEverything), 0);
    ASSERT_EQ(AddTagGetter(GraphicsGetter), 0);
    sMaskMode = 0;
    // Tag 5 reaches the graphics hook first; tag 3 passes it and the sound hook takes it.
    EXPECT_EQ(SetRuntimeTags(nullptr, VL_TAG_MASKMODE, 4, VL_TAG_NOSOUND, 1, VL_TAG_END), 2);
    EXPECT_EQ(sMaskMode, 4);
    int32_t mode = 0, other = 55;
    // Only the mask mode has a getter that answers, so the count is 1 and other keeps its 55.
    EXPECT_EQ(GetRuntimeTags(nullptr, VL_TAG_MASKMODE, &mode, VL_TAG_ALPHAINTENSITY, &other, VL_TAG_END), 1);
    EXPECT_EQ(mode, 4);
    EXPECT_EQ(other, 55);
    // Core tags never reach the hooks.
    EXPECT_EQ(SetRuntimeTag(nullptr, VL_TAG_QUIET, 0), 1);
    // Freeing the support records also forgets the hooks, so the mask mode tag that was served
    // above now yields 0.
    FreeRuntimeSupport();
    EXPECT_EQ(SetRuntimeTag(nullptr, VL_TAG_MASKMODE, 1), 0);
}

TEST_F(RuntimeTags, HostHooksAcceptKindZeroOnly) {
    // Here 1 means accepted and 0 refused, the reverse of AddTagSetter and AddTagGetter, where 0
    // is success.
    EXPECT_EQ(AddHostHook(0, 1, 2, 3), 1);
    EXPECT_EQ(AddHostHook(1, 1, 2, 3), 0);
    EXPECT_EQ(AddHostHook(-1, 0, 0, 0), 0);
}

int32_t Nothing(vlVmState *) { return 0; }

// RegisterLibrary gets no count, so the entry with the null name marks the end of a table. A table
// that holds just this entry, as kEmptyCommands does, is a library without commands.
const vlCommandEntry kStringCommands[] = {
    {"LeftStr", Nothing}, {"MidStr", Nothing}, {"UpperStr", Nothing}, {nullptr, nullptr}};
const vlCommandEntry kMathCommands[] = {{"Abs", Nothing}, {"Wrap", Nothing}, {nullptr, nullptr}};
const vlCommandEntry kEmptyCommands[] = {{nullptr, nullptr}};

// A file that cannot be opened gives an empty string and no error, so callers that need the file
// must check for that.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string TempPath(const char *name) {
    const char *dir = getenv("VL_BINARY_DIR");
    return std::string(dir ? dir : "/tmp") + "/" + name;
}

TEST_F(RuntimeTags, RegistryFindsCommandsWithoutRegardToCase) {
    ASSERT_EQ(RegisterLibrary(kStringCommands, "string"), 0);
    ASSERT_EQ(RegisterLibrary(kMathCommands, "math"), 0);
    // The name comes back as it was registered, not as it was asked for.
    EXPECT_STREQ(FindRegisteredCommandName("upperstr"), "UpperStr");
    EXPECT_STREQ(FindRegisteredCommandName("WRAP"), "Wrap");
    EXPECT_EQ(FindRegisteredCommandName("Sqrt"), nullptr);
    EXPECT_EQ(FindRegisteredCommandName(nullptr), nullptr);
    // The list keeps the order of registration, so "string" comes before "math" and the long name
    // below is the third entry.
    const vlLibraryEntry *first = FirstRegisteredLibrary();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name, "string");
    ASSERT_NE(first->next, nullptr);
    EXPECT_STREQ(first->next->name, "math");
    // A long library name is cut to 63 characters.
    std::string longName(200, 'n');
    ASSERT_EQ(RegisterLibrary(kEmptyCommands, longName.c_str()), 0);
    EXPECT_EQ(std::string(first->next->next->name), longName.substr(0, 63));
}

TEST_F(RuntimeTags, CommandExportMatchesGoldenFile) {
    ASSERT_EQ(RegisterLibrary(kStringCommands, "string"), 0);
    // The library without commands sits between two others, so the golden file also covers how the
    // export passes over it to the next one.
    ASSERT_EQ(RegisterLibrary(kEmptyCommands, "plugin"), 0);
    ASSERT_EQ(RegisterLibrary(kMathCommands, "math"), 0);
    std::string out = TempPath("export_commands.txt");
    // Output left by an earlier run could match the golden file even if the export wrote nothing.
    remove(out.c_str());
    ExportCommandNames(out.c_str());
    const char *src = getenv("VL_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    std::string golden = ReadFile(std::string(src) + "/runtime/core/tests/data/export_commands.golden");
    // ReadFile gives "" for a missing file too, so without this check a missing golden file and a
    // missing export would compare equal.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(ReadFile(out), golden);
    // No libraries: only the end line. An unwritable file is skipped.
    FreeRuntimeSupport();
    // Written to the same path as before: the export has to replace the old text, or the command
    // names would still stand before the end line.
    ExportCommandNames(out.c_str());
    EXPECT_EQ(ReadFile(out), "::end\n");
    ExportCommandNames("/nonexistent-dir/x/commands.txt");
    ExportCommandNames(nullptr);
}

TEST_F(RuntimeTags, RuntimeSupportComesAndGoes) {
    EXPECT_EQ(InitRuntimeSupport(), 0);
    EXPECT_NE(gEventQueueMutex, nullptr);
    // The number is checked again after the free: "y" gets the same first number as "x", which
    // shows that the list started over.
    EXPECT_EQ(AddUserError("x"), VL_FIRST_USER_ERROR);
    FreeRuntimeSupport();
    EXPECT_EQ(gEventQueueMutex, nullptr);
    // User errors are freed with the support records.
    EXPECT_EQ(AddUserError("y"), VL_FIRST_USER_ERROR);
}

}  // namespace
