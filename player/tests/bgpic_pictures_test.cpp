// LoadBGPic with the player's picture readers on pictures made by
// ImageMagick and netpbm: fills behind transparent pixels (colour, texture,
// gradient) against ImageMagick's compositing, the transparent-colour,
// alpha and palette forms, scaling while loading, the preload road and
// the refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "display/bgpic/bgpic_pictures.h"
#include "display/bgpic/bgpic_record.h"
#include "display/tests/support/brush_harness.h"
#include "imaging/tests/support/temp_dir.h"
#include "player/player_libraries.h"

using namespace brushtest;

namespace {

// Loads pictures through the LoadBGPic command and compares the resulting pixels, masks and alpha
// bytes with what ImageMagick makes of the same files. A test first writes its picture files into
// the fixture's temporary directory, then issues commands by picture id, and finds the resulting
// record with Pic in the global picture list. Pixels and Magick turn both sides into row-by-row
// vectors of 0xRRGGBB words, so they can be compared directly or through WorstChannel where
// rounding may differ. The picture list outlives a test, so TearDown empties it.
constexpr int32_t kW = 40, kH = 30;

// Returns the first record with this id that has no handle and is not marked as freed while still
// shown, or null. The marked ones must be passed over because a replaced picture could otherwise
// be found under its old id. Callers dereference the result at once, so a successful load has to
// be asserted first.
vlBGPic *Pic(int32_t id) {
    for (vlBGPic *p = gBGPicList; p; p = reinterpret_cast<vlBGPic *>(p->header.next))
        if (p->header.id == id && !p->header.handle && !p->freedButShown) return p;
    return nullptr;
}

// Reads scaledBitMap row by row, so pixel (x, y) lands at index y * width + x, the order of
// ImageMagick's raw output. The bitmap must exist, so a preloaded picture can be read only after
// its pending bitmaps are made.
std::vector<uint32_t> Pixels(const vlBGPic *p) {
    std::vector<uint32_t> v;
    for (int32_t y = 0; y < p->height; y++)
        for (int32_t x = 0; x < p->width; x++) v.push_back(ReadBitMapPixel(p->scaledBitMap, x, y, 0));
    return v;
}

// RGB bytes as 0xRRGGBB words.
std::vector<uint32_t> Words(const std::vector<uint8_t> &rgb) {
    std::vector<uint32_t> v;
    // The bound i + 2 keeps the third byte of a group inside the vector, so an incomplete group at
    // the end is dropped.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) v.push_back(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
    return v;
}

// Gives the largest difference in a single colour channel. For 0x3366CC against 0x3466CA the
// channels differ by 2, 0 and 1, so the result is 2. Vectors of different length give 256, which
// is above the greatest real difference of 255 and so fails any tolerance.
int32_t WorstChannel(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
    if (a.size() != b.size()) return 256;
    int32_t worst = 0;
    for (size_t i = 0; i < a.size(); i++)
        for (int s = 0; s < 24; s += 8) {
            // The channels become signed before the subtraction, since an unsigned difference
            // would wrap around when b is the brighter one.
            const int32_t d = std::abs(int32_t((a[i] >> s) & 255) - int32_t((b[i] >> s) & 255));
            worst = d > worst ? d : worst;
        }
    return worst;
}

class BgpicPictures : public BrushTest {
protected:
    // The hooks must be filled before the command libraries are registered, so they are installed
    // ahead of the first use of the machine.
    static void SetUpTestSuite() {
        InstallPlayerLibraries();
        Machine();
    }
    // The pictures are freed before the base fixture cleans up, so that no id from one test is
    // found by the next.
    void TearDown() override {
        FreeAllBGPics(Machine());
        BrushTest::TearDown();
    }
    TempDir dir_{"bgpic-pictures"};
    std::string Path(const std::string &name) const { return dir_.path() + "/" + name; }

