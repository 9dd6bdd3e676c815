// The preload pass against a caller that records every call it is asked
// to make: the command names, the arguments and the option tables, in order.
#include "runtime/core/preload_pass.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/run_globals.h"
#include "platform/linux/memory.h"
#include "runtime/core/applet.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/core/settings.h"

namespace {

// A value on the recorder's stack: a rendered scalar or a table.
struct Value {
    std::string text;
    // When set, text is not used and fields holds the entries, already rendered as name=value.
    bool table = false;
    std::vector<std::string> fields;
    // A scalar gives its text, a table its entries in the order they were set, such as {width=32,
    // height=0}. The tests therefore check the order of options too.
    std::string Render() const
    {
        if (!table)
            return text;
        std::string out = "{";
        for (size_t i = 0; i < fields.size(); i++)
            out += (i ? ", " : "") + fields[i];
        return out + "}";
    }
};

Value Scalar(const std::string &text)
{
    Value v;
    v.text = text;
    return v;
}

struct Recorder {
    std::vector<Value> stack;
    std::vector<std::string> log;
    std::map<std::string, vlErrorCode> failing;  // command -> code it returns
    std::vector<std::string> plugins;
    // When false, requirePlugin stays null in the table that Caller builds.
    bool havePluginManager = true;
    int32_t screenWidth = 1920, screenHeight = 1080;

