// The brush commands on brushes in memory: creation and copies, colour
// tables, pixels, masks and alpha channels, the shared frame of the image
// effects and their arguments, and the geometry commands' edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "display/tests/support/brush_harness.h"
#include "imaging/ops/distort.h"
#include "imaging/ops/filters.h"
#include "imaging/tests/support/temp_dir.h"

using namespace brushtest;

namespace {

class BrushCommands : public BrushTest {};

// Reads only the first result, as a list. An outcome without results gives an empty vector, and
// the error is left for the caller to check.
std::vector<double> Numbers(const Outcome &o) {
    std::vector<double> v;
    if (o.results.empty()) return v;
    for (const Value &item : o.results[0].items) v.push_back(item.number);
    return v;
}

// With invert 1 the command returns each alpha flipped, while the colours stay as they are. The
// call's error is not checked here, so a failure shows up only in the compared values.
std::vector<double> RGBArray(int32_t id, int32_t invert = 0) { return Numbers(Call("BrushToRGBArray", {id, invert})); }

// Gives the colour and then the transparency: 0 or 1 for a mask, 0 to 255 for an alpha channel, -1
// without either. A position outside the brush reads as -1 for both. The check does not end the
// helper, so the call must succeed with two results.
std::vector<double> PixelOf(int32_t id, int32_t x, int32_t y) {
    const Outcome o = Call("ReadBrushPixel", {id, x, y});
    EXPECT_EQ(o.error, 0);
    return {o.results[0].number, o.results[1].number};
}

// A w x h brush of a deterministic pattern.
void PatternBrush(int32_t id, int32_t w, int32_t h, int32_t type = -1) {
    // Only the alpha term is cut to a byte. In wider brushes the other terms run into the channel
    // above: at x = 9, y = 0 red is 261, or 0x105, so 0x05 stays in red and a bit goes to alpha.
    // Tests therefore compare with values read back from a brush, not with this formula.
    std::vector<uint32_t> argb;
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            argb.push_back((uint32_t(x * 37 + y * 11) & 0xFF) << 24 | uint32_t(x * 29 + y * 7) << 16 |
                           uint32_t(x * 3 + y * 51) << 8 | uint32_t((x ^ y) * 13));
    // A fatal assertion returns only from this helper, not from the test that called it; it is
    // also why the helper has to return void.
    ASSERT_EQ(MakeBrush(id, w, argb, type), 0);
}

}  // namespace

TEST_F(BrushCommands, CreateBrushOptions) {
    ASSERT_EQ(MakeBrush(1, 1, {0x112233}), 0);
    EXPECT_EQ(Error("CreateBrush", {1, 0, 5}), ERR_BADDIMENSIONS);
    EXPECT_NE(Brush(1), nullptr);  // refused before the old brush went
    // Mask and alpha channel exclude each other, so asking for both is refused.
    EXPECT_EQ(Error("CreateBrush", {1, 5, 5, 0, Value::Fields({{"mask", 1}, {"alphachannel", 1}})}), ERR_WRONGUSAGE);
    // The options argument must be a table when it is given; a plain number is not taken as one.
    EXPECT_EQ(Error("CreateBrush", {1, 5, 5, 0, 7}), ERR_TABEXPECTED);
    ASSERT_EQ(Error("CreateBrush", {1, 3, 2, 0xFF8000, Value::Fields({{"mask", 1}})}), 0);
    // (2, 1) is the last pixel of the 3 x 2 brush, so the fill reached the end. Mask value 1 means
    // visible.
    EXPECT_EQ(PixelOf(1, 2, 1), (std::vector<double>{0xFF8000, 1}));
    // A mask asked for at creation belongs to no colour, so the record carries this marker.
    // SetBrushTransparency stores the colour itself here instead.
    EXPECT_EQ(Brush(1)->maskColor, MASKCOLOR_REQUESTED);
    // The clear option turns the new mask or alpha channel from fully visible, 1 or 255, to fully
    // transparent, 0.
    ASSERT_EQ(Error("CreateBrush", {1, 3, 2, 0, Value::Fields({{"mask", 1}, {"clear", 1}})}), 0);
    EXPECT_EQ(PixelOf(1, 0, 0)[1], 0);
    ASSERT_EQ(Error("CreateBrush", {1, 3, 2, 0, Value::Fields({{"alphachannel", 1}})}), 0);
    EXPECT_EQ(PixelOf(1, 0, 0)[1], 255);
    ASSERT_EQ(Error("CreateBrush", {1, 3, 2, 0, Value::Fields({{"alphachannel", 1}, {"clear", 1}})}), 0);
    EXPECT_EQ(PixelOf(1, 0, 0)[1], 0);
    // The sides are valid numbers, but 100000 * 100000 is 10^10 pixels, more than 32 bits can
    // count, so the refusal is about memory and not about dimensions.
    EXPECT_EQ(Error("CreateBrush", {2, 100000, 100000}), ERR_MEM);
}

