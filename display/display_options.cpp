// The option table of CreateDisplay and SetDisplayAttributes.
#include <cstring>

#include "display/bgpic/bgpic_pictures.h"
#include "display/bgpic/bgpic_record.h"
#include "display/display_library.h"
#include "display/display_list.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/vm/vm_aux.h"

namespace {

// Turns a script's option table into the fields of a display record, both for a new display and
// for changes to an existing one. ParseDisplayOptions reads regions, flags, position, scaling,
// picture, size, fill and title in that order, through helpers that leave a field alone when its
// option is missing. The order matters: a picture sets size and fill before the table may override
// them, and percentages wait until the size is settled. An error returns at once, and fields read
// before it keep their new values.
struct vlFlagOption {
    const char *name;
    uint32_t bit;
};

// The boolean options, in the order they are read.
const vlFlagOption kFlagOptions[] = {
    {"borderless", DISPF_BORDERLESS},       {"sizeable", DISPF_SIZEABLE},
    {"fixed", DISPF_FIXED},                 {"nohide", DISPF_NOHIDE},
    {"nomodeswitch", DISPF_NOMODESWITCH},   {"smoothscale", DISPF_SMOOTHSCALE},
    {"active", DISPF_ACTIVE},               {"hidepointer", DISPF_HIDEPOINTER},
    {"usequartz", DISPF_USEQUARTZ},         {"noclose", DISPF_NOCLOSE},
    {"keepproportions", DISPF_KEEPPROPORTIONS}, {"fitscale", DISPF_FITSCALE},
    {"keepscreenon", DISPF_KEEPSCREENON},   {"hidefromtaskbar", DISPF_HIDEFROMTASKBAR},
    {"hideoptionsmenu", DISPF_HIDEOPTIONSMENU}, {"nohardwarescale", DISPF_NOHARDWARESCALE},
};

// Pushes the field; false (nothing pushed) when it is nil or missing.
bool PushField(vlVmState *state, int32_t table, const char *field) {
    // The table index must be absolute, because the pushed name shifts indices counted from the
    // top. After true the caller has to pop the value.
    VmPushString(state, field);
    VmGetTable(state, table);
    if (VmType(state, -1) != VM_TNIL) return true;
    VmSetTop(state, -2);
    return false;
}

// One region table at the top of the stack.
vlErrorCode ReadRegion(vlVmState *state, vlDisplayRegion *region) {
    const int32_t t = VmGetTop(state);
    // A region without a type counts as OBJ_BOX, while each of the four numbers is required.
    int32_t type = OBJ_BOX, found = 0;
    GetTableFieldNumber(state, t, "type", &type, &found);
    const char *names[4] = {"x", "y", "width", "height"};
    int32_t values[4] = {0, 0, 0, 0};
    for (int32_t i = 0; i < 4; i++) {
        found = 0;
        GetTableFieldNumber(state, t, names[i], &values[i], &found);
        if (!found) return ERR_MISSINGPARAMTR;
    }
    // The position may be 0 but the size must be at least 1 x 1. The region is written after this
    // test, so a refused one leaves it untouched.
    if (type != OBJ_BOX || values[0] < 0 || values[1] < 0 || values[2] <= 0 || values[3] <= 0)
        return ERR_WRONGUSAGE;
    *region = vlDisplayRegion{OBJ_BOX, values[0], values[1], values[2], values[3]};
    return 0;
}

// A region list: its elements from index 0 up to the first that is no
// table. More than 64 regions are refused and nothing changes.
vlErrorCode ReadRegions(vlVmState *state, int32_t table, const char *field, vlDisplayRegion *regions,
                        vlDisplayRegion *given, int32_t *count, int32_t *givenFlag) {
    const int32_t top = VmGetTop(state);
    if (!PushField(state, table, field)) return 0;
    if (VmType(state, -1) != VM_TTABLE) {
        VmSetTop(state, top);
        return SetErrorArgString(field), ERR_TABEXPECTED2;
    }
    const int32_t list = VmGetTop(state);
    // Regions are gathered here first, so an error in a later element leaves the display's own
    // lists as they were.
    vlDisplayRegion read[VL_DISPLAY_REGIONS];
    int32_t n = 0;
    vlErrorCode e = 0;
    for (int32_t i = 0;; i++) {
        VmRawGetIndex(state, list, i);
        if (VmType(state, -1) != VM_TTABLE) break;
        // Tested once another table has been found, so a list of exactly VL_DISPLAY_REGIONS
        // entries still passes.
        if (n == VL_DISPLAY_REGIONS) {
            e = ERR_WRONGUSAGE;
            break;
        }
        e = ReadRegion(state, &read[n]);
        if (e) break;
        n++;
        // Drops the element just read, so the stack does not grow with the length of the list.
        VmSetTop(state, list);
    }
    VmSetTop(state, top);
    if (e) return e;
    // Both copies start out equal. An empty list copies nothing but sets the count and the flag to
    // 0, which takes back regions given earlier.
    std::memcpy(regions, read, sizeof(vlDisplayRegion) * n);
    std::memcpy(given, read, sizeof(vlDisplayRegion) * n);
    *count = n;
    *givenFlag = n > 0 ? 1 : 0;
    return 0;
}

// "scalewidth" and "scaleheight": a number, or a percentage of the display
// size kept negated until the size is known. 0 is refused.
vlErrorCode ReadScaleSide(vlVmState *state, int32_t table, const char *field, int32_t *side, int32_t *given) {
    int32_t value = 0, found = 0;
    GetTableFieldIntOrPercent(state, table, field, 1, &value, &found);
    if (!found) return 0;
    if (value == 0) return ERR_WRONGUSAGE;
    *side = value;
    *given = 1;
    return 0;
}

// The display shows the picture with its size and backfill.
void TakePicture(vlDisplay *d, vlBGPic *p) {
    d->bgpic = p;
    // The picture stays its own object: with 0 here DestroyDisplay does not free it along with the
    // display.
    d->ownsBGPic = 0;
    d->width = p->width;
    d->height = p->height;
    d->fillStyle = p->fill.fillStyle;
    d->fillColor = p->fill.fillColor;
    d->fillGradient = p->fill.gradient;
    d->textureBrush = p->fill.textureBrush;
    d->textureX = p->fill.textureX;
    d->textureY = p->fill.textureY;
}

// 1 when the table names a gradient field.
bool HasGradientField(vlVmState *state, int32_t table) {
    static const char *const kFields[] = {"gradientstyle",   "gradientstartcolor", "gradientendcolor",
                                          "gradientangle",   "gradientcenterx",    "gradientcentery",
                                          "gradientbalance", "gradientborder",     "gradientcolors"};
    for (const char *field : kFields) {
        if (!PushField(state, table, field)) continue;
        // Pops the value that PushField left, so the stack is as before on either result.
        VmSetTop(state, -2);
        return true;
    }
    return false;
}

vlErrorCode ReadFillOptions(vlVmState *state, int32_t table, vlDisplay *d) {
    int32_t v = 0, found = 0, styleGiven = 0;
    // Read first, because the gradient test below goes by the style in force after this option.
    if (GetTableFieldNumber(state, table, "fillstyle", &v, &styleGiven)) {
        if (v < FILLCOLOR || v > FILLTEXTURE) return ERR_WRONGUSAGE;
        d->fillStyle = v;
    }
    if (GetTableFieldInteger(state, table, "color", &v, &found)) d->fillColor = v;
    // The gradient is read anew only when the table chooses a fill or
    // gives gradient fields: a table that only shows a gradient picture
    // keeps that picture's gradient.
    if (d->fillStyle == FILLGRADIENT && (styleGiven || HasGradientField(state, table))) {
        vlErrorCode e = ParseGradientFields(state, table, &d->fillGradient);
        if (e) return e;
    }
    vlObjectRef brush{};
    if (GetTableFieldObjectRef(state, table, "texturebrush", &brush, &found)) d->textureBrush = brush;
    if (GetTableFieldNumber(state, table, "texturex", &v, &found)) d->textureX = v;
    if (GetTableFieldNumber(state, table, "texturey", &v, &found)) d->textureY = v;
    return 0;
}

}  // namespace

