// Window shapes from masks and alpha channels: the visible runs of each row,
// merged down the rows, sent as a few large region requests.
#include <algorithm>
#include <climits>
#include <cstring>

#include "display/x11/x11_window.h"
#include "imaging/bitmap.h"
#include "platform/linux/memory.h"
#include "platform/linux/optional_libs_x11.h"

namespace {

// A visible run: columns first..last of rows row..lastRow.
struct vlSpan {
    // Both ends are inclusive, so a single pixel has first == last and row == lastRow, and widths
    // and heights need the + 1 added when the rectangles are written.
    int32_t first, row, last, lastRow;
};

// A growable array of spans in AllocMemory blocks.
struct vlSpanList {
    vlSpan *items = nullptr;
    int64_t count = 0;
    int64_t capacity = 0;
    // Starts at 1024 spans and doubles. On false the old block and its spans stay as they were,
    // and the destructor frees them.
    bool Add(const vlSpan &span) {
        if (count == capacity) {
            int64_t grown = capacity ? capacity * 2 : 1024;
            int64_t bytes = grown * static_cast<int64_t>(sizeof(vlSpan));
            if (bytes > INT32_MAX) return false;
            vlSpan *bigger = static_cast<vlSpan *>(AllocMemory(static_cast<int32_t>(bytes), 0));
            if (!bigger) return false;
            if (count) memcpy(bigger, items, static_cast<size_t>(count) * sizeof(vlSpan));
            FreeMemory(items);
            items = bigger;
            capacity = grown;
        }
        items[count++] = span;
        return true;
    }
    ~vlSpanList() { FreeMemory(items); }
};

// Mask bits run from the highest bit down: column 10 is byte 1, shifted right by 7 - 2 = 5. In an
// alpha plane any nonzero value counts as visible, however faint.
inline bool Visible(const uint8_t *row, int32_t x, bool bits) {
    return bits ? ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0 : row[x] != 0;
}

}  // namespace

// Returns the number of rectangles, 0 when there is no plane or no visible pixel, and -1 when
// memory or the size limit fails. The block in *out comes from AllocMemory and passes to the
// caller; it stays null unless the count is positive. A mask takes precedence over an alpha
// channel.
int32_t BuildShapeRectangles(const vlMask *mask, const vlAlphaChannel *alpha, int32_t width, int32_t height,
                             XRectangle **out) {
    *out = nullptr;
    const uint8_t *data = mask ? mask->data : alpha ? alpha->data : nullptr;
    if (!data) return 0;
    bool bits = mask != nullptr;
    int32_t bytesPerRow = mask ? mask->bytesPerRow : alpha->bytesPerRow;
    int32_t planeWidth = mask ? mask->width : alpha->width;
    int32_t planeHeight = mask ? mask->height : alpha->height;
    // The plane covers what it covers; X coordinates end at 32767.
    if (planeWidth > 0 && width > planeWidth) width = planeWidth;
    if (planeHeight > 0 && height > planeHeight) height = planeHeight;
    if (width > SHRT_MAX) width = SHRT_MAX;
    if (height > SHRT_MAX) height = SHRT_MAX;
    vlSpanList spans;
    for (int32_t y = 0; y < height; y++) {
        const uint8_t *row = data + static_cast<int64_t>(y) * bytesPerRow;
        int32_t x = 0;
        while (x < width) {
            while (x < width && !Visible(row, x, bits)) x++;
            if (x >= width) break;
            int32_t first = x;
            while (x < width && Visible(row, x, bits)) x++;
            if (!spans.Add({first, y, x - 1, y})) return -1;
        }
    }
    // Sorting by first column and then by row puts a run directly after the one it may continue.
    // Runs of one row never share a first column, so no two spans compare equal.
    std::sort(spans.items, spans.items + spans.count, [](const vlSpan &a, const vlSpan &b) {
        return a.first != b.first ? a.first < b.first : a.row < b.row;
    });
    int64_t merged = 0;
    for (int64_t i = 0; i < spans.count; i++) {
        const vlSpan &s = spans.items[i];
        if (merged > 0) {
            vlSpan &p = spans.items[merged - 1];
            // Columns 5..9 in rows 0, 1 and 2 become one span with lastRow 2. The same columns in
            // row 4 start a new span, because 4 is not 2 + 1.
            if (p.first == s.first && p.last == s.last && s.row == p.lastRow + 1) {
                p.lastRow = s.row;
                continue;
            }
        }
        // Compacts in place: merged never exceeds i, so no unread span is overwritten.
        spans.items[merged++] = s;
    }
    if (merged == 0) return 0;
    int64_t bytes = merged * static_cast<int64_t>(sizeof(XRectangle));
    if (bytes > INT32_MAX) return -1;
    XRectangle *rects = static_cast<XRectangle *>(AllocMemory(static_cast<int32_t>(bytes), 0));
    if (!rects) return -1;
    for (int64_t i = 0; i < merged; i++) {
        const vlSpan &s = spans.items[i];
        // The clamps to SHRT_MAX above keep these values within 16 bits.
        rects[i] = {static_cast<short>(s.first), static_cast<short>(s.row), static_cast<unsigned short>(s.last + 1 - s.first),
                    static_cast<unsigned short>(s.lastRow + 1 - s.row)};
    }
    *out = rects;
    return static_cast<int32_t>(merged);
}

XserverRegion MakeShapeRegion(Display *display, const XRectangle *rects, int32_t count) {
    if (!gXfixes.complete) return 0;
    // A request holds its 8-byte header and 8 bytes per rectangle.
    int64_t batch = (static_cast<int64_t>(XMaxRequestSize(display)) * 4 - 8) / 8;
    // XMaxRequestSize counts 4-byte units: 65535 units give (262140 - 8) / 8 = 32766 rectangles in
    // a request.
    if (batch < 1) batch = 1;
    int32_t first = count < batch ? count : static_cast<int32_t>(batch);
    XserverRegion region = gXfixes.XFixesCreateRegion(display, const_cast<XRectangle *>(rects), first);
    // Each further batch becomes a temporary region that is united into the first and destroyed at
    // once. A zero first region skips the loop and is returned as the failure.
    for (int32_t done = first; region && done < count;) {
        int32_t n = count - done < batch ? count - done : static_cast<int32_t>(batch);
        XserverRegion part = gXfixes.XFixesCreateRegion(display, const_cast<XRectangle *>(rects + done), n);
        gXfixes.XFixesUnionRegion(display, region, region, part);
        gXfixes.XFixesDestroyRegion(display, part);
        done += n;
    }
    return region;
}
