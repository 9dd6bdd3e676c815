// The graphics library: registration, constants, the colour and frame
// commands, refresh bracketing and the shutdown's frees.
#include "display/library_registration.h"
#include "display/layers/layers_library.h"
#include "display/graphics/graphics_library.h"

#include <cstdlib>

#include "display/bgpic/bgpic_record.h"
#include "display/display_library.h"
#include "display/display_list.h"
#include "display/display_seams.h"
#include "display/graphics/blit_core.h"
#include "display/graphics/clip_regions.h"
#include "display/graphics/get_attribute.h"
#include "display/graphics/draw_tags.h"
#include "display/render/draw_tags.h"
#include "display/graphics/graphics_objects.h"
#include "display/graphics/picture_cache.h"
#include "display/graphics/pointers.h"
#include "display/graphics/snapshots.h"
#include "display/x11/x11_window.h"
#include "imaging/async_draw.h"
#include "imaging/bitmap.h"
#include "imaging/pixel_format.h"
#include "imaging/raw_image.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/object_data.h"
#include "runtime/core/object_registry.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_aux.h"

// Both records are value-initialised until SetDrawTagDefaults fills them at registration.
// CmdSetDrawTagsDefault later replaces them as a pair, so transform and tags always come from the
// same table.
vlDrawTransform gDrawTransformDefault;
vlDrawTags gDrawTagsDefault;
// Head of the clip region list. RegisterGraphicsLibrary hands out the address of this variable,
// not its value, so it has to keep static storage.
vlClipRegion *gClipRegionList = nullptr;
vlPointer *gPointerList = nullptr;

