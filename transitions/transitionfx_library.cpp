// The transitionfx commands: each reads its arguments (positional or an
// options table at its fixed place) into a transition record and runs the
// engine on it, again while the engine asks for a restart.
#include "transitions/transitionfx_library.h"

#include "display/bgpic/bgpic_record.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_record.h"
#include "display/library_registration.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/vm/vm_api.h"
#include "transitions/transition_engine.h"

namespace {

// Script names and their handlers. The closing null pair is counted by kCommandCount too, so these
// ten commands need eleven rows.
const vlVmCommand kTransitionfxCommands[] = {
    {"DisplayTransitionFX", CmdDisplayTransitionFX},
    {"ClearScreen", CmdClearScreen},
    {"DisplayBrushFX", CmdDisplayBrushFX},
    {"DisplayTextObjectFX", CmdDisplayTextObjectFX},
    {"DisplayBGPicPartFX", CmdDisplayBGPicPartFX},
    {"ShowLayerFX", CmdShowLayerFX},
    {"HideLayerFX", CmdHideLayerFX},
    {"RemoveLayerFX", CmdRemoveLayerFX},
    {"UndoFX", CmdUndoFX},
    {"GetRandomFX", CmdGetRandomFX},
    {nullptr, nullptr},
};
constexpr int32_t kCommandCount = sizeof kTransitionfxCommands / sizeof kTransitionfxCommands[0];
// Row storage that RegisterLibraryCommands works on. It is sized from the table, so a command
// added above gets its row without a change here.
vlCommandEntry gTransitionfxRows[kCommandCount];

// Marks a background position the script left out. Zero could not do this, since it is an ordinary
// coordinate.
constexpr int32_t kPositionNotGiven = 99999;

// Wipes the whole record before setting the defaults that are not zero, so it has to run before a
// command stores any argument in it.
void StartRecord(vlVmState *state, vlTransitionEffect *rec, int32_t kind) {
    *rec = vlTransitionEffect{};
    rec->state = state;
    rec->targetKind = kind;
    rec->effect = RANDOMEFFECT;
    rec->speed = NORMALSPEED;
    rec->parameter = RANDOMPARAMETER;
    rec->undoLevel = 1;
    rec->bgpicX = rec->bgpicY = kPositionNotGiven;
}

// The options table when it is the last argument and stands at `index`.
bool HasOptions(vlVmState *state, int32_t index) {
    // A table followed by further arguments does not count as options; the caller then reads
    // positionally.
    return VmGetTop(state) == index && VmType(state, index) == VM_TTABLE;
}

// Overwrites rec->x and rec->y from "dx" and "dy", so callers that take a position from their
// arguments store it before calling this. "type", not "effect", names the effect.
void ReadOptions(vlVmState *state, int32_t table, vlTransitionEffect *rec) {
    rec->effect = RANDOMEFFECT;
    rec->speed = NORMALSPEED;
    rec->parameter = RANDOMPARAMETER;
    rec->undoLevel = 1;
    GetTableFieldNumber(state, table, "type", &rec->effect, nullptr);
    GetTableFieldNumber(state, table, "speed", &rec->speed, nullptr);
    GetTableFieldNumber(state, table, "parameter", &rec->parameter, nullptr);
    GetTableFieldNumber(state, table, "undolevel", &rec->undoLevel, nullptr);
    GetTableFieldNumber(state, table, "dx", &rec->x, nullptr);
    GetTableFieldNumber(state, table, "dy", &rec->y, nullptr);
    GetTableFieldNumber(state, table, "layers", &rec->layersOption, nullptr);
    GetTableFieldNumber(state, table, "forcerealtimelayers", &rec->forceRealtimeLayers, nullptr);
    GetTableFieldNumber(state, table, "async", &rec->async, nullptr);
    GetTableFieldNumber(state, table, "noborderfade", &rec->noBorderFade, nullptr);
}

// Effect, speed and parameter from `first` on.
void ReadPositional(vlVmState *state, int32_t first, vlTransitionEffect *rec) {
    // Missing trailing arguments take the same defaults as an options table. With first = 4 the
    // effect is argument 4, the speed 5 and the parameter 6.
    rec->effect = GetArgIntegerOpt(state, first, RANDOMEFFECT);
    rec->speed = GetArgIntegerOpt(state, first + 1, NORMALSPEED);
    rec->parameter = GetArgIntegerOpt(state, first + 2, RANDOMPARAMETER);
}

// Each pass reuses the same record, so what the engine changed in it carries over into the next
// one. An error ends the loop even when a restart was asked for.
int32_t Run(vlTransitionEffect *rec) {
    int32_t result;
    do {
        // Cleared before each pass; a request left from the previous pass would otherwise repeat
        // the run endlessly.
        rec->restart = 0;
        result = RunTransition(rec);
    } while (result == 0 && rec->restart);
    return result;
}

// The background commands' reading of an options table: "x", "y", and no "async".
int32_t ReadBackgroundOptions(vlVmState *state, int32_t table, vlTransitionEffect *rec) {
    ReadOptions(state, table, rec);
    GetTableFieldNumber(state, table, "x", &rec->bgpicX, nullptr);
    GetTableFieldNumber(state, table, "y", &rec->bgpicY, nullptr);
    // A non-zero "async" is refused here, before anything is created or run.
    return rec->async ? ERR_WRONGUSAGE : 0;
}

// Shared body of the show, hide and remove commands; `kind` decides the direction and whether
// background emulation can be asked for.
int32_t LayerCommand(vlVmState *state, int32_t kind) {
    CheckArgCount(state, 1, 4);
    vlTransitionEffect rec;
    StartRecord(state, &rec, kind);
    // The layer argument: a position (1 = back) or a layer's name.
    const vlDisplay *d = gCurrentDisplay;
    // Names are looked up only while the display has layers on and an output target exists.
    // Otherwise a number is taken as it is and anything else becomes position 0, and the run still
    // goes ahead with that.
    const int32_t position = d && d->layersOn && gCurrentOutputTarget ? GetLayerArg(state, 1, gCurrentOutputTarget)
                             : VmType(state, 1) == VM_TNUMBER       ? GetArgInteger(state, 1)
                                                                    : 0;
    rec.objectId = vlObjectRef{position, nullptr};
    if (HasOptions(state, 2)) {
        ReadOptions(state, 2, &rec);
        // Only showing a layer reads "bgpicemu"; hiding and removing ignore it.
        if (kind == FXTARGET_LAYER) {
            GetTableFieldNumber(state, 2, "bgpicemu", &rec.bgpicEmu, nullptr);
            if (rec.bgpicEmu) {
                vlObjectRef ref{};
                int32_t found = 0;
                GetTableFieldObjectRef(state, 2, "bgpic", &ref, &found);
                // Emulation needs a picture to stand in as the background, so "bgpicemu" without
                // "bgpic" is an error.
                if (!found) return ERR_MISSINGPARAMTR;
                vlBGPic *p = nullptr;
                const vlErrorCode e = FindBGPic(state, &ref, &p, 0);
                if (e) return e;
                // Starts the emulated picture with a clear change flag, so that only layer changes
                // made from here on call for composing it afresh.
                p->layersChanged = 0;
                rec.bgpicEmuPicture = p;
            }
        }
    } else {
        ReadPositional(state, 2, &rec);
    }
    // Hiding and removing run the effect backwards; showing runs it forwards.
    rec.reverse = kind != FXTARGET_LAYER;
    return Run(&rec);
}

}  // namespace

