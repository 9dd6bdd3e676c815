// The gradient record: defaults, the stop limit and the applet encoding.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/error_codes.h"
#include "imaging/gradient_record.h"

namespace {

// Most significant byte first: 0x010203 is stored as 00 01 02 03.
void PutU32(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// Builds the encoding that ReadAppletGradient expects: a type byte, four 32-bit values, a count
// byte, then eight bytes per stop. The header is 18 bytes, so three stops make 42. Fractions are
// stored in millionths.
std::vector<uint8_t> Encode(uint8_t type, uint32_t cx, uint32_t cy, uint32_t balance,
                            uint32_t border, int stops) {
    std::vector<uint8_t> out;
    out.push_back(type);
    PutU32(out, cx);
    PutU32(out, cy);
    PutU32(out, balance);
    PutU32(out, border);
    // The count is a single byte, so 255 is the largest that can be encoded, well above the limit
    // of 64 stops.
    out.push_back(static_cast<uint8_t>(stops));
    for (int i = 0; i < stops; i++) {
        // Colour and position both grow with the index: stop 2 gets colour 0x020406 and position
        // 20000, which reads back as 0.02.
        PutU32(out, 0x010203u * static_cast<uint32_t>(i));
        PutU32(out, static_cast<uint32_t>(i) * 10000u);
    }
    return out;
}

TEST(GradientRecord, DefaultsKeepColoursAngleAndStops) {
    vlGradient g;
    std::memset(&g, 0, sizeof g);
    // A type other than the default, so the check for GRADIENT_LINEAR shows that InitGradient
    // really sets it.
    g.type = GRADIENT_CONICAL;
    g.startColour = 0x112233;
    g.endColour = 0x445566;
    g.angle = 45;
    EXPECT_EQ(InitGradient(&g), &g);
    EXPECT_EQ(g.type, GRADIENT_LINEAR);
    EXPECT_EQ(g.centreX, 0.5);
    EXPECT_EQ(g.centreY, 0.5);
    EXPECT_EQ(g.balance, 0.5);
    EXPECT_EQ(g.border, 0.0);
    EXPECT_EQ(g.startColour, 0x112233);
    EXPECT_EQ(g.endColour, 0x445566);
    EXPECT_EQ(g.angle, 45);
    EXPECT_EQ(g.stopCount, 0);  // a two-colour gradient
}

TEST(GradientRecord, SixtyFiveStopsAreRefused) {
    vlGradient g;
    std::memset(&g, 0, sizeof g);
    InitGradient(&g);
    for (int i = 0; i < VL_GRADIENT_MAX_STOPS; i++)
        ASSERT_EQ(AddGradientStop(&g, i, i / 63.0), 0) << i;
    // Taken with all 64 slots in use; the comparison after the refused call covers the count and
    // every stop, not just the new one.
    vlGradient before = g;
    EXPECT_EQ(AddGradientStop(&g, 0xFFFFFF, 1.0), ERR_WRONGUSAGE);
    EXPECT_EQ(std::memcmp(&before, &g, sizeof g), 0);
    EXPECT_EQ(g.stopCount, 64);
    EXPECT_EQ(g.stops[63].colour, 63);
}

TEST(GradientRecord, NegativeStopCountStartsAtSlotZero) {
    vlGradient g;
    std::memset(&g, 0, sizeof g);
    // A negative count is treated as zero: the stop goes into slot 0 and the count becomes 1, so
    // nothing is written in front of the array.
    g.stopCount = -5;
    EXPECT_EQ(AddGradientStop(&g, 7, 0.25), 0);
    EXPECT_EQ(g.stopCount, 1);
    EXPECT_EQ(g.stops[0].colour, 7);
}

TEST(GradientRecord, ReadsAppletEncoding) {
    std::vector<uint8_t> bytes = Encode(3, 250000, 750000, 500000, 1000000, 3);
    bytes.push_back(0xAA);  // the next field of the enclosing block
    vlGradient g;
    std::memset(&g, 0, sizeof g);
    g.startColour = 0x123456;
    g.angle = 90;
    size_t used = 0;
    ASSERT_EQ(ReadAppletGradient(bytes.data(), bytes.size(), &used, &g), 0);
    // The reader reports 42 of the 43 bytes, leaving the caller positioned on the byte that
    // follows the gradient.
    EXPECT_EQ(used, bytes.size() - 1);
    EXPECT_EQ(g.type, 3);
    EXPECT_DOUBLE_EQ(g.centreX, 0.25);
    EXPECT_DOUBLE_EQ(g.centreY, 0.75);
    EXPECT_DOUBLE_EQ(g.balance, 0.5);
    EXPECT_DOUBLE_EQ(g.border, 1.0);
    EXPECT_EQ(g.stopCount, 3);
    EXPECT_EQ(g.stops[2].colour, 0x020406);
    EXPECT_DOUBLE_EQ(g.stops[2].position, 0.02);
    EXPECT_EQ(g.startColour, 0x123456);  // stored by the enclosing block
    EXPECT_EQ(g.angle, 90);
}

TEST(GradientRecord, DamagedAppletDataIsRefusedUnchanged) {
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> full = Encode(2, 1, 2, 3, 4, 2);
    std::vector<uint8_t> cut(full.begin(), full.end() - 1);
    std::vector<uint8_t> header(full.begin(), full.begin() + 10);
    // All 65 stops are really present, so this case is refused for its count and not for missing
    // bytes.
    std::vector<uint8_t> many = Encode(2, 1, 2, 3, 4, 65);
    std::vector<uint8_t> most = Encode(2, 1, 2, 3, 4, 255);
    const Case cases[] = {
        {"empty", {}},      {"header cut", header}, {"last stop cut", cut},
        {"65 stops", many}, {"255 stops", most},
    };
    for (const Case &c : cases) {
        vlGradient g;
        // A non-zero pattern makes any partial write visible, even a write of zeros. The value in
        // used serves the same purpose.
        std::memset(&g, 0x5A, sizeof g);
        vlGradient before = g;
        size_t used = 1234;
        EXPECT_EQ(ReadAppletGradient(c.bytes.data(), c.bytes.size(), &used, &g), ERR_APPLET)
            << c.what;
        EXPECT_EQ(std::memcmp(&before, &g, sizeof g), 0) << c.what;
        EXPECT_EQ(used, 1234u) << c.what;
    }
    vlGradient g;
    std::memset(&g, 0, sizeof g);
    std::vector<uint8_t> sixtyFour = Encode(4, 0, 0, 0, 0, 64);
    // The consumed length is optional and may be null. Exactly 64 stops is still accepted.
    EXPECT_EQ(ReadAppletGradient(sixtyFour.data(), sixtyFour.size(), nullptr, &g), 0);
    EXPECT_EQ(g.stopCount, 64);
}

}  // namespace
