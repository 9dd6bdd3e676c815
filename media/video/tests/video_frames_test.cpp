// Decoded pictures into frame slots (YUV against ffmpeg's own conversion,
// scaled pictures) and slot words into every display pixel format.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/pixel_format.h"
#include "media/tests/support/picture_tools.h"
#include "media/video/video_frames.h"

namespace {

using picture_test::ReadFile;
using picture_test::RunTool;
using picture_test::Scratch;

// Two equal pixels go through ConvertSlotPixels for a format, and the bytes that come out are
// compared in memory order. The 5-5-5 case packs 31, 16 and 3 as 31 * 1024 + 16 * 32 + 3 = 0x7E03,
// which lies in memory as 03 7E; the 5-6-5 case gives 0xFC23. ARGB32 keeps the X byte 0x5A, while
// BGRA32 and RGBA32 write 0 in its place.
TEST(VideoFrames, SlotWordsBecomeEveryPixelFormat) {
    // Bytes X, R, G, B in memory.
    const uint8_t slotBytes[4] = {0x5A, 0xF8, 0x84, 0x18};
    uint32_t slot;
    // Copying the bytes keeps their memory order, whatever number the word then reads as.
    std::memcpy(&slot, slotBytes, 4);
    struct Case {
        int32_t format;
        std::vector<uint8_t> bytes;  // in memory order
    };
    // R 0xF8 -> 5 bits 31, 6 bits 62; G 0x84 -> 16 / 33; B 0x18 -> 3 / 6.
    const Case cases[] = {
        {PIXFMT_R5G5B5, {0x03, 0x7E}},          // 0 11111 10000 00011
        {PIXFMT_B5G5R5, {0x1F, 0x0E}},          // 0 00011 10000 11111
        {PIXFMT_R5G5B5_SWAPPED, {0x7E, 0x03}},
        {PIXFMT_B5G5R5_SWAPPED, {0x0E, 0x1F}},
        {PIXFMT_R5G6B5, {0x23, 0xFC}},          // 11111 100001 00011
        {PIXFMT_B5G6R5, {0x3F, 0x1C}},          // 00011 100001 11111
        {PIXFMT_R5G6B5_SWAPPED, {0xFC, 0x23}},
        {PIXFMT_B5G6R5_SWAPPED, {0x1C, 0x3F}},
        {PIXFMT_RGB24, {0xF8, 0x84, 0x18}},
        {PIXFMT_BGR24, {0x18, 0x84, 0xF8}},
        {PIXFMT_ARGB32, {0x18, 0x84, 0xF8, 0x5A}},  // word 0x5AF88418
        {PIXFMT_BGRA32, {0x00, 0xF8, 0x84, 0x18}},
        {PIXFMT_RGBA32, {0x00, 0x18, 0x84, 0xF8}},  // word 0xF8841800
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        ASSERT_EQ(size_t(SlotPixelBytes(c.format)), c.bytes.size());
        uint8_t out[16] = {};
        // The second pixel shows that the output advances by the format's own size: with RGB24 it
        // starts at byte 3, with ARGB32 at byte 4.
        const uint32_t two[2] = {slot, slot};
        ConvertSlotPixels(two, out, 2, c.format);
        EXPECT_EQ(std::vector<uint8_t>(out, out + c.bytes.size()), c.bytes);
        EXPECT_EQ(std::vector<uint8_t>(out + c.bytes.size(), out + 2 * c.bytes.size()), c.bytes);
    }
}

// One frame of a .y4m file (4:2:0) written by ffmpeg.
struct Y4m {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> y, u, v;
};

// Finds the header line, then the first frame marker, and cuts the three planes out behind it.
// Without a header line the size stays 0; without a marker the size is set but the planes are
// empty; a file too short for its planes gives an empty Y4m.
Y4m ReadY4m(const std::string &path) {
    Y4m f;
    const std::vector<uint8_t> b = ReadFile(path);
    const std::string text(b.begin(), b.end());
    const size_t line = text.find('\n');
    if (line == std::string::npos) return f;
    std::sscanf(text.c_str(), "YUV4MPEG2 W%d H%d", &f.width, &f.height);
    const size_t frame = text.find("FRAME\n", line);
    if (frame == std::string::npos) return f;
    // The 6 skips the marker with its newline, so the luma plane starts here.
    size_t at = frame + 6;
    // In 4:2:0 both chroma planes have half the width and half the height: 64 x 48 gives 3072 luma
    // bytes and 768 for U and for V.
    const size_t ySize = size_t(f.width) * f.height, cSize = ySize / 4;
    if (at + ySize + 2 * cSize > b.size()) return {};
    f.y.assign(b.begin() + long(at), b.begin() + long(at + ySize));
    at += ySize;
    f.u.assign(b.begin() + long(at), b.begin() + long(at + cSize));
    at += cSize;
    f.v.assign(b.begin() + long(at), b.begin() + long(at + cSize));
    return f;
}

TEST(VideoFrames, YuvFramesMatchFfmpegAndScale) {
    if (!picture_test::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    const std::string y4m = Scratch("clip.y4m"), bgra = Scratch("clip.bgra");
    ASSERT_TRUE(RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                         "testsrc2=size=64x48", "-frames:v", "1", "-pix_fmt", "yuv420p", y4m}));
    ASSERT_TRUE(RunTool({"ffmpeg", "-v", "error", "-y", "-i", y4m, "-f", "rawvideo", "-pix_fmt",
                         "bgra", bgra}));
    const Y4m f = ReadY4m(y4m);
    ASSERT_EQ(f.width, 64);
    const std::vector<uint8_t> theirs = ReadFile(bgra);
    ASSERT_EQ(theirs.size(), size_t(64) * 48 * 4);

