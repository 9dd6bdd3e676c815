// LoadPlugin on the test plug-in's variants and on files that are no
// plug-in: the result, the message the error gives, and which entry points
// the plug-in saw (its log); the trust rule for the file and its folder;
// what a plug-in registered before its load failed is gone again.
#include "runtime/plugins/plugin_loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/core/object_registry.h"
#include "runtime/plugins/plugin_hooks.h"
#include "runtime/plugins/plugin_manager.h"
#include "runtime/plugins/tests/support/plugin_folder.h"

namespace {

std::string Message(vlErrorCode code) {
    char text[256];
    ErrorMessageText(code, text, sizeof text);
    return text;
}

struct LoadCase {
    const char *variant;   // NULL: the file is written by the case itself
    const char *fileName;
    vlErrorCode code;
    const char *message;   // of the error; NULL on success
    const char *log;       // what the plug-in logged
    uint32_t capabilities;
};

const LoadCase kLoadCases[] = {
    {"testlib", "Testlib.vlp", 0, nullptr, "testlib InitPlugin\n", PLUGINCAPS_LIBRARY},
    // The module name matches the file's name without regard to case.
    {"testlib", "TESTLIB.vlp", 0, nullptr, "testlib InitPlugin\n", PLUGINCAPS_LIBRARY},
    {"badname", "Foo.vlp", ERR_LOADPLUGIN, "Error loading plugin \"Foo.vlp\"!",
     "badname InitPlugin\nbadname ClosePlugin\n", 0},
    {"nullmodule", "Nullmodule.vlp", ERR_LOADPLUGIN, "Error loading plugin \"Nullmodule.vlp\"!",
     "nullmodule InitPlugin\nnullmodule ClosePlugin\n", 0},
    {"needs54", "Needs54.vlp", ERR_NEWVLPLUGIN, "This plugin requires at least Vallorium 5.4!",
     "needs54 InitPlugin\nneeds54 types 57 0\nneeds54 ClosePlugin\n", 0},
    {"needs53", "Needs53.vlp", 0, nullptr, "needs53 InitPlugin\n", PLUGINCAPS_LIBRARY},
    {"needs49", "Needs49.vlp", 0, nullptr, "needs49 InitPlugin\n", PLUGINCAPS_LIBRARY},
    {"caps400", "Caps400.vlp", ERR_PLUGINTYPE, "Plugin type not recognized! (400)",
     "caps400 InitPlugin\ncaps400 ClosePlugin\n", 0},
    {"notransform", "Notransform.vlp", ERR_LOADPLUGIN, "Error loading plugin \"Notransform.vlp\"!",
     "notransform InitPlugin\nnotransform ClosePlugin\n", 0},
    {"initfails", "Initfails.vlp", ERR_LOADPLUGIN, "Error loading plugin \"Initfails.vlp\"!",
     "initfails InitPlugin\ninitfails ClosePlugin\n", 0},
    // Without ClosePlugin the plug-in is refused before InitPlugin runs.
    {"noclose", "Noclose.vlp", ERR_LOADPLUGIN, "Error loading plugin \"Noclose.vlp\"!", "", 0},
    // Every symbol is bound at load: an undefined one refuses the file then.
    {"undefined", "Undefined.vlp", ERR_LOADPLUGIN, "Error loading plugin \"Undefined.vlp\"!", "", 0},
    {"highcaps", "Highcaps.vlp", 0, nullptr, "highcaps InitPlugin\n", 0x80000002u},
};

class Loader : public ::testing::Test {
protected:
    void TearDown() override {
        gPluginHooks = {};
        FreeObjectRegistry();
    }
    PluginFolder folder_;
};

TEST_F(Loader, LoadsAndRefusesTheVariants) {
    for (const LoadCase &c : kLoadCases) {
        SCOPED_TRACE(c.fileName);
        folder_.ClearLog();
        ASSERT_TRUE(folder_.Install(c.variant, c.fileName));
        uint32_t capabilities = 0xDEAD;
        vlPluginHandle *handle = nullptr;
        vlErrorCode code = LoadPlugin(folder_.Path(c.fileName).c_str(), &capabilities, &handle);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(folder_.Log(), c.log);
        if (code != 0) {
            EXPECT_EQ(Message(code), c.message);
            EXPECT_EQ(handle, nullptr);
            continue;
        }
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(capabilities, c.capabilities);
        EXPECT_EQ(handle->capabilities, c.capabilities);
        const vlPluginInfo *info = GetPluginInfo(handle);
        EXPECT_EQ(info->reserved, 0u);
        EXPECT_NE(info->InitPlugin, nullptr);
        EXPECT_NE(info->ClosePlugin, nullptr);
        // Only the declared capability's entry points are bound.
        EXPECT_NE(info->GetCommands, nullptr);
        EXPECT_EQ(info->IsImage, nullptr);
        UnloadPlugin(handle);
        EXPECT_EQ(folder_.Log(), std::string(c.log) + c.variant + " ClosePlugin\n");
    }
}

TEST_F(Loader, RefusesFilesThatAreNoPlugin) {
    const std::string real = ReadWholeFile(std::string(VL_TEST_PLUGIN_DIR) + "/testlib.vlp");
    ASSERT_GT(real.size(), 4096u);
    std::string elf32 = real;
    elf32[4] = 1;  // ELFCLASS32
    const std::vector<std::pair<const char *, std::string>> files = {
        {"Text.vlp", "not a shared object\n"},
        {"Cut.vlp", real.substr(0, 1024)},
        {"Elf32.vlp", elf32},
        {"Empty.vlp", ""},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.first);
        ASSERT_TRUE(WriteWholeFile(folder_.Path(f.first), f.second));
        uint32_t capabilities = 0;
        vlPluginHandle *handle = nullptr;
        EXPECT_EQ(LoadPlugin(folder_.Path(f.first).c_str(), &capabilities, &handle), ERR_LOADPLUGIN);
        EXPECT_EQ(Message(ERR_LOADPLUGIN), "Error loading plugin \"" + std::string(f.first) + "\"!");
        EXPECT_EQ(handle, nullptr);
    }
    uint32_t capabilities = 0;
    vlPluginHandle *handle = nullptr;
    // A FIFO is refused at once, not waited on.
    ASSERT_EQ(mkfifo(folder_.Path("Fifo.vlp").c_str(), 0600), 0);
    EXPECT_EQ(LoadPlugin(folder_.Path("Fifo.vlp").c_str(), &capabilities, &handle), ERR_LOADPLUGIN);
    EXPECT_EQ(LoadPlugin(folder_.Path("Missing.vlp").c_str(), &capabilities, &handle), ERR_LOADPLUGIN);
    EXPECT_EQ(LoadPlugin(nullptr, &capabilities, &handle), ERR_LOADPLUGIN);
}