// Plain 0xRRGGBB values with a zero top byte. Some colours occur more than once, such as 0xFFFFFF
// and 0x777777 with three entries each, and are drawn that much more often. CmdGetRandomColor
// repeats the length as 246 and 245, so a change of size has to be made there too.
const uint32_t kRandomColors[246] = {
    0xCCCCCC, 0x000000, 0xFFFFFF, 0x888888, 0xAA2200, 0xDD5500, 0xEEBB00, 0x008800,
    0x66BB00, 0x117700, 0x55BBCC, 0x336677, 0x0077BB, 0x004488, 0xEE8888, 0xBB5555,
    0xEE7722, 0xCC6644, 0x882200, 0xFFBB77, 0x9900FF, 0x6600CC, 0xBB7700, 0x995500,
    0xFFAA55, 0xDD8844, 0x99BB99, 0x668866, 0x44AA77, 0x117755, 0x333333, 0xEEEEEE,
    0x666666, 0x000000, 0x777777, 0x224400, 0x662200, 0x551100, 0x775500, 0x554400,
    0x335500, 0x003300, 0x225566, 0x113333, 0x003355, 0x002244, 0x774444, 0x552222,
    0x773311, 0x663322, 0x441100, 0x775533, 0x440077, 0x330066, 0x553300, 0x442200,
    0x775522, 0x664422, 0x445544, 0x334433, 0x225533, 0x003322, 0x111111, 0x777777,
    0xFFFF00, 0xEEEE00, 0xDDDD00, 0xCCCC00, 0xBBBB00, 0xAAAA00, 0x999900, 0x888800,
    0x777700, 0x666600, 0x555500, 0x444400, 0x333300, 0x222200, 0x111100, 0xFF0000,
    0xEE0000, 0xDD0000, 0xCC0000, 0xBB0000, 0xAA0000, 0x990000, 0x880000, 0x770000,
    0x660000, 0x550000, 0x440000, 0x330000, 0x220000, 0x00FF00, 0x00EE00, 0x00DD00,
    0x00CC00, 0x00BB00, 0x00AA00, 0x009900, 0x008800, 0x007700, 0x006600, 0x005500,
    0x004400, 0x003300, 0x002200, 0x001100, 0x0000FF, 0x0000EE, 0x0000DD, 0x0000CC,
    0x0000BB, 0x0000AA, 0x000099, 0x000088, 0x000077, 0x000066, 0x000055, 0x000044,
    0x000033, 0x000022, 0x00FFFF, 0x00EEEE, 0x00DDDD, 0x00CCCC, 0x00BBBB, 0x00AAAA,
    0x009999, 0x008888, 0x007777, 0x006666, 0x005555, 0x004444, 0x003333, 0x002222,
    0x001111, 0xFF00FF, 0xEE00EE, 0xDD00DD, 0xCC00CC, 0xBB00BB, 0xAA00AA, 0x990099,
    0x880088, 0x770077, 0x660066, 0x550055, 0x440044, 0x330033, 0x220022, 0x110011,
    0xFFFFFF, 0xFFFFEE, 0xFFFFDD, 0xFFFFCC, 0xFFFFBB, 0xFFFFAA, 0xFFFF99, 0xFFFF88,
    0xFFFF77, 0xFFFF66, 0xFFFF55, 0xFFFF44, 0xFFFF33, 0xFFFF22, 0xFFFF11, 0xFFFF00,
    0xFFFFFF, 0xEEEEEE, 0xDDDDDD, 0xCCCCCC, 0xBBBBBB, 0xAAAAAA, 0x999999, 0x888888,
    0x777777, 0x666666, 0x555555, 0x444444, 0x333333, 0x222222, 0x111111, 0xFF7777,
    0xFF8877, 0xFFAA77, 0xFFBB77, 0xFFCC77, 0xFFDD77, 0xFFFF77, 0xEEFF77, 0xDDFF77,
    0xBBFF77, 0xAAFF77, 0x99FF77, 0x88FF77, 0x77FF88, 0x77FF99, 0x77FFAA, 0x77FFCC,
    0x77FFDD, 0x77FFEE, 0x77EEFF, 0x77DDFF, 0x77CCFF, 0x77BBFF, 0x7799FF, 0x7788FF,
    0x7777FF, 0x9977FF, 0xAA77FF, 0xBB77FF, 0xCC77FF, 0xEE77FF, 0xFF77FF, 0xFF0000,
    0xFF2200, 0xFF5500, 0xFF7700, 0xFFAA00, 0xFFCC00, 0xFFEE00, 0xDDFF00, 0xBBFF00,
    0x88FF00, 0x66FF00, 0x33FF00, 0x11FF00, 0x00FF11, 0x00FF44, 0x00FF66, 0x00FF99,
    0x00FFBB, 0x00FFDD, 0x00EEFF, 0x00BBFF, 0x0099FF, 0x0077FF, 0x0044FF, 0x0022FF,
    0x0000FF, 0x3300FF, 0x5500FF, 0x8800FF, 0xAA00FF, 0xCC00FF,
};

// Starts both records from all zeros and then sets only the fields whose default is something
// else. Running it again discards whatever CmdSetDrawTagsDefault has stored.
void SetDrawTagDefaults() {
    gDrawTransformDefault = vlDrawTransform{};
    // Elements 0 and 3 are the diagonal of the identity matrix; the other elements stay 0 from the
    // reset above. Left at zero, the diagonal would collapse every point onto the origin.
    gDrawTransformDefault.matrix[0] = gDrawTransformDefault.matrix[3] = 1.0;
    gDrawTransformDefault.scaleX = gDrawTransformDefault.scaleY = 1.0;
    gDrawTagsDefault = vlDrawTags{};
    // The top byte is 0x80 and the colour bytes are 0. The literal is too large for a positive
    // int32_t, so the cast keeps the bit pattern, which reads as -2147483648 when taken as a
    // signed number.
    gDrawTagsDefault.shadow.colour = static_cast<int32_t>(0x80000000u);
    gDrawTagsDefault.shadow.size = 4;
    gDrawTagsDefault.shadow.direction = 3;
    gDrawTagsDefault.shadow.radius = 5.0;
    // One third of the radius, about 1.67 for the radius of 5. It is written out rather than
    // computed from the field, so a new default radius needs this line changed as well.
    gDrawTagsDefault.shadow.sigma = 5.0 / 3.0;
    gDrawTagsDefault.border.size = 2;
}

