/*
 * Creates, copies, frees, displays and re-renders text objects, held as records in the list
 * gTextObjectList. A record owns its picture (bitmap, mask, alpha) and a private copy of the text
 * block, so scaling and rotating render the text afresh. Commands find a record through
 * FindTextObject, which is also where a change is refused for a locked object and where layers
 * showing it are given a copy first. An object freed while layers show it stays in the list marked
 * as replaced, until PurgeReplacedTextObjects finds no layer using it. Display either adds a layer
 * that refers to the object or blits its picture directly.
 */
#include "text/text_objects.h"

#include <cmath>
#include <cstring>
#include <new>

#include "base/error_codes.h"
#include "base/run_globals.h"
#include "display/bgpic/bgpic_record.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/graphics/blit_core.h"
#include "display/graphics/graphics_helpers.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_record.h"
#include "display/layers/redraw.h"
#include "display/render/shared_objects.h"
#include "display/render/display_object.h"
#include "display/render/draw_tags.h"
#include "display/render/filters.h"
#include "display/render/output_target.h"
#include "display/render/transform_matrix.h"
#include "imaging/bitmap.h"
#include "imaging/kernels/trunc_to_int.h"
#include "imaging/positions.h"
#include "imaging/ops/image_frame.h"
#include "libs/library_objects.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/object_data.h"
#include "runtime/vm/vm_aux.h"
#include "text/font_ops.h"
#include "text/glyph_blits.h"
#include "text/render_text.h"
#include "text/text_layers.h"
#include "text/text_library.h"
#include "text/text_output.h"

namespace {

// A null source or a count of zero or less gives null with ok left alone, so a null result alone
// is no error. ok is cleared on a failed allocation and not set back, which lets one flag cover
// several copies in a row.
int32_t *CopyInts(const int32_t *source, int32_t count, int32_t *ok) {
    if (source == nullptr || count <= 0) return nullptr;
    auto *copy = static_cast<int32_t *>(AllocMemory(count * 4, 0));
    if (copy == nullptr) *ok = 0;
    else std::memcpy(copy, source, static_cast<size_t>(count) * 4);
    return copy;
}

// Releases the contents and then the record, without touching the list: FreeTextObjectById and
// PurgeReplacedTextObjects unlink the object before they call this. The cast holds because the
// header is the record's first member.
void ReleaseObject(vlVmState *state, vlObjectHeader *object) {
    auto *t = reinterpret_cast<vlTextObject *>(object);
    FreeTextObjectContents(state, t);
    FreeMemory(t);
}

}  // namespace

// Copies all plain fields at once, then gives the copy its own text and lists.
int32_t CopyTextDrawRecord(const vlTextBlock *source, vlTextBlock *copy) {
    *copy = *source;
    // The struct copy left these three pointing at the source's memory. They are cleared before
    // any allocation, so that the failure path below releases what the copy owns and not the
    // source's buffers.
    copy->text = nullptr;
    copy->wordBreaks = nullptr;
    copy->tabResults = nullptr;
    int32_t ok = 1;
    if (source->text != nullptr) {
        // One byte more than the length holds the terminating zero: a text of 5 bytes takes 6. The
        // length rules the copy, so zero bytes inside the text survive.
        copy->text = static_cast<char *>(AllocMemory(source->textLength + 1, 0));
        if (copy->text == nullptr) ok = 0;
        else {
            std::memcpy(copy->text, source->text, static_cast<size_t>(source->textLength));
            copy->text[source->textLength] = 0;
        }
    }
    copy->wordBreaks = CopyInts(source->wordBreaks, source->wordBreakCount, &ok);
    copy->tabResults = CopyInts(source->tabResults, source->tabResultCount, &ok);
    if (!ok) {
        FreeTextDrawRecord(copy);
        return ERR_MEM;
    }
    return 0;
}

void FreeTextDrawRecord(vlTextBlock *block) {
    FreeMemory(block->text);
    FreeMemory(block->wordBreaks);
    FreeMemory(block->tabResults);
    // Cleared so that the block holds no dangling pointers. The rest of the block, counts
    // included, keeps its values.
    block->text = nullptr;
    block->wordBreaks = nullptr;
    block->tabResults = nullptr;
}

