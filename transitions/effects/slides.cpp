// Slides (the old picture slides out, a colour follows it, the new picture
// slides in from the other side), cards (the new picture unrolls over the
// old one), splits (each half opens from its own middle), UPNDOWN (columns
// revealed top-down and bottom-up in four phases) and the strange pushes
// (the new picture's odd rows come in from one edge, its even rows from
// the other). Slides, cards and strange pushes can seek; splits and
// UPNDOWN are replayed.
#include <algorithm>
#include <cstring>

#include "display/graphics/blit_core.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "platform/linux/memory.h"
#include "display/layers/layer_record.h"
#include "imaging/plane_blits.h"
#include "imaging/plane_ops.h"
#include "transitions/effects/effect_steps.h"
#include "transitions/transition_helpers.h"

namespace {

// lastX and lastY keep the picture's offset from the frame drawn before. The next played frame
// colours the strip that starts there.
struct vlSlideState {
    int32_t p, lastX, lastY;
};

// Positions of the two bands in the first half of the picture; the bands of the second half are
// worked out from these. Both change by one step per frame, so a frame cannot be drawn without
// those before it.
struct vlSplitState {
    int32_t a, b;
};

// p counts rows through all the phases together, and phase is the last one whose opening bands
// were drawn.
struct vlUpDownState {
    int32_t p, phase;
};

struct vlStrangePushState {
    int32_t p;
    vlBitMap *work;  // the old picture with the pieces drawn over it
    // Only one pair is filled: alphas when the new picture has an alpha channel, otherwise masks,
    // even for a picture with neither.
    vlMask *masks[2];
    vlAlphaChannel *alphas[2];
};

// Number of steps the picture has moved in the frame being drawn. A seek to frame 5 shows five
// steps, while playing with frame at 5 draws the sixth, so a seek to 0 shows the effect not yet
// begun.
int64_t StepsOf(const vlTransitionEffect *rec) {
    return rec->stepMode == 2 ? int64_t(rec->frame) : int64_t(rec->frame) + 1;
}

// Ends a played frame; a seek only draws. SplitStep and UpDownStep call EndFrame directly because
// they have no seek branch.
void Finish(vlTransitionEffect *rec) {
    if (rec->stepMode != 2) EndFrame(rec);
}

// Takes 64-bit positions so that callers can add and double sizes freely. An empty piece is
// dropped, which lets callers pass a remainder that has shrunk to nothing. Values are held to half
// the int32_t range, so the sum of two of them still fits.
void Piece(vlTransitionEffect *rec, const vlBitMap *picture, int64_t sx, int64_t sy, int64_t w, int64_t h,
           int64_t dx, int64_t dy, int32_t transparent) {
    if (w <= 0 || h <= 0) return;
    const auto c = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
    DrawPiece(rec, picture, c(sx), c(sy), c(w), c(h), c(dx), c(dy), transparent);
}

// The lower bound of 1 keeps the picture moving in each frame, so the effect reaches its end; the
// upper bound of 30 also limits the width of the bands drawn from the step.
int32_t ClampedStep(vlTransitionEffect *rec, int32_t distance, int32_t n, int32_t f, int32_t sl) {
    return std::clamp(StepSize(rec->speed, distance, n, f, sl), 1, 30);
}

}  // namespace

