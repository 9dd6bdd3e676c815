// The Protracker module player on modules the test builds: pattern counts
// and short images, row timing, speed and tempo, volumes, the voices'
// sides, the filter, positions, hostile modules, and a module channel
// through the output thread.
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "base/run_globals.h"
#include "media/sound/module_player.h"
#include "media/sound/music_file.h"
#include "media/tests/support/game_modules.h"
#include "media/tests/support/picture_tools.h"
#include "media/tests/support/sound_fixture.h"

namespace {

using namespace sound_test;

// A module image: patterns of empty cells, sample headers and data.
class ModuleBuilder {
public:
    // Header layout: a 20-byte title, 31 sample headers of 30 bytes, the song length at 950, 128
    // order bytes from 952 and the tag at 1080. Patterns start at 1084, each 64 rows of 4 voices
    // at 4 bytes a cell. The order list cycles through the patterns, so ModuleBuilder(1, 2) plays
    // pattern 0 at both positions. `patterns` must not be zero, because it is the divisor.
    explicit ModuleBuilder(int patterns, int songLength = 1) : patterns_(patterns) {
        image_.assign(1084 + 1024 * static_cast<size_t>(patterns), 0);
        memcpy(image_.data(), "test song", 9);
        image_[950] = static_cast<uint8_t>(songLength);
        // The bound of 128 keeps a longer song from writing over the tag that follows the order
        // list.
        for (int i = 0; i < songLength && i < 128; i++) image_[952 + i] = static_cast<uint8_t>(i % patterns);
        memcpy(image_.data() + 1080, "M.K.", 4);
    }
    // Changes one order byte and leaves the song length alone. The position is not checked; 128 or
    // more would land in the tag or the patterns.
    ModuleBuilder &Order(int position, int pattern) {
        image_[952 + position] = static_cast<uint8_t>(pattern);
        return *this;
    }
    // Sample n (1..31): `bytes` of data, its loop in bytes (length 0: none).
    ModuleBuilder &Sample(int n, std::vector<int8_t> bytes, int volume, int repeatStart = 0, int repeatLength = 2,
                          int finetune = 0, int claimedWords = -1) {
        // Sample 1 has its header at 20, sample 2 at 50. The first 22 bytes of each are the name,
        // which stays zero.
        uint8_t *h = image_.data() + 20 + 30 * (n - 1);
        // `claimedWords` makes the header disagree with the data: 200 claims 400 bytes even if
        // `bytes` holds 100. Any negative value takes the true length.
        int words = claimedWords >= 0 ? claimedWords : static_cast<int>(bytes.size() / 2);
        // Lengths and loop bounds are stored as big-endian counts of two-byte words, so byte
        // values are halved first and an odd one rounds down. The default loop length of 2 bytes
        // becomes one word, the format's mark for a sample that does not loop.
        h[22] = static_cast<uint8_t>(words >> 8);
        h[23] = static_cast<uint8_t>(words);
        h[24] = static_cast<uint8_t>(finetune);
        h[25] = static_cast<uint8_t>(volume);
        h[26] = static_cast<uint8_t>(repeatStart / 2 >> 8);
        h[27] = static_cast<uint8_t>(repeatStart / 2);
        h[28] = static_cast<uint8_t>(repeatLength / 2 >> 8);
        h[29] = static_cast<uint8_t>(repeatLength / 2);
        // Samples must be added in rising order, since the resize drops the data of higher
        // numbers. A skipped number leaves an empty entry, which adds no bytes to the image.
        data_.resize(static_cast<size_t>(n));
        data_[static_cast<size_t>(n - 1)] = std::move(bytes);
        return *this;
    }
    // Packs one cell: the sample number is split, its high nibble sharing byte 0 with the top of
    // the period and its low nibble sharing byte 2 with the effect. Period 428 (0x1AC), sample 1,
    // C40 gives 01 AC 1C 40. A second call for the same place replaces the whole cell.
    ModuleBuilder &Cell(int pattern, int row, int voice, int period, int sample, int effect, int param) {
        uint8_t *c = image_.data() + 1084 + 1024 * pattern + 16 * row + 4 * voice;
        c[0] = static_cast<uint8_t>((sample & 0xF0) | ((period >> 8) & 0x0F));
        c[1] = static_cast<uint8_t>(period);
        c[2] = static_cast<uint8_t>(((sample & 0x0F) << 4) | (effect & 0x0F));
        c[3] = static_cast<uint8_t>(param);
        return *this;
    }
    // Works on a copy, so a test can build the same module twice and get equal bytes. The sample
    // data follow the last pattern without padding, in the order of their numbers.
    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> out = image_;
        for (const std::vector<int8_t> &d : data_) out.insert(out.end(), d.begin(), d.end());
        return out;
    }

private:
    int patterns_;
    std::vector<uint8_t> image_;
    std::vector<std::vector<int8_t>> data_;
};