vlErrorCode RegisterTransitionfxLibrary(vlVmState *state) {
    const vlErrorCode e =
        RegisterLibraryCommands(state, kTransitionfxCommands, gTransitionfxRows, kCommandCount, "transitionfx");
    // The constants are registered only once the commands are in place.
    if (e) return e;
    RegisterConstants(state, kTransitionfxConstants, 0);
    return 0;
}

int32_t CmdDisplayTransitionFX(vlVmState *state) {
    CheckArgCount(state, 1, 4);
    vlTransitionEffect rec;
    StartRecord(state, &rec, FXTARGET_BGPIC);
    rec.objectId = GetArgObjectRef(state, 1);
    if (HasOptions(state, 2)) {
        const int32_t e = ReadBackgroundOptions(state, 2, &rec);
        if (e) return e;
    } else {
        ReadPositional(state, 2, &rec);
    }
    return Run(&rec);
}

// Makes a temporary single-colour picture of the current background's size, runs the transition to
// it as to any background, then frees it.
int32_t CmdClearScreen(vlVmState *state) {
    CheckArgCount(state, 1, 4);
    vlTransitionEffect rec;
    StartRecord(state, &rec, FXTARGET_BGPIC);
    const int32_t effect = GetArgInteger(state, 1);
    int32_t colour = 0;
    if (HasOptions(state, 3)) {
        colour = GetArgInteger(state, 2);
        const int32_t e = ReadBackgroundOptions(state, 3, &rec);
        if (e) return e;
        // Must follow the reading of the options, which resets the effect and reads "type" into
        // it; the first argument wins over both.
        rec.effect = effect;
    } else {
        colour = GetArgIntegerOpt(state, 2, 0);
        ReadPositional(state, 1, &rec);
    }
    vlDisplay *d = nullptr;
    vlErrorCode e = CurrentDisplayOrError(&d);
    if (e) return e;
    // The current background supplies the size of the new picture.
    if (!d->bgpic) return ERR_WRONGUSAGE;
    vlObjectRef ref = AutomaticBGPicRef();
    vlBGPic *picture = nullptr;
    if ((e = NewColorBGPic(&ref, d->bgpic->width, d->bgpic->height, colour, &picture))) return e;
    // Copied after the creation, because NewColorBGPic receives the reference by pointer and can
    // fill it in.
    rec.objectId = ref;
    const int32_t result = Run(&rec);
    // Done whether the run succeeded or failed; the run's own result is what the command returns.
    FreeBGPicById(state, &ref, 0);
    return result;
}

