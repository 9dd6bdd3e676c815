// The script catalog (texts from a catalog file for the user's language,
// defaults otherwise) and DebugPrint's output on standard output.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "libs/system/commands/system_catalogs.h"
#include "libs/tests/command_harness.h"

namespace {

using libtest::Call;
using libtest::Outcome;
using libtest::Value;

class ScriptCatalog : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vl_catalog_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_NE(getcwd(oldDir_, sizeof oldDir_), nullptr);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        const char *lang = getenv("LANG");
        hadLang_ = lang != nullptr;
        if (hadLang_) oldLang_ = lang;
        ASSERT_EQ(mkdir("Catalogs", 0700), 0);
        ASSERT_EQ(mkdir("Catalogs/german", 0700), 0);
        FILE *f = fopen("Catalogs/german/app.catalog", "wb");
        ASSERT_NE(f, nullptr);
        fputs("Null\nEins\nZwei %s\n", f);
        fclose(f);
    }
    void TearDown() override {
        CloseScriptCatalog();
        if (hadLang_) setenv("LANG", oldLang_.c_str(), 1);
        else unsetenv("LANG");
        ASSERT_EQ(chdir(oldDir_), 0);
        ASSERT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0);
    }
    static std::vector<Value> Text(int32_t id, const char *fallback) {
        return Call("GetCatalogString", {id, fallback}).results;
    }

    std::string dir_, oldLang_;
    bool hadLang_ = false;
    char oldDir_[4096];
};

TEST_F(ScriptCatalog, TextsForTheLanguageAndDefaults) {
    setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(Text(1, "one"), std::vector<Value>{"one"});  // nothing open yet
    ASSERT_EQ(Call("OpenCatalog", {"app.catalog"}).error, 0);
    EXPECT_EQ(Text(0, "zero"), std::vector<Value>{"Null"});
    EXPECT_EQ(Text(1, "one"), std::vector<Value>{"Eins"});
    EXPECT_EQ(Text(2, "two %s"), std::vector<Value>{"Zwei %s"});
    EXPECT_EQ(Text(9, "nine"), std::vector<Value>{"nine"});
    // Opening again replaces the open catalog (the old one is unloaded).
    ASSERT_EQ(Call("OpenCatalog", {"app.catalog", 2}).error, 0);
    EXPECT_EQ(Text(1, "one"), std::vector<Value>{"Eins"});
    ASSERT_EQ(Call("CloseCatalog", {}).error, 0);
    EXPECT_EQ(Text(1, "one"), std::vector<Value>{"one"});
    EXPECT_EQ(Call("CloseCatalog", {}).error, 0);  // nothing open: nothing to do
    // A catalog that is missing leaves none open.
    ASSERT_EQ(Call("OpenCatalog", {"app.catalog"}).error, 0);
    ASSERT_EQ(Call("OpenCatalog", {"missing.catalog"}).error, 0);
    EXPECT_EQ(Text(1, "one"), std::vector<Value>{"one"});
    // English needs no catalog.
    setenv("LANG", "en_GB", 1);
    ASSERT_EQ(Call("OpenCatalog", {"app.catalog"}).error, 0);
    EXPECT_EQ(Text(1, "one"), std::vector<Value>{"one"});
    EXPECT_EQ(Call("OpenCatalog", {}).error, ERR_MISSINGPARAMTR);
    EXPECT_EQ(Call("GetCatalogString", {1}).error, ERR_MISSINGPARAMTR);
}

std::string Printed(const std::vector<Value> &arguments, int32_t *error) {
    testing::internal::CaptureStdout();
    *error = Call("DebugPrint", arguments).error;
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(DebugPrint, ConvertsJoinsAndEndsTheLine) {
    struct Case {
        std::vector<Value> arguments;
        const char *printed;
    };
    const Case cases[] = {
        {{"hello"}, "hello\n"},
        {{"That makes", 12, "numbers."}, "That makes 12 numbers.\n"},
        {{"100% sure %s %d %n"}, "100% sure %s %d %n\n"},
        {{Value(), 0.5, ""}, "Nil 0.5 \n"},
        {{1e15, -3}, "1e+15 -3\n"},
    };
    for (const Case &c : cases) {
        int32_t error = -1;
        EXPECT_EQ(Printed(c.arguments, &error), c.printed);
        EXPECT_EQ(error, 0);
    }
    // The three names are one command.
    for (const char *name : {"DebugStr", "DebugVal"}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(Call(name, {"x", 1}).error, 0);
        fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "x 1\n");
    }
    EXPECT_EQ(Call("DebugPrint", {}).error, ERR_MISSINGPARAMTR);
}

int32_t NotAString(vlVmState *state) {
    VmNewTable(state);
    return 1;
}

// The conversion is the script's own "tostring": what it returns is printed.
TEST(DebugPrint, UsesTheGlobalToString) {
    vlVmState *state = libtest::Machine();
    VmPushString(state, "tostring");
    VmGetTable(state, VM_GLOBALS_INDEX);
    const int32_t saved = VmRef(state, VM_REGISTRY_INDEX);
    VmPushString(state, "tostring");
    VmPushNativeClosure(state, NotAString, 0);
    VmSetTable(state, VM_GLOBALS_INDEX);
    int32_t error = 0;
    EXPECT_EQ(Printed({"x"}, &error), "");
    EXPECT_EQ(error, ERR_STRCALLBACK);
    VmPushString(state, "tostring");
    VmRawGetIndex(state, VM_REGISTRY_INDEX, saved);
    VmSetTable(state, VM_GLOBALS_INDEX);
    VmUnref(state, VM_REGISTRY_INDEX, saved);
    EXPECT_EQ(Printed({"back"}, &error), "back\n");
}

}  // namespace
