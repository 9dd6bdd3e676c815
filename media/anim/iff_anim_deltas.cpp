/*
 * Changes one bit plane in place by replaying the copy, repeat and skip commands of a delta. The
 * three vertical forms go through the plane column by column and share ApplyColumn, while the
 * offset list form jumps straight to byte offsets. A cursor carries its position from one column
 * to the next, so columns must be decoded from left to right, and a column that fails ends the
 * whole delta. Bounds are tested once per run, before its elements are moved.
 */
#include "media/anim/iff_anim_deltas.h"

#include <cstring>

namespace {

// A read position inside the DLTA.
struct vlDeltaCursor {
    const uint8_t *bytes;
    uint64_t size;
    uint64_t at;

    // Subtracting instead of adding keeps a huge count from wrapping. The position may start past
    // the end, since the offset it comes from is read out of the file, so that is tested first.
    bool Has(uint64_t count) const { return at <= size && count <= size - at; }
    // Big-endian fields; the caller checked Has first.
    uint32_t U8() { return bytes[at++]; }
    uint32_t U16() {
        const uint32_t v = uint32_t(bytes[at]) << 8 | bytes[at + 1];
        at += 2;
        return v;
    }
    uint32_t U32() {
        const uint32_t v = uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 |
                           uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
        at += 4;
        return v;
    }
    // A field of 1, 2 or 4 bytes.
    uint32_t Field(uint32_t width) { return width == 1 ? U8() : width == 2 ? U16() : U32(); }
};

// True when `count` elements of `width` bytes written from `dst` at the
// plane's row step stay inside the plane.
inline bool RunFits(const vlDeltaPlane &p, uint64_t dst, uint64_t count, uint64_t width) {
    // An empty run is accepted even when the column has already run past the plane, because
    // nothing is written.
    if (count == 0) return true;
    if (dst >= p.size) return false;
    // This is where the last element starts: from dst 2 with a row step of 4, ten elements end at
    // 2 + 9 * 4 = 38.
    const uint64_t last = dst + (count - 1) * p.rowStep;
    return last >= dst && last <= p.size - width;
}

// Moves a column position down `rows` rows, stopping just past the plane
// (any write there fails).
inline uint64_t SkipRows(const vlDeltaPlane &p, uint64_t dst, uint64_t rows) {
    if (dst >= p.size) return p.size;
    // With a size of 40, a row step of 4 and dst 2, room is 38 / 4 + 1 = 10: skipping 9 rows lands
    // on 38, skipping 10 gives 40, the stop position. The row step must not be 0.
    const uint64_t room = (p.size - dst) / p.rowStep + 1;
    return rows >= room ? p.size : dst + rows * p.rowStep;
}

// Copies `count` elements of `width` bytes from the cursor down the column.
inline void CopyDown(const vlDeltaPlane &p, uint64_t dst, const uint8_t *src, uint64_t count,
                     uint32_t width) {
    // The source is packed while the output moves by whole rows. There is no bounds test here, so
    // callers run Has and RunFits first. memcpy is used for wider elements because neither address
    // need be aligned, and it keeps the bytes in file order.
    uint8_t *out = p.data + dst;
    if (width == 1) {
        for (uint64_t i = 0; i < count; i++, out += p.rowStep) *out = src[i];
    } else {
        for (uint64_t i = 0; i < count; i++, out += p.rowStep, src += width)
            std::memcpy(out, src, width);
    }
}

// Repeats one element, read in place from the DLTA, down the column; the caller has checked both
// ends.
inline void FillDown(const vlDeltaPlane &p, uint64_t dst, const uint8_t *value, uint64_t count,
                     uint32_t width) {
    uint8_t *out = p.data + dst;
    if (width == 1) {
        const uint8_t v = *value;
        for (uint64_t i = 0; i < count; i++, out += p.rowStep) *out = v;
    } else {
        for (uint64_t i = 0; i < count; i++, out += p.rowStep) std::memcpy(out, value, width);
    }
}

// One column of a vertical delta whose op list and data may lie apart
// (`ops` and `data` are the same cursor when they are together). Ops and
// counts are `opWidth` bytes, elements `width` bytes; the top bit of an op
// marks a copy.
bool ApplyColumn(vlDeltaCursor &ops, vlDeltaCursor &data, uint32_t opWidth, uint32_t width,
                 const vlDeltaPlane &p, uint64_t dst, bool xorBytes) {
    if (!ops.Has(opWidth)) return false;
    // As an example with byte ops, 02 03 82 AA BB is two ops: skip 3 rows, then copy AA and BB
    // into rows 3 and 4. A count of 0 leaves the column as it is.
    uint64_t opCount = ops.Field(opWidth);
    // This is 0x80, 0x8000 or 0x80000000 for ops of 1, 2 or 4 bytes.
    const uint32_t copyBit = 1u << (8 * opWidth - 1);
    while (opCount-- > 0) {
        if (!ops.Has(opWidth)) return false;
        const uint32_t op = ops.Field(opWidth);
        if (op & copyBit) {
            const uint64_t n = op & (copyBit - 1);
            if (!data.Has(n * width) || !RunFits(p, dst, n, width)) return false;
            if (xorBytes) {
                // The exclusive-or paths work on single bytes, so xorBytes may be set only with a
                // width of 1.
                uint8_t *out = p.data + dst;
                for (uint64_t i = 0; i < n; i++, out += p.rowStep) *out ^= data.bytes[data.at + i];
            } else {
                CopyDown(p, dst, data.bytes + data.at, n, width);
            }
            data.at += n * width;
            dst += n * p.rowStep;
        } else if (op == 0) {
            // The repeat count is a further field of the op list and must be read before the
            // value, since both may come from the same cursor. A count of 0 still uses up its
            // value.
            if (!ops.Has(opWidth)) return false;
            const uint64_t n = ops.Field(opWidth);
            if (!data.Has(width) || !RunFits(p, dst, n, width)) return false;
            if (xorBytes) {
                uint8_t *out = p.data + dst;
                const uint8_t v = data.bytes[data.at];
                for (uint64_t i = 0; i < n; i++, out += p.rowStep) *out ^= v;
            } else {
                FillDown(p, dst, data.bytes + data.at, n, width);
            }
            data.at += width;
            dst += n * p.rowStep;
        } else {
            dst = SkipRows(p, dst, op);
        }
    }
    return true;
}

}  // namespace

