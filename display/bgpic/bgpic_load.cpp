// LoadBGPic: a background picture from a picture file, with a transparent
// colour, an alpha channel, a fill behind its transparent parts, scaling
// while loading, or a shared palette for palette pictures. While the
// preload list runs only the raw image is kept; the first display turns it
// into bitmaps.
#include "display/bgpic/bgpic_library.h"
#include "display/bgpic/bgpic_pictures.h"
#include "display/bgpic/bgpic_record.h"
#include "imaging/bitmap.h"
#include "imaging/raw_image.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/core/messages.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_aux.h"

namespace {

constexpr int32_t kPaletteSize = 256;

// What the script may choose in argument 3. The reading functions write into these fields
// directly, so the values here are the defaults for whatever the table leaves out.
struct vlBGPicLoadOptions {
    // -1 means no transparent colour; 0 would be a real one.
    int32_t transparent = -1;
    int32_t loadAlpha = 0;
    int32_t scaleWidth = 0, scaleHeight = 0;
    int32_t smooth = 0;
    vlBGPicFill fill{};
};

// The options table at argument 3.
vlErrorCode ReadOptionsTable(vlVmState *state, vlBGPicLoadOptions *o) {
    GetTableFieldInteger(state, 3, "transparency", &o->transparent, nullptr);
    GetTableFieldNumber(state, 3, "loadalpha", &o->loadAlpha, nullptr);
    vlBGPicFill &f = o->fill;
    GetTableFieldNumber(state, 3, "fillstyle", &f.fillStyle, nullptr);
    // The style decides which other fill fields are read. An unknown style ends the call before
    // the scaling fields.
    switch (f.fillStyle) {
    case FILLNONE: break;
    case FILLCOLOR: GetTableFieldInteger(state, 3, "fillcolor", &f.fillColor, nullptr); break;
    case FILLGRADIENT: {
        const vlErrorCode e = ParseGradientFields(state, 3, &f.gradient);
        if (e) return e;
        break;
    }
    case FILLTEXTURE:
        // Just the reference is stored. TextureOf looks the brush up when bitmaps are made, and
        // for a preloaded picture that happens after this command has returned.
        GetTableFieldObjectRef(state, 3, "texturebrush", &f.textureBrush, nullptr);
        GetTableFieldNumber(state, 3, "texturex", &f.textureX, nullptr);
        GetTableFieldNumber(state, 3, "texturey", &f.textureY, nullptr);
        break;
    default: return ERR_WRONGUSAGE;
    }
    GetTableFieldIntOrPercent(state, 3, "scalewidth", 1, &o->scaleWidth, nullptr);
    GetTableFieldIntOrPercent(state, 3, "scaleheight", 1, &o->scaleHeight, nullptr);
    GetTableFieldNumber(state, 3, "smoothscale", &o->smooth, nullptr);
    return 0;
}

// The palette table at argument 4: numbers from index 0 to the first nil,
// at most 256; the entries after them stay 0.
vlErrorCode ReadPaletteTable(vlVmState *state, int32_t **out) {
    CheckArgTable(state, 4);
    // The second argument asks for zeroed memory, on which the unset entries rely.
    int32_t *palette = static_cast<int32_t *>(AllocMemory(kPaletteSize * sizeof(int32_t), 1));
    if (!palette) return ERR_MEM;
    for (int32_t i = 0; i < kPaletteSize; i++) {
        VmRawGetIndex(state, 4, i);
        const int32_t type = VmType(state, -1);
        if (type == VM_TNIL) {
            VmSetTop(state, -2);
            break;
        }
        if (!VmIsNumber(state, -1)) {
            // The entry is popped and the palette freed before the error is returned, so the
            // caller gets nothing to release.
            VmSetTop(state, -2);
            FreeMemory(palette);
            SetErrorArgString("palette");
            return ERR_NUMTABLEARG;
        }
        palette[i] = VmArgToInt32(VmToNumber(state, -1));
        VmSetTop(state, -2);
    }
    *out = palette;
    return 0;
}

}  // namespace

