// The event pump's keys, modifiers, buttons and borderless windows on a
// virtual X server without a window manager, driven by xdotool: the key
// code of every row of the keyboard map, Ctrl+C, Alt+Return (full screen
// on Xorg with the dummy driver, whose screen modes switch), modifiers
// that change while the window does not have the focus, the five buttons
// and the pointer grab, dragging and sizing by the regions, the zones of
// size regions, and the pump's time budget.
#include "display/x11/tests/support/pump_fixture.h"

#include <X11/Xutil.h>

#include "display/x11/key_map.h"

namespace {

using namespace pumptest;

class PumpInput : public PumpTest {
protected:
    // Gives keysyms that the server's keyboard map lacks a keycode of their
    // own (xdotool would map them for the moment of its key press only).
    void MapKeysyms(const std::vector<KeySym> &keysyms) {
        int minCode = 0, maxCode = 0, perCode = 0;
        XDisplayKeycodes(gXDisplay, &minCode, &maxCode);
        KeySym *map = XGetKeyboardMapping(gXDisplay, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
        ASSERT_NE(map, nullptr);
        std::vector<int> free;
        for (int code = minCode; code <= maxCode; code++) {
            bool empty = true;
            for (int i = 0; i < perCode; i++)
                if (map[(code - minCode) * perCode + i] != NoSymbol) empty = false;
            if (empty) free.push_back(code);
        }
        XFree(map);
        size_t next = 0;
        for (KeySym keysym : keysyms) {
            if (XKeysymToKeycode(gXDisplay, keysym) != 0) continue;
            ASSERT_LT(next, free.size());
            KeySym one = keysym;
            XChangeKeyboardMapping(gXDisplay, free[next], 1, &one, 1);
            mapped_.push_back(free[next++]);
        }
        XSync(gXDisplay, False);
    }
    void TearDown() override {
        for (int code : mapped_) {
            KeySym none = NoSymbol;
            XChangeKeyboardMapping(gXDisplay, code, 1, &none, 1);
        }
        mapped_.clear();
        PumpTest::TearDown();
    }
    std::vector<int> mapped_;
};

struct vlKeyCase {
    const char *name;  // the keysym's name, as xdotool takes it
    int32_t code;      // -1: no key event
};

TEST_F(PumpInput, EveryKeysymRowGivesItsCode) {
    const vlKeyCase cases[] = {
        {"BackSpace", 271}, {"Tab", 272},       {"Return", 274},    {"KP_Enter", 273},   {"Escape", 275},
        {"Delete", 277},    {"Up", 256},        {"Down", 257},      {"Right", 258},      {"Left", 259},
        {"Help", 260},      {"Insert", 280},    {"Prior", 283},     {"Next", 284},       {"Print", 285},
        {"Pause", 286},     {"Begin", 281},     {"End", 282},       {"F1", 261},         {"F5", 265},
        {"F10", 270},       {"F11", 278},       {"F12", 279},       {"F13", 287},        {"F14", 288},
        {"F15", 289},       {"F16", 290},       {"KP_Decimal", 46}, {"KP_Separator", 44}, {"KP_Add", 43},
        {"KP_Subtract", 45}, {"KP_Multiply", 42}, {"KP_Divide", 47}, {"KP_0", 48},       {"KP_1", 49},
        {"KP_2", 50},       {"KP_3", 51},       {"KP_4", 52},       {"KP_5", 53},        {"KP_6", 54},
        {"KP_7", 55},       {"KP_8", 56},       {"KP_9", 57},       {"space", 276},      {"a", 97},
        {"eacute", 233},    {"Home", -1},       {"Cyrillic_a", -1}, {"0", 48},
    };
    std::vector<KeySym> keysyms;
    std::vector<std::string> args{"key", "--delay", "0"};
    for (const vlKeyCase &c : cases) {
        keysyms.push_back(XStringToKeysym(c.name));
        ASSERT_NE(keysyms.back(), static_cast<KeySym>(NoSymbol)) << c.name;
        // In hexadecimal: xdotool would take "Help" for its command.
        char hex[16];
        snprintf(hex, sizeof hex, "0x%lx", keysyms.back());
        args.push_back(hex);
    }
    MapKeysyms(keysyms);
    vlDisplay *d = OpenWith(1, Arg::Fields({{"width", 200}, {"height", 100}}));
    ASSERT_NE(d, nullptr);
    Focus(d);
    Xdo(args);
    EXPECT_EQ(Pump(), 0);
    std::vector<std::pair<int32_t, int32_t>> expected;
    for (const vlKeyCase &c : cases)
        if (c.code >= 0) expected.insert(expected.end(), {{1, c.code}, {0, c.code}});
    EXPECT_EQ(Keys(Take()), expected);
    for (int32_t code = 0; code < VL_DISPLAY_KEYS; code++) EXPECT_EQ(d->keyStates[code], 0) << code;
}

TEST_F(PumpInput, KeysThatAreHeldShowInTheKeyTable) {
    vlDisplay *d = OpenWith(1, Arg::Fields({{"width", 200}, {"height", 100}}));
    ASSERT_NE(d, nullptr);
    Focus(d);
    Xdo({"keydown", "a"});
    Pump();
    EXPECT_EQ(d->keyStates[97], 1);
    // Shift pressed and released while "a" is held: the release of "a"
    // clears what its press set, not "A".
    Xdo({"keydown", "shift"});
    Xdo({"keyup", "a"});
    Xdo({"keyup", "shift"});
    Pump();
    EXPECT_EQ(d->keyStates[97], 0);
    EXPECT_EQ(d->keyStates[65], 0);
    // The other way round: "A" pressed with Shift, Shift let go first.
    Xdo({"keydown", "shift"});
    Xdo({"keydown", "a"});
    Xdo({"keyup", "shift"});
    Pump();
    EXPECT_EQ(d->keyStates[65], 1);
    Xdo({"keyup", "a"});
    Pump();
    EXPECT_EQ(d->keyStates[65], 0);
    EXPECT_EQ(d->keyStates[97], 0);
    EXPECT_EQ(Keys(Take()), (std::vector<std::pair<int32_t, int32_t>>{{1, 97}, {0, 97}, {1, 65}, {0, 65}}));
    EXPECT_EQ(GetQualifiers(d), 0x80000000u);
}

TEST_F(PumpInput, ModifiersTrackTheirKeysAndEndWithTheFocus) {
    vlDisplay *d = OpenWith(1, Arg::Fields({{"width", 200}, {"height", 100}}));
    ASSERT_NE(d, nullptr);
    Focus(d);
    const struct {
        const char *key;
        uint32_t mask;
    } modifiers[] = {{"Shift_L", 0x10000},  {"Shift_R", 0x20000},  {"Alt_L", 0x40000},     {"Super_L", 0x100000},
                     {"Super_R", 0x200000}, {"Control_L", 0x400000}, {"Control_R", 0x800000}};
    for (const auto &m : modifiers) {
        SCOPED_TRACE(m.key);
        ASSERT_EQ(Peer("keys.py", {std::string("down:") + m.key}), 0);
        Pump();
        EXPECT_EQ(GetQualifiers(d), 0x80000000u | m.mask);
        ASSERT_EQ(Peer("keys.py", {std::string("up:") + m.key}), 0);
        Pump();
        EXPECT_EQ(GetQualifiers(d), 0x80000000u);
    }
    EXPECT_TRUE(OfType(Take(), EVT_KEY).empty());
    // A modifier held while the focus goes and comes back is forgotten.
    Window other = XCreateSimpleWindow(gXDisplay, gRootWindow, 400, 400, 50, 50, 0, 0, 0);
    XMapWindow(gXDisplay, other);
    Xdo({"keydown", "Control_L"});
    Pump();
    EXPECT_EQ(GetQualifiers(d), 0x80400000u);
    Xdo({"windowfocus", "--sync", std::to_string(other)});
    Pump();
    EXPECT_EQ(GetQualifiers(d), 0x80000000u);
    EXPECT_EQ(d->active, 0);
    EXPECT_EQ(OfType(Take(), EVT_INACTIVEWINDOW).size(), 1u);
    Xdo({"keyup", "Control_L"});
    Xdo({"windowfocus", "--sync", Id(d)});
    Pump();
    EXPECT_EQ(OfType(Take(), EVT_ACTIVEWINDOW).size(), 1u);
    XDestroyWindow(gXDisplay, other);
    EXPECT_EQ(d->active, 1);
    EXPECT_EQ(GetQualifiers(d), 0x80000000u);
}

TEST_F(PumpInput, CtrlCEndsTheScriptOnlyWhileTheOptionIsOn) {
    vlDisplay *d = OpenWith(1, Arg::Fields({{"width", 200}, {"height", 100}}));
    ASSERT_NE(d, nullptr);
    Focus(d);
    for (int32_t option : {1, 0}) {
        SCOPED_TRACE(option);
        gCtrlCBreak = option;
        gStopFlag = 0;
        Xdo({"key", "ctrl+c"});
        EXPECT_EQ(Pump(), option);
        EXPECT_EQ(gStopFlag.load(), option);
        // Posted as ordinary keys as well.
        EXPECT_EQ(Keys(Take()), (std::vector<std::pair<int32_t, int32_t>>{{1, 99}, {0, 99}}));
    }
    // "c" alone never quits.
    gCtrlCBreak = 1;
    gStopFlag = 0;
    Xdo({"key", "c"});
    EXPECT_EQ(Pump(), 0);
}

TEST_F(PumpInput, EscapeAndALeftClickEndTheScriptWithTheirOptions) {
    vlDisplay *d = OpenWith(1, Arg::Fields({{"width", 200}, {"height", 100}}));
    ASSERT_NE(d, nullptr);
    Focus(d);
    Xdo({"key", "Escape"});
    EXPECT_EQ(Pump(), 0);
    gEscapeQuit = 1;
    Xdo({"key", "Escape"});
    EXPECT_EQ(Pump(), 1);
    gEscapeQuit = 0;
    gStopFlag = 0;
    Xdo({"mousemove", "--window", Id(d), "20", "30", "mousedown", "1"});
    EXPECT_EQ(Pump(), 0);
    gLeftMouseQuit = 1;
    EXPECT_EQ(Pump(), 1);
    Xdo({"mouseup", "1"});
    Pump();
    EXPECT_EQ(Pump(), 0);
    // A click whose press and release one pump handles quits as well.
    gStopFlag = 0;
    Xdo({"click", "1"});
    EXPECT_EQ(Pump(), 1);
    EXPECT_EQ(d->leftButton, 0);
}

TEST_F(PumpInput, AltReturnIsAnOrdinaryKeyWithNoModeSwitchOrASecondDisplay) {
    vlDisplay *d = OpenWith(1, Arg::Fields({{"width", 200}, {"height", 100}, {"nomodeswitch", 1}}));
    ASSERT_NE(d, nullptr);
    Focus(d);
    Xdo({"keydown", "alt", "key", "Return", "keyup", "alt"});
    Pump();
    EXPECT_EQ(gScreenModeSwitched, 0);
    std::vector<Posted> events = Take();
    EXPECT_TRUE(OfType(events, EVT_MODESWITCH).empty());
    EXPECT_EQ(Keys(events), (std::vector<std::pair<int32_t, int32_t>>{{1, 274}, {0, 274}}));
    gCurrentDisplay = nullptr;
    ASSERT_EQ(Call("FreeDisplay", {1}).error, 0);

    d = OpenWith(1, Arg::Fields({{"width", 200}, {"height", 100}}));
    ASSERT_NE(OpenWith(2, Arg::Fields({{"width", 200}, {"height", 100}, {"x", 0}, {"y", 0}})), nullptr);
    Focus(d);
    Xdo({"keydown", "alt", "key", "Return", "keyup", "alt"});
    Pump();
    EXPECT_EQ(gScreenModeSwitched, 0);
    EXPECT_TRUE(OfType(Take(), EVT_MODESWITCH).empty());
}

TEST_F(PumpInput, AltReleasedElsewhereDoesNotSwitchAtTheNextReturn) {
    vlDisplay *d = OpenWith(1, Arg::Fields({{"width", 200}, {"height", 100}}));
    ASSERT_NE(d, nullptr);
    Window other = XCreateSimpleWindow(gXDisplay, gRootWindow, 400, 400, 50, 50, 0, 0, 0);
    XMapWindow(gXDisplay, other);
    Focus(d);
    Xdo({"keydown", "alt"});
    Pump();
    Xdo({"windowfocus", "--sync", std::to_string(other)});
    Xdo({"keyup", "alt"});
    Pump();
    Focus(d);
    Xdo({"key", "Return"});
    Pump();
    EXPECT_EQ(gScreenModeSwitched, 0);
    EXPECT_TRUE(OfType(Take(), EVT_MODESWITCH).empty());
    XDestroyWindow(gXDisplay, other);
}

TEST_F(PumpInput, TheFiveButtonsPostTheirEventsAndAPressGrabsThePointer) {
    vlDisplay *d = OpenWith(1, Arg::Fields({{"width", 200}, {"height", 100}}));
    ASSERT_NE(d, nullptr);
    Xdo({"mousemove", "--window", Id(d), "10", "20"});
    Pump();
    Take();
    Xdo({"click", "1", "click", "2", "click", "3", "click", "4", "click", "5"});
    Pump();
    std::vector<Posted> events = Take();
    const struct {
        uint32_t type;
        int32_t down;
    } expected[] = {{EVT_LEFTMOUSE, 1}, {EVT_LEFTMOUSE, 0}, {EVT_MIDMOUSE, 1}, {EVT_MIDMOUSE, 0},
                    {EVT_RIGHTMOUSE, 1}, {EVT_RIGHTMOUSE, 0}, {EVT_WHEELUP, 0}, {EVT_WHEELDOWN, 0}};
    ASSERT_EQ(events.size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < events.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].type, expected[i].type);
        EXPECT_EQ(events[i].a, 10);
        EXPECT_EQ(events[i].b, 20);
        EXPECT_EQ(events[i].c, expected[i].down);
        EXPECT_EQ(events[i].display, d);
    }
    // While a button is held the window holds the pointer.
    Xdo({"mousedown", "3"});
    Pump();
    EXPECT_EQ(d->rightButton, 1);
    EXPECT_EQ(Peer("grab_pointer.py", {}), AlreadyGrabbed);
    Xdo({"mouseup", "3"});
    Pump();
    EXPECT_EQ(d->rightButton, 0);
    EXPECT_EQ(Peer("grab_pointer.py", {}), GrabSuccess);
}

