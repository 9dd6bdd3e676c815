// Sequences of brush and background-picture commands on a display without
// a window: brushes and pictures made, copied, converted into each other,
// changed, scaled, selected, displayed with draw tags, shown, double
// buffered and freed, with small ids, sizes and arguments from the input.
// Every command gives its result or an error, never a crash; at the end of
// each input every brush and picture is freed and the display shows its
// own picture and is its own output again.
// The input is a list of entries: a byte choosing the command, then the
// bytes of its arguments.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "display/bgpic/bgpic_library.h"
#include "display/bgpic/bgpic_record.h"
#include "display/brush/brush_commands.h"
#include "display/brush/brush_record.h"
#include "display/display_list.h"
#include "display/render/double_buffer.h"
#include "display/render/output_target.h"
#include "display/render/select_commands.h"
#include "display/fuzz/fuzz_bytes.h"
#include "display/tests/support/brush_machine.h"
#include "runtime/vm/vm_gc.h"

using brushtest::Value;

namespace {

// Argument kinds of the command rows.
enum : char {
    ID = 'i',       // a brush id 1..4, sometimes Nil or 9
    SIZE = 's',     // 0..16
    COORD = 'c',    // -2..17, sometimes a position constant
    LEVEL = 'l',    // a number -10..300 or a percentage string
    REAL = 'r',     // -2..6 in quarters, sometimes NaN
    COLOUR = 'k',   // a colour with a transparency byte
    FLAG = 'f',     // 0 or 1
    TAGS = 't',     // a draw-tags table
    COLOURS = 'a',  // a table of colours (RGBArrayToBrush, ReplaceColors)
    KIND = 'y'      // MASK, ALPHACHANNEL, -1 or another number
};

struct vlRow {
    vlVmNativeFunction function;
    const char *arguments;
};

const vlRow kRows[] = {
    {CmdCreateBrush, "isskt"},
    {CmdRGBArrayToBrush, "iassy"},
    {CmdCopyBrush, "ii"},
    {CmdFreeBrush, "i"},
    {CmdCreateShadowBrush, "iikr"},
    {CmdCreateBorderBrush, "iikr"},
    {CmdConvertToBrush, "yii"},
    {CmdReplaceColors, "ia"},
    {CmdWaterRippleBrush, "illlrr"},
    {CmdBrushToMonochrome, "if"},
    {CmdPixelateBrush, "is"},
    {CmdSwirlBrush, "il"},
    {CmdSepiaToneBrush, "il"},
    {CmdGammaBrush, "irrr"},
    {CmdSolarizeBrush, "il"},
    {CmdBrushToGray, "i"},
    {CmdInvertBrush, "i"},
    {CmdTintBrush, "ikl"},
    {CmdContrastBrush, "ifs"},
    {CmdModulateBrush, "irrr"},
    {CmdSharpenBrush, "ir"},
    {CmdEdgeBrush, "ir"},
    {CmdEmbossBrush, "ir"},
    {CmdBlurBrush, "irr"},
    {CmdCharcoalBrush, "ir"},
    {CmdOilPaintBrush, "ir"},
    {CmdMixBrush, "iil"},
    {CmdRasterizeBrush, "i"},
    {CmdTransformBrush, "irrrrf"},
    {CmdRotateBrush, "illf"},
    {CmdScaleBrush, "issf"},
    {CmdFlipBrush, "if"},
    {CmdCropBrush, "icccc"},
    {CmdTrimBrush, "i"},
    {CmdPerspectiveDistortBrush, "iccccccccf"},
    {CmdArcDistortBrush, "irrrr"},
    {CmdPolarDistortBrush, "irrr"},
    {CmdBarrelDistortBrush, "irrrr"},
    {CmdReadBrushPixel, "icc"},
    {CmdWriteBrushPixel, "icckl"},
    {CmdBrushToRGBArray, "if"},
    {CmdFloodFill, "icckk"},
    {CmdChangeBrushTransparency, "iy"},
    {CmdSetBrushTransparency, "ik"},
    {CmdDeleteAlphaChannel, "i"},
    {CmdDeleteMask, "i"},
    {CmdInvertAlphaChannel, "i"},
    {CmdInvertMask, "i"},
    {CmdSelectBrush, "iff"},
    {CmdSelectMask, "i"},
    {CmdSelectAlphaChannel, "i"},
    {CmdEndSelect, ""},
    {CmdSetMaskMode, "s"},
    {CmdSetAlphaIntensity, "l"},
    {CmdDisplayBrush, "icct"},
    {CmdDisplayBrushPart, "iccccsst"},
    {CmdBeginDoubleBuffer, ""},
    {CmdFlip, "f"},
    {CmdEndDoubleBuffer, ""},
    {CmdCreateGradientBrush, "isssskl"},
    {CmdCreateTexturedBrush, "iisscc"},
    {CmdCreateBGPic, "issk"},
    {CmdCopyBGPic, "ii"},
    {CmdFreeBGPic, "i"},
    {CmdScaleBGPic, "issf"},
    {CmdBrushToBGPic, "ii"},
    {CmdBGPicToBrush, "ii"},
    {CmdCreateGradientBGPic, "iskkssl"},
    {CmdCreateTexturedBGPic, "iisscc"},
    {CmdDisplayBGPic, "i"},
    {CmdDisplayBGPicPart, "iccssccf"},
    {CmdSelectBGPic, "iff"},
};
constexpr uint32_t kRowCount = sizeof kRows / sizeof kRows[0];

const char *const kTagNames[] = {"scalex", "scaley", "width", "height", "rotate", "smoothscale", "anchorx",
                                 "anchory", "transparency", "tint", "tintcolor", "transform", "filters", "name"};
const char *const kFilters[] = {"blur", "contrast", "gamma", "invert", "modulate", "pixelate", "sepiatone",
                                "solarize", "swirl", "tint", "waterripple", "xflip", "yflip", "oilpaint"};

Value Real(vlFuzzBytes &r) {
    const uint32_t b = r.Byte();
    if (b == 255) return Value(std::numeric_limits<double>::quiet_NaN());
    return Value(static_cast<int32_t>(b % 33) / 4.0 - 2);
}

Value Tags(vlFuzzBytes &r) {
    std::vector<std::pair<std::string, Value>> fields;
    const uint32_t n = r.Byte() % 5;
    for (uint32_t i = 0; i < n && !r.Done(); i++) {
        const char *name = kTagNames[r.Byte() % (sizeof kTagNames / sizeof kTagNames[0])];
        const std::string field(name);
        if (field == "transform") {
            fields.emplace_back(name, Value::List({Real(r), Real(r), Real(r), Real(r)}));
        } else if (field == "filters") {
            const char *filter = kFilters[r.Byte() % (sizeof kFilters / sizeof kFilters[0])];
            fields.emplace_back(name, Value::List({Value::Fields({{"name", filter},
                                                                  {"priority", static_cast<int32_t>(r.Byte())},
                                                                  {"args", Value::List({Real(r), Real(r)})}})}));
        } else if (field == "name") {
            fields.emplace_back(name, std::string(r.Byte() % 4, 'n'));
        } else if (field == "width" || field == "height") {
            fields.emplace_back(name, static_cast<int32_t>(r.Byte() % 40) - 4);
        } else if (field == "rotate" || field == "transparency" || field == "tint" || field == "tintcolor") {
            fields.emplace_back(name, static_cast<int32_t>(r.Byte()) * 3 - 50);
        } else {
            fields.emplace_back(name, Real(r));
        }
    }
    return Value::Fields(fields);
}

Value Argument(vlFuzzBytes &r, char kind) {
    const uint32_t b = r.Byte();
    switch (kind) {
    case ID: return b % 16 == 0 ? Value() : b % 16 == 1 ? Value(9) : Value(static_cast<int32_t>(b % 4) + 1);
    case SIZE: return Value(static_cast<int32_t>(b % 17));
    case COORD: return b > 250 ? Value(-100000 + static_cast<int32_t>(b & 3) * 10000) : Value(static_cast<int32_t>(b % 20) - 2);
    case LEVEL: return b & 1 ? Value(std::to_string(b / 2) + "%") : Value(static_cast<int32_t>(b) * 31 / 25 - 10);
    case REAL: return b == 255 ? Value(std::numeric_limits<double>::quiet_NaN()) : Value(static_cast<int32_t>(b % 33) / 4.0 - 2);
    case COLOUR: return Value(static_cast<uint32_t>(b) * 0x01010101u);
    case FLAG: return Value(static_cast<int32_t>(b & 1));
    case TAGS: return b & 1 ? Tags(r) : Value();
    case COLOURS: {
        std::vector<Value> items;
        const uint32_t n = b % 20;
        for (uint32_t i = 0; i < n; i++) items.emplace_back(static_cast<uint32_t>(r.Byte()) * 0x01030507u);
        return Value::List(items);
    }
    case KIND: {
        const int32_t kinds[] = {OBJ_MASK, OBJ_ALPHACHANNEL, -1, OBJ_BRUSH, OBJ_BGPIC, 5};
        return Value(kinds[b % 6]);
    }
    default: return Value();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vlDisplay *d = brushtest::FuzzDisplay();
    // The display's own picture, shown again at the end of each input.
    static vlBGPic *const ownPicture = d->bgpic;
    vlVmState *state = brushtest::Machine();
    vlFuzzBytes r{{data, size}};
    for (int32_t n = 0; n < 64 && !r.Done(); n++) {
        const vlRow &row = kRows[r.Byte() % kRowCount];
        std::vector<Value> arguments;
        for (const char *k = row.arguments; *k; k++) arguments.push_back(Argument(r, *k));
        // Trailing optional arguments are sometimes left out.
        const uint32_t drop = r.Byte() % 4;
        for (uint32_t i = 0; i < drop && arguments.size() > 1; i++) arguments.pop_back();
        brushtest::RunProtected(arguments, row.function);
        // Transforms repeated on one brush grow it without bound; brushes
        // past 256 x 256 pixels go, so that every input stays quick.
        for (vlBrush *b = gBrushList; b; b = NextBrush(b)) {
            if (int64_t(b->width) * b->height <= 65536) continue;
            const vlObjectRef ref = BrushRef(b);
            if (FreeBrushById(state, &ref, 0) == 0) break;
        }
    }
    // Back to the display and no brush left.
    if (d->outputKind != OUTPUT_DISPLAY || d->doubleBufferPaused) RestoreOutputTarget(state, d, 0);
    if (d->doubleBuffer) StopDoubleBuffer(state, d);
    if (d->outputKind != OUTPUT_DISPLAY || gCurrentOutputTarget != d->bgpic) std::abort();
    if (d->bgpic != ownPicture) {
        const vlObjectRef own{ownPicture->header.id, ownPicture->header.handle};
        if (ShowBGPic(state, &own, 100000, 100000, 0, nullptr, nullptr) != 0) std::abort();
    }
    // Every other picture goes (those of automatic ids too).
    std::vector<vlObjectRef> pictures;
    for (vlBGPic *p = gBGPicList; p; p = reinterpret_cast<vlBGPic *>(p->header.next))
        if (p != ownPicture) pictures.push_back({p->header.id, p->header.handle});
    for (const vlObjectRef &ref : pictures) FreeBGPicById(state, &ref, 0);
    PurgeFreedBGPics(state);
    if (gBGPicList != ownPicture || gBGPicList->header.next) std::abort();
    FreeAllBrushes(state);
    SetRuntimeTag(state, VL_TAG_MASKMODE, 0);
    SetRuntimeTag(state, VL_TAG_ALPHAINTENSITY, 128);
    // The input's script values go now, so that each run frees what it made.
    VmCollectGarbage(state);
    return 0;
}
