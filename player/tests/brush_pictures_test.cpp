// Brushes and picture files with the player's picture readers and writers
// installed: LoadBrush of pictures made by ImageMagick (pixels, masks,
// alpha, parts, the picture cache while the preload list runs) and
// SaveBrush in every built-in format, read back by independent tools.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "display/graphics/picture_cache.h"
#include "display/tests/support/brush_harness.h"
#include "imaging/tests/support/temp_dir.h"
#include "player/player_libraries.h"

using namespace brushtest;

namespace {

// Loads brushes from a generated PNG and checks pixels, masks, alpha and cut-out parts against the
// raw RGBA bytes ImageMagick gives for the same file, then saves brushes and has outside programs
// read the results. MakeFixture supplies both the file and its bytes, Rgb picks the expected
// colour from those bytes, and ReadPixel asks the engine through a command. Brushes are addressed
// by number, and a load under a used number takes the place of the earlier brush. The picture
// cache is shared state, which TearDown empties.
class BrushPictures : public BrushTest {
protected:
    // Installing the hooks has to come before the machine is first used, because registering the
    // command libraries relies on them.
    static void SetUpTestSuite() {
        InstallPlayerLibraries();
        Machine();
    }
    // Cached pictures are found by name, so an entry left behind could satisfy a cachedload in a
    // later test.
    void TearDown() override {
        FreePictureCache();
        BrushTest::TearDown();
    }
    TempDir dir_{"brush-pictures"};
    std::string Path(const char *name) const { return dir_.path() + "/" + name; }

    // A 40 x 30 picture with alpha (every pixel its own colour) as PNG, and
    // its RGBA bytes.
    std::vector<uint8_t> MakeFixture(const std::string &png) {
        const std::string rgba = png + ".rgba";
        EXPECT_TRUE(RunProgram({"convert", "-size", "40x30", "-seed", "7", "plasma:fractal", "(", "-size", "40x30",
                                "gradient:white-black", ")", "-alpha", "off", "-compose", "copy-opacity", "-composite",
                                "-depth", "8", "png32:" + png}));
        EXPECT_TRUE(RunProgram({"convert", png, "-depth", "8", "rgba:" + rgba}));
        std::vector<uint8_t> bytes = ReadFile(rgba);
        EXPECT_EQ(bytes.size(), 40u * 30 * 4);
        return bytes;
    }
};

// Packs pixel i into the 0xRRGGBB form that the brush commands use. Pixel 5 takes bytes 20, 21 and
// 22 and leaves out its alpha at 23.
uint32_t Rgb(const std::vector<uint8_t> &rgba, int32_t i) {
    return uint32_t(rgba[4 * i]) << 16 | uint32_t(rgba[4 * i + 1]) << 8 | rgba[4 * i + 2];
}

// Returns the colour and then the transparency value, whose meaning depends on the brush: -1
// without mask or alpha, 0 or 1 for a mask, and 0 to 255 for an alpha channel.
std::vector<double> ReadPixel(int32_t id, int32_t x, int32_t y) {
    const Outcome o = Call("ReadBrushPixel", {id, x, y});
    EXPECT_EQ(o.error, 0);
    return {o.results[0].number, o.results[1].number};
}

}  // namespace