namespace {

// Pairs each script name with its handler. A handler returns the number of values it has pushed,
// or an error code. The null row closes the table and has to stay last.
const vlVmCommand kGraphicsCommands[] = {
    {"Red", CmdRed},
    {"Green", CmdGreen},
    {"Blue", CmdBlue},
    {"RGB", CmdRGB},
    {"ARGB", CmdARGB},
    {"MovePointer", CmdMovePointer},
    {"HidePointer", CmdHidePointer},
    {"SetPointer", CmdSetPointer},
    {"ShowPointer", CmdShowPointer},
    {"GetAttribute", CmdGetAttribute},
    {"GetPen", CmdGetPen},
    {"VWait", CmdVWait},
    {"SetFPSLimit", CmdSetFPSLimit},
    {"GetFPSLimit", CmdGetFPSLimit},
    {"IsPicture", CmdIsPicture},
    {"GetRealColor", CmdGetRealColor},
    {"SaveSnapshot", CmdSaveSnapshot},
    {"MixRGB", CmdMixRGB},
    {"CreateClipRegion", CmdCreateClipRegion},
    {"SetClipRegion", CmdSetClipRegion},
    {"FreeClipRegion", CmdFreeClipRegion},
    {"CreatePointer", CmdCreatePointer},
    {"FreePointer", CmdFreePointer},
    {"AsyncDrawFrame", CmdAsyncDrawFrame},
    {"CancelAsyncDraw", CmdCancelAsyncDraw},
    {"FinishAsyncDraw", CmdFinishAsyncDraw},
    {"DumpVideoTime", CmdDumpVideoTime},
    {"GetRandomColor", CmdGetRandomColor},
    {"SetDrawTagsDefault", CmdSetDrawTagsDefault},
    {"BeginRefresh", CmdBeginRefresh},
    {"EndRefresh", CmdEndRefresh},
    {nullptr, nullptr},
};
// Counts the closing null row too: 31 commands give 32. The same figure sizes the row array below
// and is passed to the registration, so both follow the table when a command is added.
constexpr int32_t kGraphicsCommandCount = sizeof kGraphicsCommands / sizeof kGraphicsCommands[0];
// Writable rows for the registration to work with, one for each row of the command table. They are
// static, so they remain valid after RegisterGraphicsLibrary has returned.
vlCommandEntry gGraphicsLibraryRows[kGraphicsCommandCount];

// Values that scripts see, so changing a number changes what existing scripts pass. Numbers are
// unique only within a use: SHAPE and MASK are both 28, NONE and NORMALSPEED both -1,
// USELAYERPOSITION and KEEPASPRAT both 100000. KEEPASPRAT has to equal the constant of that name
// in graphics_helpers.h, which ResolveKeepAspect compares against. NOCOLOR and NOTRANSPARENCY are
// written as doubles because 4294967295 does not fit a signed 32-bit integer.
const vlVmConstant kGraphicsConstants[] = {
    // Positions.
    {"CENTER", nullptr, -100000}, {"LEFT", nullptr, -90000}, {"RIGHT", nullptr, -80000},
    {"TOP", nullptr, -70000}, {"BOTTOM", nullptr, -60000}, {"LEFTOUT", nullptr, -50000},
    {"RIGHTOUT", nullptr, -40000}, {"TOPOUT", nullptr, -30000}, {"BOTTOMOUT", nullptr, -20000},
    // Object types.
    {"BGPIC", nullptr, 1}, {"BRUSH", nullptr, 3}, {"ANIM", nullptr, 4}, {"TEXTOUT", nullptr, 9},
    {"PRINT", nullptr, 11}, {"BRUSHPART", nullptr, 12}, {"BGPICPART", nullptr, 13}, {"TEXTOBJECT", nullptr, 8},
    {"UNDO", nullptr, 10}, {"DISPLAY", nullptr, 21}, {"LAYER", nullptr, 22}, {"HIDEBRUSH", nullptr, 23},
    {"INSERTBRUSH", nullptr, 24}, {"HIDELAYER", nullptr, 25}, {"REMOVELAYER", nullptr, 26}, {"SHAPE", nullptr, 28},
    {"MASK", nullptr, 28}, {"NEXTFRAME", nullptr, 29}, {"ALPHACHANNEL", nullptr, 30}, {"SPRITE", nullptr, 32},
    {"NEXTFRAME2", nullptr, 34}, {"CLIPREGION", nullptr, 35}, {"POINTER", nullptr, 36}, {"ASYNCDRAW", nullptr, 37},
    {"DOUBLEBUFFER", nullptr, 38}, {"MEMORY", nullptr, 39}, {"EVENTHANDLER", nullptr, 40}, {"INTERVAL", nullptr, 41},
    {"TIMEOUT", nullptr, 42}, {"FONT", nullptr, 43}, {"FILE", nullptr, 44}, {"DIRECTORY", nullptr, 45},
    {"BRUSH_VS_BOX", nullptr, 46}, {"LAYER_VS_BOX", nullptr, 47}, {"SPRITE_VS_BOX", nullptr, 48},
    {"VECTORPATH", nullptr, 49}, {"VIDEO", nullptr, 50}, {"MOVELIST", nullptr, 51}, {"ANIMSTREAM", nullptr, 52},
    {"TIMER", nullptr, 53}, {"CLIENT", nullptr, 54}, {"SERVER", nullptr, 55}, {"UDPOBJECT", nullptr, 56},
    // Attribute ids.
    {"ATTRWIDTH", nullptr, 0}, {"ATTRHEIGHT", nullptr, 1}, {"ATTRMAXWIDTH", nullptr, 2},
    {"ATTRMAXHEIGHT", nullptr, 3}, {"ATTRBGPIC", nullptr, 4}, {"ATTRTRANSPARENTCOLOR", nullptr, 5},
    {"ATTRLAYERS", nullptr, 6}, {"ATTRXPOS", nullptr, 7}, {"ATTRYPOS", nullptr, 8}, {"ATTRTYPE", nullptr, 9},
    {"ATTRVISIBLE", nullptr, 10}, {"ATTRNUMFRAMES", nullptr, 11}, {"ATTRCURFRAME", nullptr, 12},
    {"ATTRLAYERID", nullptr, 13}, {"ATTRDURATION", nullptr, 14}, {"ATTRPITCH", nullptr, 15},
    {"ATTRHASMASK", nullptr, 16}, {"ATTRHASALPHA", nullptr, 17}, {"ATTRPOSITION", nullptr, 18},
    {"ATTRFORMAT", nullptr, 19}, {"ATTRBITRATE", nullptr, 20}, {"ATTRCURSORX", nullptr, 21},
    {"ATTRCURSORY", nullptr, 22}, {"ATTRONSCREEN", nullptr, 23}, {"ATTRBORDERLEFT", nullptr, 24},
    {"ATTRBORDERTOP", nullptr, 25}, {"ATTRBORDERRIGHT", nullptr, 26}, {"ATTRBORDERBOTTOM", nullptr, 27},
    {"ATTRHOSTWIDTH", nullptr, 28}, {"ATTRHOSTHEIGHT", nullptr, 29}, {"ATTRFONTASCENDER", nullptr, 30},
    {"ATTRFONTDESCENDER", nullptr, 31}, {"ATTRFONTNAME", nullptr, 32}, {"ATTRFONTSIZE", nullptr, 33},
    {"ATTRFONTSCALABLE", nullptr, 34}, {"ATTRFONTAA", nullptr, 35}, {"ATTRTEXT", nullptr, 36},
    {"ATTRFRAMEDELAY", nullptr, 37}, {"ATTRPOINTER", nullptr, 38}, {"ATTRCLIPREGION", nullptr, 39},
    {"ATTRSTATE", nullptr, 40}, {"ATTRACTIVE", nullptr, 41}, {"ATTRMODE", nullptr, 42},
    {"ATTRSCALEMODE", nullptr, 43}, {"ATTRSCALEWIDTH", nullptr, 44}, {"ATTRSCALEHEIGHT", nullptr, 45},
    {"ATTRBORDERLESS", nullptr, 46}, {"ATTRFIXED", nullptr, 47}, {"ATTRSIZEABLE", nullptr, 48},
    {"ATTRNOHIDE", nullptr, 49}, {"ATTRNOMODESWITCH", nullptr, 50}, {"ATTRTITLE", nullptr, 51},
    {"ATTRMARGINLEFT", nullptr, 52}, {"ATTRMARGINRIGHT", nullptr, 53}, {"ATTROUTPUTDEVICE", nullptr, 54},
    {"ATTRDOUBLEBUFFER", nullptr, 55}, {"ATTRHOSTDEPTH", nullptr, 56}, {"ATTRSIZE", nullptr, 57},
    {"ATTRFUNCTION", nullptr, 58}, {"ATTRUSERDATA", nullptr, 59}, {"ATTRCOUNT", nullptr, 60},
    {"ATTRNOCLOSE", nullptr, 61}, {"ATTRGROUP", nullptr, 62}, {"ATTRMASKMODE", nullptr, 63},
    {"ATTRALPHAINTENSITY", nullptr, 64}, {"ATTRRAWXPOS", nullptr, 65}, {"ATTRRAWYPOS", nullptr, 66},
    {"ATTRRAWWIDTH", nullptr, 67}, {"ATTRRAWHEIGHT", nullptr, 68}, {"ATTRLAYERSON", nullptr, 69},
    {"ATTRORIENTATION", nullptr, 70}, {"ATTRKEYBOARD", nullptr, 71}, {"ATTRCANSEEK", nullptr, 72},
    {"ATTRHARDWARE", nullptr, 73}, {"ATTRZPOS", nullptr, 74}, {"ATTRDRIVER", nullptr, 75},
    {"ATTRPUBSCREEN", nullptr, 76}, {"ATTRDENSITY", nullptr, 77}, {"ATTRXDPI", nullptr, 78},
    {"ATTRYDPI", nullptr, 79}, {"ATTRNUMSUBSONGS", nullptr, 80}, {"ATTRCURSUBSONG", nullptr, 81},
    // Image and anim formats.
    {"IMGFMT_BMP", nullptr, 0}, {"IMGFMT_PNG", nullptr, 1}, {"IMGFMT_JPEG", nullptr, 2}, {"IMGFMT_GIF", nullptr, 3},
    {"IMGFMT_ILBM", nullptr, 4}, {"ANMFMT_GIF", nullptr, 0}, {"ANMFMT_MJPEG", nullptr, 1},
    {"IMAGETYPE_RASTER", nullptr, 0}, {"IMAGETYPE_VECTOR", nullptr, 1},
    // Snapshots, pointers, async drawing.
    {"SNAPWINDOW", nullptr, 0}, {"SNAPDISPLAY", nullptr, 1}, {"SNAPDESKTOP", nullptr, 2},
    {"STDPTR_SYSTEM", nullptr, 0}, {"STDPTR_BUSY", nullptr, 1}, {"STDPTR_CUSTOM", nullptr, 2},
    {"ADF_FX", nullptr, 0}, {"ADF_MOVEOBJECT", nullptr, 1}, {"ADF_ANIM", nullptr, 2},
    // Speeds and others.
    {"NORMALSPEED", nullptr, -1}, {"FASTSPEED", nullptr, -2}, {"SLOWSPEED", nullptr, -3},
    {"DEFAULTSPEED", nullptr, -4}, {"USELAYERPOSITION", nullptr, 100000}, {"KEEPASPRAT", nullptr, 100000},
    {"NONE", nullptr, -1}, {"NOTRANSPARENCY", nullptr, 4294967295.0}, {"NOCOLOR", nullptr, 4294967295.0},
    {"LINEAR", nullptr, 2}, {"RADIAL", nullptr, 3}, {"CONICAL", nullptr, 4}, {"VIDDRV_OS", nullptr, 0},
    {"VIDDRV_VALLORIUM", nullptr, 1},
    {nullptr, nullptr, 0},
};

// Reinterprets the argument as 32 unsigned bits, so -1 becomes 0xFFFFFFFF. Right shifts in the
// colour commands then bring in zeros instead of copies of the sign bit.
uint32_t ArgColour(vlVmState *state, int32_t index) { return static_cast<uint32_t>(GetArgInteger(state, index)); }

// Goes through double, which holds every 32-bit value exactly, so a colour with its top bit set
// stays positive: 0xFF000000 is pushed as 4278190080, not -16777216. The returned 1 is the result
// count, which lets a command end with this call.
int32_t PushUnsigned(vlVmState *state, uint32_t value) {
    VmPushNumber(state, static_cast<double>(value));
    return 1;
}

}  // namespace