// Empties the object but leaves the record itself allocated and, if it was linked, in its list.
// The failure paths of CopyTextObjectRecord also use it on partly filled records.
void FreeTextObjectContents(vlVmState *state, vlTextObject *t) {
    if (t->bitmap != nullptr) FreeBitMap(t->bitmap);
    FreeMask(t->mask);
    FreeAlphaChannel(t->alpha);
    t->bitmap = nullptr;
    t->mask = nullptr;
    t->alpha = nullptr;
    FreeTextDrawRecord(&t->block);
    FreeObjectDataList(state, &t->header.objectData);
}

int32_t CopyTextObjectRecord(vlVmState *state, const vlTextObject *from, int32_t id, int32_t isNil,
                             vlTextObject **out) {
    // The record has to start zeroed: if a copy below fails, FreeTextObjectContents reads pointers
    // that may not have been set yet, and lockCount and replaced are not assigned here at all.
    auto *t = static_cast<vlTextObject *>(AllocMemory(sizeof(vlTextObject), 1));
    if (t == nullptr) return ERR_MEM;
    const int32_t w = from->width, h = from->height;
    // A mask or alpha channel is requested only where the source has one. The three copies run in
    // order and stop at the first failure, which then releases whatever was made.
    if (CopyBitMapRegion(from->bitmap, from->mask, from->alpha, 0, 0, w, h, 0, &t->bitmap, from->mask ? &t->mask : nullptr,
                         from->alpha ? &t->alpha : nullptr) != 0 ||
        CopyTextDrawRecord(&from->block, &t->block) != 0 ||
        CopyObjectDataList(state, from->header.objectData, &t->header.objectData) != 0) {
        FreeTextObjectContents(state, t);
        FreeMemory(t);
        return ERR_MEM;
    }
    t->width = from->width;
    t->height = from->height;
    t->unscaledWidth = from->unscaledWidth;
    t->unscaledHeight = from->unscaledHeight;
    t->leftOffset = from->leftOffset;
    t->topOffset = from->topOffset;
    t->transform = from->transform;
    t->header.type = OBJ_TEXTOBJECT;
    // A numbered object has its id and a null handle; an object made for Nil has id 0 and its own
    // address as handle. FindTextObject compares both, so a Nil object is not mistaken for one
    // numbered 0.
    t->header.id = isNil ? 0 : id;
    t->header.handle = isNil ? t : nullptr;
    // Linked last, so the list does not hold a half-built object.
    if (LinkObject(&gTextObjectList, &t->header) != 0) {
        FreeTextObjectContents(state, t);
        FreeMemory(t);
        return ERR_MEM;
    }
    *out = t;
    return 0;
}

namespace {

// The private copy that layers showing an object get before it changes:
// kept, under its own address, until no layer shows it.
int32_t CopyTextObjectForLayers(vlVmState *state, void *object, void **copy) {
    vlTextObject *t = nullptr;
    const int32_t e = CopyTextObjectRecord(state, static_cast<vlTextObject *>(object), 0, 1, &t);
    if (e != 0) return e;
    // Marked as replaced, the copy is hidden from lookups without flag 2, and
    // PurgeReplacedTextObjects can free it when its layers are gone.
    t->replaced = 1;
    *copy = t;
    return 0;
}

}  // namespace

// Flags add up: 0 is a plain lookup, 1 asks for the object in order to change it, 2 admits
// replaced objects, and 4 together with 1 keeps the lock check but skips the private copy for
// layers.
int32_t FindTextObject(vlVmState *state, const vlObjectRef *ref, vlTextObject **out, int32_t flags) {
    for (vlObjectHeader *o = gTextObjectList; o != nullptr; o = o->next) {
        auto *t = reinterpret_cast<vlTextObject *>(o);
        if (o->id != ref->id || o->handle != ref->handle || (t->replaced && !(flags & 2))) continue;
        if ((flags & 1) && t->lockCount != 0) return ERR_LOCKEDOBJ;
        if ((flags & 1) && !(flags & 4)) {
            void *copy = nullptr;
            // The layers move to the copy and the caller gets the original, so the script's
            // reference stays valid and what is already shown keeps its old look. If the copy
            // fails, the change is refused.
            const int32_t e = UnshareLinkedObject(state, OBJ_TEXTOBJECT, ref, CopyTextObjectForLayers, t, &copy);
            if (e != 0) return e;
        }
        *out = t;
        return 0;
    }
    if (ref->handle != nullptr) return ERR_FINDARRAY;
    SetErrorArgNumber(ref->id);
    return ERR_FINDTEXTOBJECT;
}

