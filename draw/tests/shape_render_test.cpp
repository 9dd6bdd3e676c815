// Shapes drawn onto selected brushes, masks and alpha channels and onto a
// display's canvas, against exact rules, OpenCV's own fill of the points
// and cairo's anti-aliased coverage.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "base/run_globals.h"
#include "display/graphics/draw_tags.h"
#include "display/render/select_commands.h"
#include "display/tests/support/brush_harness.h"
#include "draw/draw_library.h"
#include "draw/draw_style.h"
#include "draw/shape_render.h"
#include "imaging/plane_blits.h"

using namespace brushtest;

namespace {

class Shapes : public BrushTest {
protected:
    void SetUp() override {
        BrushTest::SetUp();
        static const int32_t registered = RegisterDrawLibrary(Machine());
        ASSERT_EQ(registered, 0);
        InitDrawStyle(&gDrawStyle);
        gDrawStyle.fillStyle = FILLCOLOR;
    }
    void TearDown() override {
        if (gCurrentDisplay) RunProtected({}, CmdEndSelect);
        InitDrawStyle(&gDrawStyle);
        BrushTest::TearDown();
    }
    // A black brush of the size, selected.
    static void Canvas(int32_t id, int32_t w, int32_t h) {
        ASSERT_EQ(Error("CreateBrush", {id, w, h, 0}), 0);
        ASSERT_EQ(Error("SelectBrush", {id}), 0);
    }
    static uint32_t At(int32_t id, int32_t x, int32_t y) { return Pixel(Brush(id), x, y) & 0xFFFFFF; }
    static std::vector<uint8_t> Red(int32_t id, int32_t w, int32_t h) {
        std::vector<uint8_t> out(size_t(w) * h);
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++) out[size_t(y) * w + x] = uint8_t(At(id, x, y) >> 16);
        return out;
    }
};

TEST_F(Shapes, ArgumentErrors) {
    OffscreenDisplay display;
    Canvas(1, 20, 20);
    struct Case {
        const char *command;
        std::vector<Value> args;
        int32_t error;
    };
    const Value tri = Value::List({0, 0, 5, 0, 0, 5});
    const Case cases[] = {
        {"Box", {0, 0, 0, 5}, ERR_WRONGUSAGE},
        {"Box", {0, 0, 5, -1}, ERR_WRONGUSAGE},
        {"Circle", {5, 5, 0}, ERR_WRONGUSAGE},
        {"Ellipse", {5, 5, 3, 0}, ERR_WRONGUSAGE},
        {"Arc", {5, 5, 3, 3, -10, 20}, ERR_WRONGUSAGE},
        {"Arc", {5, 5, 3, 3, 90, 90}, 0},
        {"Polygon", {0, 0, tri, 1}, ERR_WRONGUSAGE},
        {"Polygon", {0, 0, tri, 1000}, ERR_WRONGUSAGE},
        {"Polygon", {0, 0, tri, 4}, ERR_NUMTABLEARG},
        {"Polygon", {0, 0, Value::List({0, 0, "x", 0, 0, 5}), 3}, ERR_NUMTABLEARG},
        {"Polygon", {0, 0, tri, 3}, 0},
        {"Box", {0, 0, 5, 5, 0, 10, 20, 30}, ERR_TOOMANYARGS},
        {"Plot", {0}, ERR_MISSINGPARAMTR},
    };
    for (const Case &c : cases) EXPECT_EQ(Error(c.command, c.args), c.error) << c.command << " " << c.args.size();
    EXPECT_STREQ(gErrorArgString, "polygon");
    // Shape layers are not made: with layers on the shapes refuse.
    display.display->layersOn = 1;
    for (const char *name : {"Box", "Circle", "Line"})
        EXPECT_EQ(Error(name, {1, 1, 5, 5, 0xFFFFFF}), ERR_LAYERSUPPORT2) << name;
    display.display->layersOn = 0;
    // Arc from 90 to 90 drew nothing.
    Canvas(2, 20, 20);
    ASSERT_EQ(Error("Arc", {10, 10, 5, 5, 90, 90, 0xFFFFFF}), 0);
    for (int32_t y = 0; y < 20; y++)
        for (int32_t x = 0; x < 20; x++) ASSERT_EQ(At(2, x, y), 0u);
}

