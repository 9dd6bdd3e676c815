// The tests' vector plug-in over cairo.
#include "draw/tests/support/fake_vector_plugin.h"

#include <cairo.h>

#include <cmath>
#include <cstring>

namespace fakevector {

namespace {

// Replays packed path commands on a cairo context to measure, draw or locate the pen, and logs
// each request in the shared sCalls. BuildPath is the parser behind those three jobs, while
// TranslatePath walks the same byte layout separately to edit coordinates in place, so a change to
// a command's operands has to be made in both. Plugin() binds the entry points into one static
// record. The log grows across calls until Reset() replaces it.
Calls sCalls;
vlPluginInfo sInfo;

// Copies the bytes instead of casting, because operands are packed: an arc's first double starts 4
// bytes into its command. The caller's pointer moves on, so reads must follow the field order.
int32_t Int(const uint8_t *&p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    p += 4;
    return v;
}
double Real(const uint8_t *&p) {
    double v;
    std::memcpy(&v, p, 8);
    p += 8;
    return v;
}

// Builds the buffer's path on the cairo context; the pen position after
// the last command in *x, *y.
void BuildPath(cairo_t *cr, const uint8_t *p, double *endX, double *endY) {
    double x = 0, y = 0, startX = 0, startY = 0;
    for (;;) {
        const int32_t op = Int(p);
        if (op == 0) break;
        if (op == 1 || op == 2) {
            const int32_t rel = Int(p);
            // Separate declarators are evaluated left to right, so x is read before y; as two
            // arguments of one call their order would be unspecified.
            const double dx = Real(p), dy = Real(p);
            x = rel ? x + dx : dx;
            y = rel ? y + dy : dy;
            if (op == 1) {
                cairo_move_to(cr, x, y);
                startX = x, startY = y;
            } else {
                cairo_line_to(cr, x, y);
            }
        } else if (op == 3) {
            const int32_t rel = Int(p);
            double v[6];
            for (double &d : v) d = Real(p);
            // All three points of a relative curve are offsets from the pen before the curve, so x
            // and y must not change until the loop is done.
            for (int i = 0; i < 6; i += 2)
                if (rel) v[i] += x, v[i + 1] += y;
            cairo_curve_to(cr, v[0], v[1], v[2], v[3], v[4], v[5]);
            x = v[4], y = v[5];
        } else if (op == 5) {
            cairo_new_sub_path(cr);
        } else if (op == 6) {
            cairo_close_path(cr);
            x = startX, y = startY;
        } else if (op == 7) {
            const double cx = Real(p), cy = Real(p), rx = Real(p), ry = Real(p), a = Real(p), b = Real(p);
            const int32_t clockwise = Int(p);
            cairo_save(cr);
            cairo_translate(cr, cx, cy);
            cairo_scale(cr, rx > 0 ? rx : 1e-9, ry > 0 ? ry : 1e-9);
            if (clockwise) cairo_arc(cr, 0, 0, 1, a * M_PI / 180, b * M_PI / 180);
            else cairo_arc_negative(cr, 0, 0, 1, a * M_PI / 180, b * M_PI / 180);
            // The arc's points stay in the path after the restore. Undoing the scale here keeps a
            // later stroke's pen from being stretched with the circle.
            cairo_restore(cr);
            // The pen ends at the end angle: centre (0, 0), radii 2 and b = 90 give (0, 2).
            x = cx + rx * std::cos(b * M_PI / 180), y = cy + ry * std::sin(b * M_PI / 180);
        } else if (op == 8) {
            const double bx = Real(p), by = Real(p), bw = Real(p), bh = Real(p);
            // Steps over four 32-bit corner values; the box is drawn with square corners.
            p += 16;
            cairo_rectangle(cr, bx, by, bw, bh);
            x = bx, y = by;
        } else if (op == 9) {
            p += sizeof(void *) + 4;
            const size_t n = std::strlen(reinterpret_cast<const char *>(p)) + 1;
            // The string with its zero is padded to whole words, and a length already divisible by
            // 4 gets a further word: "abc" has n = 4 and takes 8 bytes.
            p += n + 4 - n % 4;
        } else {
            // An unknown opcode has no known length to step over, so the path ends here.
            break;
        }
    }
    if (endX) *endX = x;
    if (endY) *endY = y;
}

// Join values other than 1 and 2 fall back to a mitre. Dashes are set only for a positive count,
// as a new context starts with solid lines.
void Style(cairo_t *cr, const vlVectorStyle *s, int32_t width) {
    cairo_set_line_width(cr, width);
    cairo_set_fill_rule(cr, s->fillRule ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_set_line_join(cr, s->lineJoin == 1 ? CAIRO_LINE_JOIN_ROUND : s->lineJoin == 2 ? CAIRO_LINE_JOIN_BEVEL
                                                                                        : CAIRO_LINE_JOIN_MITER);
    cairo_set_antialias(cr, s->antiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    if (s->dashCount > 0) cairo_set_dash(cr, s->dashes, s->dashCount, s->dashOffset);
}

// Copies 64 bytes whatever the path's length, so the buffer must be at least that large.
std::vector<uint8_t> Head(const uint8_t *path) { return std::vector<uint8_t>(path, path + 64); }

int GetPathExtents(vlVectorExtents *r) {
    sCalls.extents.push_back(*r);
    sCalls.extentPaths.push_back(Head(r->path));
    // One pixel is enough: cairo's extents come from the path and ignore the surface's size.
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t *cr = cairo_create(surface);
    Style(cr, r->style, r->width);
    BuildPath(cr, r->path, nullptr, nullptr);
    if (r->fill) cairo_fill_extents(cr, &r->x0, &r->y0, &r->x1, &r->y1);
    else cairo_stroke_extents(cr, &r->x0, &r->y0, &r->x1, &r->y1);
    r->x0 += r->translateX, r->x1 += r->translateX, r->y0 += r->translateY, r->y1 += r->translateY;
    // Replaces the entry logged on arrival, so the log holds the measured box with the translation
    // added.
    sCalls.extents.back() = *r;
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return 1;
}

int DrawPath(vlVectorDraw *r) {
    sCalls.draws.push_back(*r);
    sCalls.drawPaths.push_back(Head(r->path));
    sCalls.drawStyles.push_back(*r->style);
    for (int i = 0; i < 6; i++) sCalls.drawMatrices.push_back(r->matrix[i]);
    // The request is logged before this exit, so a test can still inspect a draw that was made to
    // fail.
    if (sCalls.failDraw) return 0;
    // The surface lies over the caller's buffer: drawing adds to what is there, and destroying the
    // surface leaves the memory to its owner.
    cairo_surface_t *surface =
        cairo_image_surface_create_for_data(r->buffer, CAIRO_FORMAT_A8, r->bufferWidth, r->bufferHeight, r->bytesPerRow);
    cairo_t *cr = cairo_create(surface);
    Style(cr, r->style, r->width);
    cairo_translate(cr, -r->translateX, -r->translateY);
    cairo_matrix_t m;
    cairo_matrix_init(&m, r->matrix[0], r->matrix[1], r->matrix[2], r->matrix[3], 0, 0);
    cairo_transform(cr, &m);
    // The transform set last acts first on a point: subtract (x0, y0), apply the matrix, subtract
    // the translation. With x0 = 10, a scale of 2 and translateX = -1, x = 12 becomes 2, then 4,
    // then 5. The stroke's pen goes through the matrix too.
    cairo_translate(cr, -r->x0, -r->y0);
    BuildPath(cr, r->path, nullptr, nullptr);
    if (r->fill) cairo_fill(cr);
    else cairo_stroke(cr);
    // Finishes pending drawing so that the caller can read the bytes directly.
    cairo_surface_flush(surface);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return 1;
}

void TranslatePath(vlVectorTranslate *r) {
    sCalls.translates++;
    uint8_t *p = r->path;
    auto moveReal = [](uint8_t *at, double d) {
        double v;
        std::memcpy(&v, at, 8);
        v += d;
        std::memcpy(at, &v, 8);
    };
    for (;;) {
        int32_t op;
        std::memcpy(&op, p, 4);
        p += 4;
        if (op == 0) break;
        if (op == 1 || op == 2 || op == 3) {
            int32_t rel;
            std::memcpy(&rel, p, 4);
            p += 4;
            const int pairs = op == 3 ? 3 : 1;
            // Relative points follow the pen and stay as they are; the pointer advances either
            // way.
            for (int i = 0; i < pairs; i++, p += 16)
                if (!rel) moveReal(p, r->dx), moveReal(p + 8, r->dy);
        } else if (op == 7) {
            // Moving the centre is enough, since radii and angles do not depend on position.
            moveReal(p, r->dx), moveReal(p + 8, r->dy);
            p += 6 * 8 + 4;
        } else if (op == 8) {
            moveReal(p, r->dx), moveReal(p + 8, r->dy);
            p += 4 * 8 + 16;
        } else if (op == 9) {
            p += sizeof(void *) + 4;
            const size_t n = std::strlen(reinterpret_cast<const char *>(p)) + 1;
            p += n + 4 - n % 4;
        } else if (op != 5 && op != 6) {
            break;
        }
    }
}

// Reports the pen BuildPath tracks itself; the style plays no part.
void GetCurrentPoint(const uint8_t *path, const vlVectorStyle *, double *x, double *y) {
    sCalls.currentPoints++;
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t *cr = cairo_create(surface);
    BuildPath(cr, path, x, y);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

// Only its address matters, as a non-null handle that can be recognised again.
int sFontToken;

void *CreateVectorFont(void *face) {
    if (!face) return nullptr;
    sCalls.fontsMade++;
    return &sFontToken;
}

void FreeVectorFont(void *handle) {
    if (handle == &sFontToken) sCalls.fontsFreed++;
}

}  // namespace

void *FontHandle() { return &sFontToken; }

vlPluginInfo *Plugin() {
    // Each call clears and rebinds the same record, so earlier pointers to it stay valid and entry
    // points not bound below are null.
    std::memset(&sInfo, 0, sizeof sInfo);
    sInfo.fields.capabilities = PLUGINCAPS_VECTOR;
    sInfo.GetPathExtents = reinterpret_cast<vlPluginFunction>(GetPathExtents);
    sInfo.DrawPath = reinterpret_cast<vlPluginFunction>(DrawPath);
    sInfo.TranslatePath = reinterpret_cast<vlPluginFunction>(TranslatePath);
    sInfo.GetCurrentPoint = reinterpret_cast<vlPluginFunction>(GetCurrentPoint);
    sInfo.CreateVectorFont = reinterpret_cast<vlPluginFunction>(CreateVectorFont);
    sInfo.FreeVectorFont = reinterpret_cast<vlPluginFunction>(FreeVectorFont);
    return &sInfo;
}

Calls &Recorded() { return sCalls; }
// Also switches failDraw off again.
void Reset() { sCalls = Calls{}; }

}  // namespace fakevector
