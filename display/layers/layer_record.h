// The layer record: one object drawn onto a background picture while
// layers are on, kept in that picture's layer list (back to front) so that
// it can be drawn again. A layer does not own the object it shows: it names
// it by object type and id pair, and the brush, bgpic, anim and text
// libraries look it up, copy it before they change it and keep it alive
// while a layer names it (display/render/shared_objects.h).
//
// A layer has three contents: the current one (what was drawn, as set),
// the transformed one (with the layer's matrix applied; the same record
// when the matrix is the identity) and the display one (scaled by the
// display's layer-scale factors; the same record as the transformed one
// without layer scaling). Each distinct record is owned by the layer and
// freed once. The redraw and the bounds use the display content.
#pragma once

#include <cstdint>

#include "base/lists.h"
#include "display/graphics/draw_tags.h"
#include "runtime/core/object_registry.h"

struct vlBitMap;
struct vlMask;
struct vlAlphaChannel;
struct vlClipRegion;
struct vlObjectData;
struct vlVmState;
struct vlLayer;
struct vlLayerContent;
struct vlDrawTransform;

// A picture triple a content owns (any member may be NULL).
struct vlLayerPlanes {
    vlBitMap *bitmap;
    vlMask *mask;
    vlAlphaChannel *alpha;
};

// The own record of a layer whose library draws its object again (shapes,
// lines, vector paths): the library fills the functions, the current
// content owns the record, and the layer engine calls them when it builds
// the layer's transformed or display content and frees the content.
struct vlLayerPayload {
    // Draws the layer's object through the transform with its anchor point
    // at (x, y) into the content: its picture, drawn position and size.
    // displayPass: the content is the display content of a layer-scaled
    // display (the transform then includes the display's scale factors).
    // 0 or an error (the content is then without a picture).
    int32_t (*render)(vlVmState *state, vlLayer *layer, vlLayerContent *target, const vlDrawTransform *transform,
                      int32_t x, int32_t y, int32_t displayPass);
    // The border of the content for a border of the colour and size: its
    // coverage in an alpha channel with its drawn position and size, in
    // `out` (the caller frees it). 0 or an error.
    int32_t (*border)(vlVmState *state, vlLayer *layer, const vlLayerContent *content, int32_t colour, int32_t size,
                      vlLayerContent *out);
    // SetLayerStyle's keys of the layer type in the table at the stack
    // index: *out a new record to draw the layer from when any is given,
    // else NULL. 0 or an error (nothing made then).
    int32_t (*restyle)(vlVmState *state, const vlLayer *layer, int32_t table, vlLayerPayload **out);
    // Frees the record with what it owns.
    void (*free)(vlLayerPayload *payload);
    // Set by restyle when the layer moves with it (a line's new end
    // points): its position becomes (placeX, placeY) before it is drawn.
    int32_t place, placeX, placeY;
};

// Makes the record of a layer that SetLayerStyle's "type" turns into a
// layer of `type` drawn from a record (a shape, a vector path): from the
// layer's own record where the type may keep it, else from the current
// styles, with the table's keys of the new type read into it. 0 or an
// error (ERR_MISSINGPARAMTR when a key the type needs is absent; nothing
// made then). The library that draws the type installs it.
using vlRetypeLayerFn = int32_t (*)(vlVmState *state, const vlLayer *layer, int32_t type, int32_t table,
                                    vlLayerPayload **out);
// Installs (or, with NULL, removes) the maker of a layer type.
void SetRetypeLayerMaker(int32_t type, vlRetypeLayerFn maker);
// The maker of a layer type; NULL when no library makes it.
vlRetypeLayerFn RetypeLayerMaker(int32_t type);

// What a layer drew and where. The tail after the common part belongs to
// the layer type: part x, y for BRUSH, BRUSHPART and BGPICPART; the frame
// index, frame count and delay for ANIM.
struct vlLayerContent {
    vlLayerPlanes picture;   // own picture; all NULL when the object's picture is shown directly
    vlLayerPlanes scaled;    // a picture kept with the content across rebuilds
    vlLayerPlanes filtered;  // cache: the picture with the filters applied
    vlLayerPlanes border;    // cache: the border picture
    vlLayerPlanes work;      // a transition effect's working picture (drawnWidth x drawnHeight), shown instead
    vlAlphaChannel *shadowAlpha;  // cache: the shadow
    vlClipRegion *clipRegion;     // the target's clip region when the layer was made, or NULL
    int32_t ownsClipRegion;       // 1: a transformed copy that this content frees
    int32_t x, y;                 // the position the script gave (the anchor point)
    int32_t width, height;        // the untransformed size
    int32_t drawnX, drawnY;       // top-left of the drawn picture
    int32_t anchoredX, anchoredY; // x - trunc(anchor x * width), likewise y
    int32_t drawnWidth, drawnHeight;
    // How far the border picture reaches left of and above the drawn
    // rectangle, and its size (valid while the border cache is built).
    int32_t borderLeft, borderTop, borderWidth, borderHeight;
    // Tail of picture contents.
    int32_t partX, partY;
    // Tail of anim contents.
    int32_t frame, frameCount, frameDelay;
    // Shape, line and path layers: the record they are drawn from (the
    // current content's alone; NULL in the others).
    vlLayerPayload *payload;
};

constexpr int32_t VL_GROUP_NAME_SIZE = 68;

struct vlLayer {
    vlNode node;           // links of the picture's layer list
    int32_t type;          // vlObjectType of what the layer shows; NOOBJECT while it is deleted
    vlObjectRef shownId;   // the object whose picture the layer shows now
    vlObjectRef sourceId;  // the id the object was drawn with
    int32_t hidden;        // 1: not painted
    int32_t pending;       // 1: made while its picture was selected in layers mode, not shown yet
    int32_t transparency;  // 0 opaque .. 255
    char *name;            // owned, or NULL
    char groupName[VL_GROUP_NAME_SIZE];  // empty: no group
    int32_t effectBusy;    // a transition effect draws the layer itself
    int32_t effectMoved;   // a transition effect moves the layer
    int32_t noClipTransform;
    vlDrawTransform transform;
    double anchorX, anchorY;
    vlShadowTags shadow;
    int32_t shadowFade;  // 0 none; n + 1: drawn at n / 255 of its opacity
    vlBorderTags border;
    int32_t borderFade;
    vlFilterSlot filters[VL_FILTER_SLOTS];
    int32_t geometryFilter;  // a filter that moves pixels is active
    vlObjectData *objectData;
    vlLayerContent *current;
    vlLayerContent *transformed;
    vlLayerContent *display;
};

// The layers of a list from the back (the list's first node) to the front.
inline vlLayer *FirstLayer(vlList *layers) {
    return layers->head->succ ? reinterpret_cast<vlLayer *>(layers->head) : nullptr;
}
inline vlLayer *NextLayer(vlLayer *layer) {
    vlNode *next = layer->node.succ;
    return next && next->succ ? reinterpret_cast<vlLayer *>(next) : nullptr;
}
inline vlLayer *LastLayer(vlList *layers) {
    return layers->tailPred->pred ? reinterpret_cast<vlLayer *>(layers->tailPred) : nullptr;
}
inline vlLayer *PreviousLayer(vlLayer *layer) {
    vlNode *previous = layer->node.pred;
    return previous && previous->pred ? reinterpret_cast<vlLayer *>(previous) : nullptr;
}
