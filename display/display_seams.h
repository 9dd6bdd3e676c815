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
struct vlClipRegion;

// ---- Sprites (display/sprite) --------------------------------------------------------------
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

// ---- Sprites and clip regions -------------------------------------------------
// The on-screen sprites of the picture that the region clips lose it, and
// the area they cover is shown again.
void DetachClipRegionFromSprites(vlVmState *state, vlBGPic *picture, const vlClipRegion *region);
// The pictures and size of a sprite's frame (1-based): 0, ERR_ANIMFRAME
// for a frame outside the sprite, or the lookup's error.
int32_t GetSpriteFrameBitMaps(vlVmState *state, const vlObjectRef *ref, int32_t frame, vlBitMap **bitmap,
                              vlMask **mask, vlAlphaChannel **alpha, int32_t *width, int32_t *height);

// ---- Fonts in GetAttribute ---------------------------------------------
// A font attribute (ATTRFONTASCENDER .. ATTRFONTAA) of the display's
// current font, pushed: the result count or an error.
int32_t PushDisplayFontAttribute(vlVmState *state, vlDisplay *display, int32_t attribute);