TEST_F(BrushCommands, RGBArraysBothWays) {
    // Two pixels wide, so the third value is the pixel at (0, 1). The alphas 0xFF, 0 and 0x80
    // cover both ends and a value in between.
    const std::vector<uint32_t> values = {0xFF000000u, 0x00FF0000u, 0x80000000u, 0x00000000u};
    ASSERT_EQ(MakeBrush(1, 2, values, OBJ_ALPHACHANNEL), 0);
    EXPECT_EQ(RGBArray(1), (std::vector<double>{0xFF000000u, 0x00FF0000u, 0x80000000u, 0}));
    EXPECT_EQ(PixelOf(1, 0, 1), (std::vector<double>{0, 128}));
    ASSERT_EQ(MakeBrush(2, 2, values, OBJ_MASK), 0);
    // A mask has only two levels: alpha 0x80 counts as visible and comes back as 0xFF, while 0
    // stays 0.
    EXPECT_EQ(RGBArray(2), (std::vector<double>{0xFF000000u, 0x00FF0000u, 0xFF000000u, 0}));
    // Inverting swaps 0xFF and 0 in the top byte; the red of the second pixel is untouched.
    EXPECT_EQ(RGBArray(2, 1), (std::vector<double>{0, 0xFFFF0000u, 0, 0xFF000000u}));
    // Invert while making: 255 - A.
    ASSERT_EQ(Error("RGBArrayToBrush", {3, Value::List({0x40000000u}), 1, 1, OBJ_ALPHACHANNEL, 1}), 0);
    EXPECT_EQ(PixelOf(3, 0, 0)[1], 0xBF);
    // Without mask or alpha: every alpha 255, or 0 inverted.
    ASSERT_EQ(MakeBrush(4, 2, {0x12345678, 0x9ABCDEF0u, 1, 2}), 0);
    // The top byte of the input is dropped when the brush has no transparency: 0x12345678 comes
    // back as 0xFF345678.
    EXPECT_EQ(RGBArray(4), (std::vector<double>{0xFF345678u, 0xFFBCDEF0u, 0xFF000001u, 0xFF000002u}));
    EXPECT_EQ(RGBArray(4, 1), (std::vector<double>{0x345678, 0xBCDEF0, 1, 2}));
    // A patterned alpha brush comes back exactly.
    PatternBrush(5, 7, 5, OBJ_ALPHACHANNEL);
    // The array goes out and back in as doubles. A double holds every 32-bit integer exactly, so
    // the comparison can be strict.
    const std::vector<double> a = RGBArray(5);
    std::vector<Value> items;
    for (double v : a) items.emplace_back(v);
    ASSERT_EQ(Error("RGBArrayToBrush", {6, Value::List(items), 7, 5, OBJ_ALPHACHANNEL}), 0);
    EXPECT_EQ(RGBArray(6), a);
    // Refusals; a failure leaves no brush.
    const int32_t records = CountBrushRecords();
    EXPECT_EQ(Error("RGBArrayToBrush", {7, Value::List({1, 2, 3}), 2, 2}), ERR_NOTENOUGHPIXELS);
    // The bad item sits after a good one, so the refusal comes from reading the list item by item,
    // not from its length.
    EXPECT_EQ(Error("RGBArrayToBrush", {7, Value::List({1, "x", 3, 4}), 2, 2}), ERR_NUMCALLBACK);
    EXPECT_EQ(Error("RGBArrayToBrush", {7, Value::List({1}), 0, 1}), ERR_BADDIMENSIONS);
    // The failed calls must not leave a half-made record in the brush list.
    EXPECT_EQ(CountBrushRecords(), records);
    // A nil id asks for an automatic one: the command then returns a handle, as light userdata, by
    // which the script names the brush.
    const Outcome automatic = Call("RGBArrayToBrush", {Nil(), Value::List({1}), 1, 1});
    ASSERT_EQ(automatic.error, 0);
    EXPECT_EQ(automatic.results[0].type, VM_TLIGHTUSERDATA);
}

TEST_F(BrushCommands, ReplaceColorsAppliesPairsInOrder) {
    struct Case {
        std::vector<Value> pairs;
        uint32_t red, green;  // what red and green pixels become
        int32_t error;
    };
    // Each pair runs over the result of the pairs before it: in the second case red becomes green,
    // then that green becomes blue with the rest. A -1 where a pair would start ends the list, so
    // the fourth case never reaches its last two numbers. Without -1, an odd count is an error.
    const Case cases[] = {
        {{0xFF0000, 0x00FF00, -1}, 0x00FF00, 0x00FF00, 0},
        {{0xFF0000, 0x00FF00, 0x00FF00, 0x0000FF}, 0x0000FF, 0x0000FF, 0},
        {{}, 0xFF0000, 0x00FF00, 0},
        {{0xFF0000, 0x123456, -1, 0x00FF00, 0x0000FF}, 0x123456, 0x00FF00, 0},
        {{0xFF0000}, 0xFF0000, 0x00FF00, ERR_WRONGUSAGE},
        {{0xFF0000, "green"}, 0xFF0000, 0x00FF00, ERR_NUMCALLBACK},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(MakeBrush(1, 2, {0xFF0000, 0x00FF00}), 0);
        EXPECT_EQ(Error("ReplaceColors", {1, Value::List(c.pairs)}), c.error);
        // Checked in the refused cases too: a bad list must leave the pixels as they were.
        EXPECT_EQ(Pixel(Brush(1), 0, 0), c.red);
        EXPECT_EQ(Pixel(Brush(1), 1, 0), c.green);
    }
    Brush(1)->kind = BRUSHKIND_VECTOR;
    EXPECT_EQ(Error("ReplaceColors", {1, Value::List({1, 2})}), ERR_BRUSHTYPE);
    // The record still holds a bitmap, so its kind is set back before anything else handles the
    // brush.
    Brush(1)->kind = BRUSHKIND_BITMAP;
}

