/*
 * Reads the filter list of an options table into a fixed array of slots, one per filter, and later
 * runs the active slots on a picture. The table kFilters ties both halves together: its row number
 * is the filter number, and its kinds string says how many arguments there are and where
 * StoreArgument puts them. RunFilter relies on that same placing when it passes arguments to the
 * imaging functions. Because there is one slot per filter, a filter runs at most once per picture,
 * and its priority, not its place in the list, decides when.
 */
#include "display/render/filters.h"

#include <cmath>
#include <cstdio>

#include "imaging/bitmap.h"
#include "imaging/ops/filters.h"
#include "imaging/ops/geometry.h"
#include "imaging/ops/tone.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/vm/vm_aux.h"
#include "base/latin1.h"

namespace {

// Argument kinds: 'I' integer, 'L' level (a number or a percentage of 255),
// 'F' floating. Integer and level values fill intArgs in order, floating
// ones floatArgs.
struct vlFilterInfo {
    // Matched by FindFilter without regard to case.
    const char *name;
    // One letter per argument, so the length is also the argument count.
    const char *kinds;
    // In argument order, integers and floats mixed, as StoreArgument expects them.
    double defaults[5];
};

// The order of the rows must match the FILTER_ constants, since a row number is used as slot index
// and as the case in RunFilter. An argument list may hold at most five entries, with no more than
// four integers or levels and four floats.
const vlFilterInfo kFilters[VL_FILTER_COUNT] = {
    {"blur", "F", {5}},
    {"charcoal", "F", {2}},
    {"contrast", "II", {1, 1}},
    {"edge", "F", {5}},
    {"emboss", "F", {5}},
    {"gamma", "FFF", {1, 1, 1}},
    {"grayscale", "", {}},
    {"invert", "", {}},
    {"modulate", "FFF", {100, 100, 100}},
    {"monochrome", "I", {1}},
    {"oilpaint", "F", {2}},
    {"pixelate", "I", {10}},
    {"sepiatone", "L", {204}},
    {"sharpen", "F", {5}},
    {"solarize", "L", {128}},
    {"swirl", "I", {180}},
    {"tint", "IL", {0xFFFFFF, 128}},
    {"waterripple", "IIIFF", {32, 1, 0, 0.5, 0.5}},
    {"xflip", "", {}},
    {"yflip", "", {}},
};

// The negated test sends NaN to 0 before the integer conversion.
int32_t ClampByte(double v) {
    if (!(v > 0)) return 0;
    return v >= 255 ? 255 : static_cast<int32_t>(v);
}

// Stores argument `n` of the filter's list (its kind decides where).
void StoreArgument(vlFilterSlot *slot, int32_t filter, int32_t n, double value) {
    // The place is found by counting the earlier arguments of the same sort; levels count as
    // integers. For waterripple, "IIIFF", argument 3 has three integers and no float before it, so
    // it goes to floatArgs[0].
    const char *kinds = kFilters[filter].kinds;
    int32_t ints = 0, floats = 0;
    for (int32_t i = 0; i < n; i++) (kinds[i] == 'F' ? floats : ints)++;
    // Beyond the float range the conversion is undefined: clamped first.
    constexpr double kFloatMax = 3.4028234663852886e38;
    if (kinds[n] == 'F')
        slot->floatArgs[floats] = static_cast<float>(value > kFloatMax ? kFloatMax : value < -kFloatMax ? -kFloatMax : value);
    else slot->intArgs[ints] = VmArgToInt32(value);
}

// The filter number of a name, compared without regard to case; -1 when none.
int32_t FindFilter(const char *name) {
    for (int32_t i = 0; i < VL_FILTER_COUNT; i++)
        if (CompareNoCase(name, kFilters[i].name) == 0) return i;
    return -1;
}

// The text is handed over before the stack is cut, because it may be a string that still lives on
// that stack.
vlErrorCode Fail(vlVmState *state, int32_t top, vlErrorCode error, const char *text) {
    SetErrorArgString(text);
    VmSetTop(state, top);
    return error;
}

// Reads one element of the list (the table at `element`). 0 or an error.
vlErrorCode ParseFilterElement(vlVmState *state, int32_t element, int32_t position, vlFilterSlot *slots) {
    const int32_t top = VmGetTop(state);
    VmPushString(state, "name");
    VmGetTable(state, element);
    const int32_t nameType = VmType(state, -1);
    if (nameType == VM_TNIL) {
        // An entry without a name is reported by its position in the list, which counts from 0.
        char text[16];
        std::snprintf(text, sizeof text, "%d", position);
        return Fail(state, top, ERR_NOFILTERNAME, text);
    }
    if (nameType != VM_TSTRING) return Fail(state, top, ERR_STRTABLEARG, "name");
    const int32_t filter = FindFilter(VmToString(state, -1));
    if (filter < 0) return Fail(state, top, ERR_UNKNOWNFILTER, VmToString(state, -1));
    VmSetTop(state, top);

    vlFilterSlot *slot = &slots[filter];
    int32_t disable = 0;
    // Disabling leaves priority and arguments as they are and skips the rest of the entry, so its
    // arguments are not checked. It also turns off a filter that was activated earlier, such as a
    // tint from the plain tint field.
    if (GetTableFieldNumber(state, element, "disable", &disable, nullptr) && disable != 0) {
        slot->active = 0;
        return 0;
    }
    slot->active = 1;
    int32_t priority = 0;
    GetTableFieldNumber(state, element, "priority", &priority, nullptr);
    // The slot holds the priority in one byte; without the limit 300 would wrap to 44 instead of
    // becoming 255.
    slot->priority = static_cast<uint8_t>(priority < 0 ? 0 : priority > 255 ? 255 : priority);

    // Defaults go in first so that a short argument list works: a tint with only a colour keeps
    // the amount 128. They also wipe what an earlier entry for the same filter stored, so the last
    // entry counts.
    SetFilterDefaults(slot, filter);
    VmPushString(state, "args");
    VmGetTable(state, element);
    const int32_t args = VmGetTop(state);
    const int32_t argsType = VmType(state, args);
    if (argsType == VM_TNIL) {
        VmSetTop(state, top);
        return 0;
    }
    if (argsType != VM_TTABLE) return Fail(state, top, ERR_TABEXPECTED2, "args");
    const char *kinds = kFilters[filter].kinds;
    // Runs over the declared arguments only, so surplus ones are ignored. Script arrays are read
    // from index 0.
    for (int32_t n = 0; kinds[n] != 0; n++) {
        VmRawGetIndex(state, args, n);
        const int32_t type = VmType(state, -1);
        // The first gap ends the list; the arguments after it keep their defaults.
        if (type == VM_TNIL) break;
        double value;
        // Strings are accepted for levels only, where they can be percentages of 255.
        if (type == VM_TNUMBER) value = VmToNumber(state, -1);
        else if (type == VM_TSTRING && kinds[n] == 'L') value = GetArgNumberOrPercent(state, VmGetTop(state), 255, 0, nullptr);
        else return Fail(state, top, ERR_NUMTABLEARG, "args");
        StoreArgument(slot, filter, n, value);
        // Removes the value just read, so the stack does not grow with the number of arguments.
        VmSetTop(state, -2);
    }
    VmSetTop(state, top);
    return 0;
}

}  // namespace

