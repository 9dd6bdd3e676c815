/*
 * Anim records live in one linked list, and the functions here create, find, copy and free them.
 * Code that needs an anim looks it up with FindAnim, which refuses changes to locked anims and
 * separates layers from the anim before a change, and then reads pictures and delays from the
 * record. In-memory anims serve frames from their arrays, while disk-based ones decode them
 * through their open file at each request. Freeing an anim that layers still show only hides it,
 * and FreeHiddenAnims collects it once no layer shows it.
 */
#include "media/anim/anim_record.h"

#include <cstring>

#include "imaging/bitmap.h"
#include "imaging/kernels/pixel_utils.h"
#include "imaging/ops/geometry.h"
#include "imaging/ops/image_frame.h"
#include "libs/library_objects.h"
#include "media/anim/anim_file.h"
#include "media/anim/anim_links.h"
#include "media/anim/anim_stream.h"
#include "platform/linux/memory.h"
#include "runtime/core/errors.h"
#include "runtime/core/object_data.h"

vlObjectHeader *gAnimList = nullptr;

namespace {

vlAnim *First() { return reinterpret_cast<vlAnim *>(gAnimList); }
vlAnim *Next(vlAnim *a) { return reinterpret_cast<vlAnim *>(a->header.next); }

// The first record with the reference's id and handle.
vlAnim *Lookup(const vlObjectRef *ref, bool hiddenToo) {
    // Both parts must match: an anim with an automatic id is found under id 0 and its own address,
    // a numbered one under its number and a NULL handle.
    for (vlAnim *a = First(); a != nullptr; a = Next(a))
        if (a->header.id == ref->id && a->header.handle == ref->handle && (hiddenToo || !a->hidden))
            return a;
    return nullptr;
}

vlErrorCode NotFound(const vlObjectRef *ref) {
    if (ref->handle != nullptr) return ERR_FINDARRAY;
    SetErrorArgNumber(ref->id);
    return ERR_FINDANIM;
}

// NULL comes back both for a NULL text and for failed memory; CopyAnimRecord reports either as
// ERR_MEM.
char *CopyText(const char *text) {
    if (text == nullptr) return nullptr;
    const size_t n = std::strlen(text) + 1;
    char *copy = static_cast<char *>(AllocMemory(static_cast<int32_t>(n), 0));
    if (copy != nullptr) std::memcpy(copy, text, n);
    return copy;
}

void FreeRecord(vlVmState *state, vlAnim *a) {
    ReleaseAnimData(state, a);
    FreeMemory(a);
}

}  // namespace

vlErrorCode AllocAnimFrameArrays(int32_t count, vlBitMap ***bitmaps, vlMask ***masks,
                                 vlAlphaChannel ***alphas, uint32_t ***rawFrames) {
    *bitmaps = nullptr;
    *masks = nullptr;
    *alphas = nullptr;
    *rawFrames = nullptr;
    // The product is formed in 64 bits because the allocator takes a 32-bit size. With 8-byte
    // pointers 268435455 frames still fit, and one more gives 2147483648 bytes and ERR_MEM.
    const int64_t bytes = int64_t(count) * int64_t(sizeof(void *));
    if (count < 1 || bytes > 0x7FFFFFFF) return ERR_MEM;
    const int32_t size = static_cast<int32_t>(bytes);
    *bitmaps = static_cast<vlBitMap **>(AllocMemory(size, 1));
    *masks = static_cast<vlMask **>(AllocMemory(size, 1));
    *alphas = static_cast<vlAlphaChannel **>(AllocMemory(size, 1));
    *rawFrames = static_cast<uint32_t **>(AllocMemory(size, 1));
    if (*bitmaps != nullptr && *masks != nullptr && *alphas != nullptr && *rawFrames != nullptr)
        return 0;
    // The count of 0 frees just those arrays that were obtained, without looking at entries.
    FreeAnimFrameArrays(nullptr, *bitmaps, *masks, *alphas, *rawFrames, 0);
    *bitmaps = nullptr;
    *masks = nullptr;
    *alphas = nullptr;
    *rawFrames = nullptr;
    return ERR_MEM;
}