    // The RGB words ImageMagick makes of its arguments (the output last).
    std::vector<uint32_t> Magick(std::vector<std::string> args) {
        // Every call writes the same file, which works because the bytes are read into memory
        // before the next call can overwrite them.
        const std::string out = Path("magick.rgb");
        args.insert(args.begin(), "convert");
        // Words expects one byte per channel, so the depth is fixed at 8 whatever depth
        // ImageMagick computes with.
        args.push_back("-depth");
        args.push_back("8");
        // The rgb: prefix asks for bare samples without a header and without alpha, three bytes to
        // a pixel.
        args.push_back("rgb:" + out);
        EXPECT_TRUE(RunProgram(args));
        return Words(ReadFile(out));
    }
    // A 40 x 30 picture with a soft alpha ramp (alpha.png) and the same
    // picture with a magenta key where the alpha is below half (key.png).
    void MakeFixtures() {
        // The fixed seed makes the plasma repeatable. The white to black gradient becomes the
        // alpha channel, opaque in the top row and falling to transparent in the bottom row, and
        // png32 keeps that channel in the file.
        ASSERT_TRUE(RunProgram({"convert", "-size", "40x30", "-seed", "3", "plasma:fractal", "(", "-size", "40x30",
                                "gradient:white-black", ")", "-alpha", "off", "-compose", "copy-opacity",
                                "-composite", "-depth", "8", "png32:" + Path("alpha.png")}));
        // The threshold turns alpha into fully on or fully off before flattening. Without it the
        // soft edge would blend with magenta, and those pixels would no longer equal the key
        // colour 0xFF00FF.
        ASSERT_TRUE(RunProgram({"convert", Path("alpha.png"), "-channel", "A", "-threshold", "50%", "+channel",
                                "-background", "#FF00FF", "-flatten", "-depth", "8", "png24:" + Path("key.png")}));
        // At 7 x 5 the texture repeats several times across the 40 x 30 picture, so a wrong offset
        // or tile size shows in the comparison.
        ASSERT_TRUE(RunProgram({"convert", "-size", "7x5", "-seed", "9", "plasma:fractal", "-depth", "8",
                                "png24:" + Path("texture.png")}));
    }
};

}  // namespace