// Returns at the first error and leaves the steps already done in place; the fallback display is
// released by FreeGraphicsLibrary.
vlErrorCode RegisterGraphicsLibrary(vlVmState *state) {
    // 1.
    if (!gFallbackDisplay) {
        // Allocated only while the pointer is null, so registering again keeps the display that
        // other code may already point to.
        gFallbackDisplay = static_cast<vlDisplay *>(AllocMemory(sizeof(vlDisplay), 1));
        if (!gFallbackDisplay) return ERR_MEM;
        gFallbackDisplay->outputKind = OUTPUT_BRUSH;
    }
    // 2.
    SetDrawTagDefaults();
    // 3.
    vlErrorCode e =
        RegisterLibraryCommands(state, kGraphicsCommands, gGraphicsLibraryRows, kGraphicsCommandCount, "graphics");
    if (e) return e;
    RegisterConstants(state, kGraphicsConstants, 0);
    // The casts treat each list head as a pointer to the common object header, which works only
    // while that header sits at the very start of the record. Passing the head's address lets the
    // registry see objects added later.
    if ((e = RegisterObjectList(reinterpret_cast<vlObjectHeader **>(&gClipRegionList)))) return e;
    if ((e = RegisterObjectList(reinterpret_cast<vlObjectHeader **>(&gAsyncDrawList)))) return e;
    return RegisterObjectList(reinterpret_cast<vlObjectHeader **>(&gPointerList));
}