// The lookup skips replaced objects, so freeing the same id twice counts as missing the second
// time. With flags 0 a missing object is the one error the lookup can give, which is why
// reportMissing may turn it into 0.
int32_t FreeTextObjectById(vlVmState *state, const vlObjectRef *ref, int32_t reportMissing) {
    vlTextObject *t = nullptr;
    const int32_t e = FindTextObject(state, ref, &t, 0);
    if (e != 0) return reportMissing ? e : 0;
    if (t->lockCount != 0) return ERR_LOCKEDOBJ;
    // Layers that show the object keep it, under its own address, until
    // none shows it any more.
    if (ReleaseLayerLinks(OBJ_TEXTOBJECT, t, t) > 0) {
        // Taking the number away frees it for a new object at once. Object 7, for example, becomes
        // id 0 with its own address as handle, while its record stays in the list for the layers.
        t->header.id = 0;
        t->header.handle = t;
        t->replaced = 1;
        return 0;
    }
    UnlinkObject(&gTextObjectList, &t->header);
    ReleaseObject(state, &t->header);
    return 0;
}

int32_t PurgeReplacedTextObjects(vlVmState *state) {
    vlObjectHeader *o = gTextObjectList;
    while (o != nullptr) {
        // Read before the release, since o may be gone afterwards.
        vlObjectHeader *next = o->next;
        auto *t = reinterpret_cast<vlTextObject *>(o);
        const vlObjectRef ref = {o->id, o->handle};
        if (t->replaced && !IsShownByLayer(OBJ_TEXTOBJECT, &ref, nullptr)) {
            UnlinkObject(&gTextObjectList, o);
            ReleaseObject(state, o);
        }
        o = next;
    }
    return 0;
}

void FreeTextObjects(vlVmState *state) {
    FreeLibraryObjects(state, &gTextObjectList, ReleaseObject);
}

int32_t CmdCreateTextObject(vlVmState *state) {
    CheckArgCount(state, 2, 5);
    int32_t isNil = 0;
    const int32_t id = GetArgNumberOrNil(state, 1, &isNil);
    size_t length = 0;
    const char *text = GetArgString(state, 2, &length);
    // Keeps the length within 32 bits with room for the terminating zero that CopyTextDrawRecord
    // adds.
    if (length > INT32_MAX - 1) return ERR_MEM;
    vlTextBlock block = {};
    block.style = gTextState;
    // Borrowed from the script's string for the time of this command; the object gets its own copy
    // of the block further down.
    block.text = const_cast<char *>(text);
    block.textLength = static_cast<int32_t>(length);
    int32_t e = ReadTextOptions(state, 3, 0, &block);
    if (e != 0) return e;
    // An existing object under this id is removed before rendering, and a locked one stops the
    // command here. For Nil there is no number to clear.
    if (!isNil) {
        const vlObjectRef ref = {id, nullptr};
        e = FreeTextObjectById(state, &ref, 0);
        if (e != 0) return e;
    }
    vlTextPicture picture;
    e = RenderText(state, &block, TEXTKIND_OBJECT, 0, nullptr, nullptr, 0, &picture);
    if (e != 0) return e;
    auto *t = static_cast<vlTextObject *>(
        NewLibraryObject(&gTextObjectList, sizeof(vlTextObject), OBJ_TEXTOBJECT, id, isNil));
    // If the block copy fails it has already released its own parts, so the new record needs only
    // to be unlinked and freed. The picture still belongs to this function at that point and is
    // freed separately.
    if (t == nullptr || CopyTextDrawRecord(&block, &t->block) != 0) {
        if (t != nullptr) {
            UnlinkObject(&gTextObjectList, &t->header);
            FreeMemory(t);
        }
        FreeTextPicture(&picture);
        return ERR_MEM;
    }
    // From here the object owns the picture.
    t->bitmap = picture.bitmap;
    t->mask = picture.mask;
    t->alpha = picture.alpha;
    // The unscaled size stays as the base for later scaling, while width and height follow the
    // picture held. The block's size is what a layer later receives as the rendered size.
    t->width = t->unscaledWidth = t->block.width = picture.width;
    t->height = t->unscaledHeight = t->block.height = picture.height;
    t->leftOffset = picture.left;
    t->topOffset = picture.top;
    t->transform = gDrawTransformDefault;
    return ReturnNewObject(state, t, isNil);
}

