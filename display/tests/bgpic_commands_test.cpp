// The bgpic library's commands on pictures in memory and on a display
// without a window: gradient and textured pictures (the readers of their
// arguments, sizes from the output target, offsets), ScaleBGPic from the
// base pictures, copies, conversions to and from brushes (vector sources
// included), copy-on-write for layers, DisplayBGPic with the release of
// the shown picture, the keep-old show, and DisplayBGPicPart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "display/bgpic/bgpic_library.h"
#include "display/bgpic/bgpic_pictures.h"
#include "display/graphics/graphics_helpers.h"
#include "display/render/shared_objects.h"
#include "display/tests/support/brush_harness.h"
#include "imaging/gradient_record.h"
#include "imaging/raw_image.h"

using namespace brushtest;

namespace {

// Pictures known only by handle are skipped, as are released ones a display or layer still shows.
// An id that was freed and used again therefore finds the new picture.
vlBGPic *Pic(int32_t id) {
    for (vlBGPic *p = gBGPicList; p; p = reinterpret_cast<vlBGPic *>(p->header.next))
        if (p->header.id == id && !p->header.handle && !p->freedButShown) return p;
    return nullptr;
}

// Counts released and handle-only records too, which Pic does not find. The tests compare counts
// before and after a step to see when a record is really freed.
int32_t CountPics() {
    int32_t n = 0;
    for (vlBGPic *p = gBGPicList; p; p = reinterpret_cast<vlBGPic *>(p->header.next)) n++;
    return n;
}

// Every pixel of a picture, row by row.
std::vector<uint32_t> Pixels(const vlBitMap *b, int32_t w, int32_t h) {
    std::vector<uint32_t> v;
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) v.push_back(ReadBitMapPixel(b, x, y, 0));
    return v;
}

// Reads the scaled plane at the current size; tests that want the base pass its bitmap and size
// themselves.
std::vector<uint32_t> Pixels(const vlBGPic *p) { return Pixels(p->scaledBitMap, p->width, p->height); }

// The pixels DrawGradient gives for that gradient at that size.
std::vector<uint32_t> GradientPixels(const vlGradient &g, int32_t w, int32_t h) {
    // Draws into a bitmap of its own, so the result serves as a reference independent of the
    // picture commands.
    vlBitMap *b = AllocBitMap(w, h);
    DrawGradient(b, 0, 0, w, h, &g);
    std::vector<uint32_t> v = Pixels(b, w, h);
    FreeBitMap(b);
    return v;
}

// The type is not set here: the expected pixels rely on InitGradient leaving it linear.
vlGradient Linear(int32_t start, int32_t end, int32_t angle) {
    vlGradient g{};
    InitGradient(&g);
    g.startColour = start;
    g.endColour = end;
    g.angle = angle;
    return g;
}

// 0xAARRGGBB words, every pixel its own colour; alpha from `alpha` on.
std::vector<uint32_t> Colours(int32_t n, uint32_t alpha = 0xFF000000u) {
    std::vector<uint32_t> v;
    // The modulo binds tighter than the or, so the colour stays within 24 bits and the alpha is
    // added afterwards. Pixel 0 is 0x102030, pixel 1 is 0x112335.
    for (int32_t i = 0; i < n; i++) v.push_back(alpha | uint32_t(i * 0x010305 + 0x102030) % 0xFFFFFF);
    return v;
}

// A colour list {colour, position, ...} of n stops.
Value Stops(int32_t n) {
    std::vector<Value> items;
    for (int32_t i = 0; i < n; i++) {
        items.emplace_back(i * 0x040404);
        // Positions are spread evenly from 0 to 1: five stops give 0, 0.25, 0.5, 0.75 and 1. A
        // single stop gets 0, which avoids dividing by zero.
        items.emplace_back(n > 1 ? double(i) / (n - 1) : 0.0);
    }
    return Value::List(items);
}

class BgpicCommands : public BrushTest {
protected:
    // Pictures are freed while the machine still exists, before the base class takes its part
    // down.
    void TearDown() override {
        FreeAllBGPics(Machine());
        BrushTest::TearDown();
    }
};

