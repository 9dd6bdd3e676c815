// The command library "layers": its registration and command table, its
// shutdown, switching layers on, the display contents of scaled layers and
// layers as output targets.
#include "display/layers/layers_library.h"

#include "display/bgpic/bgpic_record.h"
#include "display/brush/brush_record.h"
#include "display/display_hooks.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/display_seams.h"
#include "display/graphics/get_attribute.h"
#include "display/graphics/graphics_objects.h"
#include "display/layers/layer_collision.h"
#include "display/layers/layer_commands.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_record.h"
#include "display/layers/layer_select.h"
#include "display/layers/layer_select_brush.h"
#include "display/layers/redraw.h"
#include "display/library_registration.h"
#include "display/render/draw_tags.h"
#include "display/render/shared_objects.h"
#include "imaging/async_draw.h"
#include "libs/event/event_buttons.h"
#include "platform/linux/memory.h"

namespace {

// The commands in the library's order.
const vlVmCommand kLayersCommands[] = {
    {"Undo", CmdUndo},
    {"EnableLayers", CmdEnableLayers},
    {"DisableLayers", CmdDisableLayers},
    {"SwapLayers", CmdSwapLayers},
    {"InsertLayer", CmdInsertLayer},
    {"ShowLayer", CmdShowLayer},
    {"HideLayer", CmdHideLayer},
    {"RemoveLayer", CmdRemoveLayer},
    {"SetLayerTransparency", CmdSetLayerTransparency},
    {"SetLayerLight", CmdSetLayerLight},
    {"SetLayerTint", CmdSetLayerLight},
    {"AddMove", CmdAddMove},
    {"ClearMove", CmdClearMove},
    {"DoMove", CmdDoMove},
    {"FreeLayers", CmdFreeLayers},
    {"NextFrame", CmdNextFrame},
    {"SetLayerName", CmdSetLayerName},
    {"Collision", CmdCollision},
    {"DumpLayers", CmdDumpLayers},
    {"ScaleLayer", CmdScaleLayer},
    {"RotateLayer", CmdRotateLayer},
    {"SetLayerStyle", CmdSetLayerStyle},
    {"GetLayerStyle", CmdGetLayerStyle},
    {"TransformLayer", CmdTransformLayer},
    {"SetLayerAnchor", CmdSetLayerAnchor},
    {"LayerExists", CmdLayerExists},
    {"SetLayerZPos", CmdSetLayerZPos},
    {"TranslateLayer", CmdTranslateLayer},
    {"SelectLayer", CmdSelectLayer},
    {"CreateLayer", CmdCreateLayer},
    {"ModifyLayerFrames", CmdModifyLayerFrames},
    {"GetLayerAtPos", CmdGetLayerAtPos},
    {"SetLayerShadow", CmdSetLayerShadow},
    {"SetLayerFilter", CmdSetLayerFilter},
    {"SetLayerBorder", CmdSetLayerBorder},
    {"LayerToFront", CmdLayerToFront},
    {"LayerToBack", CmdLayerToBack},
    {nullptr, nullptr},
};
// The count includes the closing null row, so gLayersLibraryRows has one entry for each row of
// kLayersCommands, terminator included.
constexpr int32_t kLayersCommandCount = sizeof kLayersCommands / sizeof kLayersCommands[0];
vlCommandEntry gLayersLibraryRows[kLayersCommandCount];

// The style code's three scratch buffers.
void *gLayerStyleBuffers[3] = {};

// Calls f once for each distinct content of the layer. The three pointers may be equal: when
// transformed and display both point at current, f runs once, so a callback that changes or
// releases something never meets the same content twice.
template <typename F>
void ForEachContentOf(vlLayer *l, F f) {
    f(l->current);
    if (l->transformed != l->current) f(l->transformed);
    if (l->display != l->current && l->display != l->transformed) f(l->display);
}

}  // namespace

vlErrorCode RegisterLayersLibrary(vlVmState *state) {
    vlErrorCode e =
        RegisterLibraryCommands(state, kLayersCommands, gLayersLibraryRows, kLayersCommandCount, "layers");
    if (e) return e;
    if ((e = RegisterObjectList(&LayerMoveListHead()))) return e;
    for (void *&b : gLayerStyleBuffers) b = nullptr;
    // The rectangle buffer is allocated only when there is none, so registering again keeps the
    // one in use and just empties it below. FreeLayersLibrary resets the whole vector, after which
    // this branch allocates anew.
    if (!gLayerRects.items) {
        gLayerRects.items = static_cast<vlRect *>(AllocMemory(1024 * sizeof(vlRect), 0));
        if (!gLayerRects.items) return ERR_MEM;
        gLayerRects.capacity = 1024;
    }
    gLayerRects.count = 0;
    return 0;
}

