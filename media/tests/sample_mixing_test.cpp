// Reading samples into other layouts, mixing samples into a new one and
// splicing one sample into another.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "media/sound/sample_data.h"
#include "media/sound/sample_mixing.h"
#include "platform/linux/memory.h"

namespace {

// Builds small samples in memory and checks the exact values that reading, mixing and splicing
// produce, along with the error codes for bad arguments. This helper copies the bytes into an
// allocated block and makes it a sample; the tests free only the sample, which has the block from
// then on. Frame counts follow from the format, so 8 bytes of 16-bit stereo are 2 frames. The
// mixing and splicing tests also show who frees each result.
vlSampleData *Make(const std::vector<uint8_t> &bytes, int32_t code, int32_t rate, bool bigEndian = false) {
    uint8_t *block = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(bytes.size()), 0));
    memcpy(block, bytes.data(), bytes.size());
    vlPcmFormat f;
    PcmFormatOfCode(code, bigEndian, &f);
    vlSampleData *d = nullptr;
    NewSampleData(block, static_cast<int64_t>(bytes.size()) / f.bytesPerFrame, rate, &f, &d);
    return d;
}

// Reads the frames as 16-bit words in memory order, channels interleaved, so it suits only 16-bit
// samples in native byte order.
std::vector<int16_t> Words(const vlSampleData *d) {
    std::vector<int16_t> v(static_cast<size_t>(d->frameCount * d->format.channels));
    memcpy(v.data(), d->frames, v.size() * 2);
    return v;
}

TEST(ReadSampleFrames, ValuesConvertBetweenLayoutsAndChannels) {
    vlSampleData *u8 = Make({0, 128, 255}, PCM_MONO_U8, 8000);
    std::vector<int16_t> w(3);
    ASSERT_EQ(ReadSampleFrames(u8, w.data(), 3, PCM_MONO_S16, {}), 0);
    // Unsigned bytes are centred on 128 and scaled by 256: 255 becomes 127 x 256 = 32512, not the
    // full 32767.
    EXPECT_EQ(w, (std::vector<int16_t>{-32768, 0, 32512}));
    std::vector<uint8_t> b(6);
    ASSERT_EQ(ReadSampleFrames(u8, b.data(), 3, PCM_STEREO_S8, {}), 0);
    // The mono value goes to both sides, and 128, the unsigned silence, becomes 0.
    EXPECT_EQ(b, (std::vector<uint8_t>{0x80, 0x80, 0, 0, 127, 127}));
    // A stereo source gives its left side to a mono target; big-endian
    // words are read as their values.
    vlSampleData *be = Make({0x01, 0x00, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x02}, PCM_STEREO_S16, 8000, true);
    std::vector<uint8_t> mono(2);
    ASSERT_EQ(ReadSampleFrames(be, mono.data(), 2, PCM_MONO_U8, {}), 0);
    // The left words are 0x0100 = 256 and 0x8000 = -32768. Their high bytes are 1 and -128, so
    // with the 128 offset they give 129 and 0; the right words have no effect.
    EXPECT_EQ(mono, (std::vector<uint8_t>{128 + 1, 0}));
    FreeSampleData(u8);
    FreeSampleData(be);
}

TEST(ReadSampleFrames, OffsetsRangesLoopsAndTheirErrors) {
    vlSampleData *d = Make({10, 20, 30, 40}, PCM_MONO_U8, 8000);
    // The options are a loop flag, an offset and a range whose end is exclusive, where an end of 0
    // means the end of the sample. The offset counts from the range's start: 6 in a range of 4
    // frames wraps to 2, so the first row begins with 30. Without looping, frames past the end are
    // 128, the silence of unsigned bytes.
    struct Case {
        vlSampleReadOptions o;
        int64_t frames;
        vlErrorCode error;
        std::vector<uint8_t> out;
    } cases[] = {
        {{1, 6, 0, 0}, 6, 0, {30, 40, 10, 20, 30, 40}},       // an offset past the range wraps
        {{0, 6, 0, 0}, 3, 0, {128, 128, 128}},                // or is silence
        {{0, 1, 0, 0}, 5, 0, {20, 30, 40, 128, 128}},
        {{1, 0, 1, 3}, 5, 0, {20, 30, 20, 30, 20}},           // the range 1..3
        {{1, -1, 0, 0}, 1, ERR_SMPRANGE, {}},
        {{1, 0, -1, 0}, 1, ERR_SMPRANGE, {}},
        {{1, 0, 3, 2}, 1, ERR_SMPRANGE, {}},
        {{1, 0, 0, 5}, 1, ERR_SMPRANGE, {}},
        {{1, 0, 4, 0}, 1, ERR_SMPRANGE, {}},                  // start at the end
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> out(static_cast<size_t>(c.frames));
        ASSERT_EQ(ReadSampleFrames(d, out.data(), c.frames, PCM_MONO_U8, c.o), c.error) << c.o.offset << " " << c.o.start;
        if (!c.error) {
            EXPECT_EQ(out, c.out) << c.o.offset << " " << c.o.start << " " << c.o.end;
        }
    }
    FreeSampleData(d);
}