// A wave with a period of 16 samples: 8 at -level, then 8 at +level. With lengths that are
// multiples of 16 a loop over the whole sample joins without a break.
std::vector<int8_t> Square(size_t n, int8_t level = 100) {
    std::vector<int8_t> v(n);
    for (size_t i = 0; i < n; i++) v[i] = (i / 8) % 2 ? level : static_cast<int8_t>(-level);
    return v;
}

// A player built over an image that the test keeps.
struct Player {
    std::vector<uint8_t> image;
    // Storage for the player, with 64 spare bytes of which the alignment uses at most 15. It must
    // not be resized after the constructor, or the player's address would change.
    std::vector<uint8_t> state;
    // Initialises in two calls: a null player returns the number of bytes needed, then the same
    // image and rate fill the block. The expectations do not stop the test, so a refused image
    // leaves a zeroed block with no player in it.
    explicit Player(std::vector<uint8_t> bytes) : image(std::move(bytes)) {
        int32_t size = InitModulePlayer(nullptr, image.data(), static_cast<int32_t>(image.size()), 48000);
        EXPECT_GT(size, 0);
        state.assign(static_cast<size_t>(size > 0 ? size : 0) + 64, 0);
        if (size > 0) {
            EXPECT_EQ(InitModulePlayer(P(), image.data(), static_cast<int32_t>(image.size()), 48000), 1);
        }
    }
    vlModulePlayer *P() { return reinterpret_cast<vlModulePlayer *>(Aligned()); }
    // Rounds up to a multiple of 16. An address ending in 8 moves by 8; for one already aligned
    // the outer remainder turns 16 into 0.
    uint8_t *Aligned() {
        uintptr_t at = reinterpret_cast<uintptr_t>(state.data());
        return state.data() + ((16 - at % 16) % 16);
    }
    // Advances the player by `frames`, so successive calls continue the song. Left samples are at
    // even indices and right ones at odd.
    std::vector<int16_t> Render(int32_t frames) {
        std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
        RenderModuleFrames(P(), out.data(), frames);
        return out;
    }
    // A snapshot after the frames rendered so far; call it again after each Render to see new
    // values.
    vlModuleInfo Info() {
        vlModuleInfo i{};
        GetModuleInfo(P(), &i);
        return i;
    }
};

TEST(ModulePlayer, PatternsFollowTheHighestOrderEntryAndShortImagesAreNoModules) {
    ModuleBuilder b(6);
    b.Order(0, 5);  // patterns 1 to 4 are never named but still stored
    std::vector<uint8_t> image = b.Build();
    Player p(image);
    // The count is the highest order entry plus one: 5 + 1.
    EXPECT_EQ(p.Info().patterns, 6);
    // With no samples the image is 1084 + 6 * 1024 = 7228 bytes, so the missing byte belongs to
    // the last pattern.
    std::vector<uint8_t> cut(image.begin(), image.end() - 1);
    EXPECT_EQ(InitModulePlayer(nullptr, cut.data(), static_cast<int32_t>(cut.size()), 48000), 0);
    // 1083 is one byte less than the header.
    EXPECT_EQ(InitModulePlayer(nullptr, image.data(), 1083, 48000), 0);
}

