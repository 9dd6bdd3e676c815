/*
 * Keeps the list of brushes and carries out their whole life: lookup by id pair, creation,
 * copying, replacing of pictures and freeing. A record owns its bitmap, mask, alpha channel and
 * object data, while its raw source is reference counted and can be shared with copies. Freeing a
 * brush that layers still show only turns it into a released record, which PurgeReleasedBrushes
 * removes once no layer shows it. FindBrush with FINDBRUSH_MODIFY guards changes by refusing
 * locked brushes and giving the layers their own copy first. Preloaded brushes stay without a
 * bitmap until MakePendingBrushBitMaps converts their source.
 */
#include "display/brush/brush_record.h"

#include <cstring>

#include "display/bgpic/bgpic_record.h"
#include "display/display_list.h"
#include "display/render/display_object.h"
#include "display/render/shared_objects.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/ops/image_frame.h"
#include "imaging/plane_blits.h"
#include "imaging/plane_ops.h"
#include "imaging/raw_image.h"
#include "libs/library_objects.h"
#include "platform/linux/memory.h"
#include "runtime/core/errors.h"
#include "runtime/core/object_data.h"

vlBrush *gBrushList = nullptr;

namespace {

// The cast relies on the header being the first member of vlBrush, so a pointer to a brush is also
// a pointer to its header.
vlObjectHeader **ListHead() { return reinterpret_cast<vlObjectHeader **>(&gBrushList); }

// The first record with the id pair, released ones passed over unless asked for.
vlBrush *FindBrushRecord(const vlObjectRef *ref, bool includeReleased) {
    // Both halves must match: brush 5 is the pair (5, null), so a record with a handle never
    // answers to a plain number.
    for (vlBrush *b = gBrushList; b; b = NextBrush(b))
        if (b->header.id == ref->id && b->header.handle == ref->handle && (includeReleased || !b->freed)) return b;
    return nullptr;
}

void FreeBrushRecord(vlVmState *state, vlBrush *brush) {
    // Unlinking comes first, while the header's list links are still valid.
    UnlinkObject(ListHead(), &brush->header);
    FreeBrushData(state, brush);
    FreeMemory(brush);
}

// Turns a brush into a released record: unreachable by the script.
void MarkReleased(vlBrush *brush) {
    // The record's own address makes the pair unique among released records and leaves the old
    // number available for a new brush.
    brush->header.id = 0;
    brush->header.handle = brush;
    brush->freed = 1;
}

}  // namespace

vlErrorCode BrushNotFound(const vlObjectRef *ref) {
    // Only a numeric id is stored as the error's number; a handle has none to show.
    if (ref->handle) return ERR_FINDARRAY;
    SetErrorArgNumber(ref->id);
    return ERR_FINDBRUSH;
}

int32_t IsSelectedOutputBrush(const vlObjectRef *ref) {
    const vlDisplay *d = gCurrentDisplay;
    if (!d || !gCurrentOutputTarget) return 0;
    if (d->outputKind != OUTPUT_BRUSH && d->outputKind != OUTPUT_MASK && d->outputKind != OUTPUT_ALPHACHANNEL) return 0;
    const vlBGPic *t = gCurrentOutputTarget;
    // The type is compared as well, since a target of another type may have the same id as a
    // brush.
    return t->targetType == OBJ_BRUSH && t->header.id == ref->id && t->header.handle == ref->handle;
}

vlErrorCode FindBrush(vlVmState *state, const vlObjectRef *ref, vlBrush **out, int32_t flags) {
    *out = nullptr;
    // The checks run in a fixed order: existence, kind, hardware, lock, and only then the copy for
    // the layers. A refused brush therefore causes no copy, and *out stays null on every error.
    vlBrush *b = FindBrushRecord(ref, (flags & FINDBRUSH_RELEASED) != 0);
    if (!b) return BrushNotFound(ref);
    if ((flags & FINDBRUSH_NOVECTOR) && b->kind == BRUSHKIND_VECTOR) return ERR_BRUSHTYPE;
    if (!(flags & FINDBRUSH_HARDWARE) && b->hardware) return ERR_HWBRUSH;
    if (flags & FINDBRUSH_MODIFY) {
        if (b->locked) return ERR_LOCKEDOBJ;
        if (!(flags & FINDBRUSH_NOUNSHARE)) {
            const vlObjectRef id = BrushRef(b);
            void *copy = nullptr;
            const int32_t e = UnshareLinkedObject(state, OBJ_BRUSH, &id, CopyBrushForLayers, b, &copy);
            if (e != 0) return e;
            // The copy belongs to the layers alone. Marking it freed hides it from normal lookups
            // and lets PurgeReleasedBrushes remove it when no layer shows it.
            if (copy) static_cast<vlBrush *>(copy)->freed = 1;
        }
    }
    *out = b;
    return 0;
}