TEST_F(BrushCommands, CopiesAndConversions) {
    PatternBrush(1, 4, 3, OBJ_MASK);
    // Source and target must differ, because making the target anew would take away the picture
    // being copied.
    EXPECT_EQ(Error("CopyBrush", {1, 1}), ERR_WRONGUSAGE);
    EXPECT_EQ(Error("CopyBrush", {9, 2}), ERR_FINDBRUSH);
    ASSERT_EQ(Error("CopyBrush", {1, 2}), 0);
    EXPECT_EQ(RGBArray(2), RGBArray(1));
    EXPECT_EQ(Brush(2)->maskColor, Brush(1)->maskColor);
    const Outcome copy = Call("CopyBrush", {1, Nil()});
    ASSERT_EQ(copy.error, 0);
    // The returned handle is passed on as it came, which shows that commands accept a handle
    // wherever they accept an id.
    EXPECT_EQ(Numbers(Call("BrushToRGBArray", {copy.results[0]})), RGBArray(1));
    // ConvertToBrush and GetBrushLink are one operation.
    EXPECT_EQ(Error("ConvertToBrush", {OBJ_BRUSH, 1, 1}), ERR_WRONGUSAGE);
    ASSERT_EQ(Error("ConvertToBrush", {OBJ_BRUSH, 1, 5}), 0);
    // The same operation with another argument order: the new id comes first here and last in
    // ConvertToBrush.
    ASSERT_EQ(Error("GetBrushLink", {6, OBJ_BRUSH, 1}), 0);
    EXPECT_EQ(RGBArray(5), RGBArray(1));
    EXPECT_EQ(RGBArray(6), RGBArray(5));
    EXPECT_EQ(Brush(6)->maskColor, Brush(1)->maskColor);
    // Each object type has its own lookup and so its own error. A type that has no picture, such
    // as a sample, is refused as wrong usage.
    EXPECT_EQ(Error("ConvertToBrush", {OBJ_ANIM, 2, 7, 0}), ERR_FINDANIM);
    EXPECT_EQ(Error("ConvertToBrush", {OBJ_SPRITE, 2, 7}), ERR_FINDSPRITE);
    EXPECT_EQ(Error("ConvertToBrush", {OBJ_TEXTOBJECT, 2, 7}), ERR_FINDTEXTOBJECT);
    EXPECT_EQ(Error("ConvertToBrush", {OBJ_LAYER, 1, 7}), ERR_NOLAYERS);
    EXPECT_EQ(Error("ConvertToBrush", {OBJ_SAMPLE, 1, 7}), ERR_WRONGUSAGE);
    // A background picture: its picture and size.
    vlObjectRef pictureRef{42, nullptr};
    vlBGPic *picture = nullptr;
    ASSERT_EQ(NewColorBGPic(&pictureRef, 5, 4, 0x336699, &picture), 0);
    ASSERT_EQ(Error("ConvertToBrush", {OBJ_BGPIC, 42, 8}), 0);
    EXPECT_EQ(Brush(8)->width, 5);
    // (4, 3) is the last pixel of the 5 x 4 picture.
    EXPECT_EQ(Pixel(Brush(8), 4, 3), 0x336699u);
    ASSERT_EQ(FreeBGPicById(Machine(), &pictureRef, 1), 0);
}

TEST_F(BrushCommands, ShadowAndBorderBrushes) {
    ASSERT_EQ(Error("CreateBrush", {1, 10, 10, 0xFFFFFF}), 0);
    EXPECT_EQ(Error("CreateShadowBrush", {2, 1, 0, 0}), ERR_WRONGUSAGE);
    EXPECT_EQ(Error("CreateShadowBrush", {1, 1, 0}), ERR_WRONGUSAGE);
    EXPECT_EQ(Error("CreateShadowBrush", {2, 9, 0}), ERR_FINDBRUSH);
    // A size whose picture would not fit 32 bits is out of memory.
    EXPECT_EQ(Error("CreateShadowBrush", {2, 1, 0, 2e9}), ERR_MEM);
    // Without a size the shadow reaches 5 pixels beyond each side: 10 + 2 * 5 = 20. The colour's
    // top byte is a transparency, so 0x80 gives the level 255 - 128 = 127.
    ASSERT_EQ(Error("CreateShadowBrush", {2, 1, 0x80000000u}), 0);
    vlBrush *shadow = Brush(2);
    ASSERT_EQ(shadow->width, 20);
    ASSERT_EQ(shadow->height, 20);
    ASSERT_NE(shadow->alpha, nullptr);
    EXPECT_EQ(shadow->mask, nullptr);
    // The shadow's colour fills the whole picture, here black; its shape is in the alpha channel
    // alone.
    EXPECT_EQ(Pixel(shadow, 0, 0), 0u);
    // The blurred square at level 127 (the colour's transparency 0x80),
    // against ImageMagick's Gaussian blur of the same square.
    TempDir dir("brush-shadow");
    const std::string raw = dir.path() + "/shadow.gray";
    // The rectangle's corners are inclusive, so 5 to 14 is the 10 pixel square moved in by the
    // shadow's 5 pixels. The blur has radius 5 and sigma 5 / 3.
    ASSERT_TRUE(RunProgram({"convert", "-size", "20x20", "xc:black", "-fill", "gray(127)", "-draw",
                            "rectangle 5,5 14,14", "-blur", "5x1.6666666666666667", "-depth", "8", "gray:" + raw}));
    const std::vector<uint8_t> expected = ReadFile(raw);
    // One byte for each of 20 * 20 pixels. The loop below indexes by that size, so a short file
    // has to end the test here.
    ASSERT_EQ(expected.size(), 400u);
    int32_t worst = 0;
    // The rows of the alpha channel are stepped by bytesPerRow, which need not equal the width;
    // the reference file has exactly 20 bytes to a row.
    for (int32_t y = 0; y < 20; y++)
        for (int32_t x = 0; x < 20; x++)
            worst = std::max(worst, std::abs(shadow->alpha->data[y * shadow->alpha->bytesPerRow + x] -
                                             static_cast<int32_t>(expected[y * 20 + x])));
    // Two levels of difference are allowed, since the two blurs may round differently.
    EXPECT_LE(worst, 2);
    // A border of a brush without mask or alpha is a plain rectangle.
    ASSERT_EQ(Error("CreateBorderBrush", {3, 1, 0x00FF00, 2}), 0);
    // 10 + 2 * 2 = 14: the border size is added on both sides.
    EXPECT_EQ(Brush(3)->width, 14);
    EXPECT_EQ(Brush(3)->alpha, nullptr);
    EXPECT_EQ(Pixel(Brush(3), 0, 0), 0x00FF00u);
    // A border of a masked brush is hardened: 255 inside the shape's reach.
    ASSERT_EQ(Error("CreateBrush", {4, 6, 6, 0, Value::Fields({{"mask", 1}})}), 0);
    ASSERT_EQ(Error("CreateBorderBrush", {5, 4, 0xFF0000, 3}), 0);
    ASSERT_NE(Brush(5)->alpha, nullptr);
    EXPECT_EQ(Brush(5)->alpha->data[6 * Brush(5)->alpha->bytesPerRow + 6], 255);
    const Outcome automatic = Call("CreateBorderBrush", {Nil(), 4, 0, 2});
    ASSERT_EQ(automatic.error, 0);
    EXPECT_EQ(automatic.results[0].type, VM_TLIGHTUSERDATA);
}

