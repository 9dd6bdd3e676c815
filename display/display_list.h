// The list of displays, the current display and output target, the
// run-wide display state, the lookup of a display by reference, and the
// freeing of displays. gDisplayListMutex is held only while a display is
// linked into or unlinked from the list; everything else runs on the main
// thread without it.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "display/display_record.h"

struct vlVmState;
struct vlMutex;

extern vlMutex *gDisplayListMutex;
// The display that drawing, text and events address; NULL before the first.
extern vlDisplay *gCurrentDisplay;
// The picture that drawing goes to: the current display's picture, its
// double buffer's descriptor, or a selected object's descriptor.
extern vlBGPic *gCurrentOutputTarget;
// Full screen was chosen at start-up (display modes 2 and 4, or the answer
// "Full screen").
extern int32_t gFullScreenChosen;
// The objects of the full-screen backdrop (ids 0 and handles, or none).
extern vlObjectRef gBackdropDisplay, gBackdropBGPic, gBackdropBrush;
// The copy of the screen that DisplayDesktop mode shows.
extern vlBitMap *gDesktopPicture;

// Output kinds of vlDisplay::outputKind.
enum : int32_t {
    OUTPUT_BGPIC = 1,
    OUTPUT_BRUSH = 3,
    OUTPUT_DISPLAY = 21,
    OUTPUT_MASK = 28,
    OUTPUT_ALPHACHANNEL = 30
};

// Reference values of positions and sizes.
constexpr int32_t KEEPPOSITION = 100000;

// The display whose id and handle both equal the reference's. 0;
// ERR_FINDARRAY for a handle, else ERR_FINDDISPLAY with the id.
vlErrorCode FindDisplay(const vlObjectRef *ref, vlDisplay **out);
// The current display of a command; ERR_FINDDISPLAY (display 1) before the
// first one is current.
vlErrorCode CurrentDisplayOrError(vlDisplay **out);
// The display of a command argument: FindDisplay of GetArgObjectRef.
vlErrorCode FindDisplayArg(vlVmState *state, int32_t index, vlDisplay **out);
// Makes the display current: ends a selection on the current display
// (unless it double buffers), gives an open window the focus unless
// noFocus, and sets gCurrentDisplay and gCurrentOutputTarget.
void MakeCurrentDisplay(vlVmState *state, vlDisplay *display, int32_t noFocus);
// 1 when the display is the only one, or second behind the backdrop.
int32_t IsOnlyDisplay(const vlDisplay *display);
// The text cursor of the display's output while another target is
// selected, and back.
void SaveDisplayCursor(vlDisplay *display, int32_t targetKind, int32_t targetWidth);
void RestoreDisplayCursor(vlDisplay *display);
// Cursor 0, 0 and margins 0 and width - 1: on the display while it is its
// own output, else in its saved copy.
void ResetDisplayTextCursor(vlDisplay *display, int32_t width);
// Clears the key and button states, resets the platform's input state and
// the buttons of the shown picture.
void ResetDisplayInput(vlDisplay *display);

// The refusals of FreeDisplay (and of CreateDisplay's replacement):
// ERR_FREEADISPLAY for the current display, ERR_ADFFREEDISP while an async
// draw job uses it, ERR_SATFREEDISP with satellites, ERR_VIDATTACHED while
// a video plays on it; else 0.
vlErrorCode CheckDisplayFreeable(const vlDisplay *display);
// Releases everything a display owns but the record (its own picture only
// when not atExit).
void DestroyDisplay(vlVmState *state, vlDisplay *display, int32_t atExit);
// Unlinks, destroys and frees the display of the reference.
vlErrorCode RemoveDisplay(vlVmState *state, const vlObjectRef *ref);
// Shutdown: every async draw job, every display, the screen mode, the
// desktop copy and the list mutex.
void FreeAllDisplays(vlVmState *state);

// The next display of the list.
inline vlDisplay *NextDisplay(const vlDisplay *display) {
    return reinterpret_cast<vlDisplay *>(display->header.next);
}
// The reference a script names the display by.
inline vlObjectRef DisplayRef(const vlDisplay *display) {
    return vlObjectRef{display->header.id, display->header.handle};
}