namespace {

// Shared body of the brush and text object commands: the object, x and y are required, then come
// options or up to three positional values, which makes the limit of six.
int32_t PictureCommand(vlVmState *state, int32_t kind) {
    CheckArgCount(state, 3, 6);
    vlTransitionEffect rec;
    StartRecord(state, &rec, kind);
    rec.objectId = GetArgObjectRef(state, 1);
    // Set before the options are read, so "dx" and "dy" can replace the position.
    rec.x = GetArgInteger(state, 2);
    rec.y = GetArgInteger(state, 3);
    if (HasOptions(state, 4)) ReadOptions(state, 4, &rec);
    else ReadPositional(state, 4, &rec);
    return Run(&rec);
}

}  // namespace

int32_t CmdDisplayBrushFX(vlVmState *state) { return PictureCommand(state, FXTARGET_BRUSH); }
int32_t CmdDisplayTextObjectFX(vlVmState *state) { return PictureCommand(state, FXTARGET_TEXTOBJECT); }

int32_t CmdDisplayBGPicPartFX(vlVmState *state) {
    CheckArgCount(state, 5, 11);
    vlTransitionEffect rec;
    StartRecord(state, &rec, FXTARGET_BGPICPART);
    rec.objectId = GetArgObjectRef(state, 1);
    rec.partX = GetArgInteger(state, 2);
    rec.partY = GetArgInteger(state, 3);
    rec.width = GetArgInteger(state, 4);
    rec.height = GetArgInteger(state, 5);
    // The part lands by default where it lies in its picture: a part at (50, 60) is drawn at (50,
    // 60) unless a target position is given.
    rec.x = rec.partX;
    rec.y = rec.partY;
    if (HasOptions(state, 6)) {
        ReadOptions(state, 6, &rec);
    } else {
        // Positional arguments 6 to 8 are the effect values; 9 to 11 are the target position and
        // the layers option.
        ReadPositional(state, 6, &rec);
        rec.x = GetArgIntegerOpt(state, 9, rec.partX);
        rec.y = GetArgIntegerOpt(state, 10, rec.partY);
        rec.layersOption = GetArgIntegerOpt(state, 11, 0);
    }
    if (rec.width < 1 || rec.height < 1) return ERR_WRONGUSAGE;
    vlDisplay *d = gCurrentDisplay;
    // A missing display is an error here only when layers were asked for; otherwise the run goes
    // ahead.
    if (rec.layersOption && (!d || !d->layersOn)) return ERR_WRONGUSAGE;
    return Run(&rec);
}

int32_t CmdShowLayerFX(vlVmState *state) { return LayerCommand(state, FXTARGET_LAYER); }
int32_t CmdHideLayerFX(vlVmState *state) { return LayerCommand(state, FXTARGET_HIDELAYER); }
int32_t CmdRemoveLayerFX(vlVmState *state) { return LayerCommand(state, FXTARGET_REMOVELAYER); }

// Finds the layer to take away by the object it shows rather than by position, then runs a
// reversed remove effect on it.
int32_t CmdUndoFX(vlVmState *state) {
    CheckArgCount(state, 2, 6);
    vlTransitionEffect rec;
    StartRecord(state, &rec, FXTARGET_REMOVELAYER);
    rec.undoType = GetArgInteger(state, 1);
    const vlObjectRef shown = GetArgObjectRef(state, 2);
    if (HasOptions(state, 3)) {
        ReadOptions(state, 3, &rec);
    } else {
        ReadPositional(state, 3, &rec);
        rec.undoLevel = GetArgIntegerOpt(state, 6, 1);
    }
    rec.reverse = 1;
    vlDisplay *d = nullptr;
    const vlErrorCode e = CurrentDisplayOrError(&d);
    if (e) return e;
    if (!d->layersOn || !gCurrentOutputTarget) return ERR_NOLAYERS;
    // The undolevel-th layer from the front that shows the object.
    vlBGPic *output = gCurrentOutputTarget;
    // Positions count from the back, so the walk from the front starts at the layer count and goes
    // down. With five layers and matches at 5 and 2, an undo level of 2 removes the layer at
    // position 2.
    int32_t position = CountLayers(output), matches = 0;
    for (vlLayer *l = LastLayer(&output->layers); l; l = PreviousLayer(l), position--) {
        // The type, id and handle must all agree. Skipping with continue still lowers the
        // position, which keeps it in step with the layer.
        if (l->type != rec.undoType || l->sourceId.id != shown.id || l->sourceId.handle != shown.handle) continue;
        // Matches count from 1, so an undo level below 1 finds nothing.
        if (++matches == rec.undoLevel) {
            rec.objectId = vlObjectRef{position, nullptr};
            return Run(&rec);
        }
    }
    // Reached when fewer layers show the object than the undo level asks for.
    return ERR_FINDARRAY;
}

int32_t CmdGetRandomFX(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const int32_t layersOnly = GetArgInteger(state, 1);
    // The argument is inverted for the call: 0 passes true, any other value false. The 1 returned
    // is the number of values pushed.
    VmPushNumber(state, DrawRandomEffect(!layersOnly));
    return 1;
}
