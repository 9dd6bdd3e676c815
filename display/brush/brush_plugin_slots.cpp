/*
 * Lets plug-ins lock a brush's planes, read its pixels as ARGB words and make new brushes. The
 * plug-in's reference is first turned into an id pair, which the brush library then looks up. A
 * successful lock raises the brush's lock count and returns a small host record, and
 * HostUnlockBrush must get that record back to lower the count and free it. Creation gathers
 * bitmap, mask, alpha channel and callback source separately, then hands them to AddBrush in one
 * step, so an error before or in that step leaves them to be freed here.
 */
#include "display/brush/brush_plugin_slots.h"

#include "display/brush/brush_record.h"
#include "display/graphics/image_savers.h"
#include "imaging/bitmap.h"
#include "imaging/plane_blits.h"
#include "imaging/raw_image.h"
#include "platform/linux/memory.h"

namespace {

vlObjectRef Ref(const vlPluginObjectRef *brush) {
    return vlObjectRef{static_cast<int32_t>(brush->id), brush->handle};
}

// What a plug-in's lock holds: the brush it raised the lock count of.
struct vlPluginBrushLock {
    // The id pair is kept, not the record's address, so the unlock searches the list again instead
    // of following a pointer that may have gone stale.
    vlObjectRef ref;
};

}  // namespace

vlPluginWord HostLockBrush(const vlPluginObjectRef *brush, vlPluginWord, vlBrushLockInfo *out) {
    const vlObjectRef ref = Ref(brush);
    vlBitMap *bitmap = nullptr;
    vlMask *mask = nullptr;
    vlAlphaChannel *alpha = nullptr;
    int32_t width = 0, height = 0;
    // A preloaded brush that still waits for the first display is found but has no bitmap, hence
    // the second test.
    if (!GetBrushBitMaps(nullptr, &ref, &bitmap, &mask, &alpha, &width, &height) || !bitmap) return 0;
    vlBitMapLock lock;
    if (!LockBitMap(bitmap, &lock)) return 0;
    *out = vlBrushLockInfo{lock.pixels,
                           static_cast<vlPluginWord>(lock.pixelsPerRow),
                           alpha ? alpha->data : nullptr,
                           static_cast<vlPluginWord>(alpha ? alpha->bytesPerRow : 0),
                           mask ? mask->data : nullptr,
                           static_cast<vlPluginWord>(mask ? mask->bytesPerRow : 0),
                           static_cast<vlPluginWord>(lock.pixelFormat),
                           static_cast<vlPluginWord>(lock.bytesPerPixel),
                           static_cast<vlPluginWord>(width),
                           static_cast<vlPluginWord>(height)};
    UnlockBitMap(&lock);
    // The brush stays locked (FreeBrush and changes give ERR_LOCKEDOBJ)
    // while the plug-in writes into its planes.
    vlBrush *record = nullptr;
    auto *held = static_cast<vlPluginBrushLock *>(AllocMemory(sizeof(vlPluginBrushLock), 1));
    // Without FINDBRUSH_MODIFY an already locked brush is accepted, so locks nest: two locks bring
    // the count to 2 and need two unlocks.
    if (!held || FindBrush(nullptr, &ref, &record, FINDBRUSH_HARDWARE) != 0) {
        FreeMemory(held);
        return 0;
    }
    held->ref = ref;
    record->locked++;
    return reinterpret_cast<vlPluginWord>(held);
}

void HostUnlockBrush(vlPluginWord lock) {
    auto *held = reinterpret_cast<vlPluginBrushLock *>(lock);
    if (!held) return;
    vlBrush *record = nullptr;
    // A brush that is no longer in the list is passed over, and the count never drops below zero.
    // The handle record is freed either way.
    if (FindBrush(nullptr, &held->ref, &record, FINDBRUSH_RELEASED | FINDBRUSH_HARDWARE) == 0 && record->locked > 0)
        record->locked--;
    FreeMemory(held);
}

