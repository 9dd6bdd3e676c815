// What the effect step functions and the engine share: the speed as a
// pixel step and a frame count, clipped copies, snapshots of the display,
// the piece blit onto the output, rectangle fills, the refresh at the end
// of a frame and bringing an effect to a given frame. Main thread only.
#pragma once

#include <cstdint>

#include "transitions/transition_effect.h"

struct vlBitMap;
struct vlLayer;

// Pixels per frame: the speed constants divide the distance by their
// divisor; any other value is taken as it is; at least 1.
int32_t StepSize(int32_t speed, int32_t distance, int32_t normalDivisor, int32_t fastDivisor, int32_t slowDivisor);
// Frames to cover the distance in steps (one more unless exact); 1 for a
// distance of 0 or less. Computed in 64 bits and kept within int32.
int32_t FrameCount(int32_t distance, int32_t step, int32_t exact);
// Copies the rectangle, clipped to both bitmaps; a negative source
// position moves the target instead.
void ClippedBlt(const vlBitMap *source, int32_t sx, int32_t sy, vlBitMap *target, int32_t dx, int32_t dy, int32_t w,
                int32_t h, int32_t sourceWidth, int32_t sourceHeight, int32_t targetWidth, int32_t targetHeight);
// The display's look under the rectangle (picture, layers, sprites) into
// the target at the matching offset. 0, or ERR_MEM when the composition
// bitmap cannot be made (nothing is drawn then).
int32_t SnapshotDisplay(vlTransitionEffect *rec, vlBitMap *target, int32_t x, int32_t y, int32_t w, int32_t h);
// The emulated background of a "bgpicemu" run composed afresh: flag 1
// the display's own background (with its layers, the effect's layer left
// out) into the old picture when its layers changed, flag 2 the emulated
// BGPic with its layers into the new picture when they changed. Returns
// bit 0 and bit 1 for what was redone.
int32_t RefreshEmulatedBGPic(vlTransitionEffect *rec, int32_t flags);
// The effect's state block of `bytes`, cleared, in rec->effectState. 0 or ERR_MEM.
int32_t AllocEffectState(vlTransitionEffect *rec, int32_t bytes);
template <typename T>
T *EffectState(vlTransitionEffect *rec) {
    return static_cast<T *>(rec->effectState);
}
// One piece of `picture` (the new or the old picture, rec->width x
// rec->height) at (sx, sy), w x h, drawn at (dx, dy) relative to the
// effect rectangle (rec->x, rec->y) onto the output through SafeBlt; with
// `transparent` through the new picture's mask and alpha channel.
void DrawPiece(vlTransitionEffect *rec, const vlBitMap *picture, int32_t sx, int32_t sy, int32_t w, int32_t h,
               int32_t dx, int32_t dy, int32_t transparent);
// The same at output coordinates (whole-display effects).
void DrawPieceAt(vlTransitionEffect *rec, const vlBitMap *picture, int32_t sx, int32_t sy, int32_t w, int32_t h,
                 int32_t ox, int32_t oy, int32_t transparent);
// The rectangle (sx, sy, w, h) of the new picture at (dx, dy) relative to
// the effect rectangle, through `mask` or `alpha` (both NULL: opaque),
// composed on the old picture in `work` (W x H) and drawn from there, so
// that what the mask hides shows the old picture.
void DrawRevealPiece(vlTransitionEffect *rec, int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t dx, int32_t dy,
                     const vlMask *mask, const vlAlphaChannel *alpha, vlBitMap *work);
// Fills the rectangle (relative to the effect rectangle) with the colour
// on the output; with flag 8 it is not shown yet.
void FillEffectRect(vlTransitionEffect *rec, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour,
                    int32_t flags);
