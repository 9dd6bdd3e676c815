// The X windows of the displays: creating and destroying a display's window
// with its manager hints, shapes from masks and alpha channels, the small
// window operations (move, resize, title, focus, iconify, frame sizes,
// modifiers, frame-rate limit), window blits, screen modes, platform
// queries and pointers. Main thread only, on the main connection gXDisplay;
// with no connection OpenDisplayWindow gives ERR_XDISPLAY and the other
// operations do nothing.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <cstdint>

#include "display/x11/window_state.h"
#include "platform/linux/display_options.h"
#include "platform/linux/user_messages.h"
#include "platform/linux/window_watch.h"

struct vlDisplay;
struct vlBitMap;
struct vlMask;
struct vlAlphaChannel;
struct vlVmState;

// ---- Windows ------------------------------------------------------------

// Creates, maps and prepares the display's window: hints, icon, shape from
// the mask or alpha channel (both may be NULL), protocols, graphics
// context, frame sizes, input. 0, ERR_XDISPLAY, ERR_NOARGBVISUAL,
// ERR_XFIXES or ERR_MEM; on failure no window exists.
int32_t OpenDisplayWindow(vlDisplay *display, int32_t activate, const vlMask *mask, const vlAlphaChannel *alpha);
// Releases a grab, destroys the window and frees its per-window resources.
void CloseDisplayWindow(vlDisplay *display);
// Grabs the pointer and keyboard for the window (a switched screen mode's
// full-screen window); 1 when the server granted the pointer grab.
int32_t GrabWindowInput(vlWindowState *ws);
// The requesters' parent: the window of the first active display with a
// window (0 when none), *grabbed set when it holds the full-screen grab;
// and that window's grabs released for a dialog and taken again after it.
unsigned long FindRequesterParent(int32_t *grabbed);
void ReleaseRequesterGrabs(unsigned long window);
void RestoreRequesterGrabs(unsigned long window);
// Size limits (unless sizeable) and geometry from the display record.
void ResizeDisplayWindow(vlDisplay *display);
void RepositionWindow(vlDisplay *display);
void SetWindowTitle(vlDisplay *display);
void ActivateWindow(vlDisplay *display);
// Flag 1 iconifies; 0 maps, raises and focuses, waiting for the map when
// the window was not mapped. Nothing while a screen mode is switched.
int32_t IconifyWindow(vlDisplay *display, int32_t flag);
// Border fields from gFrameExtents, all 0 for a borderless display.
void GetWindowBorders(vlDisplay *display);
// Where the open window's inner area lies on the screen now, as the server
// has it (a reparenting window manager moves the frame, not the window):
// 1 with *x, *y, or 0 without an open window.
int32_t GetWindowScreenPosition(const vlDisplay *display, int32_t *x, int32_t *y);
// Modifier mask: bit 31 always, left/right Shift 0x10000/0x20000, Alt
// 0x40000/0x80000, Super 0x100000/0x200000, Control 0x400000/0x800000.
uint32_t GetQualifiers(vlDisplay *display);
// Sleeps until 1000000 / gFrameRateLimit microseconds have passed since the
// previous frame (not after a pause of a second or more; never for a limit
// of 0 or less), then notes the time.
void LimitFrameRate(vlVmState *state, vlDisplay *display);

// The rectangles of a window shape: every run of visible pixels of a row
// (mask bits, most significant first, 1 visible; or alpha bytes, non-zero
// visible), runs of equal columns in consecutive rows merged. Pass exactly
// one of mask and alpha. Returns the count (rectangles in a new AllocMemory
// array in *out, NULL when 0), or -1 when out of memory.
int32_t BuildShapeRectangles(const vlMask *mask, const vlAlphaChannel *alpha, int32_t width, int32_t height,
                             XRectangle **out);
// One region of the rectangles: a request-sized batch per XFixesCreateRegion,
// the batches unioned. 0 when out of memory.
XserverRegion MakeShapeRegion(Display *display, const XRectangle *rects, int32_t count);

