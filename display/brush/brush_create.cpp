// Brush creation: CreateBrush, FreeBrush, CopyBrush, the border and shadow
// brushes, RGBArrayToBrush, GrabDesktop, ReplaceColors, ConvertToBrush and
// GetBrushLink, and the steps every command of the library shares.
#include <cmath>
#include <cstring>

#include "display/bgpic/bgpic_record.h"
#include "display/brush/brush_commands.h"
#include "display/brush/brush_record.h"
#include "display/sprite/sprite_record.h"
#include "display/display_hooks.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_record.h"
#include "display/display_list.h"
#include "display/x11/x11_window.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/kernels/pixel_utils.h"
#include "imaging/ops/image_frame.h"
#include "imaging/pixel_format.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/vm/vm_aux.h"

vlErrorCode FindBrushToModify(vlVmState *state, const vlObjectRef *ref, int32_t refuseVector, vlBrush **out) {
    *out = nullptr;
    // The guard comes before the lookup, so the brush selected as output target gives
    // ERR_MODIFYABR whatever else FindBrush would refuse, and *out stays null.
    if (IsSelectedOutputBrush(ref)) return ERR_MODIFYABR;
    return FindBrush(state, ref, out, FINDBRUSH_MODIFY | (refuseVector ? FINDBRUSH_NOVECTOR : 0));
}

vlErrorCode ModifiedBrush(vlVmState *state, vlBrush **out) {
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    return FindBrushToModify(state, &ref, 1, out);
}

vlErrorCode FindBrushToRead(vlVmState *state, const vlObjectRef *ref, vlBrush **out) {
    return FindBrush(state, ref, out, 0);
}

// Nil and a number take different ways: Nil frees nothing, while a number first gives up the brush
// that holds the id. Call it only after the other arguments are checked, since a later failure
// can't bring the old brush back.
vlErrorCode PrepareNewBrushId(vlVmState *state, int32_t index, vlObjectRef *ref, int32_t *automatic) {
    int32_t isNil = 0;
    const int32_t id = GetArgNumberOrNil(state, index, &isNil);
    *automatic = isNil;
    if (isNil) {
        *ref = AutomaticBrushRef();
        return 0;
    }
    *ref = vlObjectRef{id, nullptr};
    return FreeBrushById(state, ref, 0);
}

// The return value is the command's result count. A brush created under id 5 returns 0 values, as
// the script knows the id already; one created with Nil returns 1, its handle.
int32_t ReturnBrush(vlVmState *state, const vlObjectRef *ref, int32_t automatic) {
    if (!automatic) return 0;
    VmPushLightUserdata(state, ref->handle);
    return 1;
}

namespace {

// Both fields must agree: numeric references all carry a null handle and differ by id, so the
// handle is what tells automatic ones apart.
bool SameRef(const vlObjectRef &a, const vlObjectRef &b) { return a.id == b.id && a.handle == b.handle; }

// The bitmap is tested before its call, while the mask and alpha channel are passed on even when
// null.
void FreePictures(vlBitMap *bitmap, vlMask *mask, vlAlphaChannel *alpha) {
    if (bitmap) FreeBitMap(bitmap);
    FreeMask(mask);
    FreeAlphaChannel(alpha);
}

// A new brush of the three pictures (taken over, or freed on failure).
vlErrorCode AddPictureBrush(vlVmState *state, vlObjectRef *ref, int32_t automatic, int32_t width, int32_t height,
                            int32_t maskColor, vlBitMap *bitmap, vlMask *mask, vlAlphaChannel *alpha) {
    const vlErrorCode e =
        AddBrush(ref, BRUSHKIND_BITMAP, width, height, width, 0, nullptr, bitmap, maskColor, mask, alpha, nullptr);
    // AddBrush leaves the pictures with its caller when it fails, so they are freed here. Callers
    // must not touch them after this function, whatever it returns.
    if (e != 0) {
        FreePictures(bitmap, mask, alpha);
        return e;
    }
    return ReturnBrush(state, ref, automatic);
}

}  // namespace