    // Builds the callback table the pass works through. The lambdas capture nothing and reach the
    // recorder only through the context pointer, so the recorder has to outlive the table.
    vlPreloadCaller Caller()
    {
        vlPreloadCaller c{};
        c.context = this;
        // The @ marks a command name on the stack, and call strips it again. Strings get quotes
        // below, so in the log the text "1" differs from the number 1.
        c.pushCommand = [](void *x, const char *name) { Self(x).stack.push_back(Scalar(std::string("@") + name)); };
        c.pushNumber = [](void *x, double v) {
            char text[64];
            // Ten digits keep colours whole: 16711680 prints as it is, where plain %g would give
            // 1.67117e+07.
            std::snprintf(text, sizeof text, "%.10g", v);
            Self(x).stack.push_back(Scalar(text));
        };
        c.pushString = [](void *x, const char *t) { Self(x).stack.push_back(Scalar(std::string("\"") + t + "\"")); };
        c.pushTable = [](void *x) {
            Value v;
            v.table = true;
            Self(x).stack.push_back(v);
        };
        c.setField = [](void *x, const char *name) {
            // Takes the value off the top and adds it to the table beneath, which is then on top
            // again. The value is stored as rendered text, so a nested table must be complete
            // before it is attached.
            Recorder &r = Self(x);
            Value v = r.stack.back();
            r.stack.pop_back();
            r.stack.back().fields.push_back(std::string(name) + "=" + v.Render());
        };
        c.setIndex = [](void *x, int32_t index) {
            Recorder &r = Self(x);
            Value v = r.stack.back();
            r.stack.pop_back();
            r.stack.back().fields.push_back("[" + std::to_string(index) + "]=" + v.Render());
        };
        c.call = [](void *x, int32_t n) -> vlErrorCode {
            // The stack holds the command and above it n arguments, which are rendered in the
            // order they were pushed. With @openfile, 11, "data.txt" and 1005 on the stack and n =
            // 3, the log gets openfile(11, "data.txt", 1005) and all four values are gone.
            Recorder &r = Self(x);
            std::string args;
            for (size_t i = r.stack.size() - static_cast<size_t>(n); i < r.stack.size(); i++)
                args += (args.empty() ? "" : ", ") + r.stack[i].Render();
            r.stack.resize(r.stack.size() - static_cast<size_t>(n));
            std::string name = r.stack.back().text.substr(1);
            r.stack.pop_back();
            r.log.push_back(name + "(" + args + ")");
            // Looked up after logging, so a command that is made to fail is in the log too.
            auto it = r.failing.find(name);
            return it != r.failing.end() ? it->second : 0;
        };
        if (havePluginManager) {
            c.requirePlugin = [](void *x, const char *name, int32_t version, int32_t revision) -> vlErrorCode {
                Self(x).plugins.push_back(std::string(name) + " " + std::to_string(version) + "." +
                                          std::to_string(revision));
                return 0;
            };
        }
        c.screenSize = [](void *x, int32_t *w, int32_t *h) {
            *w = Self(x).screenWidth;
            *h = Self(x).screenHeight;
        };
        return c;
    }
    static Recorder &Self(void *x) { return *static_cast<Recorder *>(x); }
};

int32_t FakeCreateDisplay(vlVmState *) { return 0; }
// Registering this table under "display" is what lets the pass create displays; their
// createdisplay calls still end up in the recorder. The null entry ends the table.
const vlCommandEntry kDisplayLibrary[] = {{"CreateDisplay", FakeCreateDisplay}, {nullptr, nullptr}};

class PreloadPass : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both structures are cleared before their defaults go in; the other way round memset
        // would wipe them.
        std::memset(&record_, 0, sizeof record_);
        SetDisplaySettingDefaults(&record_.display);
        std::memset(&settings_, 0, sizeof settings_);
        SetRunSettingDefaults(&settings_);
        std::snprintf(settings_.scriptPath, sizeof settings_.scriptPath, "/games/demo.vla");
        settings_.quiet = 0;
        // These globals outlive a test, and a failing pass leaves its command name and line in
        // them, so they are put back to their idle values here.
        gStartupOptions.linkOffset = 0;
        std::snprintf(gCurrentCommandName, sizeof gCurrentCommandName, "----");
        gCurrentLine = -1;
        ASSERT_EQ(0, InitRuntimeSupport());
    }
    void TearDown() override
    {
        // After a failed pass the entries are still in the record and are freed here. After a
        // successful one the list is already null.
        FreeAppletContents(&record_);
        FreeRuntimeSupport();
        // A failed pass leaves the line information marked valid, so both tags are cleared for the
        // next test.
        SetRuntimeTag(nullptr, VL_TAG_LINEINFOVALID, 0);
        SetRuntimeTag(nullptr, VL_TAG_PRELOADACTIVE, 0);
    }
    // Appends a new entry to the record's list, which owns it from then on. The returned pointer
    // is for filling in the entry before Run; a successful pass empties the list, so it must not
    // be used afterwards.
    vlPreloadEntry *Add(int32_t type, int32_t id, const char *name, int32_t line = 0)
    {
        vlPreloadEntry *e = NewPreloadEntry(type);
        e->id = id;
        e->sourceLine = line;
        if (name != nullptr) {
            e->name = static_cast<char *>(AllocMemory(static_cast<int32_t>(std::strlen(name) + 1), 1));
            std::strcpy(e->name, name);
        }
        // The applet's path becomes part of the chunk name when a linked file is opened.
        std::snprintf(e->appletPath, sizeof e->appletPath, "%s", settings_.scriptPath);
        AppendPreloadEntry(&record_.preloadList, e);
        return e;
    }
    vlErrorCode Run()
    {
        // Built anew for each run, so changes to the recorder such as havePluginManager count if
        // they are made before Run. The state passed is null, as the commands go through the
        // caller.
        vlPreloadCaller caller = recorder_.Caller();
        return RunPreloadList(nullptr, &record_, &settings_, &caller);
    }
    vlAppletRecord record_;
    vlRunSettings settings_;
    Recorder recorder_;
};

template <typename T>
T *Block(vlPreloadEntry *e)
{
    // The cast is unchecked: T has to be the block type that belongs to the entry's type.
    return static_cast<T *>(e->block);
}