TEST_F(PumpInput, ADragRegionMovesABorderlessWindowByThePointersWay) {
    vlDisplay *d = OpenWith(1, Arg::Fields({{"borderless", 1}, {"width", 200}, {"height", 100}, {"x", 100}, {"y", 100}}));
    ASSERT_NE(d, nullptr);
    // The default drag region is the top 15 rows.
    Xdo({"mousemove", "--window", Id(d), "50", "5", "mousedown", "1"});
    Pump();
    Xdo({"mousemove_relative", "--", "40", "30"});
    Pump();
    Xdo({"mousemove_relative", "--", "-10", "20"});
    Pump();
    Xdo({"mouseup", "1"});
    Pump();
    WindowGeometry g = Geometry(d);
    EXPECT_EQ(g.x, 130);
    EXPECT_EQ(g.y, 150);
    EXPECT_EQ(d->x, 130);
    EXPECT_EQ(d->y, 150);
    // Dragging posts no buttons; the moves are window moves.
    std::vector<Posted> events = Take();
    EXPECT_TRUE(OfType(events, EVT_LEFTMOUSE).empty());
    EXPECT_FALSE(OfType(events, EVT_MOVEWINDOW).empty());
    // A fixed display does not move.
    gCurrentDisplay = nullptr;
    ASSERT_EQ(Call("FreeDisplay", {1}).error, 0);
    d = OpenWith(1, Arg::Fields({{"borderless", 1}, {"fixed", 1}, {"width", 200}, {"height", 100}, {"x", 100}, {"y", 100}}));
    Xdo({"mousemove", "--window", Id(d), "50", "5", "mousedown", "1"});
    Pump();
    Xdo({"mousemove_relative", "--", "40", "30"});
    Pump();
    Xdo({"mouseup", "1"});
    Pump();
    EXPECT_EQ(Geometry(d).x, 100);
    EXPECT_EQ(OfType(Take(), EVT_LEFTMOUSE).size(), 2u);
}

