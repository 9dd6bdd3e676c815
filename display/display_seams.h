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

// ---- Output targets and double buffering --------------------------------
// Ends a selection: the display (or its double buffer) is the output again.
int32_t RestoreOutputTarget(vlVmState *state, vlDisplay *display, int32_t flag);
// Ends double buffering.
void StopDoubleBuffer(vlVmState *state, vlDisplay *display);
// Puts the double buffer into the window, whole or its pending rectangles.
void RefreshFromBackBuffer(vlDisplay *display, int32_t whole, int32_t blitFlags);
// A black front buffer of that size (put into the window unless noBlit).
int32_t AllocScaledBuffer(vlDisplay *display, int32_t width, int32_t height, int32_t noBlit);

// ---- Layers -------------------------------------------------------------
// Before an object that layers show changes, gives those layers a private
// copy made by the callback.
typedef int32_t (*vlUnshareCopy)(vlVmState *state, void *object, void **copy);
int32_t UnshareLinkedObject(vlVmState *state, int32_t kind, const vlObjectRef *ref, vlUnshareCopy copy,
                            void *object, void **copyOut);
// Re-points the layers that show the object; the number of layers that do.
int32_t ReleaseLayerLinks(int32_t type, void *oldRecord, void *newRecord);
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

// ---- Brushes and sprites ---------------------------------------------------
int32_t FindBrush(vlVmState *state, const vlObjectRef *ref, vlBrush **out, int32_t flags);
// The planes and size of a brush (any out may be NULL): 1, or 0 when there
// is no such brush.
int32_t GetBrushBitMaps(void *unused, const vlObjectRef *ref, vlBitMap **bitmap, vlMask **mask,
                        vlAlphaChannel **alpha, int32_t *width, int32_t *height);
// Drops the list of sprites shown on a picture.
void FreeSpriteInstances(vlBGPic *picture);
// After the first display opened: preloaded brushes and sprites get their
// bitmaps.
int32_t ConvertPreloadedBrushes(int32_t recording);
int32_t ConvertPreloadedSprites();

// ---- Window output ------------------------------------------------------
// Draws the display's whole picture into its window.
void RefreshDisplay(vlVmState *state, vlDisplay *display, int32_t blitFlags);
// Puts a rectangle of a bitmap into the display's window.
void BltToWindow(const vlBitMap *bitmap, int32_t sx, int32_t sy, vlDisplay *display, int32_t tx, int32_t ty,
                 int32_t width, int32_t height, int32_t flags);