TEST_F(BgpicPictures, FillsBehindTransparentPixels) {
    MakeFixtures();
    const std::string alpha = Path("alpha.png"), key = Path("key.png");
    // A colour behind the alpha channel and behind the key colour.
    ASSERT_EQ(Error("LoadBGPic", {1, alpha, Value::Fields({{"loadalpha", 1}, {"fillstyle", FILLCOLOR},
                                                           {"fillcolor", 0x3366CC}})}),
              0);
    // With a fill behind them the transparent pixels have become opaque, so neither a mask nor an
    // alpha channel may remain.
    EXPECT_EQ(Pic(1)->baseMask, nullptr);
    EXPECT_EQ(Pic(1)->baseAlpha, nullptr);
    // The engine's alpha blend rounds differently from ImageMagick's by at
    // most one step.
    EXPECT_LE(WorstChannel(Pixels(Pic(1)), Magick({alpha, "-background", "#3366CC", "-flatten"})), 1);
    ASSERT_EQ(Error("LoadBGPic", {2, key, Value::Fields({{"transparency", 0xFF00FF}, {"fillstyle", FILLCOLOR},
                                                         {"fillcolor", 0x3366CC}})}),
              0);
    EXPECT_EQ(Pic(2)->baseMask, nullptr);
    // A key pixel is replaced whole and nothing is blended, so this comparison allows no rounding
    // difference.
    EXPECT_EQ(Pixels(Pic(2)), Magick({key, "-fill", "#3366CC", "-opaque", "#FF00FF"}));
    // A texture from offsets (3, 2): the tiles cut from (3, 2) on.
    ASSERT_EQ(Error("LoadBrush", {5, Path("texture.png")}), 0);
    ASSERT_EQ(Error("LoadBGPic", {3, key, Value::Fields({{"transparency", 0xFF00FF}, {"fillstyle", FILLTEXTURE},
                                                         {"texturebrush", 5}, {"texturex", 3}, {"texturey", 2}})}),
              0);
    // The canvas is one tile larger than the picture each way (40 + 7 by 30 + 5), so the crop from
    // (3, 2) still has 40 x 30 pixels. Picture pixel (0, 0) gets texture pixel (3, 2), and picture
    // pixel (4, 0) gets texture column 0 of the next tile.
    const std::vector<uint32_t> tiles = Magick({"-size", "47x35", "tile:" + Path("texture.png"), "-crop", "40x30+3+2", "+repage"});
    const std::vector<uint32_t> picture = Magick({key});
    std::vector<uint32_t> expected = picture;
    for (size_t i = 0; i < expected.size(); i++)
        if (picture[i] == 0xFF00FFu) expected[i] = tiles[i];
    EXPECT_EQ(Pixels(Pic(3)), expected);
    EXPECT_NE(Pic(3)->fill.textureBitMap, nullptr);
    // A gradient behind the alpha channel, against ImageMagick's blend of
    // the same gradient.
    ASSERT_EQ(Error("LoadBGPic", {4, alpha, Value::Fields({{"loadalpha", 1}, {"fillstyle", FILLGRADIENT},
                                                           {"gradientstyle", 2}, {"gradientstartcolor", 0xFF0000},
                                                           {"gradientendcolor", 0x0000FF}, {"gradientangle", 30}})}),
              0);
    // Picture 6 is the bare gradient with the same style, colours, angle and size. Saved
    // losslessly as PNG, it gives ImageMagick the engine's own gradient, so the comparison
    // measures the blend and not the way the gradient is drawn.
    ASSERT_EQ(Error("CreateGradientBGPic", {6, 2, 0xFF0000, 0x0000FF, kW, kH, 30}), 0);
    ASSERT_EQ(Error("BGPicToBrush", {6, 6}), 0);
    ASSERT_EQ(Error("SaveBrush", {6, Path("gradient.png"), 0, 1}), 0);
    // The worst difference has to be exactly 1 here, so an engine blend that rounds just like
    // ImageMagick's would fail this line too.
    EXPECT_EQ(WorstChannel(Pixels(Pic(4)), Magick({Path("gradient.png"), alpha, "-composite"})), 1);
    // A fill changes nothing on an opaque picture.
    ASSERT_EQ(Error("LoadBGPic", {7, key, Value::Fields({{"fillstyle", FILLCOLOR}, {"fillcolor", 0x3366CC}})}), 0);
    EXPECT_EQ(Pixels(Pic(7)), picture);
    EXPECT_EQ(Pic(7)->baseMask, nullptr);
    // Refusals.
    EXPECT_EQ(Error("LoadBGPic", {8, key, Value::Fields({{"fillstyle", 7}})}), ERR_WRONGUSAGE);
    EXPECT_EQ(Error("LoadBGPic", {8, key, Value::Fields({{"transparency", 0xFF00FF}, {"fillstyle", FILLTEXTURE},
                                                         {"texturebrush", 99}})}),
              ERR_FINDBRUSH);
    // A refused load leaves no half-made record under its id.
    EXPECT_EQ(Pic(8), nullptr);
}