TEST_F(Shapes, PlainBoxesAreExactOnEveryTarget) {
    OffscreenDisplay display;
    Canvas(1, 30, 20);
    ASSERT_EQ(Error("Box", {3, 4, 10, 6, 0x00FF00}), 0);
    ASSERT_EQ(Error("Box", {25, 15, 10, 10, 0x0000FF}), 0);  // clipped at the edge
    for (int32_t y = 0; y < 20; y++)
        for (int32_t x = 0; x < 30; x++) {
            const bool in = x >= 3 && x < 13 && y >= 4 && y < 10;
            const bool clipped = x >= 25 && y >= 15;
            ASSERT_EQ(At(1, x, y), in ? 0x00FF00u : clipped ? 0x0000FFu : 0u) << x << "," << y;
        }
    // The outline of a FILLNONE box is one pixel wide.
    gDrawStyle.fillStyle = FILLNONE;
    ASSERT_EQ(Error("Box", {0, 0, 30, 20, 0xFF0000}), 0);
    EXPECT_EQ(At(1, 0, 0), 0xFF0000u);
    EXPECT_EQ(At(1, 29, 19), 0xFF0000u);
    EXPECT_EQ(At(1, 1, 1), 0u);
    EXPECT_EQ(At(1, 5, 5), 0x00FF00u);
    ASSERT_EQ(RunProtected({}, CmdEndSelect), 0);

    // A mask target: the box's bits are set by the mask mode.
    gDrawStyle.fillStyle = FILLCOLOR;
    ASSERT_EQ(Error("CreateBrush", {2, 16, 8, 0}), 0);
    ASSERT_EQ(Error("SelectMask", {2}), 0);
    ASSERT_EQ(Error("Cls", {}), 0);  // MASKVISIBLE: all set
    SetRuntimeTag(Machine(), VL_TAG_MASKMODE, MASKINVISIBLE);
    ASSERT_EQ(Error("Box", {2, 2, 4, 3}), 0);
    SetRuntimeTag(Machine(), VL_TAG_MASKMODE, MASKVISIBLE);
    for (int32_t y = 0; y < 8; y++)
        for (int32_t x = 0; x < 16; x++) {
            Outcome o = Call("ReadPixel", {x, y});
            const bool in = x >= 2 && x < 6 && y >= 2 && y < 5;
            ASSERT_EQ(o.results.at(0).number, in ? 0 : 1) << x << "," << y;
        }
}

TEST_F(Shapes, DirectBoxEqualsTheBoxDrawnAsAPicture) {
    OffscreenDisplay display;
    for (int32_t fill : {FILLCOLOR, FILLNONE}) {
        gDrawStyle.fillStyle = fill;
        Canvas(1, 40, 30);
        ASSERT_EQ(Error("Box", {-3, 5, 20, 12, 0x123456}), 0);
        ASSERT_EQ(RunProtected({}, CmdEndSelect), 0);
        Canvas(2, 40, 30);
        vlDrawTransform t = gDrawTransformDefault;
        vlDrawTags tags = gDrawTagsDefault;
        vlShapeDesc job{};
        job.type = SHAPE_BOX;
        job.x = -3;
        job.y = 5;
        job.width = 20;
        job.height = 12;
        job.colour = 0x123456;
        job.style = &gDrawStyle;
        job.transform = &t;
        job.tags = &tags;
        ASSERT_EQ(RunProtected({}, [&](vlVmState *s) { return RenderShape(s, &job, 0); }), 0);
        ASSERT_EQ(RunProtected({}, CmdEndSelect), 0);
        for (int32_t y = 0; y < 30; y++)
            for (int32_t x = 0; x < 40; x++) ASSERT_EQ(At(1, x, y), At(2, x, y)) << fill << " " << x << "," << y;
        FreeAllBrushes(Machine());
    }
}

