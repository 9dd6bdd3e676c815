// The gradient fields of option tables (picture fills, display backfill).
#include "display/bgpic/bgpic_pictures.h"
#include "imaging/gradient_record.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/vm/vm_aux.h"

namespace {

// Reads one entry of the colour list at the top of the stack: 1 and the
// number, 0 for nil, -1 for another type.
int32_t ListNumber(vlVmState *state, int32_t list, int32_t index, double *out) {
    // Pushes the entry, so each path below must reach the one pop at the end.
    VmRawGetIndex(state, list, index);
    int32_t kind = VmType(state, -1);
    int32_t result = -1;
    if (kind == VM_TNIL) result = 0;
    else if (VmIsNumber(state, -1)) {
        *out = VmToNumber(state, -1);
        result = 1;
    }
    // Removes the pushed entry, which leaves the list on top again for the next read.
    VmSetTop(state, -2);
    return result;
}

// The list starts at index 0 and holds pairs: the colour at 2k, its position at 2k + 1. A list of
// red, 0, blue, 1 is read as stops 0 and 1; index 4 is nil and ends it with a count of 2.
vlErrorCode ReadStops(vlVmState *state, int32_t list, vlGradient *g, const char *name) {
    int32_t count = 0;
    for (int32_t k = 0;; k++) {
        double colour = 0, position = 0;
        int32_t got = ListNumber(state, list, 2 * k, &colour);
        // Nil is tested before the limit, so a list with exactly VL_GRADIENT_MAX_STOPS stops is
        // accepted and one more is an error.
        if (got == 0) break;
        if (k >= VL_GRADIENT_MAX_STOPS) return ERR_INTERNAL;
        if (got < 0) return SetErrorArgString(name), ERR_NUMTABLEARG;
        got = ListNumber(state, list, 2 * k + 1, &position);
        // A colour without its position is an error, not the end of the list.
        if (got == 0) return ERR_MISSINGPARAMTR;
        if (got < 0) return SetErrorArgString(name), ERR_NUMTABLEARG;
        // Written as a negated range so that a NaN, which fails both comparisons, is refused too.
        if (!(position >= 0.0 && position <= 1.0)) return ERR_WRONGUSAGE;
        g->stops[k].colour = VmArgToInt32(colour);
        g->stops[k].position = position;
        count = k + 1;
    }
    g->stopCount = count;
    // One stop gives no transition and is refused. An empty list is accepted with a count of 0.
    return count == 1 ? ERR_WRONGUSAGE : 0;
}

}  // namespace

// The field names are parameters because the gradient commands use short names and picture fills
// use names that begin with "gradient". The table index must count from the bottom of the stack,
// as the push below would shift a relative one.
vlErrorCode ParseGradientColors(vlVmState *state, int32_t table, vlGradient *g, const char *centreX,
                                const char *centreY, const char *balance, const char *border,
                                const char *colours) {
    // For other types these four fields are ignored, even when they are out of range.
    if (g->type == GRADIENT_RADIAL || g->type == GRADIENT_CONICAL) {
        double *targets[4] = {&g->centreX, &g->centreY, &g->balance, &g->border};
        const char *names[4] = {centreX, centreY, balance, border};
        for (int32_t i = 0; i < 4; i++) {
            double v = 0;
            int32_t found = 0;
            GetTableFieldFloat(state, table, names[i], &v, &found);
            // A missing field keeps the value the caller's InitGradient left.
            if (!found) continue;
            if (!(v >= 0.0 && v <= 1.0)) return ERR_WRONGUSAGE;
            *targets[i] = v;
        }
    }
    // The height is saved so that one reset below clears the stack on success and on error alike.
    const int32_t top = VmGetTop(state);
    VmPushString(state, colours);
    VmGetTable(state, table);
    vlErrorCode e = 0;
    if (VmType(state, -1) != VM_TNIL) {
        if (VmType(state, -1) != VM_TTABLE) {
            SetErrorArgString(colours);
            e = ERR_TABEXPECTED2;
        } else {
            e = ReadStops(state, VmGetTop(state), g, colours);
        }
    }
    VmSetTop(state, top);
    return e;
}

// Starts from a cleared record, then overwrites what the table contains. The style is taken as it
// stands, without the change of 0 and 1 to linear that ParseGradientArgs makes. It must be set
// before ParseGradientColors, which chooses its fields by it.
vlErrorCode ParseGradientFields(vlVmState *state, int32_t table, vlGradient *g) {
    *g = vlGradient{};
    InitGradient(g);
    int32_t v = 0, found = 0;
    if (GetTableFieldInteger(state, table, "gradientstyle", &v, &found)) g->type = v;
    if (GetTableFieldInteger(state, table, "gradientstartcolor", &v, &found)) g->startColour = v;
    if (GetTableFieldInteger(state, table, "gradientendcolor", &v, &found)) g->endColour = v;
    if (GetTableFieldNumber(state, table, "gradientangle", &v, &found)) g->angle = v;
    return ParseGradientColors(state, table, g, "gradientcenterx", "gradientcentery", "gradientbalance",
                               "gradientborder", "gradientcolors");
}