TEST_F(BrushCommands, PixelsMasksAndAlpha) {
    ASSERT_EQ(Error("CreateBrush", {1, 4, 4, 0x102030, Value::Fields({{"mask", 1}})}), 0);
    struct Write {
        std::vector<Value> args;
        std::vector<double> read;  // ReadBrushPixel at the same place afterwards
    };
    // The order matters, since all three write the same pixel. Transparency 128 sets the mask to 1
    // and 0 clears it; the last write gives none, so the mask keeps the 0 of the write before. A
    // colour's top byte is ignored: 0x1ABCDEF is stored as 0xABCDEF.
    const Write writes[] = {
        {{1, 1, 1, 0xABCDEF, 128}, {0xABCDEF, 1}},
        {{1, 1, 1, 0x1ABCDEF, 0}, {0xABCDEF, 0}},
        {{1, 1, 1, 0x010101}, {0x010101, 0}},
    };
    for (const Write &w : writes) {
        ASSERT_EQ(Error("WriteBrushPixel", w.args), 0);
        EXPECT_EQ(PixelOf(1, 1, 1), w.read);
    }
    EXPECT_EQ(Error("WriteBrushPixel", {1, 4, 0, 0xFFFFFF}), 0);  // outside: nothing
    EXPECT_EQ(PixelOf(1, -1, 0), (std::vector<double>{-1, -1}));
    EXPECT_EQ(PixelOf(1, 0, 4), (std::vector<double>{-1, -1}));
    // Position constants address pixels of the brush.
    ASSERT_EQ(Error("WriteBrushPixel", {1, -80000, -60000, 0x00FF00}), 0);  // RIGHT, BOTTOM
    EXPECT_EQ(PixelOf(1, 3, 3)[0], 0x00FF00);
    // Masks and alpha channels turned into each other.
    ASSERT_EQ(MakeBrush(2, 3, {0xFE000000u, 0xFF000000u, 0x00000000u}, OBJ_ALPHACHANNEL), 0);
    ASSERT_EQ(Error("ChangeBrushTransparency", {2, OBJ_MASK}), 0);
    EXPECT_EQ(Brush(2)->alpha, nullptr);
    // Only full alpha 255 becomes a visible mask pixel; 0xFE already turns transparent. This is
    // stricter than making a masked brush from an array, where 0x80 counted as visible.
    EXPECT_EQ(PixelOf(2, 0, 0)[1], 0);
    EXPECT_EQ(PixelOf(2, 1, 0)[1], 1);
    // The way back knows only the two mask levels, 1 to 255 and 0 to 0, so the earlier 0xFE is
    // lost.
    ASSERT_EQ(Error("ChangeBrushTransparency", {2, OBJ_ALPHACHANNEL}), 0);
    EXPECT_EQ(Brush(2)->mask, nullptr);
    EXPECT_EQ(PixelOf(2, 1, 0)[1], 255);
    EXPECT_EQ(PixelOf(2, 2, 0)[1], 0);
    EXPECT_EQ(Error("ChangeBrushTransparency", {2, 5}), ERR_WRONGUSAGE);
    ASSERT_EQ(Error("InvertAlphaChannel", {2}), 0);
    EXPECT_EQ(PixelOf(2, 2, 0)[1], 255);
    // -1 drops mask and alpha channel alike, after which the transparency reads as -1.
    ASSERT_EQ(Error("ChangeBrushTransparency", {2, -1}), 0);
    EXPECT_EQ(PixelOf(2, 0, 0)[1], -1);
    // Inverting needs something to invert and is refused without it, whereas deleting an alpha
    // channel that is not there succeeds, as the end of this test shows.
    EXPECT_EQ(Error("InvertMask", {2}), ERR_WRONGUSAGE);
    EXPECT_EQ(Error("InvertAlphaChannel", {2}), ERR_WRONGUSAGE);
    // SetBrushTransparency makes a mask of a colour and drops any alpha.
    ASSERT_EQ(MakeBrush(3, 2, {0xFF00FF00u, 0xFF0000FFu}, OBJ_ALPHACHANNEL), 0);
    ASSERT_EQ(Error("SetBrushTransparency", {3, 0x00FF00}), 0);
    EXPECT_EQ(Brush(3)->alpha, nullptr);
    // The colour is remembered in the record, and the pixels that have it are masked out.
    EXPECT_EQ(Brush(3)->maskColor, 0x00FF00);
    EXPECT_EQ(PixelOf(3, 0, 0)[1], 0);
    EXPECT_EQ(PixelOf(3, 1, 0)[1], 1);
    ASSERT_EQ(Error("InvertMask", {3}), 0);
    EXPECT_EQ(PixelOf(3, 0, 0)[1], 1);
    ASSERT_EQ(Error("SetBrushTransparency", {3, -1}), 0);
    EXPECT_EQ(Brush(3)->mask, nullptr);
    ASSERT_EQ(Error("SetBrushTransparency", {3, 0x0000FF}), 0);
    ASSERT_EQ(Error("DeleteMask", {3}), 0);
    EXPECT_EQ(Brush(3)->maskColor, MASKCOLOR_NONE);
    EXPECT_EQ(Error("DeleteAlphaChannel", {3}), 0);
}

