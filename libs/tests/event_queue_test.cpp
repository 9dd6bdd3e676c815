// The input event queue: posting, decoding, removal and expiry, with the
// data of the events that own it freed exactly once (the ASan build catches
// a leak or a second free).
#include <gtest/gtest.h>

#include <cstring>

#include "libs/event/event_queue.h"
#include "libs/tests/event_harness.h"
#include "platform/linux/event_hooks.h"
#include "platform/linux/memory.h"

namespace {

// Posts events into the global queue and checks what is stored, decoded, freed and expired, mostly
// by looking at gEventQueue and gEventQueueCount directly. Time comes from gNow through TestClock:
// a post stamps its entry with it and expiry compares against it, so a test sets gNow before
// either step. Payloads come from Data and pass to the queue on posting, which must free them or
// hand them to a reader. The fixture installs the clock, and empties the queue before taking the
// clock away again.
vlTimeval gNow{1000, 0};
void TestClock(vlTimeval *now) { *now = gNow; }

// Uses AllocMemory because the queue releases payloads itself and a taken one goes to FreeMemory;
// a literal or a new[] block would not match. The size covers the text, its terminating zero and
// one spare byte.
char *Data(const char *text) {
    char *p = static_cast<char *>(AllocMemory(static_cast<int32_t>(std::strlen(text) + 2), 1));
    std::strcpy(p, text);
    return p;
}

class EventQueue : public ::testing::Test {
protected:
    void SetUp() override {
        evtest::ResetEvents();
        // gNow outlives a test, and the expiry test moves it, so each test starts again at 1000
        // seconds.
        gNow = vlTimeval{1000, 0};
        SetEventClock(TestClock);
    }
    void TearDown() override {
        // Index -1 empties the whole queue. It runs while the display member still exists, so no
        // entry that names it is carried into the next test.
        RemoveQueuedEvents(state, -1, 1);
        SetEventClock(nullptr);
    }
    vlVmState *state = evtest::Machine();
    evtest::FakeDisplay display{1};
};

TEST_F(EventQueue, The257thEventIsDroppedWithItsData) {
    // The loop index is stored as a, so slots 0 and 255 can prove that the first 256 events kept
    // their places and that the late one overwrote nothing.
    for (int32_t i = 0; i < VL_EVENT_QUEUE_SIZE; i++) PostEvent(display.AsDisplay(), EVT_LEFTMOUSE, i, 0, 1, nullptr);
    PostEvent(display.AsDisplay(), EVT_DROPFILES, 7, 7, 0, Data("lost"));
    ASSERT_EQ(gEventQueueCount, VL_EVENT_QUEUE_SIZE);
    EXPECT_EQ(gEventQueue[0].a, 0);
    EXPECT_EQ(gEventQueue[255].a, 255);
    EXPECT_EQ(gEventQueue[255].type, EVT_LEFTMOUSE);
}

TEST_F(EventQueue, ThePlatformsPumpPostsThroughTheInstalledHook) {
    gEventHooks.PostEvent = PostEvent;
    PostEventHook(display.AsDisplay(), EVT_DROPFILES, 1, 2, 0, Data("dropped.txt"));
    ASSERT_EQ(gEventQueueCount, 1);
    EXPECT_STREQ(static_cast<char *>(gEventQueue[0].data), "dropped.txt");
    // Without the event library the pump's event is dropped and its data freed.
    gEventHooks.PostEvent = nullptr;
    PostEventHook(display.AsDisplay(), EVT_DROPFILES, 1, 2, 0, Data("lost.txt"));
    EXPECT_EQ(gEventQueueCount, 1);
}

TEST_F(EventQueue, SizeEventOfADisplayThatScalesItselfIsNeverQueued) {
    // The display's scales value is reached through the display services, so they have to be
    // installed before the post.
    evtest::DisplayScope scope({&display});
    display.scales = 1;
    // Refusing the event does not excuse the queue from owning its data: the payload has to be
    // freed here too.
    PostEvent(display.AsDisplay(), EVT_SIZEWINDOW, 0, 0, 0, Data("size"));
    EXPECT_EQ(gEventQueueCount, 0);
    display.scales = 0;
    PostEvent(display.AsDisplay(), EVT_SIZEWINDOW, 0, 0, 0, nullptr);
    EXPECT_EQ(gEventQueueCount, 1);
}

TEST_F(EventQueue, ReadingDecodesEachPayload) {
    struct Case {
        uint32_t type;
        int32_t a, b, c;
        int32_t x, y, down, key, key2;
    };
    // Mouse events carry a, b, c as x, y, down. A key event orders them differently: {1, 9, 65}
    // reads as down 1, key2 9, key 65. Dropped files and touches give only x and y, and a moved
    // window leaves all five fields 0.
    const Case cases[] = {
        {EVT_LEFTMOUSE, 10, 20, 1, 10, 20, 1, 0, 0},  {EVT_RIGHTMOUSE, 3, 4, 0, 3, 4, 0, 0, 0},
        {EVT_KEY, 1, 9, 65, 0, 0, 1, 65, 9},          {EVT_DROPFILES, 5, 6, 7, 5, 6, 0, 0, 0},
        {EVT_MIDMOUSE, 8, 9, 1, 8, 9, 1, 0, 0},       {EVT_TOUCH, 11, 12, 13, 11, 12, 0, 0, 0},
        {EVT_MOVEWINDOW, 1, 2, 3, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        PostEvent(display.AsDisplay(), c.type, c.a, c.b, c.c, nullptr);
        vlEventInfo info;
        ASSERT_EQ(ReadQueuedEvent(state, 0, &info, 0), 1);
        EXPECT_EQ(info.type, c.type);
        EXPECT_EQ(info.display, display.AsDisplay());
        EXPECT_EQ(info.x, c.x);
        EXPECT_EQ(info.y, c.y);
        EXPECT_EQ(info.down, c.down);
        EXPECT_EQ(info.key, c.key);
        EXPECT_EQ(info.key2, c.key2);
        // Emptying the slot lets the next case find its event at index 0 again.
        RemoveQueuedEvents(state, 0, 1);
    }
}

TEST_F(EventQueue, ReadingBeyondTheEntriesInUseGivesNothing) {
    for (int32_t i = 0; i < 3; i++) PostEvent(nullptr, EVT_KEY, 1, 0, 65 + i, nullptr);
    vlEventInfo info;
    // With three entries, index 2 is the last valid one; 3 is the first unused slot, 256 lies past
    // the array and -1, which means "all" when removing, is no index when reading.
    EXPECT_EQ(ReadQueuedEvent(state, 2, &info, 0), 3);
    EXPECT_EQ(ReadQueuedEvent(state, 3, &info, 0), 0);
    EXPECT_EQ(ReadQueuedEvent(state, 256, &info, 0), 0);
    EXPECT_EQ(ReadQueuedEvent(state, -1, &info, 0), 0);
}

TEST_F(EventQueue, RemovingTheFirstOfThreeMovesTheOthersDownAndLeavesNoDataBehind) {
    PostEvent(display.AsDisplay(), EVT_DROPFILES, 0, 0, 0, Data("a"));
    PostEvent(display.AsDisplay(), EVT_DROPFILES, 1, 0, 0, Data("b"));
    PostEvent(display.AsDisplay(), EVT_DROPFILES, 2, 0, 0, Data("c"));
    EXPECT_EQ(RemoveQueuedEvents(state, 0, 1), 0);
    ASSERT_EQ(gEventQueueCount, 2);
    EXPECT_EQ(gEventQueue[0].a, 1);
    EXPECT_STREQ(static_cast<char *>(gEventQueue[0].data), "b");
    EXPECT_EQ(gEventQueue[1].a, 2);
    // The move leaves the old third slot behind the count. Its pointer must be cleared, since c
    // now belongs to slot 1 and would otherwise have two owners.
    EXPECT_EQ(gEventQueue[2].data, nullptr);
    // Clearing the cache frees b and c once each; a is not freed again.
    RemoveQueuedEvents(state, -1, 1);
    EXPECT_EQ(gEventQueueCount, 0);
    for (int32_t i = 0; i < 3; i++) EXPECT_EQ(gEventQueue[i].data, nullptr);
}

TEST_F(EventQueue, RemovalPastTheCountFreesOnlyTheEntriesInUse) {
    PostEvent(display.AsDisplay(), EVT_DROPFILES, 0, 0, 0, Data("a"));
    PostEvent(display.AsDisplay(), EVT_DROPFILES, 1, 0, 0, Data("b"));
    RemoveQueuedEvents(state, 0, 1);
    // Slot 1 held a copy of b's entry before the move; removing "up to 5"
    // must not free b a second time through it.
    RemoveQueuedEvents(state, 5, 1);
    EXPECT_EQ(gEventQueueCount, 0);
    PostEvent(display.AsDisplay(), EVT_LEFTMOUSE, 0, 0, 1, nullptr);
    EXPECT_EQ(RemoveQueuedEvents(state, 256, 1), 0);  // outside 0..255: nothing
    EXPECT_EQ(gEventQueueCount, 1);
    // Only -1 stands for the whole queue; other negative indexes remove nothing.
    EXPECT_EQ(RemoveQueuedEvents(state, -2, 1), 0);
    EXPECT_EQ(gEventQueueCount, 1);
}

TEST_F(EventQueue, ATakenEventsDataBelongsToTheReader) {
    char *data = Data("mine");
    PostEvent(display.AsDisplay(), EVT_DROPFILES, 0, 0, 0, data);
    vlEventInfo info;
    // The last argument 1 takes the data out of the entry, where the other tests pass 0 and leave
    // it with the queue. The removal that follows must therefore not free it, and the test does.
    ReadQueuedEvent(state, 0, &info, 1);
    EXPECT_EQ(info.data, data);
    RemoveQueuedEvents(state, 0, 1);
    EXPECT_STREQ(static_cast<char *>(info.data), "mine");
    FreeMemory(info.data);
}

TEST_F(EventQueue, PluginDataIsNeverFreedByTheQueue) {
    // A static array was never allocated, so any attempt to free it would fail; posting it twice
    // also shows that plug-in entries may share a pointer.
    static char pluginData[] = "plug-in";
    PostEvent(nullptr, EVT_FIRST_PLUGIN, 0, 0, 0, pluginData);
    PostEvent(nullptr, EVT_FIRST_PLUGIN + 4, 0, 0, 0, pluginData);
    RemoveQueuedEvents(state, -1, 1);
    EXPECT_STREQ(pluginData, "plug-in");
}

TEST_F(EventQueue, ExpiryDropsTheFrontUpToTheLastOldEntry) {
    struct Case {
        const char *name;
        std::vector<vlTimeval> stamps;
        vlTimeval now;
        int32_t remaining;
    };
    // The limit is 1500 ms and an entry must exceed it: a stamp of 1000.5 s at 1002 s is exactly
    // 1500 and stays, 1000.499 s gives 1501 and goes. In "old behind young" the ages are 0 and
    // 2000 ms; the second is too old, and everything in front of it goes too, leaving 0.
    const Case cases[] = {
        {"old then new", {{1000, 0}, {1002, 0}}, {1002, 0}, 1},
        {"old behind young", {{1002, 0}, {1000, 0}}, {1002, 0}, 0},
        {"all young", {{1001, 0}, {1001, 600000}}, {1002, 0}, 2},
        {"exactly the time-out", {{1000, 500000}}, {1002, 0}, 1},
        {"one millisecond over", {{1000, 499000}}, {1002, 0}, 0},
        {"microsecond borrow", {{1000, 900000}}, {1002, 300000}, 1},
        {"stamp after now (clock set back)", {{2000, 0}, {2000, 500}}, {1000, 0}, 2},
        {"same second, later microseconds", {{1000, 999999}}, {1000, 1}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const vlTimeval &t : c.stamps) {
            // The post takes its stamp from the clock, so the time is set for each entry first.
            gNow = t;
            PostEvent(display.AsDisplay(), EVT_DROPFILES, 0, 0, 0, Data("x"));
        }
        gNow = c.now;
        ExpireQueuedEvents(state);
        EXPECT_EQ(gEventQueueCount, c.remaining);
        RemoveQueuedEvents(state, -1, 1);
    }
}

TEST(EventAge, IsSignedAndNeverNegative) {
    const vlTimeval stamp{100, 900000};
    vlTimeval now{101, 100000};
    // One second less 800 ms gives 200, so the microsecond difference has to be signed. The last
    // case subtracts seconds near the top of the unsigned range: 15 s and 999 ms give 15999.
    EXPECT_EQ(EventAgeMs(&stamp, &now), 200);
    now = vlTimeval{100, 800000};
    EXPECT_EQ(EventAgeMs(&stamp, &now), 0);
    now = vlTimeval{0, 0};
    EXPECT_EQ(EventAgeMs(&stamp, &now), 0);
    const vlTimeval late{0xFFFFFFF0u, 0};
    now = vlTimeval{0xFFFFFFFFu, 999999};
    EXPECT_EQ(EventAgeMs(&late, &now), 15999);
}

TEST_F(EventQueue, ClosingADisplayForgetsItInItsEntries) {
    evtest::FakeDisplay other{2};
    PostEvent(display.AsDisplay(), EVT_LEFTMOUSE, 0, 0, 1, nullptr);
    PostEvent(other.AsDisplay(), EVT_LEFTMOUSE, 0, 0, 1, nullptr);
    ForgetDisplayEvents(display.AsDisplay());
    // The entry stays queued and loses only its display pointer, so a later reader cannot follow
    // it to a closed display.
    EXPECT_EQ(gEventQueue[0].display, nullptr);
    EXPECT_EQ(gEventQueue[1].display, other.AsDisplay());
}

}  // namespace
