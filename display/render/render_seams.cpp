// The graphics library's parts that the render core needs before they are
// built (see render_seams.h).
#include "display/render/render_seams.h"

#include <cstring>

#include "display/render/draw_tags.h"
#include "display/render/filters.h"

// Graphics library (SetDrawTagsDefault fills these records there): until it
// exists the defaults are the fixed ones and nothing changes them.
void CopyDefaultLayerStyle(vlDrawTransform *t) {
    std::memset(t, 0, sizeof *t);
    t->matrix[0] = t->matrix[3] = 1;
    t->scaleX = t->scaleY = 1;
}

void CopyDefaultLayerEffects(vlDrawTags *tags) {
    std::memset(tags, 0, sizeof *tags);
    tags->shadow.color = static_cast<int32_t>(0x80000000u);
    tags->shadow.size = 4;
    tags->shadow.direction = SHDWSOUTHEAST;
    tags->shadow.radius = 5.0;
    tags->shadow.sigma = 1.6666666666666667;
    tags->border.size = 2;
    for (int32_t i = 0; i < VL_FILTER_COUNT; i++) SetFilterDefaults(&tags->filters[i], i);
}

// The blit core and the dirty rectangles (the display library's blit core
// and output refresh fill these): until they exist nothing reaches a
// display's canvas or window, nothing is recorded for a later flip and
// frames are not paced.
void SafeBlt(vlVmState *, const vlBitMap *, int32_t, int32_t, vlBitMap *, int32_t, int32_t, int32_t, int32_t,
             int32_t, int32_t, int32_t, int32_t, int32_t, const vlMask *, const vlAlphaChannel *,
             const vlClipRegion *) {}
void AddDirtyRect(int32_t, int32_t, int32_t, int32_t) {}
void MergeRects(vlRectVector *) {}
void WaitDisplayFrame(vlVmState *) {}