int32_t CmdCreateBrush(vlVmState *state) {
    CheckArgCount(state, 3, 5);
    int32_t isNil = 0;
    const int32_t id = GetArgNumberOrNil(state, 1, &isNil);
    const int32_t width = GetArgInteger(state, 2), height = GetArgInteger(state, 3);
    // Sizes and the options table are checked before FreeBrushById below, so a refused call leaves
    // the brush that already holds the id alone.
    if (width <= 0 || height <= 0) return ERR_BADDIMENSIONS;
    const int32_t colour = GetArgIntegerOpt(state, 4, 0);
    int32_t withAlpha = 0, withMask = 0, clear = 0;
    if (VmGetTop(state) >= 5) {
        CheckArgTable(state, 5);
        GetTableFieldNumber(state, 5, "alphachannel", &withAlpha, nullptr);
        GetTableFieldNumber(state, 5, "mask", &withMask, nullptr);
        GetTableFieldNumber(state, 5, "clear", &clear, nullptr);
        // A brush gets a mask or an alpha channel, not both.
        if (withAlpha && withMask) return ERR_WRONGUSAGE;
    }
    // The id was read at the start but is released only now. PrepareNewBrushId does both in one
    // step and would free the old brush before the table is checked.
    vlObjectRef ref = isNil ? AutomaticBrushRef() : vlObjectRef{id, nullptr};
    if (!isNil) {
        const vlErrorCode e = FreeBrushById(state, &ref, 0);
        if (e != 0) return e;
    }
    const vlErrorCode e = NewBrush(&ref, width, height, colour, withMask, withAlpha, clear, 0, nullptr);
    if (e != 0) return e;
    return ReturnBrush(state, &ref, isNil);
}

int32_t CmdFreeBrush(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    return FreeBrushById(state, &ref, 1);
}

int32_t CmdCopyBrush(vlVmState *state) {
    CheckArgCount(state, 2, 3);
    const vlObjectRef source = GetArgObjectRef(state, 1);
    int32_t isNil = 0;
    const int32_t id = GetArgNumberOrNil(state, 2, &isNil);
    // Two values are needed because a missing field and an explicit 0 mean different things for a
    // hardware source below.
    int32_t hardware = 0, hardwareGiven = 0;
    if (VmGetTop(state) >= 3) {
        CheckArgTable(state, 3);
        GetTableFieldNumber(state, 3, "hardware", &hardware, &hardwareGiven);
    }
    vlObjectRef target = isNil ? AutomaticBrushRef() : vlObjectRef{id, nullptr};
    // Copying a brush onto its own id would free the source before it could be read.
    if (!isNil && SameRef(source, target)) return ERR_WRONGUSAGE;
    vlBrush *brush = nullptr;
    vlErrorCode e = FindBrush(state, &source, &brush, FINDBRUSH_HARDWARE);
    if (e != 0) return e;
    // A hardware brush is copied as a hardware brush. Leaving the field out accepts that, but
    // asking for hardware = 0 is refused.
    if (brush->hardware && hardwareGiven && !hardware) return ERR_WRONGUSAGE;
    // The source has been found by now, so a wrong source doesn't cost the script the brush under
    // the target id.
    if (!isNil && (e = FreeBrushById(state, &target, 0)) != 0) return e;
    // The copy is a hardware brush when the source is one or when the script asks for it, so a
    // software source can be turned into a hardware copy here.
    if ((e = CopyBrushRecord(state, brush, &target, brush->hardware || hardware, nullptr)) != 0) return e;
    return ReturnBrush(state, &target, isNil);
}

