#include "imaging/positions.h"

#include "imaging/draw_state.h"

namespace {

// Which side of the container a constant anchors to.
enum class Anchor { Centre, Start, End, Before, After };

bool Near(int64_t value, int32_t constant) {
    return value >= int64_t(constant) - VL_POS_OFFSET_RANGE &&
           value <= int64_t(constant) + VL_POS_OFFSET_RANGE;
}

// Shared by both axes: `start`, `end`, `before` and `after` are the axis'
// LEFT/TOP, RIGHT/BOTTOM, LEFTOUT/TOPOUT and RIGHTOUT/BOTTOMOUT.
int32_t Resolve(int32_t value, int32_t size, int32_t total, double anchor, int32_t start,
                int32_t end, int32_t before, int32_t after, bool horizontal) {
    int32_t constant;
    Anchor kind;
    // Tested in the order centre, end, start, before, after.
    if (Near(value, VL_POS_CENTER)) {
        constant = VL_POS_CENTER; kind = Anchor::Centre;
    } else if (Near(value, end)) {
        constant = end; kind = Anchor::End;
    } else if (Near(value, start)) {
        constant = start; kind = Anchor::Start;
    } else if (Near(value, before)) {
        constant = before; kind = Anchor::Before;
    } else if (Near(value, after)) {
        constant = after; kind = Anchor::After;
    } else {
        return value;
    }

    int64_t offset = 0;
    int64_t extent = total;
    if (total == 0) {
        vlOutputExtent out = CurrentOutputExtent();
        offset = horizontal ? out.x : out.y;
        extent = horizontal ? out.width : out.height;
    }
    // trunc(anchor * size); a factor that is not a number, or a product
    // beyond 32 bits, cannot come from a sane script and counts as 0.
    const double product = anchor * double(size);
    const int64_t e = (product > -2147483648.0 && product < 2147483648.0) ? int64_t(product) : 0;
    const int64_t base = offset + e;
    const int64_t delta = int64_t(value) - constant;
    int64_t result = 0;
    switch (kind) {
    case Anchor::Centre: result = base + delta + (extent - size) / 2; break;
    case Anchor::Start: result = base + delta; break;
    case Anchor::End: result = base + delta + extent - size; break;
    case Anchor::Before: result = base + delta - size; break;
    case Anchor::After: result = base + delta + extent; break;
    }
    return int32_t(uint32_t(uint64_t(result)));
}

}  // namespace

int32_t ResolveX(int32_t x, int32_t width, int32_t total, double anchor) {
    return Resolve(x, width, total, anchor, VL_POS_LEFT, VL_POS_RIGHT, VL_POS_LEFTOUT,
                   VL_POS_RIGHTOUT, true);
}

int32_t ResolveY(int32_t y, int32_t height, int32_t total, double anchor) {
    return Resolve(y, height, total, anchor, VL_POS_TOP, VL_POS_BOTTOM, VL_POS_TOPOUT,
                   VL_POS_BOTTOMOUT, false);
}
