// The button commands on a fake display whose picture is the output
// target: the rectangles MakeButton makes, replacing and deleting by number
// and handle, the checks that leave nothing behind when they fail, enabling
// and disabling, and the DumpButtons text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "libs/event/event_buttons.h"
#include "libs/tests/event_harness.h"

namespace {

using evtest::FakeDisplay;

class ButtonCommands : public ::testing::Test {
protected:
    void SetUp() override {
        evtest::ResetEvents();
        evtest::DefineHandlers();
        display.showsPicture = true;
    }
    void TearDown() override {
        while (display.buttons) ReleaseButton(state, &display.buttons, display.buttons);
        evtest::ResetEvents();
    }
    // MakeButton(ID, TYPE, X, Y, W, H, {FIELD = HANDLER}) with the handler a
    // global function name, "" for an empty table, or a quoted string;
    // stores a returned handle in the global "h".
    int32_t Make(const std::string &id, int32_t type, int32_t x, int32_t y, int32_t w, int32_t h,
                 const std::string &field = "onmouseup", const std::string &handler = "record") {
        std::string table = "  NEWTABLE 7 0 0\n";
        if (!handler.empty() && handler[0] == '"') table += "  SETTABLE 7 \"" + field + "\" " + handler + "\n";
        else if (!handler.empty()) table += "  GETGLOBAL 8 \"" + handler + "\"\n  SETTABLE 7 \"" + field + "\" 8\n";
        return evtest::Script("  GETGLOBAL 0 \"makebutton\"\n" +
                              (id == "nil" ? std::string("  LOADNIL 1 1\n") : "  LOADK 1 #" + id + "\n") +
                              "  LOADK 2 #" + std::to_string(type) + "\n  LOADK 3 #" + std::to_string(x) +
                              "\n  LOADK 4 #" + std::to_string(y) + "\n  LOADK 5 #" + std::to_string(w) +
                              "\n  LOADK 6 #" + std::to_string(h) + "\n" + table +
                              "  CALL 0 8 2\n  SETGLOBAL 0 \"h\"\n");
    }
    int32_t OnButton(const char *command, const std::string &id) {
        return evtest::Script(std::string("  GETGLOBAL 0 \"") + command + "\"\n" +
                              (id == "h" ? std::string("  GETGLOBAL 1 \"h\"\n") : "  LOADK 1 #" + id + "\n") +
                              "  CALL 0 2 1\n");
    }
    int32_t Count() {
        int32_t n = 0;
        for (vlBGPicButton *b = display.buttons; b; b = b->next) n++;
        return n;
    }
    // The number the registry hands out next (a reference taken and
    // given back at once): unchanged when nothing was left referenced.
    int32_t NextReference() {
        VmPushNumber(state, 1);
        const int32_t r = VmRef(state, VM_REGISTRY_INDEX);
        VmUnref(state, VM_REGISTRY_INDEX, r);
        return r;
    }

