/*
 * Draws laid-out text runs into one picture and reports its size and its offset from the text
 * origin. RenderTextRuns measures a box around the runs, aligns the lines, allocates the planes
 * and then draws run by run through scratch planes one line high. Colour bitmap fonts are copied
 * through their mask, one-bit text is stamped by StampGlyph, and anti-aliased text goes through
 * 8-bit coverage, where SpreadCoverage makes the edge. Shadow comes first, then edge, then text,
 * so that later passes lie on top. Colours carry their transparency in the top byte, which decides
 * the values in the alpha plane.
 */
#include "text/text_picture.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/error_codes.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/kernels/coverage.h"
#include "imaging/plane_blits.h"
#include "imaging/plane_ops.h"
#include "platform/linux/log.h"
#include "text/font_ops.h"
#include "text/glyph_blits.h"

namespace {

vlFont *FontOf(const vlTextState &s) {
    return s.font != nullptr ? s.font : gTopazFont;
}

// Clips a rectangle of width x height read at (sx, sy) of a source of
// sw x sh and written at (tx, ty) of a target of tw x th: 1 when anything is left.
bool ClipBoth(int32_t sw, int32_t sh, int32_t tw, int32_t th, int32_t *sx, int32_t *sy, int32_t *tx, int32_t *ty,
              int32_t *w, int32_t *h) {
    // Cutting one corner moves the other by the same amount, so source and target pixels stay
    // paired. With sx = 0, tx = -3 and w = 10, the target step gives w = 7, sx = 3 and tx = 0. The
    // minima afterwards cut the right and bottom ends.
    if (*sx < 0) *w += *sx, *tx -= *sx, *sx = 0;
    if (*sy < 0) *h += *sy, *ty -= *sy, *sy = 0;
    if (*tx < 0) *w += *tx, *sx -= *tx, *tx = 0;
    if (*ty < 0) *h += *ty, *sy -= *ty, *ty = 0;
    *w = std::min({*w, sw - *sx, tw - *tx});
    *h = std::min({*h, sh - *sy, th - *ty});
    // On false the sizes may be zero or negative, so callers must drop the blit.
    return *w > 0 && *h > 0;
}

// The colour blended by an 8-bit coverage into the picture at (x, y).
void ColourThroughCoverage(const vlAlphaChannel *cov, vlBitMap *picture, int32_t x, int32_t y, uint32_t colour) {
    int32_t sx = 0, sy = 0, w = cov->width, h = cov->height;
    if (!ClipBoth(cov->width, cov->height, picture->width, picture->height, &sx, &sy, &x, &y, &w, &h)) return;
    vlColourPainter painter;
    if (!BeginColourPainter(picture, colour, &painter)) return;
    PaintCoverage(painter, cov->data, cov->bytesPerRow, sx, sy, x, y, w, h);
}

// The coverage combined into the picture alpha at (x, y) by an alpha-plane mode.
void CoverageIntoAlpha(const vlAlphaChannel *cov, vlAlphaChannel *alpha, int32_t x, int32_t y, int32_t mode,
                       int32_t level) {
    int32_t sx = 0, sy = 0, w = cov->width, h = cov->height;
    if (!ClipBoth(cov->width, cov->height, alpha->width, alpha->height, &sx, &sy, &x, &y, &w, &h)) return;
    BltAlphaToAlpha(cov, sx, sy, alpha, x, y, w, h, mode, level);
}

// 0 is opaque and 255 fully transparent, the reverse of alpha: 0x40FFFFFF gives 64 and is stored
// as alpha 255 - 64 = 191.
uint32_t Transparency(uint32_t colour) {
    return colour >> 24;
}

// Bold and italic of a one-bit coverage made by the renderer: bold ORs it
// at x offsets 0 and 1, italic shears row r right by
// baseline / 2 - (rows i in 0..r with baseline - i even).
void BoldItalic(vlMask *cov, vlMask *work, uint32_t flags, int32_t baseline) {
    // cov and work must have the same size, because the swaps below exchange the plane structures
    // themselves. The result ends up in cov, and each pointer still owns one plane to free.
    const int32_t w = cov->width, h = cov->height;
    if (flags & TEXTSTYLE_BOLD) {
        std::memset(work->data, 0, static_cast<size_t>(work->bytesPerRow) * work->height);
        BltMaskToMask(cov, 0, 0, work, 0, 0, w, h, MASKVISIBLE);
        // One column less is copied, so the shifted copy ends at the plane's right edge.
        BltMaskToMask(cov, 0, 0, work, 1, 0, w - 1, h, MASKVISIBLE);
        std::swap(*cov, *work);
    }
    if (flags & TEXTSTYLE_ITALIC) {
        // Needed again after bold, because the swap left the plain glyphs in work.
        std::memset(work->data, 0, static_cast<size_t>(work->bytesPerRow) * work->height);
        int32_t even = 0;
        for (int32_t r = 0; r < h; r++) {
            if ((baseline - r) % 2 == 0) even++;
            // With baseline 8, rows 0 and 1 move right by 3, rows 2 and 3 by 2, rows 4 and 5 by 1,
            // rows 6 and 7 by 0, and row 8 moves left by 1. The glyph thus leans around its
            // baseline.
            const int32_t s = baseline / 2 - even;
            int32_t sx = 0, tx = s, width = w;
            // A shift to the left drops the columns that would fall before column 0.
            if (tx < 0) sx = -tx, width += tx, tx = 0;
            if (tx + width > w) width = w - tx;
            if (width > 0) BltMaskToMask(cov, sx, r, work, tx, r, width, 1, MASKVISIBLE);
        }
        std::swap(*cov, *work);
    }
}

// The underline rows of a font of height h and baseline b.
void UnderlineRows(int32_t h, int32_t b, int32_t *row, int32_t *thickness) {
    // d is the number of rows below the baseline. Height 30 with baseline 21 gives d = 9,
    // thickness 3 and row 24. Height 9 with baseline 8 gives row 9, just below the font's own
    // rows, which the extra row of the scratch planes can hold.
    const int32_t d = h - b;
    if (d >= 2) {
        *thickness = std::max(1, d / 3);
        *row = b + *thickness;
    } else {
        *thickness = 1;
        *row = d == 1 ? b + 1 : b;
    }
}

// Directions run clockwise from 0 = up, and a value of 8 or more counts as 3, down and right.
// Diagonals move by s on both axes, so direction 3 with s = 2 gives (2, 2).
void ShadowOffset(uint32_t direction, int32_t s, int32_t *dx, int32_t *dy) {
    static const int32_t kX[8] = {0, 1, 1, 1, 0, -1, -1, -1};
    static const int32_t kY[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
    const uint32_t d = direction < 8 ? direction : 3;
    *dx = kX[d] * s;
    *dy = kY[d] * s;
}

// The picture's planes and the scratch planes of one call.
struct Planes {
    vlBitMap *scratchBitMap = nullptr;
    vlMask *scratchMask = nullptr, *workMask = nullptr;
    vlAlphaChannel *scratchAlpha = nullptr;
    // Runs on each return after the planes are allocated, so the error paths in RenderTextRuns
    // need to free just the output picture.
    ~Planes() {
        if (scratchBitMap != nullptr) FreeBitMap(scratchBitMap);
        FreeMask(scratchMask);
        FreeMask(workMask);
        FreeAlphaChannel(scratchAlpha);
    }
};

}  // namespace

// Clears the pointers so that no freed plane stays reachable through the picture. The measured
// size and offsets are kept.
void FreeTextPicture(vlTextPicture *p) {
    if (p->bitmap != nullptr) FreeBitMap(p->bitmap);
    FreeMask(p->mask);
    FreeAlphaChannel(p->alpha);
    p->bitmap = nullptr;
    p->mask = nullptr;
    p->alpha = nullptr;
}

void StampGlyph(const vlMask *cov, vlBitMap *picture, vlMask *pictureMask, vlAlphaChannel *pictureAlpha, int32_t x,
                int32_t y, uint32_t colour) {
    int32_t sx = 0, sy = 0, w = cov->width, h = cov->height;
    if (!ClipBoth(cov->width, cov->height, picture->width, picture->height, &sx, &sy, &x, &y, &w, &h)) return;
    BltTemplate(cov, sx, sy, picture, x, y, w, h, colour & 0xFFFFFF);
    // Alpha takes precedence: when both planes are given, the mask is left untouched.
    if (pictureAlpha != nullptr) {
        vlTemplateAlphaJob job = {cov->data, sx, sy, cov->bytesPerRow, pictureAlpha->data, x, y,
                                  pictureAlpha->bytesPerRow, w, h, static_cast<uint8_t>(255 - Transparency(colour))};
        SetAlphaThroughTemplate(&job);
    } else if (pictureMask != nullptr) {
        BltMaskToMask(cov, sx, sy, pictureMask, x, y, w, h, MASKVISIBLE);
    }
}

void WriteCoverageToAlpha(const uint32_t *sums, int32_t width, int32_t height, vlAlphaChannel *alpha, int32_t x,
                          int32_t y, uint32_t t) {
    for (int32_t r = 0; r < height; r++) {
        // The sum is made in 64 bits so that a far-off position cannot overflow before the range
        // test.
        const int64_t ty = static_cast<int64_t>(y) + r;
        if (ty < 0 || ty >= alpha->height) continue;
        for (int32_t c = 0; c < width; c++) {
            const int64_t tx = static_cast<int64_t>(x) + c;
            const uint32_t v = sums[static_cast<size_t>(r) * width + c];
            if (v == 0 || tx < 0 || tx >= alpha->width) continue;
            // t ^ 255 equals 255 - t for a byte: t = 55 and v = 128 give 200 * 128 / 255 = 100.
            // The value replaces the old alpha and is cast to a byte, so callers clamp the sums to
            // 255 first.
            alpha->data[ty * alpha->bytesPerRow + tx] = static_cast<uint8_t>(t != 0 ? (t ^ 255) * v / 255 : v);
        }
    }
}

int32_t SpreadCoverageScalar(const vlAlphaChannel *cov, vlBitMap *picture, vlAlphaChannel *pictureAlpha, int32_t e,
                       int32_t x, int32_t y, uint32_t colour) {
    const int32_t side = 2 * e + 1;
    // The spread area is the coverage grown by e on all four sides, with its corner at (x - e, y -
    // e).
    const int32_t w = cov->width + 2 * e, h = cov->height + 2 * e;
    // 32-bit sums: (2e + 1)^2 x 255 passes 16 bits from e = 8 on.
    std::vector<uint32_t> sums;
    try {
        sums.assign(static_cast<size_t>(w) * h, 0);
    } catch (...) {
        return ERR_MEM;
    }
    for (int32_t i = 0; i < side; i++) {
        for (int32_t j = 0; j < side; j++) {
            // Blends round, so the order of the offsets can affect the result. PaintSpread follows
            // the same order, x offset outside and y offset inside; change both together.
            ColourThroughCoverage(cov, picture, x - e + i, y - e + j, colour);
            for (int32_t r = 0; r < cov->height; r++) {
                const uint8_t *row = cov->data + static_cast<size_t>(r) * cov->bytesPerRow;
                uint32_t *sum = sums.data() + static_cast<size_t>(r + j) * w + i;
                for (int32_t c = 0; c < cov->width; c++) sum[c] += row[c];
            }
        }
    }
    // The divisor is the side, not its square. With e = 1, a lone full pixel gives 255 / 3 = 85
    // around it, while three full pixels in the window already reach 255.
    for (uint32_t &v : sums) v = std::min<uint32_t>(v / static_cast<uint32_t>(side), 255);
    WriteCoverageToAlpha(sums.data(), w, h, pictureAlpha, x - e, y - e, Transparency(colour));
    return 0;
}

namespace {

// The colour passes of the spread, pixel by pixel: each pixel of the
// spread area takes the coverage values that the (2e + 1)^2 shifted blits
// would bring it, in their order (x offset outer, y offset inner), zero
// values skipped through a table of the nearest non-zero row above. Once
// a full coverage has put the colour in and the colour is stable under
// blending, the rest of the pixel's values change nothing. An area that
// holds the colour already is left alone, and so is a pixel whose window
// sum (the box sum at its place) is 0.
void PaintSpread(const vlAlphaChannel *cov, vlBitMap *picture, int32_t e, int32_t x, int32_t y, uint32_t colour,
                 const std::vector<uint32_t> &sums, std::vector<int32_t> &nearest) {
    vlColourPainter painter;
    // Without a painter the bitmap stays as it is, but SpreadCoverage still writes the alpha.
    if (!BeginColourPainter(picture, colour, &painter)) return;
    const int32_t side = 2 * e + 1, cw = cov->width, ch = cov->height;
    const int32_t x0 = std::max(0, x - e), y0 = std::max(0, y - e);
    const int32_t x1 = std::min(picture->width, x - e + cw + 2 * e), y1 = std::min(picture->height, y - e + ch + 2 * e);
    if (x0 >= x1 || y0 >= y1) return;
    // The blit kernel's blend of one pixel.
    const int32_t format = painter.pixelFormat;
    const uint32_t paintColour = PixelToColor32(format, painter.pixel);
    bool stable = true;
    // Blending the colour over itself may round to another value at some coverage. The shortcuts
    // below are exact only if that happens for none of 1 to 254; 0 is skipped and 255 stores the
    // pixel directly.
    for (int32_t a = 1; a < 255 && stable; a++)
        stable = BlendCoveragePixel(format, painter.pixel, paintColour, a) == painter.pixel;
    if (stable) {
        bool uniform = true;
        for (int32_t py = y0; py < y1 && uniform; py++) {
            const uint32_t *row = painter.pixels + static_cast<int64_t>(py) * painter.pixelsPerRow;
            for (int32_t px = x0; px < x1 && uniform; px++) uniform = row[px] == painter.pixel;
        }
        if (uniform) return;
    }
    // May throw; SpreadCoverage catches it, and no pixel has been changed yet.
    nearest.resize(static_cast<size_t>(cw) * ch);
    for (int32_t cy = 0; cy < ch; cy++) {
        const uint8_t *row = cov->data + static_cast<int64_t>(cy) * cov->bytesPerRow;
        for (int32_t cx = 0; cx < cw; cx++) {
            const size_t k = static_cast<size_t>(cy) * cw + cx;
            // Holds the row itself if its value is non-zero, else the closest such row above, or
            // -1. A column of 0, 9, 0, 0 gives -1, 1, 1, 1.
            nearest[k] = row[cx] != 0 ? cy : cy > 0 ? nearest[k - cw] : -1;
        }
    }
    for (int32_t py = y0; py < y1; py++) {
        uint32_t *row = painter.pixels + static_cast<int64_t>(py) * painter.pixelsPerRow;
        const int32_t top = py - y + e;  // the coverage row of y offset 0
        // y offset j reads coverage row top - j, so the window covers rows top down to top - 2e,
        // cut at 0. Walking the rows downwards in number therefore keeps the y offsets in rising
        // order.
        const int32_t low = std::max(0, top - (side - 1));
        if (top < 0) continue;
        const int32_t first = std::min(top, ch - 1);
        // Shifted back by x - e so that the picture column px indexes the sums directly.
        const uint32_t *windowSums = sums.data() + static_cast<size_t>(py - (y - e)) * (cw + 2 * e) - (x - e);
        for (int32_t px = x0; px < x1; px++) {
            // Relies on the raw sums. After the division a sum of 2 with side 3 would be 0, and a
            // pixel that still needs blending would be skipped.
            if (windowSums[px] == 0) continue;
            uint32_t p = row[px];
            bool done = false;
            // The x offsets whose coverage column lies inside the plane.
            const int32_t right = px - x + e;  // the coverage column of x offset 0
            const int32_t iEnd = std::min(side - 1, right);
            // Starting at right - cw + 1 keeps cx at most cw - 1, and ending at right keeps it at
            // least 0.
            for (int32_t i = std::max(0, right - cw + 1); i <= iEnd && !done; i++) {
                const int32_t cx = right - i;
                for (int32_t cy = first; cy >= low;) {
                    // Jumps over zero rows in one step. A result of -1 is below low, which is at
                    // least 0, so it ends the column.
                    cy = nearest[static_cast<size_t>(cy) * cw + cx];
                    if (cy < low) break;
                    const uint8_t a = cov->data[static_cast<int64_t>(cy) * cov->bytesPerRow + cx];
                    // Full coverage replaces whatever was blended before. If the colour is not
                    // stable, later values can still alter the pixel, so the loops have to go on.
                    if (a == 255) {
                        p = painter.pixel;
                        if (stable) {
                            done = true;
                            break;
                        }
                    } else {
                        p = BlendCoveragePixel(format, p, paintColour, a);
                    }
                    cy--;
                }
            }
            row[px] = p;
        }
    }
}

}  // namespace

int32_t SpreadCoverage(const vlAlphaChannel *cov, vlBitMap *picture, vlAlphaChannel *pictureAlpha, int32_t e,
                       int32_t x, int32_t y, uint32_t colour) {
    const int32_t side = 2 * e + 1, cw = cov->width, ch = cov->height;
    const int32_t w = cw + 2 * e, h = ch + 2 * e;
    std::vector<uint32_t> sums, across;
    std::vector<int32_t> nearest;
    try {
        sums.assign(static_cast<size_t>(w) * h, 0);
        // Holds the sums along the rows: already widened to w, but still with the ch rows of the
        // coverage.
        across.assign(static_cast<size_t>(w) * ch, 0);
    } catch (...) {
        return ERR_MEM;
    }
    // The sums are box sums of the coverage: along each row, then down each
    // column, each a running window of 2e + 1 values (in 32 bits).
    for (int32_t r = 0; r < ch; r++) {
        const uint8_t *row = cov->data + static_cast<int64_t>(r) * cov->bytesPerRow;
        uint32_t *out = across.data() + static_cast<size_t>(r) * w;
        uint32_t acc = 0;
        for (int32_t c = 0; c < w; c++) {
            // Side 3 over the row 10, 20 gives 10, 30, 30, 20. A value is subtracted only after it
            // was added, so the unsigned sum cannot drop below 0. The work per place does not grow
            // with e.
            if (c < cw) acc += row[c];
            if (c - side >= 0 && c - side < cw) acc -= row[c - side];
            out[c] = acc;
        }
    }
    for (int32_t c = 0; c < w; c++) {
        uint32_t acc = 0;
        for (int32_t r = 0; r < h; r++) {
            if (r < ch) acc += across[static_cast<size_t>(r) * w + c];
            if (r - side >= 0 && r - side < ch) acc -= across[static_cast<size_t>(r - side) * w + c];
            sums[static_cast<size_t>(r) * w + c] = acc;
        }
    }
    try {
        // Has to come before the division below, because it tests the undivided sums for 0.
        PaintSpread(cov, picture, e, x, y, colour, sums, nearest);
    } catch (...) {
        return ERR_MEM;
    }
    for (uint32_t &v : sums) v = std::min<uint32_t>(v / static_cast<uint32_t>(side), 255);
    WriteCoverageToAlpha(sums.data(), w, h, pictureAlpha, x - e, y - e, Transparency(colour));
    return 0;
}

// Works on layout->runs in place, even when measureOnly is set: positions are made relative to
// startX and moved by alignment. Passing the same one-line layout again would subtract startX
// twice.
int32_t RenderTextRuns(const vlTextBlock *block, int32_t startX, int32_t wrapWidth, int32_t antialias, int32_t align,
                       int32_t measureOnly, vlTextLayout *layout, vlTextPicture *out) {
    *out = {};
    std::vector<vlTextRun> &runs = layout->runs;
    vlFont *font = FontOf(block->style);
    const int32_t fontHeight = font != nullptr ? font->height : 8;
    // 1. A text of one line begins at its first character.
    bool oneLine = true;
    for (const vlTextRun &r : runs) oneLine = oneLine && r.y == 0;
    if (oneLine && !runs.empty()) {
        for (vlTextRun &r : runs) r.x -= startX;
        out->startX = startX;
    }
    // 2. The box over all runs.
    int64_t left = 0, top = 0, bottom = 0, right = 0, inkRight = 0, lastLine = 0, rightOverhang = 0;
    // The bounds start at 0, so left and top are never positive and the text origin stays within
    // the box's left and top bounds. Sums are 64-bit because run positions may be near the int32_t
    // limits.
    for (const vlTextRun &r : runs) {
        left = std::min<int64_t>(left, static_cast<int64_t>(r.x) + std::min(r.extent.minX, 0) + r.extent.left);
        top = std::min<int64_t>(top, r.extent.top);
        bottom = std::max<int64_t>(bottom, r.extent.bottom);
        right = std::max<int64_t>(right, static_cast<int64_t>(r.x) + r.extent.styledWidth + r.extent.right);
        inkRight = std::max<int64_t>(inkRight, static_cast<int64_t>(r.x) + r.extent.maxX + 1);
        rightOverhang = std::max<int64_t>(rightOverhang, r.extent.right);
        lastLine = std::max<int64_t>(lastLine, r.y);
    }
    // 3. Alignment moves every run of a line by the line's share.
    if (align == TEXTALIGN_CENTER || align == TEXTALIGN_RIGHT) {
        // Runs of a line must be neighbours in the vector, as a line ends where y changes. The
        // last run of the line decides where its ink ends.
        for (size_t i = 0; i < runs.size();) {
            size_t end = i;
            while (end + 1 < runs.size() && runs[end + 1].y == runs[i].y) end++;
            const int64_t lineInk = static_cast<int64_t>(runs[end].x) + runs[end].extent.maxX + 1;
            // inkRight is the largest ink end of the runs, so the shift is not negative. If it is
            // 100 and a line ends at 60, right alignment moves the line by 40 and centring by 20.
            int64_t shift = inkRight - lineInk;
            if (align == TEXTALIGN_CENTER) shift /= 2;
            for (size_t k = i; k <= end; k++) runs[k].x = ClampToInt32(runs[k].x + shift);
            i = end + 1;
        }
    }
    // 4. The size; a wrap width never cuts the ink and its overhang.
    const int64_t height = runs.empty() ? fontHeight : lastLine + fontHeight + bottom - top + 1;
    int64_t width = runs.empty() ? 1 : right - left;
    if (wrapWidth >= 1 && !runs.empty()) {
        // With left = -2, right = 130, inkRight = 90, no right overhang and a wrap width of 100,
        // the width falls from 132 to 102. Had the ink ended at 120, the cap would be 122.
        const int64_t cap = std::max<int64_t>(wrapWidth - left, inkRight + rightOverhang - left);
        width = std::min(width, cap);
    }
    if (width < 1) width = 1;
    // The two single limits keep the product within 64 bits and the casts below in range. The
    // product limit is 2^31 / 4 = 536870912 pixels.
    if (width > INT32_MAX / 8 || height > INT32_MAX / 8 || width * height > (int64_t{1} << 31) / 4) return ERR_MEM;
    out->left = static_cast<int32_t>(left);
    out->top = static_cast<int32_t>(top);
    out->width = out->width2 = static_cast<int32_t>(width);
    out->height = static_cast<int32_t>(height);
    if (measureOnly) return 0;

    const int32_t W = out->width, H = out->height;
    // The block's font decides the drawing path for the whole picture, and a colour bitmap font
    // turns anti-aliasing off.
    const bool colourFont = font != nullptr && font->kind == FONTKIND_COLOURBITMAP;
    const bool aa = antialias && !colourFont;
    bool translucent = false;
    int32_t largestEdge = 0;
    for (const vlTextRun &r : runs) {
        translucent = translucent || Transparency(r.style.colour) != 0 ||
                      ((r.style.flags & TEXTSTYLE_SHADOW) && Transparency(r.style.shadowColour) != 0) ||
                      ((r.style.flags & TEXTSTYLE_EDGE) && Transparency(r.style.edgeColour) != 0);
        if (r.style.flags & TEXTSTYLE_EDGE) largestEdge = std::max(largestEdge, r.style.edgeSize);
    }
    out->bitmap = AllocBitMap(W, H);
    // A mask can only tell visible from invisible, so one translucent colour in any run is enough
    // to require alpha, even for one-bit text.
    if (aa || translucent) out->alpha = AllocAlphaChannel(W, H, 1);
    else out->mask = AllocMask(nullptr, W, H, 1);
    Planes p;
    // The scratch planes are as wide as the picture but hold a single line; they are cleared and
    // reused for each run.
    const int32_t scratchHeight = fontHeight + 1;
    if (colourFont) {
        p.scratchBitMap = AllocBitMap(W, scratchHeight);
        p.scratchMask = AllocMask(nullptr, W, scratchHeight, 1);
    } else if (aa) {
        p.scratchAlpha = AllocAlphaChannel(W, scratchHeight, 1);
    } else {
        p.scratchMask = AllocMask(nullptr, W, scratchHeight, 1);
        p.workMask = AllocMask(nullptr, W, scratchHeight, 1);
    }
    // The allocations are tested together, so a failure may leave some planes set: FreeTextPicture
    // takes those of the picture, and the destructor of Planes the scratch ones.
    if (out->bitmap == nullptr || (out->alpha == nullptr && out->mask == nullptr) ||
        (colourFont && (p.scratchBitMap == nullptr || p.scratchMask == nullptr)) || (aa && p.scratchAlpha == nullptr) ||
        (!aa && !colourFont && (p.scratchMask == nullptr || p.workMask == nullptr))) {
        FreeTextPicture(out);
        return ERR_MEM;
    }
    (void)largestEdge;
    // The picture starts in the colour of the first pass, so that partly
    // covered pixels blend from a known colour.
    if (!runs.empty()) {
        const vlTextState &s = runs[0].style;
        const uint32_t first = (s.flags & TEXTSTYLE_SHADOW) ? s.shadowColour : (s.flags & TEXTSTYLE_EDGE) ? s.edgeColour : s.colour;
        RectFillBitMap(out->bitmap, 0, 0, W, H, first & 0xFFFFFF);
    } else {
        RectFillBitMap(out->bitmap, 0, 0, W, H, block->style.colour & 0xFFFFFF);
    }

    for (const vlTextRun &r : runs) {
        if (r.length <= 0) continue;
        const vlTextState &s = r.style;
        vlFont *f = FontOf(s);
        // Ink left of the pen needs room in the scratch plane. With minX = -3 the glyphs are drawn
        // at k = 3 and the plane is placed 3 further left, so the pen still lands at r.x - left.
        const int32_t k = -std::min(r.extent.minX, 0);
        const int32_t px = ClampToInt32(static_cast<int64_t>(r.x) - left - k);
        const int32_t py = ClampToInt32(static_cast<int64_t>(r.y) - top);
        const char *text = layout->work.data() + r.start;
        const vlClipBox clip = {0, 0, W, scratchHeight};
        int32_t row = 0, thickness = 0;
        UnderlineRows(f->height, f->baseline, &row, &thickness);
        // The underline spans the advance, not the ink, and is cut to the scratch plane. barRows
        // can be 0 or less when the bar lies below the plane, hence the tests before drawing.
        const int32_t barWidth = std::min(r.extent.advance, W - k);
        const int32_t barRows = std::min(thickness, scratchHeight - row);
        int32_t sdx = 0, sdy = 0;
        ShadowOffset(s.shadowDirection, s.shadowDistance, &sdx, &sdy);
        const int32_t e = s.edgeSize;
        const bool shadow = (s.flags & TEXTSTYLE_SHADOW) != 0, edge = (s.flags & TEXTSTYLE_EDGE) != 0;

        if (colourFont) {
            RectFillBitMap(p.scratchBitMap, 0, 0, W, scratchHeight, 0);
            FillMaskRect(p.scratchMask, 0, 0, W, scratchHeight, MASKINVISIBLE);
            vlGlyphTarget target = {p.scratchBitMap, p.scratchMask, nullptr};
            RenderGlyphs(f, &target, k, 0, text, r.length, s.flags, block->encoding, &clip, -1);
            if ((s.flags & TEXTSTYLE_UNDERLINED) && barWidth > 0 && barRows > 0) {
                // The bar goes into both scratch planes, since the copy below shows only pixels
                // that the mask makes visible.
                RectFillBitMap(p.scratchBitMap, k, row, barWidth, barRows, s.colour & 0xFFFFFF);
                FillMaskRect(p.scratchMask, k, row, barWidth, barRows, MASKVISIBLE);
            }
            int32_t sx = 0, sy = 0, tx = px, ty = py, w = W, h = scratchHeight;
            if (ClipBoth(W, scratchHeight, W, H, &sx, &sy, &tx, &ty, &w, &h)) {
                BltMask(p.scratchBitMap, sx, sy, out->bitmap, tx, ty, w, h, p.scratchMask);
                if (out->alpha != nullptr) {
                    vlTemplateAlphaJob job = {p.scratchMask->data, sx, sy, p.scratchMask->bytesPerRow, out->alpha->data,
                                              tx, ty, out->alpha->bytesPerRow, w, h,
                                              static_cast<uint8_t>(255 - Transparency(s.colour))};
                    SetAlphaThroughTemplate(&job);
                } else {
                    BltMaskToMask(p.scratchMask, sx, sy, out->mask, tx, ty, w, h, MASKVISIBLE);
                }
            }
            // Colour glyphs take neither shadow nor edge; this path ends before those passes.
            continue;
        }
        if (!aa) {
            FillMaskRect(p.scratchMask, 0, 0, W, scratchHeight, MASKINVISIBLE);
            vlGlyphTarget target = {nullptr, p.scratchMask, nullptr};
            // The anti-alias flag is removed because a run may still carry it while the target
            // offers just a one-bit mask.
            RenderGlyphs(f, &target, k, 0, text, r.length, s.flags & ~uint32_t{TEXTSTYLE_ANTIALIAS}, block->encoding,
                         &clip, -1);
            BoldItalic(p.scratchMask, p.workMask, s.flags, f->baseline);
            // Drawn after BoldItalic, so that the bar is neither widened nor sheared with the
            // glyphs.
            if ((s.flags & TEXTSTYLE_UNDERLINED) && barWidth > 0 && barRows > 0)
                FillMaskRect(p.scratchMask, k, row, barWidth, barRows, MASKVISIBLE);
            if (shadow) {
                if (edge) {
                    // The shadow of edged text has the shape of the edge: e = 1 stamps it at 9
                    // offsets around the shadow position.
                    for (int32_t i = -e; i <= e; i++)
                        for (int32_t j = -e; j <= e; j++)
                            StampGlyph(p.scratchMask, out->bitmap, out->mask, out->alpha, px + sdx + i, py + sdy + j,
                                       s.shadowColour);
                } else {
                    StampGlyph(p.scratchMask, out->bitmap, out->mask, out->alpha, px + sdx, py + sdy, s.shadowColour);
                }
            }
            if (edge) {
                for (int32_t i = -e; i <= e; i++) {
                    for (int32_t j = -e; j <= e; j++) {
                        // A stamp starting left of or above the picture is logged and left out
                        // whole, although StampGlyph could clip it.
                        if (px + i < 0 || py + j < 0) {
                            LogPrintf("%s", "ERROR! EDGEDRAW CALLED WITH NEGATIVE X/Y!\n");
                            continue;
                        }
                        StampGlyph(p.scratchMask, out->bitmap, out->mask, out->alpha, px + i, py + j, s.edgeColour);
                    }
                }
            }
            StampGlyph(p.scratchMask, out->bitmap, out->mask, out->alpha, px, py, s.colour);
            continue;
        }
        // Anti-aliased: the coverage is 8-bit.
        FillAlphaChannelRect(p.scratchAlpha, 0, 0, W, scratchHeight, 0);
        vlGlyphTarget target = {nullptr, nullptr, p.scratchAlpha};
        // The flag is set for each run, since the target has only an 8-bit plane. BoldItalic works
        // on masks and is not used here; the style flags go to RenderGlyphs.
        RenderGlyphs(f, &target, k, 0, text, r.length, s.flags | TEXTSTYLE_ANTIALIAS, block->encoding, &clip, -1);
        if ((s.flags & TEXTSTYLE_UNDERLINED) && barWidth > 0 && barRows > 0)
            FillAlphaChannelRect(p.scratchAlpha, k, row, barWidth, barRows, 255);
        if (shadow) {
            if (edge) {
                const int32_t er = SpreadCoverage(p.scratchAlpha, out->bitmap, out->alpha, e, px + sdx, py + sdy,
                                                  s.shadowColour);
                // Earlier passes may already have drawn, so the whole picture is released and the
                // caller gets no half-finished one.
                if (er != 0) {
                    FreeTextPicture(out);
                    return er;
                }
            } else {
                ColourThroughCoverage(p.scratchAlpha, out->bitmap, px + sdx, py + sdy, s.shadowColour);
                const uint32_t t = Transparency(s.shadowColour);
                // An opaque shadow uses the copying mode with level 255; a transparency of 55 uses
                // the scaling mode with level 200.
                CoverageIntoAlpha(p.scratchAlpha, out->alpha, px + sdx, py + sdy, t == 0 ? VL_APLANE_COPYSET : VL_APLANE_SCALE,
                                  static_cast<int32_t>(255 - t));
            }
        }
        if (edge) {
            const int32_t er = SpreadCoverage(p.scratchAlpha, out->bitmap, out->alpha, e, px, py, s.edgeColour);
            if (er != 0) {
                FreeTextPicture(out);
                return er;
            }
            const uint32_t t = Transparency(s.colour);
            // The spread has already written alpha under the text. With text and edge both opaque
            // that alpha is kept, and just the colour is painted over it.
            if (t != 0 || Transparency(s.edgeColour) != 0) CoverageIntoAlpha(p.scratchAlpha, out->alpha, px, py, VL_APLANE_INVERT, 0);
            // Fully transparent text paints no colour, so the edge colour stays in the bitmap
            // beneath it.
            if (t != 255) ColourThroughCoverage(p.scratchAlpha, out->bitmap, px, py, s.colour);
            continue;
        }
        const uint32_t t = Transparency(s.colour);
        // Without an edge the text's coverage goes into the alpha itself, by the same choice of
        // mode as for the shadow.
        CoverageIntoAlpha(p.scratchAlpha, out->alpha, px, py, t == 0 ? VL_APLANE_COPYSET : VL_APLANE_SCALE,
                          static_cast<int32_t>(255 - t));
        ColourThroughCoverage(p.scratchAlpha, out->bitmap, px, py, s.colour);
    }
    return 0;
}
