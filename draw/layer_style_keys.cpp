/*
 * Builds the new record of a shape or path layer from the keys of a table, either to restyle it or
 * to turn another layer into one. Restyling starts from the layer's own record; retyping starts
 * from the old shape's record or the current draw style. ReadDrawStyleKeys handles the keys both
 * kinds share, then ReadShapeKeys or BuildPathRecord adds the rest. The layer is not changed: the
 * new record goes to the caller through *out, which stays null on an error or when a restyle finds
 * no known key. The table needs an absolute stack index, since keys are pushed before it is read.
 */
#include "draw/layer_style_keys.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "base/run_globals.h"
#include "display/bgpic/bgpic_pictures.h"
#include "display/bgpic/bgpic_record.h"
#include "display/layers/layer_record.h"
#include "draw/draw_library.h"
#include "draw/draw_style.h"
#include "draw/shape_layers.h"
#include "draw/shape_outlines.h"
#include "draw/vector/path_layers.h"
#include "draw/vector/path_record.h"
#include "draw/vector/path_render.h"
#include "imaging/positions.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_aux.h"

namespace {

// Compares the settings and the stops in use; entries past stopCount are ignored. The second loop
// bound keeps a count above VL_GRADIENT_MAX_STOPS inside the array.
bool SameGradient(const vlGradient &a, const vlGradient &b) {
    if (a.type != b.type || a.startColour != b.startColour || a.endColour != b.endColour ||
        a.stopCount != b.stopCount || a.angle != b.angle || a.centreX != b.centreX || a.centreY != b.centreY ||
        a.balance != b.balance || a.border != b.border)
        return false;
    for (int32_t i = 0; i < a.stopCount && i < VL_GRADIENT_MAX_STOPS; i++)
        if (a.stops[i].colour != b.stops[i].colour || a.stops[i].position != b.stops[i].position) return false;
    return true;
}

// The colour and draw-style keys; *given becomes true for any of them.
vlErrorCode ReadDrawStyleKeys(vlVmState *state, int32_t table, vlDrawStyle *style, int32_t *colour, bool *given) {
    int32_t found = 0, v = 0;
    GetTableFieldInteger(state, table, "color", colour, &found);
    if (GetTableFieldNumber(state, table, "fillstyle", &v, &found)) {
        // Refused here, because ValidateDrawStyle below would quietly turn the value into
        // FILLNONE.
        if (static_cast<uint32_t>(v) > 3) return ERR_WRONGUSAGE;
        style->fillStyle = v;
    }
    // FORM_NORMAL replaces the whole set, while other values add bits: with style 16, key value 32
    // gives 48 and key value 1 gives 1.
    if (GetTableFieldInteger(state, table, "formstyle", &v, &found))
        style->formStyle = v == FORM_NORMAL ? FORM_NORMAL : style->formStyle | v;
    // Applied after "formstyle", so a bit named by both keys ends up clear.
    if (GetTableFieldInteger(state, table, "formstyleclear", &v, &found)) style->formStyle &= ~v;
    vlGradient &g = style->gradient;
    // ParseGradientColors is given no found flag, so the earlier gradient is kept and compared
    // afterwards to tell whether its keys changed anything.
    const vlGradient before = g;
    GetTableFieldNumber(state, table, "gradientstyle", &g.type, &found);
    GetTableFieldNumber(state, table, "gradientangle", &g.angle, &found);
    GetTableFieldInteger(state, table, "gradientstartcolor", &g.startColour, &found);
    GetTableFieldInteger(state, table, "gradientendcolor", &g.endColour, &found);
    // The bad type is already in *style by now, so after an error the caller must drop the record,
    // as the callers here do.
    if (g.type < GRADIENT_LINEAR || g.type > GRADIENT_CONICAL) return ERR_WRONGUSAGE;
    const vlErrorCode e = ParseGradientColors(state, table, &g, "gradientcenterx", "gradientcentery",
                                              "gradientbalance", "gradientborder", "gradientcolors");
    if (e) return e;
    if (!SameGradient(before, g)) found = 1;
    GetTableFieldObjectRef(state, table, "texturebrush", &style->textureBrush, &found);
    GetTableFieldNumber(state, table, "texturex", &style->textureX, &found);
    GetTableFieldNumber(state, table, "texturey", &style->textureY, &found);
    ValidateDrawStyle(style);
    if (found) *given = true;
    return 0;
}

// A curve's radius: above 0, and its size 2 r + 1 must fit.
vlErrorCode ReadRadius(vlVmState *state, int32_t table, const char *key, int32_t *radius, int32_t *size,
                       bool *given) {
    int32_t found = 0;
    if (!GetTableFieldNumber(state, table, key, radius, &found)) return 0;
    // The limit is 1073741823, and 2 * 1073741823 + 1 is exactly INT32_MAX. An absent key has
    // already returned 0 above with the size and *given untouched.
    if (*radius <= 0 || *radius > (INT32_MAX - 1) / 2) return ERR_WRONGUSAGE;
    *size = 2 * *radius + 1;
    *given = true;
    return 0;
}

// The table's "vertices": new points (relative to their top-left corner)
// and the polygon's size.
vlErrorCode ReadVertices(vlVmState *state, int32_t table, vlShapeLayerData *data, bool *given) {
    // The value takes the key's place on the stack and index is its absolute position, so setting
    // the top to index - 1 at the end removes it on success and on error alike.
    VmPushString(state, "vertices");
    VmGetTable(state, table);
    const int32_t index = VmGetTop(state);
    vlErrorCode e = 0;
    if (VmType(state, index) == VM_TTABLE) {
        int32_t n = 0, w = 0, h = 0, left = 0, top = 0;
        vlShapeCoord *points = nullptr;
        e = ReadPolygonPoints(state, index, 0, &n, &points, &w, &h, &left, &top);
        if (!e && n < 3) e = ERR_WRONGUSAGE;
        if (!e) {
            vlShapeCoord *copy = CopyShapePoints(points, n);
            if (!copy) e = ERR_MEM;
            else {
                // The old points are freed only once the copy exists, so running out of memory
                // leaves the record whole and still fit to be freed.
                FreeMemory(data->points);
                data->points = copy;
                data->pointCount = n;
                data->width = w;
                data->height = h;
                *given = true;
            }
        }
        // The parsed array is temporary, because the record holds its own copy. It is released on
        // errors too, where it may be null.
        std::free(points);
    } else if (VmType(state, index) != VM_TNIL) {
        e = ERR_TABEXPECTED;
    }
    VmSetTop(state, index - 1);
    return e;
}

// A line's new end points ("x1" ... "y2", the others where they are): the
// layer moves to the smaller of each.
vlErrorCode ReadLineEnds(vlVmState *state, const vlLayer *layer, int32_t table, vlShapeLayerData *data, bool *given) {
    const vlLayerContent *c = layer->current;
    // The layer may have moved since the record was made, so the old ends are shifted by the
    // difference. Recorded at x 10 with ends 10 and 50 and now at x 30, they count as 30 and 70.
    // The 64-bit sums and the clamp prevent overflow.
    const int64_t dx = int64_t{c->x} - data->x, dy = int64_t{c->y} - data->y;
    auto at = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    int32_t ends[4] = {at(data->lineX1 + dx), at(data->lineY1 + dy), at(data->lineX2 + dx), at(data->lineY2 + dy)};
    const char *names[4] = {"x1", "y1", "x2", "y2"};
    int32_t found = 0;
    for (int32_t i = 0; i < 4; i++) {
        int32_t v = 0, one = 0;
        if (!GetTableFieldNumber(state, table, names[i], &v, &one)) continue;
        // Even entries are x positions and odd ones y, each resolved against its own anchor.
        ends[i] = i % 2 ? ResolveY(v, 1, 0, layer->anchorY) : ResolveX(v, 1, 0, layer->anchorX);
        found = 1;
    }
    if (!found) return 0;
    data->lineX1 = ends[0];
    data->lineY1 = ends[1];
    data->lineX2 = ends[2];
    data->lineY2 = ends[3];
    data->x = std::min(ends[0], ends[2]);
    data->y = std::min(ends[1], ends[3]);
    // Both end pixels count, hence the + 1: ends 80 and 70 give x 70 and width 11. The difference
    // can exceed INT32_MAX, so it is taken in 64 bits and capped.
    data->width = static_cast<int32_t>(std::min<int64_t>(std::llabs(int64_t{ends[2]} - ends[0]) + 1, INT32_MAX));
    data->height = static_cast<int32_t>(std::min<int64_t>(std::llabs(int64_t{ends[3]} - ends[1]) + 1, INT32_MAX));
    data->payload.place = 1;
    data->payload.placeX = data->x;
    data->payload.placeY = data->y;
    *given = true;
    return 0;
}

// The colour, draw style and geometry keys of the record's shape type read
// into it; *given when any was present. 0 or an error.
vlErrorCode ReadShapeKeys(vlVmState *state, const vlLayer *layer, int32_t table, vlShapeLayerData *data,
                          bool *givenOut) {
    bool given = false;
    int32_t found = 0;
    // After an error here the !e tests below skip the geometry keys, so the first error is the one
    // returned.
    vlErrorCode e = ReadDrawStyleKeys(state, table, &data->style, &data->colour, &given);
    switch (data->type) {
    case SHAPE_BOX: {
        int32_t level = 0;
        // Sets all four corners before the single keys are read, so those can override it:
        // "roundlevel" 150 with "cornerb" 20 gives 150, 20, 150, 150, which the clamp turns into
        // 100, 20, 100, 100.
        if (!e && GetTableFieldNumber(state, table, "roundlevel", &level, &found))
            for (int32_t &c : data->corners) c = level;
        const char *names[4] = {"cornera", "cornerb", "cornerc", "cornerd"};
        for (int32_t i = 0; !e && i < 4; i++) GetTableFieldNumber(state, table, names[i], &data->corners[i], &found);
        for (int32_t &c : data->corners) c = std::clamp(c, 0, 100);
        if (!e && GetTableFieldNumber(state, table, "sizex", &data->width, &found) && data->width <= 0)
            e = ERR_WRONGUSAGE;
        if (!e && GetTableFieldNumber(state, table, "sizey", &data->height, &found) && data->height <= 0)
            e = ERR_WRONGUSAGE;
        break;
    }
    case SHAPE_CIRCLE:
        // ReadRadius also returns 0 without a key, so the copying still runs: an ellipse with
        // radii 20 and 10 that becomes a circle gets 20 for both, and its height follows its
        // width.
        if (!e && (e = ReadRadius(state, table, "radius", &data->radiusX, &data->width, &given)) == 0) {
            data->radiusY = data->radiusX;
            data->height = data->width;
        }
        break;
    case SHAPE_ELLIPSE:
    case SHAPE_ARC:
        if (!e) e = ReadRadius(state, table, "radiusa", &data->radiusX, &data->width, &given);
        if (!e) e = ReadRadius(state, table, "radiusb", &data->radiusY, &data->height, &given);
        if (!e && data->type == SHAPE_ARC) {
            GetTableFieldNumber(state, table, "startangle", &data->startAngle, &found);
            GetTableFieldNumber(state, table, "endangle", &data->endAngle, &found);
            GetTableFieldNumber(state, table, "clockwise", &data->clockwise, &found);
            // Tests the merged values, so a new start angle equal to the kept end angle is refused
            // too.
            if (data->startAngle < 0 || data->endAngle < 0 || data->startAngle == data->endAngle) e = ERR_WRONGUSAGE;
        }
        break;
    case SHAPE_POLYGON:
        if (!e) e = ReadVertices(state, table, data, &given);
        break;
    case SHAPE_LINE:
        if (!e) {
            GetTableFieldNumber(state, table, "thickness", &data->thickness, &found);
            e = ReadLineEnds(state, layer, table, data, &given);
        }
        break;
    default: break;
    }
    // The helpers report through given and the direct reads through found; either one makes the
    // table count as a change.
    if (found) given = true;
    *givenOut = given;
    return e;
}

// Decides both which types a layer may become and whether its payload may be read as
// vlShapeLayerData.
bool IsShapeLayerType(int32_t type) {
    return type == SHAPE_BOX || type == SHAPE_CIRCLE || type == SHAPE_ELLIPSE || type == SHAPE_LINE ||
           type == SHAPE_POLYGON || type == SHAPE_ARC;
}

// The colour of a shape that a layer of another kind becomes without a
// "color" key.
constexpr int32_t kRetypeColour = 0xFFFFFF;

}  // namespace

