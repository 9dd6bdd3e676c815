// Stripes, where bands of the new picture slide in alternately from both
// sides, and blinds, where every blind opens from its edge at once. Both
// are replayed (no seek) and have no destructor.
#include <algorithm>
#include <cstdlib>

#include "transitions/effects/effect_steps.h"
#include "transitions/transition_helpers.h"

namespace {

// `stripe` is fixed at setup; `position` is the near edge of the next strip along the sweep and
// starts again at frame 0.
struct vlStripesState {
    int32_t stripe;
    int32_t position;
};

// `position` is the far edge of the strip being drawn, so it runs from one step up to `blind`;
// `count` holds whole blinds only.
struct vlBlindsState {
    int32_t blind;
    int32_t count;
    int32_t position;
};

// A piece in the effect's own axes: `vertical` exchanges x and y.
void AxisPiece(vlTransitionEffect *rec, bool vertical, int32_t a, int32_t b, int32_t w, int32_t h) {
    // Source and destination get the same coordinates, so the picture stays in place and is only
    // uncovered.
    if (vertical) DrawPiece(rec, rec->newPicture, b, a, h, w, b, a, 1);
    else DrawPiece(rec, rec->newPicture, a, b, w, h, a, b, 1);
}

}  // namespace

int32_t StripesStep(vlTransitionEffect *rec, int32_t *done) {
    const bool vertical = rec->effect >= FX_VSTRIPES;
    const int32_t along = vertical ? rec->height : rec->width;   // the sweep
    const int32_t across = vertical ? rec->width : rec->height;  // the bands' extent
    if (rec->stepMode == 0) {
        if (AllocEffectState(rec, sizeof(vlStripesState))) return ERR_MEM;
        auto *s = EffectState<vlStripesState>(rec);
        const int32_t k = rec->effect - (vertical ? FX_VSTRIPES : FX_HSTRIPES);
        // Variant k above 0 has bands of 2^k pixels, so k = 3 gives 8; variant 0 takes the
        // parameter.
        int32_t stripe = k ? 1 << k : rec->parameter;
        if (!k && rec->parameter == RANDOMPARAMETER) {
            // For 640 along, the range lies between 71 and 320. A draw of 0 is raised to 1 by the
            // clamp below.
            const int32_t range = along / (2 + std::rand() % 8);
            stripe = range > 0 ? std::rand() % range : 1;
        }
        // A stripe wider than the bands' extent is that extent.
        s->stripe = std::clamp(stripe, 1, std::max(across, 1));
        rec->speed = std::min(StepSize(rec->speed, along, 70, 30, 200), std::max(along - 1, 1));
        rec->frameCount = FrameCount(along - rec->speed, rec->speed, 0);
        return 0;
    }
    auto *s = EffectState<vlStripesState>(rec);
    const int32_t step = rec->speed, stripe = s->stripe;
    if (rec->frame == 0) s->position = 0;
    // The last strip is pulled back to end exactly at the far edge: 100 along with step 30 gives
    // positions 0, 30, 60, 70.
    if (s->position >= along - step) {
        s->position = along - step;
        *done = 1;
    }
    const int32_t p = s->position;
    for (int64_t band = 0; band < across; band += 2 * int64_t(stripe)) {
        const int32_t b = int32_t(band);
        AxisPiece(rec, vertical, p, b, step, stripe);
        // The bands between run from the far end: with 100 along, step 30 and p = 60, the others
        // draw 60 to 89 and these 10 to 39.
        if (band + stripe < across) AxisPiece(rec, vertical, along - p - step, b + stripe, step, stripe);
    }
    s->position += step;
    EndFrame(rec);
    return 0;
}

int32_t BlindsStep(vlTransitionEffect *rec, int32_t *done) {
    const bool vertical = rec->effect >= FX_VBLINDS8;
    const int32_t along = vertical ? rec->width : rec->height;  // the blinds stack this way
    const int32_t across = vertical ? rec->height : rec->width;
    if (rec->stepMode == 0) {
        if (AllocEffectState(rec, sizeof(vlBlindsState))) return ERR_MEM;
        auto *s = EffectState<vlBlindsState>(rec);
        s->blind = 8 << (rec->effect - (vertical ? FX_VBLINDS8 : FX_HBLINDS8));
        s->count = along / s->blind;
        // At most half a blind per step, so a blind takes at least two frames to open.
        rec->speed = std::min(StepSize(rec->speed, s->blind, 8, 3, 20), s->blind / 2);
        s->position = rec->speed;
        rec->frameCount = FrameCount(s->blind - rec->speed, rec->speed, 0);
        return 0;
    }
    auto *s = EffectState<vlBlindsState>(rec);
    const int32_t step = rec->speed;
    if (rec->frame == 0) s->position = step;
    // With blind 8 and step 3 the far edge goes 3, 6, 8, and the last strip covers 5 to 7.
    if (s->position >= s->blind) {
        s->position = s->blind;
        *done = 1;
    }
    // The bound is inclusive so that the remainder opens too: 100 along with blind 8 has 12 whole
    // blinds, and i = 12 starts at 96.
    for (int32_t i = 0; i <= s->count; i++) {
        const int32_t start = i * s->blind + s->position - step;
        if (vertical) DrawPiece(rec, rec->newPicture, start, 0, step, across, start, 0, 1);
        else DrawPiece(rec, rec->newPicture, 0, start, across, step, 0, start, 1);
    }
    s->position += step;
    EndFrame(rec);
    return 0;
}
