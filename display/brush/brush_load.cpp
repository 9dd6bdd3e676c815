// LoadBrush: a brush from a picture file, or while the preload list runs
// from the picture cache; preloaded brushes keep their ARGB pixels until
// the first display opens.
#include <cstring>

#include "display/brush/brush_commands.h"
#include "display/brush/brush_record.h"
#include "display/graphics/picture_cache.h"
#include "imaging/bitmap.h"
#include "imaging/plane_blits.h"
#include "imaging/raw_image.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/core/messages.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_aux.h"

namespace {

// Cache keys are held in 512-byte buffers.
constexpr size_t kCacheNameSize = 512;

// The defaults describe a plain load: -1 stands for no transparent colour, no pen and no global
// alpha, where 0 would be a real value, and a width, height or scale of 0 means the picture's own
// size. Fields that the script leaves out keep these values.
struct vlLoadOptions {
    int32_t transparent = -1;
    int32_t pen = -1;
    int32_t maskFlag = 0;
    int32_t loadAlpha = 0;
    int32_t globalAlpha = -1;
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t hardware = 0;
    int32_t scaleWidth = 0, scaleHeight = 0;
    int32_t smooth = 0;
    char cache[kCacheNameSize] = {};
    char cachedLoad[kCacheNameSize] = {};
    int32_t cacheAlpha = 0;
};

// A cache name: a string of at most 511 characters (longer ones could be
// cut to a name another entry has). 0, ERR_STRTABLEARG or ERR_NAMETOOLONG.
vlErrorCode ReadCacheName(vlVmState *state, int32_t table, const char *field, char *out) {
    // The stack height is noted so that the field value can be dropped on each path below; the
    // options table itself has to stay at index 3 for the next field.
    const int32_t top = VmGetTop(state);
    VmPushString(state, field);
    VmGetTable(state, table);
    vlErrorCode e = 0;
    const int32_t type = VmType(state, -1);
    if (type == VM_TSTRING || type == VM_TNUMBER) {
        const char *text = VmToString(state, -1);
        const size_t length = VmStringLength(state, -1);
        // A length of 511 still fits with its terminator, 512 does not. The copy takes length + 1
        // bytes to bring the terminator along. A missing field leaves the buffer empty, which
        // ReadPicture takes as no cache name.
        if (length >= kCacheNameSize) e = ERR_NAMETOOLONG;
        else std::memcpy(out, text, length + 1);
    } else if (type != VM_TNIL) {
        SetErrorArgString(field);
        e = ERR_STRTABLEARG;
    }
    // The stack is cut back after the copy, since text points to the string of the value still
    // lying there.
    VmSetTop(state, top);
    return e;
}

vlErrorCode ReadLoadOptions(vlVmState *state, vlLoadOptions *o) {
    const int32_t count = VmGetTop(state);
    if (count < 3) return 0;
    // Argument 3 selects between two calling forms: plain numbers for transparency, pen and mask
    // flag, or a table. With a table, arguments 4 and 5 are not looked at and pen and maskFlag
    // keep their defaults.
    if (VmType(state, 3) != VM_TTABLE) {
        o->transparent = GetArgInteger(state, 3);
        o->pen = GetArgIntegerOpt(state, 4, -1);
        o->maskFlag = GetArgIntegerOpt(state, 5, 0);
        return 0;
    }
    GetTableFieldInteger(state, 3, "transparency", &o->transparent, nullptr);
    GetTableFieldNumber(state, 3, "loadalpha", &o->loadAlpha, nullptr);
    GetTableFieldNumber(state, 3, "globalalpha", &o->globalAlpha, nullptr);
    GetTableFieldNumber(state, 3, "x", &o->x, nullptr);
    GetTableFieldNumber(state, 3, "y", &o->y, nullptr);
    GetTableFieldNumber(state, 3, "width", &o->width, nullptr);
    GetTableFieldNumber(state, 3, "height", &o->height, nullptr);
    GetTableFieldNumber(state, 3, "hardware", &o->hardware, nullptr);
    GetTableFieldIntOrPercent(state, 3, "scalewidth", 1, &o->scaleWidth, nullptr);
    GetTableFieldIntOrPercent(state, 3, "scaleheight", 1, &o->scaleHeight, nullptr);
    GetTableFieldNumber(state, 3, "smoothscale", &o->smooth, nullptr);
    GetTableFieldNumber(state, 3, "cachealpha", &o->cacheAlpha, nullptr);
    vlErrorCode e = ReadCacheName(state, 3, "cache", o->cache);
    if (e == 0) e = ReadCacheName(state, 3, "cachedload", o->cachedLoad);
    return e;
}

// What the picture gave and what the brush is made of.
struct vlLoadedPicture {
    // The image and alpha channel belong to this struct until AddBrush succeeds; up to then an
    // error path has to call ReleasePicture.
    vlRawImage *image = nullptr;
    vlAlphaChannel *alpha = nullptr;
    int32_t transparent = -1;
    int32_t width = 0, height = 0, rowLength = 0;
    int32_t vector = 0;
};

void ReleasePicture(vlLoadedPicture *p) {
    ReleaseRawImage(p->image);
    FreeAlphaChannel(p->alpha);
    // Clearing the pointers keeps a later release from freeing the same planes again.
    p->image = nullptr;
    p->alpha = nullptr;
}

// Steps 4 to 7: the picture from the cache or the file, cached, with its
// global alpha. On failure nothing stays.
vlErrorCode ReadPicture(const char *file, const vlLoadOptions &o, int32_t preloading,
                        vlLoadedPicture *p) {
    // Cache names have an effect just while the preload list runs; otherwise they are read and
    // checked but not used.
    const bool cache = preloading && o.cache[0] != 0;
    // In this case the cache entry is to have the alpha channel although the brush did not ask for
    // it, so the channel is loaded, stored and then dropped from the brush.
    const bool cacheAlphaOnly = cache && o.cacheAlpha && !o.loadAlpha;
    // A cached picture replaces the file completely. The lookup reports no transparent colour, so
    // p->transparent stays -1 and the script's own option holds.
    if (preloading && o.cachedLoad[0] != 0) {
        const vlErrorCode e = FindPictureCacheEntry(o.cachedLoad, o.loadAlpha, &p->width, &p->height, &p->rowLength,
                                                    &p->image, &p->alpha, &p->vector);
        if (e != 0) return e;
    } else {
        // The request has three grades. With loadalpha set the channel is required; with
        // cachealpha alone and a cache name, it is merely wanted, so a picture without one can
        // still load; otherwise none is asked for.
        const int32_t request = o.loadAlpha ? RAWALPHA_REQUIRED : cacheAlphaOnly ? RAWALPHA_WANTED : RAWALPHA_NONE;
        int32_t hasAlpha = 0;
        const vlErrorCode e = LoadRawImage(file, nullptr, o.pen, o.maskFlag, request, o.scaleWidth, o.scaleHeight,
                                           o.smooth, &p->image, &p->alpha, nullptr, &p->transparent, &p->width,
                                           &p->height, &p->rowLength, &hasAlpha, &p->vector);
        if (e != 0) return e;
        if (p->vector) p->transparent = -1;
    }
    // The entry is added before the global alpha level is applied below. A picture that itself
    // came from the cache can be entered again here under a second name.
    if (cache) {
        const vlErrorCode e =
            AddPictureCacheEntry(o.cache, p->width, p->height, p->rowLength, p->image, p->alpha, p->vector);
        if (e != 0) {
            ReleasePicture(p);
            return e;
        }
        if (cacheAlphaOnly) {
            FreeAlphaChannel(p->alpha);
            p->alpha = nullptr;
        }
    }
    if (o.globalAlpha != -1) {
        // A level of -1 means not set, but other values are clamped: -5 becomes 0 and 300 becomes
        // 255. An existing alpha channel is scaled by the level, while a picture without one gets
        // a new channel filled evenly with it.
        const int32_t level = o.globalAlpha < 0 ? 0 : o.globalAlpha > 255 ? 255 : o.globalAlpha;
        if (p->alpha) {
            ScaleAlphaChannel(p->alpha, p->alpha, p->alpha->height, level);
        } else {
            p->alpha = AllocAlphaChannel(p->width, p->height, 0);
            if (!p->alpha) {
                ReleasePicture(p);
                return ERR_MEM;
            }
            FillAlphaChannelRect(p->alpha, 0, 0, p->width, p->height, static_cast<uint8_t>(level));
        }
    }
    return 0;
}

}  // namespace