vlErrorCode AddBrush(vlObjectRef *ref, int32_t kind, int32_t width, int32_t height, int32_t sourceRowLength,
                     int32_t transformed, vlRawImage *source, vlBitMap *bitmap, int32_t maskColor, vlMask *mask,
                     vlAlphaChannel *alpha, vlBrush **out) {
    // Must be read before ref->handle is overwritten: any non-null handle, such as the marker from
    // AutomaticBrushRef, means automatic.
    const int32_t automatic = ref->handle != nullptr;
    auto *b = static_cast<vlBrush *>(NewLibraryObject(ListHead(), sizeof(vlBrush), OBJ_BRUSH, ref->id, automatic));
    // This is the only failure, and it comes before any picture is stored, which is why callers
    // can free what they passed after an error.
    if (!b) return ERR_MEM;
    if (automatic) ref->handle = b;
    b->kind = kind;
    b->width = width;
    b->height = height;
    b->sourceRowLength = sourceRowLength;
    b->transformed = transformed;
    b->source = source;
    b->bitmap = bitmap;
    b->maskColor = maskColor;
    b->mask = mask;
    b->alpha = alpha;
    if (out) *out = b;
    return 0;
}

vlErrorCode NewBrush(vlObjectRef *ref, int32_t width, int32_t height, int32_t colour, int32_t withMask,
                     int32_t withAlpha, int32_t clear, int32_t noFill, vlBrush **out) {
    vlBitMap *bitmap = AllocBitMap(width, height);
    vlMask *mask = nullptr;
    vlAlphaChannel *alpha = nullptr;
    // Each step runs only if the ones before it succeeded, so a failure falls through to the
    // shared cleanup at the end.
    bool ok = bitmap != nullptr;
    if (ok && withMask) {
        mask = AllocMask(bitmap, width, height, 1);
        ok = mask != nullptr;
        if (ok && !clear) FillMaskRect(mask, 0, 0, width, height, MASKVISIBLE);
    }
    if (ok && withAlpha) {
        alpha = AllocAlphaChannel(width, height, 1);
        ok = alpha != nullptr;
        if (ok && !clear) FillAlphaChannelRect(alpha, 0, 0, width, height, 255);
    }
    if (ok) {
        // The top byte is masked off: 0x80FF0000 fills with 0xFF0000. Transparency comes from the
        // mask or alpha channel instead.
        if (!noFill) RectFillBitMap(bitmap, 0, 0, width, height, static_cast<uint32_t>(colour) & 0xFFFFFF);
        ClearBitMap(bitmap, 1);
        if (AddBrush(ref, BRUSHKIND_BITMAP, width, height, width, 0, nullptr, bitmap,
                     withMask ? MASKCOLOR_REQUESTED : MASKCOLOR_NONE, mask, alpha, out) == 0)
            return 0;
    }
    // Also reached when AddBrush fails, because the pictures then still belong to this function.
    if (bitmap) FreeBitMap(bitmap);
    FreeMask(mask);
    FreeAlphaChannel(alpha);
    return ERR_MEM;
}

void FreeBrushData(vlVmState *state, vlBrush *brush) {
    // Each pointer is cleared after its release, so a record that outlives this call holds no
    // stale pictures.
    ReleaseRawImage(brush->source);
    brush->source = nullptr;
    if (brush->bitmap) FreeBitMap(brush->bitmap);
    brush->bitmap = nullptr;
    FreeMask(brush->mask);
    brush->mask = nullptr;
    FreeAlphaChannel(brush->alpha);
    brush->alpha = nullptr;
    FreeObjectDataList(state, &brush->header.objectData);
}

vlErrorCode DeleteBrushRecord(vlVmState *state, const vlObjectRef *ref) {
    // Unlike FreeBrushById, this looks at neither the lock count nor the layers; the record goes
    // at once.
    vlBrush *b = FindBrushRecord(ref, true);
    if (!b) return BrushNotFound(ref);
    FreeBrushRecord(state, b);
    return 0;
}

vlErrorCode FreeBrushById(vlVmState *state, const vlObjectRef *ref, int32_t reportMissing) {
    if (IsSelectedOutputBrush(ref)) return ERR_MODIFYABR;
    // Released records are left out, so freeing the same brush twice counts as a missing brush the
    // second time.
    vlBrush *b = FindBrushRecord(ref, false);
    if (!b) return reportMissing ? BrushNotFound(ref) : 0;
    if (b->locked) return ERR_LOCKEDOBJ;
    // A non-zero result means layers still show the brush, so its pictures must live on in a
    // released record.
    if (ReleaseLayerLinks(OBJ_BRUSH, b, b) != 0) MarkReleased(b);
    else FreeBrushRecord(state, b);
    return 0;
}

