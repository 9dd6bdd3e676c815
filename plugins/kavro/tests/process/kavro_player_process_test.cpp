// Whole process: a copy of the built ValloriumPlayer in a fresh folder with
// ValloriumKavro.vlp beside it runs an applet that loads a ske file (and its
// texture) from that folder, plays it and asks about it through vudezado.
#include <gtest/gtest.h>

#include <string>

#include "player/tests/support/applet_process_test.h"
#include "plugins/kavro/tests/support/ske_files.h"
#include "runtime/plugins/tests/support/plugin_folder.h"

namespace {

using vlapplet::AppletWriter;
using vlapplet::Bytes;

// Two loads of one file; the first is freed, the second plays on: its
// names, events, a pin, the plug-in's name, a brush that cannot be locked.
const char kPlayListing[] = R"vls(.source "kavro"
.line 1
  GETGLOBAL 0 "vudezado"
  GETTABLE 0 0 "loadtavlin"
  LOADK 1 "walker.ske"
  CALL 0 2 2
  SETGLOBAL 0 "first"
  GETGLOBAL 0 "vudezado"
  GETTABLE 0 0 "loadtavlin"
  LOADK 1 "WALKER.ske"
  CALL 0 2 2
  SETGLOBAL 0 "id"
  GETGLOBAL 0 "vudezado"
  GETTABLE 0 0 "freetavlin"
  GETGLOBAL 1 "first"
  CALL 0 2 1
.line 2
  GETGLOBAL 0 "debugprint"
  GETGLOBAL 1 "id"
  GETGLOBAL 2 "vudezado"
  GETTABLE 2 2 "getnumanims"
  GETGLOBAL 3 "id"
  CALL 2 2 2
  GETGLOBAL 3 "vudezado"
  GETTABLE 3 3 "getanimname"
  GETGLOBAL 4 "id"
  LOADK 5 #2
  CALL 3 3 2
  CALL 0 4 1
.line 3
  GETGLOBAL 0 "vudezado"
  GETTABLE 0 0 "updateanim"
  GETGLOBAL 1 "id"
  LOADK 2 #0.25
  CALL 0 3 1
  GETGLOBAL 0 "vudezado"
  GETTABLE 0 0 "updateanim"
  GETGLOBAL 1 "id"
  LOADK 2 #0.75
  CALL 0 3 1
.line 4
  GETGLOBAL 0 "vudezado"
  GETTABLE 0 0 "getevents"
  GETGLOBAL 1 "id"
  CALL 0 2 2
  GETGLOBAL 1 "debugprint"
  GETTABLE 2 0 #1
  GETTABLE 2 2 "name"
  GETTABLE 3 0 #3
  GETTABLE 3 3 "vars"
  GETTABLE 3 3 #2
  CALL 1 3 1
.line 5
  GETGLOBAL 0 "debugprint"
  GETGLOBAL 1 "vudezado"
  GETTABLE 1 1 "getpinat"
  GETGLOBAL 2 "id"
  LOADK 3 "body"
  CALL 1 3 0
  CALL 0 0 1
.line 6
  GETGLOBAL 0 "debugprint"
  GETGLOBAL 1 "getplugins"
  CALL 1 1 2
  GETTABLE 1 1 #0
  GETTABLE 1 1 "name"
  GETGLOBAL 2 "vudezado"
  GETTABLE 2 2 "endbrush"
  CALL 2 1 2
  GETGLOBAL 3 "vudezado"
  GETTABLE 3 3 "freetavlin"
  GETGLOBAL 4 "id"
  CALL 3 2 2
  CALL 0 4 1
  RETURN 0 1
)vls";

class KavroPlayer : public AppletProcessTest {
protected:
    KavroPlayer() : AppletProcessTest("vl_kavro_player") {}
    void SetUp() override
    {
        AppletProcessTest::SetUp();
        ASSERT_FALSE(kavrotest::FixtureDir().empty());
        ASSERT_TRUE(PluginFolder::Copy(VL_PLAYER_PATH, Path("ValloriumPlayer")));
        ASSERT_TRUE(PluginFolder::Copy(VL_KAVRO_MODULE, Path("ValloriumKavro.vlp")));
        ASSERT_TRUE(kavrotest::WriteWhole(Path("walker.ske"), kavrotest::Fixture("walker.ske")));
        ASSERT_TRUE(kavrotest::Run("/usr/bin/convert -size 64x48 xc:'#336699' -type TrueColor '" +
                                   Path("skin.png") + "'"));
    }
};

TEST_F(KavroPlayer, AnAppletLoadsPlaysAndAsksThroughVudezado)
{
    Bytes chunk;
    std::string why;
    ASSERT_TRUE(Assemble(kPlayListing, &chunk, &why)) << why;
    AppletWriter w;
    w.Version(5, 3);
    w.LineMap({vlapplet::LineMapItem{1, 100, 0, "kavro.hws", "kavro"}}, true);
    w.Code(chunk);
    ASSERT_TRUE(vlapplet::WriteFile(Path("kavro.vla"), w.Finish()));
    RunResult r = RunProgram(dir_, {Path("ValloriumPlayer"), "kavro.vla"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string loaded =
        "Loading walker.ske\r\nProcessing V2_TEXTURES\r\nProcessing V2_ANIMS\r\nProcessing V2_SKINS\r\n"
        "Processing V2_NAMES\r\nProcessing V2_EVENTS\r\nProcessing V2_AABBS\r\nProcessing V2_END\r\n"
        "Loading texture skin.png ... SUCCESS\r\nCleaning up\r\nAssigning to kavro ID 1\r\nDone\r\n"
        "Loading WALKER.ske\r\nAssigning to kavro ID 2\r\nDone\r\n";
    EXPECT_NE(r.out.find("Loading plugin ValloriumKavro.vlp...done\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(loaded + "2 2 Wave\nland 7\n64 0\nKavro Tavlin 0 1\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}

}  // namespace
