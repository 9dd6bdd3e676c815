// Median-cut colour quantiser.
//
// Pass 1 counts the colours in a 32 x 64 x 32 histogram (R >> 3, G >> 2,
// B >> 3; 16-bit cells that saturate). Median cut splits that space into
// boxes, each box's weighted mean becomes a palette colour, and pass 2 maps
// every pixel to its nearest palette colour through the same cells reused
// as a lazily filled inverse colour map (0: not computed, n: index n - 1),
// with or without Floyd-Steinberg error diffusion.
#include "imaging/ops/quantize.h"

#include <cstring>

#include "imaging/kernels/pixel_utils.h"
#include "platform/linux/memory.h"

namespace {

constexpr int32_t kR = 32, kG = 64, kB = 32;

// A box of histogram cells with inclusive bounds. volume is the squared weighted diagonal, 0 for a
// single cell; colours counts the occupied cells, not the pixels.
struct Box {
    int32_t r0, r1, g0, g1, b0, b1;
    int64_t volume;
    int64_t colours;
};

// Owns the working buffers: the destructor frees them on every return of QuantizeColors after this
// object exists, the early ones included.
struct Work {
    uint16_t *hist = nullptr;   // kR x kG x kB cells
    Box *boxes = nullptr;
    int32_t *limit = nullptr;   // 511 entries, index e + 255
    int32_t *errors = nullptr;  // (width + 2) x 3
    int32_t pal[3][256] = {};
    int32_t colours = 0;
    ~Work() {
        FreeMemory(hist);
        FreeMemory(boxes);
        FreeMemory(limit);
        FreeMemory(errors);
    }
};

inline uint16_t &Cell(uint16_t *h, int32_t r, int32_t g, int32_t b) {
    return h[(r * kG + g) * kB + b];
}

// R, G, B bytes of pixel (x, y) through the pixel format.
void ReadRgb(const vlQuantizeJob *job, int32_t x, int32_t y, int32_t *r, int32_t *g, int32_t *b) {
    const uint8_t *p = static_cast<const uint8_t *>(job->pixels) +
                       (static_cast<int64_t>(y) * job->pixelsPerRow + x) * job->bytesPerPixel;
    const int32_t f = job->pixelFormat;
    if (f >= 10) {
        uint32_t w;
        std::memcpy(&w, p, 4);
        const uint32_t c = PixelToColor32(f, w);
        *r = (c >> 16) & 0xFF;
        *g = (c >> 8) & 0xFF;
        *b = c & 0xFF;
    } else if (f == 8 || f == 9) {
        *r = p[f == 8 ? 0 : 2];
        *g = p[1];
        *b = p[f == 8 ? 2 : 0];
    } else {
        uint16_t w;
        std::memcpy(&w, p, 2);
        const uint32_t v = Pixel16ToRgb565(f, w);
        *r = static_cast<int32_t>((v >> 11) & 0x1F) << 3;
        *g = static_cast<int32_t>((v >> 5) & 0x3F) << 2;
        *b = static_cast<int32_t>(v & 0x1F) << 3;
    }
}

// True when the box holds no colour at position at of the axis: that axis is pinned while the
// other two run over the box's own ranges.
bool SliceEmpty(uint16_t *h, const Box &bx, int32_t axis, int32_t at) {
    for (int32_t r = axis == 0 ? at : bx.r0; r <= (axis == 0 ? at : bx.r1); r++)
        for (int32_t g = axis == 1 ? at : bx.g0; g <= (axis == 1 ? at : bx.g1); g++)
            for (int32_t b = axis == 2 ? at : bx.b0; b <= (axis == 2 ? at : bx.b1); b++)
                if (Cell(h, r, g, b)) return false;
    return true;
}

// Moves each bound inwards past empty slices, then measures the box.
void Shrink(uint16_t *h, Box &bx) {
    // The pointers reach into bx, so each axis is scanned within the bounds already narrowed. A
    // box without any colour keeps its bounds, since neither scan finds a slice to stop at.
    int32_t *lo[3] = {&bx.r0, &bx.g0, &bx.b0}, *hi[3] = {&bx.r1, &bx.g1, &bx.b1};
    for (int32_t a = 0; a < 3; a++) {
        for (int32_t v = *lo[a]; v <= *hi[a]; v++)
            if (!SliceEmpty(h, bx, a, v)) {
                *lo[a] = v;
                break;
            }
        for (int32_t v = *hi[a]; v >= *lo[a]; v--)
            if (!SliceEmpty(h, bx, a, v)) {
                *hi[a] = v;
                break;
            }
    }
    // Sides in colour units times the weights of Dist: a cell spans 8, 4 and 8 levels, weighted 2,
    // 3 and 1, which gives 16, 12 and 8.
    const int64_t dr = (bx.r1 - bx.r0) * 16, dg = (bx.g1 - bx.g0) * 12, db = (bx.b1 - bx.b0) * 8;
    bx.volume = dr * dr + dg * dg + db * db;
    int64_t n = 0;
    for (int32_t r = bx.r0; r <= bx.r1; r++)
        for (int32_t g = bx.g0; g <= bx.g1; g++)
            for (int32_t b = bx.b0; b <= bx.b1; b++)
                if (Cell(h, r, g, b)) n++;
    bx.colours = n;
}

// Splits one box after another until there are wanted boxes or none can be split, and returns
// their number. w.boxes must have room for wanted entries.
int32_t MedianCut(Work &w, int32_t wanted) {
    Box *boxes = w.boxes;
    boxes[0] = Box{0, kR - 1, 0, kG - 1, 0, kB - 1, 0, 0};
    Shrink(w.hist, boxes[0]);
    int32_t n = 1;
    while (n < wanted) {
        int32_t pick = -1;
        int64_t best = 0;
        for (int32_t i = 0; i < n; i++) {
            if (boxes[i].volume <= 0) continue;
            // While the boxes number at most half of those wanted, the one with the most occupied
            // cells is split, afterwards the largest: for 256 colours the change comes at 129
            // boxes.
            const int64_t v = wanted >= 2 * n ? boxes[i].colours : boxes[i].volume;
            if (v > best) {
                best = v;
                pick = i;
            }
        }
        if (pick < 0) break;
        Box &b = boxes[pick];
        const int64_t lr = (b.r1 - b.r0) * 16, lg = (b.g1 - b.g0) * 12, lb = (b.b1 - b.b0) * 8;
        Box nb = b;
        // The longest weighted side is cut; on equal sides green goes before red and red before
        // blue. That side is longer than one cell and, after Shrink, occupied at both ends, so
        // each half holds a colour.
        if (lb > lr && lb > lg) {
            const int32_t m = (b.b0 + b.b1) / 2;
            b.b1 = m;
            nb.b0 = m + 1;
        } else if (lg >= lr) {
            const int32_t m = (b.g0 + b.g1) / 2;
            b.g1 = m;
            nb.g0 = m + 1;
        } else {
            const int32_t m = (b.r0 + b.r1) / 2;
            b.r1 = m;
            nb.r0 = m + 1;
        }
        Shrink(w.hist, b);
        Shrink(w.hist, nb);
        boxes[n++] = nb;
    }
    return n;
}

// Mean of the cell centres weighted by their counts, rounded to nearest: 3 pixels at 4 and 1 at 12
// sum to 24, and (24 + 2) / 4 = 6.
void BoxColour(Work &w, const Box &bx, int32_t index) {
    int64_t n = 0, sr = 0, sg = 0, sb = 0;
    for (int32_t r = bx.r0; r <= bx.r1; r++)
        for (int32_t g = bx.g0; g <= bx.g1; g++)
            for (int32_t b = bx.b0; b <= bx.b1; b++) {
                const int64_t c = Cell(w.hist, r, g, b);
                if (!c) continue;
                n += c;
                sr += c * (r * 8 + 4);
                sg += c * (g * 4 + 2);
                sb += c * (b * 8 + 4);
            }
    // Reached when no pixel was counted, as with an empty or wholly transparent image: the entry
    // becomes white and the division by zero is avoided.
    if (n == 0) {
        w.pal[0][index] = w.pal[1][index] = w.pal[2][index] = 255;
        return;
    }
    w.pal[0][index] = static_cast<int32_t>((sr + n / 2) / n);
    w.pal[1][index] = static_cast<int32_t>((sg + n / 2) / n);
    w.pal[2][index] = static_cast<int32_t>((sb + n / 2) / n);
}

inline int64_t Dist(int64_t dr, int64_t dg, int64_t db) {
    return (2 * dr) * (2 * dr) + (3 * dg) * (3 * dg) + db * db;
}

// Nearest-colour range of one axis between a colour value and the cell
// centres lo .. hi.
inline void AxisRange(int64_t c, int64_t lo, int64_t hi, int64_t *mn, int64_t *mx) {
    *mn = c < lo ? lo - c : (c > hi ? c - hi : 0);
    const int64_t a = c - lo < 0 ? lo - c : c - lo, b = c - hi < 0 ? hi - c : c - hi;
    *mx = a > b ? a : b;
}

// Fills the 4 x 8 x 4 block of cells holding (r, g, b).
void FillBlock(Work &w, int32_t r, int32_t g, int32_t b) {
    const int32_t r0 = r & ~3, g0 = g & ~7, b0 = b & ~3;
    const int64_t rlo = r0 * 8 + 4, rhi = (r0 + 3) * 8 + 4;
    const int64_t glo = g0 * 4 + 2, ghi = (g0 + 7) * 4 + 2;
    const int64_t blo = b0 * 8 + 4, bhi = (b0 + 3) * 8 + 4;
    // minMax is the smallest of the farthest distances. A palette colour whose nearest distance
    // exceeds it can't be nearest to any cell of the block, because the colour that set minMax is
    // closer to all of them.
    int64_t minDist[256], minMax = INT64_MAX;
    for (int32_t i = 0; i < w.colours; i++) {
        int64_t mr, xr, mg, xg, mb, xb;
        AxisRange(w.pal[0][i], rlo, rhi, &mr, &xr);
        AxisRange(w.pal[1][i], glo, ghi, &mg, &xg);
        AxisRange(w.pal[2][i], blo, bhi, &mb, &xb);
        minDist[i] = Dist(mr, mg, mb);
        const int64_t mx = Dist(xr, xg, xb);
        if (mx < minMax) minMax = mx;
    }
    int32_t cand[256], nc = 0;
    for (int32_t i = 0; i < w.colours; i++)
        if (minDist[i] <= minMax) cand[nc++] = i;
    for (int32_t cr = r0; cr < r0 + 4; cr++)
        for (int32_t cg = g0; cg < g0 + 8; cg++)
            for (int32_t cb = b0; cb < b0 + 4; cb++) {
                int64_t best = INT64_MAX;
                int32_t bi = 0;
                for (int32_t k = 0; k < nc; k++) {
                    const int32_t i = cand[k];
                    const int64_t d = Dist(w.pal[0][i] - (cr * 8 + 4), w.pal[1][i] - (cg * 4 + 2),
                                           w.pal[2][i] - (cb * 8 + 4));
                    // Candidates are in palette order, so the strict test gives ties to the lowest
                    // index.
                    if (d < best) {
                        best = d;
                        bi = i;
                    }
                }
                // Stored plus one because 0 means not computed; the largest value, 256, fits the
                // 16-bit cell.
                Cell(w.hist, cr, cg, cb) = static_cast<uint16_t>(bi + 1);
            }
}

// c is a reference into the map, so after FillBlock it reads the new entry. The channels must be
// in 0..255.
inline int32_t Lookup(Work &w, int32_t r, int32_t g, int32_t b) {
    uint16_t &c = Cell(w.hist, r >> 3, g >> 2, b >> 3);
    if (c == 0) FillBlock(w, r >> 3, g >> 2, b >> 3);
    return c - 1;
}

// Transparent pixels get index w.colours, the slot QuantizeColors appends right after the computed
// colours.
void MapPlain(const vlQuantizeJob *job, Work &w, bool hasTransparent, const int32_t *tc) {
    for (int32_t y = 0; y < job->height; y++) {
        uint8_t *out = job->indices + static_cast<int64_t>(y) * job->width;
        for (int32_t x = 0; x < job->width; x++) {
            int32_t r, g, b;
            ReadRgb(job, x, y, &r, &g, &b);
            if (hasTransparent && r == tc[0] && g == tc[1] && b == tc[2])
                out[x] = static_cast<uint8_t>(w.colours);
            else
                out[x] = static_cast<uint8_t>(Lookup(w, r, g, b));
        }
    }
}

// Rows run alternately left to right and right to left. E keeps, in sixteenths, the errors from
// the row above; pixel x has column x + 1, and the spare column at each end takes the write behind
// the first pixel.
void MapDithered(const vlQuantizeJob *job, Work &w, bool hasTransparent, const int32_t *tc) {
    const int32_t width = job->width;
    int32_t *E = w.errors;  // column c, channel k at E[c * 3 + k]
    const int32_t *lim = w.limit + 255;
    for (int32_t y = 0; y < job->height; y++) {
        const bool ltr = (y % 2) == 0;
        const int32_t dir = ltr ? 1 : -1;
        int32_t col = ltr ? 0 : width + 1;
        int32_t carried[3] = {0, 0, 0}, below[3] = {0, 0, 0}, belowPrev[3] = {0, 0, 0};
        uint8_t *out = job->indices + static_cast<int64_t>(y) * width;
        for (int32_t i = 0; i < width; i++) {
            const int32_t x = ltr ? i : width - 1 - i;
            int32_t px[3];
            ReadRgb(job, x, y, &px[0], &px[1], &px[2]);
            // next holds what the row above left for this pixel, while cur, one column behind,
            // receives the finished sum for the row below.
            int32_t *cur = E + col * 3, *next = E + (col + dir) * 3;
            if (hasTransparent && px[0] == tc[0] && px[1] == tc[1] && px[2] == tc[2]) {
                out[x] = static_cast<uint8_t>(w.colours);
                cur[0] = cur[1] = cur[2] = 0;
                next[0] = 0;
                // The column must advance here too, or the next pixel would read its neighbour's
                // error.
                col += dir;
                continue;
            }
            int32_t v[3];
            for (int32_t k = 0; k < 3; k++) {
                // Adding 8 rounds the sixteenths to nearest: an error of 20 on the previous pixel
                // alone brings (140 + 8) >> 4 = 9. The bounds keep e inside the 511 entries of the
                // limit table.
                int32_t e = (carried[k] + 8 + next[k]) >> 4;
                if (e < -255) e = -255;
                if (e > 255) e = 255;
                int32_t t = px[k] + lim[e];
                v[k] = t < 0 ? 0 : (t > 255 ? 255 : t);
            }
            const int32_t index = Lookup(w, v[0], v[1], v[2]);
            out[x] = static_cast<uint8_t>(index);
            for (int32_t k = 0; k < 3; k++) {
                const int32_t err = v[k] - w.pal[k][index];
                // The pixel below and behind gets 3 sixteenths, the one below 5, the one below and
                // ahead 1 and the next in the row 7. Up to three pixels add to one column, so its
                // sum passes through below and belowPrev before it is written to cur.
                cur[k] = belowPrev[k] + 3 * err;
                belowPrev[k] = below[k] + 5 * err;
                below[k] = err;
                carried[k] = 7 * err;
            }
            col += dir;
        }
        // The last pixel's column has no later pixel to complete it, so its sum is written here.
        for (int32_t k = 0; k < 3; k++) E[col * 3 + k] = belowPrev[k];
    }
}

}  // namespace

