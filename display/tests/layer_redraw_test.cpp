// The layer redraw against ImageMagick's flatten of the same pictures, and
// seeded random command sequences after each of which the composite (what
// the window shows) equals a full redraw of the picture.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>

#include "display/render/display_object.h"
#include "display/render/transform_matrix.h"
#include "display/tests/support/layer_harness.h"
#include "display/tests/support/ppm_files.h"
#include "imaging/blit.h"

namespace {

using namespace layertest;

// Draws layers through script commands and compares what the display shows with two references.
// The first is an image made without the layer code, either flattened by ImageMagick's convert or
// drawn on a display without layers. The second is a full redraw of the picture, checked by
// CompositeDiffers after layers have moved or changed. The picture helpers make ARGB words that
// feed both MakeBrush and the files for convert, so both sides start from the same pixels. Tests
// that move a layer must change their expected list by the same amount before comparing again.
constexpr int32_t kWidth = 48, kHeight = 40;
constexpr uint32_t kBackground = 0x203040;

// The process id keeps runs that share a directory apart. Within one process a name gives the same
// path each time, which lets Flatten rebuild its file names when it removes them.
std::string Temp(const std::string &name) {
    return std::string(getenv("VL_TEST_TMP") ? getenv("VL_TEST_TMP") : "/tmp") + "/vl_layers_" +
           std::to_string(getpid()) + "_" + name;
}

// A picture of ARGB words as a PAM with alpha.
void WritePam(const std::string &path, int32_t width, int32_t height, const std::vector<uint32_t> &argb) {
    std::ofstream out(path, std::ios::binary);
    out << "P7\nWIDTH " << width << "\nHEIGHT " << height << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    for (uint32_t c : argb) {
        // PAM wants the samples as red, green, blue, alpha, so the top byte goes last: 0x80FF0010
        // is written as FF 00 10 80.
        const char px[4] = {char(c >> 16), char(c >> 8), char(c), char(c >> 24)};
        out.write(px, 4);
    }
}

// The test's pictures: gradients with an alpha pattern of the kind.
std::vector<uint32_t> Picture(int32_t width, int32_t height, int32_t kind, uint32_t seed) {
    std::vector<uint32_t> v(size_t(width) * height);
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
            // Red grows with x and green with y, so a shifted or mirrored picture shows up as a
            // difference. Blue is the same over the whole picture and tells the seeds apart: seed
            // 3 gives 111.
            uint32_t rgb = (uint32_t(x * 255 / width) << 16) | (uint32_t(y * 255 / height) << 8) | ((seed * 37) & 0xFF);
            uint32_t a = 255;
            // Each pixel whose x + y is a multiple of 3 is fully transparent, which makes diagonal
            // holes. Other kinds than 28 and 30 keep alpha 255.
            if (kind == 28) a = (x + y) % 3 ? 255 : 0;
            if (kind == 30) a = uint32_t((x * 7 + y * 13 + seed) % 256);
            v[size_t(y) * width + x] = (a << 24) | rgb;
        }
    return v;
}

// One picture for Flatten: argb holds width * height words row by row. The position may be
// negative or reach past the display's edge. In a list the later entry lies on top.
struct Placed {
    int32_t x, y, width, height;
    std::vector<uint32_t> argb;
};

// ImageMagick's flatten of the placed pictures over the background.
std::vector<uint32_t> Flatten(const std::vector<Placed> &pictures) {
    vlBitMap *bg = AllocBitMap(kWidth, kHeight);
    RectFillBitMap(bg, 0, 0, kWidth, kHeight, kBackground);
    const std::string bgFile = Temp("bg.ppm"), out = Temp("out.ppm");
    displaytest::WritePpm(bgFile, bg);
    FreeBitMap(bg);
    // The background comes first because flatten takes the size of the result from the first
    // image. Pictures that reach past it are cut off there, as they are on the display.
    std::vector<std::string> args = {"convert", bgFile};
    for (size_t i = 0; i < pictures.size(); i++) {
        const std::string name = Temp("l" + std::to_string(i) + ".pam");
        WritePam(name, pictures[i].width, pictures[i].height, pictures[i].argb);
        char page[64];
        // The page offset needs a sign on both numbers, so %+d is used: -3 and 2 give "-3+2".
        std::snprintf(page, sizeof page, "%+d%+d", pictures[i].x, pictures[i].y);
        args.insert(args.end(), {"-page", page, name});
    }
    args.insert(args.end(), {"-background", "none", "-flatten", "-depth", "8", out});
    std::string command;
    for (const std::string &a : args) command += "'" + a + "' ";
    // A failed convert is recorded without leaving the function, so the temporary files are still
    // removed below.
    EXPECT_EQ(std::system(command.c_str()), 0);
    int32_t w = 0, h = 0;
    std::vector<uint32_t> pixels = displaytest::ReadPpm(out, &w, &h);
    std::remove(out.c_str());
    std::remove(bgFile.c_str());
    for (size_t i = 0; i < pictures.size(); i++) std::remove(Temp("l" + std::to_string(i) + ".pam").c_str());
    return pixels;
}