TEST_F(BgpicPictures, LoadForms) {
    MakeFixtures();
    const std::string alpha = Path("alpha.png"), key = Path("key.png");
    const std::vector<uint32_t> picture = Magick({key});
    // The three-argument colour form gives a mask of the other pixels.
    ASSERT_EQ(Error("LoadBGPic", {1, key, 0xFF00FF}), 0);
    const vlBGPic *p = Pic(1);
    ASSERT_NE(p->baseMask, nullptr);
    EXPECT_EQ(p->transparentColor, 0xFF00FF);
    EXPECT_EQ(Pixels(p), picture);
    // A step of 11 shares no factor with the width of 40, so the samples move through all columns
    // and bit positions instead of staying in a few.
    for (int32_t i = 0; i < kW * kH; i += 11) {
        const int32_t x = i % kW, y = i / kW;
        // The mask holds one bit per pixel with the leftmost pixel in the highest bit, and a set
        // bit means visible. For x = 11 that is byte 1 of the row, shifted right by 4.
        const bool visible = (p->baseMask->data[y * p->baseMask->bytesPerRow + x / 8] >> (7 - x % 8)) & 1;
        EXPECT_EQ(visible, picture[i] != 0xFF00FFu) << i;
    }
    // An alpha channel as loaded.
    ASSERT_EQ(Error("LoadBGPic", {2, alpha, Value::Fields({{"loadalpha", 1}})}), 0);
    ASSERT_NE(Pic(2)->baseAlpha, nullptr);
    const std::vector<uint8_t> rgba = [&] {
        EXPECT_TRUE(RunProgram({"convert", alpha, "-depth", "8", "rgba:" + Path("alpha.rgba")}));
        return ReadFile(Path("alpha.rgba"));
    }();
    // Guards the indexing below, which reads up to four bytes for each of the 1200 pixels.
    ASSERT_EQ(rgba.size(), size_t(kW * kH * 4));
    // The alpha channel has one byte per pixel and its own row stride. Sample 91 is pixel (11, 2),
    // so byte 2 * bytesPerRow + 11 is compared with rgba[367].
    for (int32_t i = 0; i < kW * kH; i += 7)
        EXPECT_EQ(Pic(2)->baseAlpha->data[(i / kW) * Pic(2)->baseAlpha->bytesPerRow + i % kW], rgba[4 * i + 3]);
    // Scaled while loading, and the automatic id.
    ASSERT_EQ(Error("LoadBGPic", {3, key, Value::Fields({{"scalewidth", "50%"}, {"scaleheight", "200%"}})}), 0);
    EXPECT_EQ(Pic(3)->width, kW / 2);
    EXPECT_EQ(Pic(3)->height, kH * 2);
    // The base width is already 20 as well, so scaling at load time changes the base picture and
    // not just the displayed copy.
    EXPECT_EQ(Pic(3)->baseWidth, kW / 2);
    const Outcome automatic = Call("LoadBGPic", {Nil(), key});
    ASSERT_EQ(automatic.error, 0);
    ASSERT_EQ(automatic.results.size(), 1u);
    EXPECT_EQ(automatic.results[0].type, VM_TLIGHTUSERDATA);
    // Mask and alpha together are refused after the old picture went.
    EXPECT_EQ(Error("LoadBGPic", {1, key, Value::Fields({{"transparency", 0xFF00FF}, {"loadalpha", 1}})}),
              ERR_MASKNALPHA);
    EXPECT_EQ(Pic(1), nullptr);
    EXPECT_EQ(Error("LoadBGPic", {1, Path("missing.png")}), ERR_READFILE);
    // The shell receives the path as $0, so it needs no quoting inside the script. The file exists
    // but is no picture, which gives a different error from the missing file above.
    ASSERT_TRUE(RunProgram({"sh", "-c", "echo not a picture > \"$0\"", Path("notes.txt")}));
    EXPECT_EQ(Error("LoadBGPic", {1, Path("notes.txt")}), ERR_LOADPICTURE2);
    // The fourth argument must be a table of numbers: a string entry and a plain number in its
    // place give two different errors.
    EXPECT_EQ(Error("LoadBGPic", {1, key, 0, Value::List({1, "x"})}), ERR_NUMTABLEARG);
    EXPECT_EQ(Error("LoadBGPic", {1, key, 0, 5}), ERR_TABEXPECTED);
}

