// The layer list of a background picture: lookup by position, name and
// group, reordering, names, and the check that layer commands make first.
#include <cstring>

#include "base/latin1.h"
#include "display/bgpic/bgpic_record.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_record.h"
#include "libs/event/event_buttons.h"
#include "base/run_globals.h"
#include "platform/linux/memory.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_error.h"
#include "runtime/vm/vm_state.h"

// Turns positions, names and groups into layer records by walking a picture's linked list from its
// first node, where positions count from 1 and later layers lie in front. Some functions take the
// picture as a parameter while others read gCurrentOutputTarget, so a layer's index is found just
// when it belongs to that target. The editing functions change list order, names, style and the
// buttons that point at a layer. CheckLayerOutput lets a selected brush, mask or alpha channel
// decide the error before it looks at whether layers are on.
vlErrorCode CheckLayerOutput() {
    const vlDisplay *d = gCurrentDisplay;
    if (!d || !gCurrentOutputTarget) return ERR_NOLAYERS;
    switch (d->outputKind) {
    case OUTPUT_BRUSH: return gCurrentOutputTarget->targetType == OBJ_ANIM ? ERR_SELECTANIM : ERR_SELECTBRUSH;
    case OUTPUT_MASK: return ERR_SELECTMASK;
    case OUTPUT_ALPHACHANNEL: return ERR_SELECTALPHACHANNEL;
    default: break;
    }
    return d->layersOn ? 0 : ERR_NOLAYERS;
}

int32_t CountLayers(vlBGPic *p) {
    int32_t n = 0;
    if (p)
        for (vlLayer *l = FirstLayer(&p->layers); l; l = NextLayer(l)) n++;
    return n;
}

// Counts n down while walking, so 1 stops at the first layer. Zero, negative and past-the-end
// positions give null.
vlLayer *GetLayerByIndex(vlBGPic *p, int64_t n) {
    if (!p || n <= 0) return nullptr;
    for (vlLayer *l = FirstLayer(&p->layers); l; l = NextLayer(l))
        if (--n == 0) return l;
    return nullptr;
}

int32_t FindLayerByName(vlBGPic *p, const char *name) {
    if (!p) return 0;
    int32_t position = 1;
    for (vlLayer *l = FirstLayer(&p->layers); l; l = NextLayer(l), position++)
        if (l->name && CompareNoCase(l->name, name) == 0) return position;
    return 0;
}

// A layer outside the current output target gives -1, whereas FindLayerByName reports a miss as 0.
int32_t GetLayerIndex(const vlLayer *layer) {
    int32_t position = 1;
    if (gCurrentOutputTarget)
        for (vlLayer *l = FirstLayer(&gCurrentOutputTarget->layers); l; l = NextLayer(l), position++)
            if (l == layer) return position;
    return -1;
}

int32_t GetLayerArg(vlVmState *state, int32_t index, vlBGPic *p) {
    const int32_t type = VmType(state, index);
    // Numbers pass through without a range check; a bad one shows up when the caller looks the
    // layer up.
    if (type == VM_TNUMBER) return VmArgToInt32(VmToNumber(state, index));
    if (type == VM_TSTRING) {
        const char *name = VmToString(state, index);
        const int32_t position = FindLayerByName(p, name);
        if (position == 0) {
            SetErrorArgString(name);
            RaiseError(state, ERR_FINDLAYER);
        }
        return position;
    }
    SetErrorArgNumber(index);
    RaiseError(state, ERR_STRORNUM);
}

// groupIndex works both ways: on entry it is the zero-based group member wanted, on return the
// member to ask for next, or -1 when nothing follows. With three members and 1 on entry, the
// second is returned and groupIndex becomes 2; the call with 2 returns the third and sets -1.
vlErrorCode FindLayerArgEx(vlVmState *state, int32_t index, vlBGPic *p, vlLayer **out, int32_t *groupIndex,
                           int32_t *byGroup) {
    *out = nullptr;
    *byGroup = 0;
    const int32_t type = VmType(state, index);
    if (type == VM_TNUMBER) {
        *out = GetLayerByIndex(p, VmArgToInt32(VmToNumber(state, index)));
        *groupIndex = -1;
        return *out ? 0 : ERR_LAYERRANGE;
    }
    if (type != VM_TSTRING) {
        SetErrorArgNumber(index);
        return ERR_STRORNUM;
    }
    const char *name = VmToString(state, index);
    // Layer names are tried over the whole list first, so a name wins over a group of the same
    // spelling.
    for (vlLayer *l = FirstLayer(&p->layers); l; l = NextLayer(l))
        if (l->name && CompareNoCase(l->name, name) == 0) {
            *out = l;
            *groupIndex = -1;
            return 0;
        }
    int32_t member = 0;
    for (vlLayer *l = FirstLayer(&p->layers); l; l = NextLayer(l)) {
        if (!l->groupName[0] || CompareNoCase(l->groupName, name) != 0) continue;
        // The walk goes on after the hit just to learn whether another member exists.
        if (*out) {
            *groupIndex = member;
            return 0;
        }
        if (member == *groupIndex) {
            *out = l;
            *byGroup = 1;
        }
        member++;
    }
    if (*out) {
        *groupIndex = -1;
        return 0;
    }
    SetErrorArgString(name);
    return ERR_FINDLAYER;
}