TEST(ModulePlayer, RowsTicksSpeedAndTempo) {
    ModuleBuilder b(1);
    b.Sample(1, Square(2000), 64, 0, 2000);
    // Effect F sets the speed below 0x20 and the tempo from there on. Rows 1 and 2 test both sides
    // of that limit: 0x20 is tempo 32, 0x1F is speed 31.
    b.Cell(0, 0, 0, 428, 1, 0, 0).Cell(0, 1, 0, 0, 0, 0xF, 0x20).Cell(0, 2, 0, 0, 0, 0xF, 0x1F);
    b.Cell(0, 3, 1, 0, 1, 0xC, 0x40);
    Player p(b.Build());
    // The first tick, which reads row 0, comes one tick (960 frames) in.
    p.Render(959);
    EXPECT_EQ(p.Info().voicePeriod[0], 0);
    // 961 frames are now out. The tick due at 960 runs when the frame after it is rendered, hence
    // the single extra frame in these counts.
    p.Render(2);
    EXPECT_EQ(p.Info().voicePeriod[0], 428);
    EXPECT_EQ(p.Info().row, 0);
    // A row is 6 ticks of 960 frames at speed 6, tempo 125.
    p.Render(5760 - 2);
    // 6719 frames are out; row 1 is read at 960 + 5760 = 6720, so the next two frames cross that
    // border.
    EXPECT_EQ(p.Info().row, 0);
    p.Render(2);
    EXPECT_EQ(p.Info().row, 1);
    EXPECT_EQ(p.Info().tempo, 32);
    // The length is in half frames. At tempo 32 a tick lasts 960 * 125 / 32 = 3750 frames, or 7500
    // halves.
    EXPECT_EQ(p.Info().tickLength, 7500);  // 3750 frames
    // Row 1 changed the tempo alone, so it still has 6 ticks, now of the new length. Row 2 then
    // sets the speed for its own row, which lasts 31 ticks.
    p.Render(6 * 3750);
    EXPECT_EQ(p.Info().row, 2);
    EXPECT_EQ(p.Info().speed, 31);
    p.Render(31 * 3750);
    EXPECT_EQ(p.Info().row, 3);
    EXPECT_EQ(p.Info().voiceVolume[1], 63);  // C40 sets 63
}

TEST(ModulePlayer, VoicesZeroAndThreeAreRightOnlyOneAndTwoLeftOnly) {
    for (int voice = 0; voice < 4; voice++) {
        ModuleBuilder b(1);
        b.Sample(1, Square(1000), 64, 0, 1000);
        b.Cell(0, 0, voice, 428, 1, 0, 0);
        Player p(b.Build());
        std::vector<int16_t> out = p.Render(12000);
        int64_t left = 0, right = 0;
        for (size_t i = 0; i < out.size(); i += 2) {
            left += std::abs(out[i]);
            right += std::abs(out[i + 1]);
        }
        bool rightSide = voice == 0 || voice == 3;
        // The expected silence is exact: a voice must not leak into the other side at all.
        EXPECT_EQ(rightSide ? left : right, 0) << voice;
        EXPECT_GT(rightSide ? right : left, 0) << voice;
    }
}

TEST(ModulePlayer, TheFilterIsOffAtTheStartAndE00TurnsItOn) {
    ModuleBuilder b(1);
    b.Sample(1, Square(1000, 120), 64, 0, 1000);
    b.Cell(0, 0, 0, 214, 1, 0, 0).Cell(0, 1, 0, 0, 0, 0xE, 0x00).Cell(0, 2, 0, 0, 0, 0xE, 0x01);
    Player p(b.Build());
    // Rows 0, 1 and 2 are read at frames 960, 6720 and 12480. The first two renders end at 6721,
    // just after E00, and the third at 12481, just after E01. `plain` and `filtered` therefore
    // each hold nearly a full row in one filter state.
    p.Render(960 + 100);
    EXPECT_EQ(p.Info().filterOn, 0);
    std::vector<int16_t> plain = p.Render(5760 - 99);
    EXPECT_EQ(p.Info().filterOn, 1);
    std::vector<int16_t> filtered = p.Render(5760);
    EXPECT_EQ(p.Info().filterOn, 0);
    // The low-pass takes the edges off the square wave: smaller steps.
    auto largestStep = [](const std::vector<int16_t> &v) {
        int m = 0;
        // Compares neighbouring right samples, since voice 0 sounds on the right. Index 3 is the
        // first with a predecessor on that side.
        for (size_t i = 3; i < v.size(); i += 2) m = std::max(m, std::abs(v[i] - v[i - 2]));
        return m;
    };
    EXPECT_LT(largestStep(filtered), largestStep(plain) * 3 / 4);
}

