// WaitEvent and CheckEvent over the dispatcher's stages: plug-in event
// types, handlers installed by InstallEventHandler, queue events of fake
// displays (display handlers, window events, keys, buttons, hover), pointer
// motion, timers, and the result table.
#include <gtest/gtest.h>

#include <string>

#include "libs/event/event_intervals.h"
#include "libs/event/plugin_event_types.h"
#include "libs/tests/event_harness.h"
#include "platform/linux/memory.h"
#include "platform/linux/wakeup.h"

namespace {

using evtest::EventTable;
using evtest::FakeDisplay;
using evtest::Field;
using evtest::Install;
using evtest::Wait;

// Tests post events to the queue or change a fake display's pointer fields, then call Wait and
// inspect the table it returns. One Wait runs at most one handler, so input that concerns several
// handlers needs several calls, and gDispatchState keeps the place between them. Handlers have to
// be defined in the machine before Install can name them. The queue, global handlers, plug-in
// types and timers are shared by the tests, so the fixture clears them around each one.
class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        evtest::ResetEvents();
        evtest::DefineHandlers();
        // A number in place of a function removes a handler. These two are global and belong to no
        // display, so one left installed by an earlier test would otherwise still be there.
        Install({{"onusermessage", "0"}, {"onconnect", "0"}});
    }
    // Several tests expect their first plug-in type to be 23, which holds only if the types of the
    // test before are gone.
    void TearDown() override {
        evtest::ResetEvents();
        FreePluginEventTypes(state);
        FreeIntervalsAndTimeouts(state);
    }
    // Counts the runs of the "record" handler, which shows that dropped events ran nothing.
    double Calls() { return std::stod(evtest::Global("calls")); }
    vlVmState *state = evtest::Machine();
};

TEST_F(Dispatch, CheckEventWithNothingPendingReturnsAnEmptyTable) {
    // With false, Wait returns at once when nothing is pending; an empty table is a normal result
    // with error 0.
    const EventTable t = Wait(false);
    ASSERT_EQ(t.error, 0);
    EXPECT_EQ(t.triggered, 0);
    EXPECT_EQ(t.nresults, 0);
    EXPECT_EQ(t.action, "");
    EXPECT_EQ(t.id, "0");
}

TEST_F(Dispatch, PluginTypesAreNumberedFrom23AndRefuseTakenOrLongNames) {
    EXPECT_EQ(RegisterPluginEventType("OnBeep", nullptr, 0), 23);
    EXPECT_EQ(RegisterPluginEventType("OnBoop", nullptr, 0), 24);
    // Built-in names and registered ones are both taken, whatever their case. A result of 0 means
    // refused.
    for (const char *name : {"OnKeyDown", "onkeydown", "ONKEYDOWN", "fillMusicBuffer", "onbeep", ""})
        EXPECT_EQ(RegisterPluginEventType(name, nullptr, 0), 0) << name;
    EXPECT_EQ(RegisterPluginEventType(std::string(140, 'e').c_str(), nullptr, 0), 0);
    // 139 characters is the longest name accepted. It gets 25, so the refused attempts before it
    // used up no number.
    EXPECT_EQ(RegisterPluginEventType(std::string(139, 'e').c_str(), nullptr, 0), 25);
    // A type removed again (its plug-in failed to load) frees its name.
    RemovePluginEventType(24);
    // Removing a number that was never given out does nothing.
    RemovePluginEventType(99);
    EXPECT_EQ(FindPluginEventType(24), nullptr);
    EXPECT_NE(FindPluginEventType(25), nullptr);
    // The freed name is usable again but the number 24 is not, so an event still carrying 24 can't
    // be taken for the new type.
    EXPECT_EQ(RegisterPluginEventType("OnBoop", nullptr, 0), 26);
}

