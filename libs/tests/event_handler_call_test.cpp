// CallEventHandler with one synthetic message per kind: the fields of the
// handler's table, the copy left for WaitEvent, direct mode, user data, and
// what the call returns when the handler ends the script, fails or waits.
#include <gtest/gtest.h>

#include <cstring>

#include "libs/event/event_media.h"
#include "libs/event/plugin_event_types.h"
#include "libs/tests/event_harness.h"
#include "runtime/core/arg_accessors.h"

namespace {

using evtest::Field;

// Each test builds a message with Message() and sends it through Call(); the handler "record"
// stores the table it gets in the global "msg", and Field() reads that table back as listing text.
// A string therefore shows up with its quotation marks, a number bare, and an absent field as
// "nil".
class HandlerCall : public ::testing::Test {
protected:
    // The order matters: DefineHandlers assigns the global functions, and FunctionRef takes a
    // reference to whatever the global holds at that moment. Defining them again also sets "calls"
    // back to 0.
    void SetUp() override {
        evtest::ResetEvents();
        evtest::DefineHandlers();
        record = evtest::FunctionRef("record");
    }
    // The machine is a static that outlives the fixture, so a reference that is not given back
    // would stay in its registry for the tests that follow.
    void TearDown() override { VmUnref(state, VM_REGISTRY_INDEX, record); }

    // The message starts zeroed, so a test sets just the inputs its kind needs. A userdata of -1
    // means none is installed, and a longer action would be cut to the size of the array. The
    // handler is the fixture's reference: the message borrows it and must not release it.
    vlEventMessage Message(int32_t kind, const char *action) {
        vlEventMessage m{};
        m.kind = kind;
        std::snprintf(m.action, sizeof m.action, "%s", action);
        m.handler = record;
        m.userdata = -1;
        return m;
    }
    // Calls and checks that the action and the table copy stay above the base.
    int32_t Call(vlEventMessage *m, int32_t direct = 0) {
        // The check of base + 2 holds for handlers that return nothing, such as "record" and
        // "waiter". One with results leaves them above the table, so a test for those calls
        // CallEventHandler itself.
        const int32_t base = VmGetTop(state);
        const int32_t e = CallEventHandler(state, m, direct);
        if (e == 0 && !direct) {
            EXPECT_EQ(VmGetTop(state), base + 2);
            EXPECT_EQ(VmType(state, base + 1), VM_TSTRING);
            EXPECT_EQ(VmType(state, base + 2), VM_TTABLE);
        }
        // Reached after a failed expectation or an error code too, because EXPECT does not leave
        // the function; the next call then starts from the same base.
        VmSetTop(state, base);
        return e;
    }

