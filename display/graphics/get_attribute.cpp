// GetAttribute(type, object, attribute [, parameter]): the one query
// through which scripts read the properties of every kind of object. One
// answer function per object type, each finding the object through its
// library's lookup. The types whose libraries are not part of the player
// yet find no object: their not-found error (ERR_FINDARRAY for a handle),
// and a count of 0.
#include "display/graphics/get_attribute.h"
#include "display/sprite/sprite_library.h"
#include "display/sprite/sprite_record.h"

#include <cctype>
#include <cstring>

#include "base/run_globals.h"
#include "display/bgpic/bgpic_record.h"
#include "display/brush/brush_record.h"
#include "display/display_hooks.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/display_seams.h"
#include "display/layers/layers_library.h"
#include "display/graphics/clip_regions.h"
#include "display/graphics/graphics_objects.h"
#include "display/graphics/pointers.h"
#include "display/x11/x11_window.h"
#include "imaging/async_draw.h"
#include "imaging/draw_state.h"
#include "libs/dos/commands/dos_files.h"
#include "libs/event/event_handlers.h"
#include "libs/event/event_intervals.h"
#include "libs/memblock/commands/memblock_library.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/object_registry.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_aux.h"

namespace {

// Holds arguments 1 and 3 of the script call, already read. Argument 2 stays on the stack because
// its form depends on the type: an object reference, nil or 0 for the current display, a handler's
// name. The answer functions read it themselves, as some do the optional argument 4.
struct vlAttrQuery {
    vlVmState *state;
    int32_t type;
    int32_t attribute;
};

// Returns 1, the number of values pushed, so that an answer can end in "return PushInt(...)".
// Error codes travel in the same int32_t. The parameter is pointer-sized because the sound
// library's answer words come through here as well.
int32_t PushInt(vlVmState *state, intptr_t value) {
    VmPushNumber(state, static_cast<double>(value));
    return 1;
}

// An object reference: its handle when it has one, else its number.
void PushRef(vlVmState *state, const vlObjectHeader *header) {
    // A non-null handle wins over the number. Nothing is returned, so callers must add this value
    // to their count themselves.
    if (header->handle) VmPushLightUserdata(state, header->handle);
    else VmPushNumber(state, header->id);
}

// Must be called before anything is pushed only in the sense that argument 2 is addressed from the
// bottom of the stack; the display and event-handler answers inspect that argument in their own
// way first.
vlObjectRef ObjectArg(const vlAttrQuery &q) { return GetArgObjectRef(q.state, 2); }

// ---- Pictures and brushes ---------------------------------------------------

int32_t BGPicAttribute(const vlAttrQuery &q) {
    // The picture is looked up before the attribute is examined, so a missing picture gives its
    // own error even when the attribute is unknown too. The other lookups by reference keep this
    // order.
    const vlObjectRef ref = ObjectArg(q);
    vlBGPic *p = nullptr;
    if (vlErrorCode e = FindBGPic(q.state, &ref, &p, 0)) return e;
    switch (q.attribute) {
    case ATTRWIDTH: return PushInt(q.state, p->width);
    case ATTRHEIGHT: return PushInt(q.state, p->height);
    case ATTRTRANSPARENTCOLOR: return PushInt(q.state, p->transparentColor);
    case ATTRLAYERS: return PushInt(q.state, p->layerCount);
    case ATTRTYPE: return PushInt(q.state, p->kind);
    case ATTRHASMASK: return PushInt(q.state, p->shownMask ? 1 : 0);
    case ATTRHASALPHA: return PushInt(q.state, p->shownAlpha ? 1 : 0);
    case ATTRCLIPREGION: {
        // The clip region of the current output, not of the given picture.
        const vlClipRegion *r = gCurrentOutputTarget ? gCurrentOutputTarget->clipRegion : nullptr;
        // -1 means that there is no current output or that it has no clip region. The picture in
        // argument 2 must still exist to get this far, although the answer does not depend on it.
        if (!r) return PushInt(q.state, -1);
        PushRef(q.state, &r->header);
        return 1;
    }
    default: return ERR_UNKNOWNATTR;
    }
}

int32_t BrushAttribute(const vlAttrQuery &q) {
    const vlObjectRef ref = ObjectArg(q);
    vlBrush *b = nullptr;
    // Hardware brushes are answered here too, so the code below must not take a null mask or alpha
    // pointer as proof that the brush has none.
    if (vlErrorCode e = FindBrush(q.state, &ref, &b, FINDBRUSH_HARDWARE)) return e;
    switch (q.attribute) {
    case ATTRWIDTH: return PushInt(q.state, b->width);
    case ATTRHEIGHT: return PushInt(q.state, b->height);
    case ATTRTRANSPARENTCOLOR: return PushInt(q.state, b->maskColor);
    case ATTRTYPE: return PushInt(q.state, b->kind);
    case ATTRHASMASK:
        // For a hardware brush, bit 0 of hardwareAttachments tells of a mask and bit 1 of an alpha
        // channel. A value of 2 therefore answers 0 here and 2 >> 1 & 1 = 1 for ATTRHASALPHA.
        // Other brushes are judged by their pointers.
        return PushInt(q.state, b->hardware ? (b->hardwareAttachments & 1) : b->mask ? 1 : 0);
    case ATTRHASALPHA:
        return PushInt(q.state, b->hardware ? (b->hardwareAttachments >> 1 & 1) : b->alpha ? 1 : 0);
    case ATTRHARDWARE: return PushInt(q.state, b->hardware);
    default: return ERR_UNKNOWNATTR;
    }
}

// Works with two records: the sprite itself, which has the size and frames, and its on-screen
// instance, which has the position and current frame. The second is looked up just for the
// attributes that need it, so an undisplayed sprite can still be asked for its size.
int32_t SpriteAttribute(const vlAttrQuery &q) {
    const vlObjectRef ref = ObjectArg(q);
    vlSprite *s = nullptr;
    if (vlErrorCode e = FindSprite(&ref, &s, 0)) return e;
    vlBitMap *bitmap = nullptr;
    vlMask *mask = nullptr;
    vlAlphaChannel *alpha = nullptr;
    switch (q.attribute) {
    case ATTRWIDTH: return PushInt(q.state, s->width);
    case ATTRHEIGHT: return PushInt(q.state, s->height);
    case ATTRTRANSPARENTCOLOR: return PushInt(q.state, s->transparentColour);
    case ATTRNUMFRAMES: return PushInt(q.state, s->frameCount);
    case ATTRHASMASK:
        // Frame 0 answers for the whole sprite. The three pointers start as null and the bitmap is
        // fetched merely because the call delivers all three together.
        GetSpriteFrame(s, 0, &bitmap, &mask, &alpha);
        return PushInt(q.state, mask ? 1 : 0);
    case ATTRHASALPHA:
        GetSpriteFrame(s, 0, &bitmap, &mask, &alpha);
        return PushInt(q.state, alpha ? 1 : 0);
    case ATTRONSCREEN: {
        vlSpriteInstance *i = nullptr;
        // A failed instance lookup is a valid answer here, 0, and not an error.
        return PushInt(q.state, FindSpriteInstance(&ref, &i) == 0 ? 1 : 0);
    }
    case ATTRXPOS:
    case ATTRYPOS:
    case ATTRCURFRAME: {
        vlSpriteInstance *i = nullptr;
        // Position and current frame exist only while the sprite is shown, so here the failed
        // lookup is returned as the error, unlike for ATTRONSCREEN.
        if (vlErrorCode e = FindSpriteInstance(&ref, &i)) return e;
        return PushInt(q.state, q.attribute == ATTRXPOS ? i->x : q.attribute == ATTRYPOS ? i->y : i->frame);
    }
    default: return ERR_UNKNOWNATTR;
    }
}

// ---- Anims: answered by the anim library ---------------------------------------

int32_t AnimAttribute(const vlAttrQuery &q) {
    const vlObjectRef ref = ObjectArg(q);
    // Without the anim library's hook the general object lookup still runs, so that a script gets
    // the usual not-found error; an object that is found after all has no attributes to offer.
    if (!gDisplayHooks.GetAnimAttribute) {
        vlObjectHeader *none = nullptr;
        if (vlErrorCode e = FindObjectOrError(OBJ_ANIM, &ref, ERR_FINDANIM, &none)) return e;
        return ERR_UNKNOWNATTR;
    }
    // Argument 4 is optional and counts as 0 when left out. The hook gets it with every attribute
    // and decides what to do with it.
    const int32_t parameter = GetArgIntegerOpt(q.state, 4, 0);
    int32_t value = 0;
    if (vlErrorCode e = gDisplayHooks.GetAnimAttribute(q.state, &ref, q.attribute, parameter, &value)) return e;
    return PushInt(q.state, value);
}

// ---- Samples and music: answered by the sound library -------------------------

// The id and the handle go to the sound library in a buffer of two
// pointer-sized words, through the int32 getter of the run-time tags; its
// answer comes back in the same words (a number in the first, a second
// number or a text pointer in the second).
struct vlSoundTag {
    int32_t attribute;
    int32_t sampleTag;  // 0: not a sample attribute
    int32_t musicTag;   // 0: not a music attribute
};
// Maps an attribute to the tag that asks the sound library for it, separately for samples and
// music. ATTRPITCH, for instance, is sent as 10 for a sample and as 21 for music, while ATTRFORMAT
// has no sample tag. A new attribute needs a row here, or it ends in ERR_UNKNOWNATTR.
const vlSoundTag kSoundTags[] = {
    {ATTRTYPE, 8, 22},      {ATTRNUMFRAMES, 25, 0}, {ATTRDURATION, 9, 15},   {ATTRPITCH, 10, 21},
    {ATTRPOSITION, 17, 16}, {ATTRFORMAT, 0, 18},    {ATTRBITRATE, 0, 20},    {ATTRCANSEEK, 0, 26},
    {ATTRNUMSUBSONGS, 0, 27}, {ATTRCURSUBSONG, 0, 28},
};

// Samples and music share this function; q.type picks the column of kSoundTags and the not-found
// error.
int32_t SoundAttribute(const vlAttrQuery &q) {
    const vlObjectRef ref = ObjectArg(q);
    const bool sample = q.type == OBJ_SAMPLE;
    // Stays 0 both when the attribute has no row and when its row has 0 in the column for this
    // type.
    int32_t tag = 0;
    for (const vlSoundTag &t : kSoundTags)
        if (t.attribute == q.attribute) tag = sample ? t.sampleTag : t.musicTag;
    // The words carry the request out and the answer back, so the error path below reads the id
    // and handle from ref, not from here.
    intptr_t words[2] = {ref.id, reinterpret_cast<intptr_t>(ref.handle)};
    const int32_t served = GetRuntimeTag(q.state, tag ? tag : q.attribute, reinterpret_cast<int32_t *>(words));
    // An unserved request is reported as a missing object, in the same way as other lookups:
    // ERR_FINDARRAY for a handle, otherwise the type's error with the id as error number.
    if (!served) {
        if (ref.handle) return ERR_FINDARRAY;
        SetErrorArgNumber(ref.id);
        return sample ? ERR_FINDSAMPLE : ERR_FINDMUSIC;
    }
    // Tested after the lookup result, so a missing object is reported before an unsupported
    // attribute.
    if (!tag) return ERR_UNKNOWNATTR;
    // A sample's position is two numbers, so the count returned is 1 + 1 = 2. Music falls through
    // to the single number at the end.
    if (q.attribute == ATTRPOSITION && sample) {
        PushInt(q.state, words[0]);
        return 1 + PushInt(q.state, words[1]);
    }
    // Only music gets here, since ATTRFORMAT has tag 0 for samples and has already been refused.
    // The second word is a text pointer, and null becomes an empty string so that the script still
    // receives a string.
    if (q.attribute == ATTRFORMAT) {
        const char *text = reinterpret_cast<const char *>(words[1]);
        VmPushString(q.state, text ? text : "");
        return 1;
    }
    return PushInt(q.state, words[0]);
}

// ---- Displays -------------------------------------------------------------------

int32_t OutputDevice(vlVmState *state, const vlDisplay *d) {
    // Pushes three values in every case: the type of the output, the object, and the output kind,
    // which is 0 unless a brush, mask or alpha channel is selected. Double buffering is tested
    // first and so hides any selected output; it has no object of its own, hence the 0.
    if (d->doubleBuffer) {
        PushInt(state, OBJ_DOUBLEBUFFER);
        PushInt(state, 0);
        return 1 + 1 + PushInt(state, 0);
    }
    const vlBGPic *target = gCurrentOutputTarget;
    switch (d->outputKind) {
    case OUTPUT_BRUSH:
    case OUTPUT_MASK:
    case OUTPUT_ALPHACHANNEL:
        // Without a target there is no object to name, so the answer falls back to the display at
        // the end.
        if (!target) break;
        // The first value is the type of the object being drawn to, and the third tells which part
        // of it is selected: its picture, mask or alpha channel.
        PushInt(state, target->targetType);
        PushRef(state, &target->header);
        // The 2 counts the type and the reference already pushed; PushInt adds its own 1, giving
        // 3.
        return 2 + PushInt(state, d->outputKind);
    case OUTPUT_BGPIC:
        if (!target) break;
        PushInt(state, OBJ_BGPIC);
        PushRef(state, &target->header);
        return 2 + PushInt(state, 0);
    default: break;
    }
    PushInt(state, OBJ_DISPLAY);
    PushRef(state, &d->header);
    return 2 + PushInt(state, 0);
}

int32_t DisplayAttribute(const vlAttrQuery &q) {
    vlDisplay *d = nullptr;
    vlErrorCode e = 0;
    // Nil or the number 0 means the current display. The type is tested before the conversion, so
    // a string such as "0" is not taken for it and goes through the normal lookup.
    if (VmType(q.state, 2) == VM_TNIL || (VmType(q.state, 2) == VM_TNUMBER && VmToNumber(q.state, 2) == 0)) {
        e = CurrentDisplayOrError(&d);
    } else {
        const vlObjectRef ref = ObjectArg(q);
        e = FindDisplay(&ref, &d);
    }
    if (e) return e;
    vlVmState *s = q.state;
    // May be null. The size then comes from the display itself, the layer count is 0 and ATTRBGPIC
    // answers -1.
    const vlBGPic *p = d->bgpic;
    switch (q.attribute) {
    case ATTRWIDTH: return PushInt(s, p ? p->width : d->width);
    case ATTRHEIGHT: return PushInt(s, p ? p->height : d->height);
    // The host's size less the window borders on both sides: a host width of 1920 with a
    // borderWidth of 10 leaves 1910.
    case ATTRMAXWIDTH: return PushInt(s, QueryAttr(nullptr, 14) - d->borderWidth);
    case ATTRMAXHEIGHT: return PushInt(s, QueryAttr(nullptr, 15) - d->borderHeight);
    case ATTRBGPIC:
        if (!p) return PushInt(s, -1);
        PushRef(s, &p->header);
        return 1;
    case ATTRLAYERS: return PushInt(s, p ? p->layerCount : 0);
    case ATTRXPOS: return PushInt(s, d->x);
    case ATTRYPOS: return PushInt(s, d->y);
    case ATTRCURSORX: return PushInt(s, d->cursorX);
    case ATTRCURSORY: return PushInt(s, d->cursorY);
    case ATTRBORDERLEFT: return PushInt(s, d->borderLeft);
    case ATTRBORDERTOP: return PushInt(s, d->borderTop);
    // borderWidth is the total of both sides, so the right border is what the left one leaves: 10
    // in total with 4 on the left gives 6. The bottom border is found likewise.
    case ATTRBORDERRIGHT: return PushInt(s, d->borderWidth - d->borderLeft);
    case ATTRBORDERBOTTOM: return PushInt(s, d->borderHeight - d->borderTop);
    case ATTRHOSTWIDTH: return PushInt(s, QueryAttr(nullptr, 14));
    case ATTRHOSTHEIGHT: return PushInt(s, QueryAttr(nullptr, 15));
    case ATTRFONTASCENDER:
    case ATTRFONTDESCENDER:
    case ATTRFONTNAME:
    case ATTRFONTSIZE:
    case ATTRFONTSCALABLE:
    // The helper pushes the font's value itself, and its result is passed on unchanged.
    case ATTRFONTAA: return PushDisplayFontAttribute(s, d, q.attribute);
    case ATTRPOINTER: {
        const vlPointer *pointer = static_cast<const vlPointer *>(d->pointer);
        if (!pointer) return PushInt(s, -1);
        PushRef(s, &pointer->header);
        return 1;
    }
    case ATTRSTATE: return PushInt(s, d->windowState);
    case ATTRACTIVE: return PushInt(s, d->active);
    // Read from a global, as are the mask mode and alpha intensity below, so the answer is the
    // same whichever display was named.
    case ATTRMODE: return PushInt(s, gScreenModeSwitched ? 2 : 1);
    // autoScale takes precedence: with both kinds of scaling set the answer is 1, and 2 means
    // layer scaling alone.
    case ATTRSCALEMODE: return PushInt(s, d->autoScale ? 1 : d->layerScale ? 2 : 0);
    // A scale size of 0 means that none is set. The fallback is the display's own width, not that
    // of its picture, which ATTRWIDTH prefers.
    case ATTRSCALEWIDTH: return PushInt(s, d->scaleWidth ? d->scaleWidth : d->width);
    case ATTRSCALEHEIGHT: return PushInt(s, d->scaleHeight ? d->scaleHeight : d->height);
    case ATTRBORDERLESS: return PushInt(s, (d->flags & DISPF_BORDERLESS) ? 1 : 0);
    case ATTRSIZEABLE: return PushInt(s, (d->flags & DISPF_SIZEABLE) ? 1 : 0);
    case ATTRFIXED: return PushInt(s, (d->flags & DISPF_FIXED) ? 1 : 0);
    case ATTRNOMODESWITCH: return PushInt(s, (d->flags & DISPF_NOMODESWITCH) ? 1 : 0);
    case ATTRNOHIDE: return PushInt(s, (d->flags & DISPF_NOHIDE) ? 1 : 0);
    case ATTRNOCLOSE: return PushInt(s, (d->flags & DISPF_NOCLOSE) ? 1 : 0);
    case ATTRTITLE: VmPushString(s, d->title); return 1;
    case ATTRMARGINLEFT: return PushInt(s, d->marginLeft);
    case ATTRMARGINRIGHT: return PushInt(s, d->marginRight);
    case ATTROUTPUTDEVICE: return OutputDevice(s, d);
    // A paused double buffer still counts as one here, whereas ATTROUTPUTDEVICE looks at
    // doubleBuffer alone. The || binds tighter than the ?:, so the test covers both fields.
    case ATTRDOUBLEBUFFER: return PushInt(s, d->doubleBuffer || d->doubleBufferPaused ? 1 : 0);
    case ATTRHOSTDEPTH: return PushInt(s, QueryAttr(nullptr, 5));
    case ATTRMASKMODE: return PushInt(s, gMaskMode);
    case ATTRALPHAINTENSITY: return PushInt(s, gAlphaIntensity);
    case ATTRLAYERSON: return PushInt(s, d->layersOn);
    case ATTRORIENTATION: return PushInt(s, d->orientation);
    case ATTRDENSITY: return PushInt(s, d->density);
    case ATTRKEYBOARD: return PushInt(s, d->keyboard);
    // Pushed directly because PushInt takes an integer and would cut off a fraction.
    case ATTRXDPI: VmPushNumber(s, d->dpiX); return 1;
    case ATTRYDPI: VmPushNumber(s, d->dpiY); return 1;
    default: return ERR_UNKNOWNATTR;
    }
}

// ---- Layers ---------------------------------------------------------------

int32_t LayerAttribute(const vlAttrQuery &q) {
    vlDisplay *d = nullptr;
    if (vlErrorCode e = CurrentDisplayOrError(&d)) return e;
    // With a brush, mask or alpha channel selected, the display's own
    // picture (whose layers were on when the selection began); otherwise
    // the current output.
    const bool selected =
        d->outputKind == OUTPUT_BRUSH || d->outputKind == OUTPUT_MASK || d->outputKind == OUTPUT_ALPHACHANNEL;
    vlBGPic *picture = selected ? d->bgpic : gCurrentOutputTarget;
    // Must be taken from the same side as the picture: during a selection layersOn does not speak
    // for the display's own picture, so the saved state is used.
    const int32_t on = selected ? d->savedLayersOn : d->layersOn;
    if (!on || !picture) return ERR_NOLAYERS;
    // The 2 and 4 are argument positions, not values: the layer and the optional parameter are
    // read from the stack by the layers library.
    return PushLayerAttribute(q.state, picture, 2, q.attribute, 4);
}

// ---- The graphics library's own objects -------------------------------------------

int32_t ClipRegionAttribute(const vlAttrQuery &q) {
    const vlObjectRef ref = ObjectArg(q);
    vlClipRegion *r = nullptr;
    // Flags of 0 leave out regions marked for deletion, even while layers still use them.
    if (vlErrorCode e = FindClipRegion(&ref, &r, 0)) return e;
    switch (q.attribute) {
    case ATTRWIDTH: return PushInt(q.state, r->width);
    case ATTRHEIGHT: return PushInt(q.state, r->height);
    // Position and size are those after cropping at creation. A box resolved to x -10 with width
    // 50 is stored by CropClipMask as x 0 with width 40, and that is what a script reads back.
    case ATTRXPOS: return PushInt(q.state, r->x);
    case ATTRYPOS: return PushInt(q.state, r->y);
    default: return ERR_UNKNOWNATTR;
    }
}

int32_t PointerAttribute(const vlAttrQuery &q) {
    const vlObjectRef ref = ObjectArg(q);
    vlPointer *p = nullptr;
    if (vlErrorCode e = FindPointer(&ref, &p)) return e;
    switch (q.attribute) {
    case ATTRWIDTH: return PushInt(q.state, p->width);
    case ATTRHEIGHT: return PushInt(q.state, p->height);
    case ATTRTYPE: return PushInt(q.state, p->kind);
    default: return ERR_UNKNOWNATTR;
    }
}

int32_t AsyncDrawAttribute(const vlAttrQuery &q) {
    const vlObjectRef ref = ObjectArg(q);
    vlObjectHeader *found = nullptr;
    if (vlErrorCode e = FindObjectOrError(OBJ_ASYNCDRAW, &ref, ERR_FINDASYNCDRAW, &found)) return e;
    // The lookup returns the common object header; the cast relies on that header standing at the
    // start of the record.
    vlAsyncDraw *job = reinterpret_cast<vlAsyncDraw *>(found);
    switch (q.attribute) {
    case ATTRTYPE: return PushInt(q.state, job->kind);
    case ATTRNUMFRAMES:
        // The frame count comes from the job's own callback, and -1 tells the script that the job
        // has none.
        return PushInt(q.state, job->message ? job->message(ADM_FRAMECOUNT, nullptr, job->userData, 0) : -1);
    case ATTRCURFRAME:
        // Unlike the frame count, the current frame is asked for with the job's display as the
        // last argument.
        return PushInt(q.state, job->message ? job->message(ADM_CURRENTFRAME, nullptr, job->userData,
                                                            reinterpret_cast<intptr_t>(job->display))
                                             : -1);
    default: return ERR_UNKNOWNATTR;
    }
}

// ---- Objects of the other libraries ------------------------------------------------

int32_t MemoryAttribute(const vlAttrQuery &q) {
    const vlObjectRef ref = ObjectArg(q);
    vlMemBlock *block = nullptr;
    if (vlErrorCode e = FindMemBlock(&ref, &block)) return e;
    if (q.attribute == ATTRSIZE) return PushInt(q.state, block->size);
    return ERR_UNKNOWNATTR;
}

int32_t FileAttribute(const vlAttrQuery &q) {
    const vlObjectRef ref = ObjectArg(q);
    vlFile *file = nullptr;
    if (vlErrorCode e = FindFileObject(&ref, &file)) return e;
    if (q.attribute == ATTRMODE) return PushInt(q.state, file->scriptMode);
    return ERR_UNKNOWNATTR;
}

// A registry reference's value, or 0 when none is installed.
int32_t PushRegistryValue(vlVmState *state, int32_t reference) {
    // -1 marks a slot with no value, as in kNone below. Otherwise the registry read leaves the
    // value on the stack, so the count is 1 without a further push.
    if (reference == -1) return PushInt(state, 0);
    VmRawGetIndex(state, VM_REGISTRY_INDEX, reference);
    return 1;
}

int32_t TimerAttribute(const vlAttrQuery &q) {
    const vlObjectRef ref = ObjectArg(q);
    vlInterval *timer = nullptr;
    // Intervals and timeouts share one record type but have separate lookups, so the number of a
    // timeout is not looked up among the intervals.
    const int32_t e = q.type == OBJ_INTERVAL ? FindInterval(&ref, &timer) : FindTimeout(&ref, &timer);
    if (e) return e;
    switch (q.attribute) {
    case ATTRFUNCTION: return PushRegistryValue(q.state, timer->handler);
    case ATTRUSERDATA: return PushRegistryValue(q.state, timer->userdata);
    case ATTRDURATION: return PushInt(q.state, timer->period);
    default: return ERR_UNKNOWNATTR;
    }
}

bool SameName(const char *a, const char *b) {
    // Compares without regard to case and stops at the end of the shorter name. The final test is
    // true only when both ended together: "abc" against "ABCD" stops at the terminator and 'D' and
    // fails. The casts matter because tolower is undefined for negative char values.
    for (; *a && *b; a++, b++)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

int32_t EventHandlerAttribute(const vlAttrQuery &q) {
    size_t length = 0;
    // Here argument 2 is the name of a handler, not an object reference.
    const char *name = GetArgString(q.state, 2, &length);
    const vlEventHandlerSlot *slot = nullptr;
    // Stands in for a display handler's slot while no display exists, so that a known name answers
    // 0 instead of an unknown-tag error.
    static const vlEventHandlerSlot kNone{-1, -1};
    // The test of slot ends the loop at the first match and also skips the global names below, so
    // a display handler wins if a name is in both lists.
    for (int32_t i = 0; i < DH_COUNT && !slot; i++)
        if (SameName(name, kDisplayHandlerNames[i])) slot = gCurrentDisplay ? &gCurrentDisplay->handlers[i] : &kNone;
    for (int32_t i = 0; i < GH_COUNT && !slot; i++)
        if (SameName(name, kGlobalHandlerNames[i])) slot = &gGlobalEventHandlers[i];
    // SameName stops at the first zero byte, so the length check refuses a name with an embedded
    // zero whose beginning happens to match.
    if (!slot || std::strlen(name) != length) {
        SetErrorArgString(name);
        return ERR_UNKNOWNTAG;
    }
    switch (q.attribute) {
    case ATTRFUNCTION: return PushRegistryValue(q.state, slot->function);
    case ATTRUSERDATA: return PushRegistryValue(q.state, slot->userdata);
    default: return ERR_UNKNOWNATTR;
    }
}

// Objects whose libraries are not part of the player yet: none can exist,
// so the lookup gives the type's not-found error.
struct vlUnbuiltType {
    int32_t type;
    vlErrorCode notFound;
};
// Consulted by UnbuiltAttribute when the library's hook is not installed; a type without a row
// would skip the lookup and give ERR_UNKNOWNATTR.
const vlUnbuiltType kUnbuiltTypes[] = {
    {OBJ_TEXTOBJECT, ERR_FINDTEXTOBJECT}, {OBJ_FONT, ERR_FINDFONT2},
    {OBJ_VIDEO, ERR_FINDVIDEO},
};

// Declared ahead because VideoAttribute falls back on it before its definition.
int32_t UnbuiltAttribute(const vlAttrQuery &q);

// ---- Videos: answered by the video library ---------------------------------------

int32_t VideoAttribute(const vlAttrQuery &q) {
    if (!gDisplayHooks.GetVideoAttribute) return UnbuiltAttribute(q);
    const vlObjectRef ref = ObjectArg(q);
    int32_t value = 0;
    const char *text = nullptr;
    if (vlErrorCode e = gDisplayHooks.GetVideoAttribute(q.state, &ref, q.attribute, &value, &text)) return e;
    // The hook answers with a text or a number. A non-null text wins, even an empty one; otherwise
    // the number is pushed, which is 0 if the hook left it alone.
    if (text) {
        VmPushString(q.state, text);
        return 1;
    }
    return PushInt(q.state, value);
}

int32_t UnbuiltAttribute(const vlAttrQuery &q) {
    for (const vlUnbuiltType &t : kUnbuiltTypes) {
        if (t.type != q.type) continue;
        const vlObjectRef ref = ObjectArg(q);
        vlObjectHeader *found = nullptr;
        if (vlErrorCode e = FindObjectOrError(q.type, &ref, t.notFound, &found)) return e;
    }
    // Reached when no row matches the type or when the object was found after all.
    return ERR_UNKNOWNATTR;
}

// Text objects and fonts: answered by the text library.
int32_t TextAttribute(const vlAttrQuery &q) {
    if (!gDisplayHooks.PushTextAttribute) return UnbuiltAttribute(q);
    const vlObjectRef ref = ObjectArg(q);
    // The hook pushes its own values, and its result goes back unchanged as the count or error.
    return gDisplayHooks.PushTextAttribute(q.state, q.type, &ref, nullptr, q.attribute);
}

// Types that answer only the count.
int32_t CountOnly(const vlAttrQuery &) { return ERR_UNKNOWNATTR; }

struct vlAttrType {
    int32_t type;
    int32_t (*answer)(const vlAttrQuery &q);
    // Where this is false, ATTRCOUNT goes to the answer function like any other attribute; for
    // intervals and timeouts that means a lookup first and then ERR_UNKNOWNATTR.
    bool counted;  // answers ATTRCOUNT
};
// Searched from the top, with the first matching type taken. Types that share a function are told
// apart inside it by q.type, so a row can reuse a function only if that function handles the type.
const vlAttrType kTypes[] = {
    {OBJ_BGPIC, BGPicAttribute, true},
    {OBJ_SAMPLE, SoundAttribute, true},
    {OBJ_BRUSH, BrushAttribute, true},
    {OBJ_ANIM, AnimAttribute, true},
    {OBJ_TEXTOBJECT, TextAttribute, true},
    {OBJ_DISPLAY, DisplayAttribute, true},
    {OBJ_LAYER, LayerAttribute, false},
    {OBJ_SPRITE, SpriteAttribute, true},
    {OBJ_MUSIC, SoundAttribute, true},
    {OBJ_CLIPREGION, ClipRegionAttribute, true},
    {OBJ_POINTER, PointerAttribute, true},
    {OBJ_ASYNCDRAW, AsyncDrawAttribute, true},
    {OBJ_MEMORY, MemoryAttribute, true},
    {OBJ_EVENTHANDLER, EventHandlerAttribute, false},
    {OBJ_INTERVAL, TimerAttribute, false},
    {OBJ_TIMEOUT, TimerAttribute, false},
    {OBJ_FONT, TextAttribute, true},
    {OBJ_FILE, FileAttribute, true},
    {OBJ_DIRECTORY, CountOnly, true},
    {OBJ_VECTORPATH, CountOnly, true},
    {OBJ_VIDEO, VideoAttribute, true},
    {OBJ_MOVELIST, CountOnly, true},
    {OBJ_ANIMSTREAM, CountOnly, true},
    {OBJ_TIMER, CountOnly, true},
    {OBJ_CLIENT, CountOnly, true},
    {OBJ_SERVER, CountOnly, true},
    {OBJ_UDPOBJECT, CountOnly, true},
};

}  // namespace

int32_t CmdGetAttribute(vlVmState *state) {
    CheckArgCount(state, 3, 4);
    // Argument 2 is deliberately not read yet, since not every type takes an object reference
    // there.
    const vlAttrQuery q{state, GetArgInteger(state, 1), GetArgInteger(state, 3)};
    for (const vlAttrType &t : kTypes) {
        if (t.type != q.type) continue;
        // Counting comes before any object lookup, so the object argument need not name an
        // existing object.
        if (q.attribute == ATTRCOUNT && t.counted) return PushInt(state, CountObjects(q.type));
        return t.answer(q);
    }
    // Types that plug-ins registered (and the built-in types without
    // attributes): the count, or the type's own message callback.
    if (q.attribute == ATTRCOUNT && q.type >= 0 && q.type < VL_FIRST_PLUGIN_OBJECT_TYPE + CountPluginObjectTypes())
        return PushInt(state, CountObjects(q.type));
    // Gets here for types without a row in kTypes, with an attribute other than the count or a
    // type number out of range. With 3 plug-in types registered, the last number that can be
    // counted is VL_FIRST_PLUGIN_OBJECT_TYPE + 2.
    vlObjectRef ref = GetArgObjectRef(state, 2);
    return CallObjectTypeHandler(state, q.type, q.attribute, &ref);
}
