// The vectorgraphics library: registration, command table, constants and
// the path-building commands.
#include "draw/vector/vector_library.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "draw/vector/path_record.h"
#include "draw/vector/path_render.h"
#include "libs/library_registration.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/object_data.h"
#include "runtime/core/object_registry.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_aux.h"

namespace {

// Records one path command: the path comes from argument 1 and exactly count numbers must follow
// it. A relative value of 0 or 1 goes in front of the numbers as an integer, while -1 leaves it
// out, as for the commands that take no coordinates. RelLineTo with 10 and 5 therefore records 1,
// 10.0, 5.0 under PATH_LINE.
int32_t AppendNumbers(vlVmState *state, int32_t count, int32_t opcode, int32_t relative) {
    CheckArgCount(state, count + 1, count + 1);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    // Seven slots just fit the longest caller, a curve with its relative flag and six coordinates;
    // a command with more numbers needs a larger array.
    vlPathArg args[7];
    int32_t n = 0;
    if (relative >= 0) args[n++] = PathInt(relative);
    for (int32_t i = 0; i < count; i++) args[n++] = PathReal(GetArgNumber(state, 2 + i));
    return PathAppend(&ref, opcode, args, n);
}

int32_t CmdMoveTo(vlVmState *s) { return AppendNumbers(s, 2, PATH_MOVE, 0); }
int32_t CmdLineTo(vlVmState *s) { return AppendNumbers(s, 2, PATH_LINE, 0); }
int32_t CmdCurveTo(vlVmState *s) { return AppendNumbers(s, 6, PATH_CURVE, 0); }
int32_t CmdRelMoveTo(vlVmState *s) { return AppendNumbers(s, 2, PATH_MOVE, 1); }
int32_t CmdRelLineTo(vlVmState *s) { return AppendNumbers(s, 2, PATH_LINE, 1); }
int32_t CmdRelCurveTo(vlVmState *s) { return AppendNumbers(s, 6, PATH_CURVE, 1); }
int32_t CmdStartSubPath(vlVmState *s) { return AppendNumbers(s, 0, PATH_NEWSUBPATH, -1); }
int32_t CmdClosePath(vlVmState *s) { return AppendNumbers(s, 0, PATH_CLOSE, -1); }

// Takes the path itself from argument 1, so a caller must be a command that has its path there.
// Circles and ellipses come through here too, recorded as arcs from 0 to 360, so they need no
// opcode of their own.
int32_t AppendArc(vlVmState *state, double x, double y, double rx, double ry, double start, double end,
                  int32_t clockwise) {
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    const vlPathArg args[7] = {PathReal(x),     PathReal(y),   PathReal(rx),       PathReal(ry),
                               PathReal(start), PathReal(end), PathInt(clockwise)};
    return PathAppend(&ref, PATH_ARC, args, 7);
}

int32_t CmdAddArcToPath(vlVmState *state) {
    CheckArgCount(state, 7, 8);
    const double x = GetArgNumber(state, 2), y = GetArgNumber(state, 3);
    const double rx = GetArgNumber(state, 4), ry = GetArgNumber(state, 5);
    const double start = GetArgNumber(state, 6), end = GetArgNumber(state, 7);
    // Without argument 8 the arc gets direction 1, the same one that circles and ellipses use.
    return AppendArc(state, x, y, rx, ry, start, end, GetArgIntegerOpt(state, 8, 1));
}

int32_t CmdAddCircleToPath(vlVmState *state) {
    CheckArgCount(state, 4, 4);
    const double x = GetArgNumber(state, 2), y = GetArgNumber(state, 3), r = GetArgNumber(state, 4);
    return AppendArc(state, x, y, r, r, 0, 360, 1);
}

int32_t CmdAddEllipseToPath(vlVmState *state) {
    CheckArgCount(state, 5, 5);
    const double x = GetArgNumber(state, 2), y = GetArgNumber(state, 3);
    const double rx = GetArgNumber(state, 4), ry = GetArgNumber(state, 5);
    return AppendArc(state, x, y, rx, ry, 0, 360, 1);
}

int32_t CmdAddBoxToPath(vlVmState *state) {
    CheckArgCount(state, 5, 6);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    const double x = GetArgNumber(state, 2), y = GetArgNumber(state, 3);
    const double w = GetArgNumber(state, 4), h = GetArgNumber(state, 5);
    int32_t corners[4] = {0, 0, 0, 0};
    if (VmGetTop(state) >= 6) {
        CheckArgTable(state, 6);
        int32_t level = 0, found = 0;
        GetTableFieldInteger(state, 6, "roundlevel", &level, &found);
        // The common level goes in first so that the single corner fields read next can override
        // it: roundlevel 20 with cornerb 50 gives 20, 50, 20, 20. Without a table all corners stay
        // 0.
        if (found) std::fill(corners, corners + 4, level);
        const char *names[4] = {"cornera", "cornerb", "cornerc", "cornerd"};
        for (int32_t i = 0; i < 4; i++) GetTableFieldInteger(state, 6, names[i], &corners[i], &found);
    }
    vlPathArg args[8] = {PathReal(x), PathReal(y), PathReal(w), PathReal(h)};
    // Levels outside 0 to 100 are pulled to the nearer end instead of being refused, so 130 is
    // recorded as 100 and -5 as 0.
    for (int32_t i = 0; i < 4; i++) args[4 + i] = PathInt(std::clamp(corners[i], 0, 100));
    return PathAppend(&ref, PATH_BOX, args, 8);
}

// With a number the new path takes that id and nothing is returned; with nil the path is known by
// its handle, which goes back to the script as the one result.
int32_t CmdStartPath(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    int32_t isNil = 0;
    const int32_t id = GetArgNumberOrNil(state, 1, &isNil);
    vlObjectRef ref{isNil ? 0 : id, isNil ? reinterpret_cast<void *>(1) : nullptr};
    // A path that already has this id is replaced, so it must go before NewPath adds the new one.
    if (!isNil) FreePathById(state, &ref);
    vlPath *p = nullptr;
    const vlErrorCode e = NewPath(&ref, &p);
    if (e) return e;
    if (!isNil) return 0;
    VmPushLightUserdata(state, p);
    return 1;
}

// The path of a command's only argument.
vlErrorCode OnlyPathArg(vlVmState *state, vlPath **p) {
    CheckArgCount(state, 1, 1);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    return FindPath(&ref, p);
}

int32_t CmdFreePath(vlVmState *state) {
    vlPath *p = nullptr;
    const vlErrorCode e = OnlyPathArg(state, &p);
    if (e) return e;
    FreePath(state, p);
    return 0;
}

int32_t CmdClearPath(vlVmState *state) {
    vlPath *p = nullptr;
    const vlErrorCode e = OnlyPathArg(state, &p);
    if (e) return e;
    // Only the recorded commands go; the path object keeps its id and object data and can be
    // filled again. The three fields change together, because a null buffer is what marks the path
    // as empty.
    std::free(p->buffer);
    p->buffer = nullptr;
    p->capacity = 0;
    p->used = 0;
    return 0;
}

int32_t CmdIsPathEmpty(vlVmState *state) {
    vlPath *p = nullptr;
    const vlErrorCode e = OnlyPathArg(state, &p);
    if (e) return e;
    VmPushNumber(state, p->buffer ? 0 : 1);
    return 1;
}

// Both halves of the copy, the command buffer and the object data, are made before the new path
// exists, so running out of memory there leaves no half-filled path behind. As in StartPath, a nil
// id means that the handle is returned.
int32_t CmdCopyPath(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    const vlObjectRef source = GetArgObjectRef(state, 1);
    int32_t isNil = 0;
    const int32_t id = GetArgNumberOrNil(state, 2, &isNil);
    vlPath *s = nullptr;
    vlErrorCode e = FindPath(&source, &s);
    if (e) return e;
    vlObjectRef ref{isNil ? 0 : id, isNil ? reinterpret_cast<void *>(1) : nullptr};
    if (!isNil) {
        // Copying an id onto itself is refused before anything is freed, since freeing the target
        // would destroy the source.
        if (source.handle == nullptr && source.id == id) return ERR_WRONGUSAGE;
        FreePathById(state, &ref);
        // The source is looked up again because the path just freed may have been the source
        // itself, named by handle while holding the target id. The earlier pointer must not be
        // used past this point.
        e = FindPath(&source, &s);
        if (e) return e;
    }
    uint8_t *buffer = nullptr;
    if (s->buffer) {
        // The whole capacity is copied, not just the used bytes, so the copy can take over both
        // counts unchanged.
        buffer = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(s->capacity)));
        if (!buffer) return ERR_MEM;
        std::memcpy(buffer, s->buffer, static_cast<size_t>(s->capacity));
    }
    vlObjectData *data = nullptr;
    if (s->header.objectData && (e = CopyObjectDataList(state, s->header.objectData, &data))) {
        std::free(buffer);
        return e;
    }
    vlPath *d = nullptr;
    e = NewPath(&ref, &d);
    // Neither half belongs to a path yet, so both have to be released here; after the assignments
    // below the new path owns them.
    if (e) {
        std::free(buffer);
        FreeObjectDataList(state, &data);
        return e;
    }
    d->buffer = buffer;
    d->capacity = buffer ? s->capacity : 0;
    d->used = buffer ? s->used : 0;
    d->header.objectData = data;
    if (!isNil) return 0;
    VmPushLightUserdata(state, d);
    return 1;
}