struct vlLayerContent;
// The content of the effect's layer, or NULL without a layer.
vlLayerContent *LayerContent(vlTransitionEffect *rec);
// The layer's content holding the working picture, in the layer mode; else NULL.
vlLayerContent *LayerWork(vlTransitionEffect *rec);
// The whole working picture shown through its coverage (in a normal frame
// of the layer mode; EndFrame shows a styled layer itself).
void ShowLayerWork(vlTransitionEffect *rec);
// The end of a drawn frame: shows the scaled buffer of a scaled display
// (unless noRefresh) and counts the frame.
void EndFrame(vlTransitionEffect *rec);
// Brings the effect to frame n: seekable effects draw it directly, the
// others replay from the start without showing (unless it is the current
// frame and not forced). 0 or the step's error.
int32_t DrawToFrame(vlTransitionEffect *rec, int32_t n, int32_t force);
// The layer's picture as its drawn content shows it (filters applied
// unless the layer has a geometry filter); a part layer whose part offsets
// or drawn size differ from its picture gets its part cut out into new
// planes that the caller owns (*owns... = 1). Out arguments may be NULL.
// 0, ERR_MEM, or the layer engine's error.
int32_t LayerPicture(vlTransitionEffect *rec, vlLayer *layer, vlBitMap **bitmap, vlMask **mask,
                     vlAlphaChannel **alpha, int32_t *width, int32_t *height, int32_t *ownsBitmap,
                     int32_t *ownsMask, int32_t *ownsAlpha);

// Flags of LayerPieceBlt.
enum : int32_t {
    LPB_MERGE = 1,       // merge the coverage into the working one instead of copying it
    LPB_THROUGH = 2,     // copy pixels only where the source mask or alpha allows
    LPB_ERASE = 4,       // take the piece's coverage away (nothing is copied)
    LPB_NOCOMPOSE = 8,   // the layer is not recomposed on the display
    LPB_KEEPSPARE = 0x10,  // the spare coverage stays as it is
    LPB_SHOWSCALED = 0x20,  // compose and show also on a scaled display
    LPB_VISIBLE = 0x40   // with LPB_ERASE: make the piece visible instead
};
// One piece of `source` at (sx, sy), w x h, into the working picture
// (bitmap, mask, alpha, any of them NULL) at (dx, dy), with its coverage,
// the record's spare coverage (spareMask, spareAlpha) and, unless
// LPB_NOCOMPOSE or the record has no layer, the layer shown afresh.
void LayerPieceBlt(const vlBitMap *source, int32_t sx, int32_t sy, vlBitMap *workBitmap, vlMask *workMask,
                   vlAlphaChannel *workAlpha, int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t sourceWidth,
                   int32_t sourceHeight, int32_t targetWidth, int32_t targetHeight, const vlMask *sourceMask,
                   const vlAlphaChannel *sourceAlpha, vlTransitionEffect *rec, int32_t flags);
// Shows the layer's rectangle at output (dx, dy), w x h, after a piece of
// it changed: recomposed through the display's composite where anything
// is transparent, styled or covered, else the piece straight into the
// window (or the scaled buffer of a scaled display).
void ComposeLayerFrame(vlTransitionEffect *rec, const vlBitMap *bitmap, int32_t sx, int32_t sy, int32_t dx,
                       int32_t dy, int32_t w, int32_t h, int32_t sourceWidth, int32_t sourceHeight, const vlMask *mask,
                       const vlAlphaChannel *alpha, int32_t flags);
// The whole picture at 0, 0 into the working picture (as LayerPieceBlt).
void LayerPictureBlt(vlTransitionEffect *rec, vlBitMap *workBitmap, vlMask *workMask, vlAlphaChannel *workAlpha,
                     int32_t flags);
// The work alpha becomes the picture's coverage: set mask bits 255, else a
// copy of the alpha channel, else all 255.
void InitWorkAlpha(vlAlphaChannel *workAlpha, const vlMask *mask, const vlAlphaChannel *alpha, int32_t w, int32_t h);
// The layer's working picture (into its drawn content) and, for
// asynchronous runs, the spare coverage. 0 or ERR_MEM.
int32_t MakeLayerWorkBuffers(vlTransitionEffect *rec);
// Frees the working planes of the layer's three contents.
void FreeLayerWorkPlanes(vlLayer *layer);
// The end of a layer effect: the working pictures go, the part offsets come
// back, and the put-off delete or refresh is done.
void RestoreLayer(vlTransitionEffect *rec);