TEST_F(BrushPictures, LoadBrushPixelsAlphaAndParts) {
    const std::string png = Path("fixture.png");
    const std::vector<uint8_t> rgba = MakeFixture(png);
    ASSERT_EQ(Error("LoadBrush", {1, png}), 0);
    ASSERT_EQ(Error("LoadBrush", {2, png, Value::Fields({{"loadalpha", 1}})}), 0);
    ASSERT_EQ(Error("LoadBrush", {3, png, Value::Fields({{"loadalpha", 1}, {"globalalpha", 128}})}), 0);
    ASSERT_EQ(Error("LoadBrush", {4, png, Value::Fields({{"globalalpha", 77}})}), 0);
    for (int32_t i = 0; i < 40 * 30; i += 7) {
        const int32_t x = i % 40, y = i / 40;
        EXPECT_EQ(ReadPixel(1, x, y), (std::vector<double>{double(Rgb(rgba, i)), -1}));
        EXPECT_EQ(ReadPixel(2, x, y), (std::vector<double>{double(Rgb(rgba, i)), double(rgba[4 * i + 3])}));
        // The global alpha scales the channel from the file with the fraction cut off: 200 becomes
        // 200 * 128 / 255 = 100, and 255 becomes 128.
        EXPECT_EQ(ReadPixel(3, x, y)[1], rgba[4 * i + 3] * 128 / 255);
        // Without loadalpha the file's own channel is ignored and each pixel gets the global
        // value.
        EXPECT_EQ(ReadPixel(4, x, y)[1], 77);
    }
    // A transparent colour makes a mask of every other pixel.
    const uint32_t key = Rgb(rgba, 5);
    ASSERT_EQ(Error("LoadBrush", {5, png, Value::Fields({{"transparency", key}})}), 0);
    EXPECT_EQ(ReadPixel(5, 5, 0)[1], 0);
    // The neighbour may happen to have the key colour too, in which case it is masked out as well.
    EXPECT_EQ(ReadPixel(5, 6, 0)[1], Rgb(rgba, 6) == key ? 0 : 1);
    EXPECT_EQ(Brush(5)->maskColor, static_cast<int32_t>(key));
    // Parts: cut at the picture's edge, refused outside it.
    ASSERT_EQ(Error("LoadBrush", {6, png, Value::Fields({{"x", 10}, {"y", 10}, {"width", 5000}})}), 0);
    // The requested width of 5000 is cut to the 40 - 10 = 30 columns that are left, and the
    // omitted height becomes the remaining 20 rows.
    EXPECT_EQ(Brush(6)->width, 30);
    EXPECT_EQ(Brush(6)->height, 20);
    EXPECT_EQ(ReadPixel(6, 0, 0)[0], Rgb(rgba, 10 * 40 + 10));
    // The part's last pixel (29, 19) is picture pixel (39, 29), index 1199, the final one of the
    // fixture.
    EXPECT_EQ(ReadPixel(6, 29, 19)[0], Rgb(rgba, 29 * 40 + 39));
    EXPECT_EQ(Error("LoadBrush", {7, png, Value::Fields({{"x", -1}})}), ERR_NEGCOORDS);
    // Columns run from 0 to 39, so 40 is the first start outside the picture.
    EXPECT_EQ(Error("LoadBrush", {7, png, Value::Fields({{"x", 40}})}), ERR_COORDSRANGE);
    EXPECT_EQ(Error("LoadBrush", {7, png, Value::Fields({{"transparency", 0xFF00FF}, {"loadalpha", 1}})}),
              ERR_MASKNALPHA);
    EXPECT_EQ(Error("LoadBrush", {7, Path("missing.png")}), ERR_READFILE);
    // Scaled while loading, by a percentage of the picture.
    ASSERT_EQ(Error("LoadBrush", {8, png, Value::Fields({{"scalewidth", "50%"}, {"scaleheight", 15}})}), 0);
    // A percentage refers to the picture, so 50% of 40 is 20, while a plain number such as 15 is
    // the size itself.
    EXPECT_EQ(Brush(8)->width, 20);
    EXPECT_EQ(Brush(8)->height, 15);
    const Outcome automatic = Call("LoadBrush", {Nil(), png});
    ASSERT_EQ(automatic.error, 0);
    EXPECT_EQ(automatic.results[0].type, VM_TLIGHTUSERDATA);
}

TEST_F(BrushPictures, PreloadedBrushesWaitForTheFirstDisplay) {
    const std::string png = Path("fixture.png");
    const std::vector<uint8_t> rgba = MakeFixture(png);
    SetRuntimeTag(Machine(), VL_TAG_PRELOADACTIVE, 1);
    ASSERT_EQ(Error("LoadBrush", {1, png, Value::Fields({{"cache", "first"}, {"loadalpha", 1}})}), 0);
    // The picture comes from the cache entry, so the file name is not used and need not exist. The
    // name is matched without regard to case, and the part is cut from the cached picture.
    ASSERT_EQ(Error("LoadBrush", {2, "never read", Value::Fields({{"cachedload", "FIRST"}, {"x", 4}, {"y", 3},
                                                                  {"width", 10}, {"height", 8}})}),
              0);
    // A name that was never cached is an error, even though the file name given is valid.
    EXPECT_EQ(Error("LoadBrush", {3, png, Value::Fields({{"cachedload", "other"}})}), ERR_CACHEERROR);
    EXPECT_EQ(Error("LoadBrush", {3, png, Value::Fields({{"cache", std::string(512, 'k')}})}), ERR_NAMETOOLONG);
    EXPECT_EQ(Error("LoadBrush", {3, png, Value::Fields({{"cachedload", std::string(600, 'k')}})}),
              ERR_NAMETOOLONG);
    SetRuntimeTag(Machine(), VL_TAG_PRELOADACTIVE, 0);
    EXPECT_EQ(Brush(1)->bitmap, nullptr);
    EXPECT_EQ(Brush(2)->bitmap, nullptr);
    // Both postponed brushes are made here, and brush 1 no longer holds its source afterwards.
    ASSERT_EQ(MakePendingBrushBitMaps(0), 0);
    EXPECT_EQ(Brush(1)->width, 40);
    EXPECT_EQ(Brush(1)->source, nullptr);
    EXPECT_EQ(ReadPixel(1, 39, 29), (std::vector<double>{double(Rgb(rgba, 1199)), double(rgba[4 * 1199 + 3])}));
    EXPECT_EQ(Brush(2)->width, 10);
    EXPECT_EQ(Brush(2)->height, 8);
    EXPECT_EQ(ReadPixel(2, 0, 0)[0], Rgb(rgba, 3 * 40 + 4));
    // The part starts at (4, 3), so its corner (9, 7) is picture pixel (13, 10), index 413.
    EXPECT_EQ(ReadPixel(2, 9, 7)[0], Rgb(rgba, 10 * 40 + 13));
    EXPECT_EQ(ReadPixel(2, 0, 0)[1], -1);  // no loadalpha: no alpha channel
}