namespace {

// CreateBorderBrush and CreateShadowBrush.
int32_t MakeOutlineBrush(vlVmState *state, int32_t shadow) {
    CheckArgCount(state, 3, 5);
    int32_t isNil = 0;
    const int32_t id = GetArgNumberOrNil(state, 1, &isNil);
    const vlObjectRef source = GetArgObjectRef(state, 2);
    // Unsigned, so that the shift by 24 below brings in no sign bits: 0x80FF0000 gives 0x80, which
    // is 128, and so a level of 255 - 128 = 127.
    const uint32_t colour = static_cast<uint32_t>(GetArgInteger(state, 3));
    const double size = GetArgNumberOpt(state, 4, 5);
    // The default follows the size: 6 gives a sigma of 2, and the default size of 5 gives about
    // 1.67.
    const double sigma = GetArgNumberOpt(state, 5, size / 3);
    // The negated comparison also refuses a size that is not a number, which a plain size < 1
    // would let through.
    if (!(size >= 1) || !std::isfinite(size) || !std::isfinite(sigma)) return ERR_WRONGUSAGE;
    vlObjectRef target = isNil ? AutomaticBrushRef() : vlObjectRef{id, nullptr};
    if (!isNil && SameRef(source, target)) return ERR_WRONGUSAGE;
    vlErrorCode e = isNil ? 0 : FreeBrushById(state, &target, 0);
    if (e != 0) return e;
    vlBrush *brush = nullptr;
    if ((e = FindBrush(state, &source, &brush, 0)) != 0) return e;

    // The picture grows by the whole size on every side; sizes that would
    // not fit 32 bits are out of memory.
    const int64_t s = size >= 1e9 ? int64_t{1000000000} : static_cast<int64_t>(size);
    // Computed in 64 bits so that the check below sees the true sum. The fraction of the size is
    // cut and the limit on s keeps the cast in range: a 100 by 50 brush with size 5.9 gives 110 by
    // 60.
    const int64_t width = brush->width + 2 * s, height = brush->height + 2 * s;
    if (width > INT32_MAX || height > INT32_MAX) return ERR_MEM;
    vlBitMap *bitmap = AllocBitMap(static_cast<int32_t>(width), static_cast<int32_t>(height));
    if (!bitmap) return ERR_MEM;
    // The whole bitmap gets the one colour, without the top byte. Where there is an outline or a
    // shadow to see, its shape comes from the alpha channel alone.
    RectFillBitMap(bitmap, 0, 0, bitmap->width, bitmap->height, colour & 0xFFFFFF);
    ClearBitMap(bitmap, 1);
    vlAlphaChannel *alpha = nullptr;
    // A border around a brush with neither mask nor alpha channel is a plain filled rectangle, so
    // it needs no alpha channel. A shadow gets one in any case.
    if (shadow || brush->alpha || brush->mask) {
        // The colour's top byte is a transparency: 0 draws the shape opaque.
        const int32_t level = 255 - static_cast<int32_t>(colour >> 24);
        alpha = MakeShadowAlpha(brush->alpha, brush->mask, 0, 0, brush->width, brush->height, size, sigma, level,
                                !shadow, size >= 4);
        // No brush owns the bitmap yet, so it has to be freed here. From AddPictureBrush on, that
        // is no longer this function's task.
        if (!alpha) {
            FreeBitMap(bitmap);
            return ERR_MEM;
        }
    }
    return AddPictureBrush(state, &target, isNil, bitmap->width, bitmap->height, MASKCOLOR_NONE, bitmap, nullptr,
                           alpha);
}

}  // namespace

int32_t CmdCreateBorderBrush(vlVmState *state) { return MakeOutlineBrush(state, 0); }
int32_t CmdCreateShadowBrush(vlVmState *state) { return MakeOutlineBrush(state, 1); }