vlErrorCode PurgeReleasedBrushes(vlVmState *state) {
    vlBrush *b = gBrushList;
    while (b) {
        // The successor is read first because the record may be freed in this pass.
        vlBrush *next = NextBrush(b);
        if (b->freed) {
            const vlObjectRef id = BrushRef(b);
            if (!IsShownByLayer(OBJ_BRUSH, &id, nullptr)) FreeBrushRecord(state, b);
        }
        b = next;
    }
    return 0;
}

// Each pass unlinks the current head, which moves gBrushList on until it is null. Locks and layers
// are not consulted.
void FreeAllBrushes(vlVmState *state) {
    while (gBrushList) FreeBrushRecord(state, gBrushList);
    FreeRenderScratch();
}

vlErrorCode CropARGB(uint32_t *pixels, vlAlphaChannel *alpha, int32_t x, int32_t y, int32_t width, int32_t height,
                     int32_t fullWidth, int32_t fullHeight, uint32_t **outPixels, vlAlphaChannel **outAlpha) {
    *outPixels = pixels;
    if (outAlpha) *outAlpha = alpha;
    // For the whole picture the outputs are the inputs themselves, so a caller must compare
    // pointers before it frees anything.
    if (x == 0 && y == 0 && width == fullWidth && height == fullHeight) return 0;
    uint32_t *copy = AllocPictureBuffer(width, height, 0);
    if (!copy) return ERR_MEM;
    // The rectangle must lie within the picture, as nothing is clipped here. With x = 2, y = 1 and
    // fullWidth = 10, the first copied row starts at pixel 12.
    for (int32_t row = 0; row < height; row++)
        std::memcpy(copy + static_cast<int64_t>(row) * width,
                    pixels + static_cast<int64_t>(y + row) * fullWidth + x, static_cast<size_t>(width) * 4);
    vlAlphaChannel *alphaCopy = nullptr;
    if (alpha) {
        alphaCopy = AllocAlphaChannel(width, height, 1);
        if (!alphaCopy) {
            FreeMemory(copy);
            return ERR_MEM;
        }
        vlAlphaPlaneJob job = {AlphaDataOf(alpha), x, y, AlphaDataOf(alphaCopy), 0, 0, width, height,
                               AlphaRowOf(alpha), AlphaRowOf(alphaCopy), VL_APLANE_COPY, 255};
        BltAlphaPlane(&job);
    }
    *outPixels = copy;
    if (outAlpha) *outAlpha = alphaCopy;
    return 0;
}

vlErrorCode MakePendingBrushBitMaps(int32_t noHardware) {
    (void)noHardware;  // no video-memory bitmaps on this platform
    for (vlBrush *b = gBrushList; b; b = NextBrush(b)) {
        // Pending means a source but no bitmap. Brushes already converted are skipped, so a call
        // after an error carries on with the remaining ones.
        if (b->bitmap || !b->source) continue;
        uint32_t *pixels = nullptr;
        vlAlphaChannel *alpha = nullptr;
        vlErrorCode e = CropARGB(GetRawImagePixels(b->source), b->alpha, b->cropX, b->cropY, b->cropWidth,
                                 b->cropHeight, b->sourceRowLength, b->height, &pixels, &alpha);
        // (A pending brush's width and height are the whole picture's.)
        if (e != 0) return e;
        // Tells a temporary crop from the source's own pixels. Only the crop is freed below, and
        // its rows are cropWidth long: a 40 pixel wide part of a 100 pixel wide picture has rows
        // of 40, not 100.
        const bool copied = pixels != GetRawImagePixels(b->source);
        const int32_t rowLength = copied ? b->cropWidth : b->sourceRowLength;
        vlBitMap *bitmap = nullptr;
        vlMask *mask = nullptr;
        e = BitMapFromARGB(pixels, b->maskColor, b->cropWidth, b->cropHeight, rowLength, nullptr, &bitmap,
                           b->maskColor != MASKCOLOR_NONE ? &mask : nullptr);
        if (copied) FreeMemory(pixels);
        if (e != 0) {
            // The brush has not been changed yet, so dropping the cropped alpha channel leaves it
            // pending as before.
            if (alpha != b->alpha) FreeAlphaChannel(alpha);
            return e;
        }
        // The full-size alpha channel gives way to the cropped one so that it matches the new
        // bitmap.
        if (alpha != b->alpha) {
            FreeAlphaChannel(b->alpha);
            b->alpha = alpha;
        }
        b->bitmap = bitmap;
        b->mask = mask;
        // From here the size is that of the kept part. It must not change earlier, since CropARGB
        // needs the full height.
        b->width = b->cropWidth;
        b->height = b->cropHeight;
        b->sourceRowLength = rowLength;
        b->hardware = 0;
        // A vector brush keeps its source to render it again.
        if (b->kind != BRUSHKIND_VECTOR) {
            ReleaseRawImage(b->source);
            b->source = nullptr;
        }
    }
    return 0;
}