TEST(MixSamples, SourcesStartAtTheirThresholdAndSumClampedAt24Bits) {
    // One second at 22050 mixed at 44100 from output frame 22050.
    std::vector<uint8_t> bytes(22050 * 2);
    for (size_t k = 0; k < 22050; k++) {
        // A ramp from -10000 to 9900 that repeats every 200 frames. It starts far from 0, so the
        // first mixed frame stands out from the silence before the threshold.
        int16_t v = static_cast<int16_t>((k % 200) * 100 - 10000);
        memcpy(bytes.data() + 2 * k, &v, 2);
    }
    vlSampleData *src = Make(bytes, PCM_MONO_S16, 22050);
    // The pitch 0 plays the sample at its own rate, here 22050 / 44100 = half a source frame per
    // output frame.
    vlMixSource s{src, 0};
    s.threshold = 22050;
    vlSampleData *out = nullptr;
    ASSERT_EQ(MixSamples(&s, 1, 88200, 44100, SAMPLEFMT_STEREO16, &out), 0);
    ASSERT_EQ(out->frameCount, 88200);
    EXPECT_EQ(out->pcmCode, PCM_STEREO_S16);
    std::vector<int16_t> w = Words(out);
    for (size_t j = 0; j < 22050; j++) ASSERT_EQ(w[2 * j], 0) << j;
    // Each source frame twice (step 0.5), on both sides, and again from
    // its start after its end (it loops).
    for (size_t j = 22050; j < 88200; j++) {
        // Output frames 22050 and 22051 both take source frame 0 (-10000), and 22052 takes frame 1
        // (-9900). At 66150 the source has been used up and starts again at -10000.
        int16_t expect = static_cast<int16_t>(((((j - 22050) / 2) % 22050) % 200) * 100 - 10000);
        ASSERT_EQ(w[2 * j], expect) << j;
        ASSERT_EQ(w[2 * j + 1], expect) << j;
    }
    FreeSampleData(out);
    // Two loud sources clamp; a scale halves; mono output sums both sides.
    std::vector<uint8_t> loud(100 * 2);
    for (size_t k = 0; k < 100; k++) {
        int16_t v = 30000;
        memcpy(loud.data() + 2 * k, &v, 2);
    }
    vlSampleData *l = Make(loud, PCM_MONO_S16, 8000);
    vlMixSource two[2] = {{l, 0}, {l, 0}};
    ASSERT_EQ(MixSamples(two, 2, 10, 8000, SAMPLEFMT_STEREO16, &out), 0);
    // The sum 30000 + 30000 = 60000 is beyond 16 bits and is held at 32767 instead of wrapping to
    // a negative value.
    EXPECT_EQ(Words(out)[0], 32767);
    FreeSampleData(out);
    // A negative scale inverts the source, so the two add up to 30000 - 15000 = 15000.
    two[1].scale = -0.5;
    ASSERT_EQ(MixSamples(two, 2, 10, 8000, SAMPLEFMT_MONO16, &out), 0);
    EXPECT_EQ(Words(out)[0], 15000);  // (L + R) >> 9 of (30000 - 15000) x 256 per side
    FreeSampleData(out);
    ASSERT_EQ(MixSamples(two, 1, 10, 8000, SAMPLEFMT_MONO8, &out), 0);
    EXPECT_EQ(out->pcmCode, PCM_MONO_U8);
    // Only the first source is mixed here, at full scale. Both sides together hold 30000 x 512,
    // which shifted right by 17 gives 117, and the offset makes it 245.
    EXPECT_EQ(out->frames[0], static_cast<uint8_t>(((30000 * 512) >> 17) + 128));
    FreeSampleData(out);
    FreeSampleData(l);
    FreeSampleData(src);
}

