/*
 * Checks log output by capturing standard output, and the free memory reader by feeding it
 * prepared text in temporary files. The memory cases run through both the path-based call and the
 * one that takes an open stream, and a last test reads the live system.
 */
#include "platform/linux/log.h"
#include "platform/linux/sysinfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

TEST(Log, WritesFormattedTextWithoutLineEnd)
{
    testing::internal::CaptureStdout();
    int n = LogPrintf("Loading applet %s...", "demo.vla");
    // The percent sign inside the argument must come out as it is: 13 characters in all, matching
    // the returned count.
    int m = LogPrintf("%d%%|%s", 42, "100% sure");
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Loading applet demo.vla...42%|100% sure");
    EXPECT_EQ(n, 26);
    EXPECT_EQ(m, 13);
}

TEST(Log, StartupHooksDoNothing)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(OpenStartupOutput(), 0);
    CloseStartupOutput();
    // Closing twice is allowed and prints nothing.
    CloseStartupOutput();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

struct MeminfoCase {
    const char *name;
    std::string text;
    int64_t expected;
};

class FreeMemory : public ::testing::TestWithParam<MeminfoCase> {};

TEST_P(FreeMemory, ParsesTheMemFreeLine)
{
    const MeminfoCase &c = GetParam();
    char path[] = "/tmp/vl_meminfo_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, c.text.data(), c.text.size()), static_cast<ssize_t>(c.text.size()));
    close(fd);
    EXPECT_EQ(GetFreeMemoryFromFile(path), c.expected);
    FILE *f = std::fopen(path, "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadFreeMemory(f), c.expected);
    std::fclose(f);
    unlink(path);
}

// The text MemFree sits 250 characters into its line. A reader that takes long lines in pieces
// must not treat a later piece as a new line, so this gives 0, and a proper line after it still
// counts.
const std::string kLongLine = std::string(250, 'x') + "MemFree: 99 kB\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, FreeMemory,
    ::testing::Values(
        MeminfoCase{"Plain", "MemFree:       123456 kB\n", 123456},
        MeminfoCase{"AfterOtherLines",
                    "MemTotal:       16318844 kB\nMemFree:         1234567 kB\nMemAvailable:   8000000 kB\n",
                    1234567},
        MeminfoCase{"FirstMatchWins", "MemFree: 5 kB\nMemFree: 6 kB\n", 5},
        MeminfoCase{"NoLineEnd", "MemFree: 77", 77},
        MeminfoCase{"Missing", "MemTotal: 100 kB\nSwapFree: 3 kB\n", 0},
        MeminfoCase{"NotAtLineStart", " MemFree: 12 kB\n", 0},
        MeminfoCase{"NoNumber", "MemFree: kB\n", 0},
        MeminfoCase{"Empty", "", 0},
        MeminfoCase{"InsideOverlongLine", kLongLine, 0},
        MeminfoCase{"AfterOverlongLine", kLongLine + "MemFree: 8 kB\n", 8}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FreeMemory, MissingFileGivesZero)
{
    EXPECT_EQ(GetFreeMemoryFromFile("/nonexistent/vl/meminfo"), 0);
}

// The amount varies by machine and moment, so nothing beyond a positive value can be expected.
TEST(FreeMemory, ThisSystemReportsSome)
{
    EXPECT_GT(GetFreeMemory(), 0);
}

} // namespace
