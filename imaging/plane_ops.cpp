/*
 * Works directly on the rows of one-bit masks, byte planes and 32-bit pixels. Most kernels follow
 * one pattern: CheckKernelRect sees each rectangle first, then an empty width returns, then every
 * row's address is computed in 64 bits from its plane's own row length. Mask bits run from the
 * highest bit of a byte down, and the helpers at the top keep to that order while reading only
 * bytes the rectangle touches. FloodFillSpan differs: it tests its seed against the region itself
 * and keeps pending spans in a FillStack that lives for one call.
 */
#include "imaging/plane_ops.h"

#include <cstring>

#include "base/error_codes.h"
#include "imaging/blit_contract.h"
#include "platform/linux/memory.h"

namespace {

// Bit x lies in byte x / 8, counted from the top: x = 10 gives byte 1 and the mask 0x80 >> 2 =
// 0x20.
inline bool Bit(const uint8_t *row, int64_t x) { return (row[x >> 3] & (0x80 >> (x & 7))) != 0; }
inline void SetBit(uint8_t *row, int64_t x) { row[x >> 3] |= uint8_t(0x80u >> (x & 7)); }
inline void ClearBit(uint8_t *row, int64_t x) { row[x >> 3] &= uint8_t(~(0x80u >> (x & 7))); }
// Bits x to x + 7 of a row as one byte, bit x highest; reads only the
// bytes that hold those bits.
inline uint8_t EightBits(const uint8_t *row, int64_t x) {
    const int64_t at = x >> 3;
    const int32_t shift = int32_t(x & 7);
    // An aligned start returns early because row[at + 1] might lie past the end of the plane.
    // Otherwise two bytes are joined: for x = 13 the result is row[1] << 5 | row[2] >> 3, and the
    // cast drops the bits shifted out above.
    if (!shift) return row[at];
    return uint8_t(row[at] << shift | row[at + 1] >> (8 - shift));
}

// Gives the extent that the rectangle checks compare against. A record with neither width nor
// height is measured by its row length, 8 bits per byte, and its number of rows stays unknown.
void MaskExtent(const vlMask *m, int64_t *w, int64_t *h) {
    if (m->width == 0 && m->height == 0) {  // a borrowed template that carries its own size
        *w = int64_t(m->bytesPerRow) * 8;
        *h = VL_EXTENT_UNKNOWN;
    } else {
        *w = m->width;
        *h = m->height;
    }
}

// Bits p .. p + n - 1 of a row (n 1..8), most significant first, in the
// top n bits of the result. Reads the second byte only when the bits reach
// into it, so nothing past the rectangle is touched.
inline uint8_t ReadBits(const uint8_t *row, int64_t p, int32_t n) {
    const int32_t o = int32_t(p & 7);
    const uint8_t *b = row + (p >> 3);
    uint32_t v = uint32_t(b[0]) << o;
    // For p = 6 and n = 4 the first byte supplies two bits and the second the other two, from b[1]
    // >> 2. Bits below the top n are leftovers that the caller has to mask off.
    if (o + n > 8) v |= uint32_t(b[1]) >> (8 - o);
    return uint8_t(v);
}

// Works on eight bits at once, including those outside the rectangle, so the caller must merge the
// result through a bit mask. Modes outside the known range would act as MASKAND; BltMaskToMask
// turns them away beforehand.
inline uint8_t Combine(uint8_t d, uint8_t s, int32_t mode) {
    switch (mode) {
    case MASKVISIBLE:
    case MASKOR: return uint8_t(d | s);
    case MASKINVISIBLE: return uint8_t(d & ~s);
    case MASKVANILLACOPY: return s;
    case MASKXOR: return uint8_t(d ^ s);
    default: return uint8_t(d & s);  // MASKAND
    }
}

}  // namespace

