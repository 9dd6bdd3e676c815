// Redraw without the layer engine's step (the background and the sprites)
// and the rectangle lists.
#include "display/layers/redraw.h"

#include <cstring>

#include "display/bgpic/bgpic_record.h"
#include "display/display_list.h"
#include "display/display_seams.h"
#include "display/graphics/blit_core.h"
#include "imaging/bitmap.h"
#include "platform/linux/log.h"
#include "platform/linux/memory.h"

void Redraw(vlVmState *state, vlDisplay *d, vlBGPic *p, vlBitMap *target, int32_t x, int32_t y, int32_t width,
            int32_t height, int32_t flags) {
    // 1.
    if (width < 1 || height < 1) {
        LogPrintf("ERROR! REDRAW CALLED WITH WIDTH/HEIGHT <= 0\n");
        return;
    }
    if (x < 0 || y < 0) {
        LogPrintf("ERROR! REDRAW CALLED WITH NEGATIVE X/Y COORDINATES\n");
        return;
    }
    if (!target) {
        LogPrintf("ERROR! REDRAW CALLED WITHOUT DSTBM\n");
        return;
    }
    if (!p) return;
    // 2.
    const bool logical = (flags & REDRAW_LOGICAL) != 0;
    const int32_t pw = logical ? p->width : p->shownWidth, ph = logical ? p->height : p->shownHeight;
    if (int64_t(x) + width > pw) width = pw - x;
    if (int64_t(y) + height > ph) height = ph - y;
    if (width < 1 || height < 1) return;
    // 3.
    if (!(flags & REDRAW_SPRITESONLY)) {
        const vlBitMap *background = p->shownBitMap;
        if (logical) background = p->scaledBitMap;
        else if (!(flags & REDRAW_CURRENT) && ((flags & REDRAW_CANVAS) || (d && d->bgpic == p)) && d && d->canvas)
            background = d->canvas;
        if (background)
            SafeBlt(state, background, x, y, target, x, y, width, height, background->width, background->height,
                    target->width, target->height, SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES | SAFEBLT_NOPLANES, nullptr,
                    nullptr, nullptr);
        // 4. The layers join here with the layer engine.
    }
    // 5.
    if (!(flags & REDRAW_NOSPRITES) && p->sprites) RedrawPictureSprites(state, p, target, x, y, width, height);
}

void RefreshDisplayRect(vlVmState *state, int32_t x, int32_t y, int32_t width, int32_t height) {
    vlDisplay *d = gCurrentDisplay;
    const vlBGPic *output = gCurrentOutputTarget;
    if (!d || !d->bgpic || !d->composite || !output) return;
    int64_t x1 = x < 0 ? 0 : x, y1 = y < 0 ? 0 : y;
    int64_t x2 = int64_t(x) + width, y2 = int64_t(y) + height;
    if (x2 > output->shownWidth) x2 = output->shownWidth;
    if (y2 > output->shownHeight) y2 = output->shownHeight;
    if (x1 >= x2 || y1 >= y2) return;
    x = int32_t(x1);
    y = int32_t(y1);
    width = int32_t(x2 - x1);
    height = int32_t(y2 - y1);
    Redraw(state, d, d->bgpic, d->composite, x, y, width, height, 0);
    SafeBlt(state, d->composite, x, y, d->selectedPicture, x, y, width, height, d->composite->width,
            d->composite->height, output->shownWidth, output->shownHeight, SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES,
            nullptr, nullptr, nullptr);
}

void RectVectorPush(vlRectVector *v, int32_t x, int32_t y, int32_t width, int32_t height, int32_t grow) {
    if (v->count >= v->capacity) {
        if (!grow) return;
        const int64_t capacity = int64_t(v->capacity) + VL_RECT_GROWTH;
        const int64_t bytes = capacity * int64_t(sizeof(vlRect));
        if (bytes > INT32_MAX) return;
        vlRect *items = static_cast<vlRect *>(AllocMemory(static_cast<int32_t>(bytes), 0));
        if (!items) return;
        if (v->count > 0) std::memcpy(items, v->items, sizeof(vlRect) * size_t(v->count));
        FreeMemory(v->items);
        v->items = items;
        v->capacity = static_cast<int32_t>(capacity);
    }
    v->items[v->count++] = vlRect{x, y, x + width - 1, y + height - 1};
}

void AddDirtyRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    vlDisplay *d = gCurrentDisplay;
    if (!d) return;
    vlRectVector &v = d->pendingRects;
    if (v.count >= v.capacity) return;
    const vlBGPic *output = gCurrentOutputTarget;
    if (output && x <= 0 && y <= 0 && width >= output->width && height >= output->height) {
        v.count = v.capacity;
        return;
    }
    RectVectorPush(&v, x, y, width, height, 0);
}

void MergeRects(vlRectVector *v) {
    for (int32_t i = 0; i < v->count; i++) {
        vlRect &a = v->items[i];
        if (a.x1 == VL_RECT_MERGED) continue;
        for (int32_t j = 0; j < v->count; j++) {
            if (j == i) continue;
            vlRect &b = v->items[j];
            if (b.x1 == VL_RECT_MERGED) continue;
            if (int64_t(b.x1) - a.x2 <= 1 && int64_t(a.x1) - b.x2 <= 1 && int64_t(b.y1) - a.y2 <= 1 &&
                int64_t(a.y1) - b.y2 <= 1) {
                if (b.x1 < a.x1) a.x1 = b.x1;
                if (b.y1 < a.y1) a.y1 = b.y1;
                if (b.x2 > a.x2) a.x2 = b.x2;
                if (b.y2 > a.y2) a.y2 = b.y2;
                b.x1 = VL_RECT_MERGED;
            }
        }
    }
}