int32_t FreeGraphicsLibrary(vlVmState *state) {
    FreePictureCache();
    FreeAllClipRegions(state);
    FreeAllPointers(state);
    FreeBlitScratch();
    FreeMemory(gFallbackDisplay);
    // Cleared so that a later RegisterGraphicsLibrary allocates a new display instead of keeping a
    // freed one.
    gFallbackDisplay = nullptr;
    return 0;
}

// ---- Colours ---------------------------------------------------------------

int32_t CmdRed(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    // The mask drops the alpha byte that the shift leaves above red: 0x80AA2200 shifted by 16 is
    // 0x80AA, and masking gives 0xAA, or 170.
    return PushUnsigned(state, (ArgColour(state, 1) >> 16) & 0xFF);
}

int32_t CmdGreen(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    // For 0xAA2200 the shift gives 0xAA22, and the mask removes red to leave 0x22, or 34.
    return PushUnsigned(state, (ArgColour(state, 1) >> 8) & 0xFF);
}

int32_t CmdBlue(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    return PushUnsigned(state, ArgColour(state, 1) & 0xFF);
}

// The components are shifted as unsigned 32-bit words: no bit is lost to
// a sign.
int32_t CmdRGB(vlVmState *state) {
    CheckArgCount(state, 3, 3);
    // Nothing is masked here, so each component has to be within 0 to 255 to stay in its own byte.
    // RGB(255, 128, 0) gives 0xFF8000, or 16744448.
    return PushUnsigned(state, ArgColour(state, 1) << 16 | ArgColour(state, 2) << 8 | ArgColour(state, 3));
}