// Returns 1 when the order changed, 0 when the layer was already there. Moving A to 3 in A B C D
// leaves B C D, finds C at 2 and gives B C A D.
int32_t MoveLayerInList(vlLayer *layer, int64_t position) {
    vlBGPic *p = gCurrentOutputTarget;
    if (!p) return 0;
    const int32_t count = CountLayers(p);
    if (position <= 0 || position > count) position = count;
    if (GetLayerIndex(layer) == position) return 0;
    RemoveNode(&layer->node);
    // After the removal the layer at position - 1 is its predecessor.
    vlLayer *before = GetLayerByIndex(p, position - 1);
    InsertNode(&p->layers, &layer->node, before ? &before->node : nullptr);
    return 1;
}

vlErrorCode SetLayerNameCore(vlLayer *layer, const char *name, size_t length) {
    if (length > 255) return ERR_NAMETOOLONG;
    if (gCurrentOutputTarget)
        for (vlLayer *l = FirstLayer(&gCurrentOutputTarget->layers); l; l = NextLayer(l))
            if (l != layer && ((l->name && CompareNoCase(l->name, name) == 0) ||
                               (l->groupName[0] && CompareNoCase(l->groupName, name) == 0)))
                return ERR_NAMEUSED;
    // The copy is made before the old name is freed, so a failed allocation leaves the layer with
    // its old name.
    char *copy = static_cast<char *>(AllocMemory(static_cast<int32_t>(length + 1), 0));
    if (!copy) return ERR_MEM;
    std::memcpy(copy, name, length);
    copy[length] = '\0';
    FreeMemory(layer->name);
    layer->name = copy;
    return 0;
}

// Layers later in the list are the ones that can cover this one; any overlap counts, whatever
// their transparency. Corners are inclusive: x 10 with width 5 ends at 14, so a neighbour starting
// at 15 does not touch it.
int32_t IsLayerUncovered(vlBGPic *p, vlLayer *layer) {
    const vlLayerContent *c = layer->display;
    for (vlLayer *l = NextLayer(layer); l; l = NextLayer(l)) {
        if (l->hidden || l->pending || l->type == OBJ_NOOBJECT) continue;
        const vlLayerContent *o = l->display;
        if (RectsIntersect(c->drawnX, c->drawnY, c->drawnX + c->drawnWidth - 1, c->drawnY + c->drawnHeight - 1,
                           o->drawnX, o->drawnY, o->drawnX + o->drawnWidth - 1, o->drawnY + o->drawnHeight - 1))
            return 0;
    }
    (void)p;
    return 1;
}

void CopyLayerStyleFields(vlLayer *target, const vlLayer *source) {
    target->hidden = source->hidden;
    target->transparency = source->transparency;
    target->shadow = source->shadow;
    target->shadowFade = source->shadowFade;
    target->border = source->border;
    target->borderFade = source->borderFade;
    std::memcpy(target->filters, source->filters, sizeof target->filters);
    target->geometryFilter = source->geometryFilter;
}

void MarkLayersChanged() {
    if (gCurrentOutputTarget) gCurrentOutputTarget->layersChanged = 1;
}

// Buttons hold a plain pointer to their layer, so they must be redirected when a new record takes
// the place of an old one.
void RebindLayerButtons(vlBGPic *p, vlLayer *oldLayer, vlLayer *newLayer) {
    for (vlBGPicButton *b = p->buttons; b; b = b->next)
        if (b->type == BUTTON_LAYER && b->layer == oldLayer) b->layer = newLayer;
}

void DeleteLayerButton(vlVmState *state, vlBGPic *p, vlLayer *layer) {
    vlBGPicButton *b = p->buttons;
    while (b) {
        // The successor is read first because b may no longer be usable after ReleaseButton.
        vlBGPicButton *next = b->next;
        if (b->type == BUTTON_LAYER && b->layer == layer) ReleaseButton(state, &p->buttons, b);
        b = next;
    }
}