uint32_t *HostGetBrushARGB(const vlPluginObjectRef *brush, const vlPluginTag *tags) {
    const vlObjectRef ref = Ref(brush);
    vlBitMap *bitmap = nullptr;
    vlMask *mask = nullptr;
    vlAlphaChannel *alpha = nullptr;
    int32_t width = 0, height = 0;
    if (!GetBrushBitMaps(nullptr, &ref, &bitmap, &mask, &alpha, &width, &height) || !bitmap) return nullptr;
    uint32_t *pixels = BitMapToARGBArray(bitmap, width, height, mask, alpha, 0, 1);
    if (!pixels) return nullptr;
    // The list ends at tag 0. Entries with a null value pointer or another tag number are skipped.
    for (const vlPluginTag *t = tags; t && t->tag != 0; t++) {
        auto *value = reinterpret_cast<int32_t *>(t->value);
        if (!value) continue;
        if (t->tag == 1) *value = width;
        else if (t->tag == 2) *value = height;
        else if (t->tag == 3) *value = !mask && !alpha ? 1 : 0;
    }
    return pixels;
}

void HostFreeARGB(uint32_t *pixels) { FreeMemory(pixels); }

int32_t HostCreateBrush(vlVmState *state, vlPluginObjectRef *brush, int32_t width, int32_t height,
                        const vlPluginBrushSource *source) {
    // Any non-null handle on entry only asks for an automatic one; its value is not used and is
    // overwritten on success.
    vlObjectRef ref = brush->handle ? AutomaticBrushRef() : vlObjectRef{static_cast<int32_t>(brush->id), nullptr};
    if (!brush->handle) {
        // The old brush goes before the size is checked, so a later error leaves the id without a
        // brush. A locked or selected output brush stops the call here.
        const vlErrorCode e = FreeBrushById(state, &ref, 0);
        if (e != 0) return e;
    }
    if (width <= 0 || height <= 0) return ERR_BADDIMENSIONS;
    // Without a source record the flags are 0, so the later flag tests also guard each read
    // through source.
    const vlPluginWord flags = source ? source->flags : 0;
    vlBitMap *bitmap = nullptr;
    vlMask *mask = nullptr;
    vlAlphaChannel *alpha = nullptr;
    vlRawImage *raw = nullptr;
    const int32_t transparent = (flags & 2) ? static_cast<int32_t>(source->transparentColor) : -1;
    vlErrorCode e = 0;
    if (source && source->pixels) {
        const int32_t rowLength = static_cast<int32_t>(source->pixelsPerRow);
        e = BitMapFromARGB(source->pixels, transparent, width, height, rowLength, nullptr, &bitmap,
                           transparent != -1 ? &mask : nullptr);
        if (e == 0 && (flags & 1)) {
            alpha = AllocAlphaChannel(width, height, 0);
            if (!alpha) e = ERR_MEM;
            // Rows are pixelsPerRow apart in the source: with 10 per row, pixel (2, 1) is word 12,
            // and 0x80FF0000 there gives alpha 0x80.
            for (int32_t y = 0; alpha && y < height; y++)
                for (int32_t x = 0; x < width; x++)
                    alpha->data[static_cast<int64_t>(y) * alpha->bytesPerRow + x] =
                        static_cast<uint8_t>(source->pixels[static_cast<int64_t>(y) * rowLength + x] >> 24);
        }
    } else {
        bitmap = AllocBitMap(width, height);
        if (!bitmap) e = ERR_MEM;
    }
    if (e == 0 && (flags & 4)) {
        raw = NewRawImageFromCallbacks(source->callbacks[0], reinterpret_cast<vlRawImageGetPixels>(source->callbacks[1]),
                                       reinterpret_cast<vlRawImageFree>(source->callbacks[2]),
                                       reinterpret_cast<vlRawImageTransform>(source->callbacks[3]), 0);
        if (!raw) e = ERR_MEM;
    }
    vlBrush *made = nullptr;
    // The presence of callbacks alone decides the kind; a vector brush made this way still carries
    // a bitmap.
    if (e == 0)
        e = AddBrush(&ref, raw ? BRUSHKIND_VECTOR : BRUSHKIND_BITMAP, width, height, width, 0, raw, bitmap,
                     transparent, mask, alpha, &made);
    if (e != 0) {
        if (bitmap) FreeBitMap(bitmap);
        FreeMask(mask);
        FreeAlphaChannel(alpha);
        ReleaseRawImage(raw);
        return e;
    }
    brush->id = made->header.id;
    brush->handle = made->header.handle;
    return 0;
}
