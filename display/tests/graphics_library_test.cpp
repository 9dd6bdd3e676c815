// The graphics library's commands: colours, pens, the frame limit, refresh
// bracketing, the pointer's visibility, picture identification, and its
// registration (constants, object lists, draw-tag defaults).
#include "display/tests/support/display_harness.h"

#include <set>

#include "display/graphics/blit_core.h"
#include "display/graphics/draw_tags.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/raw_image.h"
#include "runtime/core/runtime_tags.h"

namespace {

using namespace displaytest;

class GraphicsLibrary : public DisplayTest {};

// A command that returned nothing gives -12345, a value no test expects, so the comparison fails
// instead of reading an empty list.
double Number(const Result &r) { return r.results.empty() ? -12345 : r.results[0].number; }

struct vlColourCase {
    const char *command;
    std::vector<Arg> args;
    double result;  // -1: an error is expected instead
    int32_t error;
};

TEST_F(GraphicsLibrary, ColourCommands) {
    // The packed values can be followed by hand: ARGB 128 puts 0x80 above the colour, and Red
    // drops the alpha byte, leaving 0xAB. MixRGB's ratio counts in 256ths, rounded down: 255 x 128
    // / 256 is 127, or 0x7F, and the 127 made from "50%" gives 126, or 0x7E. Ratios of 256 and -1
    // are refused.
    const vlColourCase cases[] = {
        {"RGB", {255, 128, 0}, 0xFF8000, 0},
        {"RGB", {256, 0, 0}, 0x1000000, 0},  // no masking
        {"RGB", {255, 255, 255}, 0xFFFFFF, 0},
        {"ARGB", {128, 0xFF0000}, 0x80FF0000u, 0},
        {"ARGB", {255, 0}, 4278190080.0, 0},  // an unsigned word, not a negative one
        {"Red", {0x123456}, 0x12, 0},
        {"Green", {0x123456}, 0x34, 0},
        {"Blue", {0x123456}, 0x56, 0},
        {"Red", {4278190080.0 + 0xAB0000}, 0xAB, 0},
        {"MixRGB", {0x000000, 0xFFFFFF, 128}, 0x7F7F7F, 0},
        {"MixRGB", {0x000000, 0xFFFFFF, "50%"}, 0x7E7E7E, 0},  // 50 x 255 / 100 is 127
        {"MixRGB", {0xFF0000, 0x0000FF, 0}, 0xFF0000, 0},
        {"MixRGB", {0, 0xFFFFFF, 256}, -1, ERR_WRONGUSAGE},
        {"MixRGB", {0, 0xFFFFFF, -1}, -1, ERR_WRONGUSAGE},
        {"GetRealColor", {0xF8F8F9}, 0xF8F8F9, 0},
        {"DumpVideoTime", {}, -1, 0},
        {"RGB", {1, 2}, -1, ERR_MISSINGPARAMTR},
    };
    for (const vlColourCase &c : cases) {
        Result r = Call(c.command, c.args);
        EXPECT_EQ(r.error, c.error) << c.command;
        // The error field decides whether the result is compared, not a result of -1:
        // DumpVideoTime succeeds and has to return -1 itself.
        if (c.error == 0) {
            EXPECT_EQ(Number(r), c.result) << c.command;
        }
    }
}

TEST_F(GraphicsLibrary, RandomColoursComeFromTheTable) {
    // The set folds repeated table entries together, so the share asked for at the end is counted
    // in distinct colours.
    const std::set<uint32_t> table(kRandomColors, kRandomColors + 246);
    EXPECT_EQ(kRandomColors[0], 0xCCCCCCu);
    EXPECT_EQ(kRandomColors[4], 0xAA2200u);
    EXPECT_EQ(kRandomColors[245], 0xCC00FFu);
    std::set<uint32_t> seen;
    // 10000 draws over 246 entries are about 40 for each, so an even choice leaves practically no
    // colour out, while a generator stuck in part of the table fails.
    for (int32_t i = 0; i < 10000; i++) {
        Result r = Call("GetRandomColor", {});
        ASSERT_EQ(r.error, 0);
        const uint32_t c = static_cast<uint32_t>(Number(r));
        ASSERT_TRUE(table.count(c)) << std::hex << c;
        seen.insert(c);
    }
    // Most of the table's distinct colours turn up.
    EXPECT_GT(seen.size(), table.size() * 9 / 10);
}

TEST_F(GraphicsLibrary, PensFrameLimitAndPictures) {
    ASSERT_EQ(Call("CreateDisplay", {1}).error, 0);
    ASSERT_EQ(Call("SelectDisplay", {1}).error, 0);
    // The display's own picture has no palette.
    EXPECT_EQ(Number(Call("GetPen", {3})), -1);
    // Entry i is the grey with i in all three channels, so the colour returned reveals the index
    // used: 300 is brought down to 255 and -4 up to 0.
    int32_t palette[256];
    for (int32_t i = 0; i < 256; i++) palette[i] = i * 0x10101;
    gCurrentOutputTarget->palette = palette;
    EXPECT_EQ(Number(Call("GetPen", {300})), 255 * 0x10101);
    EXPECT_EQ(Number(Call("GetPen", {-4})), 0);
    // The palette is an array on this function's stack, so the target must let go of it before the
    // test ends.
    gCurrentOutputTarget->palette = nullptr;

    ASSERT_EQ(Call("SetFPSLimit", {30}).error, 0);
    EXPECT_EQ(Number(Call("GetFPSLimit", {})), 30);
    ASSERT_EQ(Call("SetFPSLimit", {-5}).error, 0);  // 0: the refresh rate
    EXPECT_EQ(Number(Call("GetFPSLimit", {})), gDefaultRefreshRate);

    // A picture file: its size and alpha (from the picture readers' hook,
    // here one that knows one file); anything else is none.
    vlPictureFileHooks readers{};
    // A lambda without captures converts to the plain function pointer the hook needs. It fills in
    // only the size and alpha, and leaves them untouched when it refuses a file.
    readers.loadPictureFile = [](const char *path, int32_t *, int32_t, int32_t, uint32_t **, uint32_t **, int32_t *,
                                 int32_t *width, int32_t *height, int32_t *hasAlpha) -> vlErrorCode {
        if (std::string(path) != "known.png") return ERR_LOADPICTURE2;
        *width = 7;
        *height = 5;
        *hasAlpha = 1;
        return 0;
    };
    SetPictureFileHooks(&readers);
    Result r = Call("IsPicture", {"known.png"});
    ASSERT_EQ(r.error, 0);
    // The command returns two values: whether the file is a picture, and a table describing it.
    ASSERT_EQ(r.results.size(), 2u);
    EXPECT_EQ(r.results[0].number, 1);
    EXPECT_EQ(r.results[1].Field("width")->number, 7);
    EXPECT_EQ(r.results[1].Field("height")->number, 5);
    EXPECT_EQ(r.results[1].Field("alpha")->number, 1);
    EXPECT_EQ(r.results[1].Field("vector")->number, 0);
    r = Call("IsPicture", {"unknown.png"});
    // The hooks struct is local, so it is unregistered before it goes out of scope; the results
    // are already in r.
    SetPictureFileHooks(nullptr);
    ASSERT_EQ(r.error, 0);
    // The reader's error does not become the command's error: the first value is 0 and the table
    // still comes back, with a width of 0.
    EXPECT_EQ(r.results[0].number, 0);
    EXPECT_EQ(r.results[1].Field("width")->number, 0);
}

TEST_F(GraphicsLibrary, RefreshBracketsHoldWindowBlitsBack) {
    ASSERT_EQ(Call("CreateDisplay", {1, Arg::Fields({{"borderless", 1}, {"width", 64}, {"height", 48}})}).error, 0);
    ASSERT_EQ(Call("OpenDisplay", {1}).error, 0);
    vlDisplay *d = DisplayOf(1);
    // Without the force argument nothing happens on a display that does not
    // scale itself.
    ASSERT_EQ(Call("BeginRefresh", {}).error, 0);
    EXPECT_EQ(d->refreshHeld, 0);
    ASSERT_EQ(Call("BeginRefresh", {1}).error, 0);
    EXPECT_EQ(d->refreshHeld, 1);
    // Brackets do not nest: a second BeginRefresh while one is open is refused.
    EXPECT_EQ(Call("BeginRefresh", {1}).error, ERR_WRONGUSAGE);
    // A blit into the window is held back until EndRefresh.
    vlBitMap *red = AllocBitMap(64, 48);
    RectFillBitMap(red, 0, 0, 64, 48, 0xFF0000);
    // The red goes into the canvas first, then, with no target bitmap, to the window. Only the
    // second is what the bracket holds back.
    SafeBlt(Machine(), red, 0, 0, d->canvas, 0, 0, 64, 48, 64, 48, 64, 48, SAFEBLT_TOCANVAS, nullptr, nullptr, nullptr);
    SafeBlt(Machine(), red, 0, 0, nullptr, 0, 0, 64, 48, 64, 48, 64, 48, SAFEBLT_TOCANVAS, nullptr, nullptr, nullptr);
    // XSync waits until the server has worked through the requests sent so far, so the pixel read
    // next reflects any drawing already issued.
    XSync(gXDisplay, False);
    // XGetImage returns a snapshot, which the caller destroys. The window has to be read anew
    // after EndRefresh, as the first image would not change.
    XImage *image = XGetImage(gXDisplay, d->window->window, 10, 10, 1, 1, AllPlanes, ZPixmap);
    EXPECT_EQ(XGetPixel(image, 0, 0) & 0xFFFFFF, 0u);
    XDestroyImage(image);
    // No further blit follows, so the red read below can only come from EndRefresh showing what
    // was held back.
    ASSERT_EQ(Call("EndRefresh", {}).error, 0);
    EXPECT_EQ(d->refreshHeld, 0);
    XSync(gXDisplay, False);
    image = XGetImage(gXDisplay, d->window->window, 10, 10, 1, 1, AllPlanes, ZPixmap);
    EXPECT_EQ(XGetPixel(image, 0, 0) & 0xFFFFFF, 0xFF0000u);
    XDestroyImage(image);
    FreeBitMap(red);
    // With a picture or a brush selected as output there is nothing to
    // bracket.
    d->outputKind = OUTPUT_BGPIC;
    // The bracket was closed above, so the refusal comes from the output kind and not from a
    // bracket still open, which would be ERR_WRONGUSAGE. Each kind has its own error.
    EXPECT_EQ(Call("BeginRefresh", {1}).error, ERR_SELECTBG);
    d->outputKind = OUTPUT_MASK;
    EXPECT_EQ(Call("BeginRefresh", {1}).error, ERR_SELECTMASK);
    d->outputKind = OUTPUT_BRUSH;
    EXPECT_EQ(Call("BeginRefresh", {1}).error, ERR_SELECTBRUSH);
    // The kind was changed by hand, without selecting anything, and is put back before the fixture
    // tears the display down.
    d->outputKind = OUTPUT_DISPLAY;
}

TEST_F(GraphicsLibrary, PointerVisibility) {
    ASSERT_EQ(Call("CreateDisplay", {1, Arg::Fields({{"borderless", 1}})}).error, 0);
    ASSERT_EQ(Call("OpenDisplay", {1}).error, 0);
    // The display outlives its window, so this pointer is used on across CloseDisplay and the
    // second OpenDisplay.
    vlDisplay *d = DisplayOf(1);
    ASSERT_EQ(Call("HidePointer", {}).error, 0);
    EXPECT_EQ(d->pointerHidden, 1);
    // A window opened again stays without a pointer.
    ASSERT_EQ(Call("CloseDisplay", {1}).error, 0);
    ASSERT_EQ(Call("OpenDisplay", {1}).error, 0);
    EXPECT_EQ(d->pointerHidden, 1);
    ASSERT_EQ(Call("ShowPointer", {}).error, 0);
    EXPECT_EQ(d->pointerHidden, 0);
}

TEST_F(GraphicsLibrary, RegistrationDefaultsAndConstants) {
    // The diagonal is 1 and the other element checked is 0, as in an identity matrix: by default
    // nothing is scaled or turned.
    EXPECT_EQ(gDrawTransformDefault.matrix[0], 1.0);
    EXPECT_EQ(gDrawTransformDefault.matrix[1], 0.0);
    EXPECT_EQ(gDrawTransformDefault.matrix[3], 1.0);
    EXPECT_EQ(gDrawTransformDefault.scaleY, 1.0);
    // The comparison is made on the unsigned word because the top bit is set by the alpha of 0x80.
    EXPECT_EQ(static_cast<uint32_t>(gDrawTagsDefault.shadow.colour), 0x80000000u);
    EXPECT_EQ(gDrawTagsDefault.shadow.size, 4);
    EXPECT_EQ(gDrawTagsDefault.shadow.direction, 3);
    EXPECT_EQ(gDrawTagsDefault.shadow.radius, 5.0);
    // The default sigma is a third of the radius. The division is not exact in binary, hence the
    // comparison with a tolerance.
    EXPECT_DOUBLE_EQ(gDrawTagsDefault.shadow.sigma, 5.0 / 3.0);
    EXPECT_EQ(gDrawTagsDefault.border.size, 2);
    ASSERT_NE(gFallbackDisplay, nullptr);
    EXPECT_EQ(gFallbackDisplay->outputKind, 3);
    // A value of -1 marks a name that must not be found. The value of notransparency is 0xFFFFFFFF
    // as a positive number, so it does not clash with that mark.
    struct {
        const char *name;
        double value;
    } constants[] = {{"center", -100000}, {"bottomout", -20000}, {"udpobject", 56}, {"mask", 28},
                     {"shape", 28}, {"attrcursubsong", 81}, {"attrwidth", 0}, {"imgfmt_ilbm", 4},
                     {"notransparency", 4294967295.0}, {"viddrv_vallorium", 1}, {"keepaspratio", -1},
                     {"keepasprat", 100000}, {"stdptr_custom", 2}};
    for (const auto &c : constants) {
        // Starting at -1 exposes a lookup that reports success without storing a value, even for
        // attrwidth, whose value is 0.
        double v = -1;
        const char *text = nullptr;
        int32_t found = LookupConstant(Machine(), c.name, &text, &v);
        if (c.value == -1 && std::string(c.name) == "keepaspratio") {
            EXPECT_EQ(found, 0);
            continue;
        }
        EXPECT_EQ(found, 1) << c.name;
        EXPECT_EQ(v, c.value) << c.name;
    }
}

TEST_F(GraphicsLibrary, DrawTagDefaultsAreReadOnTopOfTheCurrentOnes) {
    // The defaults are globals shared by the whole process, so copies are kept and put back at the
    // end; other tests rely on the registered values.
    const vlDrawTransform transform = gDrawTransformDefault;
    const vlDrawTags tags = gDrawTagsDefault;
    // The name and width are passed along to show that they do not become defaults: the name stays
    // empty and the width 0, while shadowsize is taken.
    ASSERT_EQ(Call("SetDrawTagsDefault", {Arg::Fields({{"shadow", 1}, {"shadowsize", 9}, {"name", "kept out"}, {"width", 5}})}).error,
              0);
    EXPECT_EQ(gDrawTagsDefault.shadow.size, 9);
    EXPECT_EQ(gDrawTagsDefault.shadow.direction, 3);  // untouched fields stay
    EXPECT_EQ(gDrawTagsDefault.name[0], '\0');
    EXPECT_EQ(gDrawTransformDefault.width, 0);  // no size tags
    // A second table adds to the first.
    ASSERT_EQ(Call("SetDrawTagsDefault", {Arg::Fields({{"bordersize", 7}})}).error, 0);
    // The shadow size is still the 9 of the first call, since the second table is read over the
    // current defaults and not over the registered ones.
    EXPECT_EQ(gDrawTagsDefault.shadow.size, 9);
    EXPECT_EQ(gDrawTagsDefault.border.size, 7);
    // A table that does not parse changes nothing.
    const vlDrawTags before = gDrawTagsDefault;
    // The bordersize is valid by itself, but the refused anchorx rejects the table as a whole, so
    // the border stays at 7 instead of becoming 1.
    EXPECT_EQ(Call("SetDrawTagsDefault", {Arg::Fields({{"bordersize", 1}, {"anchorx", 3}})}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(gDrawTagsDefault.border.size, before.border.size);
    EXPECT_EQ(Call("SetDrawTagsDefault", {5}).error, ERR_TABEXPECTED);
    gDrawTransformDefault = transform;
    gDrawTagsDefault = tags;
}

}  // namespace
