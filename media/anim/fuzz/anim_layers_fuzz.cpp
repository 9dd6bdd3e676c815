// Sequences of anim layer commands on a layers display without a window:
// anim frames drawn as layers (with scaling and rotation tags), layers of
// anims inserted and made by CreateLayer, stepped with NextFrame, the style
// engine's "frame" and "id" keys and move lists, their frames inserted and
// removed, the anims freed under them and the layers removed, with small and
// hostile arguments from the input. Every command gives its result or an
// error, never a crash; after each input the composite equals a full redraw
// of the picture, and every layer, anim and brush is freed. The input is a
// list of entries: a byte choosing the command, then the bytes of its
// arguments.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/bgpic/bgpic_record.h"
#include "display/brush/brush_record.h"
#include "display/display_record.h"
#include "display/fuzz/fuzz_bytes.h"
#include "display/fuzz/layers_fuzz_display.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_record.h"
#include "display/layers/layers_library.h"
#include "display/layers/redraw.h"
#include "display/render/output_target.h"
#include "display/tests/support/brush_machine.h"
#include "imaging/bitmap.h"
#include "media/anim/anim_library.h"
#include "media/anim/anim_record.h"
#include "runtime/vm/vm_gc.h"

using brushtest::Value;

namespace {

constexpr int32_t kW = 32, kH = 24;

// Argument kinds: an anim id 1..2 (sometimes 9 or Nil), a layer position
// -1..5, a coordinate, a frame -2..4, a small count -3..3, tags.
enum : char { ANIM = 'a', LAYER = 'L', COORD = 'c', FRAME = 'f', COUNT = 'n', TAGS = 't', OPTIONS = 'o', MOVE = 'm' };

struct vlRow {
    const char *name;
    const char *arguments;
};

const vlRow kRows[] = {
    {"DisplayAnimFrame", "accft"},
    {"DisplayAnimFrame", "accf"},
    {"InsertLayer", "L4acc"},
    {"NextFrame", "Lccf"},
    {"NextFrame", "L"},
    {"SetLayerStyle", "Lt"},
    {"ModifyLayerFrames", "LnL"},
    {"CreateLayer", "ccnno"},
    {"AddMove", "1macc f"},
    {"DoMove", "1"},
    {"ClearMove", "1"},
    {"RemoveLayer", "L"},
    {"FreeAnim", "a"},
    {"ScaleLayer", "Lcc"},
    {"RotateLayer", "Lc"},
    {"SelectAnim", "af"},
    {"EndSelect", ""},
};
constexpr uint32_t kRowCount = sizeof kRows / sizeof kRows[0];

Value Tags(vlFuzzBytes &r) {
    std::vector<std::pair<std::string, Value>> fields;
    const uint32_t n = r.Byte() % 4;
    const char *const names[] = {"frame", "id", "x", "scalex", "rotate", "hidden", "transparency", "width"};
    for (uint32_t i = 0; i < n && !r.Done(); i++) {
        const std::string field = names[r.Byte() % 8];
        const int32_t b = static_cast<int32_t>(r.Byte());
        if (field == "scalex") fields.emplace_back(field, (b % 13) / 4.0 - 1);
        else if (field == "width") fields.emplace_back(field, b % 40 - 2);
        else if (field == "id") fields.emplace_back(field, b % 3 + 1);
        else fields.emplace_back(field, b % 9 - 2);
    }
    return Value::Fields(fields);
}

Value Argument(vlFuzzBytes &r, char kind) {
    if (kind >= '0' && kind <= '9') return Value(kind - '0');
    if (kind == ' ') return Value(0);
    const uint32_t b = r.Byte();
    switch (kind) {
    case ANIM: return b % 16 == 0 ? Value() : b % 16 == 1 ? Value(9) : Value(static_cast<int32_t>(b % 2) + 1);
    case LAYER: return Value(static_cast<int32_t>(b % 7) - 1);
    case COORD:
        if (b == 255) return Value(2000000000);
        if (b == 254) return Value(100000);
        return Value(static_cast<int32_t>(b % 61) - 20);
    case FRAME: return Value(static_cast<int32_t>(b % 7) - 2);
    case COUNT: return Value(static_cast<int32_t>(b % 7) - 3);
    case TAGS: return b & 1 ? Tags(r) : Value();
    case OPTIONS: {
        std::vector<std::pair<std::string, Value>> fields;
        if (b & 1) fields.emplace_back("mask", 1);
        if (b & 2) fields.emplace_back("alphachannel", 1);
        if (b & 4) fields.emplace_back("clear", 1);
        fields.emplace_back("frames", static_cast<int32_t>(r.Byte() % 4));
        return Value::Fields(fields);
    }
    case MOVE: return Value(b & 1 ? OBJ_NEXTFRAME : OBJ_NEXTFRAME2);
    default: return Value();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vlDisplay *d = LayersFuzzDisplay(kW, kH, RegisterAnimLibrary);
    vlVmState *state = brushtest::Machine();
    d->layersOn = 1;
    RefreshDisplayRect(state, 0, 0, kW, kH);
    // Anim 1: three 6x4 frames cut from a brush; anim 2: two masked ones.
    std::vector<Value> pixels;
    for (int32_t i = 0; i < 18 * 4; i++) pixels.emplace_back(static_cast<uint32_t>(i * 0x07050301u));
    brushtest::Call("RGBArrayToBrush", {7, Value::List(pixels), 18, 4, -1});
    brushtest::Call("RGBArrayToBrush", {8, Value::List(pixels), 12, 6, OBJ_MASK});
    brushtest::Call("CreateAnim", {1, 7, 6, 4, 3, 3});
    brushtest::Call("CreateAnim", {2, 8, 6, 6, 2, 2});
    vlFuzzBytes r{{data, size}};
    for (int32_t n = 0; n < 40 && !r.Done(); n++) {
        const vlRow &row = kRows[r.Byte() % kRowCount];
        std::vector<Value> arguments;
        for (const char *k = row.arguments; *k; k++) arguments.push_back(Argument(r, *k));
        brushtest::Call(row.name, arguments);
    }
    if (d->outputKind != OUTPUT_DISPLAY) RestoreOutputTarget(state, d, 0);
    if (d->outputKind != OUTPUT_DISPLAY || gCurrentOutputTarget != d->bgpic) std::abort();
    CheckCompositeIsRedraw(d, kW, kH);
    FreeMoveLists();
    FreeAllLayers(state, d->bgpic, 1, 1);
    FreeAllAnims(state);
    FreeAllBrushes(state);
    VmCollectGarbage(state);
    return 0;
}
