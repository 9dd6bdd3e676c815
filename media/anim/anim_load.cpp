/*
 * Turns files, brushes, anims, text objects and sprites into new anims or sprites, and a single
 * frame of an anim file into a brush. Except for that last case, each entry point fills a
 * vlAnimFrameSource and passes it to CreateAnimFromFrames, which measures the source, fills
 * per-frame arrays and gives them to the new object. While the preload list runs, loaded pixels
 * stay raw instead of becoming bitmaps, and an anim file stays open with its raw frames. Ownership
 * travels in the request: FillFrames nulls the pictures it takes over, and LoadAnimOrSprite frees
 * what is left.
 */
#include "media/anim/anim_load.h"

#include <cstring>

#include "imaging/bitmap.h"
#include "imaging/kernels/pixel_utils.h"
#include "imaging/ops/image_frame.h"
#include "imaging/raw_image.h"
#include "media/anim/anim_file.h"
#include "media/anim/anim_links.h"
#include "media/anim/anim_record.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/core/messages.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_aux.h"

namespace {

// Asked separately by LoadAnimOrSprite and CreateAnimFromFrames, and both must get the same answer
// within one load: one decides whether the file stays open, the other whether frames are kept raw
// and need it.
bool PreloadRunning(vlVmState *state) {
    int32_t active = 0;
    GetRuntimeTag(state, VL_TAG_PRELOADACTIVE, &active);
    return active != 0;
}

// The options of LoadAnim and LoadSprite. Numbers of 0 count as not given
// (the preload list passes every option).
struct vlLoadOptions {
    // -1 means no transparent colour. Here 0 is a real value, black, and does not count as not
    // given.
    int32_t transparent = -1;
    int32_t loadAlpha = 0;
    int32_t x = 0, y = 0, width = 0, height = 0, framesPerRow = 0, frames = 0;
    int32_t fromDisk = 0, skipLoopFrames = 0, deinterlace = 0;
    // Takes effect only while preloading and with a cache name: the alpha channel is then loaded
    // for the cache entry.
    int32_t cacheAlpha = 0;
    // `cache` is the name the loaded picture is stored under; `cachedLoad` is the name of an entry
    // to use instead of reading the file.
    char cache[256] = "";
    char cachedLoad[256] = "";
};

void ReadLoadOptions(vlVmState *state, int32_t table, int32_t type, vlLoadOptions *o) {
    GetTableFieldNumber(state, table, "transparency", &o->transparent, nullptr);
    GetTableFieldNumber(state, table, "loadalpha", &o->loadAlpha, nullptr);
    GetTableFieldNumber(state, table, "x", &o->x, nullptr);
    GetTableFieldNumber(state, table, "y", &o->y, nullptr);
    GetTableFieldNumber(state, table, "width", &o->width, nullptr);
    GetTableFieldNumber(state, table, "height", &o->height, nullptr);
    GetTableFieldNumber(state, table, "fpr", &o->framesPerRow, nullptr);
    GetTableFieldNumber(state, table, "frames", &o->frames, nullptr);
    // For sprites these three keys are not read and stay 0, so a sprite is never made disk-based
    // by a table.
    if (type == ANIMTARGET_ANIM) {
        GetTableFieldNumber(state, table, "fromdisk", &o->fromDisk, nullptr);
        GetTableFieldNumber(state, table, "skiploopframes", &o->skipLoopFrames, nullptr);
        GetTableFieldNumber(state, table, "deinterlace", &o->deinterlace, nullptr);
    }
    GetTableFieldString(state, table, "cache", o->cache, sizeof o->cache, nullptr);
    GetTableFieldString(state, table, "cachedload", o->cachedLoad, sizeof o->cachedLoad, nullptr);
    GetTableFieldNumber(state, table, "cachealpha", &o->cacheAlpha, nullptr);
}

// Copies a rectangle into a new buffer without padding. rowLength counts pixels, not bytes: with
// rowLength 320, x 64 and y 48, the first pixel copied is at 48 x 320 + 64 = 15424. The rectangle
// is not checked here; for grids MeasureSource has done so.
uint32_t *CopyPixelRect(const uint32_t *pixels, int32_t rowLength, int32_t x, int32_t y,
                        int32_t width, int32_t height) {
    uint32_t *out = AllocPictureBuffer(width, height, 0);
    if (out == nullptr) return nullptr;
    for (int32_t r = 0; r < height; r++)
        std::memcpy(out + int64_t(r) * width, pixels + int64_t(y + r) * rowLength + x,
                    size_t(width) * 4);
    return out;
}

// Fills the per-frame arrays from the request's source.
vlErrorCode FillFrames(vlVmState *state, vlAnimFrameSource *rq, bool preload, vlBitMap **bitmaps,
                       vlMask **masks, vlAlphaChannel **alphas, uint32_t **raw) {
    const int32_t n = rq->frameCount;
    if (rq->sourceKind == ANIMSOURCE_ANIM && rq->animFile != nullptr) {
        for (int32_t i = 0; i < n; i++) {
            uint32_t *pixels = GetAnimFileFrame(rq->animFile, i, rq->loadAlpha);
            if (pixels == nullptr) return ERR_LOADFRAME;
            vlErrorCode error = 0;
            // The alpha values must be taken out while the pixels are still at hand, as they may
            // be given back to the file a few lines below.
            if (rq->loadAlpha) {
                alphas[i] = AllocAlphaChannel(rq->sourceWidth, rq->sourceHeight, 0);
                if (alphas[i] == nullptr)
                    error = ERR_MEM;
                else
                    ExtractAlphaFromARGB(pixels, rq->sourceWidth, rq->sourceHeight, rq->sourceWidth,
                                         alphas[i]->data, alphas[i]->bytesPerRow);
            }
            // The raw array now owns the pixels, so they must not be given back here; `continue`
            // skips that.
            if (error == 0 && preload) {
                raw[i] = pixels;
                continue;
            }
            if (error == 0)
                error = BitMapFromARGB(pixels, rq->transparentColour, rq->sourceWidth,
                                       rq->sourceHeight, rq->sourceWidth, nullptr, &bitmaps[i],
                                       rq->transparentColour != -1 ? &masks[i] : nullptr);
            // Comes before the error test, because these pixels are in no array and the caller's
            // cleanup would not reach them.
            FreeAnimFileFrame(rq->animFile, pixels);
            if (error != 0) return error;
        }
        return 0;
    }
    // MeasureSource kept only the size and count of this anim, so it is looked up again. The loop
    // ends at the first frame that fails.
    if (rq->sourceKind == ANIMSOURCE_ANIM) {
        vlAnim *source = nullptr;
        vlErrorCode error = FindAnim(state, rq->sourceId, &source, 0);
        for (int32_t i = 0; error == 0 && i < n; i++)
            error = GetAnimFrameBitmaps(source, i, 1, 0, &bitmaps[i], &masks[i], &alphas[i]);
        return error;
    }
    if (rq->sourceKind == ANIMSOURCE_TEXTOBJECT || rq->sourceId != nullptr) {
        // A text object or a brush: copies of its pictures.
        if (rq->layout < 4)
            return CopyBitMapRegion(rq->sourceBitMap, rq->sourceMask, rq->sourceAlpha, 0, 0,
                                    rq->sourceWidth, rq->sourceHeight, 0, &bitmaps[0], &masks[0],
                                    &alphas[0]);
    } else if (rq->layout < 4) {
        // A loaded picture: frame 0 takes it over (a raw image is copied).
        if (rq->rawImage != nullptr) {
            // The image may also be held by the picture cache, and its rows may be longer than the
            // picture is wide. The copy belongs to the frame alone and has no padding;
            // LoadAnimOrSprite still releases its own reference.
            raw[0] = CopyPixelRect(GetRawImagePixels(rq->rawImage), rq->sourceRowLength, 0, 0,
                                   rq->sourceWidth, rq->sourceHeight);
            if (raw[0] == nullptr) return ERR_MEM;
        } else {
            // The frame takes over the pictures, so the request must forget them; otherwise the
            // cleanup in LoadAnimOrSprite would free planes the new anim uses.
            bitmaps[0] = rq->sourceBitMap;
            masks[0] = rq->sourceMask;
            rq->sourceBitMap = nullptr;
            rq->sourceMask = nullptr;
        }
        // The alpha channel moves in both cases, but only after the raw copy succeeded, so it has
        // one owner at each return.
        alphas[0] = rq->sourceAlpha;
        rq->sourceAlpha = nullptr;
        return 0;
    }
    // A grid, row by row, left to right.
    const int32_t fpr = rq->framesPerRow;
    // Column is k % fpr, row is k / fpr. With 4 frames per row and frames of 32 x 32 starting at
    // 0, 0, frame 5 is column 1, row 1 and starts at 32, 32. MeasureSource has made sure that fpr
    // is at least 1.
    for (int32_t k = 0; k < n; k++) {
        const int32_t x = rq->x + (k % fpr) * rq->frameWidth;
        const int32_t y = rq->y + (k / fpr) * rq->frameHeight;
        if (rq->rawImage != nullptr) {
            raw[k] = CopyPixelRect(GetRawImagePixels(rq->rawImage), rq->sourceRowLength, x, y,
                                   rq->frameWidth, rq->frameHeight);
            if (raw[k] == nullptr) return ERR_MEM;
            // A raw picture keeps its alpha channel apart from the pixels, so the same rectangle
            // is cut from it in a second step, with no bitmap or mask.
            if (rq->sourceAlpha != nullptr) {
                const vlErrorCode error =
                    CopyBitMapRegion(nullptr, nullptr, rq->sourceAlpha, x, y, rq->frameWidth,
                                     rq->frameHeight, 0, nullptr, nullptr, &alphas[k]);
                if (error != 0) return error;
            }
            continue;
        }
        const vlErrorCode error =
            CopyBitMapRegion(rq->sourceBitMap, rq->sourceMask, rq->sourceAlpha, x, y,
                             rq->frameWidth, rq->frameHeight, 0, &bitmaps[k], &masks[k], &alphas[k]);
        if (error != 0) return error;
    }
    return 0;
}

// Size and count of the request by its source kind.
vlErrorCode MeasureSource(vlVmState *state, vlAnimFrameSource *rq, void ***spriteList) {
    switch (rq->sourceKind) {
    case ANIMSOURCE_PICTURE: {
        // Set for a brush only. For a loaded picture the caller has already put the pictures and
        // their size into the request.
        if (rq->sourceId != nullptr) {
            const vlErrorCode error =
                GetAnimSourceBrush(state, rq->sourceId, &rq->sourceBitMap, &rq->sourceMask,
                                   &rq->sourceAlpha, &rq->sourceWidth, &rq->sourceHeight);
            if (error != 0) return error;
        }
        // A layout below 4 means the whole picture as one frame; any size or count given in the
        // options is overwritten.
        if (rq->layout < 4) {
            rq->frameWidth = rq->sourceWidth;
            rq->frameHeight = rq->sourceHeight;
            rq->frameCount = 1;
            return 0;
        }
        if (rq->layout != ANIMLAYOUT_GRID) return ERR_WRONGUSAGE;
        // Without a row length all frames lie in one row. The count itself is tested on the next
        // line, before the division, so a count of 0 cannot become the divisor.
        if (rq->framesPerRow < 1) rq->framesPerRow = rq->frameCount;
        if (rq->frameWidth < 1 || rq->frameHeight < 1 || rq->frameCount < 1) return ERR_WRONGUSAGE;
        // Rounds up, so a last row that is not full counts: 10 frames at 4 per row give (10 + 3) /
        // 4 = 3 rows. With frames of 64 x 48 the source must then reach x + 256 and y + 144. The
        // sums use 64 bits so that large arguments cannot wrap and pass the test.
        const int64_t rows = (int64_t(rq->frameCount) + rq->framesPerRow - 1) / rq->framesPerRow;
        if (rq->x < 0 || rq->y < 0) return ERR_NEGCOORDS;
        if (int64_t(rq->x) + int64_t(rq->framesPerRow) * rq->frameWidth > rq->sourceWidth ||
            int64_t(rq->y) + rows * rq->frameHeight > rq->sourceHeight)
            return ERR_BRUSHSIZE;
        return 0;
    }
    case ANIMSOURCE_ANIM: {
        if (rq->animFile == nullptr) {
            // When the source is an object and not a file, layout holds the number of arguments of
            // the command; more than 3 is an error.
            if (rq->layout > 3) return ERR_TOOMANYARGS;
            vlAnim *source = nullptr;
            const vlErrorCode error = FindAnim(state, rq->sourceId, &source, 0);
            if (error != 0) return error;
            rq->frameCount = source->frameCount;
            rq->sourceWidth = source->width;
            rq->sourceHeight = source->height;
        }
        rq->frameWidth = rq->sourceWidth;
        rq->frameHeight = rq->sourceHeight;
        return 0;
    }
    case ANIMSOURCE_TEXTOBJECT: {
        if (rq->layout > 3) return ERR_TOOMANYARGS;
        const vlErrorCode error =
            GetAnimSourceTextObject(state, rq->sourceId, &rq->sourceBitMap, &rq->sourceMask,
                                    &rq->sourceAlpha, &rq->sourceWidth, &rq->sourceHeight);
        if (error != 0) return error;
        rq->frameWidth = rq->sourceWidth;
        rq->frameHeight = rq->sourceHeight;
        rq->frameCount = 1;
        return 0;
    }
    case ANIMSOURCE_SPRITES: {
        // Layout is the argument count here and the sources start at argument 3: 5 arguments name
        // the 3 sprites at 3, 4 and 5.
        const int32_t n = rq->layout - 2;
        if (n <= 0) return ERR_WRONGUSAGE;
        // One entry more than there are sprites: it stays NULL and ends the list.
        void **list = static_cast<void **>(AllocMemory(int32_t(n + 1) * int32_t(sizeof(void *)), 1));
        if (list == nullptr) return ERR_MEM;
        int64_t frames = 0;
        for (int32_t i = 0; i < n; i++) {
            const vlObjectRef ref = GetArgObjectRef(state, 3 + i);
            int32_t w = 0, h = 0, count = 0, link = 0;
            vlErrorCode error = FindSpriteForAnim(&ref, &list[i], &w, &h, &count, &link);
            if (error == 0 && link) error = ERR_SPRITELINK;
            // The first sprite sets the frame size and each later one must match it exactly.
            if (error == 0 && i > 0 && (w != rq->frameWidth || h != rq->frameHeight))
                error = ERR_WRONGSPRITESIZE;
            if (error != 0) {
                FreeMemory(list);
                return error;
            }
            rq->frameWidth = w;
            rq->frameHeight = h;
            frames += count;
        }
        // The counts are summed in 64 bits and must fit the 32-bit frame count before they are
        // narrowed.
        if (frames > 0x7FFFFFFF) {
            FreeMemory(list);
            return ERR_WRONGUSAGE;
        }
        rq->frameCount = static_cast<int32_t>(frames);
        *spriteList = list;
        return 0;
    }
    default: return ERR_WRONGUSAGE;
    }
}

char *CopyName(const char *name) {
    const size_t n = std::strlen(name) + 1;
    char *copy = static_cast<char *>(AllocMemory(static_cast<int32_t>(n), 0));
    if (copy != nullptr) std::memcpy(copy, name, n);
    return copy;
}

}  // namespace

