// The ske reader on files written by tests/tools/ske_fixtures.py: what it
// logs and returns for good, old, damaged and hostile files, what it fills
// in, and that nothing it allocated is left once the record is freed.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "plugins/kavro/sv_array.h"
#include "plugins/kavro/tavlin_reader.h"
#include "plugins/kavro/tests/support/ske_files.h"

namespace {

using kavrotest::Fixture;
using kavrotest::Host;
using kavrotest::ReadBytes;

class Reader : public kavrotest::HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        ASSERT_FALSE(kavrotest::FixtureDir().empty()) << "python3 could not write the fixtures";
    }
    void TearDown() override
    {
        Free();
        HostTest::TearDown();
    }
    // Frees the previous result first, so a test may read file after file into the same record.
    // The return value is the reader's own: 1 for success, 0 for failure.
    int Read(const std::string &name)
    {
        Free();
        // The file's bytes are gone when this function returns, while tests go on looking at the
        // names and arrays. The record must therefore own copies of all it keeps.
        const std::string bytes = Fixture(name);
        EXPECT_FALSE(bytes.empty()) << name;
        return ReadBytes(bytes, &t_, &list_);
    }
    // May be called on an empty record and twice in a row, which the tests and TearDown rely on.
    // This works because freeing leaves the record zeroed.
    void Free()
    {
        FreeTavlinRecord(&t_);
        FreeTextureList(&list_);
    }
    // Zeroed from the start, since the first Read frees the record before anything has been read
    // into it.
    Tavlin t_ = {};
    TavlinTextureList list_ = {};
};

const char kAnimsEnd[] = "Processing V2_ANIMS\r\nProcessing V2_END\r\n";

// One row for both tables. The meaning of log differs between them: the whole expected log in
// kCases, but only the path of the rejected field in kBadValues.
struct Case {
    const char *file;
    int result;
    const char *log;
};

// Every file's result and its whole log.
const Case kCases[] = {
    {"v2.ske", 1, kAnimsEnd},
    {"v3_noflags.ske", 1, kAnimsEnd},
    {"v3_negative_scale.ske", 1, kAnimsEnd},
    {"bad_zero_byte.ske", 0, "Bad header or file version: 3"},
    {"bad_magic.ske", 0, "Bad header or file version: 3"},
    {"bad_version.ske", 0, "Bad header or file version: 1"},
    {"short.ske", 0, "Bad header or file version: 0"},
    {"size_plus_one.ske", 0,
     "Processing V2_SKINS\r\nChunk size verification error. Size = 29, Requested Size = 30\r\n"},
    // A skin that does not fit in its chunk is not allocated.
    {"size_minus_one.ske", 0, "Processing V2_SKINS\r\nFailed SV_RESIZE on pTavlin->skins\r\n"},
    {"no_end.ske", 0, "Processing V2_ANIMS\r\n"},
    {"name32.ske", 1, kAnimsEnd},
    {"name33.ske", 0, "Processing V2_ANIMS\r\nError reading animation name\r\n"},
    {"name0.ske", 0, "Processing V2_ANIMS\r\nError reading animation name\r\n"},
    {"name_unterminated.ske", 0, "Processing V2_ANIMS\r\nError reading animation name\r\n"},
    {"names_v1.ske", 1, "Processing V2_NAMES\r\nProcessing V2_END\r\n"},
    {"internal_chunks.ske", 1,
     "Processing internal struct\r\nProcessing internal struct\r\nProcessing internal struct\r\n"
     "Processing V2_END\r\n"},
    {"anims_v1.ske", 1, kAnimsEnd},
    {"textures_v1.ske", 1, "Processing V2_TEXTURES\r\nProcessing V2_END\r\n"},
    {"textures_v3.ske", 0, "Processing V2_TEXTURES\r\nBad TEXTURES_VER: 3\r\n"},
    {"anims_v0.ske", 0, "Processing V2_ANIMS\r\nBad ANIMS_VER: 0\r\n"},
    {"anims_v5.ske", 0, "Processing V2_ANIMS\r\nBad ANIMS_VER: 5\r\n"},
    {"skins_v3.ske", 0, "Processing V2_SKINS\r\nBad SKINS_VER: 3\r\n"},
    {"names_v4.ske", 0, "Processing V2_NAMES\r\nBad NAMES_VER: 4\r\n"},
    {"events_v3.ske", 0, "Processing V2_EVENTS\r\nBad EVENTS_VER: 3\r\n"},
    {"aabbs_v2.ske", 0, "Processing V2_AABBS\r\nBad AABBS_VER: 2\r\n"},
    // Counts beyond the bytes left get the array's resize line.
    {"huge_files.ske", 0, "Processing V2_TEXTURES\r\nFailed SV_RESIZE on pTex->files\r\n"},
    {"huge_textures.ske", 0, "Processing V2_TEXTURES\r\nFailed SV_RESIZE on pTavlin->textures\r\n"},
    {"huge_anims.ske", 0, "Processing V2_ANIMS\r\nFailed SV_RESIZE on pTavlin->anims\r\n"},
    {"huge_keyframes.ske", 0, "Processing V2_ANIMS\r\nFailed SV_RESIZE on pTavlin->anims[i].keyframes\r\n"},
    {"huge_pins.ske", 0, "Processing V2_ANIMS\r\nFailed SV_RESIZE on pTavlin->anims[i].keyframes[j].pins\r\n"},
    {"huge_skins.ske", 0, "Processing V2_SKINS\r\nFailed SV_RESIZE on pTavlin->skins\r\n"},
    {"huge_pin_names.ske", 0, "Processing V2_NAMES\r\nFailed SV_RESIZE on pTavlin->namePins\r\n"},
    {"huge_event_names.ske", 0, "Processing V2_NAMES\r\nFailed SV_RESIZE on pTavlin->nameEvents\r\n"},
    {"huge_box_names.ske", 0, "Processing V2_NAMES\r\nFailed SV_RESIZE on pTavlin->nameAabb\r\n"},
    {"huge_events.ske", 0, "Processing V2_EVENTS\r\nFailed SV_RESIZE on pTavlin->events\r\n"},
    {"huge_aabbs.ske", 0, "Processing V2_AABBS\r\nFailed SV_RESIZE on pTavlin->aabbs\r\n"},
};