TEST(ModulePlayer, APendingPositionIsTakenBeforeTheNextFrames) {
    ModuleBuilder b(3, 3);
    b.Sample(1, Square(1000), 64, 0, 1000);
    // A different period for each position, so that the voice shows which pattern was really read
    // and not just which position is reported.
    const int periods[3] = {428, 381, 339};
    for (int pattern = 0; pattern < 3; pattern++) b.Cell(pattern, 0, 0, periods[pattern], 1, 0, 0);
    Player p(b.Build());
    p.Render(1000);
    EXPECT_EQ(p.Info().songPosition, 0);
    // A third argument of 0 sets the position and 2 asks for it. The query gives -1 here because
    // no channel plays the module, though the new position is already waiting in the player.
    ModulePosition(MUSIC_MODULE, p.P(), 0, 2);  // not playing: the player alone
    EXPECT_EQ(ModulePosition(MUSIC_MODULE, p.P(), 2, 0), -1);
    p.Render(1000);
    EXPECT_EQ(p.Info().songPosition, 2);
    EXPECT_EQ(p.Info().row, 0);
    EXPECT_EQ(p.Info().voicePeriod[0], 339);
    // Past the song length: the top.
    ModulePosition(MUSIC_MODULE, p.P(), 0, 7);
    p.Render(1000);
    EXPECT_EQ(p.Info().songPosition, 0);
}

TEST(ModulePlayer, HostileModulesPlayWithinTheirBytes) {
    ModuleBuilder b(1, 1);
    b.Sample(1, Square(64), 64, 32, 400);            // loop past the end
    b.Sample(2, Square(100), 64, 0, 2, 0, 200);      // claims 400 bytes, the image ends
    b.Cell(0, 0, 0, 428, 33, 0, 0);                  // sample 33: the silent slot
    // The offset counts in steps of 256 bytes, so 0xFF asks for byte 65280 of a 64-byte sample.
    b.Cell(0, 0, 1, 428, 1, 0x9, 0xFF);              // offset past a looped sample's end
    b.Cell(0, 1, 1, 428, 1, 0xE, 0xF5);              // invert loop
    b.Cell(0, 0, 2, 300, 2, 0x9, 0xFF);              // offset past a one-shot sample
    b.Cell(0, 1, 3, 0, 0, 0xB, 0x7F);                // jump past the song length
    for (int row = 0; row < 64; row++) b.Cell(0, row, 3, row == 1 ? 0 : 113, 1, 0xE, 0x1F);
    std::vector<uint8_t> image = b.Build();
    std::vector<uint8_t> untouched = image;
    Player master(image);
    std::vector<uint8_t> copy = master.state;
    Player first(image);
    std::vector<int16_t> a = first.Render(96000);
    EXPECT_EQ(first.image, untouched);  // the inverted loop is the player's own copy
    Player second(image);
    std::vector<int16_t> c = second.Render(96000);
    // Two players over equal images must agree sample for sample; bytes read from outside the
    // image could differ between them.
    EXPECT_EQ(a, c);
    EXPECT_EQ(first.Info().songPosition, 0);
    (void)copy;
}

