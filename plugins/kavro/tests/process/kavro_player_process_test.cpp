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

// Loads walker.ske twice (the second time in other letter case), keeps the
// second's id in "id" and frees the first.
const char kLoadTwiceFreeFirst[] = R"vls(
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
)vls";

// Two loads of one file; the first is freed, the second plays on: its
// names, events, a pin, the plug-in's name, EndBrush with no brush locked.
const std::string kPlayListing = std::string(R"vls(.source "kavro"
.line 1
)vls") + kLoadTwiceFreeFirst + R"vls(.line 2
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

// A brush with an alpha plane, the walker (the second load of a file whose
// first load is freed) drawn into it at (10, 20), and two of its pixels:
// one on the body's skin, one beside it.
const std::string kRenderListing = std::string(R"vls(.source "render"
.line 1
)vls") + kLoadTwiceFreeFirst + R"vls(  GETGLOBAL 0 "createbrush"
  LOADK 1 #1
  LOADK 2 #64
  LOADK 3 #48
  LOADK 4 #0
  NEWTABLE 5 0 1
  SETTABLE 5 "alphachannel" #1
  CALL 0 6 1
.line 2
  GETGLOBAL 0 "vudezado"
  GETTABLE 0 0 "setpos"
  GETGLOBAL 1 "id"
  LOADK 2 #10
  LOADK 3 #20
  CALL 0 4 1
  GETGLOBAL 0 "vudezado"
  GETTABLE 0 0 "updateanim"
  GETGLOBAL 1 "id"
  LOADK 2 #0
  CALL 0 3 1
.line 3
  GETGLOBAL 0 "debugprint"
  GETGLOBAL 1 "vudezado"
  GETTABLE 1 1 "beginbrush"
  LOADK 2 #1
  CALL 1 2 2
  GETGLOBAL 2 "vudezado"
  GETTABLE 2 2 "renderanim"
  GETGLOBAL 3 "id"
  CALL 2 2 2
  GETGLOBAL 3 "vudezado"
  GETTABLE 3 3 "endbrush"
  CALL 3 1 2
  CALL 0 4 1
.line 4
  GETGLOBAL 0 "debugprint"
  GETGLOBAL 1 "readbrushpixel"
  LOADK 2 #1
  LOADK 3 #20
  LOADK 4 #20
  CALL 1 4 0
  CALL 0 0 1
  GETGLOBAL 0 "debugprint"
  GETGLOBAL 1 "readbrushpixel"
  LOADK 2 #1
  LOADK 3 #5
  LOADK 4 #40
  CALL 1 4 0
  CALL 0 0 1
.line 5
  GETGLOBAL 0 "vudezado"
  GETTABLE 0 0 "beginbrush"
  LOADK 1 #1
  CALL 0 2 1
  GETGLOBAL 0 "freebrush"
  LOADK 1 #1
  CALL 0 2 1
  GETGLOBAL 0 "debugprint"
  LOADK 1 "not reached"
  CALL 0 2 1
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

    // Writes "<source>.vla" from the listing.
    void Applet(const std::string &listing, const std::string &source)
    {
        Bytes chunk;
        std::string why;
        ASSERT_TRUE(Assemble(listing, &chunk, &why)) << why;
        AppletWriter w;
        w.Version(5, 3);
        w.LineMap({vlapplet::LineMapItem{1, 100, 0, source + ".hws", source}}, true);
        w.Code(chunk);
        ASSERT_TRUE(vlapplet::WriteFile(Path(source + ".vla"), w.Finish()));
    }
};

TEST_F(KavroPlayer, AnAppletLoadsPlaysAndAsksThroughVudezado)
{
    Applet(kPlayListing, "kavro");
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

// The skin is drawn into the brush with its alpha; the brush stays locked
// between BeginBrush and EndBrush, so freeing it stops the applet.
TEST_F(KavroPlayer, AnAnimationIsDrawnIntoABrushThatStaysLocked)
{
    Applet(kRenderListing, "render");
    RunResult r = RunProgram(dir_, {Path("ValloriumPlayer"), "-quiet", "render.vla"});
    EXPECT_NE(r.out.find("Done\r\n1 1 1\n3368601 255\n0 0\n"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.find("not reached"), std::string::npos) << r.out;
    EXPECT_NE((r.out + r.err).find("Cannot modify object while it is locked!"), std::string::npos)
        << r.out << r.err;
}

#ifdef VL_VALGRIND_PATH
// At exit with an animation live and a brush locked, the player and the
// module free everything: valgrind finds no error and nothing left in use.
TEST_F(KavroPlayer, EverythingIsFreedAtExitUnderValgrind)
{
    Applet(kRenderListing, "render");
    const std::string log = Path("valgrind.log");
    RunResult r = RunProgram(dir_, {VL_VALGRIND_PATH, "--leak-check=full", "--show-leak-kinds=all",
                                    "--errors-for-leak-kinds=all", "--error-exitcode=99",
                                    std::string("--suppressions=") + VL_VALGRIND_SUPPRESSIONS, "--log-file=" + log,
                                    Path("ValloriumPlayer"), "-quiet", "render.vla"});
    const std::string report = kavrotest::ReadWhole(log);
    EXPECT_NE(r.out.find("3368601 255\n"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.status, 99) << report;
    EXPECT_NE(report.find("ERROR SUMMARY: 0 errors"), std::string::npos) << report;
}
#endif

}  // namespace
