#include "display/layers/layer_text_styles.h"

#include <cstring>

#include "display/bgpic/bgpic_record.h"
#include "display/display_hooks.h"
#include "display/display_list.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_record.h"
#include "runtime/core/arg_accessors.h"

vlErrorCode RerenderTextObjectLayer(vlVmState *state, vlLayer *l, int32_t table) {
    if (!gDisplayHooks.InsertTextObjectLayer) return ERR_WRONGUSAGE;
    // The attributes travel in a copy; the name follows once the old layer
    // (which still holds it) is gone.
    vlLayer style = *l;
    char *name = l->name;
    l->name = nullptr;
    vlLayer *before = PreviousLayer(l);
    AppendStyleArea(state, l);
    vlObjectRef id = l->shownId;
    GetTableFieldObjectRef(state, table, "id", &id, nullptr);
    // The new object through the layer's transform, refreshed for its size.
    const vlErrorCode e = gDisplayHooks.InsertTextObjectLayer(
        state, &id, l->current->x, l->current->y, &l->transform, GetLayerIndex(l),
        NEWLAYER_REPLACE | NEWLAYER_DISPLAYCONTENT | (l->hidden ? NEWLAYER_HIDDEN : 0));
    if (e != 0) {
        l->name = name;
        return e;
    }
    // The layer now shows the new object, under its id.
    AdoptReplacedLayer(state, before, style, name, false);
    return 0;
}

void AdoptReplacedLayer(vlVmState *state, vlLayer *before, const vlLayer &style, char *name, bool keepSource) {
    vlLayer *fresh = before ? NextLayer(before) : FirstLayer(&gCurrentOutputTarget->layers);
    CopyLayerStyleFields(fresh, &style);
    std::memcpy(fresh->groupName, style.groupName, sizeof fresh->groupName);
    if (keepSource) fresh->sourceId = style.sourceId;
    fresh->name = name;
    AppendStyleArea(state, fresh);
}
