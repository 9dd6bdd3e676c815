// Pixels, masks and alpha channels of brushes: single pixels read and
// written, the brush as a table of 0xAARRGGBB numbers, saving, flood fill,
// and the commands that make, change and drop a brush's mask or alpha
// channel.
#include "display/brush/brush_commands.h"
#include "display/brush/brush_record.h"
#include "display/graphics/image_savers.h"
#include "imaging/bitmap.h"
#include "imaging/kernels/pixel_utils.h"
#include "imaging/ops/image_frame.h"
#include "imaging/pixel_format.h"
#include "imaging/plane_blits.h"
#include "imaging/plane_ops.h"
#include "imaging/positions.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/vm/vm_aux.h"

namespace {

// Reading commands go through FindBrushToRead, whereas the changing ones below use ChangeBrush or
// ModifiedBrush.
vlErrorCode ReadBrush(vlVmState *state, vlBrush **out) {
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    return FindBrushToRead(state, &ref, out);
}

// The caller must have checked the position, as no bounds are tested here. With 4 bytes per row, x
// = 13 and y = 2 read byte 2 * 4 + 1 = 9 with 0x80 >> 5 = 0x04. The row offset is formed in 64
// bits so that large planes do not overflow it.
bool MaskBit(const vlMask *m, int32_t x, int32_t y) {
    return (m->data[static_cast<int64_t>(y) * m->bytesPerRow + (x >> 3)] & (0x80 >> (x & 7))) != 0;
}

// The result is a reference, so CmdWriteBrushPixel can assign through it. It is valid as long as
// the alpha channel exists, and the position must lie inside.
uint8_t &AlphaByte(vlAlphaChannel *a, int32_t x, int32_t y) {
    return a->data[static_cast<int64_t>(y) * a->bytesPerRow + x];
}

// A pixel position inside the brush: position constants resolve for a
// 1 x 1 object.
void ResolvePixel(const vlBrush *b, int32_t *x, int32_t *y) {
    *x = ResolveX(*x, 1, b->width, 0);
    *y = ResolveY(*y, 1, b->height, 0);
}

bool Inside(const vlBrush *b, int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < b->width && y < b->height; }

}  // namespace

int32_t CmdReadBrushPixel(vlVmState *state) {
    CheckArgCount(state, 3, 3);
    int32_t x = GetArgInteger(state, 2), y = GetArgInteger(state, 3);
    vlBrush *b = nullptr;
    const vlErrorCode e = ReadBrush(state, &b);
    if (e != 0) return e;
    ResolvePixel(b, &x, &y);
    // A position outside is no error when reading: the script gets -1 for both results and can
    // tell it from a real colour, which is not negative.
    if (!Inside(b, x, y)) {
        VmPushNumber(state, -1);
        VmPushNumber(state, -1);
        return 2;
    }
    VmPushNumber(state, ReadBitMapPixel(b->bitmap, x, y, 0));
    // The scale of the second result depends on the brush: 0 or 1 with a mask, the stored level
    // from 0 to 255 with an alpha channel, and -1 with neither.
    if (b->mask) VmPushNumber(state, MaskBit(b->mask, x, y) ? 1 : 0);
    else if (b->alpha) VmPushNumber(state, AlphaByte(b->alpha, x, y));
    else VmPushNumber(state, -1);
    return 2;
}

int32_t CmdWriteBrushPixel(vlVmState *state) {
    CheckArgCount(state, 4, 5);
    int32_t x = GetArgInteger(state, 2), y = GetArgInteger(state, 3);
    const uint32_t colour = static_cast<uint32_t>(GetArgInteger(state, 4));
    const int32_t alpha = GetArgIntegerOpt(state, 5, -1);
    return ChangeBrush(state, [&](vlBrush *b) -> int32_t {
        ResolvePixel(b, &x, &y);
        // Writing outside the brush does nothing and still counts as success. ResolvePixel has to
        // come first, as the position constants become coordinates there.
        if (!Inside(b, x, y)) return 0;
        WriteBitMapPixel(b->bitmap, x, y, colour & 0xFFFFFF, 0);
        // The default of -1 leaves the transparency untouched and changes the colour alone. For a
        // mask, 0 makes the pixel invisible and other values visible.
        if (alpha == -1) return 0;
        if (b->mask) WriteBitMapPixel(b->mask, x, y, alpha == 0 ? MASKINVISIBLE : MASKVISIBLE, 1);
        else if (b->alpha) AlphaByte(b->alpha, x, y) = static_cast<uint8_t>(alpha);
        return 0;
    });
}

