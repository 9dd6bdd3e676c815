// The command library "graphics": colour helpers, frame pacing, refresh
// bracketing, the pointer's visibility, picture identification and the
// constants that the whole system shares (positions, object types,
// attribute ids, image formats). It owns the object lists of clip regions,
// async draw jobs and pointers, the draw-tag defaults and the fallback
// display of the blit core. Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlVmState;
struct vlDisplay;

// Makes the fallback display, sets the draw-tag defaults, registers the
// commands, the library "graphics", its constants and its three object
// lists: 0 or ERR_MEM.
vlErrorCode RegisterGraphicsLibrary(vlVmState *state);
// Shutdown: every clip region and pointer, the blit core's scratch plane
// and the fallback display. Returns 0.
int32_t FreeGraphicsLibrary(vlVmState *state);

// The 246 colours of GetRandomColor, in their order.
extern const uint32_t kRandomColors[246];

// The commands, in the order of the library's table.
int32_t CmdRed(vlVmState *state);
int32_t CmdGreen(vlVmState *state);
int32_t CmdBlue(vlVmState *state);
int32_t CmdRGB(vlVmState *state);
int32_t CmdARGB(vlVmState *state);
int32_t CmdHidePointer(vlVmState *state);
int32_t CmdShowPointer(vlVmState *state);
int32_t CmdGetPen(vlVmState *state);
int32_t CmdVWait(vlVmState *state);
int32_t CmdSetFPSLimit(vlVmState *state);
int32_t CmdGetFPSLimit(vlVmState *state);
int32_t CmdIsPicture(vlVmState *state);
int32_t CmdGetRealColor(vlVmState *state);
int32_t CmdMixRGB(vlVmState *state);
int32_t CmdAsyncDrawFrame(vlVmState *state);
int32_t CmdCancelAsyncDraw(vlVmState *state);
int32_t CmdFinishAsyncDraw(vlVmState *state);
int32_t CmdDumpVideoTime(vlVmState *state);
int32_t CmdGetRandomColor(vlVmState *state);
int32_t CmdSetDrawTagsDefault(vlVmState *state);
int32_t CmdBeginRefresh(vlVmState *state);
int32_t CmdEndRefresh(vlVmState *state);

// The error of drawing to the display while a brush, anim frame, double
// buffer, mask or alpha channel is selected as its output; 0 otherwise.
vlErrorCode OutputSelectionError(const vlDisplay *display);