bool ApplyByteVerticalDelta(const vlDeltaData &dlta, uint64_t ops, const vlDeltaPlane &plane,
                            bool xorBytes) {
    // The same cursor serves as op list and data, so each column's ops start right after the data
    // of the column before.
    vlDeltaCursor c{dlta.bytes, dlta.size, ops};
    for (uint64_t column = 0; column < plane.bytesPerRow; column++)
        if (!ApplyColumn(c, c, 1, 1, plane, column, xorBytes)) return false;
    return true;
}

bool ApplySplitVerticalDelta(const vlDeltaData &dlta, uint64_t ops, uint64_t data,
                             uint32_t elementSize, const vlDeltaPlane &plane) {
    // Two cursors over the same chunk move independently: ops stay bytes here, whatever the
    // element size.
    vlDeltaCursor o{dlta.bytes, dlta.size, ops};
    vlDeltaCursor d{dlta.bytes, dlta.size, data};
    const uint64_t columns = plane.bytesPerRow / elementSize;
    for (uint64_t column = 0; column < columns; column++)
        if (!ApplyColumn(o, d, 1, elementSize, plane, column * elementSize, false)) return false;
    return true;
}

bool ApplyWordVerticalDelta(const vlDeltaData &dlta, uint64_t ops, uint32_t elementSize,
                            const vlDeltaPlane &plane) {
    vlDeltaCursor c{dlta.bytes, dlta.size, ops};
    const uint64_t columns = plane.bytesPerRow / elementSize;
    for (uint64_t column = 0; column < columns; column++)
        if (!ApplyColumn(c, c, elementSize, elementSize, plane, column * elementSize, false))
            return false;
    // A row of 10 bytes has two 32-bit columns and 2 bytes left at offset 8. That last column uses
    // 16-bit ops and counts as well as 16-bit data.
    if (elementSize == 4 && plane.bytesPerRow % 4 == 2)
        return ApplyColumn(c, c, 2, 2, plane, columns * 4, false);
    return true;
}

bool ApplyOffsetListDelta(const vlDeltaData &dlta, uint64_t ops, bool shortForm,
                          const vlDeltaPlane &plane) {
    vlDeltaCursor c{dlta.bytes, dlta.size, ops};
    const uint32_t width = shortForm ? 2 : 4;
    if (!c.Has(width)) return false;
    uint64_t entries = c.Field(width);
    while (entries-- > 0) {
        if (!c.Has(width + 4)) return false;
        const uint32_t raw = c.Field(width);
        // Sign extension depends on the form: 0xFFFD in the short form is -3, so three values
        // follow to be copied.
        const int64_t count = shortForm ? int64_t(int16_t(raw)) : int64_t(int32_t(raw));
        const uint64_t offset = c.U32();
        if (count < 0) {
            // The count was widened to 64 bits, so even the lowest 32-bit value can be negated.
            const uint64_t n = uint64_t(-count);
            if (!c.Has(n * width) || !RunFits(plane, offset, n, width)) return false;
            CopyDown(plane, offset, c.bytes + c.at, n, width);
            c.at += n * width;
        } else {
            const uint64_t n = uint64_t(count);
            // One value is needed and passed over even when the count is 0, which keeps the next
            // entry aligned.
            if (!c.Has(width) || !RunFits(plane, offset, n, width)) return false;
            FillDown(plane, offset, c.bytes + c.at, n, width);
            c.at += width;
        }
    }
    return true;
}