int32_t CmdFreeTextObject(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    return FreeTextObjectById(state, &ref, 1);
}

int32_t CmdCopyTextObject(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    const vlObjectRef source = GetArgObjectRef(state, 1);
    int32_t isNil = 0;
    const int32_t id = GetArgNumberOrNil(state, 2, &isNil);
    vlTextObject *from = nullptr;
    int32_t e = FindTextObject(state, &source, &from, 0);
    if (e != 0) return e;
    // Copying a numbered object onto itself is refused, because the target id is freed before the
    // copy is made and that would destroy the source. A source given by handle cannot be the
    // numbered target.
    if (!isNil && source.handle == nullptr && id == source.id) return ERR_WRONGUSAGE;
    if (!isNil) {
        const vlObjectRef ref = {id, nullptr};
        e = FreeTextObjectById(state, &ref, 0);
        if (e != 0) return e;
    }
    vlTextObject *t = nullptr;
    if ((e = CopyTextObjectRecord(state, from, id, isNil, &t)) != 0) return e;
    return ReturnNewObject(state, t, isNil);
}

int32_t AddTextObjectLayer(vlVmState *state, const vlObjectRef *ref, int32_t x, int32_t y, int32_t renderedWidth,
                           int32_t renderedHeight, int32_t drawnX, int32_t drawnY, int32_t width, int32_t height,
                           const vlDrawTransform *transform, vlDrawTags *tags, int32_t position, int32_t flags) {
    vlLayerContent *content = AllocLayerContent();
    vlTextLayerPayload *payload = content != nullptr ? NewTextLayerPayload(nullptr, TEXTKIND_OBJECT) : nullptr;
    if (payload == nullptr) {
        // Reached when either allocation failed; content is the one piece that may exist by then.
        FreeMemory(content);
        return ERR_MEM;
    }
    // The layer draws the object's text again at its transform.
    content->payload = &payload->payload;
    content->x = x;
    content->y = y;
    content->width = renderedWidth;
    content->height = renderedHeight;
    return NewLayer(state, OBJ_TEXTOBJECT, ref, drawnX, drawnY, width, height, transform, tags, nullptr, nullptr,
                    nullptr, content, position, flags);
}

int32_t InsertTextObjectLayer(vlVmState *state, const vlObjectRef *ref, int32_t x, int32_t y,
                              const vlDrawTransform *transform, int32_t position, int32_t flags) {
    vlTextObject *t = nullptr;
    const int32_t e = FindTextObject(state, ref, &t, 0);
    if (e != 0) return e;
    // Without a given transform the object's own is used as it is. A given one was made for some
    // other size, so its matrix is recomputed for this object's unscaled size. Both are local
    // copies, and the object is not changed.
    vlDrawTransform own = transform != nullptr ? *transform : t->transform;
    if (transform != nullptr) UpdateTransformMatrix(&own, t->unscaledWidth, t->unscaledHeight);
    const int32_t px = ResolveX(x, t->width, 0, own.anchorX), py = ResolveY(y, t->height, 0, own.anchorY);
    // The anchor position and the drawn corner are passed separately, the corner being shifted by
    // the picture's offsets. The sum is formed in 64 bits and then clamped: x 2147483647 with
    // offset 5 stays 2147483647 and does not wrap.
    return AddTextObjectLayer(state, ref, px, py, t->block.width, t->block.height,
                              ClampToInt32(static_cast<int64_t>(px) + t->leftOffset),
                              ClampToInt32(static_cast<int64_t>(py) + t->topOffset), t->width, t->height, &own,
                              nullptr, position, flags);
}

namespace {

// True when the display scales through its layers by a factor other than 1 in at least one
// direction: 2 by 1 counts, 1 by 1 does not. DisplayTextObjectAt then leaves out its direct blit.
bool DisplayScaledByLayers(const vlDisplay *d) {
    return d->outputKind == OUTPUT_DISPLAY && d->layerScale && d->scaleWidth && d->scaleHeight &&
           (d->scaleX != 1 || d->scaleY != 1);
}

}  // namespace