// Runs one position p over twice the distance D: up to D the old picture moves out, after that the
// new one moves in. The position comes from the frame number, but the colour strip of a played
// frame relies on the frame before it being on the display.
int32_t SlideStep(vlTransitionEffect *rec, int32_t *done) {
    const int32_t id = rec->effect;
    const int64_t W = rec->width, H = rec->height;
    const bool horizontal = id == FX_SLIDELEFT || id == FX_SLIDERIGHT;
    const int64_t D = horizontal ? W : H;
    if (rec->stepMode == 0) {
        if (AllocEffectState(rec, sizeof(vlSlideState))) return ERR_MEM;
        if (rec->parameter == RANDOMPARAMETER) rec->parameter = 0;
        rec->speed = ClampedStep(rec, int32_t(D), 60, 30, 120);
        rec->frameCount = FrameCount(int32_t(std::min<int64_t>(2 * D - rec->speed, INT32_MAX)), rec->speed, 0);
        return 0;
    }
    auto *st = EffectState<vlSlideState>(rec);
    const uint32_t colour = uint32_t(rec->parameter) & 0xFFFFFF;
    const int64_t s = rec->speed;
    // A seek cannot count on what the display holds, so the whole area gets the colour and the
    // picture then covers its part. Played frames colour only what the last step uncovered.
    if (rec->stepMode == 2) FillEffectRect(rec, 0, 0, int32_t(W), int32_t(H), colour, 8);
    if (rec->frame == 0 && rec->stepMode != 2) st->lastX = st->lastY = 0;
    int64_t p = s * StepsOf(rec);
    bool last = false;
    if (p >= 2 * D) {
        p = 2 * D;
        last = true;
    }
    // The offset grows to the full distance and then shrinks to 0. With W = 100, FX_SLIDELEFT puts
    // the old picture at 30 for p = 30, the new one at 70 for p = 130 and at 0 for p = 200.
    // FX_SLIDERIGHT gives the same values negated.
    int64_t dx = 0, dy = 0;
    switch (id) {
    case FX_SLIDELEFT: dx = p <= W ? p : 2 * W - p; break;
    case FX_SLIDERIGHT: dx = p <= W ? -p : p - 2 * W; break;
    case FX_SLIDETOP: dy = p <= H ? p : 2 * H - p; break;
    default: dy = p <= H ? -p : p - 2 * H; break;
    }
    if (last) {
        Piece(rec, rec->newPicture, 0, 0, W, H, 0, 0, 0);
    } else if (p <= D) {
        if (rec->stepMode != 2) {
            const int32_t si = int32_t(s);
            // The strip is one step wide, between the picture's former edge and its present one.
            // With W = 100 and s = 10, the third frame of FX_SLIDELEFT colours columns 20 to 29,
            // and that of FX_SLIDERIGHT columns 70 to 79.
            switch (id) {
            case FX_SLIDELEFT: FillEffectRect(rec, st->lastX, st->lastY, si, int32_t(H), colour, 0); break;
            case FX_SLIDERIGHT: FillEffectRect(rec, int32_t(W - p), 0, si, int32_t(H), colour, 0); break;
            case FX_SLIDETOP: FillEffectRect(rec, st->lastX, st->lastY, int32_t(W), si, colour, 0); break;
            default: FillEffectRect(rec, 0, int32_t(H - p), int32_t(W), si, colour, 0); break;
            }
        }
        // At p = D the old picture is wholly outside, so that frame draws the last colour strip
        // alone.
        if (dx < W && dx > -W && dy < H && dy > -H) Piece(rec, rec->oldPicture, 0, 0, W, H, dx, dy, 0);
    } else {
        // At the first frame of the second half the old picture may not be
        // wholly out yet (the step does not divide the distance): the gap
        // beside the new picture gets the colour, as a seek draws it.
        if (rec->stepMode != 2 && p - s <= D) {
            // With W = 85 and s = 30, FX_SLIDELEFT has the old picture at 60 when p = 60 and the
            // new one at 80 when p = 90; columns 60 to 79 would keep the old picture without this
            // fill.
            switch (id) {
            case FX_SLIDELEFT: FillEffectRect(rec, 0, 0, int32_t(dx), int32_t(H), colour, 0); break;
            case FX_SLIDERIGHT: FillEffectRect(rec, int32_t(W + dx), 0, int32_t(-dx), int32_t(H), colour, 0); break;
            case FX_SLIDETOP: FillEffectRect(rec, 0, 0, int32_t(W), int32_t(dy), colour, 0); break;
            default: FillEffectRect(rec, 0, int32_t(H + dy), int32_t(W), int32_t(-dy), colour, 0); break;
            }
        }
        Piece(rec, rec->newPicture, 0, 0, W, H, dx, dy, 0);
    }
    st->lastX = int32_t(dx);
    st->lastY = int32_t(dy);
    st->p = int32_t(std::min<int64_t>(p + s, INT32_MAX));
    if (last && done) *done = 1;
    Finish(rec);
    return 0;
}