// Effects the game modules never use, tick by tick: the voice's period
// and volume once `ticks` ticks of speed 6 have run (960 frames each; the
// first, which reads row 0, at frame 960).
TEST(ModulePlayer, EffectsTickByTick) {
    struct Cell {
        int row, period, sample, effect, param;
    };
    // Expected state after `ticks` ticks. Slides skip the tick that reads the row: 1xx with 10 has
    // moved twice after 3 ticks, 428 - 20 = 408, and A03 five times after 6, 63 - 15 = 48. At
    // speed 6 row 1 is read on tick 7, so a slide there has moved twice after 9 ticks: 428 - 16 =
    // 412.
    struct Case {
        const char *name;
        std::vector<Cell> cells;
        int ticks;
        int period, volume, row;
    } cases[] = {
        {"1xx slides up each later tick", {{0, 428, 1, 0x1, 10}}, 3, 408, 63, 0},
        {"1xx stops at 113", {{0, 124, 1, 0x1, 200}}, 3, 113, 63, 0},
        {"2xx slides down", {{0, 428, 1, 0x2, 4}}, 6, 448, 63, 0},
        {"E1F repeated stops at 113", {{0, 120, 1, 0xE, 0x1F}, {1, 0, 0, 0xE, 0x1F}, {2, 0, 0, 0xE, 0x1F}}, 13, 113, 63, 2},
        {"E2F stops at 856", {{0, 856, 1, 0xE, 0x2F}}, 1, 856, 63, 0},
        {"a period off the table plays the next note not above it", {{0, 850, 1, 0, 0}}, 1, 808, 63, 0},
        {"Axy slides the volume", {{0, 428, 1, 0xA, 0x03}}, 6, 428, 48, 0},
        {"C20 then A0F to 0", {{0, 428, 1, 0xC, 0x20}, {1, 0, 0, 0xA, 0x0F}}, 12, 428, 0, 1},
        {"EA5 and EB7", {{0, 428, 1, 0xC, 0x10}, {1, 0, 0, 0xE, 0xA5}, {2, 0, 0, 0xE, 0xB7}}, 13, 428, 14, 2},
        {"EC2 cuts after two ticks", {{0, 428, 1, 0xE, 0xC2}}, 3, 428, 0, 0},
        {"ED3 delays the note three ticks", {{0, 428, 1, 0xE, 0xD3}}, 3, 0, 63, 0},
        {"ED3 then it plays", {{0, 428, 1, 0xE, 0xD3}}, 4, 428, 63, 0},
        {"3xx slides toward the note", {{0, 428, 1, 0, 0}, {1, 381, 0, 0x3, 8}}, 9, 412, 63, 1},
        {"3xx stops at the note", {{0, 428, 1, 0, 0}, {1, 381, 0, 0x3, 40}}, 9, 381, 63, 1},
        // The slide is at 412 and 404: the table periods not below are 428 and 404.
        {"E31 glissando", {{0, 428, 1, 0xE, 0x31}, {1, 381, 0, 0x3, 8}}, 9, 428, 63, 1},
        {"E31 glissando on a table period", {{0, 428, 1, 0xE, 0x31}, {1, 381, 0, 0x3, 8}}, 10, 404, 63, 1},
        {"EE1 holds the row", {{0, 428, 1, 0xE, 0xE1}}, 12, 428, 63, 0},
        {"E62 repeats twice", {{0, 428, 1, 0xE, 0x60}, {1, 0, 0, 0xE, 0x62}}, 13, 428, 63, 0},
        {"Dxy breaks to row 12 of the next position", {{0, 428, 1, 0xD, 0x12}}, 7, 428, 63, 12},
        {"F03 makes rows of three ticks", {{0, 428, 1, 0xF, 0x03}}, 4, 428, 63, 1},
        // By the ticks left in the row: 4 (mod 3 = 1) + x, 3 the note, 2 + y.
        {"0xy arpeggio: + x on the second tick", {{0, 428, 1, 0x0, 0x47}}, 2, 339, 63, 0},
        {"0xy arpeggio: the note on the third", {{0, 428, 1, 0x0, 0x47}}, 3, 428, 63, 0},
        {"0xy arpeggio: + y on the fourth", {{0, 428, 1, 0x0, 0x47}}, 4, 285, 63, 0},
    };
    for (const Case &c : cases) {
        // Both positions play pattern 0, so a break to the next position finds the same cells.
        ModuleBuilder b(1, 2);
        // The loop keeps the voice sounding through the longest case. Its volume of 64 is reported
        // as 63.
        b.Sample(1, Square(4000), 64, 0, 4000);
        for (const Cell &cell : c.cells) b.Cell(0, cell.row, 0, cell.period, cell.sample, cell.effect, cell.param);
        Player p(b.Build());
        // The extra frame makes the last counted tick run, while the next one is still 959 frames
        // away.
        p.Render(960 * c.ticks + 1);
        vlModuleInfo info = p.Info();
        EXPECT_EQ(info.voicePeriod[0], c.period) << c.name;
        EXPECT_EQ(info.voiceVolume[0], c.volume) << c.name;
        EXPECT_EQ(info.row, c.row) << c.name;
    }
}