TEST_F(Dispatch, APluginEventRunsItsHandlerWithTheWholeNameAsAction) {
    const std::string longName = "On" + std::string(120, 'x');
    const int32_t type = RegisterPluginEventType(longName.c_str(), nullptr, 0);
    ASSERT_EQ(type, 23);
    const int32_t other = RegisterPluginEventType("OnOther", nullptr, 0);
    ASSERT_EQ(Install({{longName, "record"}}), 0);
    // The queue holds the pointer until a later Wait, so the data has to outlive the post.
    static int32_t data = 5;
    PostPluginEvent(other, &data);  // no handler: dropped, data untouched
    PostPluginEvent(type, &data);
    PostPluginEvent(40, &data);     // not registered: dropped
    PostPluginEvent(3, &data);      // not a plug-in type: never posted
    // Unhandled and unregistered types are dropped when they are read, not when posted, so they
    // still count here; only type 3 was turned away.
    EXPECT_EQ(gEventQueueCount, 3);
    // This call passes over the event of the other type and goes on to the one with a handler.
    EventTable t = Wait(false);
    ASSERT_EQ(t.error, 0);
    EXPECT_EQ(t.triggered, 1);
    EXPECT_EQ(t.action, longName);
    EXPECT_EQ(Field("msg", "action"), "\"" + longName + "\"");
    // Nothing runs here, but the call still removes the event of type 40 and leaves the queue
    // empty.
    t = Wait(false);
    EXPECT_EQ(t.triggered, 0);
    EXPECT_EQ(gEventQueueCount, 0);
    EXPECT_EQ(Calls(), 1);
}

TEST_F(Dispatch, TwoResultsOfAHandlerAreInTheTable) {
    const int32_t type = RegisterPluginEventType("OnTwice", nullptr, 0);
    ASSERT_EQ(Install({{"ontwice", "twice"}}), 0);
    PostPluginEvent(type, nullptr);
    const EventTable t = Wait(true);
    ASSERT_EQ(t.error, 0);
    EXPECT_EQ(t.nresults, 2);
    ASSERT_EQ(t.results.size(), 2u);
    EXPECT_EQ(t.results[0], "7");
    // Results are compared in source form, so a string carries its quotes.
    EXPECT_EQ(t.results[1], "\"x\"");
}

TEST_F(Dispatch, EndErrorsAndWaitingInsideAHandler) {
    const int32_t type = RegisterPluginEventType("OnTest", nullptr, 0);
    struct Case {
        const char *handler;
        int32_t error;
    };
    // The three handlers share one type, and each turn replaces the one before. A turn after a
    // failing handler also shows that the dispatcher still works after an error.
    for (const Case &c : {Case{"ender", ERR_USERABORT}, Case{"failer", ERR_ERRORCALLED}, Case{"waiter", 0}}) {
        SCOPED_TRACE(c.handler);
        ASSERT_EQ(Install({{"ontest", c.handler}}), 0);
        PostPluginEvent(type, nullptr);
        EXPECT_EQ(Wait(false).error, c.error);
    }
    EXPECT_EQ(evtest::Global("waited"), "1055");
}

TEST_F(Dispatch, InstallingReplacesAndRemovesHandlersAndTheirUserdata) {
    FakeDisplay display{1};
    evtest::DisplayScope scope({&display});
    const libtest::Value first("first");
    ASSERT_EQ(Install({{"OnMouseDown", "record"}, {"OnKeyUp", "record"}}, &first), 0);
    // Slots hold registry references, and -1 marks an empty one.
    EXPECT_NE(display.slots[DH_ONMOUSEDOWN].function, -1);
    EXPECT_NE(display.slots[DH_ONMOUSEDOWN].userdata, -1);
    const int32_t keyUpData = display.slots[DH_ONKEYUP].userdata;
    // Named handlers take the new user data; others keep theirs.
    const libtest::Value second("second");
    // Only the slot named in the call gets the new reference; OnKeyUp must keep the number it had.
    ASSERT_EQ(Install({{"OnMouseUp", "twice"}}, &second), 0);
    EXPECT_NE(display.slots[DH_ONMOUSEUP].userdata, -1);
    EXPECT_EQ(display.slots[DH_ONKEYUP].userdata, keyUpData);
    // A number removes the handler and its user data.
    ASSERT_EQ(Install({{"onmousedown", "0"}}), 0);
    EXPECT_EQ(display.slots[DH_ONMOUSEDOWN].function, -1);
    EXPECT_EQ(display.slots[DH_ONMOUSEDOWN].userdata, -1);
    // A close handler sets the display's flag, and removing it clears it.
    ASSERT_EQ(Install({{"CloseWindow", "record"}}), 0);
    EXPECT_EQ(display.closeFlag, 1);
    // The number 1 removes a handler just as 0 does.
    ASSERT_EQ(Install({{"closewindow", "1"}}), 0);
    EXPECT_EQ(display.closeFlag, 0);
    // A string is no handler.
    EXPECT_EQ(Install({{"onkeydown", "\"text"}}), ERR_FUNCEXPECTED);
    // Removes the handlers still installed while the display is alive and current.
    EXPECT_EQ(Install({{"onkeyup", "0"}, {"onmouseup", "0"}}), 0);
}

