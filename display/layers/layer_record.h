// The layer record: one object drawn onto a background picture while
// layers are on, kept in that picture's layer list (back to front) so that
// it can be drawn again. A layer does not own the object it shows: it names
// it by object type and id pair, and the brush, bgpic, anim and text
// libraries look it up, copy it before they change it and keep it alive
// while a layer names it (display/render/shared_objects.h).
//
// These are the record's leading fields, which those libraries read; the
// layer engine owns the record and adds the rest behind them.
#pragma once

#include <cstdint>

#include "base/lists.h"
#include "runtime/core/object_registry.h"

struct vlLayer {
    vlNode node;           // links of the picture's layer list
    int32_t type;          // vlObjectType of what the layer shows; NOOBJECT while it is deleted
    vlObjectRef shownId;   // the object whose picture the layer shows now
    vlObjectRef sourceId;  // the id the object was drawn with
    int32_t hidden;        // 1: not painted
    int32_t pending;       // 1: made while its picture was selected in layers mode, not shown yet
    int32_t transparency;  // 0 opaque .. 255
    char *name;            // owned, or NULL
};

// The layers of a list from the back (the list's first node) to the front.
inline vlLayer *FirstLayer(vlList *layers) {
    return layers->head->succ ? reinterpret_cast<vlLayer *>(layers->head) : nullptr;
}
inline vlLayer *NextLayer(vlLayer *layer) {
    vlNode *next = layer->node.succ;
    return next && next->succ ? reinterpret_cast<vlLayer *>(next) : nullptr;
}
