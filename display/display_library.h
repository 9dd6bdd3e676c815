// The command library "display": creating, opening, closing, selecting and
// freeing displays, their geometry, scaling and screen modes, and the
// start-up of the first display. Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "display/display_record.h"

struct vlVmState;
struct vlDisplay;
struct vlBGPic;
struct vlBGPicFill;
struct vlRawImage;
struct vlBitMap;
struct vlAppletRecord;
struct vlRunSettings;
struct vlBackfillSettings;

// Creates gDisplayListMutex (ERR_SEMAPHORE), registers the commands, the
// library "display", its constants and the display list; installs the
// imaging engine's output hooks and the picture hook of raw images.
vlErrorCode RegisterDisplayLibrary(vlVmState *state);

// Serves the event library's questions about the displays.
void InstallDisplayEventServices();

// The commands, in the order of the library's table.
int32_t CmdChangeDisplaySize(vlVmState *state);
int32_t CmdSetTitle(vlVmState *state);
int32_t CmdMoveDisplay(vlVmState *state);
int32_t CmdHideDisplay(vlVmState *state);
int32_t CmdShowDisplay(vlVmState *state);
int32_t CmdSetDisplayAttributes(vlVmState *state);
int32_t CmdCreateDisplay(vlVmState *state);
int32_t CmdFreeDisplay(vlVmState *state);
int32_t CmdOpenDisplay(vlVmState *state);
int32_t CmdCloseDisplay(vlVmState *state);
int32_t CmdSelectDisplay(vlVmState *state);
int32_t CmdActivateDisplay(vlVmState *state);
int32_t CmdChangeDisplayMode(vlVmState *state);
int32_t CmdGetDisplayModes(vlVmState *state);

// ---- Creating, opening and closing ---------------------------------------

// Reads an option table (stack index `table`) into the record: creation
// (createMode 1) or the attribute changes of an existing display (0).
// *explicitScaleSize becomes 1 when "scalewidth" or "scaleheight" was given.
vlErrorCode ParseDisplayOptions(vlVmState *state, int32_t table, vlDisplay *display, int32_t createMode,
                                int32_t *explicitScaleSize);
// The backfill settings of a display as a picture's fill block.
vlBGPicFill DisplayBackfill(const vlDisplay *display);
// Fills a new picture (a bitmap, or the raw image's pixels) with the fill.
vlErrorCode DrawDisplayBackfill(vlVmState *state, vlBGPicFill *fill, vlBitMap *bitmap, int32_t width,
                                int32_t height, vlRawImage *rawImage, int32_t keepTexture);
// Opens the window of a closed display (with the input focus when
// activate): 0 or an error.
vlErrorCode OpenDisplayCore(vlVmState *state, vlDisplay *display, int32_t activate);
// Closes the window (of windowOwner when given) and resets the input state.
void CloseDisplayCore(vlDisplay *display, vlDisplay *windowOwner);
// The drag and size regions for the window's size: scaled from the given
// ones while scaling, the defaults where none were given, each cut to the
// display.
void PrepareDisplayRegions(vlDisplay *display);
// The screen rectangle a display is placed in: the whole screen for the
// backdrop display (or with `wholeScreen`), else the work area.
void DisplayScreenRect(const vlDisplay *display, int32_t wholeScreen, int32_t rect[4]);
// x and y resolved (position constants) over the outer size inside the
// screen rectangle.
void ResolveDisplayPosition(vlDisplay *display);

// ---- Geometry, scaling and screen modes ------------------------------------

// Every size change of a display: changePicture 1 changes the picture's
// size, 0 only the window's; noWindow leaves the window alone; noNotify
// spares the satellites the size message.
vlErrorCode ResizeDisplay(vlVmState *state, vlDisplay *display, int32_t x, int32_t y, int32_t width,
                          int32_t height, int32_t changePicture, int32_t smooth, int32_t noWindow,
                          int32_t noNotify);
// The canvas and composite and the scale state of a new display.
vlErrorCode InitDisplayScaling(vlVmState *state, vlDisplay *display);
// The scale size and letterbox borders for a window of W x H.
void ComputeLetterbox(vlDisplay *display, int32_t windowWidth, int32_t windowHeight);
// Fills the letterbox strips of the window with black.
void ClearLetterboxBorders(vlDisplay *display);
// Switches between full screen (at width x height) and windowed mode.
vlErrorCode RebuildDisplaysForMode(vlVmState *state, int32_t fullScreen, int32_t width, int32_t height);
// Satellite message 4 with the size, to every satellite of the display.
void NotifySatellitesOfSize(vlDisplay *display, int32_t width, int32_t height);

// ---- Attributes, refresh and satellites ----------------------------------

// The body of SetDisplayAttributes: the option table (stack index `table`)
// applied to the display; with noRefresh the window is not redrawn.
vlErrorCode ApplyDisplayAttributes(vlVmState *state, int32_t table, vlDisplay *display, int32_t noRefresh);
// Brings an open window in line with the display's changed fields (`old`
// is the record as it was).
vlErrorCode ApplyDisplayChanges(vlVmState *state, vlDisplay *display, const vlDisplay *old, int32_t noRefresh);
// Draws the display's whole picture into its window.
void RefreshDisplay(vlVmState *state, vlDisplay *display, int32_t blitFlags);
// Puts the bitmaps that other threads queued into the windows (main thread).
void FlushPendingWindowBlits();
// Satellites of plug-ins. AttachSatellite gives NULL for an unknown display,
// one whose picture is transparent, masked or alpha-blended, one a video
// plays on, or out of memory.
vlSatellite *AttachSatellite(const vlObjectRef *ref, vlSatelliteCallback callback, void *userData,
                             const vlSatelliteTag *tags, int32_t foreignAbi);
void DetachSatellite(vlSatellite *node);
// Input for the display that holds the node (NULL: the first display):
// kinds 0 motion, 1 left, 2 right, 3 middle button, 4 wheel, 5 key.
int32_t PostSatelliteInput(vlSatellite *node, int32_t kind, const int32_t data[3]);
void RefreshSatelliteDisplay(vlVmState *state, vlSatellite *node);
vlErrorCode ResizeSatelliteDisplay(vlVmState *state, vlSatellite *node, int32_t width, int32_t height);

// ---- Start-up --------------------------------------------------------------

// The displays of the preload list become windows (called once by the
// start-up after the preload list): 0 or an error.
vlErrorCode OpenFirstDisplay(vlVmState *state, vlAppletRecord *record, vlRunSettings *settings);
// The screen's size (display 1 of a desktop applet takes it).
void PreloadScreenSize(int32_t *width, int32_t *height);
// The screen size to switch to for a full-screen display.
int32_t GetFullScreenSize(vlVmState *state, vlDisplay *display, int32_t *width, int32_t *height);
// The backdrop behind full-screen displays: the applet's backfill settings
// and whether the title bar is hidden.
struct vlBackdrop {
    int32_t kind;  // BACKFILL_NONE .. BACKFILL_PICTURE
    int32_t startColor, endColor;
    int32_t pictureX, pictureY;
    int32_t brushId;
    int32_t scalePicture;
    int32_t transparency;
    const char *brushFile;  // "" for none
    int32_t hideTitleBar;
};
vlErrorCode CreateBackdropDisplay(vlVmState *state, const vlBackdrop *backdrop);