// The -1 entries make ReadAnimFrameDelay behave as if there were no table, so a new table can be
// attached without changing the timing.
int32_t *NewAnimDelays(int32_t count) {
    if (count < 1 || int64_t(count) * 4 > 0x7FFFFFFF) return nullptr;
    int32_t *delays = static_cast<int32_t *>(AllocMemory(count * 4, 0));
    if (delays != nullptr)
        for (int32_t i = 0; i < count; i++) delays[i] = -1;
    return delays;
}

// The record takes over the arrays only on success. On ERR_MEM they still belong to the caller,
// who must free them.
vlErrorCode NewAnim(vlObjectRef *ref, int32_t width, int32_t height, uint32_t **rawFrames,
                    vlBitMap **bitmaps, vlMask **masks, vlAlphaChannel **alphas,
                    int32_t frameCount, int32_t transparentColour, int32_t loadAlpha,
                    int32_t diskBased, int32_t deinterlace, vlAnim **out) {
    *out = nullptr;
    const int32_t automatic = ref->handle != nullptr;
    vlAnim *a = static_cast<vlAnim *>(
        NewLibraryObject(&gAnimList, sizeof(vlAnim), OBJ_ANIM, ref->id, automatic));
    if (a == nullptr) return ERR_MEM;
    if (automatic) *ref = vlObjectRef{0, a};
    // Frame size and anim size start out equal. For a disk-based anim shown at another size the
    // caller has to set the frame size afterwards, as CopyAnimRecord does.
    a->width = a->frameWidth = width;
    a->height = a->frameHeight = height;
    a->rawFrames = rawFrames;
    a->bitmaps = bitmaps;
    a->masks = masks;
    a->alphas = alphas;
    a->frameCount = frameCount;
    a->transparentColour = transparentColour;
    a->loadAlpha = loadAlpha;
    a->diskBased = diskBased;
    a->deinterlace = deinterlace;
    *out = a;
    return 0;
}

vlErrorCode FindAnim(vlVmState *state, const vlObjectRef *ref, vlAnim **out, int32_t flags) {
    *out = nullptr;
    vlAnim *a = Lookup(ref, (flags & FINDANIM_HIDDEN) != 0);
    if (a == nullptr) return NotFound(ref);
    if (flags & FINDANIM_CHANGE) {
        // The lock is tested before unsharing, so a refused change leaves the layers untouched.
        if (a->lockCount > 0) return ERR_LOCKEDOBJ;
        if (!(flags & FINDANIM_KEEPSHARED)) {
            vlAnim *copy = nullptr;
            const vlErrorCode error = UnshareAnimLayers(state, a, &copy);
            // The copy is hidden before the error is looked at, since one may exist even when
            // unsharing fails. Hidden, it is out of reach of ordinary lookups and can be collected
            // by FreeHiddenAnims.
            if (copy != nullptr) copy->hidden = 1;
            if (error != 0) return error;
        }
    }
    *out = a;
    return 0;
}