int32_t DisplayTextObjectAt(vlVmState *state, const vlObjectRef *ref, int32_t x, int32_t y) {
    vlDisplay *d = nullptr;
    int32_t e = CurrentDisplayOrError(&d);
    if (e != 0) return e;
    vlTextObject *t = nullptr;
    if ((e = FindTextObject(state, ref, &t, 0)) != 0) return e;
    // Tags and transform are local copies, so options given for this display do not stay with the
    // object.
    vlDrawTags tags = gDrawTagsDefault;
    vlDrawTransform transform = t->transform;
    // The text's own antialiasing sets the default for smoothing.
    const int32_t smooth = (t->block.style.flags & TEXTSTYLE_ANTIALIAS) ? 1 : 0;
    if ((e = ParseDrawTags(state, 4, t->unscaledWidth, t->unscaledHeight, 0, 0, smooth, &transform, &tags,
                           DRAWTAGS_SMOOTHROTATE)) != 0)
        return e;
    if (!d->layersOn) ClassifyTransform(&transform);
    // The output is prepared before the positions are resolved, as they may depend on it.
    if (OutputTargetNeedsPreparing() && (e = PrepareOutputTarget(state)) != 0) return e;
    const int32_t px = ResolveX(x, t->width, 0, transform.anchorX);
    const int32_t py = ResolveY(y, t->height, 0, transform.anchorY);
    if (d->layersOn) {
        e = AddTextObjectLayer(state, ref, px, py, t->block.width, t->block.height,
                               ClampToInt32(static_cast<int64_t>(px) + t->leftOffset),
                               ClampToInt32(static_cast<int64_t>(py) + t->topOffset), t->width, t->height, &transform,
                               &tags, -1, NEWLAYER_DISPLAYCONTENT);
        if (e != 0) return e;
        // The new layer is at the front: its area is drawn again.
        vlLayer *layer = LastLayer(&gCurrentOutputTarget->layers);
        if (layer != nullptr && !layer->hidden) InvalidateLayer(state, layer);
        return 0;
    }
    vlBitMap *bitmap = t->bitmap;
    vlMask *mask = t->mask;
    vlAlphaChannel *alpha = t->alpha;
    // Filters and transparency alter pixels, so they work on a temporary copy; otherwise the
    // effects would pile up in the object with repeated displays.
    const bool effects = AnyFilterActive(tags.filters) || tags.transparency != 0;
    if (effects) {
        vlBitMap *b = nullptr;
        vlMask *m = nullptr;
        vlAlphaChannel *a = nullptr;
        if (CopyBitMapRegion(t->bitmap, t->mask, t->alpha, 0, 0, t->width, t->height, 0, &b, t->mask ? &m : nullptr,
                             t->alpha ? &a : nullptr) != 0)
            return ERR_MEM;
        // An error is not returned at once: the blit is skipped and the temporary copy is still
        // freed below. ApplyTagEffects gets the addresses of mask and alpha, so their pointers are
        // read back after the call.
        e = ApplyTagEffects(&tags, b, &m, &a, t->width, t->height);
        bitmap = b;
        mask = m;
        alpha = a;
    }
    const int32_t bx = ClampToInt32(static_cast<int64_t>(px) + t->leftOffset);
    const int32_t by = ClampToInt32(static_cast<int64_t>(py) + t->topOffset);
    if (e == 0 && d->outputKind != OUTPUT_BGPIC && !DisplayScaledByLayers(d)) {
        int32_t outWidth = 0, outHeight = 0;
        OutputTargetSize(&outWidth, &outHeight);
        // With a double buffer the covered area is recorded as well, at the same corner and size
        // as the blit.
        if (d->doubleBuffer) AddDirtyRect(bx, by, t->width, t->height);
        SafeBlt(state, bitmap, 0, 0, d->selectedPicture, bx, by, t->width, t->height, t->width, t->height, outWidth,
                outHeight, SAFEBLT_CANVAS | SAFEBLT_REDRAW, mask, alpha,
                gCurrentOutputTarget != nullptr ? gCurrentOutputTarget->clipRegion : nullptr);
    }
    // Without effects these pointers are the object's own and must not be freed here.
    if (effects) {
        FreeBitMap(bitmap);
        FreeMask(mask);
        FreeAlphaChannel(alpha);
    }
    return e;
}