void BltMaskToMask(const vlMask *src, int32_t sx, int32_t sy, vlMask *dst, int32_t tx,
                   int32_t ty, int32_t width, int32_t height, int32_t mode) {
    if (!src || !dst || mode < MASKVISIBLE || mode > MASKOR) return;
    int64_t w, h;
    MaskExtent(src, &w, &h);
    CheckKernelRect("BltMaskToMask", "source", sx, sy, width, height, w, h);
    MaskExtent(dst, &w, &h);
    CheckKernelRect("BltMaskToMask", "target", tx, ty, width, height, w, h);
    if (width <= 0) return;
    for (int32_t i = 0; i < height; i++) {
        const uint8_t *s = src->data + (int64_t(sy) + i) * src->bytesPerRow;
        uint8_t *d = dst->data + (int64_t(ty) + i) * dst->bytesPerRow;
        int64_t at = tx, from = sx;
        int64_t left = width;
        // One target byte at a time: the bits it takes, aligned from the source.
        while (left > 0) {
            const int32_t o = int32_t(at & 7);
            // Takes the bits up to the next target byte, or fewer at the end. With tx = 5 and
            // width = 12 the steps are 3, 8 and 1 bits.
            const int32_t n = int32_t(left < 8 - o ? left : 8 - o);
            // ReadBits delivers the source bits at the top of the byte; shifting by o puts them
            // under the target bits they belong to, whatever the source's own alignment.
            const uint8_t bits = uint8_t(ReadBits(s, from, n) >> o);
            // Ones exactly where this step may write: o = 3 and n = 4 give 0x1F & ~0x01 = 0x1E.
            // Target bits outside it are kept by the merge below.
            const uint8_t m = uint8_t((0xFFu >> o) & ~(0xFFu >> (o + n)));
            uint8_t &t = d[at >> 3];
            t = uint8_t((t & ~m) | (Combine(t, bits, mode) & m));
            at += n; from += n; left -= n;
        }
    }
}

void FillMaskRect(vlMask *mask, int32_t x, int32_t y, int32_t width, int32_t height,
                  int32_t mode) {
    if (!mask) return;
    int64_t w, h;
    MaskExtent(mask, &w, &h);
    CheckKernelRect("FillMaskRect", "mask", x, y, width, height, w, h);
    if (width <= 0) return;
    // Past this test only five modes remain, so the final else below stands for MASKVISIBLE,
    // MASKVANILLACOPY and MASKOR, which all set bits when the source is taken as all ones.
    if (mode == MASKAND || mode < MASKVISIBLE || mode > MASKOR) return;
    for (int32_t i = 0; i < height; i++) {
        uint8_t *d = mask->data + (int64_t(y) + i) * mask->bytesPerRow;
        int64_t at = x, left = width;
        while (left > 0) {
            const int32_t o = int32_t(at & 7);
            const int32_t n = int32_t(left < 8 - o ? left : 8 - o);
            const uint8_t m = uint8_t((0xFFu >> o) & ~(0xFFu >> (o + n)));
            uint8_t &t = d[at >> 3];
            if (mode == MASKINVISIBLE) t = uint8_t(t & ~m);
            else if (mode == MASKXOR) t = uint8_t(t ^ m);
            else t = uint8_t(t | m);
            at += n; left -= n;
        }
    }
}

void AlphaToMask(const uint8_t *alphaData, uint8_t *maskData, int32_t alphaBytesPerRow,
                 int32_t maskBytesPerRow, int32_t mode, const vlAlphaMaskRect *r) {
    CheckKernelRect("AlphaToMask", "alpha", r->alphaX, r->alphaY, r->width, r->height,
                    alphaBytesPerRow, VL_EXTENT_UNKNOWN);
    // Mask planes are checked in bits, hence the row length times 8, while alpha planes are
    // checked in bytes.
    CheckKernelRect("AlphaToMask", "mask", r->maskX, r->maskY, r->width, r->height,
                    int64_t(maskBytesPerRow) * 8, VL_EXTENT_UNKNOWN);
    if (r->width <= 0 || mode == MASKAND) return;
    for (int32_t i = 0; i < r->height; i++) {
        const uint8_t *a = alphaData + (int64_t(r->alphaY) + i) * alphaBytesPerRow + r->alphaX;
        uint8_t *m = maskData + (int64_t(r->maskY) + i) * maskBytesPerRow;
        for (int32_t j = 0; j < r->width; j++) {
            // Only full 255 counts as set; 254 is treated like 0, so soft edges fall on the clear
            // side.
            const bool opaque = a[j] == 255;
            const int64_t bit = int64_t(r->maskX) + j;
            switch (mode) {
            case MASKVISIBLE:
            case MASKVANILLACOPY:
                if (opaque) SetBit(m, bit); else ClearBit(m, bit);
                break;
            case MASKINVISIBLE:
                if (opaque) ClearBit(m, bit); else SetBit(m, bit);
                break;
            case MASKXOR:
                if (opaque) m[bit >> 3] ^= uint8_t(0x80u >> (bit & 7));
                break;
            default:  // MASKOR and any other mode
                if (opaque) SetBit(m, bit);
                break;
            }
        }
    }
}