// Files that read to the end but hold a value no later step can use: the
// field is named after the last chunk line.
const Case kBadValues[] = {
    {"bad_parent.ske", 0, "anims[0].keyframes[0].pins[1].parent"},
    {"bad_parent_low.ske", 0, "anims[0].keyframes[0].pins[1].parent"},
    {"self_parent.ske", 0, "anims[0].keyframes[0].pins[2].parent"},
    {"cycle.ske", 0, "anims[0].keyframes[0].pins[1].parent"},
    {"bad_skin.ske", 0, "anims[0].keyframes[0].pins[1].skin"},
    {"bad_skin_texture.ske", 0, "skins[0].texture"},
    {"bad_texture_file.ske", 0, "textures[1].image"},
    {"bad_first_event.ske", 0, "anims[0].keyframes[1].firstEvent"},
    {"bad_event_count.ske", 0, "anims[0].keyframes[1].eventCount"},
    {"negative_first_event.ske", 0, "anims[0].keyframes[0].firstEvent"},
    {"nan_speed.ske", 0, "anims[0].speed"},
    {"nan_angle.ske", 0, "anims[0].keyframes[0].pins[1].angle"},
    {"inf_length.ske", 0, "anims[0].keyframes[0].pins[1].length"},
    {"nan_size.ske", 0, "anims[0].keyframes[0].pins[0].size"},
    {"inf_skin_scale.ske", 0, "skins[0].scaleX"},
    {"time_base_zero.ske", 0, "timeBase"},
    {"unit_scale_zero.ske", 0, "unitScale"},
};

// The table pins down several limits. A chunk must be used up exactly: 29 bytes read against a
// declared 30 is an error. Counts are checked against the bytes left before anything is allocated,
// so a huge count ends in the resize line. An animation name takes at most 32 bytes with its
// terminator and cannot be empty.
TEST_F(Reader, EachFileGivesItsResultAndLines)
{
    for (const Case &c : kCases) {
        EXPECT_EQ(Read(c.file), c.result) << c.file;
        // The logs are compared whole, so an extra line, a missing one or one left from the file
        // before would fail the row.
        EXPECT_EQ(Host().log, c.log) << c.file;
        // Failed reads are freed too: the record may already hold arrays from the chunks before
        // the error, and releasing them is up to the caller.
        Free();
        EXPECT_EQ(Host().liveBlocks, 0) << c.file;
    }
}

TEST_F(Reader, AValueNoStepCanUseIsNamedByItsPath)
{
    for (const Case &c : kBadValues) {
        // All of these files are well formed as far as sizes and chunks go, so the failure comes
        // from the value alone.
        EXPECT_EQ(Read(c.file), 0) << c.file;
        const std::string &log = Host().log;
        const std::string line = std::string("Bad value in ") + c.log + "\r\n";
        // Ends the test when the log is shorter than the expected line. The subtraction below
        // would otherwise wrap around, as sizes are unsigned.
        ASSERT_GE(log.size(), line.size()) << c.file;
        EXPECT_EQ(log.substr(log.size() - line.size()), line) << c.file << "\n" << log;
        // The end chunk has been logged, so the values are checked after the whole file is read.
        // An index can then be tested against a table whose chunk comes later in the file, such as
        // the skins that follow the animations.
        EXPECT_NE(log.find("Processing V2_END\r\n"), std::string::npos) << c.file;
        Free();
        EXPECT_EQ(Host().liveBlocks, 0) << c.file;
    }
}