// Vibrato and tremolo move the period and the volume around their values.
TEST(ModulePlayer, VibratoAndTremoloSwingAroundTheNote) {
    ModuleBuilder b(1);
    b.Sample(1, Square(4000), 64, 0, 4000);
    b.Cell(0, 0, 0, 428, 1, 0x4, 0x88).Cell(0, 0, 1, 428, 1, 0x7, 0x88);
    Player p(b.Build());
    // Reads row 0; the loop below then looks at the row's five remaining ticks, on which the
    // effects move.
    p.Render(961);
    // The starting values lie outside the possible range, so the first reading replaces them.
    int minP = 10000, maxP = 0, minV = 100, maxV = -1;
    for (int t = 0; t < 5; t++) {
        p.Render(960);
        vlModuleInfo i = p.Info();
        minP = std::min(minP, i.voicePeriod[0]);
        maxP = std::max(maxP, i.voicePeriod[0]);
        minV = std::min(minV, i.voiceVolume[1]);
        maxV = std::max(maxV, i.voiceVolume[1]);
    }
    EXPECT_GT(maxP, 428);
    // The largest swing is 255 * 8 >> 7 = 15, for a wave peak of 255 and depth 8, so the period
    // may reach 443.
    EXPECT_LE(maxP, 428 + (255 * 8 >> 7));
    EXPECT_LT(minV, 63);
    EXPECT_GE(minV, 0);
}

// Modules that python3 writes (media/tests/support/crafted_modules.py) for
// tremolo and vibrato with their waves, sample offsets and the E00 filter,
// with the voice fields and output samples that the effect rules give.
TEST(ModulePlayer, Python3ModulesShowWhatTheEffectRulesGive) {
    const std::string dir = picture_test::Scratch("modules");
    ASSERT_TRUE(picture_test::RunTool({"mkdir", "-p", dir}));
    ASSERT_TRUE(picture_test::RunTool(
        {picture_test::Python(), picture_test::SourceDir() + "/media/tests/support/crafted_modules.py", dir}));
    std::ifstream expect(dir + "/expect.txt");
    std::string line;
    int lines = 0;
    // Each line holds a module name, the frames to render, a field name and one or more expected
    // numbers.
    while (std::getline(expect, line)) {
        std::istringstream in(line);
        std::string name, field;
        int32_t frames = 0;
        in >> name >> frames >> field;
        // Cut to 60 characters because a line of output samples can be long.
        SCOPED_TRACE(line.substr(0, 60));
        Player p(ReadFile(dir + "/" + name));
        std::vector<int16_t> out = p.Render(frames);
        const vlModuleInfo info = p.Info();
        std::vector<int> values;
        for (int v; in >> v;) values.push_back(v);
        ASSERT_FALSE(values.empty());
        if (field == "period") {
            EXPECT_EQ(info.voicePeriod[0], values[0]);
        } else if (field == "volume") {
            EXPECT_EQ(info.voiceVolume[0], values[0]);
        } else {
            ASSERT_EQ(field, "right");
            std::vector<int> right;
            // The expected samples are the last ones of the render: 8 values after 1000 frames are
            // frames 992 to 999. There must be at least as many frames as values, or the unsigned
            // start wraps.
            for (size_t k = static_cast<size_t>(frames) - values.size(); k < static_cast<size_t>(frames); k++)
                right.push_back(out[2 * k + 1]);
            EXPECT_EQ(right, values);
        }
        lines++;
    }
    // Without this a missing or empty expect.txt would pass, as the loop would check nothing.
    EXPECT_GT(lines, 30);
}

// The game modules of tecnoballz-data: every "M.K." file opens as a module
// and plays ten seconds of sound on both sides; the XM file is no module
// and no sample file either.
TEST(ModulePlayer, TheGameModulesOfTecnoballzPlay) {
    std::vector<std::string> modules = GameModules();
    if (modules.size() != 14) GTEST_SKIP() << "tecnoballz-data is not installed";
    gAudioHooks = {};
    // The two player functions are put into the hook table before any file is opened, and the
    // table is cleared again at the end.
    gAudioHooks.InitModulePlayer = InitModulePlayer;
    gAudioHooks.RenderModuleFrames = RenderModuleFrames;
    for (const std::string &path : modules) {
        int32_t kind = 0, seekable = 0, subsongs = 0;
        void *music = nullptr;
        ASSERT_EQ(OpenMusicFile(path.c_str(), 0, &kind, &music, &seekable, &subsongs), 0) << path;
        ASSERT_EQ(kind, MUSIC_MODULE);
        std::vector<int16_t> out(480000 * 2);
        RenderModuleFrames(static_cast<vlModulePlayer *>(music), out.data(), 480000);
        // 64 bits are needed: 480000 samples of up to 32768 can add up to more than 15 thousand
        // million.
        int64_t left = 0, right = 0;
        for (size_t i = 0; i < out.size(); i += 2) {
            left += std::abs(out[i]);
            right += std::abs(out[i + 1]);
        }
        EXPECT_GT(left, 0) << path;
        EXPECT_GT(right, 0) << path;
        FreeMusic(kind, music);
    }
    std::string xm = std::string(GameModuleFolder()) + "/area1-game2.mod";
    int32_t kind = 0, seekable = 0, subsongs = 0;
    void *music = nullptr;
    EXPECT_EQ(OpenMusicFile(xm.c_str(), 0, &kind, &music, &seekable, &subsongs), ERR_OPENSOUND2);
    // The error must also carry the path of the refused file.
    EXPECT_EQ(std::string(gErrorArgString), xm);
    gAudioHooks = {};
}