    vlVmState *state = evtest::Machine();
    FakeDisplay display{4};
    evtest::DisplayScope scope{{&display}};
};

TEST_F(ButtonCommands, AnAreaButtonCoversItsRectangleInclusively) {
    ASSERT_EQ(Make("1", BUTTON_AREA, 10, 20, 100, 50), 0);
    ASSERT_EQ(Count(), 1);
    const vlBGPicButton *b = display.buttons;
    EXPECT_EQ(b->id.id, 1);
    EXPECT_EQ(b->id.handle, nullptr);
    EXPECT_EQ(b->left, 10);
    EXPECT_EQ(b->top, 20);
    EXPECT_EQ(b->right, 109);
    EXPECT_EQ(b->bottom, 69);
    EXPECT_EQ(b->active, 1);
    EXPECT_NE(b->handlers[BH_ONMOUSEUP], -1);
    for (int32_t i = 0; i < BH_COUNT; i++)
        if (i != BH_ONMOUSEUP) {
            EXPECT_EQ(b->handlers[i], -1) << i;
        }
    EXPECT_EQ(b->userdata, -1);
    EXPECT_EQ(evtest::Global("h"), "nil");  // nothing returned for a number
    // The same number again replaces it; the newest comes first.
    ASSERT_EQ(Make("1", BUTTON_AREA, 0, 0, 5, 5, "onmouseover"), 0);
    ASSERT_EQ(Make("2", BUTTON_AREA, 1, 1, 5, 5), 0);
    ASSERT_EQ(Count(), 2);
    EXPECT_EQ(display.buttons->id.id, 2);
    EXPECT_EQ(display.buttons->next->id.id, 1);
    EXPECT_EQ(display.buttons->next->right, 4);
    // Position constants resolve against the picture (640 x 480).
    ASSERT_EQ(Make("3", BUTTON_AREA, -100000, -100000, 40, 20), 0);  // CENTER, CENTER
    EXPECT_EQ(display.buttons->left, 300);
    EXPECT_EQ(display.buttons->top, 230);
}

TEST_F(ButtonCommands, HandlesAndNumbersAreFoundOrReported) {
    ASSERT_EQ(Make("nil", BUTTON_AREA, 0, 0, 10, 10), 0);
    ASSERT_EQ(Count(), 1);
    EXPECT_EQ(display.buttons->id.handle, display.buttons);
    EXPECT_EQ(OnButton("disablebutton", "h"), 0);
    EXPECT_EQ(display.buttons->active, 0);
    display.buttons->leftPressed = display.buttons->over = 1;
    EXPECT_EQ(OnButton("enablebutton", "h"), 0);
    EXPECT_EQ(display.buttons->active, 1);
    EXPECT_EQ(display.buttons->leftPressed, 0);
    EXPECT_EQ(display.buttons->over, 1);
    EXPECT_EQ(OnButton("deletebutton", "h"), 0);
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(OnButton("deletebutton", "h"), ERR_FINDARRAY);
    EXPECT_EQ(OnButton("deletebutton", "7"), ERR_FINDBUTTON);
    EXPECT_EQ(OnButton("enablebutton", "7"), ERR_FINDBUTTON);
}

TEST_F(ButtonCommands, AFailedMakeButtonLeavesNoButtonAndNoReference) {
    ASSERT_EQ(Make("1", BUTTON_AREA, 0, 0, 10, 10), 0);
    const int32_t next = NextReference();
    const struct {
        int32_t type, width;
        const char *field, *handler;
        int32_t error;
    } cases[] = {
        {BUTTON_AREA, 0, "onmouseup", "record", ERR_WRONGUSAGE},
        {BUTTON_AREA, 10, "onmouseup", "", ERR_WRONGUSAGE},              // no handler at all
        {BUTTON_AREA, 10, "onclick", "record", ERR_WRONGUSAGE},          // not a button handler
        {BUTTON_AREA, 10, "onmouseup", "\"text\"", ERR_FUNCEXPECTED},    // the check comes first
        {BUTTON_LAYER, 10, "onmouseup", "record", ERR_LAYERRANGE},       // no layers yet
        {7, 10, "onmouseup", "record", ERR_WRONGUSAGE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.field << " " << c.handler);
        EXPECT_EQ(Make("2", c.type, 0, 0, c.width, 10, c.field, c.handler), c.error);
        EXPECT_EQ(Count(), 1);
        EXPECT_EQ(NextReference(), next);
    }
    // Without a picture as the output target no button is made.
    display.showsPicture = false;
    EXPECT_EQ(Make("2", BUTTON_AREA, 0, 0, 10, 10), ERR_BGPICBUTTON);
    EXPECT_EQ(OnButton("deletebutton", "1"), ERR_BGPICBUTTON);
}

TEST_F(ButtonCommands, DumpButtonsListsThemNewestFirst) {
    ASSERT_EQ(Make("1", BUTTON_AREA, 10, 20, 100, 50), 0);
    ASSERT_EQ(Make("2", BUTTON_AREA, 0, 0, 5, 6), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(evtest::Script("  GETGLOBAL 0 \"dumpbuttons\"\n  CALL 0 1 1\n"), 0);
    fflush(stdout);
    const std::string text = testing::internal::GetCapturedStdout();
    char address[32];
    snprintf(address, sizeof address, "%p", static_cast<void *>(&display));
    EXPECT_EQ(text, "BUTTON SYSTEM INFO - BGPIC: 4 (" + std::string(address) + ")\nsizeof(vlBGPicButton): " +
                        std::to_string(sizeof(vlBGPicButton)) +
                        "\nButtons: 2\n(1) Type: 0 - X1: 0 - Y1: 0 - X2: 4 - Y2: 5\n"
                        "(2) Type: 0 - X1: 10 - Y1: 20 - X2: 109 - Y2: 69\n");
}

}  // namespace
