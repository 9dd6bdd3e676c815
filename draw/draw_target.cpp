// The current output target's planes for the draw commands.
#include "draw/draw_target.h"

#include <algorithm>

#include "display/display_list.h"
#include "display/graphics/graphics_objects.h"
#include "display/render/output_target.h"
#include "imaging/bitmap.h"

// Clears the target first, so a false return leaves it zeroed. The mask and alpha planes stay null
// for the display and background picture kinds.
bool CurrentDrawTarget(vlDrawTarget *t) {
    *t = vlDrawTarget{};
    vlDisplay *d = gCurrentDisplay;
    if (!d || !gCurrentOutputTarget) return false;
    t->display = d;
    t->kind = d->outputKind;
    OutputTargetSize(&t->width, &t->height);
    if (d->outputKind == OUTPUT_DISPLAY) {
        t->bitmap = d->canvas;
    } else if (d->outputKind == OUTPUT_BGPIC) {
        t->bitmap = gCurrentOutputTarget->scaledBitMap;
    } else {
        t->bitmap = d->selectedPicture;
        t->mask = d->selectedMask;
        t->alpha = d->selectedAlpha;
    }
    t->clip = gCurrentOutputTarget->clipRegion;
    // A clip at x -10, 50 wide, on a target 100 wide leaves columns 0..39. The 64-bit sums keep a
    // far right or bottom clip edge from overflowing.
    int32_t x0 = 0, y0 = 0, x1 = t->width, y1 = t->height;
    if (t->clip) {
        x0 = std::max(x0, t->clip->x);
        y0 = std::max(y0, t->clip->y);
        x1 = static_cast<int32_t>(std::min<int64_t>(x1, int64_t{t->clip->x} + t->clip->width));
        y1 = static_cast<int32_t>(std::min<int64_t>(y1, int64_t{t->clip->y} + t->clip->height));
    }
    t->areaX = x0;
    t->areaY = y0;
    // A clip wholly outside the target would give a negative size; zero makes DrawTargetVisible
    // reject each pixel.
    t->areaWidth = std::max(0, x1 - x0);
    t->areaHeight = std::max(0, y1 - y0);
    return true;
}

bool DrawTargetVisible(const vlDrawTarget *t, int32_t x, int32_t y) {
    if (x < t->areaX || y < t->areaY || x - t->areaX >= t->areaWidth || y - t->areaY >= t->areaHeight) return false;
    if (t->clip && t->clip->shape && t->clip->shape->data) {
        // The mask is aligned with the clip region, not the drawing area: with the clip at x -10,
        // target column 0 reads mask column 10.
        const int32_t cx = x - t->clip->x, cy = y - t->clip->y;
        if (cx >= t->clip->shape->width || cy >= t->clip->shape->height) return false;
        return ReadBitMapPixel(t->clip->shape, cx, cy, 1) != 0;
    }
    return true;
}
