// The event library's input commands that need no window: the event
// time-out, the queue cache, joysticks without a joystick, message ports,
// and the key names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "libs/event/event_input.h"
#include "libs/event/key_names.h"
#include "libs/tests/event_harness.h"
#include "platform/linux/display_options.h"
#include "platform/linux/joystick.h"

namespace {

using libtest::Call;
using libtest::Value;

// Joystick state and the event queue belong to the process and not to the fixture, so both are
// reset before and after each test.
class EventInput : public ::testing::Test {
protected:
    void SetUp() override {
        evtest::ResetEvents();
        // No joystick device is found, whatever the machine has.
        CloseJoysticks();
        SetJoystickDevicePatterns((TempDir() + "/none-js%d").c_str(), (TempDir() + "/none2-js%d").c_str());
    }
    void TearDown() override {
        CloseJoysticks();
        SetJoystickDevicePatterns(nullptr, nullptr);
        evtest::ResetEvents();
    }
    // The directory is made on the first call and shared by the tests of this process. mkdtemp
    // replaces the six X's in place, so the pattern must be a writable string. An unset or empty
    // VL_TEST_TMP means /tmp, and so does a failure to make the directory.
    static std::string TempDir() {
        static std::string dir = [] {
            const char *base = std::getenv("VL_TEST_TMP");
            std::string pattern = std::string(base && *base ? base : "/tmp") + "/eventinputXXXXXX";
            char *made = mkdtemp(&pattern[0]);
            return std::string(made ? made : "/tmp");
        }();
        return dir;
    }
};

TEST_F(EventInput, CommandResultsAndErrors) {
    struct Case {
        const char *command;
        std::vector<Value> arguments;
        int32_t error;
    };
    const std::string port128(128, 'p');
    // The fixture provides no joystick, so the WRONGUSAGE for buttons 33 and -1 shows that the
    // range 0 to 32 is checked before the port. A port name of 128 characters is refused outright,
    // while 127 pass the length check and fail at creating the port. Likewise an empty command or
    // one with a space is refused before the port is looked up.
    const Case cases[] = {
        {"JoyDir", {0}, ERR_NOJOYATPORT},
        {"JoyFire", {0}, ERR_NOJOYATPORT},
        {"JoyFire", {0, 33}, ERR_WRONGUSAGE},
        {"JoyFire", {0, -1}, ERR_WRONGUSAGE},
        {"JoyFire", {1, 32}, ERR_NOJOYATPORT},
        {"CreatePort", {port128}, ERR_WRONGUSAGE},
        {"CreatePort", {port128.substr(1)}, ERR_CREATEPORT},
        {"CreatePort", {"myport"}, ERR_CREATEPORT},
        {"SendMessage", {"port", ""}, ERR_WRONGUSAGE},
        {"SendMessage", {"port", "two words"}, ERR_WRONGUSAGE},
        {"SendMessage", {"port", "cmd", "a b", 3}, ERR_FINDPORT},
        {"SendMessage", {"port"}, ERR_MISSINGPARAMTR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(Call(c.command, c.arguments).error, c.error);
    }
    const libtest::Outcome count = Call("CountJoysticks", {});
    ASSERT_EQ(count.error, 0);
    EXPECT_EQ(count.results[0], Value(0));
}

TEST_F(EventInput, JoyDirAndJoyFireReadAJoysticksEvents) {
    const std::string fifo = TempDir() + "/js0";
    // mkfifo fails if the path exists, so a leftover is removed first.
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    CloseJoysticks();
    SetJoystickDevicePatterns((TempDir() + "/js%d").c_str(), (TempDir() + "/none2-js%d").c_str());
    // A FIFO named js0 stands for the device of port 0; counting the joysticks is what finds it.
    ASSERT_EQ(Call("CountJoysticks", {}).results[0], Value(1));
    // Events (time, value, type, number): button 0 and button 31 down, axis
    // 0 left, axis 1 down.
    const int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // Packs one eight-byte event: four time bytes left at 0, the value with its low byte first,
    // then type and number. The value -30000 is 0x8ad0 in 16 bits and is written as d0 8a.
    auto event = [&](int16_t value, uint8_t type, uint8_t number) {
        unsigned char e[8] = {0, 0, 0, 0, static_cast<unsigned char>(value & 0xff),
                              static_cast<unsigned char>((value >> 8) & 0xff), type, number};
        ASSERT_EQ(write(fd, e, sizeof e), 8);
    };
    event(1, 1, 0);
    event(1, 1, 31);
    event(-30000, 2, 0);
    event(30000, 2, 1);
    PollJoysticks();  // what the event pump does on every run
    EXPECT_EQ(Call("JoyDir", {0}).results[0], Value(5));  // JOYDOWNLEFT
    // Scripts count buttons from 1 and the device from 0: button 31 of the device is JoyFire's 32,
    // and button 2 is up. Without a button number the first one is read.
    EXPECT_EQ(Call("JoyFire", {0}).results[0], Value(1));
    EXPECT_EQ(Call("JoyFire", {0, 2}).results[0], Value(0));
    EXPECT_EQ(Call("JoyFire", {0, 32}).results[0], Value(1));
    // Button 0 asks for the whole mask: bit 0 plus bit 31 is 1 + 2147483648 = 2147483649. This
    // exceeds a signed 32-bit integer, so the mask must reach the script as an unsigned value.
    EXPECT_EQ(Call("JoyFire", {0, 0}).results[0], Value(2147483649.0));
    EXPECT_EQ(Call("JoyDir", {1}).error, ERR_NOJOYATPORT);
    close(fd);
    unlink(fifo.c_str());
}

TEST_F(EventInput, SendMessageNamesThePortItCouldNotFind) {
    EXPECT_EQ(Call("SendMessage", {"HOLLYWOOD.1", "quit"}).error, ERR_FINDPORT);
    EXPECT_STREQ(gErrorArgString, "HOLLYWOOD.1");
}

TEST_F(EventInput, ThePortMessageQuotesEveryArgument) {
    const char *arguments[] = {"a b", "", "\"x\""};
    const size_t lengths[] = {3, 0, 3};
    // With a null buffer the function just measures. The length it returns leaves out the closing
    // NUL, so the buffer gets n + 1 bytes.
    const size_t n = BuildPortMessage("cmd", 3, arguments, lengths, 3, nullptr);
    // The filler is not NUL, so the NUL expected at the end must have been written by the
    // function. Quotes inside an argument are not escaped: "x" with its quotes becomes ""x"".
    std::string text(n + 1, '\x7f');
    EXPECT_EQ(BuildPortMessage("cmd", 3, arguments, lengths, 3, &text[0]), n);
    EXPECT_EQ(text, std::string("cmd \"a b\" \"\" \"\"x\"\"") + '\0');
}

TEST_F(EventInput, TheEventTimeoutAndTheCache) {
    ASSERT_EQ(Call("SetEventTimeout", {250}).error, 0);
    // ResetEvents in TearDown puts the time-out back to 1500.
    EXPECT_EQ(gEventTimeout, 250);
    PostEvent(nullptr, EVT_KEY, 1, 0, 65, nullptr);
    PostEvent(nullptr, EVT_KEY, 0, 0, 65, nullptr);
    ASSERT_EQ(Call("FreeEventCache", {}).error, 0);
    EXPECT_EQ(gEventQueueCount, 0);
}

TEST_F(EventInput, PollsReadTheCurrentDisplaysInputState) {
    evtest::FakeDisplay display{1};
    evtest::DisplayScope scope({&display});
    // Returns -1 if a command gave no result, which matches none of the values expected below.
    auto number = [](const char *command, std::vector<Value> arguments = {}) {
        const libtest::Outcome o = Call(command, arguments);
        EXPECT_EQ(o.error, 0) << command;
        return o.results.empty() ? -1.0 : o.results[0].number;
    };
    display.mouse[1] = 1;
    EXPECT_EQ(number("IsLeftMouse"), 0);
    EXPECT_EQ(number("IsRightMouse"), 1);
    EXPECT_EQ(number("IsMidMouse"), 0);
    // The pointer in picture coordinates of a letterboxed, scaled display.
    display.pointerX = 140;
    display.pointerY = 61;
    display.offsetX = 40;
    display.scaleX = 2;
    display.scaleY = 2;
    // The offset is taken off before the scale is divided out: (140 - 40) / 2 = 50. Vertically 61
    // / 2 = 30.5 is reported as 30.
    EXPECT_EQ(number("MouseX"), 50);
    EXPECT_EQ(number("MouseY"), 30);
    // The pointer is still at 140, so the 0 comes from the missing window.
    display.window = 0;
    EXPECT_EQ(number("MouseX"), 0);
    display.keys['a'] = 1;
    // Qualifiers are read from this mask and not from the key array; the value is the code that
    // KeyCodeOfName gives for LSHIFT, so RShift stays up.
    display.qualifierMask = 0x80010000u;
    EXPECT_EQ(number("IsKeyDown", {"a"}), 1);
    EXPECT_EQ(number("IsKeyDown", {"b"}), 0);
    EXPECT_EQ(number("IsKeyDown", {"LSHIFT"}), 1);
    EXPECT_EQ(number("IsKeyDown", {"RShift"}), 0);
    EXPECT_EQ(Call("IsKeyDown", {"xyz"}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(Call("IsKeyDown", {" "}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(Call("ResetKeyStates", {}).error, 0);
    EXPECT_EQ(display.inputResets, 1);
}

TEST_F(EventInput, WaitsTakeKeysOnlyAndReturnAtOnceWhenNothingIsHeld) {
    evtest::FakeDisplay display{1};
    evtest::DisplayScope scope({&display});
    // LSHIFT is refused here although IsKeyDown accepts it: a qualifier cannot be waited for.
    for (const char *name : {"LSHIFT", "xyz", " ", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Call("WaitKeyDown", {name}).error, ERR_WRONGUSAGE);
    }
    for (const char *command : {"WhileMouseDown", "WhileRightMouseDown", "WhileKeyDown"}) {
        SCOPED_TRACE(command);
        // The fake display holds no button or key, so these return; with one held down they would
        // wait for its release.
        EXPECT_EQ(Call(command, {}).error, 0);
    }
    EXPECT_EQ(Call("WaitLeftMouse", {1}).error, ERR_TOOMANYARGS);
}

TEST_F(EventInput, TheQuitOptionsSetWhatThePumpObeys) {
    const struct {
        const char *command;
        int32_t *option;
    } cases[] = {{"CtrlCQuit", &gCtrlCBreak}, {"LeftMouseQuit", &gLeftMouseQuit}, {"EscapeQuit", &gEscapeQuit}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        // The options are globals that the event pump reads, so each is saved here and put back at
        // the end of its round.
        const int32_t before = *c.option;
        // The fraction is dropped: 1.75 is stored as 1 and not as 2.
        EXPECT_EQ(Call(c.command, {1.75}).error, 0);
        EXPECT_EQ(*c.option, 1);
        EXPECT_EQ(Call(c.command, {0}).error, 0);
        EXPECT_EQ(*c.option, 0);
        EXPECT_EQ(Call(c.command, {}).error, ERR_MISSINGPARAMTR);
        *c.option = before;
    }
}

// With no display these commands answer 0 and raise no error, so a script may poll before it has
// one.
TEST_F(EventInput, WithoutADisplayThePollsReportNothing) {
    EXPECT_EQ(Call("IsLeftMouse", {}).results[0], Value(0));
    EXPECT_EQ(Call("MouseY", {}).results[0], Value(0));
    EXPECT_EQ(Call("IsKeyDown", {"ESC"}).results[0], Value(0));
}

TEST(KeyNames, NamesToCodesAndBack) {
    struct Case {
        const char *name;
        int32_t lastRow;
        int32_t code;
    };
    // Names match in either case, and 0 means that no key was found. The last row limits the
    // search: LSHIFT is found up to KEYROW_LAST but not up to KEYROW_LAST_KEY, because the
    // qualifiers come after the keys. A single byte such as 0xe9 stands for itself and must not
    // turn negative through a signed char.
    const Case cases[] = {
        {"a", KEYROW_LAST, 'a'},          {"TAB", KEYROW_LAST, 272},     {"esc", KEYROW_LAST, 275},
        {"PageDown", KEYROW_LAST, 284},   {"f16", KEYROW_LAST, 290},    {"LSHIFT", KEYROW_LAST, static_cast<int32_t>(0x80010000u)},
        {"LSHIFT", KEYROW_LAST_KEY, 0},   {"xyz", KEYROW_LAST, 0},      {" ", KEYROW_LAST, 0},
        {"", KEYROW_LAST, 0},             {"CLOSEWINDOW", KEYROW_LAST, 0}, {"\xe9", KEYROW_LAST, 0xe9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeyCodeOfName(c.name, std::strlen(c.name), c.lastRow), c.code);
    }
    EXPECT_STREQ(KeyNameOfCode(277, KEYROW_FIRST_KEY, KEYROW_LAST_KEY), "DEL");
    // A plain letter has no row in the name table, so the reverse lookup gives null.
    EXPECT_EQ(KeyNameOfCode(65, KEYROW_FIRST_KEY, KEYROW_LAST_KEY), nullptr);
    char text[32];
    EventKeyText(0xe9, text);
    EXPECT_STREQ(text, "\xe9");
}

}  // namespace
