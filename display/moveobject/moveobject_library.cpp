/*
 * Reads the arguments of the five move commands, builds one vlMove record from them and hands it
 * to StartMove. The commands differ only in the object type they pass to BuildMoveRequest, which
 * sets the accepted arguments and how the object is named. Speeds become pixels per step and
 * milliseconds per frame before they are stored. RegisterMoveobjectLibrary enters the commands and
 * the effect constants for scripts.
 */
#include "display/moveobject/moveobject_library.h"

#include "display/display_list.h"
#include "display/layers/layer_engine.h"
#include "display/moveobject/move_record.h"
#include "libs/library_registration.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/object_registry.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_aux.h"

// A result of 0 marks a speed that cannot be used, which BuildMoveRequest answers with
// ERR_WRONGUSAGE. The named speeds are tested first; another positive number is the step itself,
// so 7 moves 7 pixels.
int32_t StepOfSpeed(int32_t speed) {
    switch (speed) {
    case MOVESPEED_NORMAL: return 10;
    case MOVESPEED_FAST: return 15;
    case MOVESPEED_SLOW: return 5;
    default: return speed > 0 ? speed : 0;
    }
}

namespace {

// Milliseconds per frame of an animspeed argument.
int32_t MsOfAnimSpeed(int32_t speed) {
    switch (speed) {
    case MOVESPEED_NORMAL: return 60;
    case MOVESPEED_FAST: return 0;
    case MOVESPEED_SLOW: return 160;
    case MOVESPEED_DEFAULT: return MOVESPEED_DEFAULT;  // the anim's own delays (sprites: 60 ms)
    // The product is tested in 64 bits: 107374182 gives 2147483640, while 107374183 would pass
    // INT32_MAX and is held there. Other negative values give 0.
    default: return speed >= 0 ? (int64_t(speed) * 20 > INT32_MAX ? INT32_MAX : speed * 20) : 0;
    }
}

// MoveX(id, x1, y1, x2, y2 [, speed [, animspeed] [, fx]] | [, options]).
int32_t BuildMoveRequest(vlVmState *state, int32_t type) {
    const bool frames = type == OBJ_ANIM || type == OBJ_SPRITE;
    CheckArgCount(state, 5, frames ? 8 : 7);
    int32_t speed = MOVESPEED_NORMAL, animSpeed = MOVESPEED_NORMAL, fx = 0, async = 0;
    const int32_t top = VmGetTop(state);
    // The options table counts only as the sixth and last argument; with more arguments the sixth
    // is read as a speed number.
    if (top == 6 && VmType(state, 6) == VM_TTABLE) {
        GetTableFieldNumber(state, 6, "fx", &fx, nullptr);
        GetTableFieldNumber(state, 6, "speed", &speed, nullptr);
        GetTableFieldNumber(state, 6, "animspeed", &animSpeed, nullptr);
        GetTableFieldNumber(state, 6, "async", &async, nullptr);
    } else {
        speed = GetArgIntegerOpt(state, 6, MOVESPEED_NORMAL);
        if (frames) {
            animSpeed = GetArgIntegerOpt(state, 7, MOVESPEED_NORMAL);
            fx = GetArgIntegerOpt(state, 8, 0);
        } else {
            // Without an animspeed argument the effect moves up to position 7.
            fx = GetArgIntegerOpt(state, 7, 0);
        }
    }
    const int32_t step = StepOfSpeed(speed);
    if (step == 0) return ERR_WRONGUSAGE;
    // Every argument is read before the record exists (a wrong one raises
    // its error out of the command).
    // A layer is named by its position or name; the lookup is the engine's.
    const vlObjectRef id = type == OBJ_LAYER ? vlObjectRef{GetLayerArg(state, 1, gCurrentOutputTarget), nullptr}
                                             : GetArgObjectRef(state, 1);
    const int32_t x = GetArgInteger(state, 2), y = GetArgInteger(state, 3);
    const int32_t x2 = GetArgInteger(state, 4), y2 = GetArgInteger(state, 5);
    // The steps, direction, phase and wave table are left to PrepareMoveSteps. It also compares
    // width and height, so these must be filled in before it runs.
    auto *m = static_cast<vlMove *>(AllocMemory(sizeof(vlMove), 1));
    if (!m) return ERR_MEM;
    m->vm = state;
    m->type = type;
    m->id = id;
    m->x = x;
    m->y = y;
    m->x2 = x2;
    m->y2 = y2;
    m->fx = fx;
    m->baseStep = step;
    m->animSpeed = MsOfAnimSpeed(animSpeed);
    m->async = async != 0;
    return StartMove(m);
}

int32_t CmdMoveBrush(vlVmState *state) { return BuildMoveRequest(state, OBJ_BRUSH); }
int32_t CmdMoveAnim(vlVmState *state) { return BuildMoveRequest(state, OBJ_ANIM); }
int32_t CmdMoveTextObject(vlVmState *state) { return BuildMoveRequest(state, OBJ_TEXTOBJECT); }
int32_t CmdMoveLayer(vlVmState *state) { return BuildMoveRequest(state, OBJ_LAYER); }
int32_t CmdMoveSprite(vlVmState *state) { return BuildMoveRequest(state, OBJ_SPRITE); }

const vlVmCommand kMoveCommands[] = {
    {"MoveBrush", CmdMoveBrush}, {"MoveAnim", CmdMoveAnim},     {"MoveTextObject", CmdMoveTextObject},
    {"MoveLayer", CmdMoveLayer}, {"MoveSprite", CmdMoveSprite}, {nullptr, nullptr},
};
// The closing null row is counted too, so gMoveLibraryRows has one row for each entry of
// kMoveCommands, terminator included.
constexpr int32_t kMoveCommandCount = sizeof kMoveCommands / sizeof kMoveCommands[0];

vlCommandEntry gMoveLibraryRows[kMoveCommandCount];

const vlLibraryConstant kMoveConstants[] = {
    {"BOUNCE", nullptr, MOVEFX_BOUNCE},         {"SMOOTHOUT", nullptr, MOVEFX_SMOOTHOUT},
    {"DAMPED", nullptr, MOVEFX_DAMPED},         {"SINE", nullptr, MOVEFX_SINE},
    {"BIGSINE", nullptr, MOVEFX_BIGSINE},       {"LOWERCURVE", nullptr, MOVEFX_LOWERCURVE},
    {"UPPERCURVE", nullptr, MOVEFX_UPPERCURVE}, {nullptr, nullptr, 0},
};

}  // namespace

int32_t RegisterMoveobjectLibrary(vlVmState *state) {
    // A failure here returns before the constants are entered.
    vlErrorCode e = RegisterLibraryCommands(state, "moveobject", kMoveCommands, gMoveLibraryRows);
    if (e != 0) return e;
    RegisterLibraryConstants(state, kMoveConstants);
    return 0;
}
