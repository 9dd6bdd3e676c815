// The GIF writer against giflib's giftext and ImageMagick: the blocks it
// writes, the colour table sizes and code sizes, delays, and frames that
// decode to the indices' colours, also when the code table fills up.
#include <gtest/gtest.h>

#include "media/formats/gif_reader.h"
#include "media/formats/gif_writer.h"
#include "media/tests/support/picture_tools.h"
#include "runtime/core/errors.h"

namespace {

using namespace picture_test;

struct Frame {
    int32_t width, height;
    std::vector<uint8_t> indices;
    uint32_t palette[256];
    int32_t colours;
};

Frame MakeFrame(int32_t width, int32_t height, int32_t colours, uint32_t seed) {
    Frame f;
    f.width = width;
    f.height = height;
    f.colours = colours;
    f.indices.resize(size_t(width) * height);
    for (size_t i = 0; i < f.indices.size(); i++) {
        // Unsigned arithmetic wraps by definition, so a seed gives the same picture on each run.
        // Every fifth pixel takes i / 7 instead: at i = 35 with 3 colours, 5 % 3 = 2.
        seed = seed * 1103515245 + 12345;
        // Runs and noise, so strings of every length occur.
        f.indices[i] = uint8_t((i % 5 ? (seed >> 16) : i / 7) % uint32_t(colours));
    }
    // Multiplying by an odd constant and masking to 24 bits keeps all 256 entries distinct, so a
    // wrong index shows as a wrong colour.
    for (int32_t i = 0; i < 256; i++) f.palette[i] = (uint32_t(i) * 0x3B1F07u + seed) & 0xFFFFFF;
    return f;
}

std::string Text(const std::string &path) {
    const std::vector<uint8_t> bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The screen takes the size of frames[0], so the vector must not be empty. The frames are not
// const because the writer changes their palettes, filling entries past the colour count.
vlErrorCode WriteGif(const std::string &path, std::vector<Frame> &frames, int32_t delay,
                     int32_t transparent = -1) {
    vlGifWriter *writer = nullptr;
    vlErrorCode error = BeginGifFile(path.c_str(), frames[0].width, frames[0].height, &writer);
    if (error != 0) return error;
    for (Frame &f : frames) {
        error = WriteGifFrame(writer, f.indices.data(), f.width, f.height, delay, f.palette,
                              f.colours, transparent, 0);
        if (error != 0) break;
    }
    // The writer is finished even after a failed frame, whose error then takes precedence; a
    // failure that shows only on finishing is still returned.
    const vlErrorCode finished = FinishGifFile(writer);
    return error != 0 ? error : finished;
}

TEST(GifWriter, TablesCodeSizesAndDelaysAsGiftextReadsThem) {
    if (!HaveTool("giftext")) GTEST_SKIP() << "needs giflib's giftext";
    // Table entries are the colour count rounded up to a power of two, at least 2; the code size
    // is its exponent, also at least 2. So 17 colours give 32 and 5, while 1 colour gives 2 and 2.
    struct Case {
        int32_t colours, tableEntries, codeSize;
    } cases[] = {{3, 4, 2}, {2, 2, 2}, {1, 2, 2}, {5, 8, 3}, {17, 32, 5}, {256, 256, 8}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.colours);
        std::vector<Frame> frames = {MakeFrame(9, 4, c.colours, 1)};
        const std::string path = Scratch("colours" + std::to_string(c.colours) + ".gif");
        ASSERT_EQ(0, WriteGif(path, frames, 125));
        ASSERT_TRUE(RunTool({"giftext", "-c", path}, "", path + ".txt"));
        const std::string text = Text(path + ".txt");
        // The delay of 125 is divided by ten and the remainder dropped, leaving 12.
        EXPECT_NE(std::string::npos, text.find("DelayTime: 12\n")) << text;
        EXPECT_NE(std::string::npos, text.find("Transparent Index: " + std::to_string(c.colours - 1)));
        EXPECT_NE(std::string::npos, text.find("Disposal Mode: 1"));
        EXPECT_NE(std::string::npos, text.find("BitsPerPixel = " + std::to_string(
                                                    __builtin_ctz(uint32_t(c.tableEntries)))));
        // The bytes themselves: the image descriptor's table size and the
        // minimum code size that follows the table.
        const std::vector<uint8_t> bytes = ReadFile(path);
        // Skips the 13 bytes of signature and screen descriptor and a global table of 256 * 3
        // bytes, so that no 0x2C inside them is taken for the image separator.
        size_t at = 13 + 768;
        while (at < bytes.size() && bytes[at] != 0x2C) at++;
        ASSERT_LT(at + 10, bytes.size());
        // In the packed field 0x80 marks a local table and the low bits hold the exponent less
        // one, so 32 entries give 0x84. The table starts at offset 10, and the code size follows
        // its 3 bytes per entry.
        EXPECT_EQ(0x80 | (__builtin_ctz(uint32_t(c.tableEntries)) - 1), bytes[at + 9]);
        EXPECT_EQ(c.codeSize, bytes[at + 10 + 3 * size_t(c.tableEntries)]);
        EXPECT_EQ(0x3B, bytes.back());
        const std::string raw(bytes.begin(), bytes.end());
        EXPECT_EQ(13u, raw.find("Amiga rules!"));
        // The length 19 is passed because the block holds zero bytes, where a search by C string
        // would stop.
        EXPECT_NE(std::string::npos, raw.find("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 0, 19));
        // Entries from the colour count on are written as white.
        for (int32_t i = c.colours; i < c.tableEntries; i++)
            EXPECT_EQ(0xFFFFFFFFu, frames[0].palette[i]);
        // Our reader gives the delay back in hundredths.
        int32_t width = 0, height = 0, count = 0;
        vlGifReader *reader = OpenGifAnim(path.c_str(), &width, &height, &count, 0);
        ASSERT_NE(nullptr, reader);
        EXPECT_EQ(12, reader->frames[0].delay);
        CloseGifAnim(reader);
    }
}

TEST(GifWriter, FramesDecodeToTheirColours) {
    if (!HaveTool(Convert())) GTEST_SKIP() << "needs ImageMagick";
    // Three frames; the large one fills the code table several times.
    std::vector<Frame> frames = {MakeFrame(300, 200, 256, 5), MakeFrame(300, 200, 7, 9),
                                 MakeFrame(300, 200, 64, 11)};
    const std::string path = Scratch("frames.gif");
    // Index 200 can occur only in the 256-colour frame; the others stay below 7 and 64, so all
    // their pixels are compared.
    ASSERT_EQ(0, WriteGif(path, frames, 40, 200));
    ASSERT_TRUE(RunTool({Convert(), path, "-coalesce", Scratch("written_%d.pam")}));
    int32_t width = 0, height = 0, count = 0;
    vlGifReader *reader = OpenGifAnim(path.c_str(), &width, &height, &count, 0);
    ASSERT_NE(nullptr, reader);
    ASSERT_EQ(3, count);
    for (int32_t n = 0; n < 3; n++) {
        SCOPED_TRACE(n);
        const Pnm ref = ReadPnm(Scratch("written_" + std::to_string(n) + ".pam"));
        ASSERT_TRUE(ref.ok);
        uint32_t *ours = GetGifFrame(reader, n);
        ASSERT_NE(nullptr, ours);
        // Two counts separate the causes: ImageMagick judges the writer independently, so if only
        // wrongOurs rises, the reader is where to look.
        int32_t wrong = 0, wrongOurs = 0;
        for (int32_t y = 0; y < 200; y++)
            for (int32_t x = 0; x < 300; x++) {
                const uint8_t index = frames[size_t(n)].indices[size_t(y) * 300 + x];
                if (index == 200) continue;  // transparent: the frame below shows
                const uint32_t colour = frames[size_t(n)].palette[index] & 0xFFFFFF;
                wrong += ref.Rgb(x, y) != colour;
                wrongOurs += ours[y * 300 + x] != colour;
            }
        EXPECT_EQ(0, wrong);
        EXPECT_EQ(0, wrongOurs);
        FreeMemory(ours);
    }
    CloseGifAnim(reader);
    // With a transparent index the frames dispose to the background (2).
    ASSERT_TRUE(RunTool({"giftext", path}, "", path + ".txt"));
    EXPECT_NE(std::string::npos, Text(path + ".txt").find("Disposal Mode: 2"));
}

TEST(GifWriter, FailuresAreReported) {
    std::vector<Frame> frames = {MakeFrame(64, 64, 16, 3)};
    EXPECT_EQ(ERR_WRITEFILE, WriteGif("/nonexistent/dir/x.gif", frames, 0));
    char message[1200];
    // The text names the path though only the code is passed, so it has to be fetched before
    // another call fails.
    ErrorMessageText(ERR_WRITEFILE, message, sizeof message);
    EXPECT_STREQ("Cannot write to file /nonexistent/dir/x.gif !", message);
    // /dev/full can be opened but refuses the data, so with buffered output the error may come as
    // late as FinishGifFile.
    EXPECT_EQ(ERR_WRITEFILE, WriteGif("/dev/full", frames, 0));
    vlGifWriter *writer = nullptr;
    // GIF stores the screen size in 16 bits, so 70000 exceeds the limit of 65535 and no writer is
    // handed out.
    EXPECT_EQ(ERR_WRITEFILE, BeginGifFile(Scratch("wide.gif").c_str(), 70000, 2, &writer));
    EXPECT_EQ(nullptr, writer);
    EXPECT_EQ(0, FinishGifFile(nullptr));
}

}  // namespace
