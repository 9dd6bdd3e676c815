/*
 * Draws a posed instance into a pixel buffer with a separate alpha plane. RenderInstance scales,
 * rotates and moves the corners of each quad and splits it into two triangles.
 * DrawTexturedTriangle sorts the vertices by height, derives the texture steps per pixel and walks
 * a long and a short edge down the rows, clipping each row to the target. Every row becomes a
 * Span, which DrawSpanIn draws with or without clamping, and PutTexel blends the single texels.
 */
#include "plugins/kavro/tavlin_render.h"

#include <cmath>

namespace {

// Coordinates beyond this many pixels are not drawn (their 28.4 fixed-point
// form and its products must fit).
constexpr float kCoordinateLimit = 8388608.0f;  // 2^23

// An edge from (X0, Y0) to (X1, Y1) in 28.4 fixed point: the first pixel
// column at or right of it on each row it covers.
struct Edge {
    int32_t firstRow, lastRow;  // no rows when lastRow < firstRow
    int64_t x0, y0, dM, dN16;   // dN16 = (Y1 - Y0) * 16
    int64_t step, rem;          // whole columns and remainder per row
    int32_t row;                // the row x and error stand for
    // Invariant once placed: 0 <= error < dN16, with x already rounded up to a whole column.
    int64_t x, error;
    float vertexX, vertexY;     // the start vertex in pixels
    float u0, v0;               // its texture coordinates
};

void FloorDivide(int64_t a, int64_t b, int64_t *quotient, int64_t *remainder)
{
    // C++ division truncates towards zero, which would round negative columns the wrong way: -7 /
    // 4 gives -1 rest -3, corrected here to -2 rest 1.
    int64_t q = a / b, r = a % b;
    if (r != 0 && (r < 0) != (b < 0)) {
        q -= 1;
        r += b;
    }
    *quotient = q;
    *remainder = r;
}

void SetupEdge(Edge *e, int32_t x0, int32_t y0, int32_t x1, int32_t y1, float u0, float v0)
{
    // Both ends round up and the last row is then excluded. From y0 = 20 (1.25 pixels) to y1 = 64
    // (4.0) this gives rows 2 to 3; an edge starting at 64 begins with row 4, so edges that meet
    // share no row.
    e->firstRow = (y0 + 15) >> 4;
    e->lastRow = ((y1 + 15) >> 4) - 1;
    e->x0 = x0;
    e->y0 = y0;
    e->dM = int64_t(x1) - x0;
    e->dN16 = (int64_t(y1) - y0) * 16;
    // Marks the edge as not yet placed, which sends the first EdgeAt to the closed form.
    e->row = INT32_MIN;
    e->vertexX = float(x0) / 16;
    e->vertexY = float(y0) / 16;
    e->u0 = u0;
    e->v0 = v0;
    // An edge that covers a row has y1 > y0, so the divisor is positive; a horizontal edge would
    // divide by zero.
    if (e->lastRow >= e->firstRow)
        FloorDivide(e->dM * 16, e->dN16, &e->step, &e->rem);
}

// Moves the edge to row y: one step from the row before, the closed form
// from anywhere else (rows off the brush are never walked).
void EdgeAt(Edge *e, int32_t y)
{
    if (e->row != INT32_MIN && y == e->row + 1) {
        e->x += e->step;
        e->error += e->rem;
        // error and rem are both below dN16, so one carried column is enough.
        if (e->error >= e->dN16) {
            e->x += 1;
            e->error -= e->dN16;
        }
    } else {
        const int64_t dN = e->dN16 / 16;
        // The column is the edge's X on row y divided by 16 and rounded up; adding the divisor
        // less 1 turns the floor into that ceiling. A vertical edge at x0 = 40 (2.5 pixels) with
        // dN = 64 gives 3583 / 1024, column 3.
        const int64_t numerator = e->dM * 16 * y - e->dM * e->y0 + dN * e->x0 - 1 + e->dN16;
        FloorDivide(numerator, e->dN16, &e->x, &e->error);
    }
    e->row = y;
}

// 16.16 fixed point of a texture coordinate or step, saturated at limit
// texels: with coordinates up to 2^44 texels and steps up to 2^20 texels per
// pixel, a span of 2^24 pixels stays far inside 64 bits.
constexpr float kCoordinateTexels = 17592186044416.0f;  // 2^44
constexpr float kStepTexels = 1048576.0f;               // 2^20

int64_t ToFixed(float value, float limit)
{
    // NaN and out-of-range values are dealt with before the cast, because converting them to an
    // integer is undefined.
    if (std::isnan(value))
        return 0;
    if (value > limit)
        value = limit;
    if (value < -limit)
        value = -limit;
    return int64_t(value * 65536.0f);
}

// The texel's colour as the low 24 bits of the brush's word before the
// format's shift.
template <int kFormat>
inline uint32_t TexelColour(uint32_t texel)
{
    // Texels carry alpha in the top byte. 0x80112233 yields 0x112233 for BGRA32 and 0x332211 for
    // the other formats.
    return kFormat == kFormatBGRA32 ? texel & 0x00FFFFFFu : __builtin_bswap32(texel) >> 8;
}

template <int kFormat>
constexpr int kShift = kFormat == kFormatARGB32 ? 0 : 8;

template <int kFormat>
inline void PutTexel(uint32_t *pixel, uint8_t *alpha, uint32_t texel)
{
    const uint32_t a = texel >> 24;
    if (a == 255) {
        *pixel = TexelColour<kFormat>(texel) << kShift<kFormat>;
        *alpha = 255;
    } else if (a != 0) {
        const uint32_t da = *alpha;
        // The old pixel's weight k is at most 255 - a, so the weighted sums cannot carry into the
        // neighbouring channel. With a = 128 over alpha 255, k is 126, and 200 over 100 becomes
        // 100 + 49 = 149.
        const uint32_t k = (da * (255 - a)) >> 8;
        const uint32_t c = TexelColour<kFormat>(texel);
        const uint32_t p = *pixel >> kShift<kFormat>;
        // Red and blue lie 16 bits apart and are multiplied in one word; the masks drop the
        // fractions that would spill into the channel below.
        const uint32_t redBlue = (((a * (c & 0x00FF00FFu)) & 0xFF00FF00u) >> 8) +
                                 (((k * (p & 0x00FF00FFu)) & 0xFF00FF00u) >> 8);
        const uint32_t green = (((a * (c & 0x0000FF00u)) & 0x00FF0000u) >> 8) +
                               (((k * (p & 0x0000FF00u)) & 0x00FF0000u) >> 8);
        *pixel = (redBlue | green) << kShift<kFormat>;
        const uint32_t sum = da + a;
        *alpha = uint8_t(sum > 255 ? 255 : sum);
    }
}

struct Span {
    uint32_t *pixels;
    uint8_t *alpha;
    int32_t count;
    int64_t u, v, du, dv;  // 16.16
};

struct Texture {
    const uint32_t *texels;
    int32_t width, height;
};

template <int kFormat, bool kClamp>
void DrawSpan(const Span &s, const Texture &t)
{
    int64_t u = s.u, v = s.v;
    for (int32_t i = 0; i < s.count; i++) {
        int64_t ui = u >> 16, vi = v >> 16;
        if (kClamp) {
            ui = ui < 0 ? 0 : ui >= t.width ? t.width - 1 : ui;
            vi = vi < 0 ? 0 : vi >= t.height ? t.height - 1 : vi;
        }
        PutTexel<kFormat>(&s.pixels[i], &s.alpha[i], t.texels[vi * t.width + ui]);
        u += s.du;
        v += s.dv;
    }
}

template <int kFormat>
void DrawSpanIn(const Span &s, const Texture &t)
{
    // The coordinates are affine along the span: when both ends lie inside
    // the texture, every texel between them does.
    const int64_t uEnd = s.u + s.du * (s.count - 1), vEnd = s.v + s.dv * (s.count - 1);
    const int64_t w = int64_t(t.width) << 16, h = int64_t(t.height) << 16;
    const bool inside = s.u >= 0 && s.u < w && uEnd >= 0 && uEnd < w && s.v >= 0 && s.v < h && vEnd >= 0 &&
                        vEnd < h;
    if (inside)
        DrawSpan<kFormat, false>(s, t);
    else
        DrawSpan<kFormat, true>(s, t);
}

bool Drawable(const TriangleVertex &v)
{
    // At the limit a coordinate is 2^27 in 28.4 fixed point, which still fits an int32_t.
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.u) && std::isfinite(v.v) &&
           std::fabs(v.x) <= kCoordinateLimit && std::fabs(v.y) <= kCoordinateLimit;
}

}  // namespace