vlErrorCode GetAnimFrameBitmaps(vlAnim *a, int32_t frame, int32_t copy, int32_t native,
                                vlBitMap **bitmap, vlMask **mask, vlAlphaChannel **alpha) {
    *bitmap = nullptr;
    *mask = nullptr;
    *alpha = nullptr;
    if (frame < 0 || frame >= a->frameCount) return ERR_ANIMFRAME;
    if (!a->diskBased) {
        // Without copy the caller gets the anim's own pointers and must not free them; they last
        // only as long as the anim keeps its frames.
        if (!copy) {
            *bitmap = a->bitmaps[frame];
            *mask = a->masks[frame];
            *alpha = a->alphas[frame];
            return 0;
        }
        return CopyBitMapRegion(a->bitmaps[frame], a->masks[frame], a->alphas[frame], 0, 0,
                                a->width, a->height, 0, bitmap, mask, alpha);
    }
    uint32_t *pixels = GetAnimFileFrame(a->animFile, frame, a->loadAlpha);
    if (pixels == nullptr) return ERR_LOADFRAME;
    vlBitMap *b = nullptr;
    vlMask *m = nullptr;
    vlAlphaChannel *al = nullptr;
    // A mask is asked for only when the anim has a transparent colour, so the caller must expect a
    // NULL mask.
    vlErrorCode error = BitMapFromARGB(pixels, a->transparentColour, a->frameWidth, a->frameHeight,
                                       a->frameWidth, nullptr, &b, a->transparentColour != -1 ? &m : nullptr);
    if (error == 0 && a->loadAlpha) {
        al = AllocAlphaChannel(a->frameWidth, a->frameHeight, 0);
        if (al == nullptr)
            error = ERR_MEM;
        else
            ExtractAlphaFromARGB(pixels, a->frameWidth, a->frameHeight, a->frameWidth, al->data,
                                 al->bytesPerRow);
    }
    // The decoded pixels go back to the file's reader only now, because both the bitmap and the
    // alpha channel are made from them. This happens on errors too.
    FreeAnimFileFrame(a->animFile, pixels);
    if (error == 0 && !native && (a->frameWidth != a->width || a->frameHeight != a->height)) {
        vlBitMap *sb = nullptr;
        vlMask *sm = nullptr;
        vlAlphaChannel *sa = nullptr;
        // Scaling covers all three pictures in one call, so mask and alpha keep matching the
        // bitmap. A file frame of 320 x 240 in an anim of 640 x 480 is enlarged here; with native
        // set it stays 320 x 240.
        error = ScaleBitMap(b, m, al, 0, 0, nullptr, a->frameWidth, a->frameHeight, a->width,
                            a->height, a->smoothScaling, &sb, &sm, &sa);
        // The unscaled pictures are freed whether scaling worked or not. The variables then hold
        // the scaler's results, which the error block below can release in the same way.
        FreeBitMap(b);
        FreeMask(m);
        FreeAlphaChannel(al);
        b = sb;
        m = sm;
        al = sa;
    }
    if (error != 0) {
        FreeBitMap(b);
        FreeMask(m);
        FreeAlphaChannel(al);
        return error;
    }
    *bitmap = b;
    *mask = m;
    *alpha = al;
    return 0;
}

int32_t ReadAnimFrameDelay(const vlAnim *a, int32_t frame) {
    if (frame < 0 || frame >= a->frameCount) return 0;
    // A table entry of 0 is a real delay and wins over the file; just -1 falls through. With a
    // table of 100, -1, frame 0 gives 100 and frame 1 asks the file, or gives 0 in memory.
    if (a->delays != nullptr && a->delays[frame] != -1) return a->delays[frame];
    if (a->diskBased && a->animFile != nullptr) return GetAnimFileFrameDelay(a->animFile, frame);
    return 0;
}