// Keeps no state: the frame number gives p, the rows the new picture covers. The two pieces are p
// and H - p rows high, so together they fill the height in each frame and nothing has to be
// erased.
int32_t CardStep(vlTransitionEffect *rec, int32_t *done) {
    const int64_t W = rec->width, H = rec->height;
    if (rec->stepMode == 0) {
        rec->speed = ClampedStep(rec, int32_t(std::max(W, H)), 60, 30, 120);
        rec->frameCount = FrameCount(int32_t(H - rec->speed), rec->speed, 0);
        return 0;
    }
    int64_t p = int64_t(rec->speed) * StepsOf(rec);
    if (p >= H) {
        p = H;
        if (done) *done = 1;
    }
    const int64_t h2 = H / 2;
    const vlBitMap *n = rec->newPicture, *o = rec->oldPicture;
    if (rec->effect == FX_CARDTOP) {
        if (p < h2) {
            // With H = 100 and p = 30, new rows 30 to 59 appear at the top and the old picture is
            // pushed down by 30. From the middle on the new piece begins at H - p instead: p = 70
            // shows new rows 30 to 99, with old rows 40 to 69 below.
            Piece(rec, n, 0, p, W, p, 0, 0, 0);
            Piece(rec, o, 0, 0, W, H - p, 0, p, 0);
        } else {
            Piece(rec, n, 0, H - p, W, p, 0, 0, 0);
            // On an odd height the old part starts at its first row (the
            // formulas switch at H / 2 rounded down).
            Piece(rec, o, 0, std::max<int64_t>(2 * p - H, 0), W, H - p, 0, p, 0);
        }
    } else {
        if (p < h2) {
            Piece(rec, o, 0, p, W, H - p, 0, 0, 0);
            Piece(rec, n, 0, H - 2 * p, W, p, 0, H - p, 0);
        } else {
            // With H = 101 and p = 50 the piece is 51 rows high; starting at H - p = 51 it would
            // run one row past the picture, so it starts at 50.
            Piece(rec, o, 0, std::min(H - p, p), W, H - p, 0, 0, 0);  // ends at the last row
            Piece(rec, n, 0, 0, W, p, 0, H - p, 0);
        }
    }
    Finish(rec);
    return 0;
}

int32_t SplitStep(vlTransitionEffect *rec, int32_t *done) {
    const int64_t W = rec->width, H = rec->height;
    const bool columns = rec->effect == FX_HSPLIT;
    const int64_t D = columns ? W : H, q = D / 4, half = D / 2, odd = D & 1;
    if (rec->stepMode == 0) {
        if (AllocEffectState(rec, sizeof(vlSplitState))) return ERR_MEM;
        rec->speed = ClampedStep(rec, int32_t(std::max(W, H)), 120, 60, 240);
        rec->frameCount = FrameCount(int32_t(rec->speed + q), rec->speed, 1);
        return 0;
    }
    auto *st = EffectState<vlSplitState>(rec);
    const int64_t s = rec->speed;
    if (rec->frame == 0) {
        // Set one step off, because the move below comes before the drawing: the first frame then
        // has both bands at q.
        st->a = int32_t(q + s);
        st->b = int32_t(q - s);
    }
    int64_t a = st->a - s, b = int64_t(st->b) + s;
    bool last = false;
    if (a <= 0) {
        a = 0;
        last = true;
    }
    st->a = int32_t(a);
    st->b = int32_t(std::min(b, half));
    // With D = 100 and s = 5 the first frame has bands at 25 and 75, the second at 20, 30, 70 and
    // 80. On an odd size the second half starts one line later, after the middle line.
    for (int64_t at : {a, b, a + half + odd, b + half + odd}) {
        if (columns) Piece(rec, rec->newPicture, at, 0, s, H, at, 0, 1);
        else Piece(rec, rec->newPicture, 0, at, W, s, 0, at, 1);
    }
    if (last) {
        // Drawing the whole picture at the end fills in whatever lines the bands did not reach,
        // whatever the remainders of the divisions.
        Piece(rec, rec->newPicture, 0, 0, W, H, 0, 0, 1);
        *done = 1;
    }
    EndFrame(rec);
    return 0;
}