void DrawTexturedTriangle(const RenderTarget *target, const uint32_t *texture, int32_t textureWidth,
                          int32_t textureHeight, const TriangleVertex vertices[3])
{
    if (target == nullptr || target->pixels == nullptr || target->alpha == nullptr || texture == nullptr ||
        textureWidth <= 0 || textureHeight <= 0)
        return;
    TriangleVertex v[3] = {vertices[0], vertices[1], vertices[2]};
    for (const TriangleVertex &vertex : v) {
        if (!Drawable(vertex))
            return;
    }
    const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto &pair : pairs) {
        if (v[pair[1]].y < v[pair[0]].y) {
            const TriangleVertex swap = v[pair[0]];
            v[pair[0]] = v[pair[1]];
            v[pair[1]] = swap;
        }
    }
    const TriangleVertex &top = v[0], &middle = v[1], &bottom = v[2];
    const int32_t xt = int32_t(top.x * 16), yt = int32_t(top.y * 16);
    const int32_t xm = int32_t(middle.x * 16), ym = int32_t(middle.y * 16);
    const int32_t xb = int32_t(bottom.x * 16), yb = int32_t(bottom.y * 16);
    // Twice the signed area in 1/256 square pixels. Zero means the points lie on a line and would
    // divide by zero; a negative sign means the middle vertex is left of the long edge.
    const int64_t areaProducts = (int64_t(xt) - xb) * (int64_t(ym) - yb) - (int64_t(xm) - xb) * (int64_t(yt) - yb);
    if (areaProducts == 0)
        return;
    const float area = float(areaProducts) / 256;
    const float q = 1 / area;
    const float dyMB = float(ym - yb), dyTB = float(yt - yb), dxMB = float(xm - xb), dxTB = float(xt - xb);
    // Solves the plane through the three vertices for its slopes. For (0, 0), (16, 0), (0, 16)
    // with u = 0, 16, 0, dudx is 1 and dudy 0.
    const float dudx = (dyMB * (top.u - bottom.u) - dyTB * (middle.u - bottom.u)) / 16 * q;
    const float dudy = (dxMB * (top.u - bottom.u) - dxTB * (middle.u - bottom.u)) / 16 * -q;
    const float dvdx = (dyMB * (top.v - bottom.v) - dyTB * (middle.v - bottom.v)) / 16 * q;
    const float dvdy = (dxMB * (top.v - bottom.v) - dxTB * (middle.v - bottom.v)) / 16 * -q;
    if (!std::isfinite(dudx) || !std::isfinite(dudy) || !std::isfinite(dvdx) || !std::isfinite(dvdy))
        return;

    Edge longEdge, upper, lower;
    SetupEdge(&longEdge, xt, yt, xb, yb, top.u, top.v);
    SetupEdge(&upper, xt, yt, xm, ym, top.u, top.v);
    SetupEdge(&lower, xm, ym, xb, yb, middle.u, middle.v);
    const bool shortIsLeft = area < 0;

    const Texture tex = {texture, textureWidth, textureHeight};
    const int64_t du = ToFixed(dudx, kStepTexels), dv = ToFixed(dvdx, kStepTexels);
    const int32_t firstRow = longEdge.firstRow < 0 ? 0 : longEdge.firstRow;
    const int32_t lastRow = longEdge.lastRow >= target->height ? target->height - 1 : longEdge.lastRow;
    for (int32_t y = firstRow; y <= lastRow; y++) {
        // With a flat top, upper covers no rows and lower serves from the first one.
        Edge *shortEdge = y <= upper.lastRow ? &upper : &lower;
        EdgeAt(&longEdge, y);
        EdgeAt(shortEdge, y);
        const Edge *left = shortIsLeft ? shortEdge : &longEdge;
        const Edge *right = shortIsLeft ? &longEdge : shortEdge;
        const int64_t xl = left->x, xr = right->x;
        // Columns run from xl up to but not including xr, so triangles sharing an edge do not
        // blend the same pixel twice. The edges have already moved, so skipping a row keeps their
        // stepping intact.
        if (xr <= 0 || xl >= target->width || xr <= xl)
            continue;
        const int64_t start = xl < 0 ? 0 : xl;
        const int64_t end = xr > target->width ? target->width : xr;
        const float dy = float(y) - left->vertexY, dx = float(xl) - left->vertexX;
        Span s;
        s.pixels = target->pixels + int64_t(y) * target->pixelsPerRow + start;
        s.alpha = target->alpha + int64_t(y) * target->alphaPerRow + start;
        s.count = int32_t(end - start);
        // The coordinates are worked out at the unclipped column xl and then advanced to the first
        // visible one: xl = -3 adds 3 * du.
        s.u = ToFixed(left->u0 + dy * dudy + dx * dudx, kCoordinateTexels) + (start - xl) * du;
        s.v = ToFixed(left->v0 + dy * dvdy + dx * dvdx, kCoordinateTexels) + (start - xl) * dv;
        s.du = du;
        s.dv = dv;
        switch (target->format) {
        case kFormatBGRA32: DrawSpanIn<kFormatBGRA32>(s, tex); break;
        case kFormatRGBA32: DrawSpanIn<kFormatRGBA32>(s, tex); break;
        default: DrawSpanIn<kFormatARGB32>(s, tex); break;
        }
    }
}