TEST_F(Dispatch, WithoutACurrentDisplayOnlyGlobalHandlersAreInstalled) {
    // Installing a display handler with no display is skipped without an error, and the global
    // handler in the same table is still stored.
    EXPECT_EQ(Install({{"OnMouseDown", "record"}, {"OnUserMessage", "record"}}), 0);
    EXPECT_NE(gGlobalEventHandlers[GH_ONUSERMESSAGE].function, -1);
}

int32_t gTags[32];
// Keeps the last value sent for each tag. The range check protects the array from tags beyond its
// 32 entries, which are answered with 0.
int32_t RecordTag(vlVmState *, int32_t tag, int32_t value) {
    if (tag < 0 || tag >= 32) return 0;
    gTags[tag] = value;
    return 1;
}

TEST_F(Dispatch, MediaHandlersSwitchTheMediaEventsAndNetworkHandlersTheTicker) {
    // The setter stays registered after the test, so the flag keeps a repeated run in the same
    // process from adding it twice.
    static bool added = false;
    if (!added) AddTagSetter(RecordTag);
    added = true;
    ASSERT_EQ(Install({{"OnSampleLoop", "record"}, {"OnMusicEnd", "record"}}), 0);
    EXPECT_EQ(gTags[VL_TAG_ONSAMPLELOOP], 1);
    EXPECT_EQ(gTags[VL_TAG_ONSAMPLEEND], 0);
    EXPECT_EQ(gTags[VL_TAG_ONMUSICEND], 1);
    EXPECT_EQ(gTags[VL_TAG_ONVIDEOEND], 0);
    // One call may remove some handlers and install others; each tag follows its own handler.
    ASSERT_EQ(Install({{"onsampleloop", "0"}, {"onmusicend", "0"}, {"onsampleend", "record"}, {"onvideoend", "record"}}),
              0);
    EXPECT_EQ(gTags[VL_TAG_ONSAMPLELOOP], 0);
    EXPECT_EQ(gTags[VL_TAG_ONSAMPLEEND], 1);
    EXPECT_EQ(gTags[VL_TAG_ONMUSICEND], 0);
    EXPECT_EQ(gTags[VL_TAG_ONVIDEOEND], 1);
    ASSERT_EQ(Install({{"onsampleend", "0"}, {"onvideoend", "0"}}), 0);

    EXPECT_EQ(CountObjects(OBJ_INTERVAL), 0);
    // Both network handlers share a single interval. It exists while at least one of them is
    // installed, so the count goes 1, 1, 0 as they are removed one by one.
    ASSERT_EQ(Install({{"OnConnect", "record"}, {"OnReceiveData", "record"}}), 0);
    EXPECT_EQ(CountObjects(OBJ_INTERVAL), 1);  // the 20 ms ticker
    ASSERT_EQ(Install({{"onconnect", "0"}}), 0);
    EXPECT_EQ(CountObjects(OBJ_INTERVAL), 1);
    ASSERT_EQ(Install({{"onreceivedata", "0"}}), 0);
    EXPECT_EQ(CountObjects(OBJ_INTERVAL), 0);
}

TEST_F(Dispatch, WindowEventsGoToTheDisplaysSlotsAndEventsOfClosedDisplaysAreDropped) {
    FakeDisplay display{6};
    evtest::DisplayScope scope({&display});
    ASSERT_EQ(Install({{"CloseWindow", "record"}, {"SizeWindow", "record"}, {"ActiveWindow", "record"}}), 0);
    PostEvent(display.AsDisplay(), EVT_HIDEWINDOW, 0, 0, 0, nullptr);  // no handler: dropped
    PostEvent(display.AsDisplay(), EVT_CLOSEWINDOW, 0, 0, 0, nullptr);
    PostEvent(display.AsDisplay(), EVT_SIZEWINDOW, 0, 0, 0, nullptr);
    PostEvent(display.AsDisplay(), EVT_ACTIVEWINDOW, 0, 0, 0, nullptr);
    // The hide event comes first in the queue but has no handler, so the same call moves on to the
    // close event.
    EventTable t = Wait(false);
    EXPECT_EQ(t.action, "CloseWindow");
    EXPECT_EQ(t.id, "6");
    t = Wait(false);
    EXPECT_EQ(t.action, "SizeWindow");
    EXPECT_EQ(Field("msg", "width"), "640");
    // The activation event is still queued and has a handler. Forgetting the display must drop it,
    // which leaves Calls at 2.
    ForgetDisplayEvents(display.AsDisplay());
    t = Wait(false);
    EXPECT_EQ(t.triggered, 0);
    EXPECT_EQ(Calls(), 2);
    ASSERT_EQ(Install({{"CloseWindow", "0"}, {"SizeWindow", "0"}, {"ActiveWindow", "0"}}), 0);
}