int32_t CmdARGB(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    // Alpha is the first argument and the colour the second. The two are joined with OR, so the
    // result has exactly the given alpha only if the colour's top byte is 0: ARGB(128, 0xFF0000)
    // gives 0x80FF0000.
    return PushUnsigned(state, ArgColour(state, 2) | ArgColour(state, 1) << 24);
}

int32_t CmdMixRGB(vlVmState *state) {
    CheckArgCount(state, 3, 3);
    const uint32_t a = ArgColour(state, 1), b = ArgColour(state, 2);
    const double ratio = GetArgNumberOrPercent(state, 3, 255, 0, nullptr);
    // Written as a negated range test so that NaN, which fails every comparison, is refused too.
    // It has to come before the cast below, because converting NaN or an out-of-range double to an
    // integer is undefined. The cast drops the fraction, so 127.5 blends as 127.
    if (!(ratio >= 0 && ratio <= 255)) return ERR_WRONGUSAGE;
    return PushUnsigned(state, BlendRGB(a, b, static_cast<int32_t>(ratio)));
}

int32_t CmdGetRandomColor(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    // drand48 returns values from 0 up to but not including 1, so the truncated product runs from
    // 0 to 245; 0.5 picks entry 123. The clamp that follows is a backstop for the table's end.
    int32_t index = static_cast<int32_t>(drand48() * 246);
    if (index > 245) index = 245;
    return PushUnsigned(state, kRandomColors[index]);
}