TEST_F(PreloadPass, EveryKindOfEntryInOrder)
{
    Add(PRELOAD_PLUGIN, 0, "kavro")->argumentA = 2;
    vlPreloadEntry *bg = Add(PRELOAD_BGPIC, 1, "back.png", 3);
    Block<vlPreloadBGPicBlock>(bg)->fillStyle = FILLSTYLE_GRADIENT;
    Block<vlPreloadBGPicBlock>(bg)->gradient.startColour = 0xFF0000;
    Block<vlPreloadBGPicBlock>(bg)->gradient.endColour = 0x0000FF;
    Block<vlPreloadBGPicBlock>(bg)->gradient.stopCount = 1;
    // The one stop appears as two entries in gradientcolors, the colour and then its position:
    // [0]=65280 (0x00FF00) and [1]=0.5.
    Block<vlPreloadBGPicBlock>(bg)->gradient.stops[0] = {0x00FF00, 0.5};
    vlPreloadEntry *b1 = Add(PRELOAD_BRUSH, 2, "Pic.PNG", 4);
    // The two brushes name the same picture but for case. The first is logged with cache and
    // cachealpha=1, the second with cachedload, so the picture is matched without regard to case.
    // argumentA comes out as transparency (0xFF00FF is 16711935) and argumentB of the second as
    // loadalpha=1.
    b1->argumentA = 0xFF00FF;
    Block<vlPreloadImageBlock>(b1)->width = 32;
    vlPreloadEntry *b2 = Add(PRELOAD_BRUSH, 3, "pic.png", 5);
    b2->argumentB = 1;
    Add(PRELOAD_ANIM, 4, "a.gif", 6);
    vlPreloadEntry *sprite = Add(PRELOAD_SPRITE, 5, "s.png", 7);
    Block<vlPreloadImageBlock>(sprite)->frames = 4;
    vlPreloadEntry *font = Add(PRELOAD_FONT, 6, "Sans.ttf", 8);
    font->argumentA = 24;
    // argumentB is packed: 0x10002 shows up in the option table as engine=2 and cache=0, while
    // argumentA, 24, is passed as an argument of its own.
    font->argumentB = 0x10002;
    vlPreloadEntry *button = Add(PRELOAD_BUTTON, 7, nullptr, 9);
    *Block<vlPreloadButtonBlock>(button) = {1, 2, 30, 40};
    Add(PRELOAD_MUSIC, 8, "m.mod");
    Add(PRELOAD_SAMPLE, 9, "s.wav");
    Add(PRELOAD_KEYDOWN, 10, "ESC");
    // The 7 does not reach the command unchanged: openfile gets 1005 as its third argument.
    Add(PRELOAD_FILE, 11, "data.txt")->argumentA = 7;
    Add(PRELOAD_VIDEO, 12, "v.avi");
    Add(40, 13, "future");  // unknown types are skipped

    ASSERT_EQ(0, Run());
    EXPECT_EQ((std::vector<std::string>{"kavro 2.0"}), recorder_.plugins);
    std::vector<std::string> expected = {
        "loadbgpic(1, \"back.png\", {loadalpha=0, fillstyle=2, gradientstyle=2, gradientstartcolor=16711680, "
        "gradientendcolor=255, gradientangle=0, gradientcenterx=0.5, gradientcentery=0.5, gradientbalance=0.5, "
        "gradientborder=0, gradientcolors={[0]=65280, [1]=0.5}, scalewidth=0, scaleheight=0, smoothscale=0})",
        "loadbrush(2, \"Pic.PNG\", {transparency=16711935, loadalpha=0, width=32, height=0, x=0, y=0, hardware=0, "
        "scalewidth=0, scaleheight=0, smoothscale=0, cache=\"Pic.PNG\", cachealpha=1})",
        "loadbrush(3, \"pic.png\", {loadalpha=1, width=0, height=0, x=0, y=0, hardware=0, scalewidth=0, "
        "scaleheight=0, smoothscale=0, cachedload=\"pic.png\"})",
        "loadanim(4, \"a.gif\", {loadalpha=0, width=0, height=0, x=0, y=0, frames=0, fpr=0, fromdisk=0, "
        "skiploopframes=0, deinterlace=0})",
        "loadsprite(5, \"s.png\", {loadalpha=0, width=0, height=0, x=0, y=0, frames=4, fpr=0})",
        "openfont(6, \"Sans.ttf\", 24, {engine=2, cache=0})",
        "createbutton(7, 1, 2, 30, 40)",
        "openmusic(8, \"m.mod\")",
        "loadsample(9, \"s.wav\")",
        "createkeydown(10, \"ESC\")",
        "openfile(11, \"data.txt\", 1005)",
        "openvideo(12, \"v.avi\")",
    };
    EXPECT_EQ(expected, recorder_.log);
    // No display library yet: no display was created, and the list is gone.
    EXPECT_EQ(nullptr, record_.preloadList);
    // A successful pass puts the command name, the line and the line information back to idle, so
    // a later error is not blamed on the last preload entry.
    EXPECT_STREQ("----", gCurrentCommandName);
    EXPECT_EQ(-1, gCurrentLine);
    // Starts at -1 so that the check fails if the tag is not written at all.
    int32_t preload = -1;
    GetRuntimeTag(nullptr, VL_TAG_PRELOADACTIVE, &preload);
    EXPECT_EQ(0, preload);
    EXPECT_EQ(0, gLineInfoValid);
    EXPECT_EQ(0, gQuietFlag);
}