TEST(MixSamples, LoopsWrapByTheRemainderAndOneShotsEnd) {
    vlSampleData *d = Make({0x80 + 1, 0x80 + 2, 0x80 + 3}, PCM_MONO_U8, 1000);
    vlMixSource s{d, 7000};  // step 7: 0, 7, 14 ... wrap to 0, 1, 2
    vlSampleData *out = nullptr;
    ASSERT_EQ(MixSamples(&s, 1, 4, 1000, SAMPLEFMT_STEREO8, &out), 0);
    std::vector<int8_t> got(8);
    memcpy(got.data(), out->frames, 8);
    // The 8-bit output is unsigned around 0x80; flipping the top bit turns 0x81 into 1, so the
    // list below can use signed values.
    for (int8_t &v : got) v = static_cast<int8_t>(static_cast<uint8_t>(v) ^ 0x80);
    // Offsets 0, 7, then 1 + 7 = 8 and 2 + 7 = 9: the offset wraps by the
    // remainder, indices 0, 1, 2, 0.
    EXPECT_EQ(got, (std::vector<int8_t>{1, 1, 2, 2, 3, 3, 1, 1}));
    FreeSampleData(out);
    // With a pitch equal to the output rate the step is 1, so the three source frames are used up
    // after output frame 2 and silence must follow.
    s.loop = 0;
    s.pitch = 1000;
    ASSERT_EQ(MixSamples(&s, 1, 5, 1000, SAMPLEFMT_MONO8, &out), 0);
    EXPECT_EQ(out->frames[2], 0x80 + 3 * 2 / 2);  // (L + R) >> 17 of 3 x 65536 on both sides
    EXPECT_EQ(out->frames[3], 0x80);
    FreeSampleData(out);
    // Offsets and steps far past any sample wrap without overflowing.
    vlMixSource far{d, 1e300, 1e250};
    ASSERT_EQ(MixSamples(&far, 1, 4, 1000, SAMPLEFMT_MONO8, &out), 0);
    FreeSampleData(out);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // Each row spoils one value of an otherwise valid call, so the code can be tied to that
    // argument. A pitch of 0.5 is refused although 0 is accepted above, and an infinite pitch is
    // refused although 1e300 passes.
    struct Bad {
        double pitch, offset, scale;
        int64_t frames;
        int32_t outPitch, format;
        vlErrorCode error;
    } bad[] = {
        {nan, 0, 1, 4, 1000, 0, ERR_WRONGUSAGE}, {inf, 0, 1, 4, 1000, 0, ERR_WRONGUSAGE},
        {0.5, 0, 1, 4, 1000, 0, ERR_WRONGUSAGE}, {1000, nan, 1, 4, 1000, 0, ERR_WRONGUSAGE},
        {1000, 0, inf, 4, 1000, 0, ERR_WRONGUSAGE}, {1000, -1, 1, 4, 1000, 0, ERR_SMPRANGE},
        {1000, 0, 1, 0, 1000, 0, ERR_WRONGUSAGE}, {1000, 0, 1, 4, 255, 0, ERR_LOWFREQ},
        {1000, 0, 1, 4, 1000, 4, ERR_WRONGUSAGE}, {1000, 0, 1, int64_t{1} << 31, 1000, 0, ERR_MEM},
    };
    for (const Bad &b : bad) {
        vlMixSource m{d, b.pitch, b.offset};
        m.scale = b.scale;
        EXPECT_EQ(MixSamples(&m, 1, b.frames, b.outPitch, b.format, &out), b.error) << b.pitch << " " << b.offset;
    }
    FreeSampleData(d);
}

TEST(SpliceSampleFrames, InsertedFramesComeAtTheirPosition) {
    std::vector<uint8_t> thousand(1000), hundred(100);
    // These values stay below 100 and the inserted ones are 200 or more, so a byte shows which
    // sample it came from.
    for (size_t i = 0; i < 1000; i++) thousand[i] = static_cast<uint8_t>(i % 100);
    for (size_t i = 0; i < 100; i++) hundred[i] = static_cast<uint8_t>(200 + i % 50);
    vlSampleData *d = Make(thousand, PCM_MONO_U8, 8000), *s = Make(hundred, PCM_MONO_U8, 8000);
    uint8_t *block = nullptr;
    int64_t frames = 0;
    // A frame count of 0 inserts the whole source: 1000 + 100 = 1100 frames. The result is a new
    // block, and the target sample changes only when that block is handed to it.
    ASSERT_EQ(SpliceSampleFrames(d, s, 0, 0, {}, &block, &frames), 0);
    EXPECT_EQ(frames, 1100);
    EXPECT_EQ(memcmp(block, hundred.data(), 100), 0);
    EXPECT_EQ(memcmp(block + 100, thousand.data(), 1000), 0);
    // The sample takes the block over, so it is not freed here; the block of the second splice is
    // not handed on and must be freed by the test.
    ReplaceSampleData(d, block, frames, d->rate);
    EXPECT_EQ(d->frameCount, 1100);
    // Past the end: appended; a frame count below the source's: that many.
    ASSERT_EQ(SpliceSampleFrames(d, s, 5000, 10, {}, &block, &frames), 0);
    EXPECT_EQ(frames, 1110);
    // The position 5000 is beyond the 1100 frames, so the 10 frames land at 1100 with no gap
    // before them.
    EXPECT_EQ(memcmp(block + 1100, hundred.data(), 10), 0);
    FreeMemory(block);
    FreeSampleData(d);
    FreeSampleData(s);
}

}  // namespace