TEST_F(BrushCommands, EffectFrameRefusals) {
    ASSERT_EQ(MakeBrush(1, 2, {0x336699, 0x996633}), 0);
    // A case puts brush 1 into a state or names another target. Each effect is then called with
    // that target as its first argument and must give the same error.
    struct Case {
        const char *what;
        void (*set)(vlBrush *);
        std::vector<Value> target;
        int32_t error;
    };
    const Case cases[] = {
        {"vector", [](vlBrush *b) { b->kind = BRUSHKIND_VECTOR; }, {1}, ERR_BRUSHTYPE},
        {"hardware", [](vlBrush *b) { b->hardware = 1; }, {1}, ERR_HWBRUSH},
        {"locked", [](vlBrush *b) { b->locked = 1; }, {1}, ERR_LOCKEDOBJ},
        {"missing id", [](vlBrush *) {}, {9}, ERR_FINDBRUSH},
        {"stale handle", [](vlBrush *) {}, {Value::Handle(&gBrushList)}, ERR_FINDARRAY},
    };
    // The arguments are ones the effects accept, so the error can come only from the shared
    // checks. A new effect that uses the same frame belongs in this table.
    const std::vector<std::pair<const char *, std::vector<Value>>> effects = {
        {"WaterRippleBrush", {}},    {"BrushToMonochrome", {}}, {"PixelateBrush", {1}},   {"SwirlBrush", {40}},
        {"SepiaToneBrush", {100}},  {"GammaBrush", {1, 2, 1}}, {"SolarizeBrush", {99}},  {"BrushToGray", {}},
        {"InvertBrush", {}},         {"TintBrush", {0, 10}},    {"ContrastBrush", {1}},   {"ModulateBrush", {1, 1, 2}},
        {"SharpenBrush", {}},        {"EdgeBrush", {}},         {"EmbossBrush", {}},      {"BlurBrush", {}},
        {"CharcoalBrush", {1}},      {"OilPaintBrush", {1}},    {"MixBrush", {1, 128}},   {"FlipBrush", {1}},
        {"CropBrush", {0, 0, 1, 1}}, {"TrimBrush", {}},         {"FloodFill", {0, 0, 1}}, {"InvertMask", {}},
        {"DeleteMask", {}},          {"WriteBrushPixel", {0, 0, 0}},
        {"SetBrushTransparency", {0}}, {"PolarDistortBrush", {}},
    };
    for (const Case &c : cases) {
        for (const auto &effect : effects) {
            SCOPED_TRACE(std::string(c.what) + " " + effect.first);
            c.set(Brush(1));
            std::vector<Value> args = c.target;
            args.insert(args.end(), effect.second.begin(), effect.second.end());
            EXPECT_EQ(Error(effect.first, args), c.error);
            // Reset after each call, because the next case sets only its own field, and a state
            // left over could give the wrong error.
            Brush(1)->kind = BRUSHKIND_BITMAP;
            Brush(1)->hardware = 0;
            Brush(1)->locked = 0;
        }
    }
    // A released record is passed over.
    StubLayers layers;
    // The layer shows brush 1 by its id and starts without a handle. After FreeBrush, the handle
    // read from the layer must not lead a script back to the freed brush.
    vlLayer *l = layers.Add(OBJ_BRUSH, {1, nullptr});
    ASSERT_EQ(Error("FreeBrush", {1}), 0);
    EXPECT_EQ(Error("InvertBrush", {Value::Handle(l->shownId.handle)}), ERR_FINDARRAY);
}