TEST_F(BgpicCommands, GradientArgumentsAndTheirRefusals) {
    struct Case {
        const char *what;
        std::vector<Value> args;
        int32_t error;
    };
    // The cases come in pairs around a limit where there is one: 64 stops pass and 65 do not, and
    // a centre of 1.5 is refused for a radial gradient but ignored for a linear one. Sizes are
    // left out in one case while no display is current.
    const Case cases[] = {
        {"two colours", {1, GRADIENT_LINEAR, 0, 0xFFFFFF, 20, 10, 30}, 0},
        {"one pair", {1, GRADIENT_LINEAR, 0, 0xFF, 20, 10, 0, Value::Fields({{"colors", Stops(1)}})}, ERR_WRONGUSAGE},
        {"64 pairs", {1, GRADIENT_LINEAR, 0, 0xFF, 20, 10, 0, Value::Fields({{"colors", Stops(64)}})}, 0},
        {"65 pairs", {1, GRADIENT_LINEAR, 0, 0xFF, 20, 10, 0, Value::Fields({{"colors", Stops(65)}})}, ERR_INTERNAL},
        {"missing position",
         {1, GRADIENT_LINEAR, 0, 0xFF, 20, 10, 0, Value::Fields({{"colors", Value::List({0xFF, 0, 0xFF00})}})},
         ERR_MISSINGPARAMTR},
        {"position 1.5",
         {1, GRADIENT_LINEAR, 0, 0xFF, 20, 10, 0, Value::Fields({{"colors", Value::List({0xFF, 0, 0xFF00, 1.5})}})},
         ERR_WRONGUSAGE},
        {"colour not a number",
         {1, GRADIENT_LINEAR, 0, 0xFF, 20, 10, 0, Value::Fields({{"colors", Value::List({"red", 0, 0xFF00, 1})}})},
         ERR_NUMTABLEARG},
        {"radial centre 1.5", {1, GRADIENT_RADIAL, 0, 0xFF, 20, 10, 0, Value::Fields({{"centerx", 1.5}})},
         ERR_WRONGUSAGE},
        {"linear centre not read", {1, GRADIENT_LINEAR, 0, 0xFF, 20, 10, 0, Value::Fields({{"centerx", 1.5}})}, 0},
        {"conical border -0.1", {1, GRADIENT_CONICAL, 0, 0xFF, 20, 10, 0, Value::Fields({{"border", -0.1}})},
         ERR_WRONGUSAGE},
        {"options not a table", {1, GRADIENT_LINEAR, 0, 0xFF, 20, 10, 0, 5}, ERR_TABEXPECTED},
        {"height 0", {1, GRADIENT_LINEAR, 0, 0xFF, 20, 0}, ERR_BADDIMENSIONS},
        {"no output target, no size", {1, GRADIENT_LINEAR, 0, 0xFF}, ERR_BADDIMENSIONS},
        {"huge", {1, GRADIENT_LINEAR, 0, 0xFF, 1e12, 1e12}, ERR_MEM},
    };
    // The cases share id 1, so an accepted one replaces the picture left by an earlier one.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Error("CreateGradientBGPic", c.args), c.error);
    }
    // Refusals come before the old picture under the id goes.
    ASSERT_EQ(Error("CreateBGPic", {2, 5, 5}), 0);
    EXPECT_EQ(Error("CreateGradientBGPic", {2, GRADIENT_LINEAR, 0, 0xFF, 20, 0}), ERR_BADDIMENSIONS);
    EXPECT_NE(Pic(2), nullptr);
    // A zero height is reported differently by the plain command: wrong usage here, bad dimensions
    // from the gradient commands.
    EXPECT_EQ(Error("CreateBGPic", {3, 5, 0}), ERR_WRONGUSAGE);
    EXPECT_EQ(Error("CreateGradientBrush", {3, 20, 0, GRADIENT_LINEAR, 0, 0xFF}), ERR_BADDIMENSIONS);
}

TEST_F(BgpicCommands, GradientPicturesAndBrushes) {
    // Types 0 and 1 are linear at 0 and 90 degrees whatever the angle says.
    ASSERT_EQ(Error("CreateGradientBGPic", {1, 1, 0x000000, 0xFFFFFF, 24, 16, 45}), 0);
    const vlBGPic *p = Pic(1);
    ASSERT_NE(p, nullptr);
    // The record keeps the gradient itself and not only its pixels, which is what later allows
    // drawing it again at another size.
    EXPECT_EQ(p->fill.fillStyle, FILLGRADIENT);
    EXPECT_EQ(p->fill.generated, 1);
    EXPECT_EQ(p->kind, BGPICKIND_RENDER);
    EXPECT_EQ(p->fill.gradient.type, GRADIENT_LINEAR);
    // The angle argument was 45, but type 1 overrides it with 90.
    EXPECT_EQ(p->fill.gradient.angle, 90);
    EXPECT_EQ(Pixels(p), GradientPixels(Linear(0, 0xFFFFFF, 90), 24, 16));
    ASSERT_EQ(Error("CreateGradientBGPic", {2, 0, 0x102030, 0xF0E0D0, 24, 16, 45}), 0);
    EXPECT_EQ(Pic(2)->fill.gradient.angle, 0);
    EXPECT_EQ(Pixels(Pic(2)), GradientPixels(Linear(0x102030, 0xF0E0D0, 0), 24, 16));
    // CreateRainbowBGPic is the same command.
    ASSERT_EQ(Error("CreateRainbowBGPic", {3, GRADIENT_LINEAR, 0x102030, 0xF0E0D0, 24, 16, 33}), 0);
    EXPECT_EQ(Pixels(Pic(3)), GradientPixels(Linear(0x102030, 0xF0E0D0, 33), 24, 16));
    // A radial gradient with its options, and the brush form of the same.
    const Value options = Value::Fields({{"centerx", 0.25}, {"balance", 0.75}, {"colors", Stops(5)}});
    ASSERT_EQ(Error("CreateGradientBGPic", {4, GRADIENT_RADIAL, 0xFF, 0xFF00, 30, 20, 0, options}), 0);
    vlGradient radial{};
    InitGradient(&radial);
    radial.type = GRADIENT_RADIAL;
    radial.startColour = 0xFF;
    radial.endColour = 0xFF00;
    radial.centreX = 0.25;
    radial.balance = 0.75;
    radial.stopCount = 5;
    // These have to equal what Stops(5) puts into the options: the same colours, and i / 4.0 for
    // the position.
    for (int32_t i = 0; i < 5; i++) radial.stops[i] = {i * 0x040404, i / 4.0};
    EXPECT_EQ(Pixels(Pic(4)), GradientPixels(radial, 30, 20));
    // With Nil as id the new object comes back as a handle in the first result.
    const Outcome brush = Call("CreateGradientBrush", {Nil(), 30, 20, GRADIENT_RADIAL, 0xFF, 0xFF00, 0, options});
    ASSERT_EQ(brush.error, 0);
    ASSERT_EQ(brush.results.size(), 1u);
    const vlBrush *b = static_cast<const vlBrush *>(brush.results[0].handle);
    EXPECT_EQ(b->kind, BRUSHKIND_BITMAP);
    EXPECT_EQ(b->maskColor, MASKCOLOR_NONE);
    EXPECT_EQ(Pixels(b->bitmap, 30, 20), GradientPixels(radial, 30, 20));
    // A gradient picture scaled is drawn anew at the new size.
    ASSERT_EQ(Error("ScaleBGPic", {4, 45, 10}), 0);
    EXPECT_EQ(Pixels(Pic(4)), GradientPixels(radial, 45, 10));
    // Going back to 30 x 20 must give the very same pixels. Resampling the 45 x 10 image could
    // not, as half of its rows would be gone.
    ASSERT_EQ(Error("ScaleBGPic", {4, 30, 20}), 0);
    EXPECT_EQ(Pixels(Pic(4)), GradientPixels(radial, 30, 20));
}