void FillPlaneRect(uint8_t *data, int32_t x, int32_t y, int32_t width, int32_t height,
                   int32_t bytesPerRow, uint8_t value) {
    CheckKernelRect("FillPlaneRect", "plane", x, y, width, height, bytesPerRow, VL_EXTENT_UNKNOWN);
    // Needed before the memset: a negative width turned into size_t would become a huge length.
    if (width <= 0) return;
    for (int32_t i = 0; i < height; i++)
        std::memset(data + (int64_t(y) + i) * bytesPerRow + x, value, size_t(width));
}

void ScaleAlphaLevels(const uint8_t *src, uint8_t *dst, int32_t level, int32_t width,
                      int32_t height) {
    if (width <= 0 || height <= 0) return;
    const int64_t n = int64_t(width) * height;
    // The product is taken in 64 bits and the division truncates: level 128 with byte 200 gives
    // 25600 / 255 = 100. Level 255 leaves bytes as they are, and a result above 255 keeps only its
    // low 8 bits. Each byte depends on its own index alone, which is why source and target may be
    // the same plane.
    for (int64_t i = 0; i < n; i++) dst[i] = uint8_t(int64_t(level) * src[i] / 255);
}

void SetAlphaThroughTemplate(const vlTemplateAlphaJob *job) {
    CheckKernelRect("SetAlphaThroughTemplate", "template", job->templateX, job->templateY,
                    job->width, job->height, int64_t(job->templateBytesPerRow) * 8,
                    VL_EXTENT_UNKNOWN);
    CheckKernelRect("SetAlphaThroughTemplate", "plane", job->planeX, job->planeY, job->width,
                    job->height, job->planeBytesPerRow, VL_EXTENT_UNKNOWN);
    if (job->width <= 0) return;
    for (int32_t i = 0; i < job->height; i++) {
        const uint8_t *t = job->templateData + (int64_t(job->templateY) + i) * job->templateBytesPerRow;
        uint8_t *p = job->planeData + (int64_t(job->planeY) + i) * job->planeBytesPerRow + job->planeX;
        // Only set template bits write; plane bytes under clear bits keep their old value.
        for (int32_t j = 0; j < job->width; j++)
            if (Bit(t, int64_t(job->templateX) + j)) p[j] = job->value;
    }
}

void BltAlphaPlane(const vlAlphaPlaneJob *job) {
    CheckKernelRect("BltAlphaPlane", "source", job->srcX, job->srcY, job->width, job->height,
                    job->srcBytesPerRow, VL_EXTENT_UNKNOWN);
    CheckKernelRect("BltAlphaPlane", "target", job->dstX, job->dstY, job->width, job->height,
                    job->dstBytesPerRow, VL_EXTENT_UNKNOWN);
    if (job->width <= 0) return;
    const int32_t level = job->level;
    for (int32_t i = 0; i < job->height; i++) {
        const uint8_t *s = job->srcData + (int64_t(job->srcY) + i) * job->srcBytesPerRow + job->srcX;
        uint8_t *d = job->dstData + (int64_t(job->dstY) + i) * job->dstBytesPerRow + job->dstX;
        const int32_t w = job->width;
        // The mode is chosen once per row, outside the byte loops. Most modes skip zero source
        // bytes and so leave the target there untouched; the plain copy and VL_APLANE_INTERSECT
        // write every byte.
        switch (job->mode) {
        case VL_APLANE_COPYSET:
            for (int32_t j = 0; j < w; j++) if (s[j]) d[j] = s[j];
            break;
        case VL_APLANE_INVERT:
            for (int32_t j = 0; j < w; j++) if (s[j]) d[j] = uint8_t(255 - s[j]);
            break;
        case VL_APLANE_OPAQUE:
            for (int32_t j = 0; j < w; j++) if (s[j]) d[j] = 255;
            break;
        case VL_APLANE_SCALE:
            // A nonzero source can still write 0 through truncation: level 128 with byte 1 gives
            // 128 / 255 = 0.
            for (int32_t j = 0; j < w; j++) if (s[j]) d[j] = uint8_t(int64_t(level) * s[j] / 255);
            break;
        case VL_APLANE_INVERTBOTH:
            // The target byte acts as a gate here: where it is 0 it stays 0, and elsewhere its
            // value is replaced, not blended.
            for (int32_t j = 0; j < w; j++) if (s[j] && d[j]) d[j] = uint8_t(255 - s[j]);
            break;
        case VL_APLANE_LEVEL:
            for (int32_t j = 0; j < w; j++) if (s[j]) d[j] = uint8_t(level);
            break;
        case VL_APLANE_INTERSECT:
            for (int32_t j = 0; j < w; j++) d[j] = (s[j] && d[j]) ? s[j] : 0;
            break;
        case VL_APLANE_FULL:
            for (int32_t j = 0; j < w; j++) if (s[j] == 255) d[j] = 255;
            break;
        default:
            // memmove, unlike memcpy, allows the source and target row to overlap, as when a
            // channel is shifted sideways within itself.
            std::memmove(d, s, size_t(w));
            break;
        }
    }
}

