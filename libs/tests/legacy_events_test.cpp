// Legacy label events: the records and their commands, and the two scans of
// the dispatcher over a fake display, with the script's labels in the
// registry.
#include <gtest/gtest.h>

#include <string>

#include "libs/event/legacy_events.h"
#include "libs/tests/event_harness.h"
#include "runtime/vm/vm_call.h"
#include "runtime/vm/vm_execute.h"

namespace {

using evtest::FakeDisplay;
using libtest::Call;
using libtest::Value;

// Shared setup for tests that post fake input, call the dispatcher by hand and look at the queue
// and the jump offset it leaves. The records, the queue and the label table all live outside the
// fixture, so SetUp and TearDown both reset them.
class LegacyEvents : public ::testing::Test {
protected:
    // Pins the current instruction index at 10, so an expected jump offset is the label's index
    // less 10. The empty label table replaces whatever the registry held before.
    void SetUp() override {
        evtest::ResetEvents();
        display.window = 1;
        gCurrentPcIndex = 10;
        SetLabels({});
    }
    // The records and the four all-button and all-key globals outlive the fixture. Left set, they
    // would let one test's labels answer the next test's events.
    void TearDown() override {
        FreeLegacyEvents();
        gOnButtonClickAll = gOnButtonRightClickAll = gOnButtonOverAll = gOnKeyDownAll = 0;
        SetLabels({});
        evtest::ResetEvents();
    }
    // The script's labels (lower-cased names) and their instruction indices.
    void SetLabels(const std::vector<std::pair<const char *, int32_t>> &labels) {
        // The key "labels" and the new table wait on the stack while each name and index pair goes
        // in; index -3 is the table beneath the pair. The last VmRawSet stores it in the registry.
        // The whole table is replaced, so labels from an earlier call are gone.
        vlVmState *s = evtest::Machine();
        VmPushString(s, "labels");
        VmNewTable(s);
        for (const auto &l : labels) {
            VmPushString(s, l.first);
            VmPushNumber(s, l.second);
            VmRawSet(s, -3);
        }
        VmRawSet(s, VM_REGISTRY_INDEX);
    }
    int32_t Dispatch(int32_t skipOver = 0) {
        // Cleared first, so that a kind of MSG_NONE or MSG_LABEL afterwards comes from this call
        // and not from the previous one.
        message = vlEventMessage{};
        return DispatchNextEvent(state, skipOver, &message);
    }
    // The x coordinate lands in the entry's field a, which the queue checks rely on.
    void Click(uint32_t type, int32_t x, int32_t y) { PostEvent(display.AsDisplay(), type, x, y, 1, nullptr); }
    // The code goes in the third value, the place where Click passes its constant 1.
    void Key(int32_t code) { PostEvent(display.AsDisplay(), EVT_KEY, 1, 0, code, nullptr); }

