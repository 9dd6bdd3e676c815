// The CRC-32 table against the known check value and against python3's zlib.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "runtime/core/crc32.h"

namespace {

TEST(Crc32, KnownVectors) {
    InitCrcTable();
    EXPECT_EQ(gCrcTable[0], 0u);
    EXPECT_EQ(gCrcTable[1], 0x77073096u);
    EXPECT_EQ(gCrcTable[255], 0x2D02EF8Du);
    EXPECT_EQ(UpdateCrc32(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(UpdateCrc32(0, "", 0), 0u);
    // Continuing over pieces gives the checksum of the whole.
    uint32_t part = UpdateCrc32(0, "12345", 5);
    EXPECT_EQ(UpdateCrc32(part, "6789", 4), 0xCBF43926u);
}

// python3's zlib.crc32 is an independent implementation of the same CRC.
TEST(Crc32, AgreesWithPythonZlib) {
    FILE *probe = popen("python3 -c 'import zlib' 2>/dev/null && echo ok", "r");
    char ok[8] = {0};
    if (!probe || !fgets(ok, sizeof ok, probe)) {
        if (probe) pclose(probe);
        GTEST_SKIP() << "python3 not available";
    }
    pclose(probe);
    InitCrcTable();
    std::mt19937 rng(20261221);
    for (int round = 0; round < 20; round++) {
        size_t size = rng() % 3000;
        std::vector<unsigned char> data(size);
        std::string hex;
        for (auto &b : data) {
            b = static_cast<unsigned char>(rng());
            char h[3];
            snprintf(h, sizeof h, "%02x", b);
            hex += h;
        }
        std::string cmd = "python3 -c 'import sys,zlib; print(zlib.crc32(bytes.fromhex(sys.argv[1])))' " +
                          (hex.empty() ? std::string("''") : hex);
        FILE *p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        unsigned long expected = 0;
        ASSERT_EQ(fscanf(p, "%lu", &expected), 1);
        pclose(p);
        EXPECT_EQ(UpdateCrc32(0, data.data(), data.size()), uint32_t(expected)) << "round " << round;
    }
}

}  // namespace
