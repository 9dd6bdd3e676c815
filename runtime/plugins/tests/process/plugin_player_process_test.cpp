// Whole-process tests: a copy of the built ValloriumPlayer in a fresh folder
// with test plug-ins beside it runs applets that use them, skips them, needs
// them, lists them; the folder that is scanned is the executable's own.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "player/tests/support/applet_process_test.h"
#include "runtime/plugins/tests/support/plugin_folder.h"

namespace {

using vlapplet::AppletWriter;
using vlapplet::Bytes;
using vlapplet::PreloadItem;

// testlib.hello(), testlib.add(2, 3.5) and testlib.date() are printed.
const char kUseListing[] = R"vls(.source "use"
.line 1
  GETGLOBAL 0 "debugprint"
  GETGLOBAL 1 "testlib"
  GETTABLE 1 1 "hello"
  CALL 1 1 2
  GETGLOBAL 2 "testlib"
  GETTABLE 2 2 "add"
  LOADK 3 #2
  LOADK 4 #3.5
  CALL 2 3 2
  CALL 0 3 1
.line 2
  GETGLOBAL 0 "debugprint"
  GETGLOBAL 1 "testlib"
  GETTABLE 1 1 "date"
  CALL 1 1 2
  CALL 0 2 1
  RETURN 0 1
)vls";

// testlib.picture() of "plain.png" and of "alpha.png".
const char kPictureListing[] = R"vls(.source "picture"
.line 1
  GETGLOBAL 0 "debugprint"
  GETGLOBAL 1 "testlib"
  GETTABLE 1 1 "picture"
  LOADK 2 "plain.png"
  CALL 1 2 0
  CALL 0 0 1
.line 2
  GETGLOBAL 0 "debugprint"
  GETGLOBAL 1 "testlib"
  GETTABLE 1 1 "picture"
  LOADK 2 "alpha.png"
  CALL 1 2 0
  CALL 0 0 1
.line 3
  GETGLOBAL 0 "debugprint"
  GETGLOBAL 1 "testlib"
  GETTABLE 1 1 "picture"
  LOADK 2 "use.vla"
  CALL 1 2 0
  CALL 0 0 1
  RETURN 0 1
)vls";

// Prints "ran": whether the main code was reached.
const char kRanListing[] = R"vls(.source "ran"
.line 1
  GETGLOBAL 0 "debugprint"
  LOADK 1 "ran"
  CALL 0 2 1
  RETURN 0 1
)vls";

// GetPlugins() and GetVersion().plugins: the first plug-in's fields and its
// two file types.
const char kListListing[] = R"vls(.source "list"
.line 1
  GETGLOBAL 0 "getplugins"
  CALL 0 1 2
  GETTABLE 0 0 #0
  GETGLOBAL 1 "debugprint"
  GETTABLE 2 0 "name"
  GETTABLE 3 0 "version"
  GETTABLE 4 0 "revision"
  GETTABLE 5 0 "capabilities"
  GETTABLE 6 0 "author"
  GETTABLE 7 0 "copyright"
  CALL 1 7 1
.line 2
  GETTABLE 2 0 "filetypes"
  GETTABLE 10 2 #0
  GETGLOBAL 3 "debugprint"
  GETTABLE 4 10 "name"
  GETTABLE 5 10 "mimetype"
  GETTABLE 6 10 "extensions"
  GETTABLE 7 10 "formatid"
  GETTABLE 8 10 "flags"
  GETTABLE 9 10 "type"
  CALL 3 7 1
.line 3
  GETTABLE 10 2 #1
  GETGLOBAL 3 "debugprint"
  LOADK 4 "["
  GETTABLE 5 10 "mimetype"
  LOADK 6 "]"
  CONCAT 4 4 6
  GETTABLE 5 10 "formatid"
  GETTABLE 6 10 "type"
  CALL 3 4 1
.line 4
  GETGLOBAL 1 "debugprint"
  GETGLOBAL 2 "getversion"
  CALL 2 1 2
  GETTABLE 2 2 "plugins"
  GETTABLE 2 2 #0
  GETTABLE 2 2 "path"
  CALL 1 2 1
  RETURN 0 1
)vls";

class PluginPlayer : public AppletProcessTest {
protected:
    PluginPlayer() : AppletProcessTest("vl_plugin_player") {}