// The displays of this platform are 32-bit: every colour is shown as it is.
int32_t CmdGetRealColor(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    return PushUnsigned(state, ArgColour(state, 1));
}

int32_t CmdGetPen(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    int32_t pen = GetArgInteger(state, 1);
    // Clamps instead of reporting an error: -5 reads pen 0 and 300 reads pen 255. The lookup below
    // therefore relies on a palette of 256 entries.
    pen = pen < 0 ? 0 : pen > 255 ? 255 : pen;
    const vlBGPic *output = gCurrentOutputTarget;
    if (!output || !output->palette) {
        // Reached when there is no output target or the target has no palette; the script gets -1
        // instead of an error.
        VmPushNumber(state, -1);
        return 1;
    }
    VmPushNumber(state, output->palette[pen]);
    return 1;
}

// ---- Frames and refresh ----------------------------------------------------

int32_t CmdVWait(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    WaitDisplayFrame(state);
    return 0;
}

int32_t CmdSetFPSLimit(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const int32_t fps = GetArgInteger(state, 1);
    // Negative limits are stored as 0. The call names no display, and CmdGetFPSLimit asks for the
    // same number 16, so the two have to be changed together.
    SetDisplayOption(nullptr, 16, fps > 0 ? fps : 0);
    return 0;
}

int32_t CmdGetFPSLimit(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    VmPushNumber(state, static_cast<double>(QueryAttr(nullptr, 16)));
    return 1;
}

int32_t CmdDumpVideoTime(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    // No display recorder exists on this platform.
    VmPushNumber(state, -1);
    return 1;
}