TEST_F(PreloadPass, DisplaysOnceTheDisplayLibraryIsRegistered)
{
    // Has to come before Run: without a registered display library the pass creates no display.
    ASSERT_EQ(0, RegisterLibrary(kDisplayLibrary, "display"));
    vlPreloadEntry *second = Add(PRELOAD_DISPLAY, 2, nullptr, 20);
    auto *b = Block<vlPreloadDisplayBlock>(second);
    std::snprintf(b->title, sizeof b->title, "Tools");
    b->x = 10, b->y = 20, b->width = 300, b->height = 200, b->colour = 0x123456;
    b->flags = DISPFLAG_BORDERLESS | DISPFLAG_HIDDEN | DISPFLAG_LAYERSCALE | DISPFLAG_NOHARDWARESCALE;
    b->flagMask = DISPFLAG_BORDERLESS;
    b->dragRegionCount = 1;
    b->dragRegions[0] = {0, 1, 2, 3, 4};
    std::snprintf(b->pubScreen, sizeof b->pubScreen, "Workbench");
    b->orientation = 2;
    // These flags are added to those of the entry: hidepointer comes only from here, hidden only
    // from the entry, and borderless, set in both, appears once. scaleWidth likewise reaches both
    // displays.
    record_.display.displayFlags = DISPFLAG_BORDERLESS | DISPFLAG_HIDEPOINTER;  // the command line
    record_.display.scaleWidth = 640;
    ASSERT_EQ(0, Run());
    // No entry asks for display 1, so the pass adds it after display 2, with default title, size
    // 640 by 480 and active=1. The colour 0x123456 of display 2 is 1193046 in the log.
    std::vector<std::string> expected = {
        "createdisplay(2, {title=\"Tools\", x=10, y=20, scalewidth=640, width=300, height=200, fillstyle=1, "
        "color=1193046, hidden=1, borderless=1, scalemode=2, hidepointer=1, nohardwarescale=1, "
        "dragregion={[0]={type=0, x=1, y=2, width=3, height=4}}, pubscreen=\"Workbench\", orientation=2})",
        "createdisplay(1, {title=\"Vallorium\", x=-100000, y=-100000, scalewidth=640, active=1, width=640, "
        "height=480, fillstyle=1, color=0, borderless=1, hidepointer=1, orientation=0})",
    };
    EXPECT_EQ(expected, recorder_.log);
}