// Returns an error code or the number of values pushed for the script, 0 or 1. On an error the
// arrays built here are freed, but the source left in the request and the open file remain the
// caller's.
int32_t CreateAnimFromFrames(vlVmState *state, vlAnimFrameSource *rq) {
    const bool preload = PreloadRunning(state);
    void **spriteList = nullptr;
    vlErrorCode error = MeasureSource(state, rq, &spriteList);
    if (error != 0) return error;

    vlBitMap **bitmaps = nullptr;
    vlMask **masks = nullptr;
    vlAlphaChannel **alphas = nullptr;
    uint32_t **raw = nullptr;
    // Disk-based anims get no frames now, and a sprite made from sprites shows the frames of its
    // sources. In both cases the array pointers stay null.
    const bool arrays = !rq->fromDisk && rq->sourceKind != ANIMSOURCE_SPRITES;
    if (arrays) {
        error = AllocAnimFrameArrays(rq->frameCount, &bitmaps, &masks, &alphas, &raw);
        if (error == 0) error = FillFrames(state, rq, preload, bitmaps, masks, alphas, raw);
        if (error != 0) {
            FreeAnimFrameArrays(rq->animFile, bitmaps, masks, alphas, raw, rq->frameCount);
            return error;
        }
    }

    if (rq->targetType == ANIMTARGET_SPRITE) {
        // The sprite gets the file only while preloading, when its raw frames belong to the
        // reader; otherwise they are bitmaps already and the caller closes the file.
        error = NewSpriteFromFrames(state, rq->newId, rq->frameWidth, rq->frameHeight,
                                    preload ? rq->animFile : nullptr, raw, bitmaps, masks, alphas,
                                    rq->frameCount, rq->transparentColour, spriteList);
        if (error != 0) {
            // The count must be 0 when no arrays were made, since frameCount then counts frames
            // that have no slots.
            FreeAnimFrameArrays(rq->animFile, bitmaps, masks, alphas, raw,
                                arrays ? rq->frameCount : 0);
            FreeMemory(spriteList);
            return error;
        }
    } else {
        // The delays and the name are allocated before the record, so nothing can fail once
        // NewAnim has entered the anim. Until then both blocks are freed here.
        int32_t *delays = NewAnimDelays(rq->frameCount);
        char *name = rq->fromDisk && delays != nullptr ? CopyName(rq->fileName) : nullptr;
        vlAnim *anim = nullptr;
        if (delays == nullptr || (rq->fromDisk && name == nullptr))
            error = ERR_MEM;
        else
            error = NewAnim(rq->newId, rq->frameWidth, rq->frameHeight, raw, bitmaps, masks, alphas,
                            rq->frameCount, rq->transparentColour, rq->loadAlpha, rq->fromDisk,
                            rq->deinterlace, &anim);
        if (error != 0) {
            FreeMemory(delays);
            FreeMemory(name);
            FreeAnimFrameArrays(rq->animFile, bitmaps, masks, alphas, raw,
                                arrays ? rq->frameCount : 0);
            return error;
        }
        anim->delays = delays;
        // A disk-based anim takes over the name and the open file, and its delays stay as
        // NewAnimDelays made them.
        if (rq->fromDisk) {
            anim->fileName = name;
            anim->animFile = rq->animFile;
        } else if (rq->animFile != nullptr) {
            // All delays are read now, because outside preloading LoadAnimOrSprite closes the file
            // soon after this returns.
            for (int32_t i = 0; i < rq->frameCount; i++)
                delays[i] = GetAnimFileFrameDelay(rq->animFile, i);
            // Raw frames go back through the file once they become bitmaps.
            if (preload) anim->animFile = rq->animFile;
        }
    }
    // Read after the object was made, so the script gets the handle left in the reference. Callers
    // pass a null handle with a numeric id, where the script already knows the id.
    if (rq->newId->handle != nullptr) {
        VmPushLightUserdata(state, rq->newId->handle);
        return 1;
    }
    return 0;
}