// Splits the width into eight columns and reveals two per phase, one downwards and one upwards,
// each phase taking H rows of p. H must not be 0, since it divides p.
int32_t UpDownStep(vlTransitionEffect *rec, int32_t *done) {
    const int64_t W = rec->width, H = rec->height;
    if (rec->stepMode == 0) {
        if (AllocEffectState(rec, sizeof(vlUpDownState))) return ERR_MEM;
        rec->speed = ClampedStep(rec, int32_t(std::max(W, H)), 60, 30, 120);
        rec->frameCount = FrameCount(int32_t(std::min<int64_t>(4 * H, INT32_MAX)), rec->speed, 0);
        return 0;
    }
    auto *st = EffectState<vlUpDownState>(rec);
    // Rounding up by one makes eight columns reach the right edge: W = 100 gives m = 13, and 8 *
    // 13 = 104.
    const int64_t s = rec->speed, m = W / 8 + 1;
    if (rec->frame == 0) st->p = st->phase = 0;
    const int64_t p = st->p, k = p / H, r = p % H;
    // Column numbers by phase. The fifth entry serves the closing frame, which still draws its two
    // bands after the whole picture.
    static const int8_t kDown[5] = {0, 3, 4, 7, 0}, kUp[5] = {1, 2, 5, 6, 1};
    const vlBitMap *n = rec->newPicture;
    if (p >= H && k != st->phase) {
        Piece(rec, n, 0, r, m, s + 2, 0, r, 1);
        Piece(rec, n, m, 0, m, s + 2, m, 0, 1);
    }
    // A step larger than the height can carry k past 4, so the table index is held there.
    const int64_t phase = std::min<int64_t>(k, 4);
    if (k >= 4) {
        Piece(rec, n, 0, 0, W, H, 0, 0, 1);
        *done = 1;
    }
    if (k != st->phase && k < 4) {
        st->phase = int32_t(k);
        // A phase seldom begins at r = 0. With H = 100 and s = 30, p = 120 gives phase 1 and r =
        // 20, so rows 0 to 19 of the new downward column, and as many at the foot of the upward
        // one, need these extra bands.
        Piece(rec, n, kDown[k] * m, 0, m, s + 2, kDown[k] * m, 0, 1);
        Piece(rec, n, kUp[k] * m, H - s - 1, m, s + 2, kUp[k] * m, H - s - 1, 1);
    }
    // Kept at 1 or more so that the upward band, drawn from e - 1, stops at row 0 when the step
    // overshoots the top.
    const int64_t e = std::max<int64_t>(H - r - s, 1);
    Piece(rec, n, kDown[phase] * m, r, m, s + 2, kDown[phase] * m, r, 1);
    Piece(rec, n, kUp[phase] * m, e - 1, m, s + 2, kUp[phase] * m, e - 1, 1);
    st->p = int32_t(std::min<int64_t>(p + s, INT32_MAX));
    EndFrame(rec);
    return 0;
}

namespace {

// Clears the pointers as well, so that if a seek then fails to make new planes,
// FreeStrangePushState does not free the old ones twice.
void ReleaseInterlaced(vlStrangePushState *st) {
    for (int32_t i = 0; i < 2; i++) {
        FreeMask(st->masks[i]);
        FreeAlphaChannel(st->alphas[i]);
        st->masks[i] = nullptr;
        st->alphas[i] = nullptr;
    }
}

}  // namespace

