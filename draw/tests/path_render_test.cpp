// Paths measured, moved and drawn through a vector plug-in (the tests'
// plug-in over cairo): what the player hands to it, where the pictures
// land, and the errors without a plug-in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "display/render/select_commands.h"
#include "display/tests/support/brush_harness.h"
#include "draw/draw_library.h"
#include "draw/draw_style.h"
#include "draw/tests/support/fake_vector_plugin.h"
#include "draw/vector/path_record.h"
#include "draw/vector/path_render.h"
#include "draw/vector/vector_library.h"
#include "platform/linux/memory.h"
#include "runtime/plugins/plugin_manager.h"
#include "text/font_ops.h"
#include "text/font_record.h"
#include "text/text_state.h"
#include "text/truetype_face.h"

using namespace brushtest;

namespace {

// Runs path commands the way a script would and compares three things: the error code, the calls
// and path bytes recorded by the test plug-in, and the pixels left in a selected brush. A path is
// first built up as packed commands under an id; measuring, moving or drawing then passes those
// bytes to whatever gVectorPlugin points to. The plug-in pointer, the draw style and the plug-in's
// record are globals, so they are set up before each test and put back after it. Drawing tests
// need a display and a selected brush before DrawPath.
class PathRender : public BrushTest {
protected:
    void SetUp() override {
        BrushTest::SetUp();
        // A function-local static, so the libraries are registered once per process, by the first
        // test that runs; later tests only check the stored result.
        static const bool registered = RegisterDrawLibrary(Machine()) == 0 &&
                                       RegisterVectorGraphicsLibrary(Machine()) == 0;
        ASSERT_TRUE(registered);
        InitDrawStyle(&gDrawStyle);
        gDrawStyle.fillStyle = FILLCOLOR;
        gVectorEngineReady = 0;
        gVectorPlugin = fakevector::Plugin();
        fakevector::Reset();
    }
    void TearDown() override {
        // The drawing tests leave their brush selected, so the selection is ended here, before the
        // plug-in pointer is cleared.
        if (gCurrentDisplay) RunProtected({}, CmdEndSelect);
        gVectorPlugin = nullptr;
        gVectorEngineReady = 0;
        // Tests start paths 1 and 2 and do not free them. ForcedShapesAreDrawnAsPaths expects an
        // empty gPathList, so nothing may remain from an earlier test.
        FreeVectorGraphics(Machine());
        InitDrawStyle(&gDrawStyle);
        BrushTest::TearDown();
    }
    // Drops the top byte, so pixels compare directly with 0xRRGGBB values.
    static uint32_t At(int32_t id, int32_t x, int32_t y) { return Pixel(Brush(id), x, y) & 0xFFFFFF; }
    // A failed call is only noted, because an ASSERT cannot be used in a function that returns a
    // value. The vector may then be too short to index.
    static std::vector<double> Numbers(const char *name, std::vector<Value> args) {
        Outcome o = Call(name, args);
        EXPECT_EQ(o.error, 0) << name;
        std::vector<double> out;
        for (const Value &v : o.results) out.push_back(v.number);
        return out;
    }
};

TEST_F(PathRender, WithoutAPluginEveryDrawingCommandFails) {
    gVectorPlugin = nullptr;
    // Building a path needs no plug-in: commands are only stored. The path is not empty, so the
    // errors below cannot come from that.
    ASSERT_EQ(Error("StartPath", {1}), 0);
    ASSERT_EQ(Error("MoveTo", {1, 1, 2}), 0);
    for (const char *name : {"GetPathExtents", "GetCurrentPoint", "NormalizePath"})
        EXPECT_EQ(Error(name, {1}), ERR_VECGFXPLUGIN) << name;
    EXPECT_EQ(Error("TranslatePath", {1, 5, 5}), ERR_VECGFXPLUGIN);
    EXPECT_EQ(Error("DrawPath", {1, 0, 0}), ERR_VECGFXPLUGIN);
    // The check comes before the lookup.
    EXPECT_EQ(Error("DrawPath", {9, 0, 0}), ERR_VECGFXPLUGIN);
    EXPECT_EQ(fakevector::Recorded().extents.size(), 0u);
}

TEST_F(PathRender, ACirclePathIsMeasuredAndDrawnWhereItsCoordinatesSay) {
    OffscreenDisplay display;
    ASSERT_EQ(Error("CreateBrush", {1, 120, 100, 0}), 0);
    ASSERT_EQ(Error("SelectBrush", {1}), 0);
    ASSERT_EQ(Error("StartPath", {1}), 0);
    // A path that was started but holds no commands gives a different error from an id that was
    // never started.
    EXPECT_EQ(Error("DrawPath", {1, 0, 0}), ERR_EMPTYPATH);
    EXPECT_EQ(Error("DrawPath", {2, 0, 0}), ERR_FINDPATH);
    ASSERT_EQ(Error("AddCircleToPath", {1, 50, 40, 20}), 0);
    // The circle is given by its centre here: (50, 40) with radius 20 spans 30 to 70 across and 20
    // to 60 down.
    const std::vector<double> box = Numbers("GetPathExtents", {1});
    ASSERT_EQ(box.size(), 4u);
    EXPECT_NEAR(box[0], 30, 0.01);
    EXPECT_NEAR(box[1], 20, 0.01);
    EXPECT_NEAR(box[2], 70, 0.01);
    EXPECT_NEAR(box[3], 60, 0.01);
    ASSERT_EQ(Error("SetFormStyle", {16}), 0);
    // The top byte is transparency: 0x40 leaves an opacity of 255 - 64 = 191, or 0xBF. The plug-in
    // gets the colour without that byte.
    ASSERT_EQ(Error("DrawPath", {1, 0, 0, 0x40FF0000}), 0);
    const auto &calls = fakevector::Recorded();
    ASSERT_EQ(calls.draws.size(), 1u);
    const vlVectorDraw &d = calls.draws[0];
    EXPECT_EQ(d.fill, 1);
    EXPECT_EQ(d.width, 1);
    EXPECT_EQ(d.colour, 0xFF0000);
    EXPECT_EQ(d.translateX, 0);
    EXPECT_NEAR(d.x0, 30, 0.01);
    EXPECT_NEAR(d.y0, 20, 0.01);
    // The buffer is only as wide as the extents, 70 - 30 = 40, not as wide as the brush.
    EXPECT_EQ(d.bufferWidth, 40);
    EXPECT_EQ(calls.drawStyles[0].antiAlias, 1);
    const std::vector<double> identity = {1, 0, 0, 1, 0, 0};
    EXPECT_EQ(calls.drawMatrices, identity);
    // Opacity 0xBF over black at the centre; nothing outside the circle.
    EXPECT_NEAR(double(At(1, 50, 40) >> 16), 0xBF * 255 / 256.0, 1.5);
    EXPECT_EQ(At(1, 50, 15), 0u);
    EXPECT_EQ(At(1, 75, 40), 0u);
    // Dividing the summed red by the level of a fully covered pixel gives the area in pixels, with
    // soft edge pixels counted by their coverage. It must be within 2% of pi * 20 * 20, about
    // 1257, so roughly 25 pixels either way.
    double sum = 0;
    for (int32_t y = 0; y < 100; y++)
        for (int32_t x = 0; x < 120; x++) sum += At(1, x, y) >> 16;
    EXPECT_NEAR(sum / (0xBF * 255 / 256.0), M_PI * 400, M_PI * 400 * 0.02);
}

TEST_F(PathRender, PlacementTranslationAndTheCurrentPoint) {
    OffscreenDisplay display;
    ASSERT_EQ(Error("CreateBrush", {1, 60, 60, 0}), 0);
    ASSERT_EQ(Error("SelectBrush", {1}), 0);
    ASSERT_EQ(Error("StartPath", {1}), 0);
    ASSERT_EQ(Error("AddBoxToPath", {1, 5, 7, 10, 10}), 0);
    // The extents' origin (5, 7) is added to the position (10, 20) once.
    ASSERT_EQ(Error("DrawPath", {1, 10, 20, 0x00FF00}), 0);
    // The box covers x 15 to 24 and y 27 to 36, so these are two opposite corners and the next two
    // checks lie one pixel outside. Adding the origin twice would start it at (20, 34) and leave
    // this pixel black.
    EXPECT_EQ(At(1, 15, 27), 0x00FF00u);
    EXPECT_EQ(At(1, 24, 36), 0x00FF00u);
    EXPECT_EQ(At(1, 14, 27), 0u);
    EXPECT_EQ(At(1, 25, 27), 0u);
    // An outline: a stroke of the line width, measured as one and as a fill.
    fakevector::Reset();
    ASSERT_EQ(Error("SetFillStyle", {0, 3}), 0);
    ASSERT_EQ(Error("DrawPath", {1, 30, 30, 0xFFFFFF}), 0);
    const auto &calls = fakevector::Recorded();
    ASSERT_GE(calls.extents.size(), 2u);
    EXPECT_EQ(calls.extents[0].fill, 0);
    EXPECT_EQ(calls.extents[0].width, 3);
    EXPECT_EQ(calls.extents[1].fill, 1);
    // The second measurement is shifted left by the first one's x0, which puts the stroke's left
    // side at 0.
    EXPECT_EQ(calls.extents[1].translateX, -calls.extents[0].x0);
    ASSERT_EQ(calls.draws.size(), 1u);
    EXPECT_EQ(calls.draws[0].fill, 0);
    EXPECT_EQ(calls.draws[0].width, 3);
    // A failed draw.
    fakevector::Recorded().failDraw = true;
    EXPECT_EQ(Error("DrawPath", {1, 0, 0}), ERR_DRAWPATH);
    fakevector::Recorded().failDraw = false;

    // TranslatePath by (0, 0) does not call the plug-in; NormalizePath moves
    // the extents to the origin; the current point follows the commands.
    ASSERT_EQ(Error("TranslatePath", {1, 0, 0}), 0);
    EXPECT_EQ(fakevector::Recorded().translates, 0);
    ASSERT_EQ(Error("SetFillStyle", {1}), 0);
    ASSERT_EQ(Error("NormalizePath", {1}), 0);
    std::vector<double> box = Numbers("GetPathExtents", {1});
    EXPECT_NEAR(box[0], 0, 1e-9);
    EXPECT_NEAR(box[1], 0, 1e-9);
    // Starts from the normalized box, so the 10 x 10 box now ends at 3 + 10 = 13 across and 4 + 10
    // = 14 down.
    ASSERT_EQ(Error("TranslatePath", {1, 3, 4}), 0);
    box = Numbers("GetPathExtents", {1});
    EXPECT_NEAR(box[0], 3, 1e-9);
    EXPECT_NEAR(box[3], 14, 1e-9);
    ASSERT_EQ(Error("StartPath", {2}), 0);
    // A path without commands answers (0, 0) by itself; the count below shows that the plug-in was
    // not asked.
    EXPECT_EQ(Numbers("GetCurrentPoint", {2}), (std::vector<double>{0, 0}));
    EXPECT_EQ(fakevector::Recorded().currentPoints, 0);
    ASSERT_EQ(Error("MoveTo", {2, 1, 1}), 0);
    ASSERT_EQ(Error("LineTo", {2, 7, 9}), 0);
    ASSERT_EQ(Error("RelLineTo", {2, 1, 1}), 0);
    EXPECT_EQ(Numbers("GetCurrentPoint", {2}), (std::vector<double>{8, 10}));
    // A plug-in of the foreign kind is never called: its extents are zeros.
    gVectorPlugin->reserved = 2;
    // Path 1 still holds its box: zero extents alone are enough for it to count as empty.
    EXPECT_EQ(Error("DrawPath", {1, 0, 0}), ERR_EMPTYPATH);
    // Put back here, since TearDown clears only the pointer.
    gVectorPlugin->reserved = 0;
}

TEST_F(PathRender, EdgesAndShadowsOfAPath) {
    OffscreenDisplay display;
    ASSERT_EQ(Error("CreateBrush", {1, 80, 80, 0}), 0);
    ASSERT_EQ(Error("SelectBrush", {1}), 0);
    ASSERT_EQ(Error("StartPath", {1}), 0);
    ASSERT_EQ(Error("AddBoxToPath", {1, 20, 20, 20, 20}), 0);
    ASSERT_EQ(Error("SetFormStyle", {64, 0x0000FF, 3}), 0);
    ASSERT_EQ(Error("DrawPath", {1, 0, 0, 0xFF0000}), 0);
    const auto &calls = fakevector::Recorded();
    // The edge: a stroke of twice the edge size and the inside it surrounds;
    // then the fill.
    ASSERT_EQ(calls.draws.size(), 3u);
    EXPECT_EQ(calls.draws[0].fill, 0);
    // A stroke is centred on the outline, so twice the edge size of 3 leaves 3 pixels outside the
    // box. They cover x 17 to 19, which is why 18 is blue and 15 is untouched; the fill comes last
    // and hides the inner half.
    EXPECT_EQ(calls.draws[0].width, 6);
    EXPECT_EQ(calls.draws[1].fill, 1);
    EXPECT_EQ(calls.draws[2].fill, 1);
    EXPECT_EQ(At(1, 30, 30), 0xFF0000u);
    EXPECT_EQ(At(1, 18, 30), 0x0000FFu);
    EXPECT_EQ(At(1, 15, 30), 0u);
}

TEST_F(PathRender, ForcedShapesAreDrawnAsPaths) {
    OffscreenDisplay display;
    ASSERT_EQ(Error("CreateBrush", {1, 60, 60, 0}), 0);
    ASSERT_EQ(Error("SelectBrush", {1}), 0);
    ASSERT_EQ(Error("ForcePathUse", {1}), 0);
    // A box of width 0 goes to the plug-in, which finds nothing to draw.
    EXPECT_EQ(Error("Box", {10, 20, 0, 5, 0xFFFFFF}), ERR_EMPTYPATH);
    ASSERT_FALSE(fakevector::Recorded().extents.empty());
    int32_t opcode = 0;
    // Starts at -1 so that the 0 expected below must have been read from the path.
    double w = -1;
    std::memcpy(&opcode, fakevector::Recorded().extentPaths[0].data(), 4);
    // The width follows the 4-byte opcode and two doubles, x and y, so it starts at byte 20.
    // Values are packed without alignment, hence memcpy instead of a cast.
    std::memcpy(&w, fakevector::Recorded().extentPaths[0].data() + 4 + 16, 8);
    EXPECT_EQ(opcode, PATH_BOX);
    EXPECT_EQ(w, 0);
    fakevector::Reset();
    ASSERT_EQ(Error("Circle", {10, 10, 8, 0xFF0000}), 0);
    ASSERT_EQ(fakevector::Recorded().draws.size(), 1u);
    std::memcpy(&opcode, fakevector::Recorded().drawPaths[0].data(), 4);
    EXPECT_EQ(opcode, PATH_ARC);
    // Unlike AddCircleToPath, Circle takes the top left corner of the bounding square: (10, 10)
    // with radius 8 has its centre at (18, 18) and starts at x 10.
    EXPECT_EQ(At(1, 18, 18), 0xFF0000u);
    EXPECT_EQ(At(1, 9, 18), 0u);
    ASSERT_EQ(Error("Polygon", {0, 0, Value::List({30, 30, 40, 30, 40, 40, 30, 40}), 4, 0x00FF00}), 0);
    EXPECT_EQ(At(1, 35, 35), 0x00FF00u);
    EXPECT_EQ(At(1, 29, 35), 0u);
    // The temporary paths are gone; Line ignores the flag.
    EXPECT_EQ(gPathList, nullptr);
    fakevector::Reset();
    ASSERT_EQ(Error("Line", {0, 50, 20, 50, 0x0000FF}), 0);
    EXPECT_TRUE(fakevector::Recorded().draws.empty());
    EXPECT_EQ(At(1, 10, 50), 0x0000FFu);
    ASSERT_EQ(Error("ForcePathUse", {0}), 0);
    // With the flag off, the same zero width is refused as an argument error instead of reaching
    // the plug-in as an empty path.
    EXPECT_EQ(Error("Box", {10, 20, 0, 5}), ERR_WRONGUSAGE);
}

TEST_F(PathRender, TextJoinsAPathThroughTheFontsVectorFace) {
    ASSERT_EQ(Error("StartPath", {1}), 0);
    vlFont *saved = gTextState.font;
    gTextState.font = nullptr;
    // Without a plug-in that comes first; then the font must be TrueType.
    gVectorPlugin = nullptr;
    EXPECT_EQ(Error("AddTextToPath", {1, "abc"}), ERR_VECGFXPLUGIN);
    gVectorPlugin = fakevector::Plugin();
    EXPECT_EQ(Error("AddTextToPath", {1, "abc"}), ERR_VFONTTYPE);
    ASSERT_EQ(StartTrueTypeEngine(), 0);
    auto *font = static_cast<vlFont *>(AllocMemory(sizeof(vlFont), 1));
    ASSERT_EQ(OpenTrueTypeFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 20, 0, font), 1);
    // This size is what the path's text command must carry, checked below as 20.
    font->requestedSize = 20;
    gTextState.font = font;
    // Refused calls must add nothing to the path: the byte count checked below has room for just
    // the two texts that succeed.
    EXPECT_EQ(Error("AddTextToPath", {1, "abc", Value::Fields({{"encoding", 5}})}), ERR_WRONGUSAGE);
    EXPECT_EQ(Error("AddTextToPath", {1, "abc", 5}), ERR_TABEXPECTED);
    ASSERT_EQ(Error("AddTextToPath", {1, "ab\xe9"}), 0);  // ISO-8859-1 by default: made UTF-8
    ASSERT_EQ(Error("AddTextToPath", {1, "abc", Value::Fields({{"encoding", 1}})}), 0);
    EXPECT_EQ(fakevector::Recorded().fontsMade, 1);  // made once, kept in the font
    vlObjectRef ref{1, nullptr};
    vlPath *p = nullptr;
    ASSERT_EQ(FindPath(&ref, &p), 0);
    // opcode, pointer-sized handle, size, "ab\xc3\xa9" with its zero and 3 padding bytes.
    ASSERT_EQ(p->used, 2 * (4 + 8 + 4) + 8 + 8);
    int32_t opcode = 0, size = 0;
    void *handle = nullptr;
    std::memcpy(&opcode, p->buffer, 4);
    std::memcpy(&handle, p->buffer + 4, 8);
    std::memcpy(&size, p->buffer + 12, 4);
    EXPECT_EQ(opcode, PATH_TEXT);
    EXPECT_EQ(handle, fakevector::FontHandle());
    EXPECT_EQ(size, 20);
    EXPECT_EQ(std::memcmp(p->buffer + 16, "ab\xc3\xa9", 5), 0);
    // The first command takes 16 bytes of header and 8 of text, so the second starts at 24 and its
    // text at 40. Comparing 4 bytes includes the closing zero.
    EXPECT_EQ(std::memcmp(p->buffer + 16 + 8 + 16, "abc", 4), 0);
    // Done while the plug-in is still set, as TearDown clears it. The path keeps the bare handle,
    // so it must not be drawn after this.
    ASSERT_EQ(FreeFontVectorFont(font), 0);
    EXPECT_EQ(fakevector::Recorded().fontsFreed, 1);
    EXPECT_EQ(font->vectorFont, nullptr);
    // Restored before the font is closed, so that the text state never points to a closed record.
    gTextState.font = saved;
    CloseFontRecord(font);
}

}  // namespace