TEST_F(PumpInput, AZoneThreeRegionSizesTheWindowAndTheSizeEventComesAfterTheRelease) {
    vlDisplay *d =
        OpenWith(1, Arg::Fields({{"borderless", 1}, {"sizeable", 1}, {"width", 200}, {"height", 100}, {"x", 100}, {"y", 100}}));
    ASSERT_NE(d, nullptr);
    // The default size region: the bottom-right 10 x 10 pixels.
    Xdo({"mousemove", "--window", Id(d), "195", "95", "mousedown", "1"});
    Pump();
    Xdo({"mousemove_relative", "--", "50", "40"});
    Pump();
    Pump();
    WindowGeometry g = Geometry(d);
    EXPECT_EQ(g.x, 100);
    EXPECT_EQ(g.width, 250);
    EXPECT_EQ(g.height, 140);
    EXPECT_TRUE(OfType(Events(), EVT_SIZEWINDOW).empty());
    Xdo({"mouseup", "1"});
    Pump();
    std::vector<Posted> events = Take();
    EXPECT_EQ(OfType(events, EVT_SIZEWINDOW).size(), 1u);
    EXPECT_TRUE(OfType(events, EVT_LEFTMOUSE).empty());
    EXPECT_EQ(d->width, 250);
    EXPECT_EQ(d->height, 140);
    EXPECT_EQ(d->bgpic->width, 250);
    // Sizing has ended: a click is a click again.
    Xdo({"mousemove", "--window", Id(d), "100", "60", "click", "1"});
    Pump();
    EXPECT_EQ(OfType(Take(), EVT_LEFTMOUSE).size(), 2u);
}

