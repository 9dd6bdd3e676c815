#include "display/layers/layer_text_styles.h"

#include <cstring>

#include "display/bgpic/bgpic_record.h"
#include "display/display_hooks.h"
#include "display/display_list.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_record.h"
#include "runtime/core/arg_accessors.h"

bool IsTextStyleLayer(const vlLayer *layer) {
    return layer->type == OBJ_TEXTOUT || layer->type == OBJ_PRINT || layer->type == OBJ_TEXTOBJECT;
}

vlErrorCode CheckTextLayerKeys(vlVmState *state, vlLayer *layer, int32_t table, int32_t *found) {
    *found = 0;
    if (layer->type == OBJ_TEXTOBJECT) {
        vlObjectRef id{};
        GetTableFieldObjectRef(state, table, "id", &id, found);
        return 0;
    }
    if (!gDisplayHooks.ApplyTextLayerStyle) return 0;
    return gDisplayHooks.ApplyTextLayerStyle(state, layer, table, nullptr, found);
}

namespace {

// A TEXTOBJECT layer showing the table's "id" at its place, with its
// transform refreshed for the new object's size.
vlErrorCode ShowOtherTextObject(vlVmState *state, vlLayer *l, int32_t table) {
    if (!gDisplayHooks.InsertTextObjectLayer) return ERR_WRONGUSAGE;
    vlObjectRef id = l->shownId;
    GetTableFieldObjectRef(state, table, "id", &id, nullptr);
    return gDisplayHooks.InsertTextObjectLayer(
        state, &id, l->current->x, l->current->y, &l->transform, GetLayerIndex(l),
        NEWLAYER_REPLACE | NEWLAYER_DISPLAYCONTENT | (l->hidden ? NEWLAYER_HIDDEN : 0));
}

}  // namespace

vlErrorCode RerenderTextLayer(vlVmState *state, vlLayer *l, int32_t table) {
    const bool object = l->type == OBJ_TEXTOBJECT;
    if (!object && !gDisplayHooks.ApplyTextLayerStyle) return ERR_WRONGUSAGE;
    // The attributes travel in a copy; the name follows once the old layer
    // (which still holds it) is gone.
    vlLayer style = *l;
    char *name = l->name;
    l->name = nullptr;
    vlLayer *before = PreviousLayer(l);
    AppendStyleArea(state, l);
    int32_t found = 0;
    const vlErrorCode e =
        object ? ShowOtherTextObject(state, l, table) : gDisplayHooks.ApplyTextLayerStyle(state, l, table, &style, &found);
    if (e != 0) {
        l->name = name;
        return e;
    }
    // A text layer is still the text the script drew (a text object
    // layer now shows the new object, under its id).
    AdoptReplacedLayer(state, before, style, name, !object);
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
