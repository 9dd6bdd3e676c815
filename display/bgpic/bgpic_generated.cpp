// Pictures made instead of loaded: gradients (CreateGradientBGPic, its
// other name CreateRainbowBGPic, CreateGradientBrush) and textures tiled
// from a brush (CreateTexturedBGPic, CreateTexturedBrush). One maker serves
// each pair; background pictures keep how they were made so that they can
// be made again at another size.
#include "display/bgpic/bgpic_library.h"
#include "display/bgpic/bgpic_pictures.h"
#include "display/bgpic/bgpic_record.h"
#include "display/brush/brush_commands.h"
#include "display/brush/brush_record.h"
#include "display/display_list.h"
#include "display/graphics/graphics_helpers.h"
#include "imaging/bitmap.h"
#include "imaging/gradient_record.h"
#include "imaging/kernels/trunc_to_int.h"
#include "imaging/ops/image_frame.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/vm/vm_aux.h"

namespace {

// Width and height of the picture that drawing goes to, 0 without one.
void OutputTargetSize(int32_t *width, int32_t *height) {
    *width = gCurrentOutputTarget ? gCurrentOutputTarget->width : 0;
    *height = gCurrentOutputTarget ? gCurrentOutputTarget->height : 0;
}

// The new object's reference; a numeric id frees what it names first.
vlErrorCode PrepareTarget(vlVmState *state, int32_t brushFlavour, int32_t isNil, int32_t id, vlObjectRef *ref) {
    // An automatic reference names a new object, so nothing has to be freed for it and the step
    // cannot fail.
    if (isNil) {
        *ref = brushFlavour ? AutomaticBrushRef() : AutomaticBGPicRef();
        return 0;
    }
    *ref = vlObjectRef{id, nullptr};
    // The two makers call this after checking type, size and gradient options, so a bad value
    // there leaves the old object in place.
    return brushFlavour ? FreeBrushById(state, ref, 0) : FreeBGPicById(state, ref, 0);
}

// The made bitmap becomes a brush (no mask, no alpha channel) or a
// generated background picture with the fill; the bitmap and the fill's
// texture are freed on failure.
int32_t AddMadePicture(vlVmState *state, int32_t brushFlavour, vlObjectRef *ref, int32_t isNil, int32_t width,
                       int32_t height, vlBitMap *bitmap, vlBGPicFill *fill) {
    vlErrorCode e;
    if (brushFlavour) {
        // The row length equals the width. The fill is not used for a brush, which keeps no record
        // of how it was made.
        e = AddBrush(ref, BRUSHKIND_BITMAP, width, height, width, 0, nullptr, bitmap, MASKCOLOR_NONE, nullptr,
                     nullptr, nullptr);
        if (e) {
            // AddBrush has not taken the bitmap when it fails, so it is still freed here.
            FreeBitMap(bitmap);
            return e;
        }
        return ReturnBrush(state, ref, isNil);
    }
    vlBGPic *p = nullptr;
    // The kind is BGPICKIND_RENDER with a null source: on a later resize MakeScaledBGPicBitMaps
    // takes that pair to mean that the picture is drawn again from its fill instead of stretched.
    // The -1 means no transparent colour.
    e = NewBGPicRecord(ref, BGPICKIND_RENDER, width, height, width, nullptr, bitmap, nullptr, -1, nullptr, nullptr,
                       fill, &p);
    if (e) {
        FreeBitMap(bitmap);
        // A gradient fill has no texture bitmap, hence the test.
        if (fill->textureBitMap) FreeBitMap(fill->textureBitMap);
        return e;
    }
    return PushNewBGPic(state, p, isNil);
}

}  // namespace

// Fills the gradient from the script's arguments. The caller must have set g->type before the
// call; the other settings come from InitGradient unless an argument replaces them.
vlErrorCode ParseGradientArgs(vlVmState *state, int32_t anglePosition, vlGradient *g) {
    // The type is saved and put back so that it holds whatever defaults InitGradient writes.
    const int32_t type = g->type;
    InitGradient(g);
    g->type = type;
    // Type 1, for example, ends up as linear with angle 90. For types 0 and 1 the angle argument
    // is not read, yet it still takes up its place in front of the options table.
    if (type == 0) {
        g->type = GRADIENT_LINEAR;
        g->angle = 0;
    } else if (type == 1) {
        g->type = GRADIENT_LINEAR;
        g->angle = 90;
    } else if (type == GRADIENT_LINEAR || type == GRADIENT_CONICAL) {
        g->angle = GetArgIntegerOpt(state, anglePosition, 0);
    }
    // With the angle at 7 the table is argument 8, so a call with seven arguments or fewer has no
    // options and ends here.
    if (VmGetTop(state) <= anglePosition) return 0;
    CheckArgTable(state, anglePosition + 1);
    return ParseGradientColors(state, anglePosition + 1, g, "centerx", "centery", "balance", "border", "colors");
}

