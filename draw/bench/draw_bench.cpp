// The shape fill against cairo and pixman on the same sizes: an
// anti-aliased filled Circle of radius 100 on a selected 640x480 brush
// (cairo filling the same circle on a 640x480 ARGB32 surface), a 999-point
// anti-aliased Polygon (cairo filling the same points) and a direct
// 200x100 Box (pixman_fill of the rectangle).
#include <benchmark/benchmark.h>

#include <cairo.h>
#include <pixman.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "display/bgpic/bgpic_record.h"
#include "display/render/select_commands.h"
#include "display/tests/support/brush_machine.h"
#include "draw/draw_library.h"
#include "draw/draw_style.h"

using namespace brushtest;

namespace {

void Setup() {
    static bool done = [] {
        FuzzDisplay();
        if (RegisterDrawLibrary(Machine()) != 0) std::abort();
        if (Error("CreateBrush", {1, 640, 480, 0}) != 0) std::abort();
        if (Error("SelectBrush", {1}) != 0) std::abort();
        return true;
    }();
    (void)done;
}

// The 999 points of a star-shaped polygon inside 640x480.
std::vector<double> StarPoints() {
    std::vector<double> p;
    for (int i = 0; i < 999; i++) {
        const double a = i * 2 * M_PI / 999, r = (i % 2) ? 200 : 120;
        p.push_back(std::floor(320 + r * std::cos(a)));
        p.push_back(std::floor(240 + r * std::sin(a)));
    }
    return p;
}

// A command called once per iteration with its arguments pushed anew.
void RunCommand(benchmark::State &state, const char *name, const std::vector<Value> &args, int32_t form,
                int32_t fill) {
    Setup();
    gDrawStyle.formStyle = form;
    gDrawStyle.fillStyle = fill;
    for (auto _ : state) {
        if (Error(name, args) != 0) state.SkipWithError("command failed");
    }
}

void BM_Circle(benchmark::State &state) { RunCommand(state, "Circle", {220, 140, 100, 0xFF0000}, FORM_ANTIALIAS, FILLCOLOR); }

void BM_CairoCircle(benchmark::State &state) {
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 480);
    cairo_t *cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 0, 0);
    for (auto _ : state) {
        cairo_arc(cr, 320.5, 240.5, 100.5, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_surface_flush(s);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

void BM_Polygon(benchmark::State &state) {
    std::vector<Value> items;
    for (double v : StarPoints()) items.emplace_back(v);
    RunCommand(state, "Polygon", {0, 0, Value::List(items), 999, 0x00FF00}, FORM_ANTIALIAS, FILLCOLOR);
}

void BM_CairoPolygon(benchmark::State &state) {
    const std::vector<double> p = StarPoints();
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 480);
    cairo_t *cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0, 1, 0);
    for (auto _ : state) {
        cairo_move_to(cr, p[0] + 0.5, p[1] + 0.5);
        for (size_t i = 2; i < p.size(); i += 2) cairo_line_to(cr, p[i] + 0.5, p[i + 1] + 0.5);
        cairo_close_path(cr);
        cairo_fill(cr);
        cairo_surface_flush(s);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

void BM_Box(benchmark::State &state) { RunCommand(state, "Box", {100, 100, 200, 100, 0x0000FF}, FORM_NORMAL, FILLCOLOR); }

void BM_PixmanFill(benchmark::State &state) {
    std::vector<uint32_t> pixels(size_t(640) * 480);
    for (auto _ : state) {
        pixman_fill(pixels.data(), 640, 32, 100, 100, 200, 100, 0x0000FF);
        benchmark::DoNotOptimize(pixels.data());
    }
}

}  // namespace

BENCHMARK(BM_Circle);
BENCHMARK(BM_CairoCircle);
BENCHMARK(BM_Polygon);
BENCHMARK(BM_CairoPolygon);
BENCHMARK(BM_Box);
BENCHMARK(BM_PixmanFill);
BENCHMARK_MAIN();