// Reads the keys into a copy, so a failing table leaves the layer's record as it was. A return of
// 0 with *out null means that no key was given; otherwise the caller takes over the record, which
// is released through payload.free. The cast needs the payload to sit at the start of the record.
int32_t RestyleShapeLayer(vlVmState *state, const vlLayer *layer, int32_t table, vlLayerPayload **out) {
    *out = nullptr;
    const auto *old = reinterpret_cast<const vlShapeLayerData *>(layer->current->payload);
    vlShapeLayerData *data = CopyShapeLayerData(old);
    if (!data) return ERR_MEM;
    bool given = false;
    const vlErrorCode e = ReadShapeKeys(state, layer, table, data, &given);
    if (e || !given) {
        data->payload.free(&data->payload);
        return e;
    }
    *out = &data->payload;
    return 0;
}

// Checks the keys the new type cannot do without before anything is allocated. Unlike a restyle,
// success sets *out even when no key was given, as can happen for a box.
int32_t RetypeShapeLayer(vlVmState *state, const vlLayer *layer, int32_t type, int32_t table, vlLayerPayload **out) {
    *out = nullptr;
    if (!IsShapeLayerType(type)) return ERR_WRONGUSAGE;
    const int32_t was = layer->type;
    auto has = [&](const char *key) { return HasTableField(state, table, key) != 0; };
    // A line's end points are not kept by the other layers.
    if (type == SHAPE_LINE && (!has("x1") || !has("y1") || !has("x2") || !has("y2"))) return ERR_MISSINGPARAMTR;
    // Arc and ellipse records already hold radiusX, which the circle takes over.
    if (type == SHAPE_CIRCLE && was != SHAPE_ARC && was != SHAPE_ELLIPSE && !has("radius")) return ERR_MISSINGPARAMTR;
    if ((type == SHAPE_ELLIPSE || type == SHAPE_ARC) && was != SHAPE_ARC && was != SHAPE_CIRCLE &&
        (!has("radiusa") || !has("radiusb")))
        return ERR_MISSINGPARAMTR;
    if (type == SHAPE_ARC && (!has("startangle") || !has("endangle"))) return ERR_MISSINGPARAMTR;
    if (type == SHAPE_POLYGON && !has("vertices")) return ERR_MISSINGPARAMTR;
    const vlLayerContent *c = layer->current;
    vlShapeLayerData *data = nullptr;
    // A shape layer with a null payload goes to the other branch, which needs only its size and
    // place.
    if (IsShapeLayerType(was) && c->payload) {
        // Another shape keeps the shape's record: its style, colour, size.
        data = CopyShapeLayerData(reinterpret_cast<const vlShapeLayerData *>(c->payload));
    } else {
        // Anything else starts from the current draw style, the layer's
        // size and place.
        vlShapeDesc job{};
        job.type = type;
        job.width = c->width;
        job.height = c->height;
        // Works on a copy, so that validation does not alter the global style.
        vlDrawStyle style = gDrawStyle;
        ValidateDrawStyle(&style);
        data = NewShapeLayerData(&job, c->x, c->y, &style, kRetypeColour);
    }
    if (!data) return ERR_MEM;
    // Must come before ReadShapeKeys, which chooses the keys to read by data->type.
    data->type = type;
    // An arc runs clockwise unless "clockwise" says otherwise, as drawn.
    if (type == SHAPE_ARC && was != SHAPE_ARC) data->clockwise = 1;
    // A line is one pixel thick unless "thickness" says otherwise, as drawn.
    if (type == SHAPE_LINE) data->thickness = 1;
    if (type == SHAPE_CIRCLE) {
        data->radiusY = data->radiusX;
        data->height = data->width;
    }
    bool given = false;
    if (const vlErrorCode e = ReadShapeKeys(state, layer, table, data, &given)) {
        data->payload.free(&data->payload);
        return e;
    }
    *out = &data->payload;
    return 0;
}

