// What the display library calls in the parts of the displays subsystem
// that are not built yet, each by the name its owner gives it.
// display_seams.cpp holds the least that is true without the owner (and
// says who fills it): there are no brushes, sprites or layers, nothing is
// ever selected as output and nothing double buffers.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlVmState;
struct vlDisplay;
struct vlBGPic;
struct vlBitMap;
struct vlMask;
struct vlAlphaChannel;
struct vlBrush;
struct vlObjectRef;

// ---- Sprites --------------------------------------------------------------
// Drops the list of sprites shown on a picture.
void FreeSpriteInstances(vlBGPic *picture);
// 1 when a sprite shown on the picture meets the rectangle.
int32_t SpritesOverlapRect(const vlBGPic *picture, int32_t x, int32_t y, int32_t width, int32_t height);
// The current frames of the picture's sprites that meet the rectangle, into
// the target (the last step of the redraw).
void RedrawPictureSprites(vlVmState *state, vlBGPic *picture, vlBitMap *target, int32_t x, int32_t y,
                          int32_t width, int32_t height);
// After the first display opened: preloaded sprites get their bitmaps.
int32_t ConvertPreloadedSprites();
