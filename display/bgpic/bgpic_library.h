// The command library "bgpic": background pictures loaded, created (plain,
// gradient, textured, from brushes), copied, shown, drawn in parts, scaled,
// turned into brushes and freed. Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "runtime/core/object_registry.h"

struct vlVmState;
struct vlBGPic;
struct vlBitMap;
struct vlGradient;

// Registers the commands, the library "bgpic" and gBGPicList: 0 or ERR_MEM.
vlErrorCode RegisterBgpicLibrary(vlVmState *state);

// The result of a creating command: with an automatic id the new record's
// handle pushed (1), else 0.
int32_t PushNewBGPic(vlVmState *state, vlBGPic *picture, int32_t automatic);
// The two arguments of the commands that make one object of another: the
// source (argument 1) and the new id (argument 2, Nil for an automatic one).
void GetSourceAndNewId(vlVmState *state, vlObjectRef *source, int32_t *id, int32_t *isNil);
// x and y of a position table: both 99999 unless the argument at that index
// is the last one and a table, whose "x" and "y" fields are then read.
void GetPositionTableArg(vlVmState *state, int32_t index, int32_t *x, int32_t *y);
// The current display shows the picture at the display position (x, y):
// 100000 leaves a coordinate out, 99999 keeps it when the size stays (else
// centres). With keepOld the display is not refreshed and two new bitmaps,
// both made before the display changes, are handed out: the display as it
// looked (at the new picture's size) and as it will look.
vlErrorCode ShowBGPic(vlVmState *state, const vlObjectRef *ref, int32_t x, int32_t y, int32_t keepOld,
                      vlBitMap **newPicture, vlBitMap **oldPicture);
// The rectangle of the picture composited with its layers and sprites: into
// the current display's composite when it shows the picture without layer
// scaling (*owned 0), else into a new bitmap of the picture's size (*owned
// 1, the caller frees it). 0 or ERR_MEM.
vlErrorCode RenderBGPicWithLayers(vlVmState *state, vlBGPic *picture, int32_t x, int32_t y, int32_t width,
                                  int32_t height, vlBitMap **out, int32_t *owned);

// The gradient arguments after the colours: the type (0 and 1 become
// linear at 0 and 90 degrees), the angle at anglePosition (linear and
// conical), and an options table after it (centre, balance, border,
// colour list).
vlErrorCode ParseGradientArgs(vlVmState *state, int32_t anglePosition, vlGradient *gradient);
// The gradient makers of both libraries; positions: where type, start
// colour, end colour, width, height and angle stand. Results as commands.
int32_t CreateGradientPicture(vlVmState *state, int32_t brushFlavour, const int32_t positions[6]);
int32_t CreateTexturedPicture(vlVmState *state, int32_t brushFlavour);

int32_t CmdDisplayBGPic(vlVmState *state);
int32_t CmdDisplayBGPicPart(vlVmState *state);
int32_t CmdScaleBGPic(vlVmState *state);
int32_t CmdCreateGradientBGPic(vlVmState *state);
int32_t CmdCreateTexturedBGPic(vlVmState *state);
int32_t CmdBrushToBGPic(vlVmState *state);
int32_t CmdBGPicToBrush(vlVmState *state);
int32_t CmdCreateBGPic(vlVmState *state);
int32_t CmdFreeBGPic(vlVmState *state);
int32_t CmdLoadBGPic(vlVmState *state);
int32_t CmdCopyBGPic(vlVmState *state);
// The brush library's rows of the shared makers.
int32_t CmdCreateGradientBrush(vlVmState *state);
int32_t CmdCreateTexturedBrush(vlVmState *state);