TEST_F(BgpicCommands, SizesDefaultToTheOutputTarget) {
    // The offscreen display's picture is the output target, so 64 x 48 is the size expected when
    // the arguments are left out.
    OffscreenDisplay display(64, 48);
    ASSERT_EQ(MakeBrush(1, 2, Colours(4)), 0);
    ASSERT_EQ(Error("CreateGradientBGPic", {1, GRADIENT_LINEAR, 0, 0xFF}), 0);
    EXPECT_EQ(Pic(1)->width, 64);
    EXPECT_EQ(Pic(1)->height, 48);
    ASSERT_EQ(Error("CreateTexturedBGPic", {2, 1}), 0);
    EXPECT_EQ(Pic(2)->width, 64);
    EXPECT_EQ(Pic(2)->height, 48);
    // Nil reads 0.
    EXPECT_EQ(Error("CreateTexturedBGPic", {3, 1, Nil(), 7}), ERR_BADDIMENSIONS);
}

TEST_F(BgpicCommands, TexturedPictures) {
    const std::vector<uint32_t> texture = Colours(8);  // 4 x 2
    ASSERT_EQ(MakeBrush(10, 4, texture), 0);
    // Offsets -3 and 0 start at texture column 4 - 3.
    ASSERT_EQ(Error("CreateTexturedBGPic", {1, 10, 9, 5, -3, 0}), 0);
    const vlBGPic *p = Pic(1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->fill.fillStyle, FILLTEXTURE);
    EXPECT_EQ(p->fill.textureWidth, 4);
    EXPECT_EQ(p->fill.textureX, -3);
    // Gives the tiled pixels by plain arithmetic. In C++ -1 % 4 is -1, so 4 is added and the
    // remainder taken again, which makes it 3; negative offsets thus wrap into the texture. The
    // alpha bits are masked off since the pixels read back have none.
    auto expected = [&](int32_t w, int32_t h, int32_t ox, int32_t oy) {
        std::vector<uint32_t> v;
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++)
                v.push_back(texture[((y + oy) % 2 + 2) % 2 * 4 + ((x + ox) % 4 + 4) % 4] & 0xFFFFFF);
        return v;
    };
    // The offset -3 is the same as 1 modulo the texture width of 4, hence the 1 here.
    EXPECT_EQ(Pixels(p), expected(9, 5, 1, 0));
    // The picture keeps its own texture: the brush may go, the picture is
    // tiled again at another size.
    ASSERT_EQ(Error("FreeBrush", {10}), 0);
    // The new size is larger than the old picture in one direction, so the tiles have to come from
    // the kept texture and not from the pixels already drawn.
    ASSERT_EQ(Error("ScaleBGPic", {1, 13, 3}), 0);
    EXPECT_EQ(Pixels(Pic(1)), expected(13, 3, 1, 0));
    // The brush form; its own texture id is refused, a picture id equal
    // to a brush id is not.
    ASSERT_EQ(MakeBrush(10, 4, texture, OBJ_ALPHACHANNEL), 0);
    EXPECT_EQ(Error("CreateTexturedBrush", {10, 10, 5, 5}), ERR_WRONGUSAGE);
    ASSERT_EQ(Error("CreateTexturedBrush", {11, 10, 6, 3, 5, -1}), 0);
    // Offsets 5 and -1 come down to 1 and 1: 5 modulo 4 columns, and -1 modulo 2 rows.
    EXPECT_EQ(Pixels(Brush(11)->bitmap, 6, 3), expected(6, 3, 1, 1));
    EXPECT_EQ(Brush(11)->alpha, nullptr);  // the texture's alpha is not used
    ASSERT_EQ(Error("CreateTexturedBGPic", {10, 10, 4, 4}), 0);
    EXPECT_EQ(Error("CreateTexturedBGPic", {12, 99, 4, 4}), ERR_FINDBRUSH);
    EXPECT_EQ(Error("CreateTexturedBGPic", {12, 10, 0, 4}), ERR_BADDIMENSIONS);
}