// The shared loader for anims, sprites and disk anims. It tries the file as an anim first and
// falls back to a still picture, either whole or cut into a grid. The result is an error code or
// the count of pushed values, and madeOut, if given, receives the new object's reference on
// success.
int32_t LoadAnimOrSprite(vlVmState *state, int32_t type, vlObjectRef *madeOut) {
    vlLoadOptions o;
    vlObjectRef id = {0, nullptr};
    const char *file;
    bool automatic;
    // Disk playback has its own argument order: the file comes first and the transparent colour is
    // argument 6. Its object always gets an automatic id.
    if (type == ANIMTARGET_ANIMDISK) {
        file = GetArgFileName(state, 1, 0, nullptr);
        o.transparent = GetArgIntegerOpt(state, 6, -1);
        o.fromDisk = 1;
        automatic = true;
    } else {
        CheckArgCount(state, 2, 3);
        int32_t isNil = 0;
        id.id = GetArgNumberOrNil(state, 1, &isNil);
        automatic = isNil != 0;
        file = GetArgFileName(state, 2, 0, nullptr);
        if (VmGetTop(state) >= 3) {
            if (VmType(state, 3) == VM_TTABLE) {
                ReadLoadOptions(state, 3, type, &o);
                // With loadalpha the alpha channel belongs to the new object. Clearing cacheAlpha
                // keeps the cache step further down from freeing it.
                if (o.loadAlpha) o.cacheAlpha = 0;
                if (o.loadAlpha && o.transparent != -1) return ERR_MASKNALPHA;
                // A frame count means that a picture is cut into a grid, which cannot be read
                // frame by frame from disk.
                if (o.frames > 0 && o.fromDisk) return ERR_WRONGUSAGE;
            } else {
                o.transparent = GetArgInteger(state, 3);
            }
        }
        // The old object goes before the file is opened, so a load that fails later leaves the id
        // without an object.
        if (!automatic) {
            if (type == ANIMTARGET_SPRITE) {
                FreeSpriteForAnim(state, id.id);
            } else {
                const vlErrorCode error = FreeAnimById(state, &id, 0);
                if (error != 0) return error;
            }
        }
    }
    if (automatic) id = vlObjectRef{0, &id};  // any non-NULL handle asks for an automatic id
    StatusMessage(CatalogText(type == ANIMTARGET_SPRITE ? MSG_LOADINGSPRITE : MSG_LOADINGANIM), file, 1);
    const bool preload = PreloadRunning(state);

    vlAnimFrameSource rq;
    // The cleanup at the end looks at all the request's pointers, so each must start as null.
    std::memset(&rq, 0, sizeof rq);
    rq.newId = &id;
    rq.targetType = type;
    rq.transparentColour = o.transparent;
    rq.loadAlpha = o.loadAlpha != 0;
    rq.fromDisk = o.fromDisk != 0;
    rq.deinterlace = o.deinterlace;
    rq.fileName = file;
    rq.x = o.x;
    rq.y = o.y;
    rq.frameWidth = o.width;
    rq.frameHeight = o.height;
    rq.frameCount = o.frames;
    rq.framesPerRow = o.framesPerRow;

    vlErrorCode error = 0;
    bool picture = true;
    // A cache entry replaces the file only while preloading; at other times cachedload is ignored
    // and the file is read. An explicit frame count skips the anim attempt, so even an anim file
    // is then read as a picture.
    if (preload && o.cachedLoad[0] != '\0') {
        error = FindAnimPictureCache(o.cachedLoad, rq.loadAlpha, &rq.sourceWidth, &rq.sourceHeight,
                                     &rq.sourceRowLength, &rq.rawImage, &rq.sourceAlpha);
        picture = false;
    } else if (o.frames <= 0) {
        int32_t hasAlpha = 0;
        // A failed open is not an error here: `picture` stays true and the file is tried as a
        // still picture instead.
        if (OpenAnimFile(file, o.deinterlace, &rq.animFile, &rq.sourceWidth, &rq.sourceHeight,
                         &rq.frameCount, &hasAlpha) == 0) {
            picture = false;
            // Drops the last two frames of an IFF ANIM: 12 frames become 10. A file of 2 frames or
            // fewer would have none left and is refused. For other formats the option has no
            // effect.
            if (o.skipLoopFrames && IsIffAnimFile(rq.animFile)) {
                if (rq.frameCount <= 2)
                    error = ERR_WRONGUSAGE;
                else
                    rq.frameCount -= 2;
            }
            if (error == 0 && rq.loadAlpha && !hasAlpha) {
                SetErrorArgString(file);
                error = ERR_NOALPHA;
            }
        }
    }
    if (error == 0 && picture) {
        // Not an anim file (or cut into frames): a picture, never disk-based.
        rq.fromDisk = 0;
        // Restores the count from the options, whatever the failed open left there.
        rq.frameCount = o.frames;
        // For the cache alone the alpha channel is merely wanted, so a picture without one still
        // loads; with loadalpha it is required.
        const bool cacheAlpha = preload && o.cache[0] != '\0' && o.cacheAlpha;
        error = LoadRawImage(file, nullptr, -1, 0,
                             rq.loadAlpha ? RAWALPHA_REQUIRED : cacheAlpha ? RAWALPHA_WANTED : RAWALPHA_NONE,
                             0, 0, 0, &rq.rawImage, &rq.sourceAlpha, nullptr, nullptr,
                             &rq.sourceWidth, &rq.sourceHeight, &rq.sourceRowLength, nullptr, nullptr);
    }
    // True for pictures only, from the file or from the cache. While preloading the image stays
    // raw; otherwise it becomes a bitmap here.
    if (error == 0 && rq.animFile == nullptr) {
        if (preload) {
            if (o.cache[0] != '\0') {
                error = AddAnimPictureCache(o.cache, rq.sourceWidth, rq.sourceHeight,
                                            rq.sourceRowLength, rq.rawImage, rq.sourceAlpha);
                // With cacheAlpha the alpha channel was loaded for the cache entry. It is dropped
                // from the request so that the new object does not get one it was not asked to
                // load.
                if (error == 0 && o.cacheAlpha) {
                    FreeAlphaChannel(rq.sourceAlpha);
                    rq.sourceAlpha = nullptr;
                }
            }
        } else {
            error = BitMapFromARGB(GetRawImagePixels(rq.rawImage), rq.transparentColour,
                                   rq.sourceWidth, rq.sourceHeight, rq.sourceRowLength, nullptr,
                                   &rq.sourceBitMap,
                                   rq.transparentColour != -1 ? &rq.sourceMask : nullptr);
            // Released even when the conversion failed. The null rawImage also tells FillFrames to
            // use the bitmap.
            ReleaseRawImage(rq.rawImage);
            rq.rawImage = nullptr;
        }
    }
    int32_t result = error;
    if (error == 0) {
        rq.sourceKind = rq.animFile != nullptr ? ANIMSOURCE_ANIM : ANIMSOURCE_PICTURE;
        // Both width and height are needed for a grid; one alone is ignored. Frames of an anim
        // file are always taken whole.
        rq.layout = o.width > 0 && o.height > 0 ? ANIMLAYOUT_GRID : ANIMLAYOUT_WHOLE;
        if (rq.sourceKind == ANIMSOURCE_ANIM) rq.layout = ANIMLAYOUT_WHOLE;
        result = CreateAnimFromFrames(state, &rq);
    }
    // Results 0 and 1 are counts of pushed values; negative values and those from VL_ERROR_BASE up
    // are errors.
    const bool failed = result < 0 || result >= VL_ERROR_BASE;
    // What the anim did not take over.
    FreeBitMap(rq.sourceBitMap);
    FreeMask(rq.sourceMask);
    FreeAlphaChannel(rq.sourceAlpha);
    ReleaseRawImage(rq.rawImage);
    // The file must stay open for a disk-based anim, and while preloading for the raw frames.
    // After a failure it is closed here, once CreateAnimFromFrames has already given its frames
    // back through it.
    if (failed || (!rq.fromDisk && !preload)) CloseAnimFile(rq.animFile);
    if (failed) {
        StatusFailed();
        return result;
    }
    StatusDone();
    if (madeOut != nullptr) *madeOut = id;
    return result;
}