// ---- A module channel -----------------------------------------------------

using ModuleChannel = SoundTest;

TEST_F(ModuleChannel, TheDeviceGetsAFreshRenderAcrossTheRingAndAStopRebuildsTheState) {
    ModuleBuilder b(2, 2);
    b.Sample(1, Square(3000), 64, 0, 3000);
    b.Sample(2, Square(500, 60), 40, 100, 400);
    // Notes every fourth row with changing periods, plus a volume slide or a vibrato, keep the
    // sound varying so that a lost or repeated block would show in the comparison.
    for (int row = 0; row < 64; row += 4) {
        b.Cell(0, row, 0, 428 - row, 1, 0xA, 0x01);
        b.Cell(1, row, 1, 300 + row, 2, 0x4, 0x34);
    }
    std::string path = Out("song.mod");
    WriteFile(path, b.Build());
    int32_t kind = 0, seekable = 0, subsongs = 0;
    void *music = nullptr;
    ASSERT_EQ(OpenMusicFile(path.c_str(), 0, &kind, &music, &seekable, &subsongs), 0);
    ASSERT_EQ(kind, MUSIC_MODULE);
    vlModulePlayer *player = static_cast<vlModulePlayer *>(music);
    // The reference: a second player over the same bytes, which stays at the top until the
    // device's output length is known.
    Player fresh(b.Build());
    ASSERT_EQ(StartAudioThread(), 0);
    vlObjectRef owner{1, nullptr};
    ASSERT_EQ(StartMusicOnChannel(MUSIC_MODULE, music, &owner, 0, 1, 64), 0);
    // The file device takes the frames as fast as they come: the stop
    // follows soon after three seconds are in.
    ASSERT_TRUE(PumpUntil([&] {
        struct stat st;
        // Three seconds of 16-bit stereo at 48000 frames, 4 bytes a frame: 576000 bytes.
        return stat(Out("default.raw").c_str(), &st) == 0 && st.st_size >= 3 * 48000 * 4;
    }, 5000));
    // While the channel plays, the query gives a real position; after the stop it gives -1.
    EXPECT_GE(ModulePosition(MUSIC_MODULE, player, 2, 0), 0);
    StopMusicOnChannel(MUSIC_MODULE, music, 0, nullptr, nullptr);
    EXPECT_EQ(ModulePosition(MUSIC_MODULE, player, 2, 0), -1);
    std::vector<uint8_t> out = ReadFile(Out("default.raw"));
    // How much the device took before the stop is not fixed, so the reference renders just as many
    // frames as the file holds.
    std::vector<int16_t> expect = fresh.Render(static_cast<int32_t>(out.size() / 4));
    ASSERT_EQ(out.size(), expect.size() * 2);
    // Byte equality over the whole file shows that no frame was lost, repeated or changed on its
    // way through the ring.
    EXPECT_EQ(memcmp(out.data(), expect.data(), out.size()), 0);
    // The stop rebuilt the state: it renders from the top again.
    vlModuleInfo info{};
    GetModuleInfo(player, &info);
    EXPECT_EQ(info.songPosition, 0);
    EXPECT_EQ(info.row, 0);
    // Period 0 means that not even the first tick has run since the rebuild.
    EXPECT_EQ(info.voicePeriod[0], 0);
    FreeMusic(kind, music);
}

}  // namespace