TEST_F(BrushCommands, EffectArguments) {
    // Refused before the lookup: a missing brush does not matter.
    EXPECT_EQ(Error("ContrastBrush", {9, 1, 0}), ERR_WRONGUSAGE);
    EXPECT_EQ(Error("ModulateBrush", {9, 1, 1, -1}), ERR_WRONGUSAGE);
    EXPECT_EQ(Error("BlurBrush", {9, -1}), ERR_WRONGUSAGE);
    EXPECT_EQ(Error("OilPaintBrush", {9, -0.5}), ERR_WRONGUSAGE);
    // Refused after it: the missing brush is reported first.
    EXPECT_EQ(Error("PixelateBrush", {9, 0}), ERR_FINDBRUSH);
    PatternBrush(1, 8, 6);
    EXPECT_EQ(Error("PixelateBrush", {1, 0}), ERR_WRONGUSAGE);
    // The block may not be larger than the brush: 7 exceeds the height of 6. A block of 1 is
    // allowed and changes nothing.
    EXPECT_EQ(Error("PixelateBrush", {1, 7}), ERR_WRONGUSAGE);
    const std::vector<double> before = RGBArray(1);
    EXPECT_EQ(Error("PixelateBrush", {1, 1}), 0);
    EXPECT_EQ(RGBArray(1), before);
    // Percentages above 100 are refused; numbers above 255 become 255.
    EXPECT_EQ(Error("TintBrush", {1, 0xFF0000, "150%"}), ERR_PERCENTFORMAT);
    EXPECT_EQ(Error("MixBrush", {1, 1, "150%"}), ERR_PERCENTFORMAT);
    PatternBrush(2, 8, 6);
    // Brush 1 still holds the plain pattern, as the calls before were refused or changed nothing.
    // It can therefore be compared with the fresh brush 2.
    ASSERT_EQ(Error("TintBrush", {1, 0xFF0000, 300}), 0);
    ASSERT_EQ(Error("TintBrush", {2, 0xFF0000, 255}), 0);
    EXPECT_EQ(RGBArray(1), RGBArray(2));
    // Defaults equal the explicit values.
    PatternBrush(3, 9, 7, OBJ_ALPHACHANNEL);
    PatternBrush(4, 9, 7, OBJ_ALPHACHANNEL);
    ASSERT_EQ(Error("WaterRippleBrush", {3}), 0);
    ASSERT_EQ(Error("WaterRippleBrush", {4, 32, 1, 0, 0.5, 0.5}), 0);
    EXPECT_EQ(RGBArray(3), RGBArray(4));
    PatternBrush(5, 9, 7);
    PatternBrush(6, 9, 7);
    ASSERT_EQ(Error("BlurBrush", {5, 3}), 0);
    // The last argument left out equals 1.0 at radius 3.
    ASSERT_EQ(Error("BlurBrush", {6, 3, 1.0}), 0);
    EXPECT_EQ(RGBArray(5), RGBArray(6));
    // MixBrush through the smaller area: the rest of the first brush stays.
    ASSERT_EQ(Error("CreateBrush", {7, 4, 4, 0x000000}), 0);
    ASSERT_EQ(Error("CreateBrush", {8, 2, 6, 0xFFFFFF}), 0);
    // The brushes are 4 x 4 and 2 x 6, so only 2 x 4 pixels are mixed: (1, 3) is the last of them
    // and (2, 0) lies just outside.
    ASSERT_EQ(Error("MixBrush", {7, 8, 255}), 0);
    EXPECT_EQ(Pixel(Brush(7), 1, 3), 0xFFFFFFu);
    EXPECT_EQ(Pixel(Brush(7), 2, 0), 0u);
    EXPECT_EQ(Error("MixBrush", {7, 9, 255}), ERR_FINDBRUSH);
    // The error names the second brush, the one that is missing, and not the target 7.
    EXPECT_EQ(gErrorArgNumber, 9);
    // RasterizeBrush changes only vector brushes, once.
    EXPECT_EQ(Error("RasterizeBrush", {7}), ERR_WRONGUSAGE);
    // The first call turns the brush into a bitmap brush, which is why the second is refused
    // again.
    Brush(7)->kind = BRUSHKIND_VECTOR;
    EXPECT_EQ(Error("RasterizeBrush", {7}), 0);
    EXPECT_EQ(Error("RasterizeBrush", {7}), ERR_WRONGUSAGE);
}