// Without the force argument, a hold is taken only on a display that autoscales and has both scale
// sizes set. In other cases the call succeeds and does nothing, and CmdEndRefresh then finds no
// hold, so scripts can bracket their drawing without checking first.
int32_t CmdBeginRefresh(vlVmState *state) {
    CheckArgCount(state, 0, 1);
    const int32_t force = GetArgIntegerOpt(state, 1, 0);
    vlDisplay *d = gCurrentDisplay;
    if (!d) return 0;
    if (!force && !(d->autoScale && d->scaleWidth && d->scaleHeight)) return 0;
    if (d->outputKind == OUTPUT_BGPIC) return ERR_SELECTBG;
    if (vlErrorCode e = OutputSelectionError(d)) return e;
    // Holds do not nest: a second begin that gets this far before the matching end is an error.
    // The flag is set only after all the checks have passed, so a refused call leaves the display
    // as it was.
    if (d->refreshHeld) return ERR_WRONGUSAGE;
    d->refreshHeld = 1;
    return 0;
}

int32_t CmdEndRefresh(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    // Works on the display that is current now, not on the one CmdBeginRefresh held. Both calls
    // need the same current display, or the first one stays held.
    vlDisplay *d = gCurrentDisplay;
    if (!d || !d->refreshHeld) return 0;
    // The hold is lifted before the refresh, so RefreshDisplay runs on a display that is no longer
    // marked as held.
    d->refreshHeld = 0;
    RefreshDisplay(state, d, 0);
    return 0;
}

// ---- Pointer ---------------------------------------------------------------

int32_t CmdShowPointer(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    vlDisplay *d = gCurrentDisplay;
    if (!d) return 0;
    // Recorded before the window state is looked at, so the choice is kept even while the display
    // is closed. Only the call that touches the window is skipped then.
    d->pointerHidden = 0;
    if (d->windowState == DISPSTATE_CLOSED) return 0;
    ShowDisplayPointer(d);
    return 0;
}

int32_t CmdHidePointer(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    vlDisplay *d = gCurrentDisplay;
    if (!d) return 0;
    // Mirrors CmdShowPointer: the flag changes for a closed display as well, and the window's
    // pointer is blanked only if there is an open window.
    d->pointerHidden = 1;
    if (d->windowState != DISPSTATE_CLOSED) BlankWindowPointer(d);
    return 0;
}

// ---- Draw-tag defaults ------------------------------------------------------

// The table is read on top of the current defaults (without size tags);
// a table that does not parse leaves them as they were.
int32_t CmdSetDrawTagsDefault(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    // The parse fills these local copies, so a failure partway through cannot leave the shared
    // defaults half changed.
    vlDrawTransform transform{};
    vlDrawTags tags{};
    const vlErrorCode e = ParseDrawTags(state, 1, 0, 0, gDrawTransformDefault.width, gDrawTransformDefault.height,
                                        gDrawTransformDefault.smoothScale, &transform, &tags,
                                        DRAWTAGS_DEFAULTS | DRAWTAGS_NEEDTABLE | DRAWTAGS_NOSIZE);
    if (e) return e;
    gDrawTransformDefault = transform;
    gDrawTagsDefault = tags;
    // A name given in the table is not kept, so the stored defaults carry an empty one, just as
    // they do after SetDrawTagDefaults.
    gDrawTagsDefault.name[0] = '\0';
    return 0;
}

// ---- Pictures ----------------------------------------------------------------

int32_t CmdIsPicture(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const char *file = GetArgFileName(state, 1, 0, nullptr);
    int32_t vector = 0, width = 0, height = 0, alpha = 0;
    const int32_t known = IdentifyPicture(file, &vector, &width, &height, &alpha);
    // Pushed before the table, which makes it the first of the two results. The field calls below
    // come while the table is the newest value on the stack, so nothing else should be pushed
    // between them.
    VmPushNumber(state, known ? 1 : 0);
    VmNewTable(state);
    // Each field falls back to 0 when the file is not recognised, whatever IdentifyPicture left in
    // the variables. The table has the same four fields either way, so a script can read them
    // before testing the first result.
    SetFieldNumber(state, "width", known ? width : 0);
    SetFieldNumber(state, "height", known ? height : 0);
    SetFieldNumber(state, "alpha", known ? alpha : 0);
    SetFieldNumber(state, "vector", known ? vector : 0);
    return 2;
}
