// The pictures of background pictures: raw pixels made into bitmap, mask
// and alpha channel with a fill, the deferred conversion of pictures
// loaded before the first window, rescaling (for ScaleBGPic and the
// display's size changes and scale modes), the display's canvas and
// composite, and the gradient fields of option tables. Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlVmState;
struct vlBitMap;
struct vlMask;
struct vlAlphaChannel;
struct vlRawImage;
struct vlGradient;
struct vlDisplay;
struct vlBGPic;
struct vlBGPicFill;

// Frees the planes that are given (any may be NULL).
void FreePicturePlanes(vlBitMap *bitmap, vlMask *mask, vlAlphaChannel *alpha);

// The bitmap (and, with a transparent colour other than -1, the mask) of
// ARGB pixels (rows `rowLength` words apart). With a fill other than
// FILLNONE a transparent picture, or no pixels at all, is put over a new
// bitmap filled by the fill (gradient, texture or colour) and comes back
// opaque: no mask, no alpha channel. *alpha is an alpha channel the loader
// made (in) and the one to keep (out). The texture brush of a FILLTEXTURE
// fill is looked up once and its bitmap copied into the fill. 0, ERR_MEM
// or the brush's find error; on failure nothing is left allocated (a
// given alpha channel stays the caller's).
vlErrorCode MakePictureBitMaps(vlVmState *state, const uint32_t *argb, vlBGPicFill *fill,
                               int32_t transparentColor, int32_t width, int32_t height, int32_t rowLength,
                               vlBitMap **bitmap, vlMask **mask, vlAlphaChannel **alpha);
// Installs MakePictureBitMaps as the imaging engine's hook (raw images).
void InstallPictureBitMapsHook();
// After the first display opened: every picture that holds only its
// source gets its three triples. The first error is returned.
vlErrorCode MakePendingBGPicBitMaps(vlVmState *state);

// New planes of a picture at newWidth x newHeight from its base: a kind-1
// picture with a source renders the source again, one without renders its
// fill again, a bitmap picture scales the base planes.
vlErrorCode MakeScaledBGPicBitMaps(vlVmState *state, int32_t kind, const vlBitMap *baseBitMap,
                                   const vlMask *baseMask, const vlAlphaChannel *baseAlpha, vlRawImage *source,
                                   int32_t baseWidth, int32_t baseHeight, vlBGPicFill *fill, int32_t newWidth,
                                   int32_t newHeight, int32_t smooth, vlBitMap **bitmap, vlMask **mask,
                                   vlAlphaChannel **alpha);
// The picture at a new own size (KEEPASPRAT on one side completed from its
// aspect): the scaled and shown triples become the new planes; the same
// size does nothing. The picture is unchanged on failure.
vlErrorCode ResizeBGPic(vlVmState *state, vlBGPic *picture, int32_t *width, int32_t *height, int32_t smooth);
// Layer scaling: the shown triple made at the display's scale size, the
// display's factors set, with copyToCanvas the canvas and composite made
// again; then the layers are drawn again for the new scale.
vlErrorCode RescaleBGPicToDisplay(vlVmState *state, vlDisplay *display, vlBGPic *picture, int32_t copyToCanvas);
// The display's scale mode applied to a newly shown picture: the factors,
// and for auto scaling of a picture with a mask or alpha channel that mask
// and alpha channel at the scale size (the window's shape; *shapeMask and
// *shapeAlpha are set, NULL when none).
vlErrorCode ApplyDisplayScaling(vlVmState *state, vlDisplay *display, vlBGPic *picture, vlMask **shapeMask,
                                vlAlphaChannel **shapeAlpha);
// The shown bitmap copied into the display's canvas (and, while auto
// scaling with a scale size, its composite); with reallocate both are made
// anew at the shown size first. 0 or ERR_MEM.
vlErrorCode CopyBGPicToCanvas(vlDisplay *display, vlBGPic *picture, int32_t reallocate);
// The canvas when the picture has no layers and no sprites on screen;
// else the whole shown area redrawn into the composite, and the composite.
vlBitMap *GetBGPicComposite(vlVmState *state, vlDisplay *display, vlBGPic *picture);

// The gradient fields of an option table (stack index `table`): defaults,
// then "gradientstyle", "gradientstartcolor", "gradientendcolor",
// "gradientangle" and the centre, balance, border and colour-list fields.
vlErrorCode ParseGradientFields(vlVmState *state, int32_t table, vlGradient *gradient);
// The centre, balance and border fields (RADIAL and CONICAL only) and the
// colour list {colour, position, colour, position ...} of a table.
vlErrorCode ParseGradientColors(vlVmState *state, int32_t table, vlGradient *gradient, const char *centreX,
                                const char *centreY, const char *balance, const char *border,
                                const char *colours);