void FreeLayersLibrary() {
    FreeMoveLists();
    for (void *&b : gLayerStyleBuffers) {
        FreeMemory(b);
        b = nullptr;
    }
    FreeMemory(gLayerRects.items);
    gLayerRects = vlRectVector{};
    FreeLayerRedrawScratch();
}

// A display that has its layers on already succeeds before the other conditions are looked at. The
// flag is set last, so a refusal leaves the display as it was.
vlErrorCode TurnLayersOn(vlVmState *, vlDisplay *d) {
    if (!d) return ERR_WRONGUSAGE;
    if (d->layersOn) return 0;
    if (IsDisplayUsedByAsyncDraw(d)) return ERR_LAYERSWITCH;
    if (d->doubleBuffer || d->doubleBufferPaused) return ERR_ENDDOUBLEBUFFER;
    if (d->outputKind != OUTPUT_DISPLAY) return ERR_LAYERSON;
    if (d->bgpic && d->bgpic->sprites) return ERR_NOSPRITES;
    d->layersOn = 1;
    return 0;
}

namespace {

// A dropped display content that an asynchronous transition draws through
// (its working picture, its new picture): it is freed only after the job
// has been told and has taken the layer afresh.
struct vlHeldContent {
    // While an entry is held, its content is no longer reachable through the layer; the array is
    // then the only owner until DropLayerDisplayContents frees it.
    vlLayer *layer;
    vlLayerContent *content;
};

bool HasWorkPlanes(const vlLayerContent *c) { return c->work.bitmap || c->work.mask || c->work.alpha; }

// Asks about the layer's present display content, so it has to be called before l->display is
// switched to another one.
bool DropTellsJob(vlLayer *l) {
    return (HasWorkPlanes(l->display) || l->effectMoved) && IsLayerUsedByAsyncDraw(nullptr, l);
}

}  // namespace

// Works in three steps: detach the display contents, rebuild if asked, then tell the asynchronous
// jobs and free what they used. Telling them only after the rebuild means that a job which looks
// at the layer again finds the new content, while the old one still exists.
vlErrorCode DropLayerDisplayContents(vlVmState *state, vlDisplay *d, vlBGPic *p, int32_t rebuild) {
    if (!p) return 0;
    // Only a content that is neither transformed nor current belongs to the display alone. Freeing
    // a shared one would take away the layer's other contents too.
    auto distinct = [](const vlLayer *l) { return l->display != l->transformed && l->display != l->current; };
    int32_t count = 0;
    for (vlLayer *l = FirstLayer(&p->layers); l; l = NextLayer(l))
        if (distinct(l) && DropTellsJob(l)) count++;
    auto *held = count ? static_cast<vlHeldContent *>(AllocMemory(int32_t(count * sizeof(vlHeldContent)), 0)) : nullptr;
    // The entries are counted and allocated before any layer is touched, so running out of memory
    // here leaves the picture unchanged.
    if (count && !held) return ERR_MEM;
    int32_t n = 0;
    for (vlLayer *l = FirstLayer(&p->layers); l; l = NextLayer(l)) {
        if (!distinct(l)) continue;
        // Read before the switch below, because afterwards l->display is the transformed content
        // and its work planes would be the ones tested. The answer matches the counting pass,
        // which keeps n within the allocated entries.
        const bool tell = DropTellsJob(l);
        vlLayerContent *dropped = l->display;
        l->display = l->transformed;
        // A working picture of a synchronous run goes with its content: its
        // run sees the scale change and starts again.
        if (tell) held[n++] = vlHeldContent{l, dropped};
        else FreeLayerContent(state, l->type, dropped);
    }
    // An error is kept and not returned at once: the held contents must still be announced and
    // freed, whatever became of the rebuild.
    const vlErrorCode e = rebuild ? RebuildLayerDisplayContents(state, d, p) : 0;
    for (int32_t i = 0; i < n; i++) {
        vlLayer *l = held[i].layer;
        vlLayerContent *c = held[i].content, *now = l->display;
        // A working picture that fits the layer's new content moves there;
        // else the job makes one of the new size.
        if (now && !HasWorkPlanes(now) && c->work.bitmap && now->drawnWidth == c->drawnWidth &&
            now->drawnHeight == c->drawnHeight) {
            // The planes change owner. The old content's record is cleared so that freeing it
            // below does not release planes that the new content now uses.
            now->work = c->work;
            c->work = vlLayerPlanes{};
        }
        // The order matters: the job is told while the old content still exists, and only then is
        // that content freed.
        NotifyAsyncDraws(1, l);
        FreeLayerContent(state, l->type, c);
    }
    FreeMemory(held);
    return e;
}