vlErrorCode ParseDisplayOptions(vlVmState *state, int32_t table, vlDisplay *d, int32_t createMode,
                                int32_t *explicitScaleSize) {
    *explicitScaleSize = 0;
    vlErrorCode e;
    // 1. The regions as given are kept beside the ones the window uses.
    if ((e = ReadRegions(state, table, "dragregion", d->dragRegions, d->dragRegionsOrig, &d->dragRegionCount,
                         &d->dragRegionsGiven)))
        return e;
    if ((e = ReadRegions(state, table, "sizeregion", d->sizeRegions, d->sizeRegionsOrig, &d->sizeRegionCount,
                         &d->sizeRegionsGiven)))
        return e;
    // 2.
    int32_t v = 0, found = 0;
    for (const vlFlagOption &f : kFlagOptions) {
        // A missing option keeps its bit, so an attribute change touches just the flags the table
        // names; 0 clears a bit and any other number sets it.
        if (!GetTableFieldNumber(state, table, f.name, &v, &found)) continue;
        if (v) d->flags |= f.bit;
        else d->flags &= ~f.bit;
    }
    if (GetTableFieldNumber(state, table, "x", &v, &found)) d->x = v;
    if (GetTableFieldNumber(state, table, "y", &v, &found)) d->y = v;
    if ((e = ReadScaleSide(state, table, "scalewidth", &d->scaleWidth, explicitScaleSize))) return e;
    if ((e = ReadScaleSide(state, table, "scaleheight", &d->scaleHeight, explicitScaleSize))) return e;
    if (GetTableFieldNumber(state, table, "scalemode", &v, &found)) {
        // autoScale still tells the mode from before this call, because step 8 derives it from the
        // flags at the very end.
        const bool wasScaled = d->autoScale && d->scaleWidth && d->scaleHeight;
        // Both bits are cleared first, so the two kinds of scaling exclude each other.
        d->flags &= ~(DISPF_AUTOSCALE | DISPF_LAYERSCALE);
        if (v == 0) {
            // This also discards a scalewidth or scaleheight read just above from the same table.
            d->scaleWidth = d->scaleHeight = 0;
            d->letterboxLeft = d->letterboxTop = d->letterboxRight = d->letterboxBottom = 0;
            // The double buffer's pending list stands for the whole picture.
            if (wasScaled && (d->doubleBuffer || d->doubleBufferPaused))
                d->pendingRects.count = d->pendingRects.capacity;
        } else if (v == 1) {
            d->flags |= DISPF_AUTOSCALE;
        } else if (v == 2) {
            d->flags |= DISPF_LAYERSCALE;
        } else {
            return ERR_WRONGUSAGE;
        }
    }
    if (GetTableFieldNumber(state, table, "orientation", &v, &found)) d->orientation = v;
    // 3.
    vlObjectRef ref{};
    bool pictureGiven = false;
    if (GetTableFieldObjectRef(state, table, "bgpic", &ref, &found)) {
        vlBGPic *p = nullptr;
        if ((e = FindBGPic(state, &ref, &p, 0))) return e;
        // A picture can be shown by one display at a time. Creation refuses a picture that any
        // listed display shows, while an attribute change accepts one that the current display
        // already shows.
        for (const vlDisplay *other = gDisplayList; other; other = NextDisplay(other)) {
            if (other->bgpic != p) continue;
            if (createMode || other != gCurrentDisplay) return ERR_MULTIBGPIC;
        }
        TakePicture(d, p);
        pictureGiven = true;
    }
    // A new display made from a picture takes size and fill from it, and the table's width, height
    // and fill options are not read.
    if (!(createMode && pictureGiven)) {
        // 4, 5.
        if (GetTableFieldNumber(state, table, "width", &v, &found)) d->width = v;
        if (GetTableFieldNumber(state, table, "height", &v, &found)) d->height = v;
        // An attribute change reads fill options when the picture concerned, the newly given one
        // or else the current display's, has a generated fill. For other pictures they are passed
        // over without an error.
        const vlBGPic *concerned = pictureGiven ? d->bgpic : (gCurrentDisplay ? gCurrentDisplay->bgpic : nullptr);
        if (createMode ? !pictureGiven : (concerned && concerned->fill.generated)) {
            // A new display without a picture needs some fill to start from, so FILLNONE becomes a
            // plain colour unless the table names another style.
            if (createMode && d->fillStyle == FILLNONE) d->fillStyle = FILLCOLOR;
            if ((e = ReadFillOptions(state, table, d))) return e;
        }
        // Also catches sizes the table did not give, since it tests the values now in the record.
        if (d->width <= 0 || d->height <= 0) return ERR_WRONGUSAGE;
    }
    // 6.
    if (PushField(state, table, "title")) {
        size_t length = 0;
        const char *title = CheckFieldString(state, -1, &length, "title");
        // The limit is 255 bytes, not characters, with one more for the terminator. The value
        // stays on the stack until the copy is done.
        if (length > 255) {
            VmSetTop(state, -2);
            return ERR_WRONGUSAGE;
        }
        std::memcpy(d->title, title, length);
        d->title[length] = '\0';
        VmSetTop(state, -2);
    }
    // 7. Percentages of the display size, truncated.
    if (d->scaleWidth < 0) d->scaleWidth = static_cast<int32_t>(int64_t(-d->scaleWidth) * d->width / 100);
    if (d->scaleHeight < 0) d->scaleHeight = static_cast<int32_t>(int64_t(-d->scaleHeight) * d->height / 100);
    // 8.
    d->autoScale = (d->flags & DISPF_AUTOSCALE) ? 1 : 0;
    // Derived from the flags on each successful call, so these fields match them even when the
    // table has no scaling options.
    d->layerScale = (d->flags & DISPF_LAYERSCALE) ? 1 : 0;
    d->smoothScale = (d->flags & DISPF_SMOOTHSCALE) ? 1 : 0;
    return 0;
}