void ApplyClipMask(const vlClipMaskJob *job) {
    const char *k = "ApplyClipMask";
    // The clip mask lies in target coordinates, so its own origin is subtracted: dstX = 40 and
    // clipX = 32 start at clip bit 8. The planes below use srcX and srcY for reading and writing
    // alike.
    CheckKernelRect(k, "clip mask", int64_t(job->dstX) - job->clipX, int64_t(job->dstY) - job->clipY,
                    job->width, job->height, int64_t(job->clipBytesPerRow) * 8, VL_EXTENT_UNKNOWN);
    // Source alpha decides what kind of plane the target is: with it the target holds bytes,
    // without it bits. The same test in the row loop must stay in step with this one, and
    // srcMaskData is not looked at when alpha is given.
    if (job->srcAlphaData) {
        CheckKernelRect(k, "source alpha", job->srcX, job->srcY, job->width, job->height,
                        job->srcAlphaBytesPerRow, VL_EXTENT_UNKNOWN);
        CheckKernelRect(k, "target alpha", job->srcX, job->srcY, job->width, job->height,
                        job->targetAlphaBytesPerRow, VL_EXTENT_UNKNOWN);
    } else {
        CheckKernelRect(k, "mask", job->srcX, job->srcY, job->width, job->height,
                        int64_t(job->maskBytesPerRow) * 8, VL_EXTENT_UNKNOWN);
    }
    if (job->width <= 0) return;
    for (int32_t i = 0; i < job->height; i++) {
        const uint8_t *clip = job->clipData + (int64_t(job->dstY) + i - job->clipY) * job->clipBytesPerRow;
        const int64_t clipX0 = int64_t(job->dstX) - job->clipX;
        const int64_t row = int64_t(job->srcY) + i;
        if (job->srcAlphaData) {
            const uint8_t *s = job->srcAlphaData + row * job->srcAlphaBytesPerRow + job->srcX;
            uint8_t *d = job->targetData + row * job->targetAlphaBytesPerRow + job->srcX;
            for (int32_t j = 0; j < job->width; j++) d[j] = Bit(clip, clipX0 + j) ? s[j] : 0;
        } else {
            // No source mask counts as all bits set, so the clip bits alone then decide the
            // target.
            const uint8_t *s = job->srcMaskData ? job->srcMaskData + row * job->maskBytesPerRow : nullptr;
            uint8_t *d = job->targetData + row * job->maskBytesPerRow;
            int32_t j = 0;
            // Handles one pixel, writing a clear bit as well as a set one, so the old target
            // content never shows through. Source and target share the same bit position.
            auto one = [&](int32_t k) {
                const int64_t bit = int64_t(job->srcX) + k;
                if (Bit(clip, clipX0 + k) && (!s || Bit(s, bit))) SetBit(d, bit);
                else ClearBit(d, bit);
            };
            // Up to the target's next byte, then whole target bytes from
            // eight clip bits each, then the rest.
            for (; j < job->width && ((int64_t(job->srcX) + j) & 7); j++) one(j);
            // With srcX = 5 and width = 20, three single bits reach bit 8, two whole bytes follow,
            // and one bit is left. Only the clip bits may be unaligned here, since source mask and
            // target share their byte boundaries.
            for (; j + 8 <= job->width; j += 8) {
                const int64_t at = (int64_t(job->srcX) + j) >> 3;
                const uint8_t bits = EightBits(clip, clipX0 + j);
                d[at] = s ? uint8_t(bits & s[at]) : bits;
            }
            for (; j < job->width; j++) one(j);
        }
    }
}