int32_t CmdBrushToRGBArray(vlVmState *state) {
    CheckArgCount(state, 1, 2);
    const int32_t invert = GetArgIntegerOpt(state, 2, 0);
    VmNewTable(state);
    // The table's position is kept as an absolute index because each pushed number moves the top
    // of the stack.
    const int32_t table = VmGetTop(state);
    vlBrush *b = nullptr;
    const vlErrorCode e = ReadBrush(state, &b);
    if (e != 0) return e;
    vlBitMapLock lock;
    if (!LockBitMap(b->bitmap, &lock)) return ERR_LOCKBMAP;
    // The index starts at 0 and runs on across rows, so pixel (5, 2) of a brush 100 wide is
    // element 205.
    int32_t k = 0;
    for (int32_t y = 0; y < b->height; y++) {
        const uint32_t *row = lock.pixels + static_cast<int64_t>(y) * lock.pixelsPerRow;
        for (int32_t x = 0; x < b->width; x++, k++) {
            // Pixels are opaque unless the brush says otherwise, and a mask bit becomes 255 or 0,
            // so scripts see one scale for both kinds of transparency. The invert option then
            // turns 255 into 0 and 200 into 55.
            uint32_t a = 255;
            if (b->alpha) a = AlphaByte(b->alpha, x, y);
            else if (b->mask) a = MaskBit(b->mask, x, y) ? 255 : 0;
            if (invert) a = 255 - a;
            const uint32_t rgb = PixelToColor32(lock.pixelFormat, row[x]) & 0xFFFFFF;
            // The shift is done unsigned, so an opaque black pixel arrives as the positive number
            // 4278190080 and not as a negative one.
            VmPushNumber(state, static_cast<double>(a << 24 | rgb));
            VmRawSetIndex(state, table, k);
        }
    }
    UnlockBitMap(&lock);
    return 1;
}

int32_t CmdSaveBrush(vlVmState *state) {
    CheckArgCount(state, 2, 5);
    const char *file = GetArgString(state, 2, nullptr);
    int32_t transparent = GetArgIntegerOpt(state, 3, 0);
    const int32_t format = GetArgIntegerOpt(state, 4, IMGFMT_BMP);
    // These are the values used when the script gives no save options; ReadSaveOptions gets their
    // addresses to replace them from argument 5.
    int32_t quality = 90, colours = 256, dither = 0;
    ReadSaveOptions(state, 5, &quality, &colours, &dither);
    vlBrush *b = nullptr;
    const vlErrorCode e = ReadBrush(state, &b);
    if (e != 0) return e;
    // The transparent colour names the brush's invisible pixels; a brush
    // without mask or alpha channel has none, so no colour of it becomes
    // transparent.
    if (!b->mask && !b->alpha) transparent = -1;
    return SaveBitMapImage(format, b->bitmap, b->width, b->height, file, b->mask, transparent, b->alpha, quality,
                           colours, dither);
}

int32_t CmdFloodFill(vlVmState *state) {
    CheckArgCount(state, 3, 5);
    int32_t x = GetArgInteger(state, 2), y = GetArgInteger(state, 3);
    const uint32_t colour = static_cast<uint32_t>(GetArgIntegerOpt(state, 4, 0)) & 0xFFFFFF;
    const uint32_t border = static_cast<uint32_t>(GetArgIntegerOpt(state, 5, 0)) & 0xFFFFFF;
    vlBrush *b = nullptr;
    vlErrorCode e = ModifiedBrush(state, &b);
    if (e != 0) return e;
    ResolvePixel(b, &x, &y);
    // Unlike CmdReadBrushPixel, a start point outside is an error here, with separate codes for
    // the near and the far side. The check has to stay ahead of the fill, which begins at this
    // pixel.
    if (x < 0 || y < 0) return ERR_NEGCOORDS;
    if (x >= b->width || y >= b->height) return ERR_COORDSRANGE;
    vlBitMapLock lock;
    if (!LockBitMap(b->bitmap, &lock)) return ERR_LOCKBMAP;
    if (lock.bytesPerPixel == 4) {
        // Border and fill colour are converted once into the bitmap's own pixel format, so the
        // fill can compare and store raw pixels without converting each one.
        const vlFloodFillJob job{lock.pixels,
                                 b->width,
                                 b->height,
                                 lock.pixelsPerRow,
                                 ConvertColorToPixel(border, lock.pixelFormat),
                                 ConvertColorToPixel(colour, lock.pixelFormat),
                                 0,
                                 0};
        e = FloodFillSpan(&job, x, y, ColorCompareMask(lock.pixelFormat));
    }
    // The result of the fill is kept in e and returned after unlocking, so a failed fill does not
    // leave the bitmap locked.
    UnlockBitMap(&lock);
    return e;
}