// Order matters: arguments are read and checked first, then the object that has the id is freed,
// then the new bitmap is drawn and handed to AddMadePicture.
int32_t CreateGradientPicture(vlVmState *state, int32_t brushFlavour, const int32_t positions[6]) {
    int32_t isNil = 0;
    const int32_t id = GetArgNumberOrNil(state, 1, &isNil);
    vlGradient g{};
    g.type = GetArgInteger(state, positions[0]);
    g.startColour = GetArgInteger(state, positions[1]);
    g.endColour = GetArgInteger(state, positions[2]);
    int32_t width, height;
    OutputTargetSize(&width, &height);
    // A size left out comes from the output target. Without a target that default is 0, which the
    // next check turns into ERR_BADDIMENSIONS.
    width = TruncToInt(GetArgNumberOpt(state, positions[3], width));
    height = TruncToInt(GetArgNumberOpt(state, positions[4], height));
    if (width <= 0 || height <= 0) return ERR_BADDIMENSIONS;
    vlErrorCode e = ParseGradientArgs(state, positions[5], &g);
    if (e) return e;
    vlObjectRef ref;
    if ((e = PrepareTarget(state, brushFlavour, isNil, id, &ref))) return e;
    vlBitMap *bitmap = AllocBitMap(width, height);
    if (!bitmap) return ERR_MEM;
    DrawGradient(bitmap, 0, 0, width, height, &g);
    vlBGPicFill fill{};
    fill.fillStyle = FILLGRADIENT;
    // The gradient is copied by value, so the record can draw it again after this local one is
    // gone.
    fill.gradient = g;
    fill.generated = 1;
    return AddMadePicture(state, brushFlavour, &ref, isNil, width, height, bitmap, &fill);
}

// Tiles the bitmap of a brush over a new one. Arguments are the new id, the texture brush, width,
// height and the two offsets; both flavours use the same positions, so no position table is
// needed.
int32_t CreateTexturedPicture(vlVmState *state, int32_t brushFlavour) {
    int32_t isNil = 0;
    const int32_t id = GetArgNumberOrNil(state, 1, &isNil);
    const vlObjectRef texture = GetArgObjectRef(state, 2);
    int32_t width, height;
    OutputTargetSize(&width, &height);
    width = TruncToInt(GetArgNumberOpt(state, 3, width));
    height = TruncToInt(GetArgNumberOpt(state, 4, height));
    const int32_t offsetX = GetArgIntegerOpt(state, 5, 0), offsetY = GetArgIntegerOpt(state, 6, 0);
    if (width <= 0 || height <= 0) return ERR_BADDIMENSIONS;
    // A brush cannot be its own texture: PrepareTarget would free it before its bitmap is read. A
    // background picture may share the number, since it is kept in another list.
    if (brushFlavour && !isNil && !texture.handle && texture.id == id) return ERR_WRONGUSAGE;
    vlObjectRef ref;
    vlErrorCode e = PrepareTarget(state, brushFlavour, isNil, id, &ref);
    if (e) return e;
    vlBrush *b = nullptr;
    // Looked up after the freeing, so b cannot point to a record that PrepareTarget has just
    // removed.
    if ((e = FindBrush(state, &texture, &b, 0))) return e;
    // Tiling needs pixels, so a brush without a bitmap is refused.
    if (!b->bitmap) return ERR_WRONGUSAGE;
    vlBitMap *bitmap = AllocBitMap(width, height);
    if (!bitmap) return ERR_MEM;
    TileBitMap(bitmap, 0, 0, width, height, b->bitmap, offsetX, offsetY, b->width, b->height, 0, 0);
    vlBGPicFill fill{};
    if (!brushFlavour) {
        // The picture keeps its own copy of the texture: it does not change
        // with the brush and can be tiled again at another size.
        if ((e = CopyBitMapRegion(b->bitmap, nullptr, nullptr, 0, 0, b->width, b->height, 0, &fill.textureBitMap,
                                  nullptr, nullptr))) {
            // No texture copy exists at this point, so the tiled bitmap is the one thing to free.
            FreeBitMap(bitmap);
            return e;
        }
        fill.fillStyle = FILLTEXTURE;
        // The reference is kept for the record. Since textureBitMap is already set, TextureOf
        // returns at once and does not look the brush up again.
        fill.textureBrush = texture;
        fill.textureX = offsetX;
        fill.textureY = offsetY;
        fill.textureWidth = b->width;
        fill.textureHeight = b->height;
        fill.generated = 1;
    }
    return AddMadePicture(state, brushFlavour, &ref, isNil, width, height, bitmap, &fill);
}

// Argument order is id, type, start colour, end colour, width, height, angle, options. Four are
// required, so the size may be left out.
int32_t CmdCreateGradientBGPic(vlVmState *state) {
    CheckArgCount(state, 4, 8);
    static const int32_t kPositions[6] = {2, 3, 4, 5, 6, 7};
    return CreateGradientPicture(state, 0, kPositions);
}

// Here width and height come before the type and are required. The angle is still at 7 and the
// table at 8, as for the picture command.
int32_t CmdCreateGradientBrush(vlVmState *state) {
    CheckArgCount(state, 6, 8);
    static const int32_t kPositions[6] = {4, 5, 6, 2, 3, 7};
    return CreateGradientPicture(state, 1, kPositions);
}

// The id and the texture are enough; the size then comes from the output target.
int32_t CmdCreateTexturedBGPic(vlVmState *state) {
    CheckArgCount(state, 2, 6);
    return CreateTexturedPicture(state, 0);
}

// Width and height are required here, which is why the minimum is four.
int32_t CmdCreateTexturedBrush(vlVmState *state) {
    CheckArgCount(state, 4, 6);
    return CreateTexturedPicture(state, 1);
}