// The fill options of background pictures and displays: a texture gives
// its brush and offsets, a colour its colour, each under its own name.
TEST_F(PreloadPass, TextureAndColourFills)
{
    ASSERT_EQ(0, RegisterLibrary(kDisplayLibrary, "display"));
    auto *texture = Block<vlPreloadBGPicBlock>(Add(PRELOAD_BGPIC, 1, "t.png"));
    texture->fillStyle = FILLSTYLE_TEXTURE;
    texture->textureBrush = 4, texture->textureX = 5, texture->textureY = 6;
    texture->fillColour = 0x999999;  // not passed with a texture
    auto *colour = Block<vlPreloadBGPicBlock>(Add(PRELOAD_BGPIC, 2, "c.png"));
    colour->fillStyle = FILLSTYLE_COLOR;
    // Appears in the log as fillcolor=1056816, which is 16 * 65536 + 32 * 256 + 48.
    colour->fillColour = 0x102030;
    colour->textureBrush = 9;  // not passed with a colour
    auto *display = Block<vlPreloadDisplayBlock>(Add(PRELOAD_DISPLAY, 2, nullptr));
    display->width = 100, display->height = 50;
    display->fillStyle = FILLSTYLE_TEXTURE;
    display->textureBrush = 7, display->textureX = 8, display->textureY = 9;
    display->colour = 0x999999;
    ASSERT_EQ(0, Run());
    // Two pictures and display 2 make three; the pass also creates display 1 by itself, which this
    // test does not look at.
    ASSERT_GE(recorder_.log.size(), 3u);
    EXPECT_EQ("loadbgpic(1, \"t.png\", {loadalpha=0, fillstyle=3, texturebrush=4, texturex=5, texturey=6, "
              "scalewidth=0, scaleheight=0, smoothscale=0})",
              recorder_.log[0]);
    EXPECT_EQ("loadbgpic(2, \"c.png\", {loadalpha=0, fillstyle=1, fillcolor=1056816, scalewidth=0, "
              "scaleheight=0, smoothscale=0})",
              recorder_.log[1]);
    EXPECT_NE(std::string::npos,
              recorder_.log[2].find("width=100, height=50, fillstyle=3, texturebrush=7, texturex=8, texturey=9"))
        << recorder_.log[2];
    // The colour set in the block must not be passed next to a texture, so the whole call is
    // searched for it.
    EXPECT_EQ(std::string::npos, recorder_.log[2].find("color=")) << recorder_.log[2];
}

TEST_F(PreloadPass, DesktopPictureAndLockedSettings)
{
    ASSERT_EQ(0, RegisterLibrary(kDisplayLibrary, "display"));
    record_.desktopFlag = 1;
    record_.settingsLocked = 1;
    record_.display.displayFlags = DISPFLAG_BORDERLESS;
    ASSERT_EQ(0, AddDefaultDisplayEntry(&record_, "Desk"));
    vlPreloadEntry *other = Add(PRELOAD_DISPLAY, 3, nullptr);
    // Picture 7 is not among the preload entries. The flag and number in the block are enough, and
    // the number is passed on as it stands.
    Block<vlPreloadDisplayBlock>(other)->flags = DISPFLAG_BGPIC;
    Block<vlPreloadDisplayBlock>(other)->bgPicId = 7;
    // Appended last but expected first in the log: pictures have to be loaded before the displays
    // that show them are created.
    Add(PRELOAD_BGPIC, 1, "back.png");
    ASSERT_EQ(0, Run());
    ASSERT_EQ(3u, recorder_.log.size());
    EXPECT_EQ("loadbgpic(1, \"back.png\", {loadalpha=0, scalewidth=0, scaleheight=0, smoothscale=0})",
              recorder_.log[0]);
    // Display 1 takes the preloaded picture 1; the command line's flags stay out.
    EXPECT_EQ("createdisplay(1, {title=\"Desk\", x=-100000, y=-100000, active=1, bgpic=1, private2=1, "
              "orientation=0})",
              recorder_.log[1]);
    EXPECT_EQ("createdisplay(3, {title=\"\", x=0, y=0, bgpic=7, orientation=0})", recorder_.log[2]);
}

TEST_F(PreloadPass, DesktopSizeWithoutPicture)
{
    ASSERT_EQ(0, RegisterLibrary(kDisplayLibrary, "display"));
    // No entry is added at all, so the pass makes display 1 itself. The desktop flag gives it the
    // size reported by screenSize, 1920 by 1080, in place of the default 640 by 480, and
    // private2=1.
    record_.desktopFlag = 1;
    ASSERT_EQ(0, Run());
    ASSERT_EQ(1u, recorder_.log.size());
    EXPECT_NE(std::string::npos, recorder_.log[0].find("width=1920, height=1080"));
    EXPECT_NE(std::string::npos, recorder_.log[0].find("private2=1"));
}