// The icon of every window: 69706 values of five square ARGB pictures.
constexpr int32_t VL_WINDOW_ICON_VALUES = 69706;
const long *WindowIconValues();

// ---- Blits, screen modes and queries ------------------------------------

// Puts the width x height rectangle of `source` at (sx, sy) into the
// display's window at (dx, dy) (plus the letterbox offsets). With a scaled
// size (both non-zero) the rectangle is scaled to it first and put at 0, 0.
// Flag 0x20: no clipping around videos. Callers clip the source rectangle
// to the source bitmap; the target is clipped to the window here.
void PutBitMapToWindow(const vlBitMap *source, int32_t sx, int32_t sy, vlDisplay *display, int32_t dx, int32_t dy,
                       int32_t width, int32_t height, int32_t scaledWidth, int32_t scaledHeight, int32_t flags);
void FillWindowRect(vlDisplay *display, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour);
void DrawWindowLine(vlDisplay *display, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);
void PlotWindowPixel(vlDisplay *display, int32_t x, int32_t y, uint32_t colour);
// The window's area less the videos shown on it; NULL when none is.
Region BuildWindowClipRegion(vlDisplay *display);
// A new bitmap holding the screen's rectangle (clipped to the screen); NULL
// when nothing is left or the image cannot be read as 32-bit pixels.
vlBitMap *GrabScreenArea(int32_t x, int32_t y, int32_t width, int32_t height);
// The cached target of scaled blits; freed at shutdown.
extern vlBitMap *gWindowScaleBuffer;
void FreeWindowScaleBuffer();

struct vlVideoMode {
    int32_t width, height;
};
// With a list: appends each mode's size once (in the server's order, at
// most `capacity`) and returns the count; without one: the number of mode
// lines. 0 without XF86VidMode.
int32_t ListVideoModes(vlVideoMode *list, int32_t capacity);
// Switches to the smallest mode at least width x height; 0,
// ERR_XF86VIDMODEEXT or ERR_SCREEN. The mode before the first switch is
// kept for RestoreVideoMode.
int32_t SwitchVideoMode(int32_t width, int32_t height, vlDisplay *display);
int32_t RestoreVideoMode();
// Full-screen runs: the size to switch to and the applet's mode word.
int32_t ChooseVideoMode(vlVmState *state, vlDisplay *display, int32_t *width, int32_t *height, int32_t *mode);
// The refresh rate of a mode line in whole Hz, or `fallback` when the line
// gives none (dot clock, htotal or vtotal 0).
int32_t RefreshRateOf(int32_t dotClockKHz, int32_t htotal, int32_t vtotal, int32_t fallback);

extern int32_t gVidModeQueried;

intptr_t QueryAttr(void *object, int32_t id);

// 1 when X can make a window of that outer size (16-bit sides), else 0.
int32_t CheckWindowSize(vlDisplay *display, int32_t width, int32_t height);
// Hooks other platforms fill; nothing to do on this one.
void ApplyWindowZones(vlDisplay *display);
void NotifyInjectedInput(vlDisplay *display);
void SetDebugDevice(const char *device);

// ---- Pointers -----------------------------------------------------------

// A pointer from width x height 0xAARRGGBB words; 0, ERR_XCURSOR or ERR_MEM.
int32_t CreateArgbCursor(const uint32_t *pixels, int32_t hotX, int32_t hotY, Cursor *out, const int32_t *width,
                         const int32_t *height);
void FreeCursor(Cursor cursor);
// Kind 0 the default pointer, 1 the busy pointer, any other `cursor`.
void DefineWindowPointer(vlDisplay *display, Cursor cursor, int32_t kind);
void BlankWindowPointer(vlDisplay *display);
void RestoreWindowPointer(vlDisplay *display);
void WarpWindowPointer(vlDisplay *display, int32_t x, int32_t y);
