/*
 * Turns a script's options table into the two tag records in a fixed order. ParseDrawTags fills in
 * defaults, reads the geometry, and goes on to layer options, shadow, border, filters and name
 * only when the caller passes a tags record. The order matters where two fields write the same
 * place: the plain tint fields and the filter list share one slot, and the list is read later.
 * Problems found here come back as error codes, except in GetTableFieldLayer, which raises them in
 * the VM and looks names up in the current output target.
 */
#include "display/render/draw_tags.h"

#include <cmath>
#include <cstring>

#include "base/latin1.h"
#include "display/bgpic/bgpic_record.h"
#include "display/display_list.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_record.h"
#include "display/render/filters.h"
#include "display/graphics/blit_core.h"
#include "display/graphics/draw_tags.h"
#include "display/layers/redraw.h"
#include "display/render/transform_matrix.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_error.h"

namespace {

// Cuts a level to 0..255 and drops the fraction: 127.5 gives 127, 300 gives 255. The negated test
// also sends NaN to 0, which must not reach the integer conversion.
int32_t ClampLevel(double v) {
    if (!(v > 0)) return 0;
    return v >= 255 ? 255 : static_cast<int32_t>(v);
}

bool Finite(double v) { return std::isfinite(v); }

// The geometric fields: steps 3 to 5.
vlErrorCode ParseGeometry(vlVmState *state, int32_t t, int32_t sourceWidth, int32_t sourceHeight,
                          int32_t defaultSmooth, vlDrawTransform *tf, int32_t flags) {
    int32_t found = 0;
    double m[4];
    // An explicit matrix wins: scale, size and rotation are not even read when it is present. Its
    // first and last elements must not be 0.
    if (GetTableFieldMatrix(state, t, "transform", m, &found)) {
        for (double v : m)
            if (!Finite(v)) return ERR_WRONGUSAGE;
        if (m[0] == 0 || m[3] == 0) return ERR_WRONGUSAGE;
        for (int32_t i = 0; i < 4; i++) tf->explicitMatrix[i] = tf->matrix[i] = m[i];
        tf->explicitSet = 1;
    } else {
        int32_t any = 0, scaled = 0;
        // Zero or non-finite scales are refused only when the field is present; negative ones
        // pass.
        if (GetTableFieldFloat(state, t, "scalex", &tf->scaleX, &scaled) && (tf->scaleX == 0 || !Finite(tf->scaleX)))
            return ERR_WRONGUSAGE;
        int32_t scaledY = 0;
        if (GetTableFieldFloat(state, t, "scaley", &tf->scaleY, &scaledY) && (tf->scaleY == 0 || !Finite(tf->scaleY)))
            return ERR_WRONGUSAGE;
        scaled |= scaledY;
        any = scaled;
        // Either scale factor switches off the size fields: with scalex = 2 and width = 100, the
        // width is ignored.
        if (!scaled && !(flags & DRAWTAGS_NOSIZE)) {
            GetTableFieldNumber(state, t, "width", &tf->width, &any);
            GetTableFieldNumber(state, t, "height", &tf->height, &any);
        }
        if (!(flags & DRAWTAGS_NOROTATE)) {
            double rotate = 0;
            if (GetTableFieldFloat(state, t, "rotate", &rotate, &any)) {
                if (!Finite(rotate)) return ERR_WRONGUSAGE;
                // Whole turns are removed and the sign is kept, so -450 becomes -90. A rotation of
                // 720 becomes 0 and therefore does not switch on the smoothing below.
                tf->rotate = std::fmod(rotate, 360.0);
                if ((flags & DRAWTAGS_SMOOTHROTATE) && tf->rotate != 0) tf->smoothScale = defaultSmooth;
            }
        }
        // The matrix is built only when one of the fields was given; otherwise the record keeps
        // the matrix it came in with.
        if (any)
            BuildTransformMatrix(tf, tf->width, tf->height, sourceWidth, sourceHeight, tf->scaleX, tf->scaleY,
                                 tf->rotate);
        else
            tf->explicitSet = 0;
    }
    // Read after the rotation, so a given smoothscale overrides the smoothing that a rotation
    // brought in.
    GetTableFieldNumber(state, t, "smoothscale", &tf->smoothScale, nullptr);
    // The range test is written as a negation so that NaN fails it too.
    if (GetTableFieldFloat(state, t, "anchorx", &tf->anchorX, nullptr) && !(tf->anchorX >= 0 && tf->anchorX <= 1))
        return ERR_WRONGUSAGE;
    if (GetTableFieldFloat(state, t, "anchory", &tf->anchorY, nullptr) && !(tf->anchorY >= 0 && tf->anchorY <= 1))
        return ERR_WRONGUSAGE;
    return 0;
}

// The layer options, transparency and tint: step 6.
void ParseLayerOptions(vlVmState *state, int32_t t, vlDrawTags *tags) {
    GetTableFieldNumber(state, t, "hidden", &tags->hidden, nullptr);
    double level = 0;
    if (GetTableFieldNumberOrPercent(state, t, "transparency", 255, 0, &level, nullptr, nullptr))
        tags->transparency = ClampLevel(level);
    // The plain tint fields write to the slot of the tint filter: colour in intArgs[0], amount in
    // intArgs[1]. An amount of 0 leaves the slot's active flag alone, and the colour is stored
    // whether or not the tint is active.
    vlFilterSlot *tint = &tags->filters[FILTER_TINT];
    if (GetTableFieldNumberOrPercent(state, t, "tint", 255, 0, &level, nullptr, nullptr)) {
        const int32_t amount = ClampLevel(level);
        if (amount > 0) {
            tint->active = 1;
            tint->intArgs[1] = amount;
        }
    }
    GetTableFieldInteger(state, t, "tintcolor", &tint->intArgs[0], nullptr);
}

}  // namespace

