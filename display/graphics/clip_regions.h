// Clip regions (CLIPREGION 35): a rectangle in output coordinates with an
// optional one-bit shape, set on the current output with SetClipRegion.
// Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlVmState;
struct vlMask;
struct vlObjectRef;
struct vlClipRegion;

// Flags of FindClipRegion.
enum : int32_t {
    FINDCLIP_MODIFY = 1,  // the caller will change it: a locked region is refused
    FINDCLIP_MARKED = 2,  // regions marked for deletion too
    FINDCLIP_NOCOPY = 4   // with MODIFY: no private copy for the layers
};

// 0 with the region; ERR_FINDARRAY for a handle, ERR_FINDCLIPREGION with
// the id as error number, ERR_LOCKEDOBJ.
vlErrorCode FindClipRegion(const vlObjectRef *ref, vlClipRegion **out, int32_t flags);
// FreeClipRegion's core: the region stops clipping every picture; layers
// that still use it keep it as a marked region. A missing region is an
// error only with reportMissing.
vlErrorCode DeleteClipRegion(vlVmState *state, const vlObjectRef *ref, int32_t reportMissing);
// The shape and the named data (the record stays).
void FreeClipRegionContents(vlVmState *state, vlClipRegion *region);
// Frees every marked region that no layer uses any more.
void PurgeReleasedClipRegions(vlVmState *state);
// Shutdown: every region, marked ones too.
void FreeAllClipRegions(vlVmState *state);
// A negative x or y moves into the rectangle, shrinking it, and the shape
// is cut to match (a new mask); otherwise the shape is copied when `copy`
// is set. With freeOld the old shape is freed when replaced. 0 or ERR_MEM.
vlErrorCode CropClipMask(int32_t *x, int32_t *y, int32_t *width, int32_t *height, vlMask **shape, int32_t copy,
                         int32_t freeOld);

// A transformed copy (in no list, `transformed` set) that clips a
// transformed layer: the region's shape (or its box) turned, skewed or
// scaled by the matrix about the anchor (fractions of its size), or by the
// current display's scale factors with useDisplayScale; with scalePosition
// the position comes from the position matrix and the display's scale.
// Then moved by (moveX, moveY) and cut like a new region. NULL when out of
// memory or the shape cannot be transformed. Freed with
// FreeClipRegionContents and FreeMemory.
vlClipRegion *TransformClipRegion(vlVmState *state, const vlClipRegion *region, double anchorX, double anchorY,
                                  const double matrix[4], const double positionMatrix[4], int32_t scalePosition,
                                  int32_t useDisplayScale, int32_t moveX, int32_t moveY);

int32_t CmdCreateClipRegion(vlVmState *state);
int32_t CmdSetClipRegion(vlVmState *state);
int32_t CmdFreeClipRegion(vlVmState *state);