// Full screen needs screen modes to switch: Xorg with the dummy driver.
class PumpModeSwitch : public PumpTest {
protected:
    static void SetUpTestSuite() { started_ = StartPumpingOnXorg(); }
    static void TearDownTestSuite() {
        if (started_) PumpTest::TearDownTestSuite();
    }
    void SetUp() override {
        if (!started_) GTEST_SKIP() << "Xorg with the dummy driver needs root";
    }
    void TearDown() override {
        if (!started_) return;
        RestoreVideoMode();
        gScreenModeSwitched = 0;
        PumpTest::TearDown();
    }
    inline static bool started_ = false;
};

TEST_F(PumpModeSwitch, AltReturnSwitchesTheOnlyDisplayToFullScreenAndBack) {
    vlDisplay *d = OpenWith(1, Arg::Fields({{"width", 320}, {"height", 240}}));
    ASSERT_NE(d, nullptr);
    Focus(d);
    // The switch comes with the release of Return while Alt is held
    // (xdotool's "key alt+Return" lets go of Alt first).
    Xdo({"keydown", "alt", "key", "Return", "keyup", "alt"});
    Pump();
    EXPECT_EQ(gScreenModeSwitched, 1);
    EXPECT_EQ(QueryAttr(nullptr, 14), 640);
    std::vector<Posted> events = Take();
    EXPECT_EQ(OfType(events, EVT_MODESWITCH).size(), 1u);
    EXPECT_EQ(Keys(events), (std::vector<std::pair<int32_t, int32_t>>{{1, 274}, {0, 274}}));
    // The same display, reopened borderless over the backdrop. Without a
    // window manager to focus it the focus follows the pointer, which may
    // be over the backdrop.
    ASSERT_NE(d->window, nullptr);
    EXPECT_EQ(d->windowState, DISPSTATE_OPEN);
    EXPECT_NE(d->flags & DISPF_BORDERLESS, 0);
    Focus(d);
    Xdo({"keydown", "alt", "key", "Return", "keyup", "alt"});
    ASSERT_TRUE(PumpUntil([] { return Has(EVT_MODESWITCH); }));
    EXPECT_EQ(gScreenModeSwitched, 0);
    EXPECT_EQ(QueryAttr(nullptr, 14), 1024);
    EXPECT_EQ(d->windowState, DISPSTATE_OPEN);
    EXPECT_EQ(d->flags & DISPF_BORDERLESS, 0);
}