namespace {

// Hands out the object's own bitmap, mask and alpha without copying. The caller must not free
// them, and they go stale once the object is freed or rendered again.
int32_t PictureOf(vlVmState *state, const vlObjectRef *ref, int32_t flags, vlObjectPicture *out) {
    vlTextObject *t = nullptr;
    const int32_t e = FindTextObject(state, ref, &t, flags);
    if (e != 0) return e;
    *out = {t->bitmap, t->mask, t->alpha, t->width, t->height, t->leftOffset, t->topOffset};
    return 0;
}

}  // namespace

int32_t TextObjectPicture(vlVmState *state, const vlObjectRef *ref, vlObjectPicture *out) {
    return PictureOf(state, ref, 0, out);
}

int32_t ShownTextObjectPicture(vlVmState *state, const vlObjectRef *ref, vlObjectPicture *out) {
    // Flag 2 also finds replaced objects, which layers may still refer to by address.
    return PictureOf(state, ref, 2, out);
}

int32_t CmdDisplayTextObject(vlVmState *state) {
    CheckArgCount(state, 3, 4);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    const int32_t x = GetArgInteger(state, 2), y = GetArgInteger(state, 3);
    return DisplayTextObjectAt(state, &ref, x, y);
}

namespace {

// ScaleTextObject and RotateTextObject: the object's transform changed and
// the text rendered again from its block at the new geometry.
int32_t RetransformTextObject(vlVmState *state, int32_t rotate) {
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    vlTextObject *t = nullptr;
    // Flag 1 because the object will change: a locked one is refused, and layers showing it are
    // moved to a private copy first.
    int32_t e = FindTextObject(state, &ref, &t, 1);
    if (e != 0) return e;
    // Worked on as a local copy and stored at the end, so a bad argument or failed render leaves
    // the object's picture and transform as they were.
    vlDrawTransform transform = t->transform;
    int32_t width = transform.width, height = transform.height;
    if (rotate) {
        const double angle = GetArgNumber(state, 2);
        if (!std::isfinite(angle)) return ERR_WRONGUSAGE;
        // The remainder keeps the sign: 450 becomes 90 and -450 becomes -90. The angle replaces
        // the earlier one and is not added to it.
        transform.rotate = std::fmod(angle, 360.0);
    } else {
        // Percentages refer to the unscaled size, so they do not compound: an object first
        // rendered 200 wide and scaled to 50% twice is 100 wide both times.
        const double w = GetArgNumberOrPercent(state, 2, t->unscaledWidth, 1, nullptr);
        const double h = GetArgNumberOrPercent(state, 3, t->unscaledHeight, 1, nullptr);
        // Checked before the conversion, since infinity and NaN have no integer value.
        if (!std::isfinite(w) || !std::isfinite(h)) return ERR_WRONGUSAGE;
        width = TruncToInt(w);
        height = TruncToInt(h);
        if ((e = ResolveKeepAspect(t->unscaledWidth, t->unscaledHeight, &width, &height)) != 0) return e;
        transform.width = width;
        transform.height = height;
    }
    transform.explicitSet = 0;
    BuildTransformMatrix(&transform, width, height, t->unscaledWidth, t->unscaledHeight, transform.scaleX,
                         transform.scaleY, transform.rotate);
    ClassifyTransform(&transform);
    vlTextPicture picture;
    // Renders from the stored block and not from the current bitmap, so repeated scaling and
    // rotating do not lose quality step by step.
    e = RenderText(state, &t->block, TEXTKIND_OBJECT, 0, &transform, nullptr,
                   RENDERTEXT_RERENDER | RENDERTEXT_NOREPOSITION, &picture);
    if (e != 0) return e;
    // The old picture goes only now that the new one exists.
    if (t->bitmap != nullptr) FreeBitMap(t->bitmap);
    FreeMask(t->mask);
    FreeAlphaChannel(t->alpha);
    t->bitmap = picture.bitmap;
    t->mask = picture.mask;
    t->alpha = picture.alpha;
    t->width = picture.width;
    t->height = picture.height;
    // The offsets are kept only for unrotated text. An angle of 360 was reduced to 0 above and so
    // keeps them; 90 sets both to 0.
    t->leftOffset = transform.rotate == 0 ? picture.left : 0;
    t->topOffset = transform.rotate == 0 ? picture.top : 0;
    t->transform = transform;
    return 0;
}

}  // namespace

int32_t CmdScaleTextObject(vlVmState *state) {
    CheckArgCount(state, 3, 3);
    return RetransformTextObject(state, 0);
}

int32_t CmdRotateTextObject(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    return RetransformTextObject(state, 1);
}