TEST_F(Reader, TheWalkerFileFillsEveryRecord)
{
    ASSERT_EQ(Read("walker.ske"), 1) << Host().log;
    // Seven chunks, each logged once in file order. Changing this fixture also affects the play
    // tests, which take their numbers from the same file.
    EXPECT_EQ(Host().log,
              "Processing V2_TEXTURES\r\nProcessing V2_ANIMS\r\nProcessing V2_SKINS\r\nProcessing V2_NAMES\r\n"
              "Processing V2_EVENTS\r\nProcessing V2_AABBS\r\nProcessing V2_END\r\n");
    // Durations are counted in this unit: a keyframe of 600 lasts 600 / 1200, half a second.
    EXPECT_EQ(t_.timeBase, 1200u);
    EXPECT_EQ(t_.unitScale, 1);
    // Two textures are cut from one picture, so the file list has one entry and both textures
    // refer to index 0.
    ASSERT_EQ(list_.count, 1u);
    EXPECT_STREQ(list_.files[0].name, "skin.png");
    ASSERT_EQ(t_.textureCount, 2u);
    EXPECT_EQ(t_.textures[1].file, 0u);
    EXPECT_EQ(t_.textures[1].y, 32);
    EXPECT_EQ(t_.textures[1].w, 32);
    ASSERT_EQ(t_.animCount, 2u);
    EXPECT_STREQ(t_.anims[1].name, "Wave");
    EXPECT_EQ(t_.anims[1].speed, 2.0f);
    ASSERT_EQ(t_.anims[0].keyframeCount, 4u);
    const TavlinKeyframe &k2 = t_.anims[0].keyframes[2];
    EXPECT_EQ(k2.duration, 600u);
    // A keyframe names its events as a range: first 1 and count 2 mean events 1 and 2 of the
    // shared table, which holds three.
    EXPECT_EQ(k2.firstEvent, 1);
    EXPECT_EQ(k2.eventCount, 2u);
    ASSERT_EQ(k2.pinCount, 3u);
    EXPECT_EQ(k2.pins[2].angle, 1.0f);
    EXPECT_EQ(k2.pins[2].length, 32.0f);
    EXPECT_EQ(k2.pins[2].parent, 1);
    EXPECT_EQ(k2.pins[2].skin, 1);
    EXPECT_EQ(k2.pins[2].id, 2u);
    ASSERT_EQ(t_.skinCount, 2u);
    EXPECT_EQ(t_.skins[0].layer, 0);
    EXPECT_EQ(t_.skins[1].layer, -1);  // 9 is above 8
    ASSERT_EQ(t_.namePinCount, 3u);
    EXPECT_STREQ(t_.namePins[2].text, "arm");
    ASSERT_EQ(t_.nameEventCount, 2u);
    EXPECT_STREQ(t_.nameEvents[1].text, "land");
    ASSERT_EQ(t_.nameAabbCount, 1u);
    ASSERT_EQ(t_.eventCount, 3u);
    EXPECT_EQ(t_.events[0].types, 9u);
    float f;
    // Event values are kept as raw 32-bit words whatever their type. Copying the bytes reads the
    // float without breaking the aliasing rules; the second word is used directly as the integer
    // 7.
    memcpy(&f, &t_.events[0].values[0], sizeof f);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(t_.events[0].values[1], 7u);
    ASSERT_EQ(t_.aabbCount, 1u);
    EXPECT_EQ(t_.aabbs[0].box[2], 10.0f);
    EXPECT_EQ(t_.aabbs[0].words[1], 2u);
}