TEST_F(BgpicCommands, ScaleBGPicStartsFromTheBase) {
    const std::vector<uint32_t> colours = Colours(20 * 10);
    ASSERT_EQ(MakeBrush(1, 20, colours), 0);
    ASSERT_EQ(Error("BrushToBGPic", {1, 1}), 0);
    const std::vector<uint32_t> base = Pixels(Pic(1));
    // The bitmap's address is remembered because equal pixels alone would not show whether a new
    // bitmap was made.
    const vlBitMap *scaled = Pic(1)->scaledBitMap;
    ASSERT_EQ(Error("ScaleBGPic", {1, 20, 10}), 0);
    EXPECT_EQ(Pic(1)->scaledBitMap, scaled);  // the same size does nothing
    ASSERT_EQ(Error("ScaleBGPic", {1, "50%", 5}), 0);
    EXPECT_EQ(Pic(1)->width, 10);
    EXPECT_EQ(Pic(1)->baseWidth, 20);
    // The picture was cut to 10 x 5 just before. Getting the original pixels back exactly is only
    // possible when scaling reads the base bitmap.
    ASSERT_EQ(Error("ScaleBGPic", {1, 20, 10}), 0);
    EXPECT_EQ(Pixels(Pic(1)), base);
    // The height follows from the 2 to 1 shape of the picture: 40 wide gives 20 high. With both
    // sides left to the aspect ratio there is nothing to start from, so that is refused below.
    ASSERT_EQ(Error("ScaleBGPic", {1, 40, KEEPASPRAT, 1}), 0);
    EXPECT_EQ(Pic(1)->height, 20);
    EXPECT_EQ(Error("ScaleBGPic", {1, KEEPASPRAT, KEEPASPRAT}), ERR_WRONGUSAGE);
    EXPECT_EQ(Error("ScaleBGPic", {1, 0, 5}), ERR_BADDIMENSIONS);
    EXPECT_EQ(Error("ScaleBGPic", {1, 1e12, 1e12}), ERR_MEM);
    EXPECT_EQ(Pic(1)->width, 40);  // unchanged by the failures
    EXPECT_EQ(Error("ScaleBGPic", {1, "150%", 5}), 0);
    // Percentages count from the current size: 150% of 40 is 60, whereas the base width of 20
    // would give 30.
    EXPECT_EQ(Pic(1)->width, 60);
    // The lock is set on the record directly, and cleared again so that it does not affect later
    // steps.
    Pic(1)->locked = 1;
    EXPECT_EQ(Error("ScaleBGPic", {1, 5, 5}), ERR_LOCKEDOBJ);
    Pic(1)->locked = 0;
    EXPECT_EQ(Error("ScaleBGPic", {2, 5, 5}), ERR_FINDBGPIC);
}

TEST_F(BgpicCommands, BrushesAndPicturesBothWays) {
    struct Case {
        const char *what;
        int32_t type;  // RGBArrayToBrush's plane type
        uint32_t alpha;
    };
    const Case cases[] = {{"plain", -1, 0xFF000000u}, {"mask", OBJ_MASK, 0x00000000u}, {"alpha", OBJ_ALPHACHANNEL, 0x7F000000u}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> colours = Colours(6 * 5);
        // Every third pixel gets the case's alpha and the others stay opaque, so a plane lost or
        // shifted on the way shows up in the comparison.
        for (size_t i = 0; i < colours.size(); i += 3) colours[i] = (colours[i] & 0xFFFFFF) | c.alpha;
        ASSERT_EQ(MakeBrush(1, 6, colours, c.type), 0);
        // Set by hand on the brush, so that the mask case also proves the colour is carried to the
        // picture and back.
        Brush(1)->maskColor = c.type == OBJ_MASK ? 0x123456 : MASKCOLOR_NONE;
        ASSERT_EQ(Error("BrushToBGPic", {1, 5}), 0);
        const vlBGPic *p = Pic(5);
        EXPECT_EQ(p->transparentColor, Brush(1)->maskColor);
        EXPECT_EQ(p->kind, BGPICKIND_BITMAP);
        EXPECT_EQ(p->fill.fillStyle, FILLNONE);
        const Outcome back = Call("BGPicToBrush", {5, Nil()});
        ASSERT_EQ(back.error, 0);
        const vlBrush *b = static_cast<const vlBrush *>(back.results[0].handle);
        const vlBrush *a = Brush(1);
        EXPECT_EQ(b->maskColor, a->maskColor);
        EXPECT_EQ(Pixels(b->bitmap, 6, 5), Pixels(a->bitmap, 6, 5));
        // Both sides must have the plane or both lack it; the loop below tests only the first
        // brush's pointer before reading from both.
        ASSERT_EQ(b->mask != nullptr, a->mask != nullptr);
        ASSERT_EQ(b->alpha != nullptr, a->alpha != nullptr);
        for (int32_t y = 0; y < 5; y++) {
            // The six pixels' mask bits and alpha bytes.
            if (a->mask) {
                // A mask row holds one bit per pixel starting at the top bit, so six pixels are
                // covered by 0xFC. The two low bits are padding and may differ.
                EXPECT_EQ(a->mask->data[y * a->mask->bytesPerRow] & 0xFC, b->mask->data[y * b->mask->bytesPerRow] & 0xFC);
            }
            if (a->alpha) {
                // Only the six bytes that belong to pixels are compared; the rest of a row is
                // padding.
                EXPECT_EQ(0, std::memcmp(a->alpha->data + y * a->alpha->bytesPerRow,
                                         b->alpha->data + y * b->alpha->bytesPerRow, 6));
            }
        }
        // Each case starts from empty lists, and the two failing lookups after the loop rely on
        // that too.
        FreeAllBrushes(Machine());
        FreeAllBGPics(Machine());
    }
    EXPECT_EQ(Error("BrushToBGPic", {9, 5}), ERR_FINDBRUSH);
    EXPECT_EQ(Error("BGPicToBrush", {9, 5}), ERR_FINDBGPIC);
}