// The two interlaced planes: the first hides the even rows, the second the
// odd ones, each over the picture's own mask or alpha channel. 0 or ERR_MEM.
int32_t MakeInterlacedMasks(vlTransitionEffect *rec) {
    // Overwrites the plane pointers without freeing them, so ReleaseInterlaced must come first
    // when planes exist. After ERR_MEM the planes already made stay in the state for
    // FreeStrangePushState.
    auto *st = EffectState<vlStrangePushState>(rec);
    const int32_t W = rec->width, H = rec->height;
    for (int32_t i = 0; i < 2; i++) {
        uint8_t *data;
        int32_t row;
        if (rec->newAlpha) {
            st->alphas[i] = AllocAlphaChannel(W, H, 1);
            if (!st->alphas[i]) return ERR_MEM;
            data = st->alphas[i]->data;
            row = st->alphas[i]->bytesPerRow;
            for (int32_t y = 0; y < H; y++)
                std::memcpy(data + int64_t(y) * row, rec->newAlpha->data + int64_t(y) * rec->newAlpha->bytesPerRow,
                            size_t(W));
        } else {
            st->masks[i] = AllocMask(rec->newPicture, W, H, 1);
            if (!st->masks[i]) return ERR_MEM;
            data = st->masks[i]->data;
            row = st->masks[i]->bytesPerRow;
            for (int32_t y = 0; y < H; y++) {
                uint8_t *line = data + int64_t(y) * row;
                if (rec->newMask) std::memcpy(line, rec->newMask->data + int64_t(y) * rec->newMask->bytesPerRow, size_t(row));
                else std::memset(line, 0xFF, size_t(row));
            }
        }
        // With H = 5, plane 0 keeps rows 1 and 3 and plane 1 keeps rows 0, 2 and 4, so the two
        // never show the same row.
        for (int32_t y = i == 0 ? 0 : 1; y < H; y += 2) std::memset(data + int64_t(y) * row, 0, size_t(row));
    }
    return 0;
}