vlErrorCode CopyBrushRecord(vlVmState *state, const vlBrush *brush, vlObjectRef *ref, int32_t videoMemory,
                            vlBrush **out) {
    (void)videoMemory;  // no video-memory bitmaps on this platform
    vlBitMap *bitmap = nullptr;
    vlMask *mask = nullptr;
    vlAlphaChannel *alpha = nullptr;
    vlErrorCode e = CopyBitMapRegion(brush->bitmap, brush->mask, brush->alpha, 0, 0, brush->width, brush->height, 0,
                                     &bitmap, &mask, &alpha);
    vlObjectData *data = nullptr;
    // Object data is copied before the record exists, so an error up to this point needs no
    // unlinking from gBrushList.
    if (e == 0) e = CopyObjectDataList(state, brush->header.objectData, &data);
    vlBrush *copy = nullptr;
    if (e == 0)
        e = AddBrush(ref, brush->kind, brush->width, brush->height, brush->width, brush->transformed, brush->source,
                     bitmap, brush->maskColor, mask, alpha, &copy);
    if (e != 0) {
        if (bitmap) FreeBitMap(bitmap);
        FreeMask(mask);
        FreeAlphaChannel(alpha);
        FreeObjectDataList(state, &data);
        return e;
    }
    // The new record shares the original's source. The extra reference is taken only after
    // AddBrush succeeded, so the error path above has none to give back.
    if (copy->source) RetainRawImage(copy->source);
    copy->header.objectData = data;
    // AddBrush was given the width as row length, which suits a finished bitmap; a pending copy
    // needs the source's own row length and crop rectangle.
    if (!bitmap) {
        // A brush loaded before the first display: the copy waits for its
        // bitmap like the original.
        copy->sourceRowLength = brush->sourceRowLength;
        copy->cropX = brush->cropX;
        copy->cropY = brush->cropY;
        copy->cropWidth = brush->cropWidth;
        copy->cropHeight = brush->cropHeight;
    }
    if (out) *out = copy;
    return 0;
}

// Has the callback form that UnshareLinkedObject is given in FindBrush. On an error *copy is null
// and the error code is returned.
int32_t CopyBrushForLayers(vlVmState *state, void *brush, void **copy) {
    vlObjectRef ref = AutomaticBrushRef();
    vlBrush *made = nullptr;
    const vlErrorCode e = CopyBrushRecord(state, static_cast<vlBrush *>(brush), &ref, 0, &made);
    *copy = made;
    return e;
}

int32_t GetBrushBitMaps(void *, const vlObjectRef *ref, vlBitMap **bitmap, vlMask **mask, vlAlphaChannel **alpha,
                        int32_t *width, int32_t *height) {
    // The pointers handed out still belong to the brush, and callers must not free them. When 0 is
    // returned the outputs are left untouched.
    vlBrush *b = FindBrushRecord(ref, false);
    if (!b) {
        if (!ref->handle) SetErrorArgNumber(ref->id);
        return 0;
    }
    if (b->hardware || b->kind == BRUSHKIND_VECTOR) return 0;
    if (bitmap) *bitmap = b->bitmap;
    if (mask) *mask = b->mask;
    if (alpha) *alpha = b->alpha;
    if (width) *width = b->width;
    if (height) *height = b->height;
    return 1;
}

void ReplaceBrushPictures(vlBrush *brush, vlBitMap *bitmap, vlMask *mask, vlAlphaChannel *alpha, int32_t width,
                          int32_t height) {
    // A picture passed back in unchanged is kept, so a caller can replace just one of the three. A
    // null mask or alpha removes the old one, and the brush owns whatever is passed. The mask
    // colour and source row length stay as they were.
    if (brush->bitmap && brush->bitmap != bitmap) FreeBitMap(brush->bitmap);
    if (brush->mask != mask) FreeMask(brush->mask);
    if (brush->alpha != alpha) FreeAlphaChannel(brush->alpha);
    brush->bitmap = bitmap;
    brush->mask = mask;
    brush->alpha = alpha;
    brush->width = width;
    brush->height = height;
}