// A callback owner that renders a picture of any size: pixel (x, y) is
// 0x10 * x + y. Its raw image knows no size of its own.
struct VectorSource {
    int32_t width = 4, height = 3;
    int32_t transforms = 0;
    uint32_t *pixels = nullptr;
};

// The buffer belongs to the source, and each call frees the previous one, so a pointer from an
// earlier call must not be used afterwards. Row length is counted in pixels here and equals the
// width, as rows have no padding.
uint32_t *SourcePixels(void *handle, vlImageInfo *info) {
    auto *s = static_cast<VectorSource *>(handle);
    FreeMemory(s->pixels);
    s->pixels = static_cast<uint32_t *>(AllocMemory(s->width * s->height * 4, 0));
    for (int32_t y = 0; y < s->height; y++)
        for (int32_t x = 0; x < s->width; x++) s->pixels[y * s->width + x] = 0xFF000000u | uint32_t(0x10 * x + y);
    info->width = info->rowLength = s->width;
    info->height = s->height;
    info->type = 1;
    return s->pixels;
}

// The transform itself is ignored. Only the wanted size is stored, and the next call of
// SourcePixels renders at that size.
int32_t SourceTransform(void *handle, const vlImageTransform *, int32_t width, int32_t height) {
    auto *s = static_cast<VectorSource *>(handle);
    s->transforms++;
    s->width = width;
    s->height = height;
    return 1;
}

// The pointer is cleared as well, which the test uses at its end to see that the source was freed.
void SourceFree(void *handle) {
    auto *s = static_cast<VectorSource *>(handle);
    FreeMemory(s->pixels);
    s->pixels = nullptr;
}

TEST_F(BgpicCommands, VectorSourcesAndTheirTransforms) {
    VectorSource vector;
    vlRawImage *source = NewRawImageFromCallbacks(&vector, SourcePixels, SourceFree, SourceTransform, 0);
    ASSERT_NE(source, nullptr);
    vlBitMap *bitmap = AllocBitMap(4, 3);
    vlObjectRef ref{1, nullptr};
    vlBrush *b = nullptr;
    // The brush takes over the test's reference to the source: the count is 2 once a picture
    // shares it, and the test never releases the source itself.
    ASSERT_EQ(AddBrush(&ref, BRUSHKIND_VECTOR, 4, 3, 4, 0, source, bitmap, MASKCOLOR_NONE, nullptr, nullptr, &b), 0);
    // An untransformed vector brush gives a vector picture sharing the source.
    ASSERT_EQ(Error("BrushToBGPic", {1, 1}), 0);
    EXPECT_EQ(Pic(1)->kind, BGPICKIND_RENDER);
    EXPECT_EQ(Pic(1)->source, source);
    EXPECT_EQ(source->references, 2);
    // And back into a vector brush.
    ASSERT_EQ(Error("BGPicToBrush", {1, 2}), 0);
    EXPECT_EQ(Brush(2)->kind, BRUSHKIND_VECTOR);
    EXPECT_EQ(Brush(2)->source, source);
    EXPECT_EQ(source->references, 3);
    // Scaled, the picture is rendered again through the source (which
    // knows no size: the scale starts from the base size).
    ASSERT_EQ(Error("ScaleBGPic", {1, 8, 6}), 0);
    EXPECT_EQ(vector.transforms, 1);
    // Pixel (7, 5) is 0x10 * 7 + 5 = 0x75. A stretched copy of the 4 x 3 image could not contain
    // it, since its largest value is 0x32.
    EXPECT_EQ(ReadBitMapPixel(Pic(1)->scaledBitMap, 7, 5, 0), 0x75u);
    // The picture now differs from its source by a transform, and such a picture cannot become a
    // vector brush again. The flag set below puts the brush in the same position for the opposite
    // direction.
    EXPECT_EQ(Error("BGPicToBrush", {1, 3}), ERR_TFVBGPICBRUSH);
    b->transformed = 1;
    EXPECT_EQ(Error("BrushToBGPic", {1, 4}), ERR_TFVBRUSHBGPIC);
    FreeAllBrushes(Machine());
    FreeAllBGPics(Machine());
    EXPECT_EQ(vector.pixels, nullptr);  // the last reference freed it
}