    void SetUp() override {
        AppletProcessTest::SetUp();
        player_ = Path("ValloriumPlayer");
        ASSERT_TRUE(PluginFolder::Copy(VL_PLAYER_PATH, player_));
        setenv("VL_TESTPLUGIN_LOG", Path("plugin.log").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("VL_TESTPLUGIN_LOG");
        chmod(dir_.c_str(), 0700);
        AppletProcessTest::TearDown();
    }
    void Install(const std::string &variant, const std::string &name) {
        ASSERT_TRUE(PluginFolder::Copy(std::string(VL_TEST_PLUGIN_DIR) + "/" + variant + ".vlp", Path(name)));
    }
    // Writes "<source>.vla" from the listing with the preload entries.
    void Applet(const char *listing, const std::string &source, const std::vector<PreloadItem> &preload = {}) {
        Bytes chunk;
        std::string why;
        ASSERT_TRUE(Assemble(listing, &chunk, &why)) << why;
        AppletWriter w;
        w.Version(5, 3);
        if (!preload.empty()) w.Preload(preload);
        w.LineMap({vlapplet::LineMapItem{1, 100, 0, source + ".hws", source}}, true);
        w.Code(chunk);
        ASSERT_TRUE(vlapplet::WriteFile(Path(source + ".vla"), w.Finish()));
    }
    static PreloadItem Requirement(const char *name, int32_t version, int32_t revision) {
        PreloadItem item(12, 0, name);
        item.argumentA = version;
        item.argumentB = revision;
        return item;
    }
    RunResult Play(const std::vector<std::string> &args) {
        std::vector<std::string> all{player_};
        all.insert(all.end(), args.begin(), args.end());
        return RunProgram(dir_, all);
    }
    std::string Log() { return ReadWholeFile(Path("plugin.log")); }

    std::string player_;
};

TEST_F(PluginPlayer, ALibraryPluginBesideThePlayerServesTheApplet) {
    Install("testlib", "Testlib.vlp");
    Applet(kUseListing, "use");
    RunResult r = Play({"use.vla"});
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Loading plugin Testlib.vlp...done\n"), std::string::npos) << r.out;
    const size_t at = r.out.find("\nhello from testlib 5.5\n");
    ASSERT_NE(at, std::string::npos) << r.out << r.err;
    EXPECT_TRUE(HasShape(r.out.substr(at + 24, 21), "99-Aaa-9999 99:99:99\n")) << r.out;
    EXPECT_EQ(r.err, "");
    // Start to shutdown, in this order.
    EXPECT_EQ(Log(), "testlib InitPlugin\ntestlib InitLibrary\ntestlib FreeLibrary\ntestlib ClosePlugin\n");
}

// The picture slots hand the pixels as the bytes red, green, blue, alpha;
// a picture without alpha is opaque.
TEST_F(PluginPlayer, PicturesReachThePluginAsRgbaBytes) {
    Install("testlib", "Testlib.vlp");
    Applet(kPictureListing, "picture");
    ASSERT_EQ(system(("/usr/bin/convert -size 3x2 xc:'#102030' -type TrueColor " + Path("plain.png")).c_str()), 0);
    ASSERT_EQ(system(("/usr/bin/convert -size 2x5 xc:'rgba(64,128,192,0.5)' " + Path("alpha.png")).c_str()), 0);
    Applet(kUseListing, "use");
    RunResult r = Play({"-quiet", "picture.vla"});
    ASSERT_EQ(r.status, 0);
    // Half alpha is 127 or 128, as the writer rounds it.
    EXPECT_TRUE(r.out == "3 2 0 16 32 48 255\n2 5 1 64 128 192 127\nNil\n" ||
                r.out == "3 2 0 16 32 48 255\n2 5 1 64 128 192 128\nNil\n")
        << r.out << r.err;
}

// The date text keeps its four-digit year after 2099.
TEST_F(PluginPlayer, TheDateTextOfTheYear2100) {
    if (access("/usr/bin/faketime", X_OK) != 0) GTEST_SKIP() << "faketime is not installed";
    Install("testlib", "Testlib.vlp");
    Applet(kUseListing, "use");
    // libfaketime is preloaded ahead of a sanitizer's runtime.
    RunResult r = RunProgram(dir_, {"/usr/bin/env", "ASAN_OPTIONS=verify_asan_link_order=0", "/usr/bin/faketime",
                                    "2100-03-04 05:06:07", player_, "-quiet", "use.vla"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\n04-Mar-2100 05:06:0"), std::string::npos) << r.out << r.err;
}

TEST_F(PluginPlayer, SkippedPluginsAreNotLoadedUntilAnAppletNeedsThem) {
    Install("testlib", "Testlib.vlp");
    Install("oldlib", "Oldlib.vlp");
    Applet(kRanListing, "ran");
    for (const char *skip : {"Testlib|Oldlib", "oldlib.vlp|TESTLIB", "*"}) {
        SCOPED_TRACE(skip);
        RunResult r = Play({"-skipplugins", skip, "ran.vla"});
        EXPECT_EQ(r.out.find("Loading plugin"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\nran\n"), std::string::npos) << r.out;
    }
    EXPECT_EQ(Log(), "");
    RunResult r = Play({"-skipplugins", "Oldlib", "ran.vla"});
    EXPECT_NE(r.out.find("Loading plugin Testlib.vlp...done"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Loading plugin Oldlib.vlp"), std::string::npos) << r.out;

    // The applet's requirement loads the one it names (any case, with or
    // without ".vlp").
    Applet(kUseListing, "use", {Requirement("TESTLIB.VLP", 1, 0)});
    r = Play({"-skipplugins", "*", "use.vla"});
    EXPECT_NE(r.out.find("Loading applet use.vla...\nLoading plugin Testlib.vlp...done\ndone\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("hello from testlib 5.5"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.find("Oldlib"), std::string::npos) << r.out;
}

TEST_F(PluginPlayer, AnAppletNeedingANewerPluginStops) {
    Install("oldlib", "Oldlib.vlp");
    Applet(kRanListing, "ran", {Requirement("Oldlib", 2, 0)});
    RunResult r = Play({"ran.vla"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("This program requires Oldlib.vlp 2.0!"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\nran\n"), std::string::npos) << r.out;
    Applet(kRanListing, "ran", {Requirement("Absent", 0, 0)});
    r = Play({"ran.vla"});
    EXPECT_NE(r.out.find("This program requires Absent.vlp!"), std::string::npos) << r.out;
}

// Needs54 registers the object type TESTOBJECT and the event type
// OnTestEvent, then is refused (it needs host 5.4): both are removed, so
// Eventlib, loaded later for the applet's requirement, gets the first ids
// and the same name again.
TEST_F(PluginPlayer, WhatARefusedPluginRegisteredIsGone) {
    Install("needs54", "Needs54.vlp");
    Install("eventlib", "Eventlib.vlp");
    Applet(kRanListing, "ran", {Requirement("Eventlib", 1, 0)});
    RunResult r = Play({"-skipplugins", "Eventlib", "ran.vla"});
    EXPECT_NE(r.out.find("Loading plugin Needs54.vlp...failed\n(Reason: This plugin requires at least Vallorium 5.4!)"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nran\n"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(Log(),
              "needs54 InitPlugin\nneeds54 types 57 23\nneeds54 ClosePlugin\n"
              "eventlib InitPlugin\neventlib types 58 23\neventlib InitLibrary\n"
              "eventlib FreeLibrary\neventlib ClosePlugin\n");
}

TEST_F(PluginPlayer, ALibraryThatFailsToStartEndsTheStartUp) {
    Install("faillib", "Faillib.vlp");
    Applet(kRanListing, "ran");
    RunResult r = Play({"ran.vla"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Wrong usage/parameters for this command!"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\nran\n"), std::string::npos) << r.out;
    EXPECT_EQ(Log(), "faillib InitPlugin\nfaillib InitLibrary\nfaillib FreeLibrary\nfaillib ClosePlugin\n");
}

TEST_F(PluginPlayer, GetPluginsDescribesThePlugins) {
    Install("highcaps", "Highcaps.vlp");
    Applet(kListListing, "list");
    RunResult r = Play({"-quiet", "list.vla"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "Test plug-in highcaps 1 0 2147483650 The Vallorium developers Free to use\n"
              "Test image image/x-test tim|tst 7 3 0\n"
              "[] 0 2\n" +
                  Path("Highcaps.vlp") + "\n")
        << r.err;
}

TEST_F(PluginPlayer, ExportPluginsWritesTheListing) {
    Install("testlib", "Testlib.vlp");
    RunResult r = Play({"-quiet", "-exportplugins", "plugins.txt", "x"});
    EXPECT_EQ(r.status, 0);
    const std::string listing = ReadWholeFile(Path("plugins.txt"));
    const std::string head = "::plugin\n1.0\n0x00000002\nTest plug-in testlib\n";
    EXPECT_EQ(listing.substr(0, head.size()), head) << listing;
    EXPECT_NE(listing.find("\n::commands\ntestlib.Hello\ntestlib.Add\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("\n::constants\nTESTLIB_ANSWER\nTESTLIB_HALF\n::end\n"), std::string::npos) << listing;
    EXPECT_EQ(Log(), "testlib InitPlugin\ntestlib InitLibrary\ntestlib FreeLibrary\ntestlib ClosePlugin\n");
}

TEST_F(PluginPlayer, AFolderOthersMayWriteLoadsNone) {
    Install("testlib", "Testlib.vlp");
    Applet(kRanListing, "ran");
    ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
    RunResult r = Play({"ran.vla"});
    EXPECT_NE(r.out.find("Loading plugin Testlib.vlp...failed\n(Reason: Error loading plugin \"Testlib.vlp\"!)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nran\n"), std::string::npos) << r.out;
    EXPECT_EQ(Log(), "");
}

// Started through PATH from a folder that holds a file named
// ValloriumPlayer and a plug-in, the player scans its own folder only.
TEST_F(PluginPlayer, ThePlayerStartedThroughPathScansItsOwnFolder) {
    const std::string bin = Path("bin");
    ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
    ASSERT_TRUE(PluginFolder::Copy(player_, bin + "/ValloriumPlayer"));
    Install("testlib", "Testlib.vlp");  // beside the decoy
    Applet(kRanListing, "ran");
    RunResult r = RunProgram(dir_, {"/usr/bin/env", "PATH=" + bin, "ValloriumPlayer", "ran.vla"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("Loading plugin"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nran\n"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(Log(), "");
}

}  // namespace
