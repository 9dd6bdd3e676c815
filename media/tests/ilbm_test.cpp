// The IFF ILBM reader against netpbm's ilbmtoppm on files that ppmtoilbm
// writes (1 to 8 planes, 24 planes, HAM6, HAM8, plain and compressed), the
// colour tricks of palette pictures on hand-made files, the shared helpers,
// and SaveIlbmFile read back by ilbmtoppm and by the reader.
#include <gtest/gtest.h>

#include "media/formats/ilbm.h"
#include "media/tests/support/picture_tools.h"
#include "platform/linux/file_handle.h"
#include "runtime/core/errors.h"

namespace {

using namespace picture_test;

bool HaveNetpbm() { return HaveTool("ppmtoilbm") && HaveTool("ilbmtoppm"); }

// A 23 x 9 PPM of `colours` colours (every channel a multiple of 17, so
// HAM's 4-bit components can hold them too), or of many colours.
void WritePpm(const std::string &path, int32_t colours) {
    std::string header = "P6\n23 9\n255\n";
    std::vector<uint8_t> out(header.begin(), header.end());
    for (int32_t y = 0; y < 9; y++)
        for (int32_t x = 0; x < 23; x++) {
            const uint32_t i = uint32_t(x * 3 + y * 5) % uint32_t(colours);
            out.push_back(uint8_t((i * 7 % 16) * 17));
            out.push_back(uint8_t((i * 3 % 16) * 17));
            out.push_back(uint8_t((i / 16 * 5 + (colours > 256 ? y : 0)) % 16 * 17));
        }
    WriteFile(path, out);
}

TEST(IlbmReader, EqualsIlbmtoppmForEveryKindPpmtoilbmWrites) {
    if (!HaveNetpbm()) GTEST_SKIP() << "needs netpbm";
    struct Case {
        std::string name;
        int32_t colours;
        std::vector<std::string> options;
    };
    std::vector<Case> cases;
    for (int32_t planes = 1; planes <= 8; planes++)
        for (const char *compress : {"-compress", "-nocompress"})
            cases.push_back({"planes" + std::to_string(planes) + compress, 1 << planes,
                             {"-fixplanes", std::to_string(planes), compress}});
    cases.push_back({"deep", 4096, {"-24force"}});
    cases.push_back({"deep_plain", 4096, {"-24force", "-nocompress"}});
    cases.push_back({"ham6", 4096, {"-ham6"}});
    cases.push_back({"ham8", 4096, {"-ham8", "-nocompress"}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = Scratch("ilbm_" + c.name);
        WritePpm(base + ".ppm", c.colours);
        std::vector<std::string> args = {"ppmtoilbm"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_TRUE(RunTool(args, base + ".ppm", base + ".ilbm"));
        ASSERT_TRUE(RunTool({"ilbmtoppm"}, base + ".ilbm", base + ".ref"));
        const Picture p = Load(base + ".ilbm");
        ASSERT_EQ(0, p.error);
        const Pnm ref = ReadPnm(base + ".ref");
        if (c.name.rfind("ham", 0) == 0) {
            // A HAM component set from its value bits is those bits shifted
            // up (HAM6 0..240, HAM8 0..252); ilbmtoppm fills the low bits
            // in its own way. The value bits agree.
            const int32_t shift = c.name == "ham6" ? 4 : 2;
            ASSERT_TRUE(ref.ok);
            ASSERT_EQ(23, p.width);
            int32_t wrong = 0;
            for (int32_t y = 0; y < 9; y++)
                for (int32_t x = 0; x < 23; x++)
                    for (int32_t channel : {0, 8, 16}) {
                        const uint32_t theirs = (ref.Rgb(x, y) >> channel) & 255;
                        const uint32_t ours = (p.pixels[size_t(y) * 23 + x] >> channel) & 255;
                        wrong += (theirs >> shift) != (ours >> shift);
                    }
            EXPECT_EQ(0, wrong);
        } else {
            EXPECT_EQ("", CompareRgb(p, ref));
        }
        EXPECT_EQ(-1, p.transparent);
        EXPECT_EQ(0, p.hasAlpha);
        const bool palette = c.options[0] == "-fixplanes";
        EXPECT_EQ(palette ? 256u : 0u, p.palette.size());
    }
}

TEST(IlbmReader, HandMadeFiles) {
    if (CraftedDir().empty()) GTEST_SKIP() << "needs python3";
    const CraftedCase cases[] = {
        {"chunk_names_in_anno.ilbm", 0, 0, "chunk_names_in_anno.ppm"},
        {"body_end.ilbm", 0, 0, "body_end.ppm"},
        {"masking1.ilbm", 0, 0, "masking1.ppm"},
        {"planes_12.ilbm", 1358, 1358, nullptr},
        {"planes_0.ilbm", 1358, 1358, nullptr},
        {"zero_width.ilbm", 1358, 1358, nullptr},
    };
    for (const CraftedCase &c : cases) EXPECT_EQ("", CheckCrafted(c)) << c.file;
}

TEST(IlbmReader, ExtraHalfBrite) {
    if (CraftedDir().empty() || !HaveNetpbm()) GTEST_SKIP() << "needs python3 and netpbm";
    // With 32 colours mapped, colours 32 to 63 are their halves: as
    // ilbmtoppm draws them.
    ASSERT_TRUE(RunTool({"ilbmtoppm"}, Crafted("ehb32.ilbm"), Scratch("ehb32.ref")));
    const Picture p = Load(Crafted("ehb32.ilbm"));
    ASSERT_EQ(0, p.error);
    EXPECT_EQ("", CompareRgb(p, ReadPnm(Scratch("ehb32.ref"))));
    // With 64 mapped, colours 32 to 63 are still the halves of 0 to 31.
    const Picture full = Load(Crafted("ehb64.ilbm"));
    ASSERT_EQ(0, full.error);
    for (int32_t i = 0; i < 32; i++)
        EXPECT_EQ((full.pixels[size_t(i)] >> 1) & 0x7F7F7F, full.pixels[size_t(32 + i)]) << i;
}

TEST(IlbmReader, TransparentColours) {
    if (CraftedDir().empty()) GTEST_SKIP() << "needs python3";
    // Masking 2 with the key request: index 3 gets a colour no entry has.
    Picture key = Load(Crafted("key_colour.ilbm"), nullptr, -1, 1);
    ASSERT_EQ(0, key.error);
    EXPECT_EQ(0xA8A8C6, key.transparent);
    EXPECT_EQ(0xA8A8C6u, key.pixels[3]);
    EXPECT_EQ(0xA8A8A8u, key.pixels[1]);
    EXPECT_EQ(0xA8A8C6u, key.palette[3]);
    // Without the request, no key.
    Picture plain = Load(Crafted("key_colour.ilbm"));
    EXPECT_EQ(-1, plain.transparent);
    EXPECT_EQ(0x303030u, plain.pixels[3]);
    // A transparent index beyond the palette gives no key colour.
    Picture beyond = Load(Crafted("index_300.ilbm"), nullptr, -1, 1);
    ASSERT_EQ(0, beyond.error);
    EXPECT_EQ(-1, beyond.transparent);
    EXPECT_EQ(0x303030u, beyond.pixels[3]);
    // One plane with a pen: a stencil in the pen colour over colour 0.
    Picture pen = Load(Crafted("pen.ilbm"), nullptr, 0xFF0000, 0);
    ASSERT_EQ(0, pen.error);
    EXPECT_EQ(0x0000AA, pen.transparent);
    const uint32_t stencil[4] = {0xFF0000, 0x0000AA, 0xFF0000, 0xFF0000};
    for (int i = 0; i < 4; i++) EXPECT_EQ(stencil[i], pen.pixels[size_t(i)]);
    // The key request without a pen keeps colour 1.
    Picture noPen = Load(Crafted("pen.ilbm"), nullptr, -1, 1);
    EXPECT_EQ(0x0000AA, noPen.transparent);
    EXPECT_EQ(0x00BB00u, noPen.pixels[0]);
}

TEST(IlbmReader, SharedPalette) {
    if (CraftedDir().empty()) GTEST_SKIP() << "needs python3";
    // A first entry of -1: the file's colours fill it all.
    int32_t shared[256];
    shared[0] = -1;
    Picture first = Load(Crafted("chunk_names_in_anno.ilbm"), shared);
    ASSERT_EQ(0, first.error);
    EXPECT_EQ(0x101010, shared[0]);
    EXPECT_EQ(0x404040, shared[3]);
    EXPECT_EQ(0, shared[4]);
    // Entries up to the first -1 are kept and draw the picture.
    for (int32_t &c : shared) c = -1;
    shared[0] = 0x111111;
    shared[1] = 0x222222;
    shared[2] = 0x333333;
    Picture second = Load(Crafted("chunk_names_in_anno.ilbm"), shared);
    ASSERT_EQ(0, second.error);
    EXPECT_EQ(0x333333, shared[2]);
    EXPECT_EQ(0x404040, shared[3]);
    const uint32_t expected[4] = {0x222222, 0x333333, 0x404040, 0x111111};
    for (int i = 0; i < 4; i++) EXPECT_EQ(expected[i], second.pixels[size_t(i)]);
    EXPECT_EQ(-1, second.transparent);
}

TEST(IlbmHelpers, HamAndPlanes) {
    if (CraftedDir().empty()) GTEST_SKIP() << "needs python3";
    const Picture ham = Load(Crafted("ham6_pixel.ilbm"));
    ASSERT_EQ(0, ham.error);
    EXPECT_EQ(0x102030u, ham.pixels[0]);
    EXPECT_EQ(0x1020F0u, ham.pixels[1]);
    EXPECT_TRUE(ham.palette.empty());

    uint32_t palette[64] = {};
    palette[2] = 0x405060;
    const uint8_t indices[4] = {0x02, 0x40 | 63, 0x80 | 1, 0xC0 | 32};
    uint32_t pixels[4];
    DecodeHam8(indices, pixels, palette, 4, 1);
    EXPECT_EQ(0x405060u, pixels[0]);
    EXPECT_EQ(0x4050FCu, pixels[1]);
    EXPECT_EQ(0x0450FCu, pixels[2]);
    EXPECT_EQ(0x0480FCu, pixels[3]);

    EXPECT_EQ(4, IlbmBytesPerRow(17));
    EXPECT_EQ(2, IlbmBytesPerRow(16));
    // 24 planes of one pixel: bit k of the value from plane k.
    uint8_t planes[24 * 2] = {};
    const uint32_t value = 0xA5C33C;
    for (int k = 0; k < 24; k++)
        if (value & (1u << k)) planes[k * 2] = 0x80;
    uint8_t word[4];
    PlanarToChunky(planes, 1, 1, 24, 2, word, 1);
    EXPECT_EQ(0, word[0]);
    EXPECT_EQ(0x3C, word[1]);
    EXPECT_EQ(0xC3, word[2]);
    EXPECT_EQ(0xA5, word[3]);
}

TEST(IlbmHelpers, FindIffChunkScansAndRetries) {
    // FORM ILBM with CMAP after BODY: the first scan stops at BODY, the
    // retry goes on from there and finds it.
    std::vector<uint8_t> file = {'F', 'O', 'R', 'M', 0, 0, 0, 30, 'I', 'L', 'B', 'M',
                                 'B', 'O', 'D', 'Y', 0, 0, 0, 2, 1, 2,
                                 'C', 'M', 'A', 'P', 0, 0, 0, 3, 9, 9, 9};
    WriteFile(Scratch("scan.iff"), file);
    vlFileHandle *h = OpenFileHandle(Scratch("scan.iff").c_str(), FILEMODE_READ);
    ASSERT_NE(nullptr, h);
    SeekFile(h, 12, SEEKMODE_START);
    EXPECT_EQ(1, FindIffChunk(h, "CMAP"));
    EXPECT_EQ(26, h->position);
    // At the end: the next search starts at 12 again.
    SeekFile(h, 0, SEEKMODE_END);
    EXPECT_EQ(1, FindIffChunk(h, "BODY"));
    EXPECT_EQ(16, h->position);
    EXPECT_EQ(0, FindIffChunk(h, "CAMG"));
    CloseFileHandle(h);
}

TEST(IlbmWriter, SavedPicturesReadBack) {
    if (!HaveNetpbm()) GTEST_SKIP() << "needs netpbm";
    for (int32_t width : {1, 17, 40, 300}) {
        SCOPED_TRACE(width);
        const int32_t height = 5;
        std::vector<uint32_t> pixels(size_t(width) * height);
        for (size_t i = 0; i < pixels.size(); i++)
            pixels[i] = (i % 3 ? uint32_t(i * 0x0A0B0Cu) : 0x00123456u) | 0xAB000000u;
        const std::string path = Scratch("saved" + std::to_string(width) + ".ilbm");
        ASSERT_EQ(0, SaveIlbmFile(path.c_str(), pixels.data(), width, height));
        ASSERT_TRUE(RunTool({"ilbmtoppm"}, path, path + ".ref"));
        const Pnm ref = ReadPnm(path + ".ref");
        ASSERT_TRUE(ref.ok);
        const Picture back = Load(path);
        ASSERT_EQ(0, back.error);
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < width; x++) {
                const uint32_t p = pixels[size_t(y) * width + x] & 0xFFFFFF;
                ASSERT_EQ(p, ref.Rgb(x, y));
                ASSERT_EQ(p, back.pixels[size_t(y) * width + x]);
            }
        const std::vector<uint8_t> bytes = ReadFile(path);
        const uint32_t formSize = uint32_t(bytes[4]) << 24 | uint32_t(bytes[5]) << 16 |
                                  uint32_t(bytes[6]) << 8 | bytes[7];
        EXPECT_EQ(bytes.size(), formSize + 8u);
        EXPECT_EQ(0, bytes.size() & 1);
    }
    // Height 0: an empty BODY.
    uint32_t one = 0;
    ASSERT_EQ(0, SaveIlbmFile(Scratch("empty.ilbm").c_str(), &one, 4, 0));
    const std::vector<uint8_t> empty = ReadFile(Scratch("empty.ilbm"));
    ASSERT_EQ(48u, empty.size());
    EXPECT_EQ(40, empty[7]);
}

TEST(IlbmWriter, WriteFailuresGiveWriteFileWithThePath) {
    std::vector<uint32_t> pixels(size_t(300) * 300, 0x123456);
    EXPECT_EQ(ERR_WRITEFILE, SaveIlbmFile("/dev/full", pixels.data(), 300, 300));
    EXPECT_EQ(ERR_WRITEFILE, SaveIlbmFile("/dev/full", pixels.data(), 2, 2));
    EXPECT_EQ(ERR_WRITEFILE, SaveIlbmFile("/nonexistent/d/x.ilbm", pixels.data(), 2, 2));
    char message[1200];
    ErrorMessageText(ERR_WRITEFILE, message, sizeof message);
    EXPECT_STREQ("Cannot write to file /nonexistent/d/x.ilbm !", message);
}

}  // namespace