namespace {

// One pending span of the flood fill: the span of row y from l to r,
// scanning row y - 1 (phase 0) or y + 1 (phase 1) from column next on.
struct FillFrame {
    int32_t y;
    int32_t l;
    int32_t r;
    int32_t next;
    int32_t phase;
};

// Growable stack that owns its frame array and frees it on every way out of the fill. Top and Pop
// expect at least one frame, and a reference from Top is good only until the next Push, which may
// move the array.
class FillStack {
public:
    ~FillStack() { FreeMemory(frames_); }
    bool Push(const FillFrame &f) {
        if (count_ == capacity_ && !Grow()) return false;
        frames_[count_++] = f;
        return true;
    }
    void Pop() { count_--; }
    bool Empty() const { return count_ == 0; }
    FillFrame &Top() { return frames_[count_ - 1]; }

private:
    bool Grow() {
        // Capacity starts at 256 frames and doubles. The byte count is worked out in 64 bits and
        // must fit the int32_t that AllocMemory is given; beyond that growth fails like lack of
        // memory.
        const int64_t capacity = capacity_ ? int64_t(capacity_) * 2 : 256;
        const int64_t bytes = capacity * int64_t(sizeof(FillFrame));
        if (bytes > INT32_MAX) return false;
        FillFrame *grown = static_cast<FillFrame *>(AllocMemory(int32_t(bytes), 0));
        if (!grown) return false;
        // The old array is released only after its frames are copied, so a failed allocation
        // leaves the stack as it was.
        if (count_) std::memcpy(grown, frames_, size_t(count_) * sizeof(FillFrame));
        FreeMemory(frames_);
        frames_ = grown;
        capacity_ = int32_t(capacity);
        return true;
    }
    FillFrame *frames_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

}  // namespace

int32_t FloodFillSpan(const vlFloodFillJob *job, int32_t x, int32_t y, uint32_t compareMask) {
    const int64_t left = job->left, top = job->top;
    // Both edges are inclusive: left 10 and width 5 give right 14. A width or height of 0 puts the
    // far edge before the near one, so the test below rejects every seed.
    const int64_t right = left + job->width - 1, bottom = top + job->height - 1;
    if (x < left || x > right || y < top || y > bottom) return 0;
    uint32_t *pixels = job->pixels;
    const int64_t ppr = job->pixelsPerRow;
    // Comparisons see only the bits in compareMask, but the full fillPixel is written. With mask
    // 0x00FFFFFF, 0xFF102030 and 0x00102030 count as the same pixel.
    const uint32_t border = job->borderPixel & compareMask;
    const uint32_t fillKey = job->fillPixel & compareMask;
    auto at = [&](int64_t px, int64_t py) -> uint32_t & { return pixels[py * ppr + px]; };
    auto isBorder = [&](int64_t px, int64_t py) { return (at(px, py) & compareMask) == border; };
    auto isOpen = [&](int64_t px, int64_t py) {
        const uint32_t v = at(px, py) & compareMask;
        // Leaving out fill-coloured pixels is what ends the fill: once written, a pixel can no
        // longer seed a span, so the rows above and below do not keep restarting each other.
        return v != border && v != fillKey;
    };

    FillStack stack;
    // Fills the span through (sx, sy) and makes it the newest pending frame.
    auto start = [&](int64_t sx, int64_t sy) -> bool {
        at(sx, sy) = job->fillPixel;
        int64_t l = sx, r = sx;
        while (l - 1 >= left && !isBorder(l - 1, sy)) at(--l, sy) = job->fillPixel;
        while (r + 1 <= right && !isBorder(r + 1, sy)) at(++r, sy) = job->fillPixel;
        // The span stops only at borders or region edges and runs across pixels already in the
        // fill colour. A span on the top row has nothing above it and starts in phase 1. The
        // pixels are written before the push, so they stay filled if it fails.
        return stack.Push(FillFrame{int32_t(sy), int32_t(l), int32_t(r), int32_t(l),
                                    sy > top ? 0 : 1});
    };

    // The seed is tested for border only; one that already has the fill colour still starts a
    // span.
    if (isBorder(x, y)) return 0;
    if (!start(x, y)) return ERR_MEM;
    while (!stack.Empty()) {
        FillFrame &f = stack.Top();
        // A span on the bottom row has no row below to scan and is finished.
        if (f.phase == 1 && !(f.y < bottom)) {
            stack.Pop();
            continue;
        }
        const int64_t row = f.phase == 0 ? int64_t(f.y) - 1 : int64_t(f.y) + 1;
        int64_t seed = -1;
        while (f.next <= f.r) {
            // The column is advanced before the seed is used, so when the new span and all it led
            // to are done, this frame resumes just past it. Other runs in the same row are then
            // found in turn.
            const int64_t column = f.next++;
            if (isOpen(column, row)) {
                seed = column;
                break;
            }
        }
        if (seed >= 0) {
            if (!start(seed, row)) return ERR_MEM;  // f may have moved: not used after this
            // The new span is now on top and is worked off completely before this one continues,
            // which gives the depth-first order.
            continue;
        }
        if (f.phase == 0) {
            // The row above is exhausted, so the frame stays on the stack and scans the row below
            // from its left end again.
            f.phase = 1;
            f.next = f.l;
        } else {
            stack.Pop();
        }
    }
    return 0;
}
