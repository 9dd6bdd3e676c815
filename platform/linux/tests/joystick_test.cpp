// Joysticks read from FIFOs that stand in for the devices; python3 writes
// the 8-byte events (struct js_event: time, value, type, number).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/linux/joystick.h"
#include "platform/linux/tests/file_test_support.h"

namespace {

class Joysticks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        first_ = dir_ / "input-js%d";
        second_ = dir_ / "js%d";
        SetJoystickDevicePatterns(first_.c_str(), second_.c_str());
    }
    void TearDown() override {
        CloseJoysticks();
        SetJoystickDevicePatterns(nullptr, nullptr);
    }
    void MakeFifo(const std::string &name) { ASSERT_EQ(mkfifo((dir_ / name).c_str(), 0600), 0); }
    // Writes the events (value, type, number) with python3 and closes the
    // FIFO again.
    void Feed(const std::string &name, const std::string &events) {
        std::string script = "import struct,sys\nwith open(sys.argv[1],'wb') as f:\n"
                             " for v,t,n in [" + events + "]: f.write(struct.pack('<IhBB',1234,v,t,n))\n";
        std::string command = "python3 -c \"" + script + "\" '" + (dir_ / name) + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    vlTestDir dir_;
    std::string first_, second_;
};

TEST(JoystickDirection, FollowsTheTable) {
    struct Case {
        int32_t x, y, direction;
    } cases[] = {
        {16001, -16001, 1}, {16001, 0, 2},       {16001, 16001, 3},  {-16001, -16001, 7}, {-16001, 0, 6},
        {-16001, 16001, 5}, {0, -16001, 0},      {0, 0, 8},          {0, 16001, 4},       {16000, 0, 8},
        {-16000, 16000, 8}, {32767, -32767, 1},  {-32767, 32767, 5},
    };
    for (const Case &c : cases) EXPECT_EQ(JoystickDirection(c.x, c.y), c.direction) << c.x << "," << c.y;
}

TEST_F(Joysticks, EventsSetButtonsAndAxesAndAClosedDeviceKeepsItsState) {
    MakeFifo("input-js0");
    int32_t count = -1;
    ASSERT_EQ(EnumerateJoysticks(&count), 0);
    ASSERT_EQ(count, 1);
    // Button 0 and 31 down (31 through an initial-state event), button 40
    // ignored, axis 0 right, axis 3 (a second stick) up.
    Feed("input-js0", "(1,1,0),(1,0x81,31),(1,1,40),(30000,2,0),(-20000,2,3)");
    PollJoysticks();
    int32_t direction = -1;
    uint32_t buttons = 0;
    ASSERT_EQ(ReadJoystick(0, &direction, &buttons), 0);
    EXPECT_EQ(buttons, 0x80000001u);
    EXPECT_EQ(direction, 1);
    EXPECT_EQ(gJoystickList->y, -20000);
    // Axis 2 writes y too; button 0 up.
    Feed("input-js0", "(25000,2,2),(0,1,0),(16000,2,0)");
    PollJoysticks();
    ASSERT_EQ(ReadJoystick(0, &direction, &buttons), 0);
    EXPECT_EQ(buttons, 0x80000000u);
    EXPECT_EQ(direction, 4);
    // Nobody writes any more: the state stays.
    PollJoysticks();
    ASSERT_EQ(ReadJoystick(0, &direction, nullptr), 0);
    EXPECT_EQ(direction, 4);
    EXPECT_EQ(ReadJoystick(1, &direction, &buttons), ERR_NOJOYATPORT);
    EXPECT_EQ(ReadJoystick(-1, nullptr, nullptr), ERR_NOJOYATPORT);
}

TEST_F(Joysticks, DevicesAreFoundUnderEitherNameUntilTheFirstGap) {
    MakeFifo("input-js0");
    MakeFifo("js1");
    int32_t count = -1;
    ASSERT_EQ(EnumerateJoysticks(&count), 0);
    EXPECT_EQ(count, 2);
    // Looked for once per run: a device made later is not seen.
    MakeFifo("js2");
    ASSERT_EQ(EnumerateJoysticks(&count), 0);
    EXPECT_EQ(count, 2);
    CloseJoysticks();
    ASSERT_EQ(unlink((dir_ / "input-js0").c_str()), 0);
    ASSERT_EQ(EnumerateJoysticks(&count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ReadJoystick(0, nullptr, nullptr), ERR_NOJOYATPORT);
}

}  // namespace