int32_t CmdLoadAnim(vlVmState *state) { return LoadAnimOrSprite(state, ANIMTARGET_ANIM, nullptr); }

namespace {

// The grid of CreateAnim and CreateSprite from argument `first` on: frame
// width, height, count, frames per row, and x and y (0 when left out).
void ReadGridArguments(vlVmState *state, int32_t first, vlAnimFrameSource *rq) {
    rq->frameWidth = GetArgInteger(state, first);
    rq->frameHeight = GetArgInteger(state, first + 1);
    rq->frameCount = GetArgInteger(state, first + 2);
    rq->framesPerRow = GetArgInteger(state, first + 3);
    rq->x = GetArgIntegerOpt(state, first + 4, 0);
    rq->y = GetArgIntegerOpt(state, first + 5, 0);
}

}  // namespace

int32_t CmdCreateAnim(vlVmState *state) {
    CheckArgCount(state, 6, 8);
    int32_t isNil = 0;
    vlObjectRef id = {GetArgNumberOrNil(state, 1, &isNil), nullptr};
    const vlObjectRef brush = GetArgObjectRef(state, 2);
    vlAnimFrameSource rq;
    std::memset(&rq, 0, sizeof rq);
    rq.sourceId = &brush;
    rq.sourceKind = ANIMSOURCE_PICTURE;
    rq.targetType = ANIMTARGET_ANIM;
    rq.layout = ANIMLAYOUT_GRID;
    ReadGridArguments(state, 3, &rq);
    rq.transparentColour = -1;
    if (isNil) {
        id = vlObjectRef{0, &id};
    } else {
        // All arguments are read by now, but the brush and the grid are checked only in
        // CreateAnimFromFrames. An error there leaves the id without an anim.
        const vlErrorCode error = FreeAnimById(state, &id, 0);
        if (error != 0) return error;
    }
    rq.newId = &id;
    return CreateAnimFromFrames(state, &rq);
}