// Sets the current display and output target to d and p while the layers are worked on. The loop
// ends on an error instead of returning, so that both globals are put back on every path after the
// switch.
vlErrorCode RebuildLayerDisplayContents(vlVmState *state, vlDisplay *d, vlBGPic *p) {
    if (!p || !d) return 0;
    vlDisplay *savedDisplay = gCurrentDisplay;
    vlBGPic *savedTarget = gCurrentOutputTarget;
    gCurrentDisplay = d;
    gCurrentOutputTarget = p;
    vlErrorCode e = 0;
    const bool scaled = LayerScalingApplies(d, p) != 0;
    // The first error stops the loop; the layers after it keep the display content they had.
    for (vlLayer *l = FirstLayer(&p->layers); l && !e; l = NextLayer(l)) {
        if (l->type == OBJ_NOOBJECT) continue;
        if (scaled) {
            e = BuildLayerContent(state, l, 1 | 4);
        } else if (l->display != l->transformed && l->display != l->current) {
            vlLayerContent *dropped = l->display;
            // Without scaling the transformed content serves as the display content. The pointer
            // is moved before the old content is freed, so the layer never refers to freed memory.
            l->display = l->transformed;
            FreeLayerContent(state, l->type, dropped);
        }
    }
    p->layersChanged = 1;
    gCurrentDisplay = savedDisplay;
    gCurrentOutputTarget = savedTarget;
    return e;
}

void DetachClipRegionFromLayers(vlClipRegion *region) {
    for (vlBGPic *p = gBGPicList; p; p = reinterpret_cast<vlBGPic *>(p->header.next)) {
        if (!p->layers.head) continue;
        for (vlLayer *l = FirstLayer(&p->layers); l; l = NextLayer(l))
            ForEachContentOf(l, [&](vlLayerContent *c) {
                // A content that owns its region keeps it. Only borrowed references are cleared,
                // and the contents of one layer are tested separately because each has its own
                // pointer.
                if (c->clipRegion == region && !c->ownsClipRegion) c->clipRegion = nullptr;
            });
    }
}

// Mask and alpha are handed out as addresses of the pointers in the record, so the caller can also
// replace a plane or add one where there was none. On an error the layer must not be drawn into,
// even if some outputs have been filled.
vlErrorCode PrepareLayerForSelect(vlVmState *state, vlLayer *layer, int32_t frame, vlBitMap **bitmap,
                                  vlMask ***mask, vlAlphaChannel ***alpha, int32_t *width, int32_t *height) {
    if (IsLayerUsedByAsyncDraw(nullptr, layer)) return ERR_RENDERADLAYER;
    // Done ahead of the switch, so that the switch sees the type and object the layer has after
    // the conversion.
    if (vlErrorCode e = ConvertDrawnLayerToBrush(state, layer)) return e;
    switch (layer->type) {
    case OBJ_BRUSH:
    case OBJ_BRUSHPART: {
        vlBrush *b = nullptr;
        vlErrorCode e = FindBrush(state, &layer->shownId, &b, FINDBRUSH_RELEASED);
        if (e) return e;
        // The layer draws into a copy of its own unless it alone shows a
        // brush that the layers own already.
        const vlObjectRef ref = layer->shownId;
        if (!b->freed || IsShownByLayer(OBJ_BRUSH, &ref, layer)) {
            vlBrush *copy = nullptr;
            vlObjectRef copyRef = AutomaticBrushRef();
            if ((e = CopyBrushRecord(state, b, &copyRef, 0, &copy))) return e;
            // Marked as freed, the copy counts as the layers' own. When this layer is selected
            // again and no other layer shows the copy, the test above finds it usable and no
            // second copy is made.
            copy->header.id = 0;
            copy->freed = 1;
            layer->shownId = copyRef;
            b = copy;
        }
        *bitmap = b->bitmap;
        *mask = &b->mask;
        *alpha = &b->alpha;
        *width = b->width;
        *height = b->height;
        return 0;
    }
    // A part that has a picture of its own is drawn into directly, with the drawn size as its
    // size; otherwise PrepareBGPicPartForSelect supplies the planes.
    case OBJ_BGPICPART:
        if (!layer->current->picture.bitmap)
            return PrepareBGPicPartForSelect(state, layer, bitmap, mask, alpha, width, height);
        *bitmap = layer->current->picture.bitmap;
        *mask = &layer->current->picture.mask;
        *alpha = &layer->current->picture.alpha;
        *width = layer->current->drawnWidth;
        *height = layer->current->drawnHeight;
        return 0;
    case OBJ_ANIM: {
        // The anim on disk or the frame out of range: refused before any copy.
        void *record = nullptr;
        vlErrorCode e = GetAnimFrameTarget(state, &layer->shownId, frame, ANIMTARGET_LAYER, bitmap, mask, alpha,
                                           width, height, &record);
        if (e) return e;
        // The layer draws into an anim of its own unless it alone shows one
        // the script freed already.
        vlObjectRef ref = layer->shownId;
        // The frame goes into a local variable because it is passed by address; the layer's own
        // frame number is not written here.
        int32_t shown = layer->current->frame, count = 0;
        const int32_t shared = IsShownByLayer(OBJ_ANIM, &ref, layer);
        e = ModifyLayerAnimFrames(state, &ref, shared, &shown, 0, 0, &count);
        // The reference was passed by address and may name another anim now. The layer takes it
        // before the error is examined, so that shownId agrees with what the call left behind.
        layer->shownId = ref;
        if (e) return e;
        // The planes are fetched a second time because those from the first call may belong to the
        // anim that was shown before the copy.
        return GetAnimFrameTarget(state, &ref, frame, ANIMTARGET_LAYER | ANIMTARGET_MODIFY, bitmap, mask, alpha,
                                  width, height, &record);
    }
    default: return ERR_WRONGUSAGE;
    }
}