TEST_F(Reader, OldVersionsAndFlagsTakeTheirDefaults)
{
    ASSERT_EQ(Read("v2.ske"), 1);
    // Neither this file nor the next one supplies a unit scale, so both get the default of 150.
    EXPECT_EQ(t_.unitScale, 150);
    ASSERT_EQ(Read("v3_noflags.ske"), 1);
    EXPECT_EQ(t_.unitScale, 150);
    ASSERT_EQ(Read("v3_negative_scale.ske"), 1);
    // The reader keeps the sign as stored. The reciprocal is only taken when an instance is bound
    // to the skeleton.
    EXPECT_EQ(t_.unitScale, -2);
    // ANIMS_VER 1: no events, extra -1, ids are the pins' indices.
    ASSERT_EQ(Read("anims_v1.ske"), 1);
    const TavlinKeyframe &k = t_.anims[0].keyframes[0];
    EXPECT_EQ(k.firstEvent, -1);
    EXPECT_EQ(k.eventCount, 0u);
    EXPECT_EQ(k.duration, 300u);
    ASSERT_EQ(k.pinCount, 2u);
    EXPECT_EQ(k.pins[1].extra, -1);
    // This version has no ids in the file, so each pin is numbered by its place, and lookups by id
    // still work.
    EXPECT_EQ(k.pins[1].id, 1u);
    EXPECT_EQ(k.pins[1].length, 2.0f);
    // TEXTURES_VER 1: no colour keys.
    ASSERT_EQ(Read("textures_v1.ske"), 1);
    ASSERT_EQ(list_.count, 2u);
    EXPECT_EQ(list_.files[1].colorKey, 0u);
    EXPECT_EQ(list_.files[1].index, 1u);
    EXPECT_EQ(t_.textures[0].h, 4);
    // NAMES_VER 1 skips 4k bytes after each pin name.
    ASSERT_EQ(Read("names_v1.ske"), 1);
    ASSERT_EQ(t_.namePinCount, 3u);
    // The gaps grow with the index: 0, 4 and 8 bytes. A wrong skip after either of the first two
    // names would put the reader out of step, and the third would not read as "ccc".
    EXPECT_STREQ(t_.namePins[2].text, "ccc");
    ASSERT_EQ(Read("name32.ske"), 1);
    // The longest name allowed: 31 characters and the terminator fill the 32 bytes.
    EXPECT_EQ(std::string(t_.anims[0].name), std::string(31, 'n'));
}

TEST_F(Reader, ARepeatedChunkReplacesTheFirstWithoutLeaking)
{
    // The second animation chunk wins outright: one animation is left, with the later name and
    // lengths, and nothing is merged. The blocks of the first must be freed at that point, as no
    // pointer to them remains afterwards.
    ASSERT_EQ(Read("repeated_anims.ske"), 1);
    ASSERT_EQ(t_.animCount, 1u);
    EXPECT_STREQ(t_.anims[0].name, "last");
    ASSERT_EQ(t_.anims[0].keyframeCount, 1u);
    EXPECT_EQ(t_.anims[0].keyframes[0].pins[1].length, 5.0f);
    ASSERT_EQ(Read("repeated_keyframes.ske"), 1);
    ASSERT_EQ(t_.animCount, 2u);
    EXPECT_EQ(t_.anims[0].keyframeCount, 2u);
    // The two animations have different keyframe counts, 2 and 4, and every keyframe of the longer
    // one must have its own pin.
    EXPECT_EQ(t_.anims[1].keyframeCount, 4u);
    for (uint32_t k = 0; k < 4; k++)
        EXPECT_EQ(t_.anims[1].keyframes[k].pinCount, 1u);
    Free();
    EXPECT_EQ(Host().liveBlocks, 0);
}

TEST_F(Reader, EveryCutOfAGoodFileFailsAndFreesEverything)
{
    const std::string whole = Fixture("walker.ske");
    ASSERT_FALSE(whole.empty());
    // (The size field of V2_END is not read.)
    for (size_t n = 0; n + 4 < whole.size(); n++) {
        Free();
        EXPECT_EQ(ReadBytes(whole.substr(0, n), &t_, &list_), 0) << n;
        Free();
        // Stops at the first leak, because a block left over here would still be counted for every
        // later length.
        ASSERT_EQ(Host().liveBlocks, 0) << n;
    }
    // And with the allocator failing at each of the whole file's
    // allocations in turn.
    for (int64_t ok = 0;; ok++) {
        Host().failAfter = ok;
        const int result = ReadBytes(whole, &t_, &list_);
        // Failing is switched off again before the record is freed, so the clean-up and the next
        // turn start with a working allocator.
        Host().failAfter = -1;
        Free();
        ASSERT_EQ(Host().liveBlocks, 0) << ok;
        if (result == 1)
            break;
        // Whichever allocation fails, the log must name it with a resize line, so running out of
        // memory is reported in the same way as a count that is too large.
        EXPECT_NE(Host().log.find("Failed SV_RESIZE on "), std::string::npos) << ok << Host().log;
        // Bounds the loop in case the read never succeeds.
        ASSERT_LT(ok, 100);
    }
}

TEST_F(Reader, AFreedRecordIsZero)
{
    ASSERT_EQ(Read("walker.ske"), 1);
    Free();
    const Tavlin zero = {};
    // Compares raw bytes, so every pointer and count must be back at zero. That is what allows the
    // second Free in TearDown.
    EXPECT_EQ(memcmp(&t_, &zero, sizeof zero), 0);
    // A missing stream and a missing record are both ordinary failures that return 0.
    EXPECT_EQ(ReadTavlinFile(&t_, &list_, nullptr), 0);
    EXPECT_EQ(ReadTavlinFile(nullptr, &list_, nullptr), 0);
}

}  // namespace