TEST_F(BrushCommands, GeometryEdgeCases) {
    // This matrix has determinant 0 * 1 - 0 * 0 = 0 and would flatten the picture. Numbers that
    // are not finite are refused as well, all before the brush is looked up.
    EXPECT_EQ(Error("TransformBrush", {9, 0, 0, 0, 1}), ERR_WRONGUSAGE);
    EXPECT_EQ(Error("TransformBrush", {9, 1, 0, 0, NAN}), ERR_WRONGUSAGE);
    EXPECT_EQ(Error("RotateBrush", {9, INFINITY}), ERR_WRONGUSAGE);
    EXPECT_EQ(Error("CropBrush", {9, 0, 0, 0, 1}), ERR_BADDIMENSIONS);
    PatternBrush(1, 200, 100);
    // A rotation by 0 still makes new pictures of the same content.
    const std::vector<double> before = RGBArray(1);
    // The old pointer is only compared as an address, never read, since a command may replace the
    // brush's bitmap.
    vlBitMap *old = Brush(1)->bitmap;
    ASSERT_EQ(Error("RotateBrush", {1, 0}), 0);
    EXPECT_NE(Brush(1)->bitmap, old);
    EXPECT_EQ(Brush(1)->width, 200);
    // The array is read anew in each round, so only every 997th pixel is tried, 21 in all. As 997
    // is no multiple of the width 200, the samples fall in different columns.
    for (int32_t i = 0; i < 200 * 100; i += 997)
        EXPECT_EQ(static_cast<uint32_t>(RGBArray(1)[i]) & 0xFFFFFF, static_cast<uint32_t>(before[i]) & 0xFFFFFF);
    // Scaling: the same size, KEEPASPRAT, percentages.
    old = Brush(1)->bitmap;
    ASSERT_EQ(Error("ScaleBrush", {1, 200, 100}), 0);
    EXPECT_EQ(Brush(1)->bitmap, old);
    // 100000 is KEEPASPRAT: the width follows from the height, 50 * 200 / 100 = 100. With both
    // sides given so, there is nothing to derive them from, and the call is refused.
    ASSERT_EQ(Error("ScaleBrush", {1, 100000, 50}), 0);
    EXPECT_EQ(Brush(1)->width, 100);
    EXPECT_EQ(Brush(1)->height, 50);
    EXPECT_EQ(Error("ScaleBrush", {1, 100000, 100000}), ERR_WRONGUSAGE);
    EXPECT_EQ(Error("ScaleBrush", {1, 0, 5}), ERR_BADDIMENSIONS);
    // Percentages refer to the present size, 100 x 50, and not to the size the brush was made
    // with. They can be mixed with pixel numbers, as below.
    ASSERT_EQ(Error("ScaleBrush", {1, "50%", "50%"}), 0);
    EXPECT_EQ(Brush(1)->width, 50);
    EXPECT_EQ(Brush(1)->height, 25);
    ASSERT_EQ(Error("ScaleBrush", {1, "200%", 25}), 0);
    EXPECT_EQ(Brush(1)->width, 100);
    // Far too large a scale is out of memory, not undefined.
    EXPECT_EQ(Error("ScaleBrush", {1, 1e12, 1e12}), ERR_MEM);
    // 1000000% is a factor of 10000, so 100 x 25 would become 1000000 x 250000 pixels. The brush
    // keeps its old size after both failures.
    EXPECT_EQ(Error("ScaleBrush", {1, "1000000%", "1000000%"}), ERR_MEM);
    EXPECT_EQ(Brush(1)->width, 100);
    // Cropping.
    PatternBrush(2, 10, 8);
    EXPECT_EQ(Error("CropBrush", {2, 10, 0, 1, 1}), ERR_COORDSRANGE);
    EXPECT_EQ(Error("CropBrush", {2, -1, 0, 1, 1}), ERR_NEGCOORDS);
    const std::vector<double> full = RGBArray(2);
    // The width is cut at the right edge: from x = 6 only 10 - 6 = 4 columns remain. The height of
    // 3 fits below y = 2 and stays.
    ASSERT_EQ(Error("CropBrush", {2, 6, 2, 50, 3}), 0);
    EXPECT_EQ(Brush(2)->width, 4);
    EXPECT_EQ(Brush(2)->height, 3);
    // The new first pixel is the old one in row 2, column 6, at index 26.
    EXPECT_EQ(RGBArray(2)[0], full[2 * 10 + 6]);
    ASSERT_EQ(Error("CropBrush", {2, -100000, -100000, 2, 1}), 0);  // CENTER
    EXPECT_EQ(Brush(2)->width, 2);
    // Trimming.
    PatternBrush(3, 5, 5);
    const Outcome none = Call("TrimBrush", {3});
    ASSERT_EQ(none.error, 0);
    // TrimBrush returns the offset of the part it kept. With no transparent edge nothing is cut
    // and the offset is 0, 0.
    EXPECT_EQ(none.results[0].number, 0);
    EXPECT_EQ(none.results[1].number, 0);
    ASSERT_EQ(Error("CreateBrush", {4, 10, 6, 0, Value::Fields({{"mask", 1}, {"clear", 1}})}), 0);
    // A wholly transparent brush has no visible box to keep, so it is refused rather than trimmed
    // to nothing.
    EXPECT_EQ(Error("TrimBrush", {4}), ERR_TRANSBRUSH);
    for (int32_t y = 2; y <= 4; y++)
        for (int32_t x = 3; x <= 7; x++) ASSERT_EQ(Error("WriteBrushPixel", {4, x, y, 0xFF, 255}), 0);
    const Outcome trimmed = Call("TrimBrush", {4});
    ASSERT_EQ(trimmed.error, 0);
    // The visible pixels span x 3 to 7 and y 2 to 4, so the offset is 3, 2 and the size 5 x 3.
    EXPECT_EQ(trimmed.results[0].number, 3);
    EXPECT_EQ(trimmed.results[1].number, 2);
    EXPECT_EQ(Brush(4)->width, 5);
    EXPECT_EQ(Brush(4)->height, 3);
    // The perspective of the brush's own corners leaves the picture where it
    // was inside the routine's box, which keeps a transparent pixel around it.
    PatternBrush(5, 12, 9);
    const std::vector<double> straight = RGBArray(5);
    ASSERT_EQ(Error("PerspectiveDistortBrush", {5, 0, 0, 12, 0, 12, 9, 0, 9}), 0);
    // One transparent pixel on each side: 12 + 2 = 14 and 9 + 2 = 11. The pixel at (x, y) is
    // therefore compared with the source at (x - 1, y - 1).
    ASSERT_EQ(Brush(5)->width, 14);
    ASSERT_EQ(Brush(5)->height, 11);
    const std::vector<double> after = RGBArray(5);
    for (int32_t y = 0; y < 11; y++)
        for (int32_t x = 0; x < 14; x++) {
            const uint32_t v = static_cast<uint32_t>(after[y * 14 + x]);
            if (x == 0 || y == 0 || x == 13 || y == 10) EXPECT_EQ(v >> 24, 0u) << x << "," << y;
            else EXPECT_EQ(v & 0xFFFFFF, static_cast<uint32_t>(straight[(y - 1) * 12 + x - 1]) & 0xFFFFFF);
        }
    // The coefficients the script passed go to the routine as they are
    // (three are one too few for it); the smooth flag is argument 12 only.
    PatternBrush(6, 16, 16);
    EXPECT_EQ(Error("BarrelDistortBrush", {6, 0.1, 0.05, 0.02}), ERR_WRONGUSAGE);
    EXPECT_EQ(Brush(6)->width, 16);
    vlBitMap *bitmap = nullptr;
    vlMask *mask = nullptr;
    vlAlphaChannel *alpha = nullptr;
    int32_t w = 0, h = 0;
    const double k[4] = {0.1, 0.05, 0.02, 0.8};
    // The reference must be made before the command runs, as it reads the brush's bitmap while
    // that is still undistorted.
    ASSERT_EQ(DistortBitMap(Brush(6)->bitmap, nullptr, nullptr, 16, 16, DISTORT_BARREL, 4, k, 0, &bitmap, &mask,
                            &alpha, &w, &h),
              0);
    ASSERT_EQ(Error("BarrelDistortBrush", {6, 0.1, 0.05, 0.02, 0.8}), 0);
    ASSERT_EQ(Brush(6)->width, w);
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) ASSERT_EQ(Pixel(Brush(6), x, y), ReadBitMapPixel(bitmap, x, y, 0));
    // The pictures the routine made belong to the caller and are freed here, apart from the
    // brush's own.
    FreeBitMap(bitmap);
    FreeMask(mask);
    FreeAlphaChannel(alpha);
    EXPECT_EQ(Error("ArcDistortBrush", {6, NAN}), ERR_WRONGUSAGE);
    // Flipping mirrors mask and alpha too.
    ASSERT_EQ(MakeBrush(7, 2, {0xFF000001u, 0x00000002u}, OBJ_ALPHACHANNEL), 0);
    ASSERT_EQ(Error("FlipBrush", {7, 1}), 0);
    // Each alpha moves with its colour: 0xFF000001 goes from the left pixel to the right one.
    EXPECT_EQ(RGBArray(7), (std::vector<double>{2, 0xFF000001u}));
}