int32_t CmdAppendPath(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    const vlObjectRef dref = GetArgObjectRef(state, 1), sref = GetArgObjectRef(state, 2);
    vlPath *d = nullptr, *s = nullptr;
    vlErrorCode e = FindPath(&dref, &d);
    if (!e) e = FindPath(&sref, &s);
    if (e) return e;
    // The resolved pointers are compared, not the references, so a path named once by id and once
    // by handle is still recognised as the same one.
    if (d == s) return ERR_WRONGUSAGE;
    return AppendPathBytes(d, s);
}

// Shared by the three setters below. The field lies in the global gPathStyle, so the value belongs
// to no single path and stays until it is set again or the library is registered.
int32_t StoreStyle(vlVmState *state, int32_t *field) {
    CheckArgCount(state, 1, 1);
    *field = GetArgInteger(state, 1);
    return 0;
}
int32_t CmdSetLineJoin(vlVmState *s) { return StoreStyle(s, &gPathStyle.lineJoin); }
int32_t CmdSetLineCap(vlVmState *s) { return StoreStyle(s, &gPathStyle.lineCap); }
int32_t CmdSetFillRule(vlVmState *s) { return StoreStyle(s, &gPathStyle.fillRule); }

// Argument 1 is the offset and the rest are the dash lengths. SetDash with 5, 10, 4 stores the
// lengths 10 and 4, a dashCount of 2 and an offset of 5. The old pattern is dropped first, so a
// call that stores no new one leaves dashes off.
int32_t CmdSetDash(vlVmState *state) {
    CheckArgCount(state, 2, 0x7FFFFFFF);
    const int32_t count = VmGetTop(state);
    std::free(gPathStyle.dashes);
    gPathStyle.dashes = nullptr;
    gPathStyle.dashCount = 0;
    gPathStyle.dashOffset = 0;
    // A first length that is negative or not a number is the way to switch dashes off, and counts
    // as success.
    if (VmType(state, 2) != VM_TNUMBER || VmToNumber(state, 2) < 0) return 0;
    const double offset = GetArgNumber(state, 1);
    auto *dashes = static_cast<double *>(std::malloc(sizeof(double) * static_cast<size_t>(count - 1)));
    if (!dashes) return ERR_MEM;
    for (int32_t i = 2; i <= count; i++) dashes[i - 2] = GetArgNumber(state, i);
    gPathStyle.dashes = dashes;
    gPathStyle.dashCount = count - 1;
    gPathStyle.dashOffset = offset;
    return 0;
}

