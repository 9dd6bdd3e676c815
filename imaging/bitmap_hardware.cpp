// The hardware-bitmap interface. This platform has no graphics hardware
// behind its bitmaps: the capability query offers nothing, so every caller
// takes its software path, and the entry points below never do work.
#include "imaging/bitmap.h"

int32_t QueryHardwareFeatures(int32_t /*bitsWanted*/) { return 0; }

void WaitPendingBlits() {}

void AttachHardwareMasks(vlBitMap * /*bitmap*/, vlMask * /*mask*/, vlAlphaChannel * /*alpha*/,
                         int32_t *mayFreeMask, int32_t *mayFreeAlpha) {
    if (mayFreeMask) *mayFreeMask = 0;
    if (mayFreeAlpha) *mayFreeAlpha = 0;
}

int32_t HardwareScaleBitMap(vlBitMap *, vlBitMap *, int32_t, int32_t, int32_t, int32_t, int32_t,
                            int32_t) {
    return 0;  // not done
}

int32_t HardwareTransformBitMap(vlBitMap *, vlBitMap *, int32_t, int32_t, const double *,
                                int32_t) {
    return 0;  // not done
}

void HardwareCopyBitMap(vlBitMap *, vlBitMap *, int32_t, int32_t) {}
