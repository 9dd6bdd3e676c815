// The command library "bgpic": its registration and the commands that make
// and free plain pictures.
#include "display/bgpic/bgpic_library.h"

#include "display/bgpic/bgpic_record.h"
#include "display/library_registration.h"
#include "display/render/select_commands.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_aux.h"

namespace {

// The names scripts use and the functions behind them. Two names share CmdCreateGradientBGPic, so
// a change there alters both. The null row closes the table.
const vlVmCommand kBgpicCommands[] = {
    {"DisplayBGPic", CmdDisplayBGPic},
    {"DisplayBGPicPart", CmdDisplayBGPicPart},
    {"ScaleBGPic", CmdScaleBGPic},
    {"CreateGradientBGPic", CmdCreateGradientBGPic},
    {"CreateRainbowBGPic", CmdCreateGradientBGPic},
    {"CreateTexturedBGPic", CmdCreateTexturedBGPic},
    {"BrushToBGPic", CmdBrushToBGPic},
    {"BGPicToBrush", CmdBGPicToBrush},
    {"CreateBGPic", CmdCreateBGPic},
    {"FreeBGPic", CmdFreeBGPic},
    {"LoadBGPic", CmdLoadBGPic},
    {"SelectBGPic", CmdSelectBGPic},
    {"EndSelect", CmdEndSelect},
    {"CopyBGPic", CmdCopyBGPic},
    {nullptr, nullptr},
};
// Counts the closing null row as well: 14 commands give 15.
constexpr int32_t kBgpicCommandCount = sizeof kBgpicCommands / sizeof kBgpicCommands[0];
// Has static storage and one row for each row of the table above, so the two sizes must stay tied
// to the same constant.
vlCommandEntry gBgpicLibraryRows[kBgpicCommandCount];

}  // namespace

// The object list is registered once the commands are in place; an error from the first step ends
// the call before it.
vlErrorCode RegisterBgpicLibrary(vlVmState *state) {
    vlErrorCode e =
        RegisterLibraryCommands(state, kBgpicCommands, gBgpicLibraryRows, kBgpicCommandCount, "bgpic");
    if (e) return e;
    // The cast treats a picture pointer as a header pointer, which requires the header to be the
    // first member of vlBGPic.
    return RegisterObjectList(reinterpret_cast<vlObjectHeader **>(&gBGPicList));
}

// The return value is the number of results left on the stack. The handle is the record's own
// address, so it is good just as long as the record lives.
int32_t PushNewBGPic(vlVmState *state, vlBGPic *picture, int32_t automatic) {
    if (!automatic) return 0;
    VmPushLightUserdata(state, picture);
    return 1;
}

// Exactly two arguments are accepted. When argument 2 is Nil, *isNil tells the caller to make an
// automatic reference instead of using *id.
void GetSourceAndNewId(vlVmState *state, vlObjectRef *source, int32_t *id, int32_t *isNil) {
    CheckArgCount(state, 2, 2);
    *source = GetArgObjectRef(state, 1);
    *id = GetArgNumberOrNil(state, 2, isNil);
}

// Makes a picture of one colour, 0 when argument 4 is left out. Unlike the gradient and texture
// makers it has no default size.
int32_t CmdCreateBGPic(vlVmState *state) {
    CheckArgCount(state, 3, 4);
    int32_t isNil = 0;
    const int32_t id = GetArgNumberOrNil(state, 1, &isNil);
    const int32_t width = GetArgInteger(state, 2), height = GetArgInteger(state, 3);
    const int32_t colour = GetArgIntegerOpt(state, 4, 0);
    // Checked before the old picture is freed, so a bad size does not cost the script the picture
    // it had.
    if (width <= 0 || height <= 0) return ERR_WRONGUSAGE;
    vlObjectRef ref = isNil ? AutomaticBGPicRef() : vlObjectRef{id, nullptr};
    // The id must be free before the new record takes it. An automatic reference has nothing to
    // replace.
    if (!isNil) {
        vlErrorCode e = FreeBGPicById(state, &ref, 0);
        if (e) return e;
    }
    vlBGPic *picture = nullptr;
    vlErrorCode e = NewColorBGPic(&ref, width, height, colour, &picture);
    if (e) return e;
    return PushNewBGPic(state, picture, isNil);
}

// Accepts a number or a handle, whichever GetArgObjectRef finds.
int32_t CmdFreeBGPic(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    vlObjectRef ref = GetArgObjectRef(state, 1);
    return FreeBGPicById(state, &ref, 1);
}