// An unknown number gives an empty string, so a loop over the kinds simply does not run.
const char *FilterArgKinds(int32_t filter) {
    return filter >= 0 && filter < VL_FILTER_COUNT ? kFilters[filter].kinds : "";
}

// Unlike FilterArgKinds, this returns null for an unknown number, which callers must test for.
const char *FilterName(int32_t filter) {
    return filter >= 0 && filter < VL_FILTER_COUNT ? kFilters[filter].name : nullptr;
}

// Clears all the argument places before filling the ones this filter uses, so nothing is left over
// from earlier values. The active flag and the priority are not touched. The filter number must be
// valid, as it is not checked.
void SetFilterDefaults(vlFilterSlot *slot, int32_t filter) {
    for (int32_t i = 0; i < 4; i++) {
        slot->intArgs[i] = 0;
        slot->floatArgs[i] = 0;
    }
    for (int32_t n = 0; kFilters[filter].kinds[n] != 0; n++) StoreArgument(slot, filter, n, kFilters[filter].defaults[n]);
}

// These are the filters that rearrange pixels, and the same five to which RunFilter passes the
// mask, so that the mask follows the picture.
int32_t IsGeometricFilter(int32_t filter) {
    return filter == FILTER_PIXELATE || filter == FILTER_SWIRL || filter == FILTER_WATERRIPPLE ||
           filter == FILTER_XFLIP || filter == FILTER_YFLIP;
}

// Returns 1 only when a list was read to its end. A result of 0 means either no list or a failure,
// so the caller has to look at error. After a failure the slots of the entries before it stay
// changed. An empty list counts as given.
int32_t ParseFilters(vlVmState *state, int32_t table, vlFilterSlot *slots, int32_t *anyGiven, vlErrorCode *error) {
    *error = 0;
    const int32_t top = VmGetTop(state);
    VmPushString(state, "filters");
    VmGetTable(state, table);
    const int32_t list = VmGetTop(state);
    const int32_t type = VmType(state, list);
    if (type == VM_TNIL) {
        VmSetTop(state, top);
        return 0;
    }
    if (type != VM_TTABLE) {
        *error = Fail(state, top, ERR_TABEXPECTED2, "filters");
        return 0;
    }
    for (int32_t i = 0;; i++) {
        VmRawGetIndex(state, list, i);
        const int32_t elementType = VmType(state, -1);
        // The list ends at the first missing index.
        if (elementType == VM_TNIL) break;
        if (elementType != VM_TTABLE) {
            *error = Fail(state, top, ERR_TABEXPECTED2, "filters");
            return 0;
        }
        const vlErrorCode e = ParseFilterElement(state, VmGetTop(state), i, slots);
        if (e != 0) {
            *error = e;
            VmSetTop(state, top);
            return 0;
        }
        VmSetTop(state, -2);
    }
    VmSetTop(state, top);
    if (anyGiven) *anyGiven = 1;
    return 1;
}