TEST_F(Shapes, PolygonsEqualOpenCVsFillOfThePoints) {
    OffscreenDisplay display;
    Canvas(1, 64, 48);
    const std::vector<int32_t> pts = {5, 3, 60, 10, 30, 45, 12, 30};
    std::vector<Value> items;
    for (int32_t v : pts) items.emplace_back(v);
    ASSERT_EQ(Error("Polygon", {0, 0, Value::List(items), 4, 0xFF0000}), 0);
    cv::Mat ref = cv::Mat::zeros(48, 64, CV_8UC1);
    std::vector<cv::Point> contour = {{5, 3}, {60, 10}, {30, 45}, {12, 30}, {5, 3}};
    cv::fillPoly(ref, std::vector<std::vector<cv::Point>>{contour}, cv::Scalar(255), cv::LINE_8);
    for (int32_t y = 0; y < 48; y++)
        for (int32_t x = 0; x < 64; x++) ASSERT_EQ(At(1, x, y) >> 16, ref.at<uint8_t>(y, x)) << x << "," << y;
    // The table's coordinates keep their meaning relative to (x, y).
    Canvas(2, 64, 48);
    ASSERT_EQ(Error("Polygon", {10, 0, Value::List({0, 0, 3, 0, 3, 3, 0, 3}), 4, 0x00FF00}), 0);
    EXPECT_EQ(At(2, 10, 0), 0x00FF00u);
    EXPECT_EQ(At(2, 13, 3), 0x00FF00u);
    EXPECT_EQ(At(2, 9, 0), 0u);
}

// Cairo's coverage of an ellipse of radii rx, ry around the pixel centre
// (cx, cy). A shape's boundary pixels belong to it, so its outer border
// lies half a pixel beyond the vertices: the reference radii are r + 0.5.
double CairoEllipseCoverage(int32_t w, int32_t h, double cx, double cy, double rx, double ry) {
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t *cr = cairo_create(s);
    cairo_translate(cr, cx + 0.5, cy + 0.5);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_surface_flush(s);
    const uint8_t *data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    double sum = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) sum += data[y * stride + x];
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return sum / 255;
}

TEST_F(Shapes, AntialiasedCurvesMatchCairosCoverage) {
    OffscreenDisplay display;
    gDrawStyle.formStyle = FORM_ANTIALIAS;
    struct Case {
        int32_t rx, ry;
        double tolerance;
    };
    for (const Case k : {Case{100, 100, 0.02}, Case{50, 30, 0.02}, Case{10, 10, 0.04}}) {
        const int32_t w = 2 * k.rx + 21, h = 2 * k.ry + 21, cx = k.rx + 10, cy = k.ry + 10;
        Canvas(1, w, h);
        if (k.rx == k.ry) ASSERT_EQ(Error("Circle", {10, 10, k.rx, 0xFF0000}), 0);
        else ASSERT_EQ(Error("Ellipse", {10, 10, k.rx, k.ry, 0xFF0000}), 0);
        const std::vector<uint8_t> red = Red(1, w, h);
        double sum = 0, left = 0, right = 0, top = 0, bottom = 0;
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++) {
                const double v = red[size_t(y) * w + x];
                sum += v;
                if (x < cx) left += v;
                if (x > cx) right += v;
                if (y < cy) top += v;
                if (y > cy) bottom += v;
            }
        const double ref = CairoEllipseCoverage(w, h, cx, cy, k.rx + 0.5, k.ry + 0.5);
        EXPECT_NEAR(sum / 255, ref, ref * k.tolerance) << k.rx;
        // The halves differ by less than one column or row of pixels (the
        // vertices round down by up to one pixel).
        EXPECT_NEAR(left, right, (2 * k.ry + 1) * 255.0) << k.rx;
        EXPECT_NEAR(top, bottom, (2 * k.rx + 1) * 255.0) << k.rx;
        EXPECT_EQ(At(1, cx, cy), 0xFF0000u);
        EXPECT_EQ(At(1, cx, cy - k.ry - 3), 0u);
        ASSERT_EQ(RunProtected({}, CmdEndSelect), 0);
        FreeAllBrushes(Machine());
    }
}