struct vlZoneCase {
    vlDisplayRegion region;
    int32_t x, y;  // a point in the region
    int32_t zone;
    int32_t offsetX, offsetY;  // -7: left unchanged
};

TEST(WindowZones, TheZoneFollowsTheRegionAndThePointGivesTheOffsets) {
    vlDisplay d{};
    d.width = 200;
    d.height = 100;
    const vlZoneCase cases[] = {
        {{14, 0, 0, 10, 10}, 3, 4, ZONE_TOPLEFT, 3, 4},
        {{14, 0, 90, 10, 10}, 2, 95, ZONE_BOTTOMLEFT, 2, 4},
        {{14, 1, 90, 10, 10}, 2, 95, ZONE_BOTTOMLEFT, 2, 4},  // a left column of 10 or less
        {{14, 190, 0, 10, 10}, 195, 2, ZONE_TOPRIGHT, 4, 2},
        {{14, 190, 90, 10, 10}, 195, 95, ZONE_BOTTOMRIGHT, 4, 4},
        {{14, 0, 40, 5, 20}, 1, 50, ZONE_LEFT, 1, -7},
        {{14, 195, 40, 5, 20}, 198, 50, ZONE_RIGHT, 1, -7},
        {{14, 50, 0, 100, 5}, 60, 3, ZONE_TOP, -7, 3},
        {{14, 50, 95, 100, 5}, 60, 97, ZONE_BOTTOM, -7, 2},
        {{14, 50, 40, 20, 20}, 55, 45, ZONE_NONE, -7, -7},
        {{14, 0, 0, 200, 100}, 120, 70, ZONE_TOPLEFT, 120, 70},  // the whole display: the first match
        {{14, 0, 95, 200, 5}, 100, 96, ZONE_BOTTOMLEFT, 100, 3},
    };
    for (const vlZoneCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.region.x << "," << c.region.y << " " << c.region.width << "x"
                                        << c.region.height);
        int32_t offsets[2] = {-7, -7};
        EXPECT_EQ(HitTestWindowZone(&d, c.x, c.y, &c.region, offsets), c.zone);
        EXPECT_EQ(offsets[0], c.offsetX);
        EXPECT_EQ(offsets[1], c.offsetY);
    }
}

TEST_F(PumpInput, APumpStopsAfterFiftyMillisecondsWithEventsLeft) {
    vlDisplay *d = OpenWith(1, Arg::Fields({{"width", 200}, {"height", 100}}));
    ASSERT_NE(d, nullptr);
    Pump();
    Take();
    // Each drag position is answered on the connection: far more than 60 ms
    // of work.
    ASSERT_EQ(Peer("flood_positions.py", {Id(d), "12000"}), 0);
    XSync(gXDisplay, False);
    int32_t error = 0;
    const auto start = std::chrono::steady_clock::now();
    PumpXEvents(&error, Machine());
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(gPumpOutOfTime, 1);
    EXPECT_GE(ms, 50);
    EXPECT_LT(ms, 1000);
    EXPECT_GT(XPending(gXDisplay), 0);
    // The next wait returns at once, and a pump with time to spare ends
    // with nothing left.
    WaitForWakeup(nullptr);
    EXPECT_EQ(gPumpOutOfTime, 0);
    while (XPending(gXDisplay) > 0) Pump();
    EXPECT_EQ(gPumpOutOfTime, 0);
}

}  // namespace