int32_t AnyFilterActive(const vlFilterSlot *slots) {
    for (int32_t i = 0; i < VL_FILTER_COUNT; i++)
        if (slots[i].active) return 1;
    return 0;
}

namespace {

// Translates a slot's stored arguments into the call for one filter. Unknown numbers do nothing
// and return 0.
vlErrorCode RunFilter(int32_t filter, const vlFilterSlot *s, vlBitMap *bitmap, vlMask *mask, vlAlphaChannel *alpha,
                      int32_t width, int32_t height) {
    const double f0 = s->floatArgs[0];
    switch (filter) {
    // The second parameter follows from the first: the default of 5 gives about 1.67.
    case FILTER_BLUR: return ConvolveBitMap('b', bitmap, alpha, width, height, f0, f0 / 3, nullptr);
    case FILTER_CHARCOAL: return CharcoalBitMap(bitmap, alpha, width, height, f0, 1.0);
    case FILTER_CONTRAST: return ContrastBitMap(bitmap, width, height, s->intArgs[0], s->intArgs[1], nullptr);
    case FILTER_EDGE: return ConvolveBitMap('g', bitmap, alpha, width, height, f0, 0.0, nullptr);
    case FILTER_EMBOSS: return ConvolveBitMap('e', bitmap, alpha, width, height, f0, 1.0, nullptr);
    case FILTER_GAMMA: return GammaBitMap(bitmap, width, height, f0, s->floatArgs[1], s->floatArgs[2]);
    case FILTER_GRAYSCALE: return GrayBitMap(bitmap, width, height, 0, nullptr);
    case FILTER_INVERT: return InvertBitMap(bitmap, width, height, nullptr);
    case FILTER_MODULATE:
        // The arguments are percentages, the function takes factors: 150 becomes 1.5 and the
        // default 100 becomes 1.
        return ModulateBitMap(bitmap, width, height, f0 / 100, s->floatArgs[1] / 100.0, s->floatArgs[2] / 100.0);
    case FILTER_MONOCHROME: return MonochromeBitMap(bitmap, width, height, s->intArgs[0]);
    case FILTER_OILPAINT: return OilPaintBitMap(bitmap, width, height, f0);
    case FILTER_PIXELATE: return PixelateBitMap(bitmap, mask, alpha, width, height, s->intArgs[0]);
    case FILTER_SEPIATONE: return SepiaBitMap(bitmap, width, height, s->intArgs[0]);
    case FILTER_SHARPEN: return ConvolveBitMap('s', bitmap, alpha, width, height, f0, 1.0, nullptr);
    case FILTER_SOLARIZE: return SolarizeBitMap(bitmap, width, height, s->intArgs[0]);
    case FILTER_SWIRL: return SwirlBitMap(bitmap, mask, alpha, width, height, s->intArgs[0]);
    case FILTER_TINT:
        // The colour is cut to its low 24 bits and the amount limited here, because script
        // arguments are stored without a range check.
        return TintBitMap(bitmap, 0, 0, width, height, static_cast<uint32_t>(s->intArgs[0]) & 0xFFFFFF,
                          ClampByte(s->intArgs[1]));
    case FILTER_WATERRIPPLE:
        return WaterRippleBitMap(bitmap, mask, alpha, width, height, s->intArgs[0], s->intArgs[1], s->intArgs[2],
                                 f0, s->floatArgs[1]);
    case FILTER_XFLIP: return FlipBitMap(bitmap, mask, alpha, width, height, 1);
    case FILTER_YFLIP: return FlipBitMap(bitmap, mask, alpha, width, height, 0);
    default: return 0;
    }
}

}  // namespace

// Runs the active filters from the highest priority to the lowest; equal priorities run in slot
// order, not in the order of the script's list. With swirl at 10 and blur at 0, swirl runs at
// level 10 and blur sees its result. The first error ends the run, and the changes of the filters
// before it remain in the picture.
vlErrorCode ApplyFilters(const vlFilterSlot *slots, vlBitMap *bitmap, vlMask *mask, vlAlphaChannel *alpha,
                         int32_t width, int32_t height, int32_t geometricOnly) {
    bool done[VL_FILTER_COUNT] = {};
    for (int32_t level = 255; level >= 0; level--) {
        for (int32_t i = 0; i < VL_FILTER_COUNT; i++) {
            if (done[i] || !slots[i].active || slots[i].priority < level) continue;
            // Needed because a slot passes the priority test again at all the lower levels and
            // would otherwise run once for each of them.
            done[i] = true;
            if (geometricOnly && !IsGeometricFilter(i)) continue;
            const vlErrorCode e = RunFilter(i, &slots[i], bitmap, mask, alpha, width, height);
            if (e != 0) return e;
        }
    }
    return 0;
}