TEST_F(BrushCommands, FloodFillOfARing) {
    // A white ring on black: the fill from the centre stops at the ring.
    const int32_t n = 21;
    std::vector<uint32_t> argb(n * n, 0);
    for (int32_t y = 0; y < n; y++)
        for (int32_t x = 0; x < n; x++) {
            const double d = std::hypot(x - 10, y - 10);
            // The ring is the set of pixels at a distance of 6 up to, but not including, 8 from
            // the centre pixel (10, 10), so it is about two pixels thick and closed.
            if (d >= 6 && d < 8) argb[y * n + x] = 0xFFFFFF;
        }
    ASSERT_EQ(MakeBrush(1, n, argb), 0);
    // The last colour is the border at which the fill stops; the fill does not look for the colour
    // it started on. The black outside the ring must stay black.
    ASSERT_EQ(Error("FloodFill", {1, 10, 10, 0xFF0000, 0xFFFFFF}), 0);
    TempDir dir("brush-fill");
    const std::string in = dir.path() + "/ring.rgb", out = dir.path() + "/filled.rgb";
    {
        std::vector<uint8_t> bytes;
        // Plain red, green and blue bytes without a header, which is why the size and depth are
        // given to convert.
        for (uint32_t v : argb) bytes.insert(bytes.end(), {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
        FILE *f = std::fopen(in.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    ASSERT_TRUE(RunProgram({"convert", "-size", "21x21", "-depth", "8", "rgb:" + in, "-fill", "#FF0000",
                            "-bordercolor", "#FFFFFF", "-draw", "color 10,10 filltoborder", "-depth", "8",
                            "rgb:" + out}));
    const std::vector<uint8_t> expected = ReadFile(out);
    ASSERT_EQ(expected.size(), static_cast<size_t>(n * n * 3));
    // Compares the whole picture, so a leak through the ring shows as well as a gap inside it.
    for (int32_t i = 0; i < n * n; i++)
        ASSERT_EQ(Pixel(Brush(1), i % n, i / n),
                  uint32_t(expected[3 * i]) << 16 | uint32_t(expected[3 * i + 1]) << 8 | expected[3 * i + 2])
            << i % n << "," << i / n;
    EXPECT_EQ(Error("FloodFill", {1, -1, 0}), ERR_NEGCOORDS);
    // The last valid column is 20, so 21 is just outside.
    EXPECT_EQ(Error("FloodFill", {1, 21, 0}), ERR_COORDSRANGE);
    // An open 1920x1080 picture fills to its edges and ends.
    ASSERT_EQ(Error("CreateBrush", {2, 1920, 1080, 0}), 0);
    // No pixel has the border colour, so all 1920 * 1080 = 2073600 pixels are filled. A fill that
    // recursed for each pixel could exhaust the stack here.
    ASSERT_EQ(Error("FloodFill", {2, 960, 540, 0x00FF00, 0xFFFFFF}), 0);
    EXPECT_EQ(Pixel(Brush(2), 0, 0), 0x00FF00u);
    EXPECT_EQ(Pixel(Brush(2), 1919, 1079), 0x00FF00u);
}

TEST_F(BrushCommands, SaveBrushBmpAndRefusals) {
    TempDir dir("brush-bmp");
    ASSERT_EQ(MakeBrush(1, 2, {0x010203, 0x040506, 0x070809, 0x0A0B0C}), 0);
    const std::string file = dir.path() + "/two.bmp";
    ASSERT_EQ(Error("SaveBrush", {1, file}), 0);
    const std::vector<uint8_t> bmp = ReadFile(file);
    // 54 bytes of headers and two rows of 8 bytes: 2 pixels * 3 bytes = 6, padded to a multiple of
    // 4.
    ASSERT_EQ(bmp.size(), 70u);
    EXPECT_EQ(bmp[0], 'B');
    // Byte 28 of a BMP file holds the bits per pixel.
    EXPECT_EQ(bmp[28], 24);
    // The bottom row first, blue green red, rows padded to 8 bytes.
    const std::vector<uint8_t> pixels(bmp.begin() + 54, bmp.end());
    EXPECT_EQ(pixels, (std::vector<uint8_t>{9, 8, 7, 12, 11, 10, 0, 0, 3, 2, 1, 6, 5, 4, 0, 0}));
    ASSERT_EQ(MakeBrush(2, 1, {0xFFFFFF}), 0);
    ASSERT_EQ(Error("SaveBrush", {2, dir.path() + "/one.bmp"}), 0);
    // A single pixel takes 3 bytes, padded to 4: 54 + 4 = 58.
    EXPECT_EQ(ReadFile(dir.path() + "/one.bmp").size(), 58u);
    EXPECT_EQ(Error("SaveBrush", {1, dir.path() + "/x.img", 0, 5}), ERR_UNKNOWNIMGOUT);
    EXPECT_EQ(Error("SaveBrush", {1, dir.path() + "/no/such/dir.bmp"}), ERR_WRITEFILE);
    EXPECT_EQ(Error("SaveBrush", {1, dir.path() + "/x.gif", 0, 3, Value::Fields({{"colors", 0}})}), ERR_WRONGUSAGE);
    EXPECT_EQ(Error("SaveBrush", {9, file}), ERR_FINDBRUSH);
}
