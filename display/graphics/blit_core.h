// The blit core: every picture that a command puts on the current output
// goes through SafeBlt, which clips it (to the target and to the clip
// region), keeps on-screen sprites above it, applies the clip region's
// mask, copies the pixels through the source's mask or alpha channel,
// keeps a selected output's mask and alpha channel in step and shows the
// touched area in the display's window. BltToWindow is the last step into
// the window. The plane-blit entry points wrap the plane kernels with the
// planes' own attributes. Main thread only.
#pragma once

#include <cstdint>

struct vlVmState;
struct vlDisplay;
struct vlBitMap;
struct vlMask;
struct vlAlphaChannel;
struct vlClipRegion;
struct vlPoint;

// Flags of SafeBlt.
enum : int32_t {
    SAFEBLT_NOCLIP = 1,        // ignore the clip region: clip to the target only
    SAFEBLT_NOSPRITES = 2,     // no sprite recomposition
    SAFEBLT_CANVAS = 4,        // sprites met: draw into the canvas; display output without layers: into the canvas
    SAFEBLT_REDRAW = 8,        // display output with layers: redraw the area from the layers
    SAFEBLT_NOPLANES = 0x10,   // no mirroring into the composite, no selected planes; may borrow the fallback display
    SAFEBLT_NOSHOW = 0x20,     // the area is not shown in the window
    SAFEBLT_TOCANVAS = 0x40    // display output: draw into the canvas and show it
};

// Flags of BltToWindow.
enum : int32_t {
    BLTWIN_SCALED = 1,     // the whole bitmap at the scale size when one is set and differs
    BLTWIN_HELD = 0x80     // put out even inside a BeginRefresh block
};

// The display record borrowed for blits between bitmaps while no display
// exists (made at the graphics library's registration, output kind 3).
extern vlDisplay *gFallbackDisplay;
// The third argument of the brush selection while it lasts: alpha sources
// are copied where their alpha is non-zero, and alpha planes with mode 1.
extern int32_t gAlphaCopy;

void SafeBlt(vlVmState *state, const vlBitMap *source, int32_t sx, int32_t sy, vlBitMap *target, int32_t tx,
             int32_t ty, int32_t width, int32_t height, int32_t sourceWidth, int32_t sourceHeight, int32_t targetWidth,
             int32_t targetHeight, int32_t flags, const vlMask *sourceMask, const vlAlphaChannel *sourceAlpha,
             const vlClipRegion *clip);
void BltToWindow(const vlBitMap *bitmap, int32_t sx, int32_t sy, vlDisplay *display, int32_t tx, int32_t ty,
                 int32_t width, int32_t height, int32_t flags);
// Shows a rectangle of the display's canvas (recomposited first when a
// sprite meets it).
void RefreshDisplayArea(vlVmState *state, int32_t sx, int32_t sy, vlDisplay *display, int32_t tx, int32_t ty,
                        int32_t width, int32_t height);
// Waits for the next frame of the current display.
void WaitDisplayFrame(vlVmState *state);
// The scratch plane of clip-masked blits, freed at shutdown.
void FreeBlitScratch();
// Grows the scratch plane to at least `size` bytes: false when that fails.
bool ReserveBlitScratch(int64_t size);

// ---- Plane-blit entry points -----------------------------------------------
// Blends a colour (or texture) through an 8-bit coverage plane into the
// target (mode as vlCoverageJob's); a NULL target writes its line.
void BltAlphaChannel(const vlAlphaChannel *coverage, int32_t sx, int32_t sy, vlBitMap *target, int32_t tx,
                     int32_t ty, int32_t width, int32_t height, uint32_t colour, int32_t mode,
                     vlAlphaChannel *targetAlpha, int32_t level, const uint16_t *wideCoverage,
                     int32_t wideRowLength, const vlBitMap *texture);
// The same after clipping the rectangle to both planes (negative positions
// on either side move both).
void ClipBltAlphaChannel(const vlAlphaChannel *coverage, int32_t sx, int32_t sy, vlBitMap *target, int32_t tx,
                         int32_t ty, int32_t width, int32_t height, int32_t sourceWidth, int32_t sourceHeight,
                         int32_t targetWidth, int32_t targetHeight, uint32_t colour, int32_t mode,
                         vlAlphaChannel *targetAlpha, int32_t level, const uint16_t *wideCoverage,
                         int32_t wideRowLength, const vlBitMap *texture);
// BltAlphaToAlpha after the same clipping.
void ClipBltAlphaToAlpha(const vlAlphaChannel *source, int32_t sx, int32_t sy, vlAlphaChannel *target, int32_t tx,
                         int32_t ty, int32_t width, int32_t height, int32_t sourceWidth, int32_t sourceHeight,
                         int32_t targetWidth, int32_t targetHeight, int32_t mode, int32_t level);
// Writes the value into the alpha channel where the mask bit is set.
void StampMaskIntoAlpha(const vlMask *mask, int32_t sx, int32_t sy, vlAlphaChannel *alpha, int32_t tx, int32_t ty,
                        int32_t width, int32_t height, int32_t value);
// Alpha bytes into mask bits by the mask mode.
void BltAlphaToMask(const vlAlphaChannel *alpha, int32_t sx, int32_t sy, vlMask *mask, int32_t tx, int32_t ty,
                    int32_t width, int32_t height, int32_t mode);
// Fills the polygon into the mask (the points inside it).
void FillPolygonBitMap(vlMask *mask, const vlPoint *points, int32_t count, int32_t *scratch);
