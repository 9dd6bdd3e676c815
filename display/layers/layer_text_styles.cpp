#include "display/layers/layer_text_styles.h"

#include <cstring>

#include "display/bgpic/bgpic_record.h"
#include "display/display_hooks.h"
#include "display/display_list.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_record.h"

bool IsTextStyleLayer(const vlLayer *layer) { return layer->type == OBJ_TEXTOUT || layer->type == OBJ_PRINT; }

vlErrorCode CheckTextLayerKeys(vlVmState *state, vlLayer *layer, int32_t table, int32_t *found) {
    *found = 0;
    if (!gDisplayHooks.ApplyTextLayerStyle) return 0;
    return gDisplayHooks.ApplyTextLayerStyle(state, layer, table, nullptr, found);
}

vlErrorCode RerenderTextLayer(vlVmState *state, vlLayer *l, int32_t table) {
    if (!gDisplayHooks.ApplyTextLayerStyle) return ERR_WRONGUSAGE;
    // The attributes travel in a copy; the name follows once the old layer
    // (which still holds it) is gone.
    vlLayer style = *l;
    char *name = l->name;
    l->name = nullptr;
    vlLayer *before = PreviousLayer(l);
    AppendStyleArea(state, l);
    int32_t found = 0;
    const vlErrorCode e = gDisplayHooks.ApplyTextLayerStyle(state, l, table, &style, &found);
    if (e != 0) {
        l->name = name;
        return e;
    }
    vlLayer *fresh = before ? NextLayer(before) : FirstLayer(&gCurrentOutputTarget->layers);
    CopyLayerStyleFields(fresh, &style);
    std::memcpy(fresh->groupName, style.groupName, sizeof fresh->groupName);
    fresh->sourceId = style.sourceId;
    fresh->name = name;
    AppendStyleArea(state, fresh);
    return 0;
}