// All parts are gathered in locals first, and NewAnim comes as the last step that can fail. An
// error therefore never leaves a half-built record in the list.
vlErrorCode CopyAnimRecord(vlVmState *state, vlAnim *a, vlObjectRef *ref, vlAnim **copyOut) {
    if (copyOut != nullptr) *copyOut = nullptr;
    vlBitMap **bitmaps = nullptr;
    vlMask **masks = nullptr;
    vlAlphaChannel **alphas = nullptr;
    uint32_t **raw = nullptr;
    vlAnimFile *file = nullptr;
    char *name = nullptr;
    int32_t *delays = nullptr;
    vlObjectData *data = nullptr;
    vlErrorCode error = 0;
    if (!a->diskBased) {
        error = AllocAnimFrameArrays(a->frameCount, &bitmaps, &masks, &alphas, &raw);
        for (int32_t i = 0; error == 0 && i < a->frameCount; i++)
            error = CopyBitMapRegion(a->bitmaps[i], a->masks[i], a->alphas[i], 0, 0, a->width,
                                     a->height, 0, &bitmaps[i], &masks[i], &alphas[i]);
    } else {
        int32_t w, h, n, alpha;
        // The values read on reopening are not used; the copy takes its size, frame count and
        // alpha setting from the source record.
        error = OpenAnimFile(a->fileName, a->deinterlace, &file, &w, &h, &n, &alpha);
        if (error == 0) {
            name = CopyText(a->fileName);
            if (name == nullptr) error = ERR_MEM;
        }
    }
    if (error == 0) {
        delays = NewAnimDelays(a->frameCount);
        if (delays == nullptr)
            error = ERR_MEM;
        else if (a->delays != nullptr)
            std::memcpy(delays, a->delays, size_t(a->frameCount) * 4);
    }
    if (error == 0 && a->header.objectData != nullptr)
        error = CopyObjectDataList(state, a->header.objectData, &data);
    vlAnim *copy = nullptr;
    if (error == 0)
        error = NewAnim(ref, a->width, a->height, raw, bitmaps, masks, alphas, a->frameCount,
                        a->transparentColour, a->loadAlpha, a->diskBased, a->deinterlace, &copy);
    if (error != 0) {
        // After a failure part way through, the frames not yet copied are NULL in the cleared
        // arrays and are skipped. A disk-based anim has no arrays here, hence the count of 0.
        FreeAnimFrameArrays(nullptr, bitmaps, masks, alphas, raw, a->diskBased ? 0 : a->frameCount);
        FreeObjectDataList(state, &data);
        FreeMemory(delays);
        FreeMemory(name);
        CloseAnimFile(file);
        return error;
    }
    copy->header.objectData = data;
    copy->delays = delays;
    copy->animFile = file;
    copy->fileName = name;
    // NewAnim has set the frame size to the anim's size. Without this, a disk-based copy whose
    // file frames differ in size would read the decoded pixels with the wrong row length.
    copy->frameWidth = a->frameWidth;
    copy->frameHeight = a->frameHeight;
    if (copyOut != nullptr) *copyOut = copy;
    return 0;
}

vlErrorCode FreeAnimById(vlVmState *state, const vlObjectRef *ref, int32_t report) {
    // Hidden records are not found here, so an anim freed once counts as missing the second time.
    vlAnim *a = Lookup(ref, false);
    if (a == nullptr) return report ? NotFound(ref) : 0;
    if (IsAnimSelectedOutput(a)) return ERR_MODIFYAANIM;
    if (a->lockCount > 0) return ERR_LOCKEDOBJ;
    // A nonzero result means that layers still show the anim. The checks above come first, so a
    // refused call does not touch the layer links.
    if (!ReleaseAnimLayerLinks(a)) {
        UnlinkObject(&gAnimList, &a->header);
        FreeRecord(state, a);
        return 0;
    }
    // Layers show it: it lives on under its own handle until they go.
    a->header.id = 0;
    // With id 0 and its own address as handle the record no longer answers to its old number,
    // which a new anim can then use. FindAnim reaches it only with FINDANIM_HIDDEN.
    a->header.handle = a;
    a->hidden = 1;
    return 0;
}

// Neither the lock, the selected output nor layers are checked, unlike in FreeAnimById; the caller
// must know that nothing uses the anim any more.
vlErrorCode DeleteAnim(vlVmState *state, const vlObjectRef *ref) {
    vlAnim *a = Lookup(ref, true);
    if (a == nullptr) return NotFound(ref);
    UnlinkObject(&gAnimList, &a->header);
    FreeRecord(state, a);
    return 0;
}