void RenderInstance(const TavlinInstance *inst, const RenderTarget *target, float x, float y)
{
    if (inst == nullptr || target == nullptr || target->pixels == nullptr || target->alpha == nullptr)
        return;
    float hx, hy;
    GetHotSpotPosition(inst, &hx, &hy);
    const float c = std::cos(inst->rotation), s = std::sin(inst->rotation);
    const float m11 = c * inst->scaleX, m12 = -s * inst->scaleY;
    const float m21 = s * inst->scaleX, m22 = c * inst->scaleY;
    // The hot spot offset is scaled and rotated like the corners, so it is folded into the origin
    // once for all quads.
    const float ox = x + m11 * hx + m12 * hy, oy = y + m21 * hx + m22 * hy;
    for (uint32_t i = 0; i < inst->pose.quadCount; i++) {
        const TavlinQuad &quad = inst->pose.quads[i];
        if (quad.image == nullptr || quad.image->pixels == nullptr)
            continue;
        TriangleVertex corner[4];
        for (int k = 0; k < 4; k++) {
            const TavlinPoint p = quad.corners[k];
            corner[k] = TriangleVertex{ox + m11 * p.x + m12 * p.y, oy + m21 * p.x + m22 * p.y, quad.uv[k].x,
                                       quad.uv[k].y};
        }
        // Both triangles share the diagonal from corner 1 to corner 3 and together cover the quad.
        const TriangleVertex first[3] = {corner[0], corner[1], corner[3]};
        const TriangleVertex second[3] = {corner[1], corner[2], corner[3]};
        const TavlinImage &image = *quad.image;
        DrawTexturedTriangle(target, image.pixels, image.width, image.height, first);
        DrawTexturedTriangle(target, image.pixels, image.width, image.height, second);
    }
}