TEST_F(Dispatch, KeyEventsDeliverTheKeysName) {
    FakeDisplay display{1};
    evtest::DisplayScope scope({&display});
    ASSERT_EQ(Install({{"OnKeyDown", "record"}}), 0);
    struct Case {
        int32_t code;
        const char *key;
    };
    // The expected texts are in the quoted form that Field returns.
    const Case cases[] = {{272, "\"        \""}, {274, "\"\\n\""}, {273, "\"\\n\""}, {276, "\" \""},
                          {275, "\"ESC\""},      {261, "\"F1\""},  {97, "\"a\""},    {286, "\"PAUSE\""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        PostEvent(display.AsDisplay(), EVT_KEY, 0, 0, c.code, nullptr);  // released: no OnKeyUp
        // For keys the first number tells pressed (1) from released (0) and the third is the code.
        // Mouse events carry x and y first and the pressed state third.
        PostEvent(display.AsDisplay(), EVT_KEY, 1, 0, c.code, nullptr);
        const EventTable t = Wait(false);
        EXPECT_EQ(t.action, "OnKeyDown");
        EXPECT_EQ(Field("msg", "key"), c.key);
    }
    ASSERT_EQ(Install({{"OnKeyDown", "0"}}), 0);
}

// Builds a button directly, without MakeButton and its checks. Right and bottom are inclusive, so
// 10 to 109 is 100 wide. The caller links it into a display's list, from where ReleaseButton frees
// it.
vlBGPicButton *NewButton(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    vlBGPicButton *b = static_cast<vlBGPicButton *>(AllocMemory(sizeof(vlBGPicButton), 1));
    b->id = vlObjectRef{id, nullptr};
    b->type = BUTTON_AREA;
    b->left = left;
    b->top = top;
    b->right = right;
    b->bottom = bottom;
    b->active = 1;
    // An empty handler is -1 and not 0, so zeroed memory would not do.
    for (int32_t &h : b->handlers) h = -1;
    b->userdata = -1;
    return b;
}

// Adds display 3 with two buttons on the same rows: button 1 covers x 10 to 109 and button 2
// covers x 200 to 299. The gap between them serves as a place outside both.
class ButtonDispatch : public Dispatch {
protected:
    void SetUp() override {
        // The base has to run first, because it defines the "record" function that the buttons
        // refer to.
        Dispatch::SetUp();
        display.showsPicture = true;
        a = NewButton(1, 10, 20, 109, 69);
        b = NewButton(2, 200, 20, 299, 69);
        a->next = b;
        display.buttons = a;
        for (vlBGPicButton *button : {a, b})
            for (int32_t h = 0; h < BH_COUNT; h++) button->handlers[h] = evtest::FunctionRef("record");
    }
    // Buttons and mouse handlers go before the base clean-up, while the display is still current.
    // The loop follows the display's list instead of a and b, as a test may have released one
    // already.
    void TearDown() override {
        while (display.buttons != nullptr) ReleaseButton(state, &display.buttons, display.buttons);
        Install({{"onmousedown", "0"}, {"onmouseup", "0"}});
        Dispatch::TearDown();
    }
    FakeDisplay display{3};
    // Declared after the display, so it is destroyed first and the display never goes away while
    // still in scope.
    evtest::DisplayScope scope{{&display}};
    vlBGPicButton *a = nullptr, *b = nullptr;
};

TEST_F(ButtonDispatch, AClickReachesTheDisplaysHandlerThenTheButtons) {
    ASSERT_EQ(Install({{"OnMouseDown", "record"}}), 0);
    // The point lies inside button 1, so this single press is delivered twice: to the display in
    // the first Wait and to the button in the second.
    PostEvent(display.AsDisplay(), EVT_LEFTMOUSE, 50, 30, 1, nullptr);
    EventTable t = Wait(false);
    EXPECT_EQ(t.action, "OnMouseDown");
    EXPECT_EQ(t.id, "3");
    EXPECT_EQ(Field("msg", "width"), "nil");
    t = Wait(false);
    EXPECT_EQ(t.action, "OnMouseDown");
    EXPECT_EQ(t.id, "1");
    // The width counts both edges: 109 - 10 + 1 = 100.
    EXPECT_EQ(Field("msg", "width"), "100");
    EXPECT_EQ(Field("msg", "display"), "3");
    EXPECT_EQ(a->leftPressed, 1);
    t = Wait(false);
    EXPECT_EQ(t.triggered, 0);
}

TEST_F(ButtonDispatch, BreakEventHandlerForgetsTheEventKeptForTheButtons) {
    ASSERT_EQ(Install({{"OnMouseDown", "record"}}), 0);
    PostEvent(display.AsDisplay(), EVT_LEFTMOUSE, 50, 30, 1, nullptr);
    // The display's handler has run and the press is now kept for the button stage.
    EXPECT_EQ(Wait(false).id, "3");
    libtest::PushCommand(state, "breakeventhandler");
    ASSERT_EQ(VmPCall(state, 0, 0, 0), 0);
    EXPECT_EQ(Wait(false).triggered, 0);
    // The flag stays 0 because the press never reached the buttons.
    EXPECT_EQ(a->leftPressed, 0);
}

TEST_F(ButtonDispatch, ADisplayClosedByItsMouseHandlerIsNotReadForTheButtons) {
    ASSERT_EQ(Install({{"OnMouseDown", "record"}}), 0);
    PostEvent(display.AsDisplay(), EVT_LEFTMOUSE, 50, 30, 1, nullptr);
    EXPECT_EQ(Wait(false).id, "3");
    // The next call would go on with this same event and look through the buttons of its display.
    EXPECT_EQ(gDispatchState->resume, RESUME_SAME_EVENT);
    ForgetDisplayEvents(display.AsDisplay());  // what closing the display does
    // Clearing the pointer in the kept event is what stops the next Wait from reading a display
    // that no longer exists.
    EXPECT_EQ(gDispatchState->current.display, nullptr);
    EXPECT_EQ(Wait(false).triggered, 0);
    EXPECT_EQ(a->leftPressed, 0);
}

TEST_F(ButtonDispatch, ButtonEdgesAndReleasesOutsideTheButton) {
    struct Case {
        int32_t x, y;
        bool hits;
    };
    // The first two points are opposite corners of button 1 and count as inside; the other two lie
    // one pixel beyond an edge.
    for (const Case &c : {Case{10, 20, true}, Case{109, 69, true}, Case{110, 70, false}, Case{9, 50, false}}) {
        SCOPED_TRACE(c.x);
        PostEvent(display.AsDisplay(), EVT_RIGHTMOUSE, c.x, c.y, 1, nullptr);
        const EventTable t = Wait(false);
        EXPECT_EQ(t.triggered, c.hits ? 1 : 0);
        if (c.hits) {
            EXPECT_EQ(t.action, "OnRightMouseDown");
        }
    }
    // Released outside every button: no OnMouseUp, and the flag is cleared.
    EXPECT_EQ(a->rightPressed, 1);
    PostEvent(display.AsDisplay(), EVT_RIGHTMOUSE, 150, 30, 0, nullptr);
    EXPECT_EQ(Wait(false).triggered, 0);
    EXPECT_EQ(a->rightPressed, 0);
}

TEST_F(ButtonDispatch, AScaledDisplayHitsInPictureCoordinates) {
    display.offsetX = 40;
    display.scaleX = 2;
    display.scaleY = 2;
    // The offset is taken off before dividing by the scale: (60 - 40) / 2 = 10 and 40 / 2 = 20,
    // the top left corner of button 1.
    PostEvent(display.AsDisplay(), EVT_MIDMOUSE, 40 + 2 * 10, 2 * 20, 1, nullptr);
    EXPECT_EQ(Wait(false).action, "OnMidMouseDown");
    PostEvent(display.AsDisplay(), EVT_MIDMOUSE, 20, 40, 1, nullptr);  // picture x -10
    EXPECT_EQ(Wait(false).triggered, 0);
}

TEST_F(ButtonDispatch, MovingFromOneButtonToAnotherRunsOutThenOver) {
    display.pointerX = 50;
    display.pointerY = 30;
    display.moved = 1;
    EventTable t = Wait(false);
    EXPECT_EQ(t.action, "OnMouseOver");
    EXPECT_EQ(t.id, "1");
    // The first Wait uses up the motion, so each further move has to set the flag again.
    EXPECT_EQ(display.moved, 0);
    display.pointerX = 250;
    display.moved = 1;
    // One motion causes two handlers here. Leaving button 1 is reported first, and entering button
    // 2 waits for the next call without new motion.
    t = Wait(false);
    EXPECT_EQ(t.action, "OnMouseOut");
    EXPECT_EQ(t.id, "1");
    t = Wait(false);
    EXPECT_EQ(t.action, "OnMouseOver");
    EXPECT_EQ(t.id, "2");
    EXPECT_EQ(a->over, 0);
    EXPECT_EQ(b->over, 1);
    EXPECT_EQ(Wait(false).triggered, 0);
}

TEST_F(ButtonDispatch, AStaleMotionRaisesNoMouseMoveButStillUpdatesHover) {
    ASSERT_EQ(Install({{"OnMouseMove", "record"}}), 0);
    display.pointerX = 50;
    display.pointerY = 30;
    display.moved = 1;
    // Stamps the motion with the current time, so it counts as fresh.
    GetTimeval(&display.motion);
    EXPECT_EQ(Wait(false).action, "OnMouseMove");  // fresh
    EXPECT_EQ(Wait(false).action, "OnMouseOver");
    // Makes the motion five seconds old. The display's OnMouseMove is then skipped, but the
    // pointer has left button 1 and OnMouseOut must still run.
    display.motion.seconds -= 5;
    display.pointerX = 500;
    display.moved = 1;
    EXPECT_EQ(Wait(false).action, "OnMouseOut");
    ASSERT_EQ(Install({{"OnMouseMove", "0"}}), 0);
}

TEST_F(ButtonDispatch, ReleasingTheButtonUnderTheCursorKeepsTheWalkInPlace) {
    display.pointerX = 50;
    display.pointerY = 30;
    display.moved = 1;
    EXPECT_EQ(Wait(false).id, "1");
    // After the handler the walk rests on button 1, so freeing that button would leave the cursor
    // pointing at released memory.
    EXPECT_EQ(gDispatchState->buttonCursor, a);
    ReleaseButton(state, &display.buttons, a);
    // ReleaseButton moves the cursor to the next button and clears the hovered one, so the next
    // Wait continues at button 2 and reports no OnMouseOut for the freed button.
    EXPECT_EQ(gDispatchState->buttonCursor, b);
    EXPECT_EQ(gDispatchState->hovered, nullptr);
    EXPECT_EQ(display.buttons, b);
    EXPECT_EQ(Wait(false).triggered, 0);
}

TEST_F(Dispatch, TwoTimersThatFiredTogetherRunInTwoCallsBeforeQueuedInput) {
    const int32_t type = RegisterPluginEventType("OnLater", nullptr, 0);
    ASSERT_EQ(Install({{"onlater", "record"}}), 0);
    // Both timeouts get the same delay, so they can be due together.
    evtest::Run(R"vls(
  GETGLOBAL 0 "settimeout"
  LOADK 1 #1
  GETGLOBAL 2 "record"
  LOADK 3 #1
  CALL 0 4 1
  GETGLOBAL 0 "settimeout"
  LOADK 1 #2
  GETGLOBAL 2 "record"
  LOADK 3 #1
  CALL 0 4 1
  RETURN 0 1
)vls");
    // Queued before either timeout is run, yet it must be delivered last.
    PostPluginEvent(type, nullptr);
    // Wait until both expiries have reached the pipe, then apply them as
    // the main thread's wait does.
    while (CountObjects(OBJ_TIMEOUT) == 2) {
        // Draining the pipe only marks the nodes as fired and runs no handler, so both timeouts
        // still exist when the loop ends with a count of 2.
        SleepMilliseconds(5);
        DrainWakePipe();
        int32_t fired = 0;
        for (vlTimerNode *n = gTimerList; n; n = n->next) fired += n->fired;
        if (fired == 2) break;
    }
    EventTable t = Wait(false);
    EXPECT_EQ(t.action, "Timeout");
    EXPECT_EQ(t.id, "1");
    // The second timeout was due at the same moment but needs its own call, still ahead of the
    // queued event.
    t = Wait(false);
    EXPECT_EQ(t.action, "Timeout");
    EXPECT_EQ(t.id, "2");
    // A timeout is gone once it has run.
    EXPECT_EQ(CountObjects(OBJ_TIMEOUT), 0);
    EXPECT_EQ(Wait(false).action, "OnLater");
}

}  // namespace