int32_t CmdChangeBrushTransparency(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    const int32_t type = GetArgInteger(state, 2);
    if (type != OBJ_MASK && type != OBJ_ALPHACHANNEL && type != -1) return ERR_WRONGUSAGE;
    return ChangeBrush(state, [&](vlBrush *b) -> int32_t {
        if (type == OBJ_MASK) {
            if (b->mask) return 0;
            // The new mask is allocated before the alpha channel is touched, so running out of
            // memory leaves the brush as it was. The alpha branch below keeps the same order.
            vlMask *mask = AllocMask(b->bitmap, b->width, b->height, 1);
            if (!mask) return ERR_MEM;
            if (b->alpha) {
                const vlAlphaMaskRect rect{0, 0, 0, 0, b->width, b->height};
                AlphaToMask(b->alpha->data, mask->data, b->alpha->bytesPerRow, mask->bytesPerRow, MASKVISIBLE, &rect);
                FreeAlphaChannel(b->alpha);
                // The pointer is cleared because b->mask takes over the transparency; a stale one
                // would be read and freed again later.
                b->alpha = nullptr;
            } else {
                // A brush that had no transparency gets a fully visible mask, so its look does not
                // change.
                FillMaskRect(mask, 0, 0, b->width, b->height, MASKVISIBLE);
            }
            b->mask = mask;
        } else if (type == OBJ_ALPHACHANNEL) {
            if (b->alpha) return 0;
            vlAlphaChannel *alpha = AllocAlphaChannel(b->width, b->height, 1);
            if (!alpha) return ERR_MEM;
            if (b->mask) {
                // Visible mask pixels become level 255. The script can then set finer levels,
                // which a mask cannot hold.
                MaskToAlphaRect(b->mask, 0, 0, alpha, 0, 0, b->width, b->height, 255);
                FreeMask(b->mask);
                b->mask = nullptr;
            } else {
                FillAlphaChannelRect(alpha, 0, 0, b->width, b->height, 255);
            }
            b->alpha = alpha;
        } else {
            // Type -1 removes both kinds of transparency and leaves the colours as they are.
            FreeMask(b->mask);
            FreeAlphaChannel(b->alpha);
            b->mask = nullptr;
            b->alpha = nullptr;
        }
        return 0;
    });
}

int32_t CmdSetBrushTransparency(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    const int32_t colour = GetArgInteger(state, 2);
    return ChangeBrush(state, [&](vlBrush *b) -> int32_t {
        vlMask *mask = nullptr;
        // For -1 no mask is made and the pointer stays null, so the code below removes the old
        // transparency and the brush becomes opaque. Otherwise the new mask exists before the old
        // one is freed, and a failed allocation changes nothing.
        if (colour != -1) {
            mask = MakeMaskFromColor(b->bitmap, b->width, b->height, static_cast<uint32_t>(colour) & 0xFFFFFF);
            if (!mask) return ERR_MEM;
        }
        FreeMask(b->mask);
        // The alpha channel goes as well, since the colour key now decides which pixels show.
        FreeAlphaChannel(b->alpha);
        b->alpha = nullptr;
        b->mask = mask;
        b->maskColor = colour;
        return 0;
    });
}

int32_t CmdDeleteMask(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    return ChangeBrush(state, [&](vlBrush *b) -> int32_t {
        FreeMask(b->mask);
        b->mask = nullptr;
        // The recorded colour is reset with the mask, because it would otherwise describe a mask
        // that is gone.
        b->maskColor = MASKCOLOR_NONE;
        return 0;
    });
}

int32_t CmdDeleteAlphaChannel(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    return ChangeBrush(state, [&](vlBrush *b) -> int32_t {
        FreeAlphaChannel(b->alpha);
        b->alpha = nullptr;
        return 0;
    });
}

int32_t CmdInvertMask(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    return ChangeBrush(state, [&](vlBrush *b) -> int32_t {
        // There must be a mask to invert: a brush without one is refused rather than given a new,
        // wholly invisible mask.
        if (!b->mask) return ERR_WRONGUSAGE;
        // Whole rows are inverted, including the unused bits after the last pixel. This does no
        // harm, as MaskBit is called for x below the brush's width.
        InvertPlaneBytes(b->mask->data, b->mask->height, b->mask->bytesPerRow);
        return 0;
    });
}

int32_t CmdInvertAlphaChannel(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    return ChangeBrush(state, [&](vlBrush *b) -> int32_t {
        if (!b->alpha) return ERR_WRONGUSAGE;
        // Inverting a byte gives 255 minus its value, so a level of 200 becomes 55, and a second
        // call restores the original channel.
        InvertPlaneBytes(b->alpha->data, b->alpha->height, b->alpha->bytesPerRow);
        return 0;
    });
}