TEST_F(BgpicCommands, CopiesAreIndependent) {
    ASSERT_EQ(MakeBrush(1, 8, Colours(8 * 4)), 0);
    ASSERT_EQ(Error("BrushToBGPic", {1, 1}), 0);
    // Scaling first makes the base (8 x 4) and the scaled bitmap (16 x 8) differ, so the copy has
    // to reproduce two separate planes.
    ASSERT_EQ(Error("ScaleBGPic", {1, 16, 8}), 0);
    EXPECT_EQ(Error("CopyBGPic", {1, 1}), ERR_WRONGUSAGE);
    EXPECT_EQ(Error("CopyBGPic", {7, 2}), ERR_FINDBGPIC);
    const Outcome copy = Call("CopyBGPic", {1, Nil()});
    ASSERT_EQ(copy.error, 0);
    const vlBGPic *c = static_cast<const vlBGPic *>(copy.results[0].handle);
    const vlBGPic *p = Pic(1);
    EXPECT_NE(c->baseBitMap, p->baseBitMap);
    EXPECT_NE(c->scaledBitMap, c->baseBitMap);
    // Shown and scaled point to the same bitmap inside one record, so the copy must keep that
    // sharing and not end up pointing into the original.
    EXPECT_EQ(c->shownBitMap, c->scaledBitMap);
    EXPECT_EQ(c->width, 16);
    EXPECT_EQ(c->baseWidth, 8);
    EXPECT_EQ(Pixels(c), Pixels(p));
    EXPECT_EQ(Pixels(c->baseBitMap, 8, 4), Pixels(p->baseBitMap, 8, 4));
    // A textured picture's copy has its own texture.
    ASSERT_EQ(Error("CreateTexturedBGPic", {3, 1, 10, 10}), 0);
    ASSERT_EQ(Error("CopyBGPic", {3, 4}), 0);
    EXPECT_NE(Pic(4)->fill.textureBitMap, Pic(3)->fill.textureBitMap);
    // The original goes first, so scaling the copy afterwards would read freed memory if the two
    // shared a texture.
    ASSERT_EQ(Error("FreeBGPic", {3}), 0);
    ASSERT_EQ(Error("ScaleBGPic", {4, 12, 12}), 0);
    // The copy of a copy replaces a picture of its id.
    ASSERT_EQ(Error("CopyBGPic", {4, 1}), 0);
    EXPECT_EQ(Pic(1)->fill.fillStyle, FILLTEXTURE);
    ASSERT_EQ(Error("FreeBGPic", {1}), 0);
    ASSERT_EQ(Error("FreeBGPic", {4}), 0);
    // The first copy has no id and can only be freed through its handle.
    ASSERT_EQ(Error("FreeBGPic", {copy.results[0]}), 0);
    EXPECT_EQ(CountPics(), 0);
}

TEST_F(BgpicCommands, LayersKeepThePictureTheyShow) {
    StubLayers stub;
    ASSERT_EQ(Error("CreateGradientBGPic", {1, GRADIENT_LINEAR, 0, 0xFFFFFF, 20, 10, 0}), 0);
    vlBGPic *original = Pic(1);
    const std::vector<uint32_t> before = Pixels(original);
    vlLayer *layer = stub.Add(OBJ_BGPICPART, {1, nullptr});
    // Taken after the stub is set up, as the stub owns a picture that is counted as well.
    const int32_t records = CountPics();
    // Scaling gives the layer a private copy of the old picture.
    ASSERT_EQ(Error("ScaleBGPic", {1, 10, 5}), 0);
    EXPECT_EQ(CountPics(), records + 1);
    // The record under id 1 stays where it is and takes the new size; it is the layer that is
    // moved over to the copy, by handle and with id 0.
    EXPECT_EQ(Pic(1), original);
    EXPECT_EQ(original->width, 10);
    auto *copy = static_cast<vlBGPic *>(layer->shownId.handle);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(layer->shownId.id, 0);
    EXPECT_EQ(copy->freedButShown, 1);
    EXPECT_EQ(Pixels(copy), before);
    // Freed while a layer shows it, a picture is released until the purge.
    stub.Add(OBJ_BGPICPART, {1, nullptr});
    ASSERT_EQ(Error("FreeBGPic", {1}), 0);
    EXPECT_EQ(Pic(1), nullptr);
    EXPECT_EQ(CountPics(), records + 1);
    EXPECT_EQ(original->freedButShown, 1);
    PurgeReleasedObjects(Machine(), PURGE_BGPICS);
    // The original and the copy are each still shown by a layer, so the purge must leave both
    // alone.
    EXPECT_EQ(CountPics(), records + 1);
    // The second layer goes first, then the one holding the private copy. With neither shown any
    // longer the purge frees both records, leaving one fewer than at the start.
    stub.Remove(stub.layers[1]);
    stub.Remove(layer);
    PurgeReleasedObjects(Machine(), PURGE_BGPICS);
    EXPECT_EQ(CountPics(), records - 1);
}

