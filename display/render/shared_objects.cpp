/*
 * Finds the layers that show an object by walking every picture's layers and comparing id pairs,
 * so an object can be changed or freed while layers still show it. Such layers are switched to a
 * copy or replacement, stored as id 0 with the record as the handle.
 */
#include "display/render/shared_objects.h"

#include "display/bgpic/bgpic_record.h"
#include "display/brush/brush_record.h"
#include "display/display_hooks.h"
#include "display/graphics/clip_regions.h"
#include "display/layers/layer_record.h"

namespace {

// Calls `visit` for every layer of every background picture; stops when it
// returns true.
template <typename Visit>
void ForEachLayer(Visit visit) {
    for (vlBGPic *p = gBGPicList; p; p = reinterpret_cast<vlBGPic *>(p->header.next))
        for (vlLayer *l = FirstLayer(&p->layers); l; l = NextLayer(l))
            if (visit(l)) return;
}

}  // namespace

int32_t LayerShows(const vlLayer *layer, int32_t type, const vlObjectRef *ref) {
    // A brush part counts as a brush. A layer of type OBJ_NOOBJECT matches any type but OBJ_BRUSH,
    // on the id pair alone.
    const bool typeMatches = layer->type == type || (type == OBJ_BRUSH && layer->type == OBJ_BRUSHPART) ||
                             (type != OBJ_BRUSH && layer->type == OBJ_NOOBJECT);
    return typeMatches && layer->shownId.id == ref->id && layer->shownId.handle == ref->handle;
}

int32_t UnshareLinkedObject(vlVmState *state, int32_t type, const vlObjectRef *ref, vlUnshareCopy copy,
                            void *object, void **copyOut) {
    if (copyOut) *copyOut = nullptr;
    if (!copy || !IsShownByLayer(type, ref, nullptr)) return 0;
    void *made = nullptr;
    const int32_t e = copy(state, object, &made);
    // A failed copy leaves the layers unchanged.
    if (e != 0) return e;
    // Copied first, so the loop compares the old pair even if ref points at a shownId it
    // overwrites.
    const vlObjectRef target = *ref;
    ForEachLayer([&](vlLayer *l) {
        // All matching layers share the one copy.
        if (LayerShows(l, type, &target)) l->shownId = vlObjectRef{0, made};
        return false;
    });
    if (copyOut) *copyOut = made;
    return 0;
}

int32_t ReleaseLayerLinks(int32_t type, void *oldRecord, void *newRecord) {
    const auto *header = static_cast<const vlObjectHeader *>(oldRecord);
    // The pair is read from the old record, which must therefore still be valid.
    const vlObjectRef ref{header->id, header->handle};
    int32_t count = 0;
    ForEachLayer([&](vlLayer *l) {
        if (LayerShows(l, type, &ref)) {
            l->shownId = vlObjectRef{0, newRecord};
            count++;
        }
        return false;
    });
    return count;
}

int32_t IsShownByLayer(int32_t type, const vlObjectRef *ref, const vlLayer *exceptLayer) {
    bool shown = false;
    ForEachLayer([&](vlLayer *l) {
        // Plain assignment is enough, because the walk stops at the first match.
        shown = l != exceptLayer && LayerShows(l, type, ref);
        return shown;
    });
    return shown ? 1 : 0;
}

void PurgeReleasedObjects(vlVmState *state, int32_t kinds) {
    if (kinds & PURGE_BRUSHES) PurgeReleasedBrushes(state);
    // Kinds are bits and can be combined; a hook that is not set is passed over.
    if ((kinds & PURGE_ANIMS) && gDisplayHooks.FreeHiddenAnims) gDisplayHooks.FreeHiddenAnims(state);
    if ((kinds & PURGE_TEXTOBJECTS) && gDisplayHooks.PurgeReplacedTextObjects)
        gDisplayHooks.PurgeReplacedTextObjects(state);
    if (kinds & PURGE_BGPICS) PurgeFreedBGPics(state);
    if (kinds & PURGE_CLIPREGIONS) PurgeReleasedClipRegions(state);
}
