// Selecting a layer that shows a part of a background picture.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlVmState;
struct vlLayer;
struct vlBitMap;
struct vlMask;
struct vlAlphaChannel;

// The picture that drawing into a bgpic-part layer without a picture of
// its own goes to: the shown background picture itself when the layers
// alone own it (released, no other layer or display shows it), else a
// private copy that the layer shows from now on (released, so that it goes
// with the layer). Its raw source goes (drawing would be lost when the
// picture is made again from it) and its picture at its own size becomes
// its only one. The outputs are that picture, the slots of its mask and
// alpha channel (those of its base triple), and its size. 0 or the error of the lookup or the copy.
vlErrorCode PrepareBGPicPartForSelect(vlVmState *state, vlLayer *layer, vlBitMap **bitmap, vlMask ***mask,
                                      vlAlphaChannel ***alpha, int32_t *width, int32_t *height);

// After drawing into such a layer: a mask or alpha channel the drawing
// made or dropped in the base slots holds for the picture's other triples,
// which are the same picture.
void FinishBGPicPartSelect(vlVmState *state, vlLayer *layer);
