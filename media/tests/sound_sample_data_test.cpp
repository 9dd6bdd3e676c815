// Sample data records: PCM codes, the conversion of script data, copies
// and replacements.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "media/sound/sample_data.h"
#include "platform/linux/memory.h"

namespace {

// Copies the bytes into memory from AllocMemory. The tests hand such a block to the sample data
// calls and don't free it themselves; FreeSampleData on the record is the only release that
// follows.
uint8_t *Block(const std::vector<uint8_t> &bytes) {
    uint8_t *b = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(bytes.size()), 0));
    memcpy(b, bytes.data(), bytes.size());
    return b;
}

TEST(SampleData, PcmCodesFrameSizesAndTheRuleFromADescriptor) {
    const int32_t sizes[] = {1, 2, 1, 2, 2, 4};
    // The loop index is the PCM code itself, so the table must stay in code order. Each code goes
    // to a format and back, which catches two codes that share one description.
    for (int32_t code = 0; code < 6; code++) {
        EXPECT_EQ(GetPcmFrameSize(code), sizes[code]);
        vlPcmFormat f;
        ASSERT_TRUE(PcmFormatOfCode(code, false, &f));
        EXPECT_EQ(PcmCodeOf(&f), code);
        EXPECT_EQ(f.bytesPerFrame, sizes[code]);
    }
    EXPECT_EQ(GetPcmFrameSize(6), 0);
    EXPECT_EQ(GetPcmFrameSize(-1), 0);
    // Three-byte samples match none of the six codes, so the lookup gives -1 rather than a near
    // fit.
    vlPcmFormat f24 = {24, 3, 1, PCM_FLAG_SIGNED};
    EXPECT_EQ(PcmCodeOf(&f24), -1);
    EXPECT_TRUE(IsModuleKind(MUSIC_MODULE));
    EXPECT_FALSE(IsModuleKind(MUSIC_STREAM));
}

TEST(SampleData, ScriptDataIsStoredUnsignedForBytesAndAsGivenForWords) {
    // Signed bytes become unsigned by flipping the top bit: 0xFF (-1) becomes 127 and 0 becomes
    // 128. Words keep their bytes and their signed flag. The count is in frames, so four stereo
    // bytes make 2.
    struct Case {
        int32_t code;
        std::vector<uint8_t> in, out;
        int64_t frames;
        int32_t storedCode, flags;
    } cases[] = {
        {PCM_MONO_S8, {0, 127, 0x80, 0xFF}, {128, 255, 0, 127}, 4, PCM_MONO_U8, 0},
        {PCM_STEREO_S8, {0, 1, 2, 3}, {0x80, 0x81, 0x82, 0x83}, 2, PCM_STEREO_U8, 0},
        {PCM_STEREO_S16, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}, 2, PCM_STEREO_S16, PCM_FLAG_SIGNED},
        {PCM_MONO_S16, {1, 2}, {1, 2}, 1, PCM_MONO_S16, PCM_FLAG_SIGNED},
    };
    for (const Case &c : cases) {
        uint8_t *block = Block(c.in);
        vlSampleData *d = nullptr;
        int32_t code = -1;
        ASSERT_EQ(NewSampleDataFromPcm(block, c.frames, 8000, c.code, &d, &code), 0);
        EXPECT_EQ(code, c.storedCode);
        EXPECT_EQ(d->pcmCode, c.storedCode);
        EXPECT_EQ(d->flags, c.flags);
        EXPECT_EQ(d->frameCount, c.frames);
        EXPECT_EQ(std::vector<uint8_t>(d->frames, d->frames + c.in.size()), c.out);
        FreeSampleData(d);
    }
    uint8_t byte = 0;
    vlSampleData *d = nullptr;
    EXPECT_NE(NewSampleDataFromPcm(&byte, 1, 8000, PCM_MONO_U8, &d, nullptr), 0);  // not a script format
}

// The flip of a block that ends right before a page the process may not
// touch, at every alignment.
TEST(SampleData, UnalignedBlocksEndingAtAGuardPageAreFlippedByteByByte) {
    long page = sysconf(_SC_PAGESIZE);
    uint8_t *area = static_cast<uint8_t *>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(area, MAP_FAILED);
    // With the second page closed, a read or write even one byte past the block faults instead of
    // passing unnoticed.
    ASSERT_EQ(mprotect(area + page, page, PROT_NONE), 0);
    for (int64_t count : {1, 3, 7, 9, 17, 100}) {
        // The end is fixed at the page boundary, so the count sets the start's alignment: 3 bytes
        // start 5 past a multiple of 8, 7 bytes start 1 past.
        uint8_t *at = area + page - count;
        for (int64_t i = 0; i < count; i++) at[i] = static_cast<uint8_t>(i);
        FlipSignedBytes(at, at, count);
        for (int64_t i = 0; i < count; i++) ASSERT_EQ(at[i], static_cast<uint8_t>(i ^ 0x80)) << count;
    }
    uint8_t *three = area + page - 3;
    // The length is explicit because the first byte is zero, which would end a string copy at
    // once.
    memcpy(three, "\x00\x7f\x80", 3);
    FlipSignedBytes(three, three, 3);
    EXPECT_EQ(three[0], 0x80);
    EXPECT_EQ(three[2], 0x00);
    munmap(area, 2 * page);
}

TEST(SampleData, CopiesOwnTheirFramesAndReplacementsKeepTheFormat) {
    vlPcmFormat f;
    ASSERT_TRUE(PcmFormatOfCode(PCM_MONO_S16, true, &f));
    vlSampleData *d = nullptr;
    // Two mono frames of 16 bits take the block's four bytes, the length compared below.
    ASSERT_EQ(NewSampleData(Block({1, 2, 3, 4}), 2, 22050, &f, &d), 0);
    EXPECT_TRUE(IsSampleDataBigEndian(d));
    vlSampleData *copy = nullptr;
    ASSERT_EQ(CopySampleData(d, &copy), 0);
    EXPECT_NE(copy->frames, d->frames);
    EXPECT_EQ(memcmp(copy->frames, d->frames, 4), 0);
    EXPECT_EQ(copy->pcmCode, PCM_MONO_S16);
    // The replacement passes no format, so its two bytes count as one 16-bit frame and the
    // big-endian flag must survive.
    EXPECT_EQ(ReplaceSampleData(copy, Block({9, 9}), 1, 11025), 0);
    EXPECT_EQ(copy->frameCount, 1);
    EXPECT_EQ(copy->rate, 11025);
    EXPECT_EQ(copy->format.flags, f.flags);
    EXPECT_EQ(GetSampleDataBuffer(copy), copy->frames);
    FreeSampleData(copy);
    FreeSampleData(d);
    FreeSampleData(nullptr);
    // 2^40 frames of 4 bytes make 2^42 bytes, far beyond a 32-bit size, and are refused with -1,
    // as a negative count is.
    EXPECT_EQ(SampleBytes(int64_t{1} << 40, 4), -1);
    EXPECT_EQ(SampleBytes(-1, 1), -1);
}

}  // namespace