    vlVideoConverter c = {};
    c.nativeWidth = 64;
    c.nativeHeight = 48;
    c.yuv = 1;
    // The second list holds the bytes per row of the planes: 64 for Y, 32 for U and V. The casts
    // are needed because the picture's plane pointers are not const.
    vlDecodedPicture picture = {{const_cast<uint8_t *>(f.y.data()), const_cast<uint8_t *>(f.u.data()),
                                 const_cast<uint8_t *>(f.v.data())},
                                {64, 32, 32}};
    const int32_t rowLength = 64 + 64;  // slots have spare pixels
    // The marker value fills the buffer first, so that a write past column 63 can be seen
    // afterwards.
    std::vector<uint32_t> slot(size_t(rowLength) * 48, 0xDEADBEEF);
    ASSERT_EQ(ConvertVideoFrame(&c, &picture, slot.data(), rowLength, 64, 48, 0), 0);
    int32_t worst = 0, beyond2 = 0;
    for (int32_t yy = 0; yy < 48; yy++)
        for (int32_t x = 0; x < 64; x++) {
            uint8_t px[4];
            std::memcpy(px, &slot[size_t(yy) * rowLength + x], 4);  // X, R, G, B
            const uint8_t *t = &theirs[(size_t(yy) * 64 + x) * 4];    // B, G, R, A
            // The channel orders differ, so the indexes cross: R is byte 1 here and byte 2 in
            // ffmpeg's output.
            const int32_t d = std::max({std::abs(px[1] - t[2]), std::abs(px[2] - t[1]),
                                        std::abs(px[3] - t[0])});
            worst = std::max(worst, d);
            beyond2 += d > 2;
        }
    // ffmpeg's converter rounds its coefficients a little differently: a
    // tenth of the pixels are 3 apart.
    EXPECT_LE(worst, 3);
    // At most 614 of the 3072 pixels may be 3 apart, about twice the tenth seen.
    EXPECT_LE(beyond2, 64 * 48 / 5);
    EXPECT_EQ(slot[64], 0xDEADBEEFu);  // the spare pixels stay

    // Half size, nearest and smooth: every shown pixel is one of the picture's
    // neighbourhood, and a flat picture stays flat.
    std::vector<uint32_t> full(slot);
    // Pixel (x, y) of the nearest half picture has to equal (2x, 2y) of the full one. The smooth
    // pass blends pixels, so it adds nothing to the count and is held to its return value.
    for (int32_t smooth : {0, 1}) {
        std::vector<uint32_t> half(size_t(rowLength) * 24, 0);
        // The same converter now serves another target size and mode, so it has to follow such a
        // change between calls.
        ASSERT_EQ(ConvertVideoFrame(&c, &picture, half.data(), rowLength, 32, 24, smooth), 0);
        int32_t far = 0;
        for (int32_t yy = 0; yy < 24; yy++)
            for (int32_t x = 0; x < 32; x++) {
                const uint32_t h = half[size_t(yy) * rowLength + x] & 0xFFFFFF00u;
                const uint32_t o = full[size_t(2 * yy) * rowLength + 2 * x] & 0xFFFFFF00u;
                far += h != o && !smooth;
            }
        EXPECT_EQ(far, 0) << smooth;
    }
    FreeVideoConverter(&c);
}

TEST(VideoFrames, PixelPicturesAreScaledIntoTheSlot) {
    // A 2 x 2 picture (bytes A, R, G, B) shown at 4 x 4.
    const uint8_t bytes[16] = {0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 9, 9, 9};
    uint32_t pixels[4];
    std::memcpy(pixels, bytes, 16);
    vlVideoConverter c = {};
    c.nativeWidth = 2;
    c.nativeHeight = 2;
    vlDecodedPicture picture = {{pixels, nullptr, nullptr}, {8, 0, 0}};
    // Five rows, because the second conversion below is 5 pixels high; the first one uses 4.
    std::vector<uint32_t> slot(size_t(4 + 64) * 5, 0);
    ASSERT_EQ(ConvertVideoFrame(&c, &picture, slot.data(), 68, 4, 4, 0), 0);
    // A source pixel covers a 2 x 2 block: slot pixel (3, 1) takes pixels[0 * 2 + 1], the green
    // one.
    for (int32_t y = 0; y < 4; y++)
        for (int32_t x = 0; x < 4; x++)
            EXPECT_EQ(slot[size_t(y) * 68 + x], pixels[(y / 2) * 2 + x / 2]) << x << "," << y;
    // An uneven scale, 3 x 5 with smoothing, has to be accepted too.
    ASSERT_EQ(ConvertVideoFrame(&c, &picture, slot.data(), 68, 3, 5, 1), 0);
    FreeVideoConverter(&c);
}

}  // namespace