// Argument 3 is either an options table or a transparent colour. With four arguments just the
// palette at 4 is read and the options keep their defaults. From the load onwards the raw image,
// the planes, the palette and the fill's texture belong to this function until NewBGPicRecord
// succeeds.
int32_t CmdLoadBGPic(vlVmState *state) {
    const int32_t count = VmGetTop(CheckArgCount(state, 2, 4));
    int32_t isNil = 0;
    const int32_t id = GetArgNumberOrNil(state, 1, &isNil);
    const char *file = GetArgFileName(state, 2, 0, nullptr);
    vlObjectRef ref = isNil ? AutomaticBGPicRef() : vlObjectRef{id, nullptr};
    vlErrorCode e;
    // The old picture goes before the options and the file are read, so after a later error the id
    // names no picture.
    if (!isNil && (e = FreeBGPicById(state, &ref, 0))) return e;
    StatusMessage(CatalogText(MSG_LOADINGBGPIC), file, 1);

    vlBGPicLoadOptions o;
    int32_t *sharedPalette = nullptr;
    if (count == 3) {
        if (VmType(state, 3) == VM_TTABLE) {
            if ((e = ReadOptionsTable(state, &o))) return e;
        } else {
            o.transparent = GetArgIntegerOpt(state, 3, -1);
        }
    } else if (count == 4 && (e = ReadPaletteTable(state, &sharedPalette))) {
        return e;
    }
    // Transparency comes from a colour or from an alpha channel, not from both.
    if (o.loadAlpha && o.transparent != -1) {
        FreeMemory(sharedPalette);
        return ERR_MASKNALPHA;
    }
    int32_t preloading = 0;
    GetRuntimeTag(state, VL_TAG_PRELOADACTIVE, &preloading);

    vlRawImage *image = nullptr;
    vlAlphaChannel *alpha = nullptr;
    uint32_t *palette = nullptr;
    int32_t width = 0, height = 0, rowLength = 0, hasAlpha = 0, vector = 0;
    e = LoadRawImage(file, sharedPalette, -1, 0, o.loadAlpha ? RAWALPHA_REQUIRED : RAWALPHA_NONE, o.scaleWidth,
                     o.scaleHeight, o.smooth, &image, &alpha, &palette, nullptr, &width, &height, &rowLength,
                     &hasAlpha, &vector);
    // The palette is needed just for the load, so it is freed before the result is tested and both
    // outcomes are covered.
    FreeMemory(sharedPalette);
    if (e) return e;
    // A vector picture has no transparent colour; with -1 no mask is cut from its pixels.
    if (vector) o.transparent = -1;

    vlBitMap *bitmap = nullptr;
    vlMask *mask = nullptr;
    // Source is what the record will keep and image is what was loaded. They differ when a bitmap
    // picture is converted now: source becomes null and image is released at the end.
    vlRawImage *source = image;
    const int32_t kind = vector ? BGPICKIND_RENDER : BGPICKIND_BITMAP;
    if (!preloading) {
        // Alpha goes in and out: a fill may blend it into the bitmap, free it and set it to null.
        // The record below therefore has to get the value left after this call.
        e = MakePictureBitMaps(state, GetRawImagePixels(image), &o.fill, o.transparent, width, height, rowLength,
                               &bitmap, &mask, &alpha);
        // A bitmap picture is complete once its planes exist. A vector picture keeps its source so
        // that later scaling can draw it afresh.
        if (!vector) source = nullptr;
    }
    vlBGPic *picture = nullptr;
    if (!e)
        e = NewBGPicRecord(&ref, kind, width, height, rowLength, source, bitmap,
                           reinterpret_cast<int32_t *>(palette), o.transparent, mask, alpha, &o.fill, &picture);
    // Serves a failed conversion and a failed record. MakePictureBitMaps does not free the given
    // alpha channel when it fails, so it is freed here, once.
    if (e) {
        FreeMemory(palette);
        FreePicturePlanes(bitmap, mask, alpha);
        // The conversion may have made this private copy even when the record then failed.
        if (o.fill.textureBitMap) FreeBitMap(o.fill.textureBitMap);
        ReleaseRawImage(image);
        return e;
    }
    // Pixels were copied into the bitmap, so the raw image is done with. Otherwise the record owns
    // it now.
    if (!source) ReleaseRawImage(image);
    StatusDone();
    return PushNewBGPic(state, picture, isNil);
}