// `type` is the kind of source, and argc the number of arguments of the script command. The source
// is argument 3; grid values, or further sprites, follow from argument 4.
int32_t CreateSpriteFromSource(vlVmState *state, vlObjectRef *newId, int32_t type, int32_t argc) {
    const vlObjectRef source = GetArgObjectRef(state, 3);
    vlAnimFrameSource rq;
    std::memset(&rq, 0, sizeof rq);
    rq.newId = newId;
    rq.sourceId = &source;
    rq.targetType = ANIMTARGET_SPRITE;
    rq.transparentColour = -1;
    // Doubles as the argument count for MeasureSource, which uses it to refuse extra arguments and
    // to count the source sprites.
    rq.layout = argc;
    switch (type) {
    case ANIMSOURCE_PICTURE:
        // One frame of the whole brush, or a grid of frames.
        if (argc > 3 && argc < 7) return ERR_WRONGUSAGE;
        rq.sourceKind = ANIMSOURCE_PICTURE;
        // Seven arguments are the fewest that hold a grid: width, height, count and frames per row
        // at 4 to 7. Arguments 8 and 9 may add x and y.
        if (argc >= 7) {
            rq.layout = ANIMLAYOUT_GRID;
            ReadGridArguments(state, 4, &rq);
        }
        break;
    case ANIMSOURCE_ANIM:
    case ANIMSOURCE_TEXTOBJECT:
    case ANIMSOURCE_SPRITES: rq.sourceKind = type; break;
    default: return ERR_WRONGUSAGE;
    }
    return CreateAnimFromFrames(state, &rq);
}

