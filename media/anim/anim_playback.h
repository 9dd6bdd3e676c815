// PlayAnim and PlayAnimDisk: an anim's frames one after another at a
// position on the current display, timed by a speed or by the anim's own
// frame delays, for a number of loops, synchronously or as an asynchronous
// draw object. Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "display/graphics/draw_tags.h"
#include "platform/linux/time_locale.h"
#include "runtime/core/object_registry.h"

struct vlVmState;
struct vlAnim;
struct vlBitMap;
struct vlLayer;

// One playback, from its start until it ends (synchronously) or its async
// draw job is freed.
struct vlAnimPlayback {
    vlVmState *state;
    vlBitMap *work;    // composition buffer for masked frames
    vlBitMap *saved;   // the display canvas under the playback rectangle
    vlAnim *anim;
    vlLayer *layer;    // with layers: the layer drawn into
    vlObjectRef ref;
    int32_t layerIndex;
    int32_t x, y;      // after the capture: the clipped rectangle's top-left
    int32_t frameTime; // milliseconds per frame, or -4: the anim's own delays
    int32_t times;     // loops; 0 or less: forever
    int32_t width, height;  // the frame size; after the capture the clipped size
    int32_t resolvedX, resolvedY;
    int32_t drawnWidth, drawnHeight;
    int32_t clipX, clipY;   // columns and rows of the frame left of and above the output
    int32_t frame;          // 1-based
    int32_t loop;           // 1-based
    vlTimeval stamp;        // last frame (synchronous), next frame due (async)
    int32_t async;
    int32_t *lock;          // the anim's lock count, raised while the playback exists
    vlDrawTransform transform;
    int32_t transformed;    // frames are transformed before drawing
};

// The frame time of a speed: -1 60 ms, -2 0, -3 160 ms, -4 the anim's own
// delays (-4), n >= 0 n x 20 ms (saturated), other negative values 0.
int32_t AnimFrameTime(int32_t speed);
// Copies the display canvas under the rectangle (clipped to the output)
// into the playback's saved bitmap and makes its work bitmap: 0,
// ERR_WRONGUSAGE (nothing of it lies on the output) or ERR_MEM.
vlErrorCode CaptureAnimBackground(vlAnimPlayback *playback, int32_t x, int32_t y, int32_t width,
                                  int32_t height);
// Plays the anim of the reference: positional (or not a lone options table
// in argument 4) reads speed and times at their argument indices. An error
// code, 0, or 1 when an async handle was pushed.
int32_t PlayAnimEngine(vlVmState *state, const vlObjectRef *ref, int32_t positional, int32_t speedIndex,
                       int32_t timesIndex);
// Shows the current frame and moves on; *done becomes 1 after the last
// frame of the last loop. 0 or an error. The async draw's step.
int32_t PlayAnimStep(void *playback, int32_t *done);
// Releases the lock and frees the playback (the async draw's free).
void FreeAnimPlayback(void *playback, int32_t flag);
// The async draw's messages: a layer going away (the playback moves to
// the layer before it) and the question which layer it draws into.
intptr_t AnimPlaybackMessage(int32_t code, void *pointer, void *playback, intptr_t extra);

int32_t CmdPlayAnim(vlVmState *state);
int32_t CmdPlayAnimDisk(vlVmState *state);