// The largest channel difference between the composite and the pixels.
int32_t MaxDifference(const LayersDisplay &d, const std::vector<uint32_t> &expected) {
    int32_t worst = 0;
    // A result of the wrong size gives 1000, more than the 255 a channel can differ by, so it
    // fails at each tolerance used here.
    if (expected.size() != size_t(kWidth) * kHeight) return 1000;
    for (int32_t y = 0; y < kHeight; y++)
        for (int32_t x = 0; x < kWidth; x++) {
            const uint32_t a = d.At(x, y), b = expected[size_t(y) * kWidth + x];
            // Only blue, green and red are compared; the top byte is left out.
            for (int32_t shift : {0, 8, 16}) {
                const int32_t diff = std::abs(int32_t((a >> shift) & 0xFF) - int32_t((b >> shift) & 0xFF));
                if (diff > worst) worst = diff;
            }
        }
    return worst;
}

class LayerRedraw : public LayersTest {};

// Each case stacks three brushes of one kind, compares them with the flattened pictures, then
// moves the middle one and compares again. Brush i + 1 becomes layer i + 1, since each
// DisplayBrush adds its layer on top.
TEST_F(LayerRedraw, StacksAgreeWithImageMagick) {
    struct Case {
        const char *what;
        int32_t kind;          // -1 opaque, 28 mask, 30 alpha channel
        int32_t transparency;  // of every layer
        // Opaque and masked pixels are either copied or skipped and must match exactly. Blended
        // ones may differ by 1 per channel through rounding.
        int32_t tolerance;
    } const cases[] = {
        {"opaque", -1, 0, 0},
        {"masked", 28, 0, 0},
        {"alpha", 30, 0, 1},
        {"transparency 128", -1, 128, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LayersDisplay d(kWidth, kHeight, kBackground);
        std::vector<Placed> placed;
        // Given as x, y, width, height. The first picture starts left of the display and overlaps
        // the second in columns 10 to 16 and rows 8 to 15. The third would end at 55, 45 and is
        // cut at 48, 40.
        const int32_t spots[][4] = {{-3, 2, 20, 14}, {10, 8, 16, 16}, {30, 25, 25, 20}};
        for (int32_t i = 0; i < 3; i++) {
            const auto &s = spots[i];
            std::vector<uint32_t> argb = Picture(s[2], s[3], c.kind, uint32_t(i));
            ASSERT_EQ(MakeBrush(i + 1, s[2], argb, c.kind), 0);
            ASSERT_EQ(Error("DisplayBrush", {i + 1, s[0], s[1], Value::Fields({{"transparency", c.transparency}})}), 0);
            // The layer's transparency has to be put into the pixels for convert: 128 becomes
            // alpha 127. The other kinds have transparency 0 in the table, so their own alpha
            // already says everything.
            if (c.kind == -1)
                for (uint32_t &p : argb) p = (uint32_t(255 - c.transparency) << 24) | (p & 0xFFFFFF);
            placed.push_back({s[0], s[1], s[2], s[3], argb});
        }
        EXPECT_LE(MaxDifference(d, Flatten(placed)), c.tolerance);
        // Moving the middle layer recomposes both areas.
        ASSERT_EQ(Error("TranslateLayer", {2, 7, -5}), 0);
        // TranslateLayer moves by an offset, so the expected entry goes from 10, 8 to 17, 3.
        placed[1].x += 7;
        placed[1].y -= 5;
        EXPECT_LE(MaxDifference(d, Flatten(placed)), c.tolerance);
        EXPECT_TRUE(CompositeDiffers(d.display).empty());
    }
}

TEST_F(LayerRedraw, BorderAndPartsAgreeWithImageMagick) {
    LayersDisplay d(kWidth, kHeight, kBackground);
    std::vector<uint32_t> argb = Picture(12, 10, -1, 3);
    ASSERT_EQ(MakeBrush(1, 12, argb, -1), 0);
    ASSERT_EQ(Error("DisplayBrush", {1, 8, 9}), 0);
    ASSERT_EQ(Error("SetLayerBorder", {1, 1, 0xFF00FF, 3}), 0);
    // A part of the brush: columns 4.. and rows 2.. at 30, 20.
    ASSERT_EQ(Error("DisplayBrushPart", {1, 4, 2, 30, 20, 6, 5}), 0);
    std::vector<uint32_t> part;
    for (int32_t y = 2; y < 7; y++)
        for (int32_t x = 4; x < 10; x++) part.push_back(argb[size_t(y) * 12 + x]);
    // A border of 3 around the 12 x 10 brush at 8, 9 is an 18 x 16 rectangle at 5, 6. It is given
    // as a filled rectangle below the brush, whose opaque pixels cover the middle.
    std::vector<uint32_t> border(size_t(18) * 16, 0xFFFF00FF);
    std::vector<Placed> placed = {{5, 6, 18, 16, border}, {8, 9, 12, 10, argb}, {30, 20, 6, 5, part}};
    EXPECT_EQ(MaxDifference(d, Flatten(placed)), 0);
    // Transparency 128: the border is drawn with opacity 127 too.
    d.Layer(1)->transparency = 128;
    // The field was set directly and not by a command, so the layer must be marked for drawing by
    // hand.
    InvalidateLayer(Machine(), d.Layer(1));
    for (uint32_t &p : placed[0].argb) p = 0x7FFF00FF;
    // Border and brush are blended one after the other, each with alpha 127. The border's colour
    // therefore also shows through the brush, not just around it.
    for (uint32_t &p : placed[1].argb) p = 0x7F000000 | (p & 0xFFFFFF);
    EXPECT_LE(MaxDifference(d, Flatten(placed)), 1);
    // A hidden layer gives nothing, not even its border.
    ASSERT_EQ(Error("HideLayer", {1}), 0);
    // Layer 1 accounts for the first two entries, border and brush; only the brush part remains.
    placed.erase(placed.begin(), placed.begin() + 2);
    EXPECT_EQ(MaxDifference(d, Flatten(placed)), 0);
}

// The render core's re-render of the layer showing the 10 x 8 brush 1 at
// 4, 4, scaled by `scale`.
vlErrorCode RerenderBrushLayer(vlVmState *state, vlLayer *l, double scale, vlAreaRect *old) {
    const vlObjectRef ref{1, nullptr};
    vlDrawTransform t = gDrawTransformDefault;
    // Width and height stay those of the brush, and the transform alone carries the scaling. The
    // request only points to the transform and the reference, so both must live until
    // DisplayObject returns.
    BuildTransformMatrix(&t, 0, 0, 10, 8, scale, scale, 0);
    vlDisplayObjectRequest r{};
    r.state = state;
    r.layer = l;
    r.oldBounds = old;
    r.type = OBJ_BRUSH;
    r.ref = &ref;
    r.x = 4;
    r.y = 4;
    r.width = 10;
    r.height = 8;
    r.transform = &t;
    r.flags = DISPLAYOBJ_RERENDER;
    return DisplayObject(r);
}

// The render core's re-render of a layer: the layer's picture under a new
// transform becomes its display content; the old area (taken from the
// layer when not known) and the new one are drawn again.
TEST_F(LayerRedraw, ARerenderGivesTheDisplayContentANewGeometry) {
    LayersDisplay d(48, 40, 0x203040);
    ASSERT_EQ(MakeBrush(1, 10, std::vector<uint32_t>(80, 0xFF0000)), 0);
    ASSERT_EQ(Error("DisplayBrush", {1, 4, 4}), 0);
    vlLayer *l = d.Layer(1);
    auto rerender = [&](double scale, vlAreaRect *old) { return RerenderBrushLayer(Machine(), l, scale, old); };
    // A width of -1 marks the old area as not known; the call is expected to fill in the area the
    // layer covered before.
    vlAreaRect old{0, 0, -1, 0};
    ASSERT_EQ(rerender(2, &old), 0);
    EXPECT_EQ(old.x, 4);
    EXPECT_EQ(old.width, 10);
    EXPECT_EQ(old.height, 8);
    // The scaled picture is a separate display content, while the current content keeps its width
    // of 10.
    EXPECT_NE(l->display, l->current);
    EXPECT_EQ(l->display->drawnWidth, 20);
    EXPECT_EQ(l->display->drawnHeight, 16);
    EXPECT_EQ(l->current->width, 10);
    // At scale 2 the brush covers columns 4 to 23 and rows 4 to 19, at its own size only up to 13,
    // 11. The pixel 22, 18 thus belongs to the larger picture alone.
    EXPECT_EQ(d.At(22, 18) & 0xFFFFFF, 0xFF0000u);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    // Smaller again: the area it leaves is background.
    vlAreaRect unknown{0, 0, -1, 0};
    ASSERT_EQ(rerender(1, &unknown), 0);
    EXPECT_EQ(unknown.width, 20);
    EXPECT_EQ(d.At(22, 18) & 0xFFFFFF, 0x203040u);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    // A re-render request that names no layer is refused.
    vlDisplayObjectRequest none{};
    none.state = Machine();
    none.flags = DISPLAYOBJ_RERENDER;
    EXPECT_EQ(DisplayObject(none), ERR_WRONGUSAGE);
}

// The display content a re-render makes is a record of its own; the
// drawing record of the current content is freed once, with that content.
int gPayloadFrees = 0;
// The payload lives on the test's stack, so the callback only counts and must not release it.
void CountPayloadFree(vlLayerPayload *) { gPayloadFrees++; }

TEST_F(LayerRedraw, ARerenderLeavesTheDrawingRecordToTheCurrentContent) {
    LayersDisplay d(48, 40, 0x203040);
    ASSERT_EQ(MakeBrush(1, 10, std::vector<uint32_t>(80, 0xFF0000)), 0);
    ASSERT_EQ(Error("DisplayBrush", {1, 4, 4}), 0);
    vlLayer *l = d.Layer(1);
    vlLayerPayload payload{};
    payload.free = CountPayloadFree;
    gPayloadFrees = 0;
    l->current->payload = &payload;
    // The old area may also be left out with a null pointer when the caller has no use for it.
    ASSERT_EQ(RerenderBrushLayer(Machine(), l, 2, nullptr), 0);
    ASSERT_NE(l->display, l->current);
    EXPECT_EQ(l->display->payload, nullptr);
    ASSERT_EQ(Error("RemoveLayer", {1}), 0);
    // Removing the layer ends both contents. Had the display content taken over the payload
    // pointer, the count could reach 2.
    EXPECT_EQ(gPayloadFrees, 1);
}

// Runs 300 random commands on four small brushes and checks the composite after each one, so a
// failure points to the command that caused it.
TEST_F(LayerRedraw, RandomCommandsKeepTheCompositeEqualToAFullRedraw) {
    // Each run takes a new seed and prints it; to repeat a failing sequence, put the printed
    // number here.
    const uint32_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::printf("layer property seed %u\n", seed);
    std::mt19937 random(seed);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
    LayersDisplay d(kWidth, kHeight, kBackground);
    for (int32_t i = 1; i <= 4; i++) {
        const int32_t kinds[] = {-1, 28, 30, -1};
        const int32_t w = pick(1, 20), h = pick(1, 20);
        ASSERT_EQ(MakeBrush(i, w, Picture(w, h, kinds[i - 1], uint32_t(i)), kinds[i - 1]), 0);
    }
    for (int32_t step = 0; step < 300; step++) {
        const int32_t count = d.Count();
        const int32_t layer = count ? pick(1, count) : 1;
        Outcome o;
        std::string what;
        // With no layers there is nothing to change, so the step can only be DisplayBrush.
        switch (count ? pick(0, 18) : 0) {
        case 0: {
            std::vector<std::pair<std::string, Value>> tags;
            if (pick(0, 3) == 0) tags.emplace_back("transparency", pick(0, 255));
            if (pick(0, 3) == 0) tags.emplace_back("shadow", 1);
            if (pick(0, 4) == 0) tags.emplace_back("rotate", pick(0, 359));
            if (pick(0, 4) == 0) tags.emplace_back("scalex", pick(1, 30) / 10.0);
            // The position may lie past the end of the stack, here as in SetLayerZPos and
            // InsertLayer below, so the limits are tried too.
            if (pick(0, 4) == 0) tags.emplace_back("insertpos", pick(1, count + 2));
            if (pick(0, 6) == 0) tags.emplace_back("hidden", 1);
            if (pick(0, 5) == 0)
                tags.emplace_back("filters", Value::List({Value::Fields({{"name", pick(0, 1) ? "invert" : "xflip"}})}));
            what = "DisplayBrush";
            o = Call("DisplayBrush", {pick(1, 4), pick(-20, 60), pick(-20, 50), Value::Fields(tags)});
            break;
        }
        case 1: what = "TranslateLayer"; o = Call(what.c_str(), {layer, pick(-15, 15), pick(-15, 15)}); break;
        case 2: what = "HideLayer"; o = Call(what.c_str(), {layer}); break;
        case 3: what = "ShowLayer"; o = Call(what.c_str(), {layer, pick(-10, 50), pick(-10, 40)}); break;
        case 4: what = "SwapLayers"; o = Call(what.c_str(), {layer, pick(1, count)}); break;
        case 5: what = "SetLayerZPos"; o = Call(what.c_str(), {layer, pick(0, count + 1)}); break;
        case 6: what = "RemoveLayer"; o = Call(what.c_str(), {layer}); break;
        case 7: what = "SetLayerShadow"; o = Call(what.c_str(), {layer, pick(0, 1), 0x80000000u, pick(1, 6), pick(0, 6), pick(0, 7)}); break;
        case 8: what = "SetLayerBorder"; o = Call(what.c_str(), {layer, pick(0, 1), 0xC0FF8000u, pick(1, 4)}); break;
        case 9: what = "LayerToBack"; o = Call(what.c_str(), {layer}); break;
        case 10: what = "InsertLayer"; o = Call(what.c_str(), {pick(0, count + 3), OBJ_BRUSH, pick(1, 4), pick(-5, 40), pick(-5, 30)}); break;
        case 11: what = "Undo"; o = Call(what.c_str(), {OBJ_BRUSH, pick(1, 4), pick(1, 3)}); break;
        case 12: what = "LayerToFront"; o = Call(what.c_str(), {layer}); break;
        case 13: what = "RotateLayer"; o = Call(what.c_str(), {layer, pick(-360, 360), pick(0, 1)}); break;
        // The width is given in pixels and the height as a percentage, which covers both forms in
        // one call.
        case 14: what = "ScaleLayer"; o = Call(what.c_str(), {layer, pick(1, 30), std::to_string(pick(10, 200)) + "%"}); break;
        case 15: what = "SetLayerTransparency"; o = Call(what.c_str(), {layer, pick(0, 255)}); break;
        case 16:
            what = "SetLayerStyle";
            o = Call(what.c_str(), {layer, Value::Fields({{"id", pick(1, 4)}, {"anchorx", pick(0, 4) / 4.0}})});
            break;
        case 17: {
            what = "DoMove";
            // The first AddMove gets an empty value instead of a list and returns the list's id;
            // the second adds to that list, so DoMove carries out two changes at once.
            Outcome list = Call("AddMove", {Value(), OBJ_LAYER, layer, pick(-10, 50), pick(-10, 40)});
            const int32_t ops[] = {OBJ_BRUSH, OBJ_HIDELAYER, OBJ_REMOVELAYER, OBJ_INSERTBRUSH, OBJ_LAYER};
            const int32_t op = ops[pick(0, 4)];
            // These two operations take a brush number first and a position in the stack last; the
            // others name an existing layer.
            if (op == OBJ_BRUSH || op == OBJ_INSERTBRUSH)
                Call("AddMove", {list.results[0], op, pick(1, 4), pick(-10, 50), pick(-10, 40), pick(1, count)});
            else
                Call("AddMove", {list.results[0], op, pick(1, count), pick(-10, 50), pick(-10, 40), pick(0, 2)});
            o = Call("DoMove", {list.results[0]});
            Call("ClearMove", {list.results[0]});
            break;
        }
        default:
            what = "SetLayerFilter";
            o = Call(what.c_str(), {layer, pick(0, 1) ? Value(0) : Value::List({Value::Fields({{"name", "yflip"}})})});
            break;
        }
        SCOPED_TRACE(what + " at step " + std::to_string(step));
        // Random arguments may be refused as wrong usage, but no other error is accepted. The
        // composite must match after a refused command as well.
        ASSERT_TRUE(o.error == 0 || o.error == ERR_WRONGUSAGE) << o.error;
        const std::vector<std::string> differ = CompositeDiffers(d.display);
        if (!differ.empty()) {
            FAIL() << "composite differs at " << differ[0];
        }
        // Each step ends in a full redraw, so the stack is kept from growing without limit.
        if (d.Count() > 40) {
            ASSERT_EQ(Error("FreeLayers", {0}), 0);
        }
    }
}

}  // namespace