    vlVmState *state = evtest::Machine();
    int32_t record = -1;
};

TEST_F(HandlerCall, DisplayKindsCarryTheDisplaysIdAndTheirValues) {
    evtest::FakeDisplay display{4};
    // The values differ from one another, so a field filled from the wrong member of the display
    // shows up as a wrong number.
    display.x = 11;
    display.y = 12;
    display.width = 320;
    display.height = 200;
    display.mode = 2;
    display.orientation = 3;
    display.pointerX = 30;
    display.pointerY = 40;
    evtest::DisplayScope scope({&display});
    struct Case {
        int32_t kind;
        const char *action;
        std::vector<std::pair<const char *, const char *>> fields;
    };
    // A row with "nil" asserts that the field is missing: SizeWindow has no x although the
    // display's x is 11, and MoveWindow has no width although it is 320. Touch expects neither an
    // action nor an id.
    const Case cases[] = {
        {MSG_KEY, "OnKeyDown", {{"key", "\"a\""}, {"id", "4"}}},
        {MSG_DISPLAY, "CloseWindow", {{"id", "4"}, {"x", "nil"}}},
        {MSG_SIZEWINDOW, "SizeWindow", {{"width", "320"}, {"height", "200"}, {"id", "4"}, {"x", "nil"}}},
        {MSG_MOVEWINDOW, "MoveWindow", {{"x", "11"}, {"y", "12"}, {"id", "4"}, {"width", "nil"}}},
        {MSG_MOUSEMOVE, "OnMouseMove", {{"x", "30"}, {"y", "40"}, {"id", "4"}}},
        {MSG_MODESWITCH, "ModeSwitch", {{"mode", "2"}, {"id", "4"}}},
        {MSG_ORIENTATION, "OrientationChange", {{"orientation", "3"}, {"id", "4"}}},
        {MSG_TOUCH, "OnTouch", {{"action", "nil"}, {"id", "nil"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        // The call writes results such as hasId into the message, so each case begins with a new
        // one.
        vlEventMessage m = Message(c.kind, c.action);
        m.display = display.AsDisplay();
        std::strcpy(m.key, "a");
        // A failure has to end the test here, since "msg" would still hold the table of the
        // previous case and the field checks would read that.
        ASSERT_EQ(Call(&m), 0);
        if (c.kind != MSG_TOUCH) {
            EXPECT_EQ(Field("msg", "action"), "\"" + std::string(c.action) + "\"");
        }
        for (const auto &f : c.fields) EXPECT_EQ(Field("msg", f.first), f.second) << f.first;
        EXPECT_EQ(m.hasId, c.kind != MSG_TOUCH);
    }
}

TEST_F(HandlerCall, ObjectKindsCarryTheirIdPair) {
    // The client and the server are known by number, 8 and 9, with a null handle. The UDP object
    // has number 0 and its own address as handle, which is why its id is expected as userdata.
    vlObjectHeader connection{OBJ_CLIENT, 8, nullptr, nullptr, nullptr};
    vlObjectHeader server{OBJ_SERVER, 9, nullptr, nullptr, nullptr};
    vlObjectHeader udp{OBJ_UDPOBJECT, 0, &udp, nullptr, nullptr};
    struct Case {
        int32_t kind;
        const char *action;
        std::vector<std::pair<const char *, const char *>> fields;
    };
    // The three MSG_MEDIA rows share a kind but not their fields: time and starts come with the
    // two sample actions and not with OnMusicEnd, so the action text takes part in the choice.
    const Case cases[] = {
        {MSG_INTERVAL, "Interval", {{"id", "5"}}},
        {MSG_TIMEOUT, "Timeout", {{"id", "5"}}},
        {MSG_MEDIA, "OnSampleEnd", {{"id", "5"}, {"time", "100"}, {"starts", "2"}}},
        {MSG_MEDIA, "OnSampleLoop", {{"id", "5"}, {"time", "100"}, {"starts", "2"}}},
        {MSG_MEDIA, "OnMusicEnd", {{"id", "5"}, {"time", "nil"}, {"starts", "nil"}}},
        {MSG_CONNECT, "OnConnect", {{"serverid", "9"}, {"clientid", "8"}, {"id", "nil"}}},
        {MSG_DISCONNECT, "OnDisconnect", {{"id", "8"}}},
        {MSG_RECEIVEDATA, "OnReceiveData", {{"id", "8"}}},
        {MSG_RECEIVEUDPDATA, "OnReceiveUDPData", {{"id", "userdata"}}},
        {MSG_FILLMUSICBUFFER, "FillMusicBuffer", {{"id", "5"}, {"samples", "4096"}, {"count", "3"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        vlEventMessage m = Message(c.kind, c.action);
        // Every input is set for every kind, so an expected "nil" means that the field was left
        // out and not that its source was empty. OnMusicEnd, for example, is sent time 100 and
        // still shows none.
        m.idSource = vlObjectRef{5, nullptr};
        m.time = 100;
        m.starts = 2;
        m.connection = &connection;
        m.server = &server;
        m.udpObject = &udp;
        m.samples = 4096;
        m.count = 3;
        ASSERT_EQ(Call(&m), 0);
        EXPECT_EQ(Field("msg", "action"), "\"" + std::string(c.action) + "\"");
        for (const auto &f : c.fields) EXPECT_EQ(Field("msg", f.first), f.second) << f.first;
    }
}

TEST_F(HandlerCall, AHandleIdIsWrittenAsLightUserdata) {
    int anchor = 0;
    vlEventMessage m = Message(MSG_TIMEOUT, "Timeout");
    // A non-null handle is what makes this an id by handle instead of by number. The address of a
    // local will do, because the test just compares pointers.
    m.idSource = vlObjectRef{0, &anchor};
    ASSERT_EQ(Call(&m), 0);
    EXPECT_EQ(Field("msg", "id"), "userdata");
    // The listing text says "userdata" for whatever pointer is stored, so the pointer itself is
    // compared in the id that the call copied from idSource into the message.
    EXPECT_EQ(m.id.handle, &anchor);
}

TEST_F(HandlerCall, AnAreaButtonGetsItsGeometryAndFlagsButNoLayerFields) {
    evtest::FakeDisplay display{2};
    evtest::DisplayScope scope({&display});
    vlBGPicButton button{};
    button.id = vlObjectRef{3, nullptr};
    button.type = BUTTON_AREA;
    // The right and bottom edges belong to the button, so the size is the difference plus one: 109
    // - 10 + 1 = 100 wide and 69 - 20 + 1 = 50 high. The id field is the button's 3, while the
    // display's 2 goes to the separate field "display".
    button.left = 10;
    button.top = 20;
    button.right = 109;
    button.bottom = 69;
    button.leftPressed = 1;
    vlEventMessage m = Message(MSG_BUTTON, "OnMouseDown");
    m.display = display.AsDisplay();
    m.button = &button;
    ASSERT_EQ(Call(&m), 0);
    const std::pair<const char *, const char *> fields[] = {
        {"action", "\"OnMouseDown\""}, {"id", "3"}, {"x", "10"},          {"y", "20"},
        {"width", "100"},             {"height", "50"}, {"mousedown", "1"}, {"rightmousedown", "0"},
        {"midmousedown", "0"},        {"display", "2"}, {"layer", "nil"}, {"layername", "nil"},
    };
    for (const auto &f : fields) EXPECT_EQ(Field("msg", f.first), f.second) << f.first;
}

TEST_F(HandlerCall, DroppedFilesBecomeAListFromIndexZero) {
    // Each name ends with a NUL and an empty name ends the list. The literal writes one NUL after
    // the last name and the compiler adds the second, so dropping the written one would leave the
    // list without its end.
    static const char names[] = "/tmp/a.png\0/tmp/b c.txt\0";
    vlEventMessage m = Message(MSG_DROPFILE, "OnDropFile");
    m.data = const_cast<char *>(names);
    m.x = 5;
    m.y = 6;
    ASSERT_EQ(Call(&m), 0);
    EXPECT_EQ(Field("msg", "numdropfiles"), "2");
    EXPECT_EQ(Field("msg", "x"), "5");
    // Field() looks up string keys in a global table and cannot reach into a nested list, so a
    // short script copies entries 0 and 1 to globals of their own.
    evtest::Run(R"vls(
  GETGLOBAL 0 "msg"
  GETTABLE 1 0 "dropfiles"
  GETTABLE 2 1 #0
  SETGLOBAL 2 "first"
  GETTABLE 2 1 #1
  SETGLOBAL 2 "second"
  RETURN 0 1
)vls");
    EXPECT_EQ(evtest::Global("first"), "\"/tmp/a.png\"");
    EXPECT_EQ(evtest::Global("second"), "\"/tmp/b c.txt\"");
}

TEST_F(HandlerCall, AUserMessageIsSplitIntoCommandAndArguments) {
    struct Case {
        std::string text;
        std::string command, rawargs, args;
        int32_t argc;
    };
    // The arguments are joined by NULs with their quotes removed, while rawargs keeps the text
    // after the command as sent. A space opens an argument even if nothing follows: "cmd " has one
    // empty argument and "cmd" has none. Two spaces between z and w give an empty third argument,
    // so argc is 4 and args has 3 + 1 + 1 + 1 + 0 + 1 + 1 = 8 bytes. The lengths are passed
    // because std::string would otherwise stop at the first NUL.
    const Case cases[] = {
        {"cmd a \"b c\"", "cmd", "a \"b c\"", std::string("a\0b c", 5), 2},
        {"cmd", "cmd", "", "", 0},
        {"cmd ", "cmd", "", "", 1},
        {"go \"x y\" z  w", "go", "\"x y\" z  w", std::string("x y\0z\0\0w", 8), 4},
        {"", "", "", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        vlEventMessage m = Message(MSG_USERMESSAGE, "OnUserMessage");
        m.text = c.text.data();
        m.textLength = c.text.size();
        ASSERT_EQ(Call(&m), 0);
        // Bytes() is used since it takes the string with its length, so the NULs inside args take
        // part in the comparison.
        EXPECT_EQ(evtest::Bytes("msg", "command"), c.command);
        EXPECT_EQ(evtest::Bytes("msg", "rawargs"), c.rawargs);
        EXPECT_EQ(evtest::Bytes("msg", "args"), c.args);
        EXPECT_EQ(Field("msg", "argc"), std::to_string(c.argc));
    }
}

// Type number the callback last received; a test sets it to 0 first to see whether the callback
// ran at all.
int32_t gPluginCallbackType = 0;
// Reads data as an int32_t, so pluginData has to point at one. It sets "action" on purpose: the
// test can then tell that the library writes the real action after the callback has run.
void PluginFields(vlVmState *state, int32_t type, void *data) {
    gPluginCallbackType = type;
    SetFieldNumber(state, "value", *static_cast<int32_t *>(data));
    SetFieldString(state, "action", "overwritten");
}

TEST_F(HandlerCall, APluginTypeGetsItsCallbacksFieldsThenTheAction) {
    vlPluginEventType withCallback{};
    withCallback.id = 30;
    withCallback.callback = PluginFields;
    int32_t value = 77;
    vlEventMessage m = Message(MSG_PLUGIN, "MyPluginEvent");
    m.pluginType = &withCallback;
    m.pluginData = &value;
    ASSERT_EQ(Call(&m), 0);
    EXPECT_EQ(gPluginCallbackType, 30);
    EXPECT_EQ(Field("msg", "value"), "77");
    EXPECT_EQ(Field("msg", "action"), "\"MyPluginEvent\"");
    // Without a callback, and for the foreign interface, only the action.
    vlPluginEventType bare{};
    bare.id = 31;
    vlPluginEventType foreign{};
    foreign.id = 32;
    foreign.callback = PluginFields;
    foreign.foreign = 1;
    // The foreign type does have a callback, so the 0 that remains shows it was skipped. A "value"
    // of nil also shows that the table is a new one, as the earlier call had put 77 there.
    for (vlPluginEventType *t : {&bare, &foreign}) {
        gPluginCallbackType = 0;
        m.pluginType = t;
        ASSERT_EQ(Call(&m), 0);
        EXPECT_EQ(gPluginCallbackType, 0);
        EXPECT_EQ(Field("msg", "value"), "nil");
        EXPECT_EQ(Field("msg", "action"), "\"MyPluginEvent\"");
    }
}

TEST_F(HandlerCall, UserdataIsThereOnlyWhenInstalled) {
    vlEventMessage m = Message(MSG_INTERVAL, "Interval");
    ASSERT_EQ(Call(&m), 0);
    EXPECT_EQ(Field("msg", "userdata"), "nil");
    VmPushString(state, "mine");
    // Like the handler, userdata is a registry reference, and the table receives the value behind
    // it. The test made the reference, so the test releases it.
    m.userdata = VmRef(state, VM_REGISTRY_INDEX);
    ASSERT_EQ(Call(&m), 0);
    EXPECT_EQ(Field("msg", "userdata"), "\"mine\"");
    VmUnref(state, VM_REGISTRY_INDEX, m.userdata);
}

TEST_F(HandlerCall, ResultsStayAboveTheTableCopyAndDirectModeLeavesTheStackAtItsBase) {
    vlEventMessage m = Message(MSG_INTERVAL, "Interval");
    m.handler = evtest::FunctionRef("twice");
    const int32_t base = VmGetTop(state);
    ASSERT_EQ(CallEventHandler(state, &m, 0), 0);
    EXPECT_EQ(m.stackBase, base);
    // Four values lie above the base: the action at base + 1, the table at base + 2, then the
    // handler's results 7 and "x".
    EXPECT_EQ(VmGetTop(state), base + 4);
    EXPECT_EQ(VmType(state, base + 2), VM_TTABLE);
    EXPECT_EQ(VmToNumber(state, base + 3), 7);
    VmSetTop(state, base);

    // FillMusicBuffer in direct mode, as the sound library calls it.
    const int32_t old = gGlobalEventHandlers[GH_FILLMUSICBUFFER].function;
    // CallFillMusicBuffer is given no handler, so it is installed in the global slot. That slot
    // outlives the test and gets its old value back below, before the reference it borrowed is
    // released.
    gGlobalEventHandlers[GH_FILLMUSICBUFFER].function = m.handler;
    const vlObjectRef music{12, nullptr};
    EXPECT_EQ(CallFillMusicBuffer(state, nullptr, &music, 100, 2, 1), 0);
    // "twice" returned two values here as well, but direct mode removes them along with the action
    // and the table.
    EXPECT_EQ(VmGetTop(state), base);
    EXPECT_EQ(Field("msg", "action"), "\"FillMusicBuffer\"");
    EXPECT_EQ(Field("msg", "id"), "12");
    EXPECT_EQ(gSoundCallbackActive, 0);
    gGlobalEventHandlers[GH_FILLMUSICBUFFER].function = old;
    VmUnref(state, VM_REGISTRY_INDEX, m.handler);
}

TEST_F(HandlerCall, EndErrorsAndWaitingInsideAHandlerAreReported) {
    struct Case {
        const char *handler;
        int32_t error;
    };
    const Case cases[] = {{"ender", ERR_USERABORT}, {"failer", ERR_ERRORCALLED}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.handler);
        vlEventMessage m = Message(MSG_INTERVAL, "Interval");
        m.handler = evtest::FunctionRef(c.handler);
        // Script(), Run() and Wait() clear this flag before they start the machine;
        // CallEventHandler is called directly here, so a stop left by the case before must be
        // cleared by hand.
        gStopFlag = 0;
        EXPECT_EQ(Call(&m), c.error);
        // The depth has to return to 0 on the error path too, otherwise later calls would count as
        // made from inside a handler.
        EXPECT_EQ(gCallbackDepth, 0);
        VmUnref(state, VM_REGISTRY_INDEX, m.handler);
    }
    gStopFlag = 0;
    vlEventMessage m = Message(MSG_INTERVAL, "Interval");
    m.handler = evtest::FunctionRef("waiter");
    // The call succeeds although WaitEvent fails inside the handler: "waiter" turns exit on error
    // off first, stores the last error in "waited" and turns it on again.
    EXPECT_EQ(Call(&m), 0);
    EXPECT_EQ(evtest::Global("waited"), "1055");
    VmUnref(state, VM_REGISTRY_INDEX, m.handler);
}

}  // namespace
