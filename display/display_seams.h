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

// ---- Layers -------------------------------------------------------------
// Frees every layer of a picture.
void FreeAllLayers(vlVmState *state, vlBGPic *picture, int32_t detach);
// Draws every layer of the picture again into its content.
int32_t RedrawAllLayers(vlVmState *state, vlDisplay *display, vlBGPic *picture);
// Draws the layers of the display's picture for the current scale size, or
// back at the logical size.
int32_t RescaleLayersForScale(vlVmState *state, vlDisplay *display, vlBGPic *previousTarget, int32_t flag);
// Switches a display's layers on.
int32_t TurnLayersOn(vlVmState *state, vlDisplay *display);
// Every layer content of every picture that refers to the clip region
// forgets it.
void DetachClipRegionFromLayers(vlClipRegion *region);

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
