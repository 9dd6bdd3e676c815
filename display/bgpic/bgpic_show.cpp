#include "display/bgpic/bgpic_show.h"

#include "display/bgpic/bgpic_pictures.h"
#include "display/bgpic/bgpic_record.h"
#include "display/display_library.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/graphics/blit_core.h"
#include "display/layers/redraw.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/ops/geometry.h"
#include "runtime/vm/vm_api.h"

vlErrorCode ShowBGPic(vlVmState *state, const vlObjectRef *ref, int32_t x, int32_t y, int32_t keepOld,
                      vlBitMap **newPicture, vlBitMap **oldPicture) {
    if (newPicture) *newPicture = nullptr;
    if (oldPicture) *oldPicture = nullptr;
    vlDisplay *d = nullptr;
    vlErrorCode e = CurrentDisplayOrError(&d);
    if (e) return e;
    // 1.
    vlBGPic *p = nullptr;
    if ((e = FindBGPic(state, ref, &p, 0))) return e;
    // 2. The display as it looks now, with what was drawn onto it.
    vlBitMap *old = nullptr;
    if (keepOld && d->bgpic) {
        vlBGPic *cur = d->bgpic;
        old = AllocBitMap(cur->shownWidth, cur->shownHeight);
        if (!old) return ERR_MEM;
        Redraw(state, d, cur, old, 0, 0, cur->shownWidth, cur->shownHeight, REDRAW_CANVAS);
        const bool layerScaled = d->layerScale && d->scaleWidth && d->scaleHeight;
        if (!layerScaled && (p->shownWidth != cur->shownWidth || p->shownHeight != cur->shownHeight)) {
            vlBitMap *scaled = nullptr;
            ScaleBitMap(old, nullptr, nullptr, 0, 0, nullptr, cur->shownWidth, cur->shownHeight, p->shownWidth,
                        p->shownHeight, 0, &scaled, nullptr, nullptr);
            FreeBitMap(old);
            if (!scaled) return ERR_MEM;
            old = scaled;
        }
    }
    // 3.
    VmNewTable(state);
    const int32_t table = VmGetTop(state);
    VmPushString(state, "bgpic");
    if (ref->handle) VmPushLightUserdata(state, ref->handle);
    else VmPushNumber(state, ref->id);
    VmSetTable(state, table);
    if (x != SHOWBGPIC_NOPOSITION) {
        VmPushString(state, "x");
        VmPushNumber(state, x);
        VmSetTable(state, table);
    }
    if (y != SHOWBGPIC_NOPOSITION) {
        VmPushString(state, "y");
        VmPushNumber(state, y);
        VmSetTable(state, table);
    }
    e = ApplyDisplayAttributes(state, table, d, keepOld);
    VmSetTop(state, table - 1);
    // 4.
    if (e) {
        FreeBitMap(old);
        return e;
    }
    if (!keepOld) return 0;
    // 5.
    vlBitMap *composite = GetBGPicComposite(state, d, p);
    if (old) BltToWindow(old, 0, 0, d, 0, 0, old->width, old->height, BLTWIN_SCALED);
    vlBitMap *shown = AllocBitMap(p->shownWidth, p->shownHeight);
    if (!shown || !old) {
        FreeBitMap(shown);
        FreeBitMap(old);
        return ERR_MEM;
    }
    if (composite) BltBitMap(composite, 0, 0, shown, 0, 0, p->shownWidth, p->shownHeight, 0);
    *newPicture = shown;
    *oldPicture = old;
    return 0;
}