const vlVmCommand kVectorCommands[] = {
    {"MoveTo", CmdMoveTo},
    {"LineTo", CmdLineTo},
    {"CurveTo", CmdCurveTo},
    {"RelMoveTo", CmdRelMoveTo},
    {"RelLineTo", CmdRelLineTo},
    {"RelCurveTo", CmdRelCurveTo},
    {"DrawPath", CmdDrawPath},
    {"StartPath", CmdStartPath},
    {"StartSubPath", CmdStartSubPath},
    {"ClosePath", CmdClosePath},
    {"AddArcToPath", CmdAddArcToPath},
    {"AddCircleToPath", CmdAddCircleToPath},
    {"AddEllipseToPath", CmdAddEllipseToPath},
    {"AddBoxToPath", CmdAddBoxToPath},
    {"SetLineJoin", CmdSetLineJoin},
    {"SetLineCap", CmdSetLineCap},
    {"SetDash", CmdSetDash},
    {"SetFillRule", CmdSetFillRule},
    {"FreePath", CmdFreePath},
    {"ClearPath", CmdClearPath},
    {"IsPathEmpty", CmdIsPathEmpty},
    {"GetCurrentPoint", CmdGetCurrentPoint},
    {"GetPathExtents", CmdGetPathExtents},
    {"CopyPath", CmdCopyPath},
    {"AppendPath", CmdAppendPath},
    {"AddTextToPath", CmdAddTextToPath},
    {"TranslatePath", CmdTranslatePath},
    {"NormalizePath", CmdNormalizePath},
    {"ForcePathUse", CmdForcePathUse},
    {nullptr, nullptr},
};
// The count includes the closing null row, so gVectorLibraryRows has one entry for each row of the
// command table, terminator included.
constexpr int32_t kVectorCommandCount = sizeof kVectorCommands / sizeof kVectorCommands[0];
vlCommandEntry gVectorLibraryRows[kVectorCommandCount];

// The numbers are what scripts pass to SetLineJoin, SetLineCap and SetFillRule, which store them
// as they are. Each group starts at 0, the value that registration sets.
const vlLibraryConstant kVectorConstants[] = {
    {"JOINMITER", nullptr, 0},       {"JOINROUND", nullptr, 1},      {"JOINBEVEL", nullptr, 2},
    {"CAPBUTT", nullptr, 0},         {"CAPROUND", nullptr, 1},       {"CAPSQUARE", nullptr, 2},
    {"FILLRULEWINDING", nullptr, 0}, {"FILLRULEEVENODD", nullptr, 1}, {nullptr, nullptr, 0},
};

}  // namespace

vlErrorCode RegisterVectorGraphicsLibrary(vlVmState *state) {
    gPathStyle.lineJoin = 0;
    gPathStyle.lineCap = 0;
    gPathStyle.fillRule = 0;
    // The constants and the path list follow only once the commands are in, so an error here
    // leaves both unregistered.
    const vlErrorCode e = RegisterLibraryCommands(state, "vectorgraphics", kVectorCommands, gVectorLibraryRows);
    if (e) return e;
    RegisterLibraryConstants(state, kVectorConstants);
    // The list is handed over as a list of object headers, which relies on the header being the
    // first member of vlPath.
    return RegisterObjectList(reinterpret_cast<vlObjectHeader **>(&gPathList));
}