// Reads one frame of an anim file into a new brush; no anim is made. The file is open only during
// the call, so each return after the open must close it.
int32_t CmdLoadAnimFrame(vlVmState *state) {
    CheckArgCount(state, 3, 4);
    int32_t isNil = 0;
    vlObjectRef id = {GetArgNumberOrNil(state, 1, &isNil), nullptr};
    int32_t frame = GetArgInteger(state, 2);
    const char *file = GetArgFileName(state, 3, 0, nullptr);
    int32_t transparent = -1, loadAlpha = 0, deinterlace = 0;
    if (VmGetTop(state) >= 4) {
        if (VmType(state, 4) == VM_TTABLE) {
            GetTableFieldNumber(state, 4, "transparency", &transparent, nullptr);
            GetTableFieldNumber(state, 4, "loadalpha", &loadAlpha, nullptr);
            GetTableFieldNumber(state, 4, "deinterlace", &deinterlace, nullptr);
        } else {
            transparent = GetArgInteger(state, 4);
        }
    }
    // As with LoadAnim, the old object goes first, so a failed load leaves the id without a brush.
    if (!isNil) FreeBrushForAnim(state, id.id);
    vlAnimFile *anim = nullptr;
    int32_t width = 0, height = 0, frames = 0, hasAlpha = 0;
    vlErrorCode error = OpenAnimFile(file, deinterlace, &anim, &width, &height, &frames, &hasAlpha);
    if (error != 0) return error;
    if (loadAlpha && !hasAlpha) {
        CloseAnimFile(anim);
        SetErrorArgString(file);
        return ERR_NOALPHA;
    }
    // -1 asks for the last frame. Numbers are 1-based for scripts and 0-based for the reader, so
    // in a file of 8 frames -1 becomes 8 and index 7 is read.
    if (frame == -1) frame = frames;
    if (frame < 1 || frame > frames) {
        CloseAnimFile(anim);
        return ERR_ANIMFRAME;
    }
    uint32_t *pixels = GetAnimFileFrame(anim, frame - 1, loadAlpha);
    vlBitMap *bitmap = nullptr;
    vlMask *mask = nullptr;
    vlAlphaChannel *alpha = nullptr;
    if (pixels == nullptr) {
        error = ERR_LOADFRAME;
    } else if (BitMapFromARGB(pixels, transparent, width, height, width, nullptr, &bitmap,
                              transparent != -1 ? &mask : nullptr) != 0) {
        error = ERR_MEM;
    } else if (loadAlpha) {
        alpha = AllocAlphaChannel(width, height, 0);
        if (alpha == nullptr)
            error = ERR_MEM;
        else
            ExtractAlphaFromARGB(pixels, width, height, width, alpha->data, alpha->bytesPerRow);
    }
    // The pixels go back before the file closes, because a plug-in frees its own frames through
    // it. After a failed read they are NULL, which is ignored.
    FreeAnimFileFrame(anim, pixels);
    CloseAnimFile(anim);
    if (error == 0) {
        if (isNil) id = vlObjectRef{0, &id};
        error = AddAnimFrameBrush(&id, width, height, bitmap, transparent, mask, alpha);
    }
    if (error != 0) {
        // The brush takes over the pictures only on success, so this one cleanup serves a failed
        // conversion as well as a failed AddAnimFrameBrush.
        FreeBitMap(bitmap);
        FreeMask(mask);
        FreeAlphaChannel(alpha);
        return error;
    }
    // Only an automatic brush returns a value: its handle, which AddAnimFrameBrush wrote into the
    // reference.
    if (isNil) {
        VmPushLightUserdata(state, id.handle);
        return 1;
    }
    return 0;
}

int32_t CmdIsAnim(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    VmPushNumber(state, IsAnimFile(GetArgFileName(state, 1, 0, nullptr)));
    return 1;
}