int32_t CmdRGBArrayToBrush(vlVmState *state) {
    CheckArgCount(state, 4, 6);
    int32_t isNil = 0;
    const int32_t id = GetArgNumberOrNil(state, 1, &isNil);
    CheckArgTable(state, 2);
    const int32_t width = GetArgInteger(state, 3), height = GetArgInteger(state, 4);
    // The type decides where the top byte of each colour goes: into a mask, into an alpha channel,
    // or nowhere for any other value, including the default of -1.
    const int32_t type = GetArgIntegerOpt(state, 5, -1);
    const int32_t invert = GetArgIntegerOpt(state, 6, 0);
    if (width <= 0 || height <= 0) return ERR_BADDIMENSIONS;
    vlObjectRef ref = isNil ? AutomaticBrushRef() : vlObjectRef{id, nullptr};
    vlErrorCode e = isNil ? 0 : FreeBrushById(state, &ref, 0);
    if (e != 0) return e;
    vlBrush *brush = nullptr;
    // The brush exists before the first table element is read. Every later failure must therefore
    // delete the record again, or a half-filled brush would stay behind.
    if ((e = NewBrush(&ref, width, height, 0, type == OBJ_MASK, type == OBJ_ALPHACHANNEL, 1, 1, &brush)) != 0)
        return e;
    vlBitMapLock lock;
    if (!LockBitMap(brush->bitmap, &lock)) {
        DeleteBrushRecord(state, &ref);
        return ERR_LOCKBMAP;
    }
    // At most one of the two is set, since the type can match only one of the constants. The loop
    // tests each pointer instead of the type.
    uint8_t *mask = brush->mask ? brush->mask->data : nullptr;
    uint8_t *alpha = brush->alpha ? brush->alpha->data : nullptr;
    // Counts the table elements from 0, row by row without gaps: in a picture 10 wide, the pixel
    // at x 3, y 2 is element 23.
    int64_t k = 0;
    // The break statements leave only the inner loop; the test of e here is what ends the outer
    // one.
    for (int32_t y = 0; y < height && e == 0; y++) {
        for (int32_t x = 0; x < width; x++, k++) {
            VmRawGetIndex(state, 2, static_cast<int32_t>(k));
            if (VmType(state, -1) == VM_TNIL) {
                e = ERR_NOTENOUGHPIXELS;
                // Takes the element off the stack again. Every path through the loop body does
                // this once, so the stack doesn't grow with the number of pixels.
                VmSetTop(state, -2);
                break;
            }
            const double value = GetCallbackNumber(state, -1, &e);
            VmSetTop(state, -2);
            if (e != 0) break;
            const uint32_t argb = static_cast<uint32_t>(VmArgToInt32(value));
            // A bitmap row may hold more pixels than the picture is wide, so the offset uses
            // pixelsPerRow and is computed in 64 bits. The colour is stored in the bitmap's own
            // pixel format.
            lock.pixels[static_cast<int64_t>(y) * lock.pixelsPerRow + x] =
                ConvertColorToPixel(argb & 0xFFFFFF, lock.pixelFormat);
            uint32_t a = argb >> 24;
            // Turns the meaning of the byte round, so that 0 becomes 255 and 255 becomes 0. It
            // applies to the mask too: with invert, a top byte of 0 sets the bit.
            if (invert) a = 255 - a;
            // One bit for each pixel, the leftmost in the highest bit: x 10 goes to byte 1 with
            // 0x80 >> 2 = 0x20. Bits are only set here and never cleared, so the mask has to start
            // out empty.
            if (mask && a != 0) mask[static_cast<int64_t>(y) * brush->mask->bytesPerRow + (x >> 3)] |= 0x80 >> (x & 7);
            if (alpha) alpha[static_cast<int64_t>(y) * brush->alpha->bytesPerRow + x] = static_cast<uint8_t>(a);
        }
    }
    // The lock ends before the record may be deleted, as deleting it takes the bitmap along.
    UnlockBitMap(&lock);
    if (e != 0) {
        DeleteBrushRecord(state, &ref);
        return e;
    }
    return ReturnBrush(state, &ref, isNil);
}

