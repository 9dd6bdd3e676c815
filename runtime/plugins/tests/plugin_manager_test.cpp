// The plug-in list: the scan of a folder (extensions, folders, skip list,
// names that differ in case, the trust rule), the set-up of library and
// saver plug-ins into a virtual machine, requirements, file types, the
// order of a library plug-in's entry points over its life, and the listing.
#include "runtime/plugins/plugin_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "base/run_globals.h"
#include "platform/linux/memory.h"
#include "runtime/core/errors.h"
#include "runtime/core/object_registry.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/plugins/tests/support/plugin_folder.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_state.h"

namespace {

// Some texts carry details of the latest failure, such as a file name or a version, so the tests
// ask for them right after the call they check.
std::string Message(vlErrorCode code) {
    char text[256];
    ErrorMessageText(code, text, sizeof text);
    return text;
}

// The nodes as "<file name>:<loaded>" in list order.
std::vector<std::string> Nodes() {
    // A node without a handle is a plug-in that the scan found but left unloaded because of the
    // skip list. One that failed to load during the scan has no node.
    std::vector<std::string> nodes;
    for (const vlPluginNode *n = gPluginList; n != nullptr; n = n->next)
        nodes.push_back(std::string(n->fileName) + (n->handle != nullptr ? ":loaded" : ":skipped"));
    return nodes;
}

// The scan meets files in directory order, which is not fixed, so tests with several plug-ins
// compare sets. A set hides duplicates; where these matter, Nodes().size() is checked.
std::set<std::string> NodeSet() {
    std::vector<std::string> nodes = Nodes();
    return std::set<std::string>(nodes.begin(), nodes.end());
}

class Manager : public ::testing::Test {
protected:
    void SetUp() override {
        state_ = VmOpen();
        ASSERT_NE(state_, nullptr);
    }
    // Runs even when an ASSERT ends a test early, and also after tests that have already freed
    // libraries or plug-ins themselves. The libraries go while the state is open, and the plug-ins
    // only once it is closed, since it refers to their functions. gQuietFlag is global and would
    // silence the scans of later tests.
    void TearDown() override {
        FreePluginLibraries(state_);
        FreeRuntimeSupport();
        VmClose(state_);
        FreePlugins();
        FreeObjectRegistry();
        gQuietFlag = 0;
    }
    // Scans the test's folder, capturing what the scan logs.
    std::string Scan(const char *skipList = nullptr) {
        // Captures of stdout cannot be nested, so Scan must not be called while a test has its own
        // capture running.
        testing::internal::CaptureStdout();
        ScanPlugins(folder_.ProgramPath().c_str(), skipList);
        return testing::internal::GetCapturedStdout();
    }
    // Calls a global function, or field `field` of the global table
    // `global`, with string arguments: its error code, results in *out.
    int32_t Call(const char *global, const char *field, const std::vector<std::string> &args,
                 std::vector<std::string> *out = nullptr) {
        const int32_t base = VmGetTop(state_);
        VmPushString(state_, global);
        VmGetTable(state_, VM_GLOBALS_INDEX);
        // With a null field the global itself is called. Otherwise the field replaces its table on
        // the stack, so that the function lies directly below the arguments.
        if (field != nullptr) {
            VmPushString(state_, field);
            VmGetTable(state_, -2);
            VmRemove(state_, -2);
        }
        for (const std::string &a : args) VmPushString(state_, a.c_str());
        const int32_t e = VmPCall(state_, static_cast<int32_t>(args.size()), -1, 0);
        // The error code is not looked at here: after a failed call, whatever it left above base
        // is collected as well. A value with no string form is noted as "<?>".
        for (int32_t i = base + 1; out != nullptr && i <= VmGetTop(state_); i++) {
            const char *text = VmToString(state_, i);
            out->push_back(text != nullptr ? text : "<?>");
        }
        VmSetTop(state_, base);
        return e;
    }