namespace {

// A path layer's record from the given style, colour, path and stroke
// settings with the table's keys read over them; *out stays NULL when no
// key was given and `always` is false. 0 or an error.
vlErrorCode BuildPathRecord(vlVmState *state, int32_t table, vlDrawStyle style, int32_t colour, const vlPath *path,
                            vlPathStyle ps, double x0, double y0, bool always, vlLayerPayload **out) {
    // style and ps are this function's own copies, so reading keys over them does not touch the
    // layer or the globals they came from. Errors return before a record exists, so there is none
    // to free.
    bool given = always;
    vlErrorCode e = ReadDrawStyleKeys(state, table, &style, &colour, &given);
    if (e) return e;
    // Another path, and the stroke settings.
    vlObjectRef ref{};
    int32_t found = 0;
    // An "id" key replaces the path passed in; a path that has no buffer yet is refused as empty.
    if (GetTableFieldObjectRef(state, table, "id", &ref, &found)) {
        vlPath *other = nullptr;
        if ((e = FindPath(&ref, &other))) return e;
        if (!other->buffer) return ERR_EMPTYPATH;
        path = other;
    }
    // Retyping passes no path of its own, so there the "id" key has to supply one.
    if (!path) return ERR_MISSINGPARAMTR;
    GetTableFieldNumber(state, table, "linejoin", &ps.lineJoin, &found);
    GetTableFieldNumber(state, table, "linecap", &ps.lineCap, &found);
    GetTableFieldNumber(state, table, "fillrule", &ps.fillRule, &found);
    GetTableFieldFloat(state, table, "dashoffset", &ps.dashOffset, &found);
    // ps.dashes points into this array, so that pointer is good only until the function returns.
    double dashes[64];
    VmPushString(state, "dashes");
    VmGetTable(state, table);
    const int32_t index = VmGetTop(state);
    if (VmType(state, index) == VM_TTABLE) {
        int32_t n = 0;
        // Entries are read from index 0 up to the first nil: 10 at index 0 and 5 at index 1 give n
        // = 2. Entries past the first 64 are ignored.
        for (; n < 64; n++) {
            VmRawGetIndex(state, index, n);
            const int32_t type = VmType(state, -1);
            if (type == VM_TNIL) {
                VmSetTop(state, -2);
                break;
            }
            if (type != VM_TNUMBER) {
                // Drops the entry and the table together, since this return bypasses the cleanup
                // below.
                VmSetTop(state, index - 1);
                SetErrorArgString("dashes");
                return ERR_NUMTABLEARG;
            }
            dashes[n] = VmToNumber(state, -1);
            VmSetTop(state, -2);
        }
        // An empty table gives null and 0 but still counts as a given key, so it can take the
        // dashes off a layer.
        ps.dashes = n ? dashes : nullptr;
        ps.dashCount = n;
        found = 1;
    } else if (VmType(state, index) != VM_TNIL) {
        VmSetTop(state, index - 1);
        return ERR_TABEXPECTED;
    }
    VmSetTop(state, index - 1);
    if (found) given = true;
    // Returning 0 with *out still null tells the caller that there is nothing to change.
    if (!given) return 0;
    const vlPathDrawing drawing{path, &ps, &style, colour, 0};
    vlPathLayerData *data = NewPathLayerData(&drawing, &style, colour, x0, y0);
    if (!data) return ERR_MEM;
    *out = &data->payload;
    return 0;
}

}  // namespace

// The layer's own style, path, stroke settings and origin are the starting values, so whatever the
// table does not name stays as it is.
int32_t RestylePathLayer(vlVmState *state, const vlLayer *layer, int32_t table, vlLayerPayload **out) {
    *out = nullptr;
    const auto *old = reinterpret_cast<const vlPathLayerData *>(layer->current->payload);
    return BuildPathRecord(state, table, old->style, old->colour, &old->path, old->pathStyle, old->x0, old->y0, false,
                           out);
}

// Passes true for always, because a change of type needs a new record whatever else the table
// holds. gPathStyle goes in by value, so the stroke keys do not alter the current settings.
int32_t RetypePathLayer(vlVmState *state, const vlLayer *, int32_t type, int32_t table, vlLayerPayload **out) {
    *out = nullptr;
    if (type != OBJ_VECTORPATH) return ERR_WRONGUSAGE;
    if (!HasTableField(state, table, "id")) return ERR_MISSINGPARAMTR;
    // The current stroke settings and draw style, drawn at the layer's place.
    vlDrawStyle style = gDrawStyle;
    ValidateDrawStyle(&style);
    return BuildPathRecord(state, table, style, kRetypeColour, nullptr, gPathStyle, 0, 0, true, out);
}
