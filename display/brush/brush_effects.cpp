// The image-effect commands: each runs one image operation over a brush in
// place after the shared frame (arguments and the checks that need no
// brush, the output-target guard, the lookup with its refusals, the copy
// for the layers that show the brush). Width and height never change.
#include <cmath>

#include "display/brush/brush_commands.h"
#include "display/brush/brush_record.h"
#include "imaging/ops/filters.h"
#include "imaging/ops/tone.h"
#include "imaging/raw_image.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/vm/vm_aux.h"

namespace {

// Limits the value before the cast, which is undefined for a double out of range. The negated test
// also sends a value that is not a number to 0; 300 becomes 255, and 254.9 is cut to 254.
int32_t ClampLevel(double v) {
    if (!(v > 0)) return 0;
    return v >= 255 ? 255 : static_cast<int32_t>(v);
}

// A level argument: a number, or a percentage string of 255 (at most 100 %).
int32_t GetArgLevel(vlVmState *state, int32_t index) {
    // The string "50%" stands for 127.5 and so gives the level 127.
    return ClampLevel(GetArgNumberOrPercent(state, index, 255, 0, nullptr));
}

}  // namespace

int32_t CmdWaterRippleBrush(vlVmState *state) {
    CheckArgCount(state, 1, 6);
    const int32_t wavelength = VmArgToInt32(GetArgNumberOpt(state, 2, 32));
    const int32_t amplitude = VmArgToInt32(GetArgNumberOpt(state, 3, 1));
    const int32_t phase = VmArgToInt32(GetArgNumberOpt(state, 4, 0));
    const double centreX = GetArgNumberOpt(state, 5, 0.5), centreY = GetArgNumberOpt(state, 6, 0.5);
    // The lambda may hold references to the locals, because ChangeBrush runs it before it returns.
    // It isn't run at all when the brush is refused, and its result becomes the command's.
    return ChangeBrush(state, [&](vlBrush *b) -> int32_t {
        // Mask and alpha channel go along with the bitmap, because a ripple moves pixels and their
        // transparency has to move with them.
        return WaterRippleBitMap(b->bitmap, b->mask, b->alpha, b->width, b->height, wavelength, amplitude, phase, centreX,
                                 centreY);
    });
}

int32_t CmdBrushToMonochrome(vlVmState *state) {
    CheckArgCount(state, 1, 2);
    const int32_t dither = GetArgIntegerOpt(state, 2, 1);
    return ChangeBrush(state, [&](vlBrush *b) { return MonochromeBitMap(b->bitmap, b->width, b->height, dither); });
}

int32_t CmdPixelateBrush(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    const int32_t size = GetArgInteger(state, 2);
    return ChangeBrush(state, [&](vlBrush *b) -> int32_t {
        // This check needs the brush's size and so can't come before the lookup as others do. The
        // block must fit both ways: 20 is refused for a brush of 30 by 10.
        if (size <= 0 || size > b->width || size > b->height) return ERR_WRONGUSAGE;
        return PixelateBitMap(b->bitmap, b->mask, b->alpha, b->width, b->height, size);
    });
}

int32_t CmdSwirlBrush(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    const int32_t degrees = GetArgInteger(state, 2);
    return ChangeBrush(state, [&](vlBrush *b) { return SwirlBitMap(b->bitmap, b->mask, b->alpha, b->width, b->height, degrees); });
}

int32_t CmdSepiaToneBrush(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    const int32_t level = GetArgLevel(state, 2);
    // Only the bitmap is passed on: a change of tone leaves every pixel in its place, so mask and
    // alpha channel stay as they are.
    return ChangeBrush(state, [&](vlBrush *b) { return SepiaBitMap(b->bitmap, b->width, b->height, level); });
}

int32_t CmdGammaBrush(vlVmState *state) {
    CheckArgCount(state, 4, 4);
    const double red = GetArgNumber(state, 2), green = GetArgNumber(state, 3), blue = GetArgNumber(state, 4);
    return ChangeBrush(state, [&](vlBrush *b) { return GammaBitMap(b->bitmap, b->width, b->height, red, green, blue); });
}

int32_t CmdSolarizeBrush(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    const int32_t threshold = GetArgLevel(state, 2);
    return ChangeBrush(state, [&](vlBrush *b) { return SolarizeBitMap(b->bitmap, b->width, b->height, threshold); });
}

int32_t CmdBrushToGray(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    return ChangeBrush(state, [&](vlBrush *b) { return GrayBitMap(b->bitmap, b->width, b->height, 0, nullptr); });
}

int32_t CmdInvertBrush(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    return ChangeBrush(state, [&](vlBrush *b) { return InvertBitMap(b->bitmap, b->width, b->height, nullptr); });
}

int32_t CmdTintBrush(vlVmState *state) {
    CheckArgCount(state, 3, 3);
    // Drops the top byte, so that a transparency in the colour has no effect; the strength comes
    // from the level alone.
    const uint32_t colour = static_cast<uint32_t>(GetArgInteger(state, 2)) & 0xFFFFFF;
    const int32_t level = GetArgLevel(state, 3);
    return ChangeBrush(state, [&](vlBrush *b) { return TintBitMap(b->bitmap, 0, 0, b->width, b->height, colour, level); });
}