// A field that names a layer of the current output target by position or
// by name. 1 when present; a name no layer has raises ERR_FINDLAYER, other
// types ERR_WRONGUSAGE.
int32_t GetTableFieldLayer(vlVmState *state, int32_t table, const char *field, int32_t *out) {
    // The height is kept so that the pushed key or value is gone again on return.
    const int32_t top = VmGetTop(state);
    VmPushString(state, field);
    VmGetTable(state, table);
    const int32_t type = VmType(state, -1);
    if (type == VM_TNIL) {
        VmSetTop(state, top);
        return 0;
    }
    if (type == VM_TNUMBER) {
        *out = VmArgToInt32(VmToNumber(state, -1));
    } else if (type == VM_TSTRING) {
        const char *name = VmToString(state, -1);
        *out = FindLayerByName(gCurrentOutputTarget, name);
        // Position 0 means that no layer has the name. Numbers are passed on without a range
        // check, which is left to the caller.
        if (*out == 0) {
            SetErrorArgString(name);
            RaiseError(state, ERR_FINDLAYER);
        }
    } else {
        RaiseError(state, ERR_WRONGUSAGE);
    }
    VmSetTop(state, top);
    return 1;
}

// The comparison is exact, so a matrix that is off by a rounding error does not count as the
// identity.
int32_t IsIdentityMatrix(const double m[4]) { return m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1; }

vlErrorCode ParseShadowTags(vlVmState *state, int32_t t, vlShadowTags *shadow, int32_t *found) {
    GetTableFieldNumber(state, t, "shadow", &shadow->on, found);
    // With the shadow off the remaining fields are skipped, so bad values in them raise no error
    // and do not set found.
    if (!shadow->on) return 0;
    GetTableFieldInteger(state, t, "shadowcolor", &shadow->colour, found);
    GetTableFieldNumber(state, t, "shadowdir", &shadow->direction, found);
    GetTableFieldNumber(state, t, "shadowsize", &shadow->size, found);
    GetTableFieldFloat(state, t, "shadowradius", &shadow->radius, found);
    GetTableFieldFloat(state, t, "shadowsigma", &shadow->sigma, found);
    // The negated comparisons catch NaN and the Finite tests catch infinity. A size of 0 is
    // allowed, a sigma of 0 is not.
    if (!(shadow->radius >= 1) || shadow->size < 0 || !(shadow->sigma > 0) || !Finite(shadow->radius) ||
        !Finite(shadow->sigma))
        return ERR_WRONGUSAGE;
    return 0;
}