TEST_F(Shapes, TransparencyThicknessAndOutlines) {
    OffscreenDisplay display;
    // 0x80 transparency: opacity 127 over black.
    Canvas(1, 40, 40);
    ASSERT_EQ(Error("Circle", {5, 5, 10, 0x80FF0000}), 0);
    EXPECT_NEAR(double(At(1, 15, 15) >> 16), 127 * 255 / 256.0, 1.5);
    // A line of thickness 100 is drawn 64 wide.
    Canvas(2, 200, 200);
    ASSERT_EQ(Error("Line", {20, 100, 180, 100, 0xFFFFFF, 100}), 0);
    int32_t rows = 0;
    for (int32_t y = 0; y < 200; y++) rows += At(2, 100, y) != 0;
    EXPECT_NEAR(rows, 65, 1);
    // A one-pixel line: both end points and nothing beside it.
    Canvas(3, 20, 20);
    ASSERT_EQ(Error("Line", {2, 3, 15, 3, 0x00FF00}), 0);
    for (int32_t x = 0; x < 20; x++) EXPECT_EQ(At(3, x, 3), x >= 2 && x <= 15 ? 0x00FF00u : 0u) << x;
    EXPECT_EQ(At(3, 8, 2), 0u);
    // A FILLNONE arc is the outline of a pie slice: the radii are drawn,
    // the inside is not.
    gDrawStyle.fillStyle = FILLNONE;
    Canvas(4, 60, 60);
    ASSERT_EQ(Error("Arc", {10, 10, 20, 20, 0, 90, 0xFFFFFF}), 0);
    EXPECT_EQ(At(4, 30, 30), 0xFFFFFFu);   // the centre
    EXPECT_EQ(At(4, 40, 30), 0xFFFFFFu);   // on the radius to 3 o'clock
    EXPECT_EQ(At(4, 30, 40), 0xFFFFFFu);   // on the radius to 6 o'clock
    EXPECT_EQ(At(4, 37, 37), 0u);          // inside the slice
    EXPECT_EQ(At(4, 20, 20), 0u);          // outside it
    // An outline wider than 255 draws nothing and succeeds.
    ASSERT_EQ(Error("SetLineWidth", {1 << 30}), 0);
    Canvas(5, 20, 20);
    ASSERT_EQ(Error("Circle", {5, 5, 5, 0xFFFFFF}), 0);
    for (int32_t y = 0; y < 20; y++)
        for (int32_t x = 0; x < 20; x++) ASSERT_EQ(At(5, x, y), 0u);
}

TEST_F(Shapes, EdgesAndShadowsAroundABox) {
    OffscreenDisplay display;
    Canvas(1, 40, 40);
    ASSERT_EQ(Error("SetFormStyle", {64, 0x0000FF, 2}), 0);
    ASSERT_EQ(Error("SetFormStyle", {32, 0x00FF00, 3, 3}), 0);
    ASSERT_EQ(Error("Box", {10, 10, 10, 10, 0xFF0000}), 0);
    EXPECT_EQ(At(1, 15, 15), 0xFF0000u);  // the box
    EXPECT_EQ(At(1, 9, 15), 0x0000FFu);   // its edge, 2 wide
    EXPECT_EQ(At(1, 8, 15), 0x0000FFu);
    EXPECT_EQ(At(1, 7, 15), 0u);
    EXPECT_EQ(At(1, 22, 23), 0x00FF00u);  // the shadow 3 to the south-east
    EXPECT_EQ(At(1, 7, 7), 0u);
}

}  // namespace