int32_t CmdContrastBrush(vlVmState *state) {
    CheckArgCount(state, 2, 3);
    const int32_t sharpen = GetArgInteger(state, 2);
    const int32_t steps = GetArgIntegerOpt(state, 3, 1);
    // Checked before ChangeBrush, so that a refused call causes no copy for the layers that show
    // the brush.
    if (steps <= 0) return ERR_WRONGUSAGE;
    return ChangeBrush(state, [&](vlBrush *b) { return ContrastBitMap(b->bitmap, b->width, b->height, sharpen, steps, nullptr); });
}

int32_t CmdModulateBrush(vlVmState *state) {
    CheckArgCount(state, 4, 4);
    const double brightness = GetArgNumber(state, 2), saturation = GetArgNumber(state, 3), hue = GetArgNumber(state, 4);
    // Written as negated comparisons, so that values that are not numbers are refused along with
    // negative ones. Zero is allowed.
    if (!(brightness >= 0) || !(saturation >= 0) || !(hue >= 0)) return ERR_WRONGUSAGE;
    return ChangeBrush(state, [&](vlBrush *b) { return ModulateBitMap(b->bitmap, b->width, b->height, brightness, saturation, hue); });
}

namespace {

// SharpenBrush, EdgeBrush, EmbossBrush and BlurBrush.
int32_t Convolve(vlVmState *state, int32_t letter, int32_t maxArgs, double fixedSigma) {
    // The letter selects the filter in ConvolveBitMap, and maxArgs lets only the blur take a third
    // argument.
    CheckArgCount(state, 1, maxArgs);
    const double radius = GetArgNumberOpt(state, 2, 0);
    // Only the blur reads a sigma from the script, by default a third of the radius: 6 gives 2.
    // The other filters use the value their command passes in.
    const double sigma = letter == 'b' ? GetArgNumberOpt(state, 3, radius / 3) : fixedSigma;
    if (!(radius >= 0)) return ERR_WRONGUSAGE;
    // The alpha channel is filtered with the bitmap, but the mask isn't passed on, so a masked
    // brush keeps its outline.
    return ChangeBrush(state, [&](vlBrush *b) { return ConvolveBitMap(letter, b->bitmap, b->alpha, b->width, b->height, radius, sigma, nullptr); });
}

}  // namespace

int32_t CmdSharpenBrush(vlVmState *state) { return Convolve(state, 's', 2, 1.0); }
int32_t CmdEdgeBrush(vlVmState *state) { return Convolve(state, 'g', 2, 0.0); }
int32_t CmdEmbossBrush(vlVmState *state) { return Convolve(state, 'e', 2, 1.0); }
// The 0.0 is never used, since the letter b makes Convolve take sigma from the arguments.
int32_t CmdBlurBrush(vlVmState *state) { return Convolve(state, 'b', 3, 0.0); }

int32_t CmdCharcoalBrush(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    const double radius = GetArgNumber(state, 2);
    if (!(radius >= 0)) return ERR_WRONGUSAGE;
    return ChangeBrush(state, [&](vlBrush *b) { return CharcoalBitMap(b->bitmap, b->alpha, b->width, b->height, radius, 1.0); });
}

int32_t CmdOilPaintBrush(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    const double radius = GetArgNumber(state, 2);
    if (!(radius >= 0)) return ERR_WRONGUSAGE;
    return ChangeBrush(state, [&](vlBrush *b) { return OilPaintBitMap(b->bitmap, b->width, b->height, radius); });
}

int32_t CmdMixBrush(vlVmState *state) {
    CheckArgCount(state, 3, 3);
    const vlObjectRef secondRef = GetArgObjectRef(state, 2);
    const int32_t level = GetArgLevel(state, 3);
    vlBrush *b = nullptr;
    // ChangeBrush isn't used here because the second brush has to be looked up between finding the
    // first one and changing it.
    vlErrorCode e = ModifiedBrush(state, &b);
    if (e != 0) return e;
    // The second brush is only read: vector and locked brushes may serve.
    vlBrush *second = nullptr;
    if ((e = FindBrush(state, &secondRef, &second, 0)) != 0) return e;
    // Only the area that both brushes cover is mixed, from the top left corner of each: 100 by 50
    // with 80 by 60 gives 80 by 50.
    const int32_t width = b->width < second->width ? b->width : second->width;
    const int32_t height = b->height < second->height ? b->height : second->height;
    return MixBitMaps(b->bitmap, second->bitmap, second->mask, 0, 0, 0, 0, width, height, level, second->alpha,
                      second->width, second->height);
}

int32_t CmdRasterizeBrush(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    vlBrush *b = nullptr;
    // The 0 lets vector brushes through, which ModifiedBrush would refuse; they are the very ones
    // this command is for.
    const vlErrorCode e = FindBrushToModify(state, &ref, 0, &b);
    if (e != 0) return e;
    if (b->kind != BRUSHKIND_VECTOR) return ERR_WRONGUSAGE;
    // Nothing is drawn here: the brush keeps the bitmap and size it has and only stops being a
    // vector brush.
    b->kind = BRUSHKIND_BITMAP;
    ReleaseRawImage(b->source);
    // The pointer must not outlive the release, or the record would still refer to an image it no
    // longer holds.
    b->source = nullptr;
    return 0;
}