TEST_F(BgpicCommands, DisplayBGPicShowsAndReleases) {
    OffscreenDisplay display(64, 48);
    vlDisplay *d = display.display;
    ASSERT_EQ(Error("CreateGradientBGPic", {7, GRADIENT_LINEAR, 0x0000FF, 0xFF0000, 30, 20, 0}), 0);
    vlBGPic *seven = Pic(7);
    // Includes picture 7. Creating a second picture 7 below makes it one more, and freeing the
    // first brings it back to this number.
    const int32_t records = CountPics();
    const std::vector<uint32_t> gradient = GradientPixels(Linear(0x0000FF, 0xFF0000, 0), 30, 20);
    ASSERT_EQ(Pixels(seven), gradient);
    ASSERT_EQ(Error("DisplayBGPic", {7}), 0);
    EXPECT_EQ(d->bgpic, seven);
    EXPECT_EQ(gCurrentOutputTarget, seven);
    EXPECT_EQ(d->width, 30);
    EXPECT_EQ(d->height, 20);
    // The gradient is shown as made (the display takes the picture's fill).
    EXPECT_EQ(Pixels(seven), gradient);
    EXPECT_EQ(Pixels(d->canvas, 30, 20), gradient);
    // A picture on display cannot be scaled, although the same call works on one that is not
    // shown.
    EXPECT_EQ(Error("ScaleBGPic", {7, 10, 10}), ERR_SCALEBGPIC);
    EXPECT_EQ(Error("DisplayBGPic", {8}), ERR_FINDBGPIC);
    // Freed while shown: the display keeps it, the id is free.
    ASSERT_EQ(Error("FreeBGPic", {7}), 0);
    EXPECT_EQ(d->bgpic, seven);
    EXPECT_EQ(seven->freedButShown, 1);
    ASSERT_EQ(Error("CreateBGPic", {7, 16, 12, 0x00FF00}), 0);
    // The released picture still exists but no longer answers to its id, so the lookup must find
    // the new one.
    EXPECT_NE(Pic(7), seven);
    EXPECT_EQ(CountPics(), records + 1);
    // Once another picture is shown the purge frees it.
    ASSERT_EQ(Error("DisplayBGPic", {7, Value::Fields({{"x", 10}})}), 0);
    EXPECT_EQ(d->bgpic, Pic(7));
    EXPECT_EQ(CountPics(), records);
    EXPECT_EQ(d->width, 16);
    // This is the last pixel of the 16 x 12 picture, so the background colour has to reach its far
    // corner.
    EXPECT_EQ(ReadBitMapPixel(d->canvas, 15, 11, 0), 0x00FF00u);
}

TEST_F(BgpicCommands, TheKeepOldShowHandsOutBothPictures) {
    OffscreenDisplay display(64, 48);
    ASSERT_EQ(Error("CreateBGPic", {1, 20, 10, 0x112233}), 0);
    ASSERT_EQ(Error("CreateGradientBGPic", {2, GRADIENT_LINEAR, 0, 0xFFFFFF, 40, 20, 0}), 0);
    ASSERT_EQ(Error("DisplayBGPic", {1}), 0);
    vlBitMap *after = nullptr, *before = nullptr;
    const vlObjectRef two{2, nullptr};
    // On success the two bitmaps belong to the caller, which is why the test frees them below.
    ASSERT_EQ(ShowBGPic(Machine(), &two, 100000, 100000, 1, &after, &before), 0);
    ASSERT_NE(after, nullptr);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(display.display->bgpic, Pic(2));
    // The display as it was, at the new picture's size; as it is now.
    EXPECT_EQ(before->width, 40);
    // The old picture was 20 x 10 in a single colour, so stretching it to 40 x 20 cannot change
    // any pixel: 800 times the same value.
    EXPECT_EQ(Pixels(before, 40, 20), std::vector<uint32_t>(800, 0x112233u));
    EXPECT_EQ(Pixels(after, 40, 20), Pixels(Pic(2)));
    FreeBitMap(after);
    FreeBitMap(before);
    const vlObjectRef missing{3, nullptr};
    // The variables still hold the freed bitmaps' addresses here, so the null checks that follow
    // prove a failing call clears them.
    EXPECT_EQ(ShowBGPic(Machine(), &missing, 100000, 100000, 1, &after, &before), ERR_FINDBGPIC);
    EXPECT_EQ(after, nullptr);
    EXPECT_EQ(before, nullptr);
}

TEST_F(BgpicCommands, DisplayBGPicPartDrawsAPart) {
    OffscreenDisplay display(64, 48);
    vlDisplay *d = display.display;
    ASSERT_EQ(MakeBrush(1, 30, Colours(30 * 20)), 0);
    ASSERT_EQ(Error("BrushToBGPic", {1, 8}), 0);
    const vlBGPic *p = Pic(8);
    struct Case {
        const char *what;
        std::vector<Value> args;
        // Where the part's top left corner is expected on the canvas. Without a target in the
        // arguments it is the source position, 5 and 4.
        int32_t tx, ty;
    };
    const Case cases[] = {
        {"at its own place", {8, 5, 4, 10, 6}, 5, 4},
        {"elsewhere", {8, 5, 4, 10, 6, 40, 30}, 40, 30},
        {"with layers", {8, 5, 4, 10, 6, 20, 2, 1}, 20, 2},
        {"with a layers field", {8, 5, 4, 10, 6, 0, 40, Value::Fields({{"layers", 1}})}, 0, 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Error("DisplayBGPicPart", c.args), 0);
        // Compares the whole 10 x 6 part, reading the picture from (5, 4) and the canvas from the
        // target corner.
        for (int32_t y = 0; y < 6; y++)
            for (int32_t x = 0; x < 10; x++)
                ASSERT_EQ(ReadBitMapPixel(d->canvas, c.tx + x, c.ty + y, 0),
                          ReadBitMapPixel(p->scaledBitMap, 5 + x, 4 + y, 0));
    }
    // The picture is 30 wide, so its columns run from 0 to 29 and 30 is the first position
    // outside.
    EXPECT_EQ(Error("DisplayBGPicPart", {8, 30, 0, 5, 5}), ERR_COORDSRANGE);
    EXPECT_EQ(Error("DisplayBGPicPart", {8, 0, 0, 0, 5}), ERR_BADDIMENSIONS);
    EXPECT_EQ(Error("DisplayBGPicPart", {9, 0, 0, 5, 5}), ERR_FINDBGPIC);
}

