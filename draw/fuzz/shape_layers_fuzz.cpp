// Shapes and lines drawn while layers are on, from fuzz bytes: any shape
// with a small size, a draw style (fill, outline width, anti-aliasing,
// edge, shadow) and draw tags that turn, scale, anchor, border and insert
// it, then layer styles that move, turn and reshape the layers, and layers
// selected (made brush layers) and drawn into. Every
// command gives its result or an error, never a crash; after each input
// the composite equals a full redraw and every layer is freed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "display/fuzz/fuzz_bytes.h"
#include "display/fuzz/layers_fuzz_display.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_record.h"
#include "display/layers/layers_library.h"
#include "display/tests/support/brush_machine.h"
#include "draw/draw_library.h"
#include "draw/draw_style.h"
#include "runtime/vm/vm_gc.h"

using brushtest::Value;

namespace {

constexpr int32_t kW = 40, kH = 30;

// Gives -10..49, so shapes can start outside the 40 x 30 canvas on each side.
int32_t Coord(vlFuzzBytes &in) { return static_cast<int32_t>(in.Byte() % 60) - 10; }
// Gives 0..23; zero is included so that the commands also meet empty sizes.
int32_t Size(vlFuzzBytes &in) { return static_cast<int32_t>(in.Byte() % 24); }
// Spreads one byte over the three colour channels and sets the top byte to 0x80 when the low two
// bits are clear: 4 gives 0x80040C1C, 5 gives 0x00050F23. The mask stops large products from
// spilling into the top byte.
int32_t Colour(vlFuzzBytes &in) {
    const uint32_t b = in.Byte();
    return static_cast<int32_t>(((b & 3) == 0 ? 0x80000000u : 0u) | (b * 0x010307u & 0xFFFFFF));
}

// Draw tags or layer style keys: a few of the keys that change the layer.
Value Options(vlFuzzBytes &in, bool style) {
    std::vector<std::pair<std::string, Value>> fields;
    // Two statements fix the order in which the bytes are taken. Within one expression the order
    // of the two calls would be open, and an input might replay differently with another compiler.
    const uint32_t low = in.Byte();
    const uint32_t bits = low | (in.Byte() << 8);
    // Most chosen keys take their value from the next bytes, so the set bits also decide how much
    // input this call uses.
    if (bits & 1) fields.push_back({"rotate", Value(static_cast<double>(in.Byte()) * 3)});
    if (bits & 2) fields.push_back({"scalex", Value((in.Byte() % 12 + 1) / 4.0)});
    if (bits & 4) fields.push_back({"anchorx", Value((in.Byte() % 5) / 4.0)});
    if (bits & 8) fields.push_back({"border", Value(1)});
    if (bits & 16) fields.push_back({"bordersize", Value(static_cast<int32_t>(in.Byte() % 6) + 1)});
    if (bits & 32) fields.push_back({"shadow", Value(1)});
    if (bits & 64) fields.push_back({"insertpos", Value(static_cast<int32_t>(in.Byte() % 4))});
    if (bits & 128) fields.push_back({"thickness", Value(static_cast<int32_t>(in.Byte() % 9))});
    // The high byte is read for draw tags as well, but its bits count only for a layer style.
    if (style) {
        if (bits & 256) fields.push_back({"x", Value(Coord(in))});
        if (bits & 512) fields.push_back({"color", Value(Colour(in))});
        if (bits & 1024) fields.push_back({"radius", Value(Size(in))});
        if (bits & 2048) fields.push_back({"sizex", Value(Size(in))});
        if (bits & 4096) fields.push_back({"fillstyle", Value(static_cast<int32_t>(in.Byte() % 4))});
        if (bits & 8192) fields.push_back({"radiusa", Value(Size(in))});
        // Three x, y pairs, the fewest that ReadVertices accepts: (0, 0), a free point and one at
        // y 20.
        if (bits & 16384)
            fields.push_back({"vertices", Value::List({0, 0, Size(in), Size(in), Size(in), 20})});
        if (bits & 32768) fields.push_back({"roundlevel", Value(static_cast<int32_t>(in.Byte() % 101))});
    }
    if (getenv("VL_FUZZ_TRACE"))
        for (const auto &f : fields) std::fprintf(stderr, "  %s %g\n", f.first.c_str(), f.second.number);
    return Value::Fields(fields);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vlDisplay *d = LayersFuzzDisplay(kW, kH, RegisterDrawLibrary);
    vlVmState *state = brushtest::Machine();
    RefreshDisplayRect(state, 0, 0, kW, kH);
    vlFuzzBytes in{{data, size}};
    for (int32_t n = 0; n < 12 && !in.Done(); n++) {
        // The style is global, so without this reset settings would carry over from the step
        // before.
        InitDrawStyle(&gDrawStyle);
        // Styles 0 to 2 leave out the textured fill; value 3 can still arrive through the
        // "fillstyle" key in Options.
        gDrawStyle.fillStyle = static_cast<int32_t>(in.Byte() % 3);
        gDrawStyle.formStyle = static_cast<int32_t>(in.Byte()) & (FORM_ANTIALIAS | FORM_SHADOW | FORM_EDGE);
        gDrawStyle.lineWidth = static_cast<int32_t>(in.Byte() % 8) + 1;
        gDrawStyle.edgeSize = static_cast<int32_t>(in.Byte() % 5) + 1;
        const int32_t x = Coord(in), y = Coord(in), a = Size(in), b = Size(in), c = Colour(in);
        // Operations 0 to 5 draw, 7 selects a layer and draws into it, and 6 reaches the default
        // case and restyles a layer.
        const uint32_t op = in.Byte() % 8;
        // VL_FUZZ_TRACE: each step with what it drew.
        if (getenv("VL_FUZZ_TRACE"))
            std::fprintf(stderr, "left %zu op %u at %d,%d size %d,%d colour %08x fill %d form %d width %d edge %d layers %d\n",
                         in.size, op, x, y, a, b, static_cast<uint32_t>(c), gDrawStyle.fillStyle, gDrawStyle.formStyle,
                         gDrawStyle.lineWidth, gDrawStyle.edgeSize, CountLayers(d->bgpic));
        switch (op) {
        case 0: brushtest::Call("Box", {x, y, a, b, c, Options(in, false)}); break;
        case 1: brushtest::Call("Circle", {x, y, a, c, Options(in, false)}); break;
        case 2: brushtest::Call("Ellipse", {x, y, a, b, c, Options(in, false)}); break;
        case 3: {
            // Multiples of 15 degrees in 0..345; equal start and end angles can occur.
            const int32_t start = Size(in) * 15, end = Size(in) * 15;
            if (getenv("VL_FUZZ_TRACE")) std::fprintf(stderr, "  angles %d %d\n", start, end);
            brushtest::Call("Arc", {x, y, a, b, start, end, c, Options(in, false)});
            break;
        }
        case 4:
            brushtest::Call("Polygon", {x, y, Value::List({0, 0, a, b, b, a}), 3, c, Options(in, false)});
            break;
        // A line takes a second point instead of a size, and the braces keep the two Coord calls
        // in order.
        case 5: brushtest::Call("Line", {x, y, Coord(in), Coord(in), c, Options(in, false)}); break;
        case 7: {
            // A layer selected becomes a brush layer, drawn into.
            const int32_t count = CountLayers(d->bgpic);
            // Layers are numbered from 1: byte 7 with three layers picks 7 % 3 + 1 = 2. Without
            // layers no byte is taken and the modulo by zero is avoided.
            const int32_t layer = count ? static_cast<int32_t>(in.Byte()) % count + 1 : 0;
            if (getenv("VL_FUZZ_TRACE")) std::fprintf(stderr, "  select layer %d\n", layer);
            // EndSelect runs only after a successful SelectLayer, so it has a selection to close.
            if (count && brushtest::Call("SelectLayer", {layer}).error == 0) {
                brushtest::Call("Box", {x % 16, y % 16, a, b, c});
                brushtest::Call("EndSelect", {});
            }
            break;
        }
        default: {
            const int32_t count = CountLayers(d->bgpic);
            const int32_t layer = count ? static_cast<int32_t>(in.Byte()) % count + 1 : 0;
            if (getenv("VL_FUZZ_TRACE")) std::fprintf(stderr, "  layer %d\n", layer);
            if (count) brushtest::Call("SetLayerStyle", {layer, Options(in, true)});
            break;
        }
        }
    }
    if (getenv("VL_FUZZ_TRACE"))
        for (int32_t i = 1; i <= CountLayers(d->bgpic); i++) {
            vlLayer *l = GetLayerByIndex(d->bgpic, i);
            std::fprintf(stderr, "layer %d type %d at %d,%d %dx%d\n", i, l->type, l->display->drawnX,
                         l->display->drawnY, l->display->drawnWidth, l->display->drawnHeight);
        }
    // Has to run while the layers still exist, since they are what a full redraw is made from.
    CheckCompositeIsRedraw(d, kW, kH);
    FreeAllLayers(state, d->bgpic, 1, 1);
    // The style outlives this call, so it goes back to the defaults before the next input.
    InitDrawStyle(&gDrawStyle);
    VmCollectGarbage(state);
    return 0;
}
