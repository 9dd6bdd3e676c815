// The three planes of every picture held in memory: a vlBitMap of 32-bit
// colour pixels, an optional vlMask with one visibility bit per pixel and an
// optional vlAlphaChannel with one opacity byte per pixel; their allocation
// and release, the lock record through which kernels reach the pixels,
// single-pixel access, conversion to and from arrays of 0xAARRGGBB words,
// the attribute query and the hardware-bitmap interface (which this
// platform answers as not available).
//
// None of these functions keeps shared state except the temporary wrappers
// of TempMaskFromData and TempAlphaFromData, which are per thread. The
// records carry no lock: every plane belongs to one thread at a time.
#pragma once

#include <cstdint>

#include "imaging/pixel_format.h"

// Colour plane. Rows follow each other top-down; each row holds 1 to 4
// spare pixels beyond the width whose contents are undefined after
// allocation (pixel memory is not cleared).
struct vlBitMap {
    int32_t width;          // pixels per visible row (first word: attribute 0)
    int32_t height;         // rows
    uint8_t *pixels;        // first pixel of the first row
    int32_t bytesPerRow;    // (width - width % 4 + 4) * 4
    int32_t bytesPerPixel;  // always 4
    int32_t pixelFormat;    // a vlPixelFormat: gDisplayPixelFormat at allocation
};

// One bit per pixel: bit 7 of byte x / 8 of a row is pixel x when x % 8 is 0
// (the most significant bit is the leftmost pixel); a set bit is visible.
struct vlMask {
    uint8_t *data;        // first byte of the first row
    int32_t width;        // pixels per row
    int32_t height;       // rows
    int32_t bytesPerRow;  // width / 8 + 1: always at least one spare bit
    int32_t borrowed;     // 1: data belongs to somebody else and is not freed here
};

// One byte per pixel: 0 fully transparent, 255 fully opaque. Same layout as
// vlMask, so the attribute query reads either through the same fields.
struct vlAlphaChannel {
    uint8_t *data;        // first byte of the first row
    int32_t width;        // pixels per row
    int32_t height;       // rows
    int32_t bytesPerRow;  // width rounded up to a multiple of 4
    int32_t borrowed;     // 1: data belongs to somebody else and is not freed here
};

// What LockBitMap hands to a kernel (lives on the caller's stack). Pixel
// (x, y) is pixels[y * pixelsPerRow + x], 32 bits each.
struct vlBitMapLock {
    uint32_t *pixels;
    int32_t locked;         // 1 after a successful lock, 0 otherwise
    int32_t pixelFormat;    // the bitmap's vlPixelFormat
    int32_t bytesPerPixel;  // 4
    int32_t pixelsPerRow;   // bytes per row / bytes per pixel
    int32_t width;
    int32_t height;
};

// Mask modes: how a source bit S combines into a mask bit D (script
// constants of the brush library; gMaskMode holds one of them).
enum : int32_t {
    MASKVISIBLE = 0,      // where S is set, D is set
    MASKINVISIBLE = 1,    // where S is set, D is cleared
    MASKVANILLACOPY = 2,  // D = S
    MASKXOR = 3,          // D = D xor S
    MASKAND = 4,          // D = D and S
    MASKOR = 5            // D = D or S
};

// Alpha intensity meaning "take the source's own alpha".
constexpr int32_t VANILLACOPY = -1;

// Hardware capability bits of QueryHardwareFeatures.
enum : int32_t {
    HWF_ALPHABLIT = 1,
    HWF_LAYERMOVES = 2,
    HWF_SCALEBLIT = 4,
    HWF_VIDEOMEMORY = 8,
    HWF_TRANSFORMBLIT = 16
};

// Row sizes. Each returns -1 for a negative width.
int32_t BitMapBytesPerRow(int32_t width);     // (width - width % 4 + 4) * 4
int32_t MaskBytesPerRow(int32_t width);       // width / 8 + 1
int32_t AlphaBytesPerRow(int32_t width);      // width rounded up to a multiple of 4

// ---- Allocation and release -------------------------------------------
// Every size is computed in 64 bits; a block that does not fit the
// allocator's 32-bit size (or a negative or zero size) is refused.

// New bitmap in gDisplayPixelFormat with uncleared pixels; NULL when out of
// memory, for a height of 0 or a negative size.
vlBitMap *AllocBitMap(int32_t width, int32_t height);
// A bitmap meant for video memory: on this platform exactly AllocBitMap.
vlBitMap *AllocHardwareBitMap(int32_t width, int32_t height);
// Frees the pixels (when present) and the record. Callers test for NULL
// first; NULL does nothing.
void FreeBitMap(vlBitMap *bitmap);

// New mask that owns its data, zero-filled when `clear` is non-zero; the
// friend bitmap is ignored. NULL when out of memory or for height 0.
vlMask *AllocMask(const vlBitMap *friendBitMap, int32_t width, int32_t height, int32_t clear);
// New alpha channel that owns its data, zero-filled when `clear` is set.
// NULL when out of memory or for a width or height of 0.
vlAlphaChannel *AllocAlphaChannel(int32_t width, int32_t height, int32_t clear);
// NULL does nothing; frees the data unless borrowed, then the record.
void FreeMask(vlMask *mask);
void FreeAlphaChannel(vlAlphaChannel *alpha);

// Records around caller data, marked borrowed. The mask has width and
// height 0 (font and glyph templates carry their own sizes). NULL when out
// of memory.
vlMask *NewBorrowedMask(uint8_t *data, int32_t bytesPerRow);
vlAlphaChannel *NewBorrowedAlphaChannel(uint8_t *data, int32_t width, int32_t height,
                                        int32_t bytesPerRow);