// Unlike the shadow reader, this one reads colour and size even when the border is off, so they
// can set found on their own. The size is checked only when the border is on.
vlErrorCode ParseBorderTags(vlVmState *state, int32_t t, int32_t withEdgeNames, vlBorderTags *border,
                            int32_t *found) {
    GetTableFieldNumber(state, t, "border", &border->on, found);
    GetTableFieldInteger(state, t, "bordercolor", &border->colour, found);
    GetTableFieldNumber(state, t, "bordersize", &border->size, found);
    if (withEdgeNames) {
        GetTableFieldInteger(state, t, "edgecolor", &border->colour, found);
        GetTableFieldNumber(state, t, "edgesize", &border->size, found);
        GetTableFieldNumber(state, t, "outlinethickness", &border->size, found);
    }
    if (border->on && border->size <= 0) return ERR_WRONGUSAGE;
    return 0;
}

vlErrorCode ParseDrawTags(vlVmState *state, int32_t index, int32_t sourceWidth, int32_t sourceHeight,
                          int32_t defaultWidth, int32_t defaultHeight, int32_t defaultSmooth, vlDrawTransform *tf,
                          vlDrawTags *tags, int32_t flags) {
    // Without this flag the caller must pass records that are already filled, since absent fields
    // keep their values.
    if (flags & DRAWTAGS_DEFAULTS) {
        *tf = gDrawTransformDefault;
        if (tags) *tags = gDrawTagsDefault;
        tf->width = defaultWidth;
        tf->height = defaultHeight;
        // With DRAWTAGS_SMOOTHROTATE the smoothing stays at the library default here, and
        // ParseGeometry sets it once a rotation other than 0 is read.
        if (!(flags & DRAWTAGS_SMOOTHROTATE)) tf->smoothScale = defaultSmooth;
    }
    // No options table at this place is not an error: the call succeeds with the records as they
    // stand.
    if (VmGetTop(state) != index) return 0;
    if (VmType(state, index) != VM_TTABLE) {
        if (!(flags & DRAWTAGS_NEEDTABLE)) return 0;
        SetErrorArgNumber(index);
        return ERR_TABEXPECTED;
    }
    vlErrorCode e = ParseGeometry(state, index, sourceWidth, sourceHeight, defaultSmooth, tf, flags);
    if (e != 0 || !tags) return e;

    ParseLayerOptions(state, index, tags);
    int32_t position = 0;
    if (GetTableFieldLayer(state, index, "insertpos", &position)) {
        if (position < 0) return ERR_INVINSERT;
        // Positions past the end mean one above the topmost layer: with 3 layers, 9 becomes 4.
        const int32_t top = CountLayers(gCurrentOutputTarget) + 1;
        tags->insertPos = position > top ? top : position;
    }
    if ((e = ParseShadowTags(state, index, &tags->shadow, nullptr))) return e;
    if ((e = ParseBorderTags(state, index, 0, &tags->border, nullptr))) return e;
    // The return value only tells whether a list was read, so the error has to be taken from e.
    ParseFilters(state, index, tags->filters, nullptr, &e);
    if (e != 0) return e;
    // Computed after all the readers, as each can change its inputs. The insert position and the
    // name do not count as options.
    tags->anyOption = tags->hidden || tags->transparency || AnyFilterActive(tags->filters) || tags->shadow.on ||
                      tags->border.on;

    char *name = nullptr;
    size_t length = 0;
    int32_t found = 0;
    const int32_t copied = GetTableFieldFileName(state, index, "name", 0, nullptr, &name, &length, &found);
    if (copied) {
        // The name is checked before it is copied, because the copy includes the closing zero: 255
        // characters fit into the 256 bytes, 256 do not. An empty name is refused.
        e = length == 0 ? ERR_WRONGUSAGE : length >= VL_LAYER_NAME_SIZE ? ERR_NAMETOOLONG : 0;
        if (e == 0) std::memcpy(tags->name, name, length + 1);
        // The string belongs to this function and is freed on the error path as well.
        FreeMemory(name);
    }
    return e;
}