int32_t StrangePushStep(vlTransitionEffect *rec, int32_t *done) {
    const int64_t W = rec->width, H = rec->height;
    const bool columns = rec->effect == FX_HSTRANGEPUSH;
    const int64_t D = columns ? W : H;
    if (rec->stepMode == 0) {
        if (AllocEffectState(rec, sizeof(vlStrangePushState))) return ERR_MEM;
        auto *st = EffectState<vlStrangePushState>(rec);
        int32_t s = StepSize(rec->speed, int32_t(D), 60, 30, 120);
        // An even step keeps the parity of H - p from frame to frame, so when the rows move
        // vertically each one lands on rows of one parity until the final clamp to D.
        if (s % 2 && s < INT32_MAX) s++;
        rec->speed = s;
        rec->frameCount = FrameCount(int32_t(D - s), s, 0);
        // On a layer the pieces go into the layer's own working picture, so no work bitmap is
        // made.
        if (rec->layerMode) return MakeInterlacedMasks(rec);
        st->work = AllocBitMap(int32_t(W), int32_t(H));
        if (!st->work) return ERR_MEM;
        BltBitMap(rec->oldPicture, 0, 0, st->work, 0, 0, int32_t(W), int32_t(H), 0);
        return MakeInterlacedMasks(rec);
    }
    auto *st = EffectState<vlStrangePushState>(rec);
    if (rec->stepMode == 2) {
        // A seek makes the planes anew and starts again from the old picture.
        ReleaseInterlaced(st);
        if (MakeInterlacedMasks(rec)) return ERR_MEM;
        if (st->work) BltBitMap(rec->oldPicture, 0, 0, st->work, 0, 0, int32_t(W), int32_t(H), 0);
    }
    int64_t p = int64_t(rec->speed) * StepsOf(rec);
    if (rec->reverse) p = D - p;  // the rows slide back out
    if (rec->reverse ? p <= 0 : p >= D) {
        p = rec->reverse ? 0 : D;
        if (done && rec->stepMode != 2) *done = 1;
    }
    st->p = int32_t(p);
    if (vlLayerContent *c = LayerWork(rec)) {
        // Both halves of the rows into the emptied working picture, each
        // through its interlaced plane, then the layer shown once.
        FillMaskRect(c->work.mask, 0, 0, int32_t(W), int32_t(H), MASKINVISIBLE);
        FillAlphaChannelRect(c->work.alpha, 0, 0, int32_t(W), int32_t(H), 0);
        const int32_t w = int32_t(W), h = int32_t(H), pp = int32_t(p);
        const int32_t flags = LPB_MERGE | LPB_THROUGH | LPB_NOCOMPOSE;
        auto piece = [&](int32_t i, int32_t sx, int32_t sy, int32_t pw, int32_t ph, int32_t dx, int32_t dy) {
            LayerPieceBlt(rec->newPicture, sx, sy, c->work.bitmap, c->work.mask, c->work.alpha, dx, dy, pw, ph, w, h, w,
                          h, st->masks[i], st->alphas[i], rec, flags);
        };
        if (pp > 0 && columns) {
            // With w = 100 and pp = 30, columns 70 to 99 of the odd rows stand at the left edge
            // and columns 0 to 29 of the even rows at the right. At pp = 0 nothing is drawn and
            // the layer stays empty, which is how a reversed run ends.
            piece(0, w - pp, 0, pp, h, 0, 0);
            piece(1, 0, 0, pp, h, w - pp, 0);
        } else if (pp > 0) {
            piece(0, 0, h - pp, w, pp, 0, 0);
            piece(1, 0, 0, w, pp, 0, h - pp);
        }
        if (rec->stepMode != 2) {
            ShowLayerWork(rec);
            EndFrame(rec);
        }
        return 0;
    }
    // An opaque picture covers its own earlier rows as it advances, so the work bitmap can carry
    // over. Through a transparent one the previous frame's pieces would show, so the old picture
    // is put back first.
    if (rec->newMask || rec->newAlpha) BltBitMap(rec->oldPicture, 0, 0, st->work, 0, 0, int32_t(W), int32_t(H), 0);
    const int32_t w = int32_t(W), h = int32_t(H), pp = int32_t(p);
    const int32_t flags = SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES;
    if (pp > 0) {
        if (columns) {
            SafeBlt(rec->state, rec->newPicture, w - pp, 0, st->work, 0, 0, pp, h, w, h, w, h, flags, st->masks[0],
                    st->alphas[0], nullptr);
            SafeBlt(rec->state, rec->newPicture, 0, 0, st->work, w - pp, 0, pp, h, w, h, w, h, flags, st->masks[1],
                    st->alphas[1], nullptr);
        } else {
            SafeBlt(rec->state, rec->newPicture, 0, h - pp, st->work, 0, 0, w, pp, w, h, w, h, flags, st->masks[0],
                    st->alphas[0], nullptr);
            SafeBlt(rec->state, rec->newPicture, 0, 0, st->work, 0, h - pp, w, pp, w, h, w, h, flags, st->masks[1],
                    st->alphas[1], nullptr);
        }
    }
    // Both halves reach the display in a single draw, so neither is seen without the other.
    DrawPiece(rec, st->work, 0, 0, w, h, 0, 0, 0);
    Finish(rec);
    return 0;
}

// Also fits a state that was only partly set up, or none at all.
void FreeStrangePushState(vlTransitionEffect *rec, int32_t) {
    auto *st = EffectState<vlStrangePushState>(rec);
    if (!st) return;
    ReleaseInterlaced(st);
    FreeBitMap(st->work);
    st->work = nullptr;
}