// Point an existing record at other caller data with a new bytes per row and
// mark it borrowed; width and height stay. Data that the record owned is
// freed first (unless it is the same block).
void RepointMaskData(vlMask *mask, uint8_t *data, int32_t bytesPerRow);
void RepointAlphaData(vlAlphaChannel *alpha, uint8_t *data, int32_t bytesPerRow);

// Temporary wrappers around caller data for the blit core. Each returns a
// record of the calling thread that the next call on the same thread
// overwrites; never free it. TempMaskFromData sets data, width, height and
// bytes per row = width / 8 + 1; TempAlphaFromData sets only data and bytes
// per row (width and height keep what they held).
vlMask *TempMaskFromData(uint8_t *data, int32_t ignored, int32_t width, int32_t height);
vlAlphaChannel *TempAlphaFromData(uint8_t *data, int32_t bytesPerRow);

// Releases a pixel buffer that the picture reader returned (plain FreeMemory).
void FreePictureBuffer(void *pixels);
// Bytes of a picture buffer of width x height 32-bit words, computed in 64
// bits; -1 for sizes below 1 or above what AllocMemory hands out (2^31 - 1).
int64_t PictureBufferBytes(int64_t width, int64_t height);
// A picture buffer of width x height words (zero-filled when `clear` is
// set), or NULL for the sizes PictureBufferBytes refuses or out of memory.
uint32_t *AllocPictureBuffer(int64_t width, int64_t height, int32_t clear);

// ---- Pixel access -----------------------------------------------------

// Clears lock->locked; for a NULL bitmap returns 0, else fills the lock and
// returns 1. Every successful lock is paired with UnlockBitMap.
int32_t LockBitMap(const vlBitMap *bitmap, vlBitMapLock *lock);
// Ends a lock; nothing to undo on this platform.
void UnlockBitMap(vlBitMapLock *lock);

// `record` is a vlBitMap, or a vlMask when maskFlag is non-zero. Reads the
// mask bit (0 or 1) or the pixel as 0xRRGGBB; 0 for a NULL record or a
// format that has no reading rule. No bounds are checked: callers clip.
uint32_t ReadBitMapPixel(const void *record, int32_t x, int32_t y, int32_t maskFlag);
// Changes the mask bit by the mask mode `value` (0, 2, 5 set, 1 clears,
// 3 inverts, others leave it), or writes the colour 0xRRGGBB converted to
// the bitmap's format. NULL does nothing. No bounds are checked.
void WriteBitMapPixel(void *record, int32_t x, int32_t y, uint32_t value, int32_t maskFlag);

// Solid one-pixel line in the colour 0xRRGGBB through the pen plotter
// (DrawThickLine with width 1, full level, no mask, alpha or clipping).
void DrawBitMapLine(vlBitMap *bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    uint32_t colour);

// ---- Conversion and query ---------------------------------------------

// New array (AllocMemory; release with FreeMemory) of width x height
// 0xAARRGGBB words, rows without padding, read from the top-left corner.
// NULL when out of memory, for a NULL bitmap, or when the size exceeds the
// bitmap's own.
uint32_t *BitMapToARGB(const vlBitMap *bitmap, int32_t width, int32_t height);
// New bitmap from the ARGB words (source rows `srcPixelsPerRow` words
// apart) and, unless transparentColour is -1, a mask that is clear where
// (word & 0xFFFFFF) equals the colour and set elsewhere (no mask is made
// when outMask is NULL). Returns 0, or ERR_MEM with nothing left allocated.
int32_t BitMapFromARGB(const uint32_t *argb, int32_t transparentColour, int32_t width,
                       int32_t height, int32_t srcPixelsPerRow, const vlBitMap *friendBitMap,
                       vlBitMap **outBitMap, vlMask **outMask);

// Attribute ids of GetBitMapAttr.
enum : int32_t {
    BMA_WIDTH = 0,              // a bitmap's width
    BMA_MASKBYTESPERROW = 1,    // bytes per row of a mask
    BMA_ALPHABYTESPERROW = 2,   // bytes per row of an alpha channel
    BMA_MASKDATA = 3,           // data of a mask
    BMA_ALPHADATA = 4,          // data of an alpha channel
    BMA_MASKROWFORWIDTH = 11,   // bytes per row a mask of the bitmap's width needs
    BMA_PIXELSPERROW = 17,      // pixels per row of a bitmap
    BMA_HEIGHT = 18,            // a bitmap's height
    BMA_DEPTH = 21,             // 32
    BMA_RECORD = 24             // the record itself
};
// The attribute of a record (bitmap, mask or alpha channel by the id); data
// and record ids answer the address. 0 for a NULL record or an unknown id.
intptr_t GetBitMapAttr(const void *record, int32_t id);

// ---- Hardware bitmaps (none on this platform) --------------------------
// Callers test QueryHardwareFeatures first and keep their software path.

int32_t QueryHardwareFeatures(int32_t bitsWanted);  // 0: no capability
void WaitPendingBlits();                            // returns at once
// Sets both outputs to 0: the platform takes over neither plane.
void AttachHardwareMasks(vlBitMap *bitmap, vlMask *mask, vlAlphaChannel *alpha,
                         int32_t *mayFreeMask, int32_t *mayFreeAlpha);
// Return 0: not done.
int32_t HardwareScaleBitMap(vlBitMap *source, vlBitMap *target, int32_t width, int32_t height,
                            int32_t newWidth, int32_t newHeight, int32_t flags, int32_t smooth);
int32_t HardwareTransformBitMap(vlBitMap *source, vlBitMap *target, int32_t width,
                                int32_t height, const double *matrix, int32_t smooth);
// Does nothing.
void HardwareCopyBitMap(vlBitMap *source, vlBitMap *target, int32_t width, int32_t height);