int32_t CmdLoadBrush(vlVmState *state) {
    CheckArgCount(state, 2, 5);
    int32_t isNil = 0;
    const int32_t id = GetArgNumberOrNil(state, 1, &isNil);
    const char *file = GetArgFileName(state, 2, 0, nullptr);
    vlLoadOptions o;
    vlErrorCode e = ReadLoadOptions(state, &o);
    if (e != 0) return e;
    // A colour key would give a mask and the other two options an alpha channel, so the script may
    // not ask for both. This and the two checks below run before an existing brush is freed.
    if ((o.loadAlpha || o.globalAlpha != -1) && o.transparent != -1) return ERR_MASKNALPHA;
    if (o.x < 0 || o.y < 0) return ERR_NEGCOORDS;
    if (o.width < 0 || o.height < 0) return ERR_BADDIMENSIONS;
    vlObjectRef ref = isNil ? AutomaticBrushRef() : vlObjectRef{id, nullptr};
    // An old brush with the given number is freed before the file is read, so if the load fails
    // afterwards that number has no brush. With nil the runtime chooses the identifier and nothing
    // is freed.
    if (!isNil && (e = FreeBrushById(state, &ref, 0)) != 0) return e;

    StatusMessage(CatalogText(101), file, 1);
    int32_t preloading = 0;
    GetRuntimeTag(state, VL_TAG_PRELOADACTIVE, &preloading);
    vlLoadedPicture p;
    if ((e = ReadPicture(file, o, preloading, &p)) != 0) return e;

    // The part to keep, cut to the picture.
    int32_t width = o.width ? o.width : p.width, height = o.height ? o.height : p.height;
    if (o.x >= p.width || o.y >= p.height) e = ERR_COORDSRANGE;
    if (e == 0) {
        // The sum is formed in 64 bits because the script's width may be close to the 32-bit
        // limit. For a picture 640 wide, x = 600 and width = 100 are cut to 40.
        if (static_cast<int64_t>(o.x) + width > p.width) width = p.width - o.x;
        if (static_cast<int64_t>(o.y) + height > p.height) height = p.height - o.y;
        // A vector picture can be used as a whole only. The test comes after the cut, so a width
        // larger than the picture is accepted as the full width.
        if (p.vector && (o.x != 0 || o.y != 0 || width != p.width || height != p.height)) e = ERR_BRUSHTYPE;
    }
    // A transparent colour reported by the picture takes precedence over the one from the script.
    if (p.transparent != -1) o.transparent = p.transparent;
    if (e != 0) {
        ReleasePicture(&p);
        return e;
    }

    vlBrush *brush = nullptr;
    const int32_t kind = p.vector ? BRUSHKIND_VECTOR : BRUSHKIND_BITMAP;
    // A vector picture that was scaled while loading already differs from its source size, so it
    // starts out marked as transformed.
    const int32_t transformed = p.vector && (o.scaleWidth != 0 || o.scaleHeight != 0);
    if (preloading) {
        // No bitmap before a display exists: the whole picture waits with
        // its part as the crop rectangle.
        e = AddBrush(&ref, kind, p.width, p.height, p.rowLength, transformed, p.image, nullptr, o.transparent,
                     nullptr, p.alpha, &brush);
        if (e != 0) {
            ReleasePicture(&p);
            return e;
        }
        brush->cropX = o.x;
        brush->cropY = o.y;
        brush->cropWidth = width;
        brush->cropHeight = height;
    } else {
        uint32_t *pixels = nullptr;
        vlAlphaChannel *alpha = nullptr;
        // With nothing to cut, CropARGB may hand back the very buffers it was given. The pointer
        // comparisons below find this out and decide what has to be freed.
        if ((e = CropARGB(GetRawImagePixels(p.image), p.alpha, o.x, o.y, width, height, p.rowLength, p.height,
                          &pixels, &alpha)) != 0) {
            ReleasePicture(&p);
            return e;
        }
        const bool copied = pixels != GetRawImagePixels(p.image);
        // A cut copy has no padding, so its rows are width pixels long, while the uncut buffer
        // keeps the picture's row length.
        const int32_t rowLength = copied ? width : p.rowLength;
        vlBitMap *bitmap = nullptr;
        vlMask *mask = nullptr;
        e = BitMapFromARGB(pixels, o.transparent, width, height, rowLength, nullptr, &bitmap,
                           o.transparent != -1 ? &mask : nullptr);
        // The copy can go as soon as the bitmap has been made from it, and it goes on failure too,
        // since e is tested later.
        if (copied) FreeMemory(pixels);
        // The cut channel replaces the full one in p even when the bitmap failed, so that the
        // single ReleasePicture below frees the right one.
        if (alpha != p.alpha) {
            FreeAlphaChannel(p.alpha);
            p.alpha = alpha;
        }
        if (e == 0) {
            // A vector picture keeps its source to render again.
            vlRawImage *source = p.vector ? p.image : nullptr;
            e = AddBrush(&ref, kind, width, height, rowLength, transformed, source, bitmap, o.transparent, mask,
                         p.alpha, &brush);
            if (e == 0) {
                // On success the brush owns the planes. The raw image of a bitmap brush is no
                // longer needed and is released, but a vector brush holds on to it as its source.
                if (!source) ReleaseRawImage(p.image);
            } else {
                if (bitmap) FreeBitMap(bitmap);
                FreeMask(mask);
            }
        }
        if (e != 0) {
            ReleasePicture(&p);
            return e;
        }
    }
    const int32_t results = ReturnBrush(state, &ref, isNil);
    StatusDone();
    return results;
}