void FreeAnimFrameArrays(vlAnimFile *file, vlBitMap **bitmaps, vlMask **masks,
                         vlAlphaChannel **alphas, uint32_t **rawFrames, int32_t count) {
    for (int32_t i = 0; i < count; i++) {
        if (bitmaps != nullptr) FreeBitMap(bitmaps[i]);
        if (masks != nullptr) FreeMask(masks[i]);
        if (alphas != nullptr) FreeAlphaChannel(alphas[i]);
        if (rawFrames != nullptr && rawFrames[i] != nullptr) {
            // Raw frames handed out by an anim file must go back through it, so the file has to be
            // still open here.
            if (file != nullptr)
                FreeAnimFileFrame(file, rawFrames[i]);
            else
                FreeMemory(rawFrames[i]);
        }
    }
    FreeMemory(bitmaps);
    FreeMemory(masks);
    FreeMemory(alphas);
    FreeMemory(rawFrames);
}

void ReleaseAnimData(vlVmState *state, vlAnim *a) {
    FreeMemory(a->delays);
    a->delays = nullptr;
    FreeMemory(a->fileName);
    a->fileName = nullptr;
    if (!a->diskBased)
        FreeAnimFrameArrays(a->animFile, a->bitmaps, a->masks, a->alphas, a->rawFrames, a->frameCount);
    a->bitmaps = nullptr;
    a->masks = nullptr;
    a->alphas = nullptr;
    a->rawFrames = nullptr;
    // The file is closed after the raw frames have been returned through it; the other order would
    // leave them without their owner.
    CloseAnimFile(a->animFile);
    a->animFile = nullptr;
    FreeObjectDataList(state, &a->header.objectData);
}

int32_t FreeHiddenAnims(vlVmState *state) {
    vlAnim *a = First();
    while (a != nullptr) {
        // The successor is read first, because the record may be gone by the end of the round.
        vlAnim *next = Next(a);
        if (a->hidden && !IsAnimShownByLayer(a)) {
            UnlinkObject(&gAnimList, &a->header);
            FreeRecord(state, a);
        }
        a = next;
    }
    return 0;
}

void FreeAllAnims(vlVmState *state) {
    // Each round takes the head anew, as unlinking moves it on; the loop ends when the list is
    // empty.
    while (gAnimList != nullptr) {
        vlAnim *a = First();
        UnlinkObject(&gAnimList, &a->header);
        FreeRecord(state, a);
    }
    FinishAllAnimStreams(state);
}

int32_t ConvertPreloadedAnims() {
    for (vlAnim *a = First(); a != nullptr; a = Next(a)) {
        if (a->diskBased || a->rawFrames == nullptr) continue;
        for (int32_t i = 0; i < a->frameCount; i++) {
            // NULL marks a frame that is already converted. After an error a later call skips the
            // finished frames and carries on with the one that failed.
            if (a->rawFrames[i] == nullptr) continue;
            FreeBitMap(a->bitmaps[i]);
            FreeMask(a->masks[i]);
            a->bitmaps[i] = nullptr;
            a->masks[i] = nullptr;
            const vlErrorCode error =
                BitMapFromARGB(a->rawFrames[i], a->transparentColour, a->width, a->height, a->width,
                               nullptr, &a->bitmaps[i],
                               a->transparentColour != -1 ? &a->masks[i] : nullptr);
            // The failed frame keeps its raw pixels and the file stays open, both of which another
            // attempt needs.
            if (error != 0) return error;
            FreeAnimFileFrame(a->animFile, a->rawFrames[i]);
            a->rawFrames[i] = nullptr;
        }
        // Reached only when every raw frame of this anim has been given back, so nothing depends
        // on the file any longer. The emptied rawFrames array stays with the record until its data
        // is released.
        CloseAnimFile(a->animFile);
        a->animFile = nullptr;
    }
    return 0;
}