namespace {

// Gives the pixels row by row with the top byte cleared, so two bitmaps compare by colour alone.
std::vector<uint32_t> CanvasPixels(const vlBitMap *b) {
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < b->height; y++)
        for (int32_t x = 0; x < b->width; x++) out.push_back(ReadBitMapPixel(b, x, y, 0) & 0xFFFFFF);
    return out;
}

// A brush layer with an anchor other than 0, turned or scaled, on a plain
// display and on one whose layers are scaled by 2 or 3: its anchor point
// stays at x, y as the same brush drawn without layers (at the scaled
// position and transform) shows it, and the composite equals a full
// redraw, also after moves.
TEST_F(LayerRedraw, AnchoredTransformedLayersSitWhereTheyDoWithoutLayers) {
    ASSERT_EQ(Error("CreateBrush", {7, 9, 5, 0xFF8000}), 0);
    for (int32_t factor : {1, 2, 3})
        for (double anchor : {0.0, 0.5, 1.0})
            for (int32_t transform = 0; transform < 3; transform++) {
                SCOPED_TRACE("factor " + std::to_string(factor) + " anchor " + std::to_string(anchor) + " transform " +
                             std::to_string(transform));
                auto tags = [&](int32_t scale) {
                    std::vector<std::pair<std::string, Value>> t = {{"anchorx", anchor}, {"anchory", anchor}};
                    if (transform == 1) t.push_back({"rotate", 30});
                    // The layerless drawing has to include the display's factor itself: transform
                    // 2 at factor 3 scales by 6. A scale of 1 is left out of the tags.
                    const int32_t k = transform == 2 ? 2 * scale : scale;
                    if (k != 1) {
                        t.push_back({"scalex", k});
                        t.push_back({"scaley", k});
                    }
                    return Value::Fields(t);
                };
                std::vector<uint32_t> expected;
                {
                    OffscreenDisplay plain(64 * factor, 48 * factor, {{"color", 0x203040}});
                    ASSERT_EQ(Error("DisplayBrush", {7, 30 * factor, 20 * factor, tags(factor)}), 0);
                    // The pixels are copied before the plain display goes out of scope, ahead of
                    // the layered one being made.
                    expected = CanvasPixels(plain.display->canvas);
                }
                std::vector<std::pair<std::string, Value>> options = {{"layers", 1}, {"color", 0x203040}};
                // A scaled display is not asked for layers; the check below expects scale mode 2
                // to turn them on by itself.
                if (factor > 1)
                    options = {{"scalemode", 2}, {"scalewidth", 64 * factor}, {"scaleheight", 48 * factor},
                               {"color", 0x203040}};
                auto d = std::make_unique<OffscreenDisplay>(64, 48, options);
                ASSERT_EQ(d->display->layersOn, 1);
                RefreshDisplayRect(Machine(), 0, 0, 64 * factor, 48 * factor);
                // The brush is placed in unscaled coordinates: at factor 3 the position 30, 20 has
                // to appear at 90, 60, where the plain display drew it.
                ASSERT_EQ(Error("DisplayBrush", {7, 30, 20, tags(1)}), 0);
                EXPECT_EQ(CanvasPixels(d->display->composite), expected);
                EXPECT_TRUE(CompositeDiffers(d->display).empty());
                ASSERT_EQ(Error("TranslateLayer", {1, 5, 3}), 0);
                EXPECT_TRUE(CompositeDiffers(d->display).empty());
                ASSERT_EQ(Error("TranslateLayer", {1, -5, -3}), 0);
                EXPECT_TRUE(CompositeDiffers(d->display).empty());
                // Moves scale the transformed place by the factors: exact
                // on a display that is not scaled.
                if (factor == 1) {
                    EXPECT_EQ(CanvasPixels(d->display->composite), expected);
                }
            }
}

}  // namespace
