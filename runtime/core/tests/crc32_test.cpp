// The CRC-32 table against the known check value and against python3's zlib.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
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
    // Random buffers, one hex line each, checked by one python3 run.
    const char *dir = getenv("VL_BINARY_DIR");
    std::string input = std::string(dir ? dir : "/tmp") + "/crc32_input.txt";
    std::mt19937 rng(20261221);
    std::vector<uint32_t> ours;
    FILE *f = fopen(input.c_str(), "w");
    ASSERT_NE(f, nullptr);
    for (int round = 0; round < 50; round++) {
        std::vector<unsigned char> data(rng() % 5000);
        for (auto &b : data) {
            b = static_cast<unsigned char>(rng());
            fprintf(f, "%02x", b);
        }
        fprintf(f, "\n");
        ours.push_back(UpdateCrc32(0, data.data(), data.size()));
    }
    fclose(f);
    std::string cmd = "python3 -c 'import sys,zlib\nfor l in open(sys.argv[1]): print(zlib.crc32(bytes.fromhex(l.strip())))' " + input;
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    for (size_t i = 0; i < ours.size(); i++) {
        unsigned long expected = 0;
        ASSERT_EQ(fscanf(p, "%lu", &expected), 1) << "line " << i;
        EXPECT_EQ(ours[i], uint32_t(expected)) << "buffer " << i;
    }
    pclose(p);
    remove(input.c_str());
}

}  // namespace
