// The command library "draw": the draw style commands, the shape commands
// and the pixel commands (Plot, ReadPixel, Cls). Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlVmState;

// Fills gDrawStyle with its defaults, makes the rasteriser's work areas and
// registers the commands and constants of "draw": 0 or ERR_MEM.
vlErrorCode RegisterDrawLibrary(vlVmState *state);

int32_t CmdSetFillStyle(vlVmState *state);
int32_t CmdSetFormStyle(vlVmState *state);
int32_t CmdSetLineWidth(vlVmState *state);
int32_t CmdPlot(vlVmState *state);
int32_t CmdReadPixel(vlVmState *state);
int32_t CmdCls(vlVmState *state);
int32_t CmdBox(vlVmState *state);
int32_t CmdCircle(vlVmState *state);
int32_t CmdEllipse(vlVmState *state);
int32_t CmdArc(vlVmState *state);
int32_t CmdPolygon(vlVmState *state);
int32_t CmdLine(vlVmState *state);

struct vlShapeCoord;
// The points of the polygon table at the stack index: `count` of them
// (0: until the first missing entry, at most 999), closed, made relative
// to their smallest x and y; width, height and the rounded minima as
// results. The caller frees *points (std::free). 0, ERR_NUMTABLEARG
// ("polygon"), ERR_INTERNAL or ERR_MEM.
vlErrorCode ReadPolygonPoints(vlVmState *state, int32_t table, int32_t count, int32_t *outCount,
                              vlShapeCoord **points, int32_t *width, int32_t *height, int32_t *left, int32_t *top);