    vlVmState *state = evtest::Machine();
    FakeDisplay display{1};
    // Declared after display because it takes its address; members are destroyed in reverse order,
    // so the scope ends while the display still exists.
    evtest::DisplayScope scope{{&display}};
    vlEventMessage message{};
};

TEST_F(LegacyEvents, AClickInTheAreaJumpsToTheButtonsLabel) {
    ASSERT_EQ(Call("CreateButton", {1, 0, 0, 99, 99}).error, 0);
    SetLabels({{"onbuttonclick1", 42}});
    // The area runs from 0 to 99, so x = 100 is the first column beyond it.
    Click(EVT_LEFTMOUSE, 100, 50);  // outside: stays for the normal handlers
    EXPECT_EQ(Dispatch(), 0);
    EXPECT_EQ(message.kind, MSG_NONE);
    Click(EVT_LEFTMOUSE, 50, 50);
    EXPECT_EQ(Dispatch(), VM_GOSUB_NEXT);
    EXPECT_EQ(message.kind, MSG_LABEL);
    // The jump is relative: label 42 seen from instruction 10 gives 32.
    EXPECT_EQ(gWaitEventJumpOffset, 42 - 10);
    // The outside click was still queued in front of the matching one, and the match took both
    // away.
    EXPECT_EQ(gEventQueueCount, 0);
    // A right click has its own label, which this script lacks.
    Click(EVT_RIGHTMOUSE, 50, 50);
    EXPECT_EQ(Dispatch(), 0);
}

// Four entries are posted and the third one matches. The key and the click at 300 are older and
// are dropped with it, while the newer click at 400 stays.
TEST_F(LegacyEvents, OlderEntriesBeforeTheMatchingOneGoWithIt) {
    ASSERT_EQ(Call("CreateButton", {2, 10, 10, 20, 20}).error, 0);
    SetLabels({{"onbuttonclick2", 7}});
    PostEvent(display.AsDisplay(), EVT_KEY, 1, 0, 65, nullptr);
    Click(EVT_LEFTMOUSE, 300, 300);
    Click(EVT_LEFTMOUSE, 15, 15);
    Click(EVT_LEFTMOUSE, 400, 400);
    EXPECT_EQ(Dispatch(), VM_GOSUB_NEXT);
    ASSERT_EQ(gEventQueueCount, 1);
    EXPECT_EQ(gEventQueue[0].a, 400);
}

// The script has only the common label, with no onbuttonclick4. The click at x = 70 falls in the
// second area, 60 to 90, so the code reported is 4 although the label doesn't say so.
TEST_F(LegacyEvents, TheAllLabelServesEveryButtonAndGetEventCodeTellsWhich) {
    ASSERT_EQ(Call("CreateButton", {3, 0, 0, 50, 50}).error, 0);
    ASSERT_EQ(Call("CreateButton", {4, 60, 0, 90, 50}).error, 0);
    ASSERT_EQ(Call("EnableEvent", {LEGACY_CLICKALL, 0}).error, 0);
    SetLabels({{"onbuttonclickall", 5}});
    Click(EVT_LEFTMOUSE, 70, 10);
    EXPECT_EQ(Dispatch(), VM_GOSUB_NEXT);
    const libtest::Outcome code = Call("GetEventCode", {});
    ASSERT_EQ(code.results.size(), 1u);
    EXPECT_EQ(code.results[0], Value(4));
}

TEST_F(LegacyEvents, KeyNamesMatchWithoutRegardToCase) {
    ASSERT_EQ(Call("CreateKeyDown", {2, "esc"}).error, 0);
    ASSERT_EQ(Call("CreateKeyDown", {3, "a"}).error, 0);
    SetLabels({{"onkeydown2", 20}, {"onkeydown3", 30}});
    // The record's name "esc" stands for key code 275; after the rename below, "F1" stands for
    // 261.
    Key(275);
    EXPECT_EQ(Dispatch(), VM_GOSUB_NEXT);
    EXPECT_EQ(gWaitEventJumpOffset, 20 - 10);
    EXPECT_EQ(gLegacyKeyCode, 275);
    // No record names this key, so there is no jump even though both labels exist.
    Key('b');
    EXPECT_EQ(Dispatch(), 0);
    Key('a');
    EXPECT_EQ(Dispatch(), VM_GOSUB_NEXT);
    EXPECT_EQ(gWaitEventJumpOffset, 30 - 10);
    // A new name for key 2.
    ASSERT_EQ(Call("ModifyKeyDown", {2, "F1"}).error, 0);
    Key(275);
    EXPECT_EQ(Dispatch(), 0);
    Key(261);
    EXPECT_EQ(Dispatch(), VM_GOSUB_NEXT);
    EXPECT_EQ(Call("RemoveKeyDown", {2}).error, 0);
    // The label onkeydown2 is still in the table. Without its record the key no longer leads
    // there.
    Key(261);
    EXPECT_EQ(Dispatch(), 0);
}

TEST_F(LegacyEvents, DisablingStopsTheLabelAndEnablingRestoresIt) {
    ASSERT_EQ(Call("CreateButton", {1, 0, 0, 99, 99}).error, 0);
    SetLabels({{"onbuttonclick1", 42}});
    ASSERT_EQ(Call("DisableEvent", {LEGACY_CLICK, 1}).error, 0);
    Click(EVT_LEFTMOUSE, 5, 5);
    EXPECT_EQ(Dispatch(), 0);
    ASSERT_EQ(Call("EnableEvent", {LEGACY_CLICK, 1}).error, 0);
    Click(EVT_LEFTMOUSE, 5, 5);
    EXPECT_EQ(Dispatch(), VM_GOSUB_NEXT);
    // ModifyButton moves the area; RemoveButton removes all three records.
    ASSERT_EQ(Call("ModifyButton", {1, 200, 200, 210, 210}).error, 0);
    // The old area held this point; the new one runs from 200 to 210.
    Click(EVT_LEFTMOUSE, 5, 5);
    EXPECT_EQ(Dispatch(), 0);
    Click(EVT_LEFTMOUSE, 205, 205);
    EXPECT_EQ(Dispatch(), VM_GOSUB_NEXT);
    ASSERT_EQ(Call("RemoveButton", {1}).error, 0);
    EXPECT_EQ(gLegacyEventList, nullptr);
}

// This switch acts on the display at once: the flag is checked without posting or dispatching an
// event.
TEST_F(LegacyEvents, TheCloseSwitchSetsTheDisplaysFlag) {
    ASSERT_EQ(Call("EnableEvent", {LEGACY_CLOSEWINDOW, 0}).error, 0);
    EXPECT_EQ(display.closeFlag, 1);
    ASSERT_EQ(Call("DisableEvent", {LEGACY_CLOSEWINDOW, 0}).error, 0);
    EXPECT_EQ(display.closeFlag, 0);
}

TEST_F(LegacyEvents, ThePointerOnAnAreaJumpsToItsOverLabelAndWhileMouseOnWaitsOnIt) {
    ASSERT_EQ(Call("CreateButton", {6, 0, 0, 99, 99}).error, 0);
    display.pointerX = 10;
    display.pointerY = 10;
    EXPECT_EQ(Dispatch(), 0);  // no label: nothing, but the area is remembered
    ASSERT_NE(gLegacyOverEvent, nullptr);
    SetLabels({{"onbuttonover6", 50}});
    EXPECT_EQ(Dispatch(1), 0);  // WhileMouseOn's calls leave the stage out
    // The area is already remembered from the first call, and the jump still happens now that a
    // label exists.
    EXPECT_EQ(Dispatch(), VM_GOSUB_NEXT);
    EXPECT_EQ(gWaitEventJumpOffset, 50 - 10);
    // The pointer is off the area: WhileMouseOn returns at once.
    display.pointerX = 200;
    EXPECT_EQ(Call("WhileMouseOn", {}).error, 0);
    // Removing the button forgets the remembered area.
    display.pointerX = 10;
    // The pointer is put back on the area first. WhileMouseOn would otherwise return merely
    // because the pointer is elsewhere, and the check would not show that the area was forgotten.
    ASSERT_EQ(Call("RemoveButton", {6}).error, 0);
    EXPECT_EQ(gLegacyOverEvent, nullptr);
    EXPECT_EQ(Call("WhileMouseOn", {}).error, 0);
    // So do BreakWhileMouseOn and ClearEvents.
    ASSERT_EQ(Call("CreateButton", {7, 0, 0, 99, 99}).error, 0);
    SetLabels({});
    EXPECT_EQ(Dispatch(), 0);
    ASSERT_NE(gLegacyOverEvent, nullptr);
    ASSERT_EQ(Call("BreakWhileMouseOn", {}).error, 0);
    EXPECT_EQ(gLegacyOverEvent, nullptr);
    // Remembers button 7 again, so that ClearEvents has an area to forget.
    EXPECT_EQ(Dispatch(), 0);
    ASSERT_EQ(Call("ClearEvents", {}).error, 0);
    EXPECT_EQ(gLegacyOverEvent, nullptr);
    EXPECT_EQ(gLegacyEventList, nullptr);
}

// With no window the stage neither jumps to the label nor remembers an area.
TEST_F(LegacyEvents, AClosedWindowHasNoButtonOverStage) {
    ASSERT_EQ(Call("CreateButton", {6, 0, 0, 99, 99}).error, 0);
    SetLabels({{"onbuttonover6", 50}});
    display.window = 0;
    EXPECT_EQ(Dispatch(), 0);
    EXPECT_EQ(gLegacyOverEvent, nullptr);
}

}  // namespace