int32_t CmdGrabDesktop(vlVmState *state) {
    CheckArgCount(state, 1, 2);
    int32_t isNil = 0;
    const int32_t id = GetArgNumberOrNil(state, 1, &isNil);
    const int32_t screenWidth = static_cast<int32_t>(QueryAttr(gCurrentDisplay, 14));
    const int32_t screenHeight = static_cast<int32_t>(QueryAttr(gCurrentDisplay, 15));
    // The whole screen is the starting value, which the fields of the table then replace.
    int32_t x = 0, y = 0, width = screenWidth, height = screenHeight;
    if (VmGetTop(state) >= 2) {
        CheckArgTable(state, 2);
        GetTableFieldNumber(state, 2, "x", &x, nullptr);
        GetTableFieldNumber(state, 2, "y", &y, nullptr);
        GetTableFieldNumber(state, 2, "width", &width, nullptr);
        GetTableFieldNumber(state, 2, "height", &height, nullptr);
        if (x < 0 || y < 0) return ERR_WRONGUSAGE;
        // Cuts the area at the screen's edge, with the sum in 64 bits so that it can't overflow.
        // On a screen 1920 wide, x 1800 and width 400 leave 120.
        if (static_cast<int64_t>(x) + width > screenWidth) width = screenWidth - x;
        if (static_cast<int64_t>(y) + height > screenHeight) height = screenHeight - y;
    }
    // Also catches an area that starts beyond the edge: x 2000 on a screen 1920 wide makes the
    // width -80.
    if (width <= 0 || height <= 0) return ERR_WRONGUSAGE;
    vlObjectRef ref = isNil ? AutomaticBrushRef() : vlObjectRef{id, nullptr};
    // The old brush goes only after the area is known to be valid, but before the screen is read;
    // a failed grab leaves the id without a brush.
    const vlErrorCode e = isNil ? 0 : FreeBrushById(state, &ref, 0);
    if (e != 0) return e;
    vlBitMap *bitmap = GrabScreenArea(x, y, width, height);
    if (!bitmap) return ERR_MEM;
    return AddPictureBrush(state, &ref, isNil, width, height, MASKCOLOR_NONE, bitmap, nullptr, nullptr);
}

int32_t CmdReplaceColors(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    CheckArgTable(state, 2);
    // This command calls FindBrush itself and so has to make the output-target check that
    // FindBrushToModify otherwise makes.
    if (IsSelectedOutputBrush(&ref)) return ERR_MODIFYABR;
    // The pairs {old, new} up to a Nil or -1 old colour.
    int32_t pairs = 0;
    // The first of two passes: it checks the types and counts the pairs before the brush is looked
    // up. The second pass can then read the same elements without checks.
    for (;; pairs++) {
        VmRawGetIndex(state, 2, 2 * pairs);
        // Type and value are both fetched before the pop, because the element is off the stack
        // when they are tested.
        const int32_t oldType = VmType(state, -1);
        const double old = VmToNumber(state, -1);
        VmSetTop(state, -2);
        if (oldType == VM_TNIL) break;
        if (oldType != VM_TNUMBER) return ERR_NUMCALLBACK;
        // The list {0xFF0000, 0x00FF00, -1} ends here with pairs at 1. Only an old colour can end
        // it; a -1 in the place of a new colour is taken as a colour.
        if (VmArgToInt32(old) == -1) break;
        VmRawGetIndex(state, 2, 2 * pairs + 1);
        const int32_t newType = VmType(state, -1);
        VmSetTop(state, -2);
        // An old colour without its new one is an error, not the end of the list.
        if (newType == VM_TNIL) return ERR_WRONGUSAGE;
        if (newType != VM_TNUMBER) return ERR_NUMCALLBACK;
    }
    // Nothing to replace counts as success, and the brush is not even looked up.
    if (pairs == 0) return 0;
    vlBrush *brush = nullptr;
    vlErrorCode e = FindBrush(state, &ref, &brush, FINDBRUSH_MODIFY | FINDBRUSH_NOVECTOR);
    if (e != 0) return e;
    vlBitMapLock lock;
    // The lock comes before the table is filled, because the colours are converted to the pixel
    // format that the lock reports.
    if (!LockBitMap(brush->bitmap, &lock)) return ERR_LOCKBMAP;
    // One entry more than the pairs need, for the end mark: 3 pairs take 7 entries, or 28 bytes.
    auto *table = static_cast<uint32_t *>(AllocMemory(static_cast<int32_t>((2 * pairs + 1) * sizeof(uint32_t)), 0));
    if (!table) {
        UnlockBitMap(&lock);
        return ERR_MEM;
    }
    for (int32_t i = 0; i < 2 * pairs; i++) {
        VmRawGetIndex(state, 2, i);
        table[i] = ConvertColorToPixel(static_cast<uint32_t>(VmArgToInt32(VmToNumber(state, -1))) & 0xFFFFFF,
                                       lock.pixelFormat);
        VmSetTop(state, -2);
    }
    // The table is passed on without a length, so this mark closes the list behind the last pair.
    table[2 * pairs] = 0xFFFFFFFFu;
    if (lock.bytesPerPixel == 4)
        ReplaceColorsInPixels(brush->width, brush->height, table, lock.pixels, lock.pixelsPerRow,
                              ColorCompareMask(lock.pixelFormat));
    FreeMemory(table);
    UnlockBitMap(&lock);
    return 0;
}

