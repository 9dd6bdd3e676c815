// The command library "draw": its registration, command table and constants.
#include "draw/draw_library.h"

#include <initializer_list>

#include "display/layers/border_hooks.h"
#include "display/layers/layer_record.h"
#include "draw/layer_style_keys.h"
#include "draw/box_border.h"
#include "draw/draw_style.h"
#include "libs/library_registration.h"
#include "runtime/core/object_registry.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_aux.h"

namespace {

// Connects the drawing code to the rest of the program: script names are bound to their command
// functions and constants, and the layer code receives the functions it needs to draw box borders
// and remake shape layers. Registration prepares the style and work buffers before any command is
// made known, and installs the layer hooks last. Both tables end with a null row.
const vlVmCommand kDrawCommands[] = {
    {"Box", CmdBox},
    {"Plot", CmdPlot},
    {"Ellipse", CmdEllipse},
    {"Line", CmdLine},
    {"Circle", CmdCircle},
    {"Polygon", CmdPolygon},
    {"SetFillStyle", CmdSetFillStyle},
    {"ReadPixel", CmdReadPixel},
    {"Cls", CmdCls},
    {"Arc", CmdArc},
    {"SetFormStyle", CmdSetFormStyle},
    {"SetLineWidth", CmdSetLineWidth},
    {nullptr, nullptr},
};
// Counts the null row too: 12 commands give 13 rows, so the row array below matches the table
// entry for entry.
constexpr int32_t kDrawCommandCount = sizeof kDrawCommands / sizeof kDrawCommands[0];
vlCommandEntry gDrawLibraryRows[kDrawCommandCount];

// Colours are 0xRRGGBB. The shape names take their values from the SHAPE_ constants, while the
// fill names carry literal numbers, so renumbering the fill styles has to be repeated here.
const vlLibraryConstant kDrawConstants[] = {
    {"BLACK", nullptr, 0},           {"MAROON", nullptr, 0x800000},   {"GREEN", nullptr, 0x008000},
    {"OLIVE", nullptr, 0x808000},    {"NAVY", nullptr, 0x000080},     {"PURPLE", nullptr, 0x800080},
    {"TEAL", nullptr, 0x008080},     {"GRAY", nullptr, 0x808080},     {"SILVER", nullptr, 0xC0C0C0},
    {"RED", nullptr, 0xFF0000},      {"LIME", nullptr, 0x00FF00},     {"YELLOW", nullptr, 0xFFFF00},
    {"BLUE", nullptr, 0x0000FF},     {"FUCHSIA", nullptr, 0xFF00FF},  {"AQUA", nullptr, 0x00FFFF},
    {"WHITE", nullptr, 0xFFFFFF},    {"FILLNONE", nullptr, 0},        {"FILLCOLOR", nullptr, 1},
    {"FILLGRADIENT", nullptr, 2},    {"FILLTEXTURE", nullptr, 3},     {"BOX", nullptr, SHAPE_BOX},
    {"LINE", nullptr, SHAPE_LINE},   {"CIRCLE", nullptr, SHAPE_CIRCLE}, {"PLOT", nullptr, SHAPE_PLOT},
    {"ELLIPSE", nullptr, SHAPE_ELLIPSE}, {"POLYGON", nullptr, SHAPE_POLYGON}, {"ARC", nullptr, SHAPE_ARC},
    {nullptr, nullptr, 0},
};

}  // namespace

// A failure in the buffers or the commands returns before the constants and hooks are set. Each
// call also puts gDrawStyle back to its defaults.
vlErrorCode RegisterDrawLibrary(vlVmState *state) {
    InitDrawStyle(&gDrawStyle);
    vlErrorCode e = AllocDrawBuffers();
    if (e) return e;
    e = RegisterLibraryCommands(state, "draw", kDrawCommands, gDrawLibraryRows);
    if (e) return e;
    RegisterLibraryConstants(state, kDrawConstants);
    // The layer code calls the border renderer through this hook, so it needs no direct link to
    // the draw library.
    gLayerBorderHooks.RenderBoxBorder = RenderBoxBorder;
    // These six shape types share one maker; vector paths get their own below.
    for (int32_t type : {SHAPE_BOX, SHAPE_CIRCLE, SHAPE_ELLIPSE, SHAPE_POLYGON, SHAPE_ARC, SHAPE_LINE})
        SetRetypeLayerMaker(type, RetypeShapeLayer);
    SetRetypeLayerMaker(OBJ_VECTORPATH, RetypePathLayer);
    return 0;
}