// Every picture's three triples can be read to their last pixel (under
// AddressSanitizer a freed or shared-then-freed plane shows here).
void TouchEveryPicture() {
    for (vlBGPic *p = gBGPicList; p; p = reinterpret_cast<vlBGPic *>(p->header.next)) {
        const vlBitMap *planes[3] = {p->baseBitMap, p->scaledBitMap, p->shownBitMap};
        const int32_t sizes[3][2] = {{p->baseWidth, p->baseHeight}, {p->width, p->height}, {p->shownWidth, p->shownHeight}};
        // Planes may be missing, and then they are skipped. Reading the last pixel is enough to
        // notice a bitmap smaller than the size recorded for it.
        for (int32_t i = 0; i < 3; i++) {
            if (planes[i]) ReadBitMapPixel(planes[i], sizes[i][0] - 1, sizes[i][1] - 1, 0);
        }
        const vlAlphaChannel *alphas[3] = {p->baseAlpha, p->scaledAlpha, p->shownAlpha};
        for (int32_t i = 0; i < 3; i++) {
            if (!alphas[i]) continue;
            // Volatile keeps the compiler from dropping a read whose value is not used. The index
            // is the start of the last row plus the last column.
            volatile uint8_t last = alphas[i]->data[(sizes[i][1] - 1) * alphas[i]->bytesPerRow + sizes[i][0] - 1];
            (void)last;
        }
    }
}

TEST_F(BgpicCommands, SharedPlanesSurviveEveryOrderOfOperations) {
    struct Op {
        const char *name;
        std::vector<Value> args;
    };
    // The steps depend on each other: picture 1 is copied, scaled, turned into brush 3 and freed,
    // and brush 3 is turned into picture 4. Different orders therefore leave different planes
    // shared at the moment something is freed.
    const std::vector<Op> ops = {{"CopyBGPic", {1, 2}},      {"ScaleBGPic", {1, 13, 7, 1}}, {"BGPicToBrush", {1, 3}},
                                 {"ScaleBGPic", {1, 6, 5}},  {"FreeBGPic", {1}},            {"BrushToBGPic", {3, 4}}};
    for (int32_t withLayer = 0; withLayer < 2; withLayer++) {
        std::vector<int32_t> order(ops.size());
        // next_permutation reaches all orders only when it starts from the sorted one. Six steps
        // give 720 orders, run once without and once with a layer.
        for (size_t i = 0; i < order.size(); i++) order[i] = int32_t(i);
        do {
            StubLayers stub;
            ASSERT_EQ(MakeBrush(9, 6, Colours(6 * 5, 0x80000000u), OBJ_ALPHACHANNEL), 0);
            ASSERT_EQ(Error("BrushToBGPic", {9, 1}), 0);
            if (withLayer) stub.Add(OBJ_BGPICPART, {1, nullptr});
            for (int32_t i : order) {
                const int32_t e = Error(ops[size_t(i)].name, ops[size_t(i)].args);
                // A step may come before its object exists or after it is gone: copying picture 1
                // once it is freed gives ERR_FINDBGPIC, and converting brush 3 before it is made
                // gives ERR_FINDBRUSH. Other errors are failures.
                EXPECT_TRUE(e == 0 || e == ERR_FINDBGPIC || e == ERR_FINDBRUSH) << ops[size_t(i)].name << " " << e;
                TouchEveryPicture();
            }
            FreeAllBrushes(Machine());
            // The layers have to let go of their pictures before the purge, or the released ones
            // would stay and spoil the count.
            for (vlLayer *l : stub.layers)
                if (l) stub.Remove(l);
            PurgeReleasedObjects(Machine(), PURGE_BGPICS);
            // What is left: the stub's own picture and the pictures 2 and 4
            // when they were made.
            EXPECT_LE(CountPics(), 3);
            // The result is ignored because some orders never make picture 2 or 4. After this only
            // the stub's picture may remain, so a record leaked by one order is caught before the
            // next begins.
            for (int32_t id : {2, 4}) Error("FreeBGPic", {id});
            EXPECT_EQ(CountPics(), 1);
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

TEST_F(BgpicCommands, APictureShownByAnotherDisplaySurvivesPurges) {
    OffscreenDisplay display(64, 48);
    ASSERT_EQ(Error("CreateBGPic", {5, 20, 10, 0xFF}), 0);
    vlBGPic *five = Pic(5);
    // The new display takes picture 5 as its own, which is what keeps the record alive when its id
    // is freed on the next line.
    ASSERT_EQ(Error("CreateDisplay", {91, Value::Fields({{"bgpic", 5}})}), 0);
    ASSERT_EQ(Error("FreeBGPic", {5}), 0);
    EXPECT_EQ(five->freedButShown, 1);
    // The current display changes its picture; display 91 still shows 5.
    ASSERT_EQ(Error("CreateBGPic", {6, 8, 8}), 0);
    ASSERT_EQ(Error("DisplayBGPic", {6}), 0);
    PurgeFreedBGPics(Machine());
    bool alive = false;
    // The list is searched for the address without following the pointer, because the record would
    // be gone if the purge had wrongly freed it.
    for (vlBGPic *p = gBGPicList; p; p = reinterpret_cast<vlBGPic *>(p->header.next)) alive = alive || p == five;
    EXPECT_TRUE(alive);
    const int32_t records = CountPics();
    // With display 91 gone nothing shows picture 5 any longer, so the next purge must free exactly
    // that one record.
    ASSERT_EQ(Error("FreeDisplay", {91}), 0);
    PurgeFreedBGPics(Machine());
    EXPECT_EQ(CountPics(), records - 1);
}

}  // namespace
