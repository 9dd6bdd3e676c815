// What the anim library asks of the displays, layers, brushes, text
// objects, sprites and the picture cache, gathered in one place: each
// function calls the service of that subsystem by the name its owner gives
// it. anim_links.cpp holds them; while a subsystem is not built, its share
// answers the least that is true without it (no layer shows an anim,
// nothing is selected as output, no brush, text object or sprite exists).
// Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlVmState;
struct vlAnim;
struct vlBitMap;
struct vlMask;
struct vlAlphaChannel;
struct vlObjectRef;
struct vlRawImage;

// 1 when the current output target is a frame of this anim selected with
// SelectAnim (the display's output kind 3, 28 or 30).
int32_t IsAnimSelectedOutput(const vlAnim *anim);
// The layers that show the anim get a private copy to show instead (made
// by CopyAnimRecord with an automatic id); *copy receives it (NULL when no
// layer showed the anim). 0 or the copy's error.
vlErrorCode UnshareAnimLayers(vlVmState *state, vlAnim *anim, vlAnim **copy);
// The layers that show the anim refer to it by its handle from now on: 1
// when any layer did.
int32_t ReleaseAnimLayerLinks(vlAnim *anim);
// 1 when a layer shows the anim.
int32_t IsAnimShownByLayer(const vlAnim *anim);

// A brush's pictures and size: 0, or the brush library's find error.
vlErrorCode GetAnimSourceBrush(vlVmState *state, const vlObjectRef *ref, vlBitMap **bitmap,
                               vlMask **mask, vlAlphaChannel **alpha, int32_t *width,
                               int32_t *height);
// A new brush that takes over the pictures (the id reference gets the
// automatic handle back): 0 or an error (the pictures are then the
// caller's).
vlErrorCode AddAnimFrameBrush(vlObjectRef *ref, int32_t width, int32_t height, vlBitMap *bitmap,
                              int32_t maskColour, vlMask *mask, vlAlphaChannel *alpha);
// Frees the brush of that numeric id, if there is one.
void FreeBrushForAnim(vlVmState *state, int32_t id);
// A text object's pictures and size: 0 or the text library's find error.
vlErrorCode GetAnimSourceTextObject(vlVmState *state, const vlObjectRef *ref, vlBitMap **bitmap,
                                    vlMask **mask, vlAlphaChannel **alpha, int32_t *width,
                                    int32_t *height);

// The picture cache of the graphics library (pictures kept while the
// preload list runs): a new reference to the cached picture, 0 or
// ERR_CACHEERROR; and the picture added under a name, 0 or an error.
vlErrorCode FindAnimPictureCache(const char *name, int32_t loadAlpha, int32_t *width,
                                 int32_t *height, int32_t *rowLength, vlRawImage **image,
                                 vlAlphaChannel **alpha);
vlErrorCode AddAnimPictureCache(const char *name, int32_t width, int32_t height,
                                int32_t rowLength, vlRawImage *image, vlAlphaChannel *alpha);

// The sprite library: frees the sprite of a numeric id, if any.
void FreeSpriteForAnim(vlVmState *state, int32_t id);
// Size, frame count and link flag of a sprite: 0 or the sprite library's
// find error; *sprite receives the record.
vlErrorCode FindSpriteForAnim(const vlObjectRef *ref, void **sprite, int32_t *width,
                              int32_t *height, int32_t *frameCount, int32_t *isLink);
// A new sprite that takes over the arrays (and the NULL-ended list of
// sprites whose frames it shows): 0 or an error (the arrays are then the
// caller's).
vlErrorCode NewSpriteFromFrames(vlVmState *state, vlObjectRef *ref, int32_t width, int32_t height,
                                void *animFile, uint32_t **rawFrames, vlBitMap **bitmaps,
                                vlMask **masks, vlAlphaChannel **alphas, int32_t frameCount,
                                int32_t transparentColour, void **spriteList);

// The display library: completes a size whose one side is KEEPASPRAT from
// the other side's ratio to the original size; 0, ERR_BADDIMENSIONS or
// ERR_WRONGUSAGE.
vlErrorCode ResolveAnimKeepAspect(int32_t originalWidth, int32_t originalHeight, int32_t *width,
                                  int32_t *height);
// SelectOutput for a frame of the anim (output kind 3): 0 or an error
// (ERR_ANIMDISK, ERR_ANIMFRAME, ...).
vlErrorCode SelectAnimOutput(vlVmState *state, const vlObjectRef *ref, int32_t frame, int32_t mode,
                             int32_t option);
// DisplayObject for a frame (0-based) of the anim at x, y with the draw
// tags of the table at argument `tagArgument` (DisplayAnimFrame, and the
// layers code when it turns a layer into a new anim): 0 or an error.
vlErrorCode DisplayNewAnim(vlVmState *state, const vlObjectRef *ref, int32_t frame, int32_t x, int32_t y,
                           int32_t tagArgument);

// The display library's hooks for anim frames and attributes
// (display/display_hooks.h: GetAnimFramePictures, GetAnimFrameTarget and
// GetAnimAttribute), which the anim library installs when it registers.
int32_t GetAnimFramePicturesForDisplay(vlVmState *state, const vlObjectRef *ref, int32_t frame, int32_t hidden,
                                       vlBitMap **bitmap, vlMask **mask, vlAlphaChannel **alpha, int32_t *width,
                                       int32_t *height, int32_t *owned);
int32_t GetAnimFrameTargetForDisplay(vlVmState *state, const vlObjectRef *ref, int32_t frame, int32_t modify,
                                     vlBitMap **bitmap, vlMask ***mask, vlAlphaChannel ***alpha, int32_t *width,
                                     int32_t *height, void **record);
int32_t GetAnimAttributeForDisplay(vlVmState *state, const vlObjectRef *ref, int32_t attribute, int32_t parameter,
                                   int32_t *value);
// ModifyLayerFrames's anim side (gDisplayHooks.ModifyLayerAnimFrames).
int32_t ModifyLayerAnimFramesForDisplay(vlVmState *state, vlObjectRef *ref, int32_t shared, int32_t *frame,
                                        int32_t count, int32_t position, int32_t *frameCount);
// CreateLayer's anims (gDisplayHooks.CreateLayerAnim, ReleaseLayerAnim).
int32_t CreateLayerAnimForDisplay(vlVmState *state, vlObjectRef *ref, int32_t width, int32_t height, int32_t frames,
                                  int32_t colour, int32_t withMask, int32_t withAlpha, int32_t clear);
int32_t ReleaseLayerAnimForDisplay(vlVmState *state, const vlObjectRef *ref);