TEST_F(BrushPictures, SaveBrushInEveryFormat) {
    const std::string png = Path("fixture.png");
    const std::vector<uint8_t> rgba = MakeFixture(png);
    ASSERT_EQ(Error("LoadBrush", {1, png, Value::Fields({{"loadalpha", 1}})}), 0);
    ASSERT_EQ(Error("LoadBrush", {2, png}), 0);
    struct Save {
        const char *file;
        // The arguments that follow the file name: the transparent colour, the format number and,
        // for some formats, further settings.
        std::vector<Value> extra;
        std::vector<std::string> check;  // a tool that must accept the file
    };
    // The format numbers run from 0 to 4 in this order. The GIF row asks for 300 colours, more
    // than the 256 a GIF palette can hold, and the save must still succeed.
    const Save saves[] = {
        {"out.bmp", {0, 0}, {"identify", "-format", "%m %w %h\n"}},
        {"out.png", {0, 1}, {"pngcheck", "-q"}},
        {"out.jpg", {0, 2, 75}, {"djpeg", "-outfile", "/dev/null"}},
        {"out.gif", {0, 3, Value::Fields({{"colors", 300}, {"dither", 1}})}, {"giftext"}},
        {"out.iff", {0, 4}, {"ilbmtoppm"}},
    };
    for (const Save &s : saves) {
        SCOPED_TRACE(s.file);
        std::vector<Value> args = {1, Path(s.file)};
        args.insert(args.end(), s.extra.begin(), s.extra.end());
        ASSERT_EQ(Error("SaveBrush", args), 0);
        std::vector<std::string> check = s.check;
        check.push_back(Path(s.file));
        // These two tools print their result to standard output, so they run through a shell that
        // discards it and only their exit status counts.
        if (check[0] == "ilbmtoppm") {
            check = {"sh", "-c", "ilbmtoppm \"$0\" > /dev/null", Path(s.file)};
        } else if (check[0] == "giftext") {
            check = {"sh", "-c", "giftext \"$0\" > /dev/null", Path(s.file)};
        }
        EXPECT_TRUE(RunProgram(check));
    }
    // The PNG of an alpha brush keeps pixels and alpha exactly.
    ASSERT_TRUE(RunProgram({"convert", Path("out.png"), "-depth", "8", "rgba:" + Path("back.rgba")}));
    // The comparison covers the colours under fully transparent pixels too, so saving must not
    // clear them.
    EXPECT_EQ(ReadFile(Path("back.rgba")), rgba);
    // The BMP and ILBM keep the colours.
    for (const char *f : {"out.bmp", "out.iff"}) {
        SCOPED_TRACE(f);
        // Brush 3 is loaded afresh for each file, replacing the one from the turn before.
        ASSERT_EQ(Error("LoadBrush", {3, Path(f)}), 0);
        for (int32_t i = 0; i < 1200; i += 13) EXPECT_EQ(ReadPixel(3, i % 40, i / 40)[0], Rgb(rgba, i));
    }
    // A brush without mask or alpha saved as GIF: the palette's last slot
    // stays free, so no pixel becomes transparent.
    ASSERT_EQ(Error("SaveBrush", {2, Path("opaque.gif"), 0, 3}), 0);
    ASSERT_TRUE(RunProgram({"sh", "-c", "identify -format '%[opaque]' \"$0\" > \"$1\"", Path("opaque.gif"),
                            Path("opaque.txt")}));
    const std::vector<uint8_t> opaque = ReadFile(Path("opaque.txt"));
    EXPECT_EQ(std::string(opaque.begin(), opaque.end()), "true");
    // A masked brush's invisible pixels become the transparent colour.
    ASSERT_EQ(Error("CreateBrush", {4, 4, 1, 0x00FF00, Value::Fields({{"mask", 1}})}), 0);
    // Pixel 0 is made invisible while keeping the same green as its neighbours, so only the mask
    // can tell them apart in the saved file.
    ASSERT_EQ(Error("WriteBrushPixel", {4, 0, 0, 0x00FF00, 0}), 0);
    ASSERT_EQ(Error("SaveBrush", {4, Path("masked.gif"), 0xFF00FF, 3}), 0);
    ASSERT_TRUE(RunProgram({"convert", Path("masked.gif"), "-depth", "8", "rgba:" + Path("masked.rgba")}));
    const std::vector<uint8_t> masked = ReadFile(Path("masked.rgba"));
    ASSERT_EQ(masked.size(), 16u);
    // Bytes 3 and 7 are the alpha of the first two pixels: the masked one comes back transparent
    // and its neighbour opaque.
    EXPECT_EQ(masked[3], 0);
    EXPECT_EQ(masked[7], 255);
    // Too many colours are accepted above, but a count of zero is refused.
    EXPECT_EQ(Error("SaveBrush", {2, Path("x.gif"), 0, 3, Value::Fields({{"colors", 0}})}), ERR_WRONGUSAGE);
}