TEST_F(PreloadPass, LinkedFilesAreOpenedThroughTheirChunkNames)
{
    vlPreloadEntry *e = Add(PRELOAD_SAMPLE, 1, "sounds/boom.wav");
    // The offset counts from linkOffset, so the chunk name starts with 5000 + 100 = 5100. The
    // size, the file name without its folder, a slash and the applet's path follow.
    e->dataOffset = 100;
    e->dataSize = 2000;
    gStartupOptions.linkOffset = 5000;
    ASSERT_EQ(0, Run());
    gStartupOptions.linkOffset = 0;
    EXPECT_EQ((std::vector<std::string>{"loadsample(1, \":::chunk5100:2000*boom.wav//games/demo.vla\")"}),
              recorder_.log);
}

TEST_F(PreloadPass, AFailingCommandStopsThePassWithItsNameAndLine)
{
    Add(PRELOAD_SAMPLE, 1, "a.wav", 10);
    Add(PRELOAD_BRUSH, 2, "b.png", 11);
    Add(PRELOAD_SAMPLE, 3, "c.wav", 12);
    // The key is the lower-case name the pass pushes, while gCurrentCommandName gets the spelling
    // LoadBrush.
    recorder_.failing["loadbrush"] = ERR_LOADPICTURE;
    EXPECT_EQ(ERR_LOADPICTURE, Run());
    EXPECT_EQ(2u, recorder_.log.size());
    EXPECT_STREQ("LoadBrush", gCurrentCommandName);
    EXPECT_EQ(11, gCurrentLine);
    EXPECT_EQ(1, gLineInfoValid);  // the report shows the line
    EXPECT_NE(nullptr, record_.preloadList);  // the shutdown frees it
}

TEST_F(PreloadPass, AFailingButtonIsReportedWithoutACommandName)
{
    Add(PRELOAD_BUTTON, 1, nullptr, 30);
    recorder_.failing["createbutton"] = ERR_MEM;
    EXPECT_EQ(ERR_MEM, Run());
    // The name keeps its idle value, but the line is set all the same, so the error can still be
    // placed.
    EXPECT_STREQ("----", gCurrentCommandName);
    EXPECT_EQ(30, gCurrentLine);
}

TEST_F(PreloadPass, MissingCommandsAndPlugins)
{
    Add(PRELOAD_PLUGIN, 0, "kavro");
    // Leaves requirePlugin null. The pass then has to fail and name the plug-in in
    // gErrorArgString, and not call through the null pointer.
    recorder_.havePluginManager = false;
    EXPECT_EQ(ERR_REQUIREPLUGIN, Run());
    EXPECT_STREQ("kavro", gErrorArgString);
    EXPECT_TRUE(recorder_.log.empty());
}

TEST(PreloadEntries, DefaultDisplayEntry)
{
    vlAppletRecord record;
    // There is no fixture here, so the record is cleared by hand; its preloadList has to be null
    // before an entry is appended.
    std::memset(&record, 0, sizeof record);
    vlPreloadEntry *added = nullptr;
    // An empty title is replaced by a built-in one. The last argument receives the new entry,
    // which still belongs to the record's list.
    ASSERT_EQ(0, AddDefaultDisplayEntry(&record, "", &added));
    ASSERT_EQ(record.preloadList, added);
    EXPECT_EQ(1, added->id);
    EXPECT_EQ(-1, added->argumentA);
    auto *b = static_cast<vlPreloadDisplayBlock *>(added->block);
    EXPECT_STREQ("Vallorium", b->title);
    EXPECT_EQ(640, b->width);
    EXPECT_EQ(480, b->height);
    EXPECT_EQ(-100000, b->x);
    EXPECT_EQ(DISPFLAG_ACTIVE, b->flags);
    EXPECT_EQ(FILLSTYLE_COLOR, b->fillStyle);
    EXPECT_EQ(GRADIENT_LINEAR, b->gradient.type);
    // Frees the entry with its block, so added and b must not be used after this.
    FreeAppletContents(&record);
    EXPECT_EQ(nullptr, record.preloadList);
}

}  // namespace
