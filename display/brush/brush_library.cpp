/*
 * Makes the brush commands and their constants known to the script runtime and enters the list of
 * brushes in the object registry. A constant table pairs script names with functions defined
 * elsewhere, and a second, writable array of the same length gives the library registry its rows.
 * RegisterBrushLibrary ties these together: commands first, then constants, then the object list,
 * stopping if the commands cannot be entered. Both tables end in a null row, which has to stay
 * last when entries are added.
 */
#include "display/brush/brush_library.h"

#include "display/bgpic/bgpic_library.h"
#include "display/brush/brush_commands.h"
#include "display/brush/brush_record.h"
#include "libs/library_registration.h"
#include "runtime/core/object_registry.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_aux.h"

namespace {

// The command table in its fixed order.
const vlVmCommand kBrushCommands[] = {
    {"CreateBrush", CmdCreateBrush},
    {"DisplayBrush", CmdDisplayBrush},
    {"DisplayBrushPart", CmdDisplayBrushPart},
    {"ScaleBrush", CmdScaleBrush},
    {"FreeBrush", CmdFreeBrush},
    {"TintBrush", CmdTintBrush},
    {"ReplaceColors", CmdReplaceColors},
    {"InvertBrush", CmdInvertBrush},
    {"FlipBrush", CmdFlipBrush},
    {"MixBrush", CmdMixBrush},
    {"BrushToGray", CmdBrushToGray},
    {"RotateBrush", CmdRotateBrush},
    {"GetBrushLink", CmdGetBrushLink},
    {"SelectBrush", CmdSelectBrush},
    {"CopyBrush", CmdCopyBrush},
    {"SetBrushTransparency", CmdSetBrushTransparency},
    {"LoadBrush", CmdLoadBrush},
    {"SelectMask", CmdSelectMask},
    {"SetMaskMode", CmdSetMaskMode},
    {"SaveBrush", CmdSaveBrush},
    {"SelectAlphaChannel", CmdSelectAlphaChannel},
    {"SetAlphaIntensity", CmdSetAlphaIntensity},
    {"DeleteAlphaChannel", CmdDeleteAlphaChannel},
    {"CropBrush", CmdCropBrush},
    {"InvertMask", CmdInvertMask},
    {"InvertAlphaChannel", CmdInvertAlphaChannel},
    {"FloodFill", CmdFloodFill},
    {"DeleteMask", CmdDeleteMask},
    {"BeginDoubleBuffer", CmdBeginDoubleBuffer},
    {"EndDoubleBuffer", CmdEndDoubleBuffer},
    {"Flip", CmdFlip},
    {"ConvertToBrush", CmdConvertToBrush},
    {"GrabDesktop", CmdGrabDesktop},
    {"TransformBrush", CmdTransformBrush},
    {"TrimBrush", CmdTrimBrush},
    {"RasterizeBrush", CmdRasterizeBrush},
    {"BlurBrush", CmdBlurBrush},
    {"EmbossBrush", CmdEmbossBrush},
    {"EdgeBrush", CmdEdgeBrush},
    {"SharpenBrush", CmdSharpenBrush},
    {"SolarizeBrush", CmdSolarizeBrush},
    {"GammaBrush", CmdGammaBrush},
    {"ContrastBrush", CmdContrastBrush},
    {"ModulateBrush", CmdModulateBrush},
    {"SepiaToneBrush", CmdSepiaToneBrush},
    {"CharcoalBrush", CmdCharcoalBrush},
    {"SwirlBrush", CmdSwirlBrush},
    {"PixelateBrush", CmdPixelateBrush},
    {"BrushToMonochrome", CmdBrushToMonochrome},
    {"ChangeBrushTransparency", CmdChangeBrushTransparency},
    {"CreateShadowBrush", CmdCreateShadowBrush},
    {"CreateBorderBrush", CmdCreateBorderBrush},
    {"WaterRippleBrush", CmdWaterRippleBrush},
    {"OilPaintBrush", CmdOilPaintBrush},
    {"BrushToRGBArray", CmdBrushToRGBArray},
    {"RGBArrayToBrush", CmdRGBArrayToBrush},
    {"PerspectiveDistortBrush", CmdPerspectiveDistortBrush},
    {"ArcDistortBrush", CmdArcDistortBrush},
    {"PolarDistortBrush", CmdPolarDistortBrush},
    {"BarrelDistortBrush", CmdBarrelDistortBrush},
    {"CreateGradientBrush", CmdCreateGradientBrush},
    {"CreateTexturedBrush", CmdCreateTexturedBrush},
    {"ReadBrushPixel", CmdReadBrushPixel},
    {"WriteBrushPixel", CmdWriteBrushPixel},
    {nullptr, nullptr},
};
// The count includes the closing null row, so the registry's array has one row more than there are
// commands. It follows the table by itself when a command is added.
constexpr int32_t kBrushCommandCount = sizeof kBrushCommands / sizeof kBrushCommands[0];

// The library registry keeps its own rows; they must live until shutdown.
vlCommandEntry gBrushLibraryRows[kBrushCommandCount];

// The middle field is null in each row, as these constants are numbers. Several names share a
// value, such as MASKVISIBLE and SELMODE_NORMAL with 0, so a value has meaning just for the
// command it is passed to.
const vlLibraryConstant kBrushConstants[] = {
    {"MASKVISIBLE", nullptr, 0},    {"MASKINVISIBLE", nullptr, 1},  {"MASKVANILLACOPY", nullptr, 2},
    {"MASKXOR", nullptr, 3},        {"MASKAND", nullptr, 4},        {"MASKOR", nullptr, 5},
    {"VANILLACOPY", nullptr, -1},   {"SELMODE_NORMAL", nullptr, 0}, {"SELMODE_COMBO", nullptr, 1},
    {"SELMODE_LAYERS", nullptr, 2}, {nullptr, nullptr, 0},
};

}  // namespace

int32_t RegisterBrushLibrary(vlVmState *state) {
    // No length is passed along, so the rows array must be at least as long as the command table;
    // both take their size from kBrushCommandCount or the table itself.
    vlErrorCode e = RegisterLibraryCommands(state, "brush", kBrushCommands, gBrushLibraryRows);
    if (e != 0) return e;
    RegisterLibraryConstants(state, kBrushConstants);
    // The address of the list head is registered rather than its current value, so brushes added
    // later are reached through it too. The cast relies on the brush record being laid out as an
    // object that starts with the common header.
    return RegisterObjectList(reinterpret_cast<vlObjectHeader **>(&gBrushList));
}