TEST_F(BgpicPictures, ThePaletteFormDrawsAPalettePictureWithTheTable) {
    // A four-colour palette ILBM made by netpbm.
    ASSERT_TRUE(RunProgram({"sh", "-c",
                            "convert -size 8x4 xc:'#102030' -fill '#A0B0C0' -draw 'rectangle 0,0 3,1' "
                            "-fill '#405060' -draw 'rectangle 4,2 7,3' -fill '#E0F000' -draw 'point 7,0' "
                            "ppm:- | ppmtoilbm > \"$0\" 2> /dev/null",
                            Path("four.iff")}));
    ASSERT_EQ(Error("LoadBGPic", {1, Path("four.iff")}), 0);
    const vlBGPic *plain = Pic(1);
    ASSERT_NE(plain->palette, nullptr);
    const std::vector<uint32_t> colours = Pixels(plain);
    // Every pixel drawn with the table's entry of its index (the third
    // argument is not read in this form).
    const std::vector<Value> table = {0x000001, 0x000002, 0x000003, 0x000004};
    // The third argument is one of the picture's own colours, so if it were read as a transparent
    // colour, the two checks below would notice.
    ASSERT_EQ(Error("LoadBGPic", {2, Path("four.iff"), 0xA0B0C0, Value::List(table)}), 0);
    const vlBGPic *shared = Pic(2);
    EXPECT_EQ(shared->transparentColor, -1);
    EXPECT_EQ(shared->baseMask, nullptr);
    const std::vector<uint32_t> drawn = Pixels(shared);
    ASSERT_EQ(drawn.size(), colours.size());
    for (size_t i = 0; i < drawn.size(); i++) {
        // The palette index is recovered from the plain picture's colour, so the test does not
        // depend on the order in which the converter stores the colours. A pixel showing
        // palette[2] must be drawn as 0x000003.
        int32_t index = -1;
        for (int32_t k = 0; k < 4; k++)
            if (uint32_t(plain->palette[k]) == colours[i]) index = k;
        // Stops before a colour missing from the palette could index the table with -1.
        ASSERT_GE(index, 0) << i;
        EXPECT_EQ(drawn[i], uint32_t(table[index].number)) << i;
    }
}

TEST_F(BgpicPictures, PreloadedPicturesWaitForTheFirstDisplay) {
    MakeFixtures();
    // While this tag is set, a load keeps the picture's source and postpones the bitmap. It is
    // cleared again before the checks, so later loads work at once.
    SetRuntimeTag(Machine(), VL_TAG_PRELOADACTIVE, 1);
    ASSERT_EQ(Error("LoadBGPic", {1, Path("key.png"), 0xFF00FF}), 0);
    ASSERT_EQ(Error("LoadBGPic", {2, Path("alpha.png"), Value::Fields({{"loadalpha", 1}, {"fillstyle", FILLCOLOR},
                                                                      {"fillcolor", 0x3366CC}})}),
              0);
    SetRuntimeTag(Machine(), VL_TAG_PRELOADACTIVE, 0);
    EXPECT_EQ(Pic(1)->baseBitMap, nullptr);
    EXPECT_NE(Pic(1)->source, nullptr);
    // Makes the postponed bitmaps, after which the source is gone and the mask exists.
    ASSERT_EQ(MakePendingBGPicBitMaps(Machine()), 0);
    EXPECT_EQ(Pic(1)->source, nullptr);
    EXPECT_EQ(Pixels(Pic(1)), Magick({Path("key.png")}));
    EXPECT_NE(Pic(1)->baseMask, nullptr);
    // The fill was postponed with the picture and must use up the alpha channel just as in a
    // direct load.
    EXPECT_EQ(Pic(2)->baseAlpha, nullptr);
    EXPECT_LE(WorstChannel(Pixels(Pic(2)), Magick({Path("alpha.png"), "-background", "#3366CC", "-flatten"})), 1);
}
