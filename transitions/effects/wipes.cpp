// Wipes: curtains that open from the middle or close from the edges,
// reveals that sweep from one edge, lines that fill every second row or
// column, bars that grow in a 16-pixel grid, and quarters that fill the two
// halves in opposite directions. The new picture is uncovered in place;
// all are replayed (no seek) and none has a destructor.
#include <algorithm>

#include "transitions/effects/effect_steps.h"
#include "transitions/transition_helpers.h"

namespace {

// Each effect gives the two its own meaning and sets what it uses on frame 0, so a run restarted
// there does not depend on old values.
struct vlWipeState {
    int32_t a, b;  // positions (left and right edges, rows, counters)
};

// Both ends are inclusive and cut to the picture, so callers may pass ranges that overhang it; a
// range left empty draws nothing.
void Columns(vlTransitionEffect *rec, int64_t first, int64_t last) {
    first = std::max<int64_t>(first, 0);
    last = std::min<int64_t>(last, rec->width - 1);
    if (last < first) return;
    DrawPiece(rec, rec->newPicture, int32_t(first), 0, int32_t(last - first + 1), rec->height, int32_t(first), 0, 1);
}

void Rows(vlTransitionEffect *rec, int64_t first, int64_t last, int64_t x = 0, int64_t width = -1) {
    // A negative width means the full width, while 0 draws nothing.
    if (width < 0) width = rec->width;
    first = std::max<int64_t>(first, 0);
    last = std::min<int64_t>(last, rec->height - 1);
    if (last < first || width <= 0) return;
    DrawPiece(rec, rec->newPicture, int32_t(x), int32_t(first), int32_t(width), int32_t(last - first + 1), int32_t(x),
              int32_t(first), 1);
}

// The lines of an axis: columns for the V effects, rows for the H ones.
void Lines(vlTransitionEffect *rec, bool columns, int64_t first, int64_t last) {
    if (columns) Columns(rec, first, last);
    else Rows(rec, first, last);
}

// Settles the step and the frame count. A strip covers s + 1 lines because its ends are inclusive,
// so positions advance by s + 1 and the counts divide by that. WipeStep has to use the same
// advance, and a new effect needs a case in both switches.
int32_t InitWipe(vlTransitionEffect *rec) {
    const int32_t W = rec->width, H = rec->height, id = rec->effect;
    int32_t s = 1;
    switch (id) {
    case FX_VOPENCURTAIN:
    case FX_HOPENCURTAIN: {
        const int32_t D = id == FX_VOPENCURTAIN ? W : H;
        s = std::min(StepSize(rec->speed, D, 140, 60, 320), std::max(D / 4, 1));
        rec->frameCount = FrameCount(D - 1 - (D / 2 - 1) - s, s + 1, 0);
        break;
    }
    case FX_VCLOSECURTAIN:
    case FX_HCLOSECURTAIN: {
        const int32_t D = id == FX_VCLOSECURTAIN ? W : H;
        s = StepSize(rec->speed, D, 140, 60, 320);
        // A step above half the extent falls back to 1 here instead of being capped at the half.
        if (s > D / 2) s = 1;
        rec->frameCount = FrameCount(D / 2, s + 1, 0);
        break;
    }
    case FX_BARS:
        // The cap of 8 lets a frame advance by at most 9 of the 24 counter values.
        s = std::min(StepSize(rec->speed, 16, 16, 8, 40), 8);
        rec->frameCount = FrameCount(23, s + 1, 0);
        break;
    case FX_QUARTERS:
        s = std::min(StepSize(rec->speed, W, 70, 30, 200), std::max(H / 4, 1));
        rec->frameCount = FrameCount(H - 1 - H / 2 - s, s + 1, 0);
        break;
    case FX_REVEALLEFT:
    case FX_REVEALRIGHT:
        s = StepSize(rec->speed, W, 70, 30, 200);
        if (s > W / 2) s = 1;
        rec->frameCount = FrameCount(W - 1 - s, s + 1, 0);
        break;
    case FX_REVEALTOP:
    case FX_REVEALBOTTOM:
        s = std::min(StepSize(rec->speed, H, 70, 30, 200), std::max(H / 2, 1));
        rec->frameCount = FrameCount(H - 1 - s, s + 1, 0);
        break;
    // The line effects move by a fixed 2 per frame, so the requested speed plays no part and is
    // overwritten with 1.
    case FX_VLINES2: rec->frameCount = FrameCount(W, 2, 0); break;
    case FX_HLINES2: rec->frameCount = FrameCount(H, 2, 0); break;
    case FX_HLINES: rec->frameCount = FrameCount(int32_t(std::min<int64_t>(2 * int64_t(H), INT32_MAX)), 2, 0); break;
    case FX_VLINES: rec->frameCount = FrameCount(int32_t(std::min<int64_t>(2 * int64_t(W), INT32_MAX)), 2, 0); break;
    default: return ERR_WRONGUSAGE;
    }
    rec->speed = s;
    return 0;
}

}  // namespace