// Transformed or scaled layers show pictures derived from the source, so drawing into the source
// shows only after a rebuild. Other layers need only their caches dropped, and that is also the
// way taken when the rebuild fails.
void FinishLayerSelect(vlVmState *state, vlLayer *layer, int32_t planesChanged) {
    FinishBGPicPartSelect(state, layer);
    vlDisplay *d = gCurrentDisplay;
    if (!IsIdentityMatrix(layer->transform.matrix) || (d && LayerScalingApplies(d, gCurrentOutputTarget))) {
        if (BuildLayerContent(state, layer, 0) == 0) {
            InvalidateLayer(state, layer);
            return;
        }
    }
    if (planesChanged) FreeLayerAlphaCaches(layer);
    // Filtered and border pictures were computed from the pixels as they were before the drawing,
    // so they are dropped and not reused.
    FreeLayerFilteredPictures(layer);
    FreeLayerBorderPictures(layer);
    FreeLayerAlphaCaches(layer);
    InvalidateLayer(state, layer);
}

// Gives out the address of the list head inside the layer, so the caller can add and remove
// entries. It is valid only as long as the layer lives, and it is not set when an error is
// returned.
int32_t GetLayerObjectData(vlVmState *state, int32_t idIndex, vlObjectData ***list) {
    const vlDisplay *d = gCurrentDisplay;
    if (!d || !d->layersOn || !gCurrentOutputTarget) return ERR_NOLAYERS;
    vlLayer *l = GetLayerByIndex(gCurrentOutputTarget, GetLayerArg(state, idIndex, gCurrentOutputTarget));
    if (!l) return ERR_LAYERRANGE;
    *list = &l->objectData;
    return 0;
}

// Numeric attributes are gathered in v and pushed once at the end, while text and group push their
// own value and return early. The result is either a count of pushed values or an error code.
int32_t PushLayerAttribute(vlVmState *state, vlBGPic *picture, int32_t objectIndex, int32_t attribute,
                           int32_t) {
    const int32_t position = GetLayerArg(state, objectIndex, picture);
    vlLayer *l = GetLayerByIndex(picture, position);
    if (!l) return ERR_LAYERRANGE;
    // Plain size and position come from the current content, the raw ones from the transformed
    // content. The display content is not consulted, so the display's scale factors do not enter
    // the results.
    const vlLayerContent *c = l->current, *t = l->transformed;
    double v = 0;
    switch (attribute) {
    case ATTRWIDTH: v = c->width; break;
    case ATTRHEIGHT: v = c->height; break;
    case ATTRXPOS: v = c->x; break;
    case ATTRYPOS: v = c->y; break;
    case ATTRRAWXPOS: v = t->drawnX; break;
    case ATTRRAWYPOS: v = t->drawnY; break;
    case ATTRRAWWIDTH: v = t->drawnWidth; break;
    case ATTRRAWHEIGHT: v = t->drawnHeight; break;
    // Counts across all pictures, yet the argument must still name an existing layer of this
    // picture, since that was checked first.
    case ATTRLAYERS: v = CountAllLayers(); break;
    case ATTRTYPE: v = l->type; break;
    case ATTRVISIBLE: v = l->hidden ? 0 : 1; break;
    // A layer that was named by its name is answered with its position, so this also turns names
    // into positions.
    case ATTRLAYERID:
    case ATTRZPOS: v = position; break;
    case ATTRNUMFRAMES:
    case ATTRCURFRAME:
    case ATTRFRAMEDELAY:
        // Anim layers wait for their content: no layer is one.
        return ERR_NOANMLAYER;
    case ATTRTEXT:
    case 30: case 31: case 32: case 33: case 34: case 35:
        // The text and font of a text layer.
        if (!gDisplayHooks.PushTextAttribute) return ERR_NOTXTLAYER;
        return gDisplayHooks.PushTextAttribute(state, OBJ_LAYER, nullptr, l, attribute);
    case ATTRGROUP:
        VmPushString(state, l->groupName);
        return 1;
    default: return ERR_UNKNOWNATTR;
    }
    VmPushNumber(state, v);
    return 1;
}

