// Sequences of layer commands on a layers display without a window:
// brushes drawn as layers with draw tags (layer options, shadows, filters,
// transforms), layers made with option tables, moved, shown, hidden,
// reordered, named, given shadows and borders, removed and undone, with
// small and hostile arguments from the input. Every command gives its
// result or an error, never a crash; after each input the composite (what
// the window shows) equals a full redraw of the picture, and every layer
// and brush is freed. The input is a list of entries: a byte choosing the
// command, then the bytes of its arguments.
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "display/bgpic/bgpic_record.h"
#include "display/brush/brush_commands.h"
#include "display/brush/brush_record.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/fuzz/fuzz_bytes.h"
#include "display/fuzz/layers_fuzz_display.h"
#include "display/layers/layer_collision.h"
#include "display/layers/layer_commands.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_record.h"
#include "display/layers/layers_library.h"
#include "display/layers/redraw.h"
#include "display/render/output_target.h"
#include "display/render/select_commands.h"
#include "display/tests/support/brush_machine.h"
#include "imaging/bitmap.h"
#include "runtime/vm/vm_gc.h"

using brushtest::Value;

namespace {

constexpr int32_t kW = 32, kH = 24;

// Argument kinds of the command rows.
enum : char {
    ID = 'i',      // a brush id 1..3, sometimes Nil or 9
    LAYER = 'L',   // a layer position -1..6, a name, a group name or a table
    SIZE = 's',    // 0..16
    COORD = 'c',   // -20..40, sometimes huge or USELAYERPOSITION
    REAL = 'r',    // -2..6 in quarters, sometimes NaN or huge
    COLOUR = 'k',  // a colour with a transparency byte
    FLAG = 'f',    // 0 or 1
    TAGS = 't',    // a draw-tags table
    OPTIONS = 'o', // a CreateLayer table
    TYPE = 'y',    // BRUSH, ANIM, TEXTOBJECT or another type
    MOVE = 'm',    // an operation of a move list
    COLLISION = 'C'  // a collision type
};

struct vlRow {
    vlVmNativeFunction function;
    const char *arguments;
};

const vlRow kRows[] = {
    {CmdDisplayBrush, "icct"},
    {CmdDisplayBrush, "icc"},
    {CmdDisplayBrushPart, "iccccsst"},
    {CmdCreateLayer, "ccsso"},
    {CmdTranslateLayer, "Lcc"},
    {CmdShowLayer, "Lcc"},
    {CmdHideLayer, "L"},
    {CmdSwapLayers, "LL"},
    {CmdLayerToBack, "L"},
    {CmdLayerToFront, "L"},
    {CmdSetLayerZPos, "Lc"},
    {CmdSetLayerShadow, "Lfkrcsr"},
    {CmdSetLayerBorder, "Lfks"},
    {CmdInsertLayer, "cyicc"},
    {CmdRemoveLayer, "L"},
    {CmdUndo, "yisf"},
    {CmdSetLayerName, "cL"},
    {CmdGetLayerStyle, "L"},
    {CmdGetLayerAtPos, "cc"},
    {CmdLayerExists, "L"},
    {CmdFreeLayers, "f"},
    {CmdSelectLayer, "L"},
    {CmdEndSelect, ""},
    {CmdSelectBGPic, "i"},
    {CmdCreateBrush, "isskt"},
    {CmdFreeBrush, "i"},
    {CmdDisableLayers, ""},
    {CmdEnableLayers, ""},
    {CmdSetLayerStyle, "Lt"},
    {CmdSetLayerStyle, "LtLt"},
    {CmdRotateLayer, "Lrf"},
    {CmdScaleLayer, "Lccf"},
    {CmdTransformLayer, "Lrrrrf"},
    {CmdSetLayerAnchor, "Lrr"},
    {CmdSetLayerTransparency, "Lc"},
    {CmdSetLayerLight, "Lkc"},
    {CmdSetLayerFilter, "Lt"},
    {CmdAddMove, "imLccL"},
    {CmdAddMove, "imicc"},
    {CmdDoMove, "i"},
    {CmdClearMove, "i"},
    {CmdNextFrame, "Lccc"},
    {CmdCollision, "yiccicc"},
    {CmdCollision, "CLL"},
    {CmdCollision, "CLcccc"},
    {CmdCollision, "Ccccccccc"},
};
constexpr uint32_t kRowCount = sizeof kRows / sizeof kRows[0];

const char *const kTagNames[] = {"scalex", "rotate", "anchorx", "transparency", "shadow", "shadowsize",
                                 "shadowradius", "shadowdir", "shadowcolor", "hidden", "insertpos", "name",
                                 "filters", "transform", "width", "id", "partx", "partwidth", "x",
                                 "translatey", "z", "clearfilters", "tint", "border", "bordersize",
                                 "clipregion", "type"};
const char *const kFilters[] = {"blur", "invert", "pixelate", "xflip", "yflip", "swirl", "tint", "sepiatone"};

Value Real(vlFuzzBytes &r) {
    const uint32_t b = r.Byte();
    if (b == 255) return Value(std::numeric_limits<double>::quiet_NaN());
    if (b == 254) return Value(1e300);
    return Value(static_cast<int32_t>(b % 33) / 4.0 - 2);
}

Value Tags(vlFuzzBytes &r) {
    std::vector<std::pair<std::string, Value>> fields;
    const uint32_t n = r.Byte() % 5;
    for (uint32_t i = 0; i < n && !r.Done(); i++) {
        const std::string field = kTagNames[r.Byte() % (sizeof kTagNames / sizeof kTagNames[0])];
        if (field == "transform") {
            fields.emplace_back(field, Value::List({Real(r), Real(r), Real(r), Real(r)}));
        } else if (field == "filters") {
            const char *filter = kFilters[r.Byte() % (sizeof kFilters / sizeof kFilters[0])];
            fields.emplace_back(field, Value::List({Value::Fields({{"name", filter}, {"args", Value::List({Real(r)})}})}));
        } else if (field == "name") {
            fields.emplace_back(field, std::string(r.Byte() % 3, 'a'));
        } else if (field == "insertpos" || field == "hidden" || field == "shadow" || field == "shadowdir" ||
                   field == "id" || field == "z" || field == "border" || field == "clearfilters" ||
                   field == "clipregion" || field == "type") {
            fields.emplace_back(field, static_cast<int32_t>(r.Byte() % 9) - 1);
        } else if (field == "width") {
            fields.emplace_back(field, static_cast<int32_t>(r.Byte() % 48) - 4);
        } else if (field == "rotate" || field == "transparency" || field == "shadowsize" ||
                   field == "partx" || field == "partwidth" || field == "x" || field == "translatey" ||
                   field == "tint") {
            fields.emplace_back(field, static_cast<int32_t>(r.Byte()) * 3 - 50);
        } else if (field == "bordersize") {
            // Wide borders blur for long: a few sizes, and one beyond the allocator.
            fields.emplace_back(field, r.Byte() == 255 ? 2000000000 : static_cast<int32_t>(r.Byte() % 12));
        } else if (field == "shadowcolor") {
            fields.emplace_back(field, static_cast<uint32_t>(r.Byte()) * 0x01010101u);
        } else {
            fields.emplace_back(field, Real(r));
        }
    }
    return Value::Fields(fields);
}

Value Argument(vlFuzzBytes &r, char kind) {
    const uint32_t b = r.Byte();
    switch (kind) {
    case ID: return b % 16 == 0 ? Value() : b % 16 == 1 ? Value(9) : Value(static_cast<int32_t>(b % 3) + 1);
    case LAYER:
        if (b < 200) return Value(static_cast<int32_t>(b % 8) - 1);
        if (b < 230) return Value(std::string(b % 3, 'a'));
        if (b < 250) return Value("g");
        return Value::Fields({});
    case SIZE: return Value(static_cast<int32_t>(b % 17));
    case COORD:
        if (b == 255) return Value(2000000000);
        if (b == 254) return Value(100000);
        if (b == 253) return Value(-2000000000);
        return Value(static_cast<int32_t>(b % 61) - 20);
    case REAL: return Real(r);
    case COLOUR: return Value(static_cast<uint32_t>(b) * 0x01010101u);
    case FLAG: return Value(static_cast<int32_t>(b & 1));
    case TAGS: return b & 1 ? Tags(r) : Value();
    case OPTIONS: {
        std::vector<std::pair<std::string, Value>> fields;
        if (b & 1) fields.emplace_back("mask", 1);
        if (b & 2) fields.emplace_back("alphachannel", 1);
        if (b & 4) fields.emplace_back("clear", 1);
        if (b & 8) fields.emplace_back("color", static_cast<uint32_t>(r.Byte()) * 0x010203u);
        if (b & 16) fields.emplace_back("frames", static_cast<int32_t>(r.Byte() % 4) - 1);
        return b & 32 ? Value() : Value::Fields(fields);
    }
    case TYPE: {
        const int32_t types[] = {OBJ_BRUSH, OBJ_BRUSH, OBJ_ANIM, OBJ_TEXTOBJECT, OBJ_BOX, -1};
        return Value(types[b % 6]);
    }
    case COLLISION: {
        const int32_t kinds[] = {OBJ_BRUSH, 46, OBJ_BOX, OBJ_LAYER, 47, OBJ_SPRITE, 48, 5};
        return Value(kinds[b % 8]);
    }
    case MOVE: {
        const int32_t ops[] = {OBJ_BRUSH, OBJ_TEXTOBJECT, OBJ_UNDO, OBJ_LAYER, OBJ_HIDEBRUSH, OBJ_INSERTBRUSH,
                               OBJ_HIDELAYER, OBJ_REMOVELAYER, OBJ_NEXTFRAME, OBJ_NEXTFRAME2, 5};
        return Value(ops[b % 11]);
    }
    default: return Value();
    }
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vlDisplay *d = LayersFuzzDisplay(kW, kH, nullptr);
    vlVmState *state = brushtest::Machine();
    d->layersOn = 1;
    RefreshDisplayRect(state, 0, 0, kW, kH);
    // Three brushes: opaque, masked, with an alpha channel.
    for (int32_t id = 1; id <= 3; id++) {
        std::vector<Value> pixels;
        for (int32_t i = 0; i < 36; i++) pixels.emplace_back(static_cast<uint32_t>(i * 0x07050301u));
        brushtest::Call("RGBArrayToBrush", {id, Value::List(pixels), 6, 6, id == 2 ? OBJ_MASK : id == 3 ? OBJ_ALPHACHANNEL : -1});
    }
    vlFuzzBytes r{{data, size}};
    bool windowBehind = false;
    for (int32_t n = 0; n < 48 && !r.Done(); n++) {
        const vlRow &row = kRows[r.Byte() % kRowCount];
        std::vector<Value> arguments;
        for (const char *k = row.arguments; *k; k++) arguments.push_back(Argument(r, *k));
        const uint32_t drop = r.Byte() % 4;
        for (uint32_t i = 0; i < drop && arguments.size() > 1; i++) arguments.pop_back();
        const int32_t e = brushtest::RunProtected(arguments, row.function);
        // Drawing with layers off, or an Undo without refresh, leaves the
        // window behind the layers until the next refresh.
        if (!d->layersOn || (row.function == CmdUndo && arguments.size() >= 4 && arguments[3].number != 0))
            windowBehind = true;
        if (getenv("VL_FUZZ_TRACE")) {
            std::fprintf(stderr, "row %d ->%d:", int(&row - kRows), e);
            for (const Value &a : arguments) std::fprintf(stderr, " %s", a.type == VM_TNUMBER ? std::to_string(a.number).c_str() : a.type == VM_TSTRING ? a.text.c_str() : a.type == VM_TTABLE ? "{}" : "nil");
            std::fprintf(stderr, "\n");
        }
        // A name that is also a group name of another layer.
        if (CountLayers(d->bgpic) > 1 && (n & 7) == 0) std::snprintf(GetLayerByIndex(d->bgpic, 1)->groupName, 4, "g");
    }
    if (d->outputKind != OUTPUT_DISPLAY || d->doubleBufferPaused) RestoreOutputTarget(state, d, 0);
    if (d->outputKind != OUTPUT_DISPLAY || gCurrentOutputTarget != d->bgpic) std::abort();
    // What the window shows is what the layers make (drawing with layers
    // off went into the canvas and the window, not into the composite).
    if (windowBehind) RefreshDisplayRect(state, 0, 0, kW, kH);
    if (d->layersOn) CheckCompositeIsRedraw(d, kW, kH);
    FreeMoveLists();
    FreeAllLayers(state, d->bgpic, 1, 1);
    FreeAllBrushes(state);
    VmCollectGarbage(state);
    return 0;
}
