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

// ---- Layers -------------------------------------------------------------
// Frees every layer of a picture.
void FreeAllLayers(vlVmState *state, vlBGPic *picture, int32_t detach);
// Draws every layer of the picture again into its content.
int32_t RedrawAllLayers(vlVmState *state, vlDisplay *display, vlBGPic *picture);
// Draws the layers of the display's picture for the current scale size, or
// back at the logical size.
int32_t RescaleLayersForScale(vlVmState *state, vlDisplay *display, vlBGPic *previousTarget, int32_t flag);
// Composes a rectangle of the picture (background, layers, sprites) into a
// target of the picture's size.
void Redraw(vlVmState *state, vlDisplay *display, vlBGPic *picture, vlBitMap *target, int32_t x, int32_t y,
            int32_t width, int32_t height, int32_t flags);

// ---- Sprites --------------------------------------------------------------
// Drops the list of sprites shown on a picture.
void FreeSpriteInstances(vlBGPic *picture);
// After the first display opened: preloaded sprites get their bitmaps.
int32_t ConvertPreloadedSprites();

// ---- Window output ------------------------------------------------------
// Draws the display's whole picture into its window.
void RefreshDisplay(vlVmState *state, vlDisplay *display, int32_t blitFlags);
// Puts a rectangle of a bitmap into the display's window.
void BltToWindow(const vlBitMap *bitmap, int32_t sx, int32_t sy, vlDisplay *display, int32_t tx, int32_t ty,
                 int32_t width, int32_t height, int32_t flags);