vlLayer *FindButtonLayerArg(vlVmState *state, int32_t argIndex) {
    if (!gCurrentOutputTarget) return nullptr;
    return GetLayerByIndex(gCurrentOutputTarget, GetLayerArg(state, argIndex, gCurrentOutputTarget));
}

// Uses the same two conditions by which Redraw leaves a layer out, so a button reacts only while
// its layer is one that gets painted.
bool ButtonLayerVisibleNow(const vlLayer *layer) { return !layer->hidden && !layer->pending; }

// The tests run from cheap to costly: the drawn rectangle, the clip region's rectangle, its shape,
// and the layer's own pixels only for a pixel-exact button.
bool ButtonLayerHitAt(vlVmState *state, int32_t x, int32_t y, const vlBGPicButton *button) {
    const vlDisplay *d = gCurrentDisplay;
    vlLayer *l = button->layer;
    if (!d || !l || l->type == OBJ_NOOBJECT) return false;
    // The window point in the picture: past the letterbox, and back from the
    // display's scale when it scales automatically.
    int64_t px = int64_t(x) - d->letterboxLeft, py = int64_t(y) - d->letterboxTop;
    // With a letterbox of 100 and a scale of 2, window x 300 becomes 200 and then 100. The tests
    // on the factors keep a zero out of the division.
    if (d->autoScale && d->scaleWidth && d->scaleHeight && d->scaleX > 0 && d->scaleY > 0) {
        px = static_cast<int64_t>(px / d->scaleX);
        py = static_cast<int64_t>(py / d->scaleY);
    }
    vlLayerContent *c = l->display;
    // The right and bottom edges are outside: a layer at 10 with width 5 is hit from 10 to 14. The
    // sums are 64-bit so that a position near the integer limit does not wrap.
    if (px < c->drawnX || px >= int64_t(c->drawnX) + c->drawnWidth || py < c->drawnY ||
        py >= int64_t(c->drawnY) + c->drawnHeight)
        return false;
    if (const vlClipRegion *r = c->clipRegion) {
        if (px < r->x || px >= int64_t(r->x) + r->width || py < r->y || py >= int64_t(r->y) + r->height) return false;
        if (r->shape && !TestPixelCollision(r->x, r->y, r->width, r->height, r->shape, nullptr, 0, 0, px, py, 1, 1,
                                            nullptr, nullptr, 0, 0, nullptr, nullptr))
            return false;
    }
    if (!button->pixelExact) return true;
    vlBitMap *b = nullptr;
    vlMask *m = nullptr;
    vlAlphaChannel *a = nullptr;
    int32_t w = 0, h = 0;
    if (GetLayerPicture(state, l, c, 1, 1, -1, &b, &m, &a, &w, &h) != 0) return false;
    // A part shown straight from its source uses the planes of the whole source, so partX and
    // partY have to be added: with partX 32 the layer's first column is tested against column 32.
    // Pictures made for the layer itself start at 0.
    const bool part = (l->type == OBJ_BRUSHPART || l->type == OBJ_BGPICPART) && b != c->filtered.bitmap &&
                      b != c->picture.bitmap && b != c->scaled.bitmap;
    return TestPixelCollision(c->drawnX, c->drawnY, c->drawnWidth, c->drawnHeight, m, a, part ? c->partX : 0,
                              part ? c->partY : 0, px, py, 1, 1, nullptr, nullptr, 0, 0, nullptr, nullptr) != 0;
}

int32_t ButtonLayerPositionOf(const vlLayer *layer) { return GetLayerIndex(layer); }

// Never returns NULL. A real name is the layer's own string, so the pointer must not be kept
// beyond the layer or a change of its name.
const char *ButtonLayerNameOf(const vlLayer *layer) { return layer->name ? layer->name : ""; }
