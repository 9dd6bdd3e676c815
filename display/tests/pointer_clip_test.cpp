// Pointers and clip regions through their commands: pointers made from
// brushes (hot spots read back with XFixesGetCursorImage), freed while
// shown on one or two displays, moved to positions that xdotool reads back
// (also letterboxed); clip regions cut to the output, refused, centred,
// set and cleared, freed while pictures still name them, and a shaped
// region's blit against ImageMagick compositing through the same mask.
#include <unistd.h>

#include <fstream>
#include <random>

#include "display/tests/support/display_harness.h"
#include "display/tests/support/ppm_files.h"

#include <X11/extensions/Xfixes.h>

#include "display/brush/brush_record.h"
#include "display/graphics/blit_core.h"
#include "display/graphics/clip_regions.h"
#include "display/graphics/pointers.h"
#include "display/graphics/graphics_objects.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "platform/linux/memory.h"

namespace {

using namespace displaytest;

int32_t CountPointers() {
    int32_t n = 0;
    for (vlPointer *p = gPointerList; p; p = reinterpret_cast<vlPointer *>(p->header.next)) n++;
    return n;
}

vlBrush *BrushOf(int32_t id) {
    vlObjectRef ref{id, nullptr};
    vlBrush *b = nullptr;
    FindBrush(Machine(), &ref, &b, 0);
    return b;
}

void SetMaskBit(vlMask *mask, int32_t x, int32_t y, bool set) {
    uint8_t &byte = mask->data[int64_t(y) * mask->bytesPerRow + (x >> 3)];
    byte = set ? byte | (0x80 >> (x & 7)) : byte & ~(0x80 >> (x & 7));
}

class PointersAndClipRegions : public DisplayTest {
protected:
    void TearDown() override {
        DisplayTest::TearDown();
        FreeAllClipRegions(Machine());
        FreeAllPointers(Machine());
        FreeAllBrushes(Machine());
    }
    vlDisplay *Open(int32_t id, std::vector<std::pair<std::string, Arg>> options) {
        options.push_back({"borderless", 1});
        EXPECT_EQ(Call("CreateDisplay", {id, Arg::Fields(options)}).error, 0);
        EXPECT_EQ(Call("OpenDisplay", {id}).error, 0);
        return DisplayOf(id);
    }
    // The pointer the server shows now, from a connection of the test's own.
    std::vector<unsigned long> CursorImage(int *hotX, int *hotY) {
        XSync(gXDisplay, False);
        Display *own = XOpenDisplay(server_->Name().c_str());
        XFixesCursorImage *image = XFixesGetCursorImage(own);
        std::vector<unsigned long> shown;
        if (image) {
            shown = {image->width, image->height, image->cursor_serial};
            *hotX = image->xhot;
            *hotY = image->yhot;
            XFree(image);
        }
        XCloseDisplay(own);
        return shown;
    }
    // "x,y" of the pointer on the screen.
    std::string MouseLocation() {
        int x = -1, y = -1;
        std::sscanf(Tool({"xdotool", "getmouselocation", "--shell"}).c_str(), "X=%d Y=%d", &x, &y);
        return std::to_string(x) + "," + std::to_string(y);
    }
    static std::string At(int32_t x, int32_t y) { return std::to_string(x) + "," + std::to_string(y); }
};

TEST_F(PointersAndClipRegions, PointersFromBrushesWithTheirHotSpots) {
    vlDisplay *d = Open(1, {{"x", 50}, {"y", 50}, {"width", 100}, {"height", 80}});
    Tool({"xdotool", "mousemove", "90", "90"});
    EXPECT_EQ(Call("CreatePointer", {Arg(), OBJ_POINTER, 2}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(Call("CreatePointer", {Arg(), 5, 0}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(Call("CreatePointer", {1, OBJ_BRUSH, 9}).error, ERR_FINDBRUSH);
    EXPECT_EQ(Call("CreatePointer", {1, OBJ_SPRITE, 9}).error, ERR_FINDSPRITE);
    ASSERT_EQ(Call("CreateBrush", {1, 32, 32, 0xFF0000, Arg::Fields({{"mask", 1}})}).error, 0);
    // A hot spot beyond the size becomes the last pixel, a negative one the
    // middle.
    Result made = Call("CreatePointer", {Arg(), OBJ_BRUSH, 1, 100, -1});
    ASSERT_EQ(made.error, 0);
    void *pointer = made.results[0].pointer;
    ASSERT_EQ(Call("SetPointer", {pointer}).error, 0);
    EXPECT_EQ(d->pointer, pointer);
    int hotX = -1, hotY = -1;
    std::vector<unsigned long> shown = CursorImage(&hotX, &hotY);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], 32u);
    EXPECT_EQ(shown[1], 32u);
    EXPECT_EQ(hotX, 31);
    EXPECT_EQ(hotY, 16);
    // Without hot spot arguments: the middle.
    ASSERT_EQ(Call("CreatePointer", {2, OBJ_BRUSH, 1}).error, 0);
    ASSERT_EQ(Call("SetPointer", {2}).error, 0);
    CursorImage(&hotX, &hotY);
    EXPECT_EQ(hotX, 16);
    EXPECT_EQ(hotY, 16);
    // HidePointer and ShowPointer come back to the set pointer.
    ASSERT_EQ(Call("HidePointer", {}).error, 0);
    ASSERT_EQ(Call("ShowPointer", {}).error, 0);
    const unsigned long serial = CursorImage(&hotX, &hotY)[2];
    ASSERT_EQ(Call("SetPointer", {2}).error, 0);
    EXPECT_EQ(CursorImage(&hotX, &hotY)[2], serial);
    // A window opened again (for a new style) shows the set pointer too.
    const Window before = d->window->window;
    ASSERT_EQ(Call("SetDisplayAttributes", {Arg::Fields({{"sizeable", 1}})}).error, 0);
    ASSERT_NE(d->window->window, before);
    Tool({"xdotool", "mousemove", "91", "91"});
    EXPECT_EQ(CursorImage(&hotX, &hotY)[2], serial);
    Result missing = Call("SetPointer", {3});
    EXPECT_EQ(missing.error, ERR_FINDPOINTER);
    EXPECT_EQ(Message(missing.error), "Could not find pointer image 3!");
}

TEST_F(PointersAndClipRegions, APointerFreedWhileShownStaysUntilNoDisplayShowsIt) {
    vlDisplay *one = Open(1, {{"width", 64}, {"height", 48}});
    vlDisplay *two = Open(2, {{"x", 300}, {"y", 0}, {"width", 64}, {"height", 48}});
    ASSERT_EQ(Call("SelectDisplay", {1}).error, 0);
    ASSERT_EQ(Call("CreatePointer", {1, OBJ_POINTER, STDPTR_BUSY}).error, 0);
    ASSERT_EQ(Call("CreatePointer", {2, OBJ_POINTER, STDPTR_SYSTEM}).error, 0);
    vlPointer *busy = static_cast<vlPointer *>(nullptr);
    for (vlPointer *p = gPointerList; p; p = reinterpret_cast<vlPointer *>(p->header.next))
        if (p->header.id == 1) busy = p;
    ASSERT_NE(busy, nullptr);
    // Shown on both displays, then freed: it is marked, no longer found.
    ASSERT_EQ(Call("SetPointer", {1}).error, 0);
    ASSERT_EQ(Call("SelectDisplay", {2}).error, 0);
    ASSERT_EQ(Call("SetPointer", {1}).error, 0);
    ASSERT_EQ(Call("FreePointer", {1}).error, 0);
    EXPECT_EQ(busy->markedForDeletion, 1);
    EXPECT_EQ(one->pointer, busy);
    EXPECT_EQ(Call("SetPointer", {1}).error, ERR_FINDPOINTER);
    // Display 2 lets go; display 1 still shows it, so it stays.
    ASSERT_EQ(Call("SetPointer", {2}).error, 0);
    EXPECT_EQ(CountPointers(), 2);
    ASSERT_EQ(Call("SelectDisplay", {1}).error, 0);
    ASSERT_EQ(Call("HidePointer", {}).error, 0);
    ASSERT_EQ(Call("ShowPointer", {}).error, 0);  // shows the marked pointer's kind again
    ASSERT_EQ(Call("SetPointer", {2}).error, 0);
    EXPECT_EQ(CountPointers(), 1);
    EXPECT_EQ(two->pointer, one->pointer);
    // A re-creation under the id of a shown pointer marks the old one.
    vlPointer *system = static_cast<vlPointer *>(one->pointer);
    ASSERT_EQ(Call("CreatePointer", {2, OBJ_POINTER, STDPTR_BUSY}).error, 0);
    EXPECT_EQ(system->markedForDeletion, 1);
    EXPECT_EQ(CountPointers(), 2);
}

TEST_F(PointersAndClipRegions, MovePointerResolvesPositionsAndFollowsTheScaling) {
    vlDisplay *d = Open(1, {{"x", 100}, {"y", 60}, {"width", 200}, {"height", 100}});
    const WindowGeometry g = Geometry(d);
    ASSERT_EQ(Call("MovePointer", {-100000, -100000}).error, 0);  // CENTER, CENTER for a 16 x 16 pointer
    EXPECT_EQ(MouseLocation(), At(g.x + 92, g.y + 42));
    ASSERT_EQ(Call("MovePointer", {5, 7}).error, 0);
    EXPECT_EQ(MouseLocation(), At(g.x + 5, g.y + 7));
    // A 60 x 40 picture in 160 x 80 with its proportions kept: twice the
    // size, 20 pixels of letterbox on the left.
    vlDisplay *scaled = Open(2, {{"x", 400}, {"y", 300}, {"width", 60}, {"height", 40}, {"scalemode", 1},
                                 {"scalewidth", 160}, {"scaleheight", 80}, {"keepproportions", 1}});
    ASSERT_EQ(Call("SelectDisplay", {2}).error, 0);
    ASSERT_EQ(scaled->letterboxLeft, 20);
    const WindowGeometry s = Geometry(scaled);
    ASSERT_EQ(Call("MovePointer", {10, 10}).error, 0);
    EXPECT_EQ(MouseLocation(), At(s.x + 40, s.y + 20));
}

TEST_F(PointersAndClipRegions, ClipRegionsAreCutRefusedCentredSetAndCleared) {
    vlDisplay *d = Open(1, {{"width", 640}, {"height", 480}});
    vlBGPic *output = gCurrentOutputTarget;
    ASSERT_NE(output, nullptr);
    struct Case {
        std::vector<Arg> args;
        int32_t error;
        int32_t x, y, width, height;
    };
    const Case cases[] = {
        {{1, OBJ_BOX, -10, -10, 50, 50}, 0, 0, 0, 40, 40},
        {{1, OBJ_BOX, -60, 0, 50, 50}, ERR_WRONGUSAGE, 0, 0, 0, 0},
        {{1, OBJ_BOX, 0, -50, 50, 50}, ERR_WRONGUSAGE, 0, 0, 0, 0},
        {{1, OBJ_BOX, 10, 10, 0, 50}, ERR_WRONGUSAGE, 0, 0, 0, 0},
        {{1, 30, 0, 0, 10, 10}, ERR_WRONGUSAGE, 0, 0, 0, 0},
        {{1, OBJ_BOX, 0, 0, 10}, ERR_MISSINGPARAMTR, 0, 0, 0, 0},
        {{1, OBJ_BOX, -100000, -60000, 100, 40}, 0, 270, 440, 100, 40},  // CENTER, BOTTOM
    };
    for (const Case &c : cases) {
        Result r = Call("CreateClipRegion", c.args);
        ASSERT_EQ(r.error, c.error);
        if (c.error) continue;
        ASSERT_NE(gClipRegionList, nullptr);
        const vlClipRegion *region = gClipRegionList;
        EXPECT_EQ(region->x, c.x);
        EXPECT_EQ(region->y, c.y);
        EXPECT_EQ(region->width, c.width);
        EXPECT_EQ(region->height, c.height);
    }
    // A region beyond the output does not fit.
    ASSERT_EQ(Call("CreateClipRegion", {2, OBJ_BOX, 600, 0, 50, 50}).error, 0);
    EXPECT_EQ(Call("SetClipRegion", {2}).error, ERR_WRONGCLIPREG);
    // Set: the text cursor and margins follow it; cleared with 0 or NONE.
    ASSERT_EQ(Call("SetClipRegion", {1}).error, 0);
    EXPECT_EQ(output->clipRegion, gClipRegionList);
    EXPECT_EQ(d->cursorX, 270);
    EXPECT_EQ(d->marginLeft, 270);
    EXPECT_EQ(d->marginRight, 369);
    for (int32_t none : {0, -1}) {
        ASSERT_EQ(Call("SetClipRegion", {1}).error, 0);
        ASSERT_EQ(Call("SetClipRegion", {none}).error, 0);
        EXPECT_EQ(output->clipRegion, nullptr);
        EXPECT_EQ(d->marginLeft, 0);
        EXPECT_EQ(d->marginRight, 639);
    }
    EXPECT_EQ(Call("SetClipRegion", {7}).error, ERR_FINDCLIPREGION);
    d->outputKind = OUTPUT_MASK;
    EXPECT_EQ(Call("SetClipRegion", {1}).error, ERR_WRONGUSAGE);
    d->outputKind = OUTPUT_DISPLAY;
    // Shapes: a brush without mask is refused; one with a mask is centred
    // and its mask copied, cut where it starts left of the output.
    ASSERT_EQ(Call("CreateBrush", {1, 20, 10, 0xFFFFFF}).error, 0);
    EXPECT_EQ(Call("CreateClipRegion", {3, OBJ_MASK, 1, 0, 0}).error, ERR_NOMASKBRUSH);
    ASSERT_EQ(Call("CreateBrush", {2, 20, 10, 0xFFFFFF, Arg::Fields({{"mask", 1}})}).error, 0);
    vlMask *mask = BrushOf(2)->mask;
    SetMaskBit(mask, 5, 0, false);
    ASSERT_EQ(Call("CreateClipRegion", {3, OBJ_MASK, 2, -100000, -100000}).error, 0);
    const vlClipRegion *centred = gClipRegionList;
    while (centred->header.id != 3) centred = reinterpret_cast<const vlClipRegion *>(centred->header.next);
    EXPECT_EQ(centred->x, 310);
    EXPECT_EQ(centred->y, 235);
    ASSERT_NE(centred->shape, nullptr);
    EXPECT_NE(centred->shape, mask);
    ASSERT_EQ(Call("CreateClipRegion", {4, OBJ_MASK, 2, -3, 0}).error, 0);
    const vlClipRegion *cut = gClipRegionList;
    while (cut->header.id != 4) cut = reinterpret_cast<const vlClipRegion *>(cut->header.next);
    EXPECT_EQ(cut->x, 0);
    EXPECT_EQ(cut->width, 17);
    // Bit 5 of the brush is bit 2 of the cut shape.
    EXPECT_EQ(cut->shape->data[0] & 0xE0, 0xC0);
    // The brush can go: the regions own their shapes.
    ASSERT_EQ(Call("FreeBrush", {2}).error, 0);
    EXPECT_EQ(Call("FreeClipRegion", {9}).error, ERR_FINDCLIPREGION);
}

TEST_F(PointersAndClipRegions, AFreedRegionClipsNoPictureAnyMore) {
    Open(1, {{"width", 64}, {"height", 48}});
    vlBGPic *first = gCurrentOutputTarget;
    ASSERT_EQ(Call("CreateClipRegion", {1, OBJ_BOX, 0, 0, 32, 32}).error, 0);
    ASSERT_EQ(Call("SetClipRegion", {1}).error, 0);
    // Another display becomes current; display 1's picture still names
    // the region when it is freed.
    Open(2, {{"x", 200}, {"width", 64}, {"height", 48}});
    ASSERT_EQ(Call("SelectDisplay", {2}).error, 0);
    ASSERT_NE(gCurrentOutputTarget, first);
    ASSERT_EQ(Call("FreeClipRegion", {1}).error, 0);
    EXPECT_EQ(first->clipRegion, nullptr);
    EXPECT_EQ(gClipRegionList, nullptr);
}

TEST_F(PointersAndClipRegions, ARegionSetBeforeTheDisplayShrankKeepsBlitsInside) {
    vlDisplay *d = Open(1, {{"width", 640}, {"height", 480}});
    ASSERT_EQ(Call("CreateClipRegion", {1, OBJ_BOX, 0, 0, 640, 480}).error, 0);
    ASSERT_EQ(Call("SetClipRegion", {1}).error, 0);
    ASSERT_EQ(Call("ChangeDisplaySize", {320, 240}).error, 0);
    vlBitMap *big = AllocBitMap(640, 480);
    RectFillBitMap(big, 0, 0, 640, 480, 0x00FF00);
    // The region is still the output's (or was dropped with its picture);
    // either way the blit stays inside the smaller canvas.
    const vlClipRegion *region = gCurrentOutputTarget->clipRegion ? gCurrentOutputTarget->clipRegion : gClipRegionList;
    SafeBlt(Machine(), big, 0, 0, nullptr, 0, 0, 640, 480, 640, 480, d->canvas->width, d->canvas->height,
            SAFEBLT_TOCANVAS, nullptr, nullptr, region);
    EXPECT_EQ(ReadBitMapPixel(d->canvas, 319, 239, 0) & 0xFFFFFF, 0x00FF00u);
    FreeBitMap(big);
}

TEST_F(PointersAndClipRegions, AShapedRegionBlitsAsImageMagickCompositesThroughTheMask) {
    vlDisplay *d = Open(1, {{"width", 96}, {"height", 64}, {"color", 0x000000}});
    // A 40 x 30 mask of a ring, placed at (20, 12).
    ASSERT_EQ(Call("CreateBrush", {1, 40, 30, 0, Arg::Fields({{"mask", 1}})}).error, 0);
    vlMask *mask = BrushOf(1)->mask;
    std::vector<uint8_t> full(96 * 64, 0);
    for (int32_t y = 0; y < 30; y++)
        for (int32_t x = 0; x < 40; x++) {
            const int32_t dx = x - 20, dy = y - 15, r2 = dx * dx + dy * dy;
            const bool set = r2 < 196 && r2 > 36;
            SetMaskBit(mask, x, y, set);
            full[(y + 12) * 96 + x + 20] = set ? 255 : 0;
        }
    ASSERT_EQ(Call("CreateClipRegion", {1, OBJ_MASK, 1, 20, 12}).error, 0);
    ASSERT_EQ(Call("SetClipRegion", {1}).error, 0);
    // Noise over the whole display, through the region.
    vlBitMap *noise = AllocBitMap(96, 64);
    std::mt19937 random(5);
    for (int32_t y = 0; y < 64; y++)
        for (int32_t x = 0; x < 96; x++) WriteBitMapPixel(noise, x, y, random() & 0xFFFFFF, 0);
    SafeBlt(Machine(), noise, 0, 0, nullptr, 0, 0, 96, 64, 96, 64, 96, 64, SAFEBLT_TOCANVAS, nullptr, nullptr,
            gCurrentOutputTarget->clipRegion);
    const std::string noisePpm = Temp("noise.ppm"), maskPgm = Temp("mask.pgm"), expected = Temp("expected.ppm");
    WritePpm(noisePpm, noise);
    {
        std::ofstream out(maskPgm, std::ios::binary);
        out << "P5\n96 64\n255\n";
        out.write(reinterpret_cast<const char *>(full.data()), full.size());
    }
    RunCapture({"convert", "-size", "96x64", "xc:black", noisePpm, maskPgm, "-composite", "-depth", "8", expected},
               "");
    int32_t ew = 0, eh = 0, w = 0, h = 0;
    const std::vector<uint32_t> want = ReadPpm(expected, &ew, &eh);
    const std::vector<uint32_t> shown = WindowPixels(d, &w, &h);
    ASSERT_EQ(ew, 96);
    ASSERT_EQ(w, 96);
    int64_t differences = 0;
    for (size_t i = 0; i < want.size(); i++) differences += want[i] != shown[i];
    EXPECT_EQ(differences, 0);
    FreeBitMap(noise);
    unlink(noisePpm.c_str());
    unlink(maskPgm.c_str());
    unlink(expected.c_str());
}

TEST_F(PointersAndClipRegions, TransformedCopiesOfRegions) {
    Open(1, {{"width", 200}, {"height", 160}});
    const double identity[4] = {1, 0, 0, 1};
    // A box scaled: the size multiplied about the anchor point, which
    // stays (the top-left corner, then the middle).
    ASSERT_EQ(Call("CreateClipRegion", {1, OBJ_BOX, 10, 20, 30, 40}).error, 0);
    const double scale[4] = {2, 0, 0, 3};
    vlClipRegion *t = TransformClipRegion(Machine(), gClipRegionList, 0, 0, scale, identity, 0, 0, 0, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->transformed, 1);
    EXPECT_EQ(t->x, 10);
    EXPECT_EQ(t->y, 20);
    EXPECT_EQ(t->width, 60);
    EXPECT_EQ(t->height, 120);
    EXPECT_EQ(t->shape, nullptr);
    FreeClipRegionContents(Machine(), t);
    FreeMemory(t);
    ASSERT_EQ(Call("CreateClipRegion", {1, OBJ_BOX, 50, 60, 30, 40}).error, 0);
    t = TransformClipRegion(Machine(), gClipRegionList, 0.5, 0.5, scale, identity, 0, 0, 0, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->x, 50 - 15);
    EXPECT_EQ(t->y, 60 - 40);
    EXPECT_EQ(t->width, 60);
    FreeClipRegionContents(Machine(), t);
    FreeMemory(t);
    // A box turned by 90 degrees about its corner: a filled shape of the
    // turned size.
    ASSERT_EQ(Call("CreateClipRegion", {1, OBJ_BOX, 50, 50, 20, 10}).error, 0);
    const double turn[4] = {0, 1, -1, 0};
    t = TransformClipRegion(Machine(), gClipRegionList, 0, 0, turn, identity, 0, 0, 0, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 10);
    EXPECT_EQ(t->height, 20);
    ASSERT_NE(t->shape, nullptr);
    EXPECT_NE(t->shape->data[10 * t->shape->bytesPerRow] & 0x10, 0);  // (3, 10) inside
    FreeClipRegionContents(Machine(), t);
    FreeMemory(t);
    // A shape scaled by two keeps its pattern.
    ASSERT_EQ(Call("CreateBrush", {1, 16, 8, 0, Arg::Fields({{"mask", 1}})}).error, 0);
    SetMaskBit(BrushOf(1)->mask, 5, 0, false);
    ASSERT_EQ(Call("CreateClipRegion", {2, OBJ_MASK, 1, 0, 0}).error, 0);
    const vlClipRegion *shaped = reinterpret_cast<const vlClipRegion *>(gClipRegionList->header.next);
    ASSERT_EQ(shaped->header.id, 2);
    const double twice[4] = {2, 0, 0, 2};
    t = TransformClipRegion(Machine(), shaped, 0, 0, twice, identity, 0, 0, 0, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 32);
    EXPECT_EQ(t->height, 16);
    ASSERT_NE(t->shape, nullptr);
    // Pixels 0 to 9 set, 10 and 11 clear, 12 on set.
    EXPECT_EQ(t->shape->data[0], 0xFF);
    EXPECT_EQ(t->shape->data[1], 0xCF);
    FreeClipRegionContents(Machine(), t);
    FreeMemory(t);
    // Turned about its middle past the output's left edge: cut to it.
    const double half[4] = {-1, 0, 0, 1};
    t = TransformClipRegion(Machine(), shaped, 0, 0, half, identity, 0, 0, 0, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->x, 0);
    EXPECT_LE(t->width, 16);
    FreeClipRegionContents(Machine(), t);
    FreeMemory(t);
}

}  // namespace
