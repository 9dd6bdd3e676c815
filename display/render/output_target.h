// The output target: where drawing goes. Normally the current display (its
// canvas, window and layers); the Select commands redirect drawing into a
// brush, a brush's mask or alpha channel, a background picture, an anim
// frame or a layer, and EndSelect comes back. The double buffer is one more
// target of the same kind, which a selection suspends.
//
// A selection is described by an output-target descriptor: a vlBGPic
// record of which only the header (the selected object's id pair), the
// target type, frame and record, the three sizes, an empty layer list, the
// clip region and the prepared flag are used. Each display keeps one for
// selections and one for its double buffer, made on first use and freed
// with the display. Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "display/bgpic/bgpic_record.h"
#include "runtime/core/object_registry.h"

struct vlVmState;
struct vlDisplay;

// Selection modes of SelectBrush and SelectBGPic.
enum : int32_t { SELMODE_NORMAL = 0, SELMODE_COMBO = 1, SELMODE_LAYERS = 2 };

// The prepared flag of a descriptor (the word the layer engine uses as its
// changed flag in a real picture): 1 once PrepareOutputTarget ran since the
// selection, so the target may have been drawn into.
inline int32_t &DescriptorPrepared(vlBGPic *descriptor) { return descriptor->layersChanged; }

// Fills a descriptor; with clear it first zeroes the record and makes its
// layer list empty. The prepared flag becomes 0.
void InitOutputDescriptor(vlBGPic *descriptor, int32_t targetType, void *targetRecord, int32_t frame,
                          const vlObjectRef *ref, int32_t width, int32_t height, int32_t clear);
// Makes the object of the type (BGPIC, BRUSH, ANIM, LAYER) the output of
// the current display in the output kind (3 bitmap, 28 mask, 30 alpha
// channel). 0 or an error; a failed selection leaves an earlier one ended.
vlErrorCode SelectOutput(vlVmState *state, int32_t targetType, const vlObjectRef *ref, int32_t kind, int32_t frame,
                         int32_t mode, int32_t value);
// SelectBGPic in SELMODE_LAYERS: drawing adds layers to the picture (the
// display's own for a Nil reference). 0 or ERR_NOLAYERS, ERR_SELECTBGPIC,
// the lookup's error, ERR_MEM.
vlErrorCode SelectBGPicLayers(vlVmState *state, const vlObjectRef *ref, int32_t isNil);
// Before the first drawing into a selected target: the target looked up
// again to be changed (copies for the layers that show it), and a missing
// mask or alpha channel made. 0 or an error.
vlErrorCode PrepareOutputTarget(vlVmState *state);
// 1 when the current display draws into a selection (kind 3, 28 or 30)
// that PrepareOutputTarget has not prepared yet.
int32_t OutputTargetNeedsPreparing();
// Ends the display's selection: back to the suspended double buffer, or
// to the display. 0 or the error of bringing a drawn-into picture's other
// pictures in line (the selection has ended all the same).
vlErrorCode RestoreOutputTarget(vlVmState *state, vlDisplay *display, int32_t noFlush);
// The width and height of the current output target.
void OutputTargetSize(int32_t *width, int32_t *height);