    vlVmState *state_ = nullptr;
    // Destroyed with the fixture after TearDown, so the folder outlives the plug-ins loaded from
    // it.
    PluginFolder folder_;
};

// Only regular files ending in .vlp, in either case, are tried. Foo.vlp is tried too, but its
// module name does not match the file name, so it is logged as failed and gets no node.
TEST_F(Manager, ScanLoadsTheVlpFilesOfTheProgramsFolder) {
    ASSERT_TRUE(folder_.Install("testlib", "Testlib.vlp"));
    ASSERT_TRUE(folder_.Install("oldlib", "Oldlib.VLP"));
    ASSERT_TRUE(folder_.Install("globlib", "Globlib.vlp.bak"));
    ASSERT_TRUE(folder_.Install("globlib", "Globlib.so"));
    ASSERT_EQ(mkdir(folder_.Path("Folder.vlp").c_str(), 0700), 0);
    ASSERT_TRUE(folder_.Install("badname", "Foo.vlp"));
    const std::string log = Scan();
    EXPECT_EQ(NodeSet(), (std::set<std::string>{"Testlib.vlp:loaded", "Oldlib.VLP:loaded"}));
    EXPECT_NE(log.find("Loading plugin Testlib.vlp...done\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Loading plugin Foo.vlp...failed\n(Reason: Error loading plugin \"Foo.vlp\"!)\n"),
              std::string::npos)
        << log;
    for (const vlPluginNode *n = gPluginList; n != nullptr; n = n->next) {
        EXPECT_EQ(n->path, folder_.Path(n->fileName));
        EXPECT_EQ(n->capabilities, PLUGINCAPS_LIBRARY);
    }
    // Quiet: nothing is logged.
    FreePlugins();
    // The list was emptied first, so this scan has to load both plug-ins afresh and do so
    // silently.
    gQuietFlag = 1;
    EXPECT_EQ(Scan(), "");
    EXPECT_EQ(Nodes().size(), 2u);
}

TEST_F(Manager, ScanOfAFolderOthersMayWriteLoadsNothing) {
    ASSERT_TRUE(folder_.Install("testlib", "Testlib.vlp"));
    // Mode 0707 gives write access to others but not to the group, so the write bit for others is
    // enough to refuse the folder.
    ASSERT_EQ(chmod(folder_.dir().c_str(), 0707), 0);
    const std::string log = Scan();
    EXPECT_EQ(log, "Loading plugin Testlib.vlp...failed\n(Reason: Error loading plugin \"Testlib.vlp\"!)\n");
    EXPECT_TRUE(Nodes().empty());
    // The plug-in's own log is empty, so the refusal came before InitPlugin could run.
    EXPECT_EQ(folder_.Log(), "");
    // No folder, or a program path without one: no scan.
    EXPECT_EQ(ScanPlugins("ValloriumPlayer", nullptr), 0);
    EXPECT_EQ(ScanPlugins(nullptr, nullptr), 0);
    EXPECT_EQ(ScanPlugins("/nonexistent/folder/ValloriumPlayer", nullptr), 0);
    EXPECT_TRUE(Nodes().empty());
}

TEST_F(Manager, OfTwoNamesThatDifferInCaseOnlyTheFirstLoads) {
    ASSERT_TRUE(folder_.Install("testlib", "Testlib.vlp"));
    ASSERT_TRUE(folder_.Install("testlib", "TESTLIB.vlp"));
    Scan();
    // Which of the two files is met first depends on the directory, so only the count is checked.
    // Had both been loaded, the log would hold the InitPlugin line twice.
    ASSERT_EQ(Nodes().size(), 1u);
    EXPECT_EQ(folder_.Log(), "testlib InitPlugin\n");
}

TEST_F(Manager, SkippedPluginsLoadWhenAnAppletRequiresThem) {
    ASSERT_TRUE(folder_.Install("testlib", "Testlib.vlp"));
    ASSERT_TRUE(folder_.Install("oldlib", "Oldlib.vlp"));
    ASSERT_TRUE(folder_.Install("globlib", "Globlib.vlp"));
    // "Testlib|oldlib.VLP" as the option leaves it: names ended by NULs.
    const char skip[] = "Testlib\0oldlib.VLP\0";
    // The literal's own final NUL adds the empty name that ends the list. Entries match without
    // regard to case and with or without the extension: "Testlib" covers Testlib.vlp and
    // "oldlib.VLP" covers Oldlib.vlp.
    EXPECT_EQ(Scan(skip), "Loading plugin Globlib.vlp...done\n");
    EXPECT_EQ(NodeSet(), (std::set<std::string>{"Testlib.vlp:skipped", "Oldlib.vlp:skipped", "Globlib.vlp:loaded"}));
    // Sets up Globlib only. The plug-ins loaded later by RequirePlugin are not part of this pass,
    // so RequirePlugin has to set them up itself.
    ASSERT_EQ(SetupLoadedPlugins(state_), 0);

    testing::internal::CaptureStdout();
    EXPECT_EQ(RequirePlugin(state_, "testlib.VLP", 1, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nLoading plugin Testlib.vlp...done\n");
    EXPECT_EQ(NodeSet(), (std::set<std::string>{"Testlib.vlp:loaded", "Oldlib.vlp:skipped", "Globlib.vlp:loaded"}));
    // Loaded and set up: its commands answer.
    std::vector<std::string> out;
    EXPECT_EQ(Call("testlib", "hello", {}, &out), 0);
    EXPECT_EQ(out, std::vector<std::string>{"hello from testlib"});

    // Too old: version 1.9 against 2.0.
    testing::internal::CaptureStdout();
    // The version is known only once the plug-in is loaded, so the load is logged as done although
    // the requirement then fails. The plug-in stays loaded, and the next call with 1.9 succeeds.
    EXPECT_EQ(RequirePlugin(state_, "Oldlib", 2, 0), ERR_REQUIREPLUGIN);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nLoading plugin Oldlib.vlp...done\n");
    EXPECT_EQ(Message(ERR_REQUIREPLUGIN), "This program requires Oldlib.vlp 2.0!");
    EXPECT_EQ(RequirePlugin(state_, "oldlib", 1, 9), 0);
    // Major and minor are compared as whole numbers, not as a decimal fraction: 1.10 is newer than
    // 1.9.
    EXPECT_EQ(RequirePlugin(state_, "OLDLIB.vlp", 1, 10), ERR_REQUIREPLUGIN);
    // The text repeats the caller's spelling; ".vlp" is added only where it is absent, as for
    // "Oldlib" above.
    EXPECT_EQ(Message(ERR_REQUIREPLUGIN), "This program requires OLDLIB.vlp 1.10!");
    // Not there at all; a name is never a path.
    EXPECT_EQ(RequirePlugin(state_, "Nothing", 0, 0), ERR_REQUIREPLUGIN);
    // A requirement of version 0.0 leaves the version out of the text.
    EXPECT_EQ(Message(ERR_REQUIREPLUGIN), "This program requires Nothing.vlp!");
    // The file exists and would load, but a path matches no name in the list.
    EXPECT_EQ(RequirePlugin(state_, folder_.Path("Testlib").c_str(), 0, 0), ERR_REQUIREPLUGIN);
    EXPECT_EQ(RequirePlugin(state_, nullptr, 0, 0), ERR_REQUIREPLUGIN);
}

TEST_F(Manager, AStarSkipsEveryPlugin) {
    ASSERT_TRUE(folder_.Install("testlib", "Testlib.vlp"));
    ASSERT_TRUE(folder_.Install("oldlib", "Oldlib.vlp"));
    const char skip[] = "*\0";
    EXPECT_EQ(Scan(skip), "");
    EXPECT_EQ(NodeSet(), (std::set<std::string>{"Testlib.vlp:skipped", "Oldlib.vlp:skipped"}));
    EXPECT_EQ(folder_.Log(), "");
    gQuietFlag = 1;
    // The star holds back the scan only; a requirement by name still loads the plug-in.
    EXPECT_EQ(RequirePlugin(state_, "Oldlib", 1, 0), 0);
    EXPECT_EQ(NodeSet(), (std::set<std::string>{"Testlib.vlp:skipped", "Oldlib.vlp:loaded"}));
    // A skipped plug-in that fails to load is reported by its requirement.
    ASSERT_TRUE(folder_.Install("badname", "Badname.vlp"));
    // The old list is dropped so that the next scan builds it anew with Badname.vlp in it.
    FreePlugins();
    Scan(skip);
    // The load's own error is passed on instead of ERR_REQUIREPLUGIN, which stands for a plug-in
    // that is absent or too old.
    EXPECT_EQ(RequirePlugin(state_, "Badname", 0, 0), ERR_LOADPLUGIN);
}

TEST_F(Manager, LibraryPluginsGetTheirCommandsAndConstants) {
    ASSERT_TRUE(folder_.Install("testlib", "Testlib.vlp"));
    ASSERT_TRUE(folder_.Install("globlib", "Globlib.vlp"));
    Scan();
    ASSERT_EQ(SetupLoadedPlugins(state_), 0);
    std::vector<std::string> out;
    EXPECT_EQ(Call("testlib", "add", {"2", "3.5"}, &out), 0);
    EXPECT_EQ(out, std::vector<std::string>{"5.5"});
    // Without a base table the commands are globals, the library "plugin".
    out.clear();
    // testlib has a hello as well, but it sits in the testlib table, so the two do not collide.
    EXPECT_EQ(Call("hello", nullptr, {}, &out), 0);
    EXPECT_EQ(out, std::vector<std::string>{"hello from globlib"});
    std::set<std::string> libraries;
    for (const vlLibraryEntry *l = FirstRegisteredLibrary(); l != nullptr; l = l->next) libraries.insert(l->name);
    EXPECT_EQ(libraries, (std::set<std::string>{"testlib", "plugin"}));
    // The lookup ignores case and returns the name in the plug-in's own spelling.
    EXPECT_STREQ(FindRegisteredCommandName("jpegpixels"), "JpegPixels");
    double number = 0;
    const char *text = nullptr;
    // Constants are found without regard to case too, and a numeric one is delivered through the
    // last pointer.
    EXPECT_EQ(LookupConstant(state_, "TestLib_Answer", &text, &number), 1);
    EXPECT_EQ(number, 42);
    EXPECT_EQ(LookupConstant(state_, "testlib_half", &text, &number), 1);
    EXPECT_EQ(number, 0.5);
    EXPECT_EQ(VmGetTop(state_), 0);
}

TEST_F(Manager, ALibraryThatFailsToStartEndsTheSetUp) {
    ASSERT_TRUE(folder_.Install("faillib", "Faillib.vlp"));
    Scan();
    // The code with which InitLibrary failed becomes the result of the whole set-up.
    EXPECT_EQ(SetupLoadedPlugins(state_), ERR_WRONGUSAGE);
    EXPECT_EQ(folder_.Log(), "faillib InitPlugin\nfaillib InitLibrary\n");
}

TEST_F(Manager, ALibraryPluginSeesItsEntryPointsInOrder) {
    ASSERT_TRUE(folder_.Install("testlib", "Testlib.vlp"));
    Scan();
    ASSERT_EQ(SetupLoadedPlugins(state_), 0);
    // FreeLibrary needs the open state and ClosePlugin comes last, so the order of these two calls
    // is what the log below shows. TearDown repeats both on the emptied list.
    FreePluginLibraries(state_);
    FreePlugins();
    EXPECT_EQ(folder_.Log(), "testlib InitPlugin\ntestlib InitLibrary\ntestlib FreeLibrary\ntestlib ClosePlugin\n");
    EXPECT_EQ(gPluginList, nullptr);
}

TEST_F(Manager, ASaverGetsItsFormatTableConstantsAndFileTypes) {
    ASSERT_TRUE(folder_.Install("saver", "Saver.vlp"));
    Scan();
    ASSERT_EQ(SetupLoadedPlugins(state_), 0);
    ASSERT_NE(gPluginList, nullptr);
    const vlPluginInfo *info = GetPluginInfo(gPluginList->handle);
    ASSERT_NE(info->imageFormats, nullptr);
    const char *names[] = {"TESTA", "TESTB", "TESTC"};
    for (int i = 0; i < 3; i++) {
        EXPECT_STREQ(info->imageFormats[i].name, names[i]);
        EXPECT_EQ(info->imageFormats[i].formatId, 100u + i);
        double number = 0;
        const std::string constant = std::string("imgfmt_") + names[i];
        // The constant's name is the prefix plus the format's name, and its value is the format
        // id. The text pointer may be null when only the number is wanted.
        EXPECT_EQ(LookupConstant(state_, constant.c_str(), nullptr, &number), 1) << constant;
        EXPECT_EQ(number, 100 + i);
    }
    // The entries after the last format are zero, so a reader can stop at the first null name.
    for (int i = 3; i < 5; i++) {
        EXPECT_EQ(info->imageFormats[i].flags, 0u);
        EXPECT_EQ(info->imageFormats[i].formatId, 0u);
        EXPECT_EQ(info->imageFormats[i].name, nullptr);
    }
    EXPECT_EQ(info->animFormats, nullptr);
    // The file types form a linked list in the order of their registration; the info structure
    // holds its head as an untyped pointer.
    auto *type = static_cast<const vlPluginFileType *>(info->fileTypes);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->type, FILETYPE_IMAGE);
    EXPECT_STREQ(type->name, "Test image");
    EXPECT_STREQ(type->mimeType, "image/x-test");
    EXPECT_STREQ(type->extensions, "tim|tst");
    EXPECT_EQ(type->formatId, 7u);
    EXPECT_EQ(type->flags, FILETYPEFLAGS_SAVE | FILETYPEFLAGS_ALPHA);
    type = type->next;
    ASSERT_NE(type, nullptr);
    // An absent MIME type stays null, whereas an empty one is kept as an empty string, as the next
    // test shows.
    EXPECT_EQ(type->mimeType, nullptr);
    EXPECT_EQ(type->formatId, 0u);  // kept only for types that save
    EXPECT_EQ(type->next, nullptr);
}

TEST_F(Manager, FileTypesNeedAKnownPluginANameAndExtensions) {
    vlPluginInfo info{};
    // A plug-in is identified by the address of its fields. This one is neither in the list nor
    // the one being initialized, so it is refused.
    EXPECT_EQ(AddPluginFileType(&info.fields, FILETYPE_ANIM, "Anim", nullptr, "tan", 0, 0), 0);  // unknown
    // Makes info count as known, so each of the next three calls fails only for the one argument
    // that is null.
    gInitializingPlugin = &info;
    EXPECT_EQ(AddPluginFileType(&info.fields, FILETYPE_ANIM, nullptr, nullptr, "tan", 0, 0), 0);
    EXPECT_EQ(AddPluginFileType(&info.fields, FILETYPE_ANIM, "Anim", "video/x-t", nullptr, 0, 0), 0);
    EXPECT_EQ(AddPluginFileType(nullptr, FILETYPE_ANIM, "Anim", nullptr, "tan", 0, 0), 0);
    EXPECT_EQ(info.fileTypes, nullptr);
    EXPECT_EQ(AddPluginFileType(&info.fields, FILETYPE_ANIM, "Anim", "", "tan", 5, FILETYPEFLAGS_FPS), 1);
    // The global must not keep pointing at a local variable once the test has ended.
    gInitializingPlugin = nullptr;
    auto *type = static_cast<const vlPluginFileType *>(info.fileTypes);
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->mimeType, "");
    // The id 5 is dropped because the flags do not include FILETYPEFLAGS_SAVE.
    EXPECT_EQ(type->formatId, 0u);
    FreePluginFileTypes(&info);
    EXPECT_EQ(info.fileTypes, nullptr);
}

// An enumerator that reports `sCount` formats, and one that never stops.
int sCount = 0, sCalls = 0;
// Bit 16 in flags announces a further format. With sCount 3 the calls give flags 16, 16, 0, and
// calls four to six repeat the same sequence, which the second pass needs. sCount must not be 0,
// as it is a divisor.
void Reports(vlPluginSaverFormat *f) {
    static const char *const names[] = {"One", "Two", "Three"};
    f->name = names[sCalls % 3];
    f->formatId = static_cast<uint32_t>(sCalls % 3 + 1);
    f->flags = (sCalls % sCount) + 1 < sCount ? 16u : 0u;
    sCalls++;
}
void NeverEnds(vlPluginSaverFormat *f) {
    f->name = "Loop";
    f->flags = 16;
}

TEST_F(Manager, SaverFormatTables) {
    // The counters are shared by the whole file, so they are set before use to start the sequence
    // at "One".
    sCount = 3;
    sCalls = 0;
    vlPluginSaverFormat *table = nullptr;
    ASSERT_EQ(RegisterSaverFormats(state_, "anmfmt_", Reports, &table, 16), 0);
    EXPECT_EQ(sCalls, 6);  // counted, then copied
    ASSERT_NE(table, nullptr);
    EXPECT_STREQ(table[2].name, "Three");
    // One zeroed entry follows the three formats and marks the end of the table.
    EXPECT_EQ(table[3].name, nullptr);
    double number = 0;
    EXPECT_EQ(LookupConstant(state_, "ANMFMT_TWO", nullptr, &number), 1);
    EXPECT_EQ(number, 2);
    // The table belongs to the caller and is released with FreeMemory.
    FreeMemory(table);

    // The continue bit held forever: refused, nothing left behind.
    EXPECT_EQ(RegisterSaverFormats(state_, "anmfmt_", NeverEnds, &table, 16), ERR_MEM);
    // table still held the address freed above, so the failed call must have reset it to null.
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(LookupConstant(state_, "anmfmt_loop", nullptr, &number), 0);
}

TEST_F(Manager, WritesTheListingOfTheLoadedPlugins) {
    // Two folders scanned one after the other give a fixed order.
    PluginFolder second;
    ASSERT_TRUE(folder_.Install("testlib", "Testlib.vlp"));
    ASSERT_TRUE(second.Install("nulltexts", "Nulltexts.vlp"));
    // Each scan adds to the list, so the plug-ins of both folders are listed together.
    Scan();
    testing::internal::CaptureStdout();
    ScanPlugins(second.ProgramPath().c_str(), nullptr);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(SetupLoadedPlugins(state_), 0);
    const std::string listing = folder_.Path("plugins.txt");
    WritePluginList(listing.c_str());
    // The golden file is found relative to this source file, so the path in __FILE__ must be valid
    // from the directory in which the test runs.
    const std::string here = __FILE__;
    const std::string golden = ReadWholeFile(here.substr(0, here.find_last_of('/')) + "/data/plugin_list.golden");
    // Without this check an unreadable golden file and an empty listing would compare as equal.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(ReadWholeFile(listing), golden);
    WritePluginList(folder_.Path("no/such/folder/plugins.txt").c_str());  // nothing, no crash
    WritePluginList(nullptr);
}

}  // namespace