namespace {

// The picture of ConvertToBrush's source.
struct vlSourcePicture {
    // The three pictures are borrowed from the source object and must be neither freed nor
    // changed. ConvertObject copies them before it makes a brush.
    const vlBitMap *bitmap;
    const vlMask *mask;
    const vlAlphaChannel *alpha;
    int32_t width, height;
    int32_t maskColor;
    int32_t x, y;  // the part of the picture (layers of parts)
};

// Looks the source up by its type and fills *out only on success. The bitmap may still come back
// null, which ConvertObject tests before it copies.
vlErrorCode FindSourcePicture(vlVmState *state, int32_t type, const vlObjectRef *ref, int32_t frame,
                              vlSourcePicture *out) {
    switch (type) {
    case OBJ_BGPIC: {
        vlBGPic *p = nullptr;
        const vlErrorCode e = FindBGPic(state, ref, &p, 0);
        if (e != 0) return e;
        *out = {p->scaledBitMap, p->scaledMask, p->scaledAlpha, p->width, p->height, p->transparentColor, 0, 0};
        return 0;
    }
    case OBJ_BRUSH: {
        vlBrush *b = nullptr;
        const vlErrorCode e = FindBrush(state, ref, &b, 0);
        if (e != 0) return e;
        *out = {b->bitmap, b->mask, b->alpha, b->width, b->height, b->maskColor, 0, 0};
        return 0;
    }
    case OBJ_TEXTOBJECT: {
        vlObjectPicture p{};
        const vlErrorCode e = FindTextObjectPicture(state, ref, &p);
        if (e != 0) return e;
        *out = {p.bitmap, p.mask, p.alpha, p.width, p.height, 0, 0, 0};
        return 0;
    }
    case OBJ_SPRITE: {
        // A frame of a sprite (1-based).
        vlSprite *s = nullptr;
        const vlErrorCode e = FindSprite(ref, &s, 0);
        if (e != 0) return e;
        vlBitMap *bitmap = nullptr;
        vlMask *mask = nullptr;
        vlAlphaChannel *alpha = nullptr;
        // The range is tested first, so GetSpriteFrame sees valid indexes only: with 4 frames, 1
        // to 4 are accepted and passed on as 0 to 3.
        if (frame < 1 || frame > s->frameCount || !GetSpriteFrame(s, frame - 1, &bitmap, &mask, &alpha) || !bitmap)
            return ERR_ANIMFRAME;
        *out = {bitmap, mask, alpha, s->width, s->height, s->transparentColour, 0, 0};
        return 0;
    }
    case OBJ_LAYER: {
        // For a layer, ref->id is the result of GetLayerArg in ConvertObject and not an object's
        // id.
        vlLayer *l = GetLayerByIndex(gCurrentOutputTarget, ref->id);
        if (!l) return ERR_LAYERRANGE;
        vlLayerContent *c = l->transformed;
        vlBitMap *b = nullptr;
        vlMask *m = nullptr;
        vlAlphaChannel *a = nullptr;
        int32_t w = 0, h = 0;
        const vlErrorCode e = GetLayerPicture(state, l, c, 1, 1, -1, &b, &m, &a, &w, &h);
        if (e != 0) return e;
        // The part's offset applies only to a picture that is neither the content's filtered one
        // nor its own; those two are read from 0, 0.
        const bool part = (l->type == OBJ_BRUSHPART || l->type == OBJ_BGPICPART) && b != c->filtered.bitmap &&
                          b != c->picture.bitmap;
        *out = {b, m, a, c->drawnWidth, c->drawnHeight, m ? 0x123456 : -1, part ? c->partX : 0, part ? c->partY : 0};
        return 0;
    }
    default: return ERR_WRONGUSAGE;
    }
}

// ConvertToBrush(type, source, newid) and GetBrushLink(newid, type, source).
int32_t ConvertObject(vlVmState *state, int32_t typeIndex, int32_t sourceIndex, int32_t idIndex) {
    // The argument positions come in as parameters, so two commands with their arguments in a
    // different order share this code. The optional frame is argument 4 for both.
    CheckArgCount(state, 3, 4);
    const int32_t type = GetArgInteger(state, typeIndex);
    vlObjectRef source{0, nullptr};
    if (type == OBJ_LAYER) {
        // A layer of the current output target by number or name.
        if (!gCurrentDisplay || !gCurrentDisplay->layersOn) return ERR_NOLAYERS;
        source.id = GetLayerArg(state, sourceIndex, gCurrentOutputTarget);
    } else {
        source = GetArgObjectRef(state, sourceIndex);
    }
    int32_t isNil = 0;
    const int32_t id = GetArgNumberOrNil(state, idIndex, &isNil);
    const int32_t frame = GetArgIntegerOpt(state, 4, 1);
    vlObjectRef target = isNil ? AutomaticBrushRef() : vlObjectRef{id, nullptr};
    // Only a brush source can clash with the new id. Sprite 1 may become brush 1, as the two are
    // looked up in separate places.
    if (type == OBJ_BRUSH && !isNil && SameRef(source, target)) return ERR_WRONGUSAGE;
    vlErrorCode e = isNil ? 0 : FreeBrushById(state, &target, 0);
    if (e != 0) return e;
    vlSourcePicture picture{};
    vlBitMap *bitmap = nullptr;
    vlMask *mask = nullptr;
    vlAlphaChannel *alpha = nullptr;
    if (type == OBJ_ANIM) {
        // A frame of an anim (1-based): the anim library's pictures, copied
        // unless they already are the caller's.
        int32_t owned = 0;
        if ((e = GetAnimFramePictures(state, &source, frame - 1, 0, &bitmap, &mask, &alpha, &picture.width,
                                      &picture.height, &owned)) != 0)
            return e;
        picture.maskColor = MASKCOLOR_NONE;
        // Pictures that are not the caller's move into picture, and the three locals go back to
        // null. That makes the copy below run and keeps the anim's own pictures out of the new
        // brush.
        if (!owned) {
            picture = {bitmap, mask, alpha, picture.width, picture.height, MASKCOLOR_NONE, 0, 0};
            bitmap = nullptr;
            mask = nullptr;
            alpha = nullptr;
        }
    } else if ((e = FindSourcePicture(state, type, &source, frame, &picture)) != 0) {
        return e;
    }
    // A bitmap that is set here is already owned and goes into the brush directly. Null means that
    // picture holds only borrowed pointers, which have to be copied.
    if (!bitmap) {
        if (!picture.bitmap) return ERR_WRONGUSAGE;
        // Copies just the wanted area, so a layer that shows a part gives a brush of that part and
        // not of the whole picture.
        if ((e = CopyBitMapRegion(picture.bitmap, picture.mask, picture.alpha, picture.x, picture.y, picture.width,
                                  picture.height, 0, &bitmap, &mask, &alpha)) != 0)
            return e;
    }
    return AddPictureBrush(state, &target, isNil, picture.width, picture.height, picture.maskColor, bitmap, mask,
                           alpha);
}

}  // namespace

int32_t CmdConvertToBrush(vlVmState *state) { return ConvertObject(state, 1, 2, 3); }
int32_t CmdGetBrushLink(vlVmState *state) { return ConvertObject(state, 2, 3, 1); }
