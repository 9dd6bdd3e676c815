// A vector plug-in loaded from its ".vlp" file by the plug-in manager: the
// manager binds its entry points, and a circle path drawn through it covers
// what cairo covers for the same circle.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>

#include "display/render/select_commands.h"
#include "display/tests/support/brush_harness.h"
#include "draw/draw_library.h"
#include "draw/draw_style.h"
#include "draw/vector/path_record.h"
#include "draw/vector/path_render.h"
#include "draw/vector/vector_library.h"
#include "runtime/plugins/plugin_manager.h"

using namespace brushtest;

namespace {

// The brush is read back after the drawing command, so the whole chain from the command through
// the loaded module to the brush's pixels is compared, and not the plug-in's raw output alone.
TEST(VectorPluginFile, ACirclePathDrawnThroughTheLoadedPlugin) {
    Machine();
    ASSERT_EQ(RegisterDrawLibrary(Machine()), 0);
    ASSERT_EQ(RegisterVectorGraphicsLibrary(Machine()), 0);
    ASSERT_EQ(ScanPlugins(VL_DRAW_VECTOR_PLUGIN_DIR "/ValloriumPlayer", nullptr), 0);
    ASSERT_EQ(SetupLoadedPlugins(Machine()), 0);
    ASSERT_NE(gVectorPlugin, nullptr);
    // Only the presence of the entry points is checked here; DrawPath and GetPathExtents are also
    // exercised by the drawing below.
    for (auto f : {gVectorPlugin->GetPathExtents, gVectorPlugin->DrawPath, gVectorPlugin->TranslatePath,
                   gVectorPlugin->GetCurrentPoint, gVectorPlugin->CreateVectorFont, gVectorPlugin->FreeVectorFont,
                   gVectorPlugin->OpenFont, gVectorPlugin->CloseFont})
        EXPECT_NE(f, nullptr);
    {
        // The inner block ends the display's life before the shutdown calls that follow it.
        OffscreenDisplay display;
        ASSERT_EQ(Error("CreateBrush", {1, 100, 100, 0}), 0);
        ASSERT_EQ(Error("SelectBrush", {1}), 0);
        InitDrawStyle(&gDrawStyle);
        gDrawStyle.fillStyle = FILLCOLOR;
        gDrawStyle.formStyle = FORM_ANTIALIAS;
        ASSERT_EQ(Error("StartPath", {1}), 0);
        ASSERT_EQ(Error("AddCircleToPath", {1, 50, 50, 30}), 0);
        // The path's own origin is added to the position, so 0, 0 leaves the circle centred at 50,
        // 50, where the reference circle is.
        ASSERT_EQ(Error("DrawPath", {1, 0, 0, 0xFFFFFF}), 0);
        // White on a brush of colour 0 makes the red byte of a pixel equal to its coverage, which
        // can be summed like cairo's A8 bytes.
        double sum = 0;
        for (int32_t y = 0; y < 100; y++)
            for (int32_t x = 0; x < 100; x++) sum += (Pixel(Brush(1), x, y) >> 16) & 0xFF;
        cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_A8, 100, 100);
        cairo_t *cr = cairo_create(s);
        cairo_arc(cr, 50, 50, 30, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_surface_flush(s);
        double ref = 0;
        for (int32_t y = 0; y < 100; y++)
            for (int32_t x = 0; x < 100; x++) ref += cairo_image_surface_get_data(s)[y * cairo_image_surface_get_stride(s) + x];
        cairo_destroy(cr);
        cairo_surface_destroy(s);
        // A circle of radius 30 covers about 2827 pixels, so ref is near 721000 and the tolerance
        // about 14400.
        EXPECT_NEAR(sum, ref, ref * 0.02);
        RunProtected({}, CmdEndSelect);
    }
    // This has to come before FreePlugins, because releasing the vector fonts may call into the
    // plug-in.
    FreeVectorGraphics(Machine());
    FreeAllBrushes(Machine());
    FreePlugins();
    EXPECT_EQ(gVectorPlugin, nullptr);
}

}  // namespace