int32_t WipeStep(vlTransitionEffect *rec, int32_t *done) {
    if (rec->stepMode == 0) {
        if (AllocEffectState(rec, sizeof(vlWipeState))) return ERR_MEM;
        return InitWipe(rec);
    }
    auto *st = EffectState<vlWipeState>(rec);
    const int32_t W = rec->width, H = rec->height, s = rec->speed, id = rec->effect;
    const bool first = rec->frame == 0;
    int32_t &a = st->a, &b = st->b;
    switch (id) {
    case FX_VOPENCURTAIN:
    case FX_HOPENCURTAIN: {
        const bool cols = id == FX_VOPENCURTAIN;
        const int32_t D = cols ? W : H;
        // References into the state, so the changes below carry over to the next frame.
        int32_t &left = a, &right = b;
        if (first) {
            left = D / 2;
            right = D / 2 - 1;
        }
        // Held so that the strip ends on the last line. With D = 100 and s = 9, `right` goes 49,
        // 59, 69, 79, 89, 90, and the final strip is 90 to 99.
        if (right >= D - 1 - s) {
            right = D - 1 - s;
            *done = 1;
        }
        if (left - s < 0) left = s;
        Lines(rec, cols, right, int64_t(right) + s);
        Lines(rec, cols, int64_t(left) - s, left);
        left -= s + 1;
        right += s + 1;
        break;
    }
    case FX_VCLOSECURTAIN:
    case FX_HCLOSECURTAIN: {
        const bool cols = id == FX_VCLOSECURTAIN;
        const int32_t D = cols ? W : H;
        int32_t &left = a, &right = b;
        if (first) {
            left = 0;
            right = D - 1;
        }
        // Holding `left` at the middle is what fills the centre line of an odd size. With D = 101
        // and s = 9 the earlier frames cover 0 to 49 and 51 to 100, and this one starts at 50.
        if (left >= D / 2) {
            left = D / 2;
            *done = 1;
        }
        Lines(rec, cols, left, int64_t(left) + s);
        Lines(rec, cols, int64_t(right) - s, right);
        left += s + 1;
        right -= s + 1;
        break;
    }
    case FX_REVEALLEFT:
    case FX_REVEALTOP: {
        const bool cols = id == FX_REVEALLEFT;
        const int32_t D = cols ? W : H;
        if (first) a = 0;
        // The last strip overlaps the one before rather than overhanging: D = 100 and s = 29 give
        // starts 0, 30, 60, 70.
        if (a >= D - 1 - s) {
            a = D - 1 - s;
            *done = 1;
        }
        Lines(rec, cols, a, int64_t(a) + s);
        a += s + 1;
        break;
    }
    case FX_REVEALRIGHT:
    case FX_REVEALBOTTOM: {
        const bool cols = id == FX_REVEALRIGHT;
        const int32_t D = cols ? W : H;
        if (first) a = D - 1;
        // Here `a` is the far end of the strip, so the last one is held at s and covers 0 to s.
        if (a <= s) {
            a = s;
            *done = 1;
        }
        Lines(rec, cols, int64_t(a) - s, a);
        a -= s + 1;
        break;
    }
    case FX_VLINES2:
    case FX_HLINES2: {
        const bool cols = id == FX_VLINES2;
        const int32_t D = cols ? W : H;
        if (first) {
            // The highest odd line: 7 for D = 8, 5 for D = 7. `a` takes the odd lines backwards
            // while `b` takes the even ones forwards.
            a = D % 2 == 0 ? D - 1 : D - 2;
            b = 0;
        }
        // By now both sets are complete; the held positions only draw lines again that are already
        // there.
        if (b >= D) {
            *done = 1;
            b = D - 1;
        }
        if (a < 0) a = 0;
        Lines(rec, cols, b, b);
        Lines(rec, cols, a, a);
        b += 2;
        a -= 2;
        break;
    }
    case FX_HLINES:
    case FX_VLINES: {
        const bool cols = id == FX_VLINES;
        const int64_t D = cols ? W : H;
        if (first) a = 0;
        // `c` counts to 2D in steps of 2: the even lines forwards first, then the odd ones
        // backwards.
        int64_t c = a, r = c;
        if (c >= 2 * D) *done = 1;
        if (c >= D) {
            r = 2 * D - c;
            if (r % 2 == 0) r++;
        }
        // At the turn the line can lie past the edge: D = 8 and c = 8 give 9, held at 7.
        r = std::clamp<int64_t>(r, 0, D - 1);
        Lines(rec, cols, r, r);
        a = int32_t(std::min<int64_t>(c + 2, INT32_MAX));
        break;
    }
    case FX_BARS: {
        if (first) a = 0;
        // The counter must finish on exactly 23, where the rows are 16 thick and close the grid
        // whatever the step was.
        if (a > 22) {
            a = 23;
            *done = 1;
        }
        const int32_t c = a;
        // Counts 0 to 8 widen the columns from 1 to 9 pixels; from 9 on, rows grow from 2 to 16
        // across the whole width and fill the gaps.
        if (c < 9) {
            for (int32_t i = 0; i < W / 16; i++) Columns(rec, 16 * i, 16 * i + c);
            // The strip right of the last whole cell, 96 to 99 for W = 100; the range is empty
            // when W divides by 16.
            Columns(rec, 16 * (W / 16), W - 1);
        } else {
            for (int32_t i = 0; i < H / 16; i++) Rows(rec, 16 * i, 16 * i + c - 8);
            Rows(rec, 16 * (H / 16), H - 1);
        }
        a += s + 1;
        break;
    }
    case FX_QUARTERS: {
        const int32_t halfW = W / 2, halfH = H / 2;
        if (first) a = 0;
        // Measured on the larger half, so that an odd height is covered too. H = 101 and s = 9
        // give 41: the left strips end on rows 50 and 100, the right ones begin on 0 and 50.
        const int32_t last = H - 1 - halfH - s;
        if (a >= last) {
            a = last;
            *done = 1;
        }
        const int64_t p = a;
        Rows(rec, p, p + s, 0, halfW);
        Rows(rec, halfH + p, halfH + p + s, 0, halfW);
        const int32_t rightWidth = W - halfW;  // the odd last column with the right half
        // The right half mirrors the left: both its strips start at the bottom of their halves and
        // move up as p grows.
        Rows(rec, H - halfH - s - 1 - p, H - halfH - 1 - p, halfW, rightWidth);
        Rows(rec, H - 1 - p - s, H - 1 - p, halfW, rightWidth);
        a += s + 1;
        break;
    }
    default: return ERR_WRONGUSAGE;
    }
    EndFrame(rec);
    return 0;
}