// A file or a folder that others may write, or that belongs to another
// user, is never loaded: its code is not run at all.
TEST_F(Loader, LoadsOnlyFilesOfTrustedOwnersInTrustedFolders) {
    ASSERT_TRUE(folder_.Install("testlib", "Testlib.vlp"));
    const std::string file = folder_.Path("Testlib.vlp");
    uint32_t capabilities = 0;
    vlPluginHandle *handle = nullptr;
    EXPECT_EQ(IsTrustedPluginFile(file.c_str()), 1);

    ASSERT_EQ(chmod(folder_.dir().c_str(), 0777), 0);
    EXPECT_EQ(LoadPlugin(file.c_str(), &capabilities, &handle), ERR_LOADPLUGIN);
    ASSERT_EQ(chmod(folder_.dir().c_str(), 0700), 0);

    ASSERT_EQ(chmod(file.c_str(), 0757), 0);
    EXPECT_EQ(LoadPlugin(file.c_str(), &capabilities, &handle), ERR_LOADPLUGIN);
    ASSERT_EQ(chmod(file.c_str(), 0755), 0);

    // A link is judged by the file it names and that file's folder.
    ASSERT_EQ(mkdir(folder_.Path("open").c_str(), 0700), 0);
    ASSERT_TRUE(folder_.Install("testlib", "open/Testlib.vlp"));
    ASSERT_EQ(chmod(folder_.Path("open").c_str(), 0777), 0);
    ASSERT_EQ(symlink(folder_.Path("open/Testlib.vlp").c_str(), folder_.Path("Linked.vlp").c_str()), 0);
    EXPECT_EQ(LoadPlugin(folder_.Path("Linked.vlp").c_str(), &capabilities, &handle), ERR_LOADPLUGIN);
    EXPECT_EQ(Message(ERR_LOADPLUGIN), "Error loading plugin \"Linked.vlp\"!");
    ASSERT_EQ(chmod(folder_.Path("open").c_str(), 0700), 0);
    EXPECT_EQ(folder_.Log(), "");

    if (geteuid() == 0) {
        ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
        EXPECT_EQ(LoadPlugin(file.c_str(), &capabilities, &handle), ERR_LOADPLUGIN);
        EXPECT_EQ(folder_.Log(), "");
        ASSERT_EQ(chown(file.c_str(), 0, 0), 0);
    }
    EXPECT_EQ(IsTrustedPluginFile("relative/Testlib.vlp"), 0);
    EXPECT_EQ(IsTrustedPluginFile(folder_.dir().c_str()), 0);  // a folder is no plug-in

    ASSERT_EQ(LoadPlugin(file.c_str(), &capabilities, &handle), 0);
    UnloadPlugin(handle);
}

// Needs54 registers an object type, an event type and a file type in its
// InitPlugin, then asks for host 5.4: all three are gone before it is
// unloaded (its object list head lies in the plug-in).
std::vector<int32_t> sRegisteredEvents, sRemovedEvents;

TEST_F(Loader, AFailedLoadRemovesWhatThePluginRegistered) {
    sRegisteredEvents.clear();
    sRemovedEvents.clear();
    gPluginHooks.RegisterPluginEventType = [](const char *name, vlPluginEventCallback, int32_t foreign) {
        EXPECT_STREQ(name, "OnTestEvent");
        EXPECT_EQ(foreign, 0);
        sRegisteredEvents.push_back(23);
        return int32_t{23};
    };
    gPluginHooks.RemovePluginEventType = [](int32_t id) { sRemovedEvents.push_back(id); };
    ASSERT_TRUE(folder_.Install("needs54", "Needs54.vlp"));
    uint32_t capabilities = 0;
    vlPluginHandle *handle = nullptr;
    EXPECT_EQ(LoadPlugin(folder_.Path("Needs54.vlp").c_str(), &capabilities, &handle), ERR_NEWVLPLUGIN);
    EXPECT_EQ(sRegisteredEvents, std::vector<int32_t>{23});
    EXPECT_EQ(sRemovedEvents, std::vector<int32_t>{23});
    EXPECT_EQ(GetObjectTypeName(VL_FIRST_PLUGIN_OBJECT_TYPE), nullptr);
    for (const vlObjectList *l = FirstObjectList(); l != nullptr; l = l->next) EXPECT_EQ(l->typeName, nullptr);
    // A walk over every list touches no memory of the unloaded plug-in.
    EXPECT_EQ(CountObjects(VL_FIRST_PLUGIN_OBJECT_TYPE), 0);
    EXPECT_EQ(gInitializingPlugin, nullptr);
}

}  // namespace
