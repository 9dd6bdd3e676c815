// What the effect step functions and the engine share: the speed as a
// pixel step and a frame count, clipped copies, snapshots of the display,
// the piece blit onto the output, rectangle fills, the refresh at the end
// of a frame and bringing an effect to a given frame. Main thread only.
#pragma once

#include <cstdint>

#include "transitions/transition_effect.h"

struct vlBitMap;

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
// The end of a drawn frame: shows the scaled buffer of a scaled display
// (unless noRefresh) and counts the frame.
void EndFrame(vlTransitionEffect *rec);
// Brings the effect to frame n: seekable effects draw it directly, the
// others replay from the start without showing (unless it is the current
// frame and not forced). 0 or the step's error.
int32_t DrawToFrame(vlTransitionEffect *rec, int32_t n, int32_t force);
