// The command library "layers" and what the rest of the display subsystem
// calls of the layer engine: freeing the layers of a picture, switching
// layers on, the display contents of scaled layers, and layers as output
// targets. Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlVmState;
struct vlDisplay;
struct vlBGPic;
struct vlLayer;
struct vlBitMap;
struct vlMask;
struct vlAlphaChannel;
struct vlClipRegion;
struct vlObjectData;

vlErrorCode RegisterLayersLibrary(vlVmState *state);
// Shutdown: the move lists, the style buffers and the rectangle list.
void FreeLayersLibrary();
// Frees every layer of a picture without refreshing; with purge then the
// released objects that no layer shows any more.
void FreeAllLayers(vlVmState *state, vlBGPic *picture, int32_t purge, int32_t detachButtons);
// The number of layers of every picture.
int32_t CountAllLayers();
// Switches a display's layers on: 0, ERR_LAYERSWITCH, ERR_ENDDOUBLEBUFFER,
// ERR_LAYERSON or ERR_NOSPRITES.
vlErrorCode TurnLayersOn(vlVmState *state, vlDisplay *display);
// After the display's scale changed: every layer of the picture gets its
// display content for the display's scale factors (dropped where they are
// 1). 0 or the first error.
vlErrorCode RebuildLayerDisplayContents(vlVmState *state, vlDisplay *display, vlBGPic *picture);
// Every layer of the picture loses its display content; with rebuild the
// contents are made again for the current factors.
vlErrorCode DropLayerDisplayContents(vlVmState *state, vlDisplay *display, vlBGPic *picture, int32_t rebuild);
// Every layer content that refers to the clip region forgets it.
void DetachClipRegionFromLayers(vlClipRegion *region);
// A layer becomes the output target: the planes to draw into (a private
// copy of what it shows). 0, ERR_RENDERADLAYER, ERR_WRONGUSAGE or the
// copy's error.
vlErrorCode PrepareLayerForSelect(vlVmState *state, vlLayer *layer, int32_t frame, vlBitMap **bitmap,
                                  vlMask ***mask, vlAlphaChannel ***alpha, int32_t *width, int32_t *height);
// The end of a selection of a layer that was drawn into: its contents are
// made again (transformed or scaled layers) or its caches dropped, and its
// area refreshed.
void FinishLayerSelect(vlVmState *state, vlLayer *layer, int32_t planesChanged);
// The object data list of the layer named by the argument at idIndex of
// the current output target: 0, ERR_NOLAYERS or ERR_LAYERRANGE.
int32_t GetLayerObjectData(vlVmState *state, int32_t idIndex, vlObjectData ***list);
// An attribute of the layer that the argument at objectIndex names
// (position or name) in the picture (GetAttribute of #LAYER), pushed: the
// result count, ERR_LAYERRANGE, ERR_NOANMLAYER, ERR_NOTXTLAYER or
// ERR_UNKNOWNATTR.
int32_t PushLayerAttribute(vlVmState *state, vlBGPic *picture, int32_t objectIndex, int32_t attribute,
                           int32_t parameterIndex);
// What layer buttons ask of the layers (the event library's
// gButtonLayerHooks): the layer an argument names in the current output
// target (NULL when none), whether it is shown, whether a window point hits
// it (pixel-exact when the button says so), its position and its name.
struct vlBGPicButton;
vlLayer *FindButtonLayerArg(vlVmState *state, int32_t argIndex);
bool ButtonLayerVisibleNow(const vlLayer *layer);
bool ButtonLayerHitAt(vlVmState *state, int32_t x, int32_t y, const vlBGPicButton *button);
int32_t ButtonLayerPositionOf(const vlLayer *layer);
const char *ButtonLayerNameOf(const vlLayer *layer);