// Counts, cuts, averages and maps, in that order, since the histogram memory serves first for the
// counts and then for the map. result stays 0 on each early return.
void QuantizeColors(vlQuantizeJob *job) {
    job->result = 0;
    const bool hasTransparent = job->transparent != -1;
    const int32_t tc[3] = {(job->transparent >> 16) & 0xFF, (job->transparent >> 8) & 0xFF,
                           job->transparent & 0xFF};
    // The extra slot takes one of the 256 entries, so its index is at most 255 and fits a byte.
    const int32_t maximum = (hasTransparent || job->reserveSlot) ? 255 : 256;
    int32_t wanted = *job->colourCount;
    if (wanted > maximum) wanted = maximum;
    if (wanted < 1 || job->width < 0 || job->height < 0) return;

    Work w;
    const int64_t errBytes = (static_cast<int64_t>(job->width) + 2) * 3 * 4;
    if (errBytes > INT32_MAX) return;
    w.hist = static_cast<uint16_t *>(AllocMemory(kR * kG * kB * 2, 1));
    w.boxes = static_cast<Box *>(AllocMemory(wanted * static_cast<int32_t>(sizeof(Box)), 1));
    w.limit = static_cast<int32_t *>(AllocMemory(511 * 4, 0));
    w.errors = static_cast<int32_t *>(AllocMemory(static_cast<int32_t>(errBytes), 1));
    if (!w.hist || !w.boxes || !w.limit || !w.errors) return;

    for (int32_t e = 0; e <= 255; e++) {
        // Small errors pass whole, larger ones are damped and held at 32: 10 stays 10, 30 gives
        // 23, 100 gives 32.
        const int32_t t = e < 16 ? e : (e < 48 ? 16 + (e - 16) / 2 : 32);
        w.limit[255 + e] = t;
        w.limit[255 - e] = -t;
    }
    for (int32_t y = 0; y < job->height; y++)
        for (int32_t x = 0; x < job->width; x++) {
            int32_t r, g, b;
            ReadRgb(job, x, y, &r, &g, &b);
            if (hasTransparent && r == tc[0] && g == tc[1] && b == tc[2]) continue;
            uint16_t &c = Cell(w.hist, r >> 3, g >> 2, b >> 3);
            // A count that wrapped to 0 would make a used colour look absent, so it stops at
            // 65535.
            if (c != 0xFFFF) c++;
        }
    const int32_t boxes = MedianCut(w, wanted);
    for (int32_t i = 0; i < boxes; i++) BoxColour(w, w.boxes[i], i);
    w.colours = boxes;
    // Must follow BoxColour, which still reads the counts, and precede the mapping, where a
    // leftover count would pass for a palette index.
    std::memset(w.hist, 0, kR * kG * kB * 2);
    if (job->dither) MapDithered(job, w, hasTransparent, tc);
    else MapPlain(job, w, hasTransparent, tc);

    int32_t size = boxes;
    for (int32_t i = 0; i < boxes; i++)
        job->palette[i] = static_cast<uint32_t>(w.pal[0][i]) << 16 |
                          static_cast<uint32_t>(w.pal[1][i]) << 8 | static_cast<uint32_t>(w.pal[2][i]);
    if (hasTransparent || job->reserveSlot) {
        job->palette[size++] = hasTransparent ? (static_cast<uint32_t>(job->transparent) & 0xFFFFFFu) : 0;
    }
    *job->colourCount = size;
    job->result = 1;
}

int32_t QuantizeImage(const void *pixels, int32_t pixelFormat, int32_t bytesPerPixel,
                      int32_t width, int32_t height, int32_t pixelsPerRow, uint8_t *indices,
                      uint32_t *palette, int32_t *colourCount, int32_t transparent,
                      int32_t reserveSlot, int32_t dither) {
    vlQuantizeJob job;
    std::memset(&job, 0, sizeof job);
    job.pixels = pixels;
    job.pixelFormat = pixelFormat;
    job.bytesPerPixel = bytesPerPixel;
    job.width = width;
    job.height = height;
    job.pixelsPerRow = pixelsPerRow;
    job.indices = indices;
    job.palette = palette;
    job.colourCount = colourCount;
    job.transparent = transparent;
    job.reserveSlot = reserveSlot;
    job.dither = dither;
    QuantizeColors(&job);
    return job.result;
}
