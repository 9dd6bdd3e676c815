// Moving objects: one record per move of a brush, anim, text object or
// sprite from a start to a target position in steps, one step per display
// frame, with an optional movement effect. A move runs to its end in the
// command (synchronous), as a background drawing job (asynchronous), or
// embedded in a transition effect's own state. Without layers the object
// is painted over a saved copy of the display's background. Main thread
// only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "base/object_header.h"
#include "platform/linux/time_locale.h"

struct vlVmState;
struct vlBitMap;
struct vlMask;
struct vlAlphaChannel;
struct vlLayer;

// Movement effects (the library's constants).
enum : int32_t {
    MOVEFX_NONE = 0,
    MOVEFX_BOUNCE = 1,
    MOVEFX_SMOOTHOUT = 2,
    MOVEFX_DAMPED = 3,
    MOVEFX_SINE = 4,
    MOVEFX_BIGSINE = 5,
    MOVEFX_LOWERCURVE = 6,
    MOVEFX_UPPERCURVE = 7
};

// Speed constants of the arguments.
enum : int32_t { MOVESPEED_NORMAL = -1, MOVESPEED_FAST = -2, MOVESPEED_SLOW = -3, MOVESPEED_DEFAULT = -4 };

constexpr int32_t kMoveWaveEntries = 79;

struct vlMove {
    vlVmState *vm;
    // The object's picture: borrowed, or owned (frames decoded for the move).
    vlBitMap *bitmap;
    vlMask *mask;
    vlAlphaChannel *alpha;
    vlBitMap *work, *background;  // target-sized scratch and the clean background
    int32_t type;                 // BRUSH 3, ANIM 4, TEXTOBJECT 8, LAYER 22, SPRITE 32
    vlObjectRef id;
    int32_t fx;
    int32_t x, y;    // start, then current position
    int32_t x2, y2;  // target
    int32_t previousX, previousY;
    int32_t width, height;
    int32_t xStep, yStep;
    int32_t baseStep;
    int32_t animSpeed;  // ms per frame, or MOVESPEED_DEFAULT: the anim's own frame delays
    int32_t phase;      // 0 moving, 1..8 bounce phases, 9 settling a sine wave
    int32_t xSlowDistance, ySlowDistance;
    int32_t xSlowAmount, ySlowAmount;
    int32_t frame, frameCount;  // 0-based
    int32_t direction;          // 0 up, 1 up-right, 2 right, ... 7 up-left
    int32_t waveStep, waveIndex;
    int32_t remainder, remainderCount;
    double wave[kMoveWaveEntries];
    vlLayer *layer;         // the layer moved (MoveLayer, or the layer that shows the object)
    int32_t layerPosition;  // its position from the back when the move began
    int32_t throughLayer;   // the object is moved as a layer
    int32_t async;
    int32_t embedded;
    int32_t ownsPicture;
    vlTimeval nextFrameTime;
    int32_t blitFlags;
    int32_t (*step)(vlMove *move, int32_t *finished);
    void (*free)(vlMove *move);
    int32_t *lockCounter;
    int32_t **lockCounters;  // NULL-ended: the use counts of a sprite's frame records
    int32_t frameDue;
};

// Pixels per step of a speed argument: 0 for one that is not allowed.
int32_t StepOfSpeed(int32_t speed);
// Fills the steps, direction, wave table and slow-down values from the
// start, target, size, speed (in baseStep) and fx; `targetHeight` is the
// output's height (BIGSINE's amplitude is half of it).
void PrepareMoveSteps(vlMove *move, int32_t targetHeight);
// Moves the position by one step and changes phases (no drawing):
// *finished 1 when the object has arrived.
void AdvanceMove(vlMove *move, int32_t *finished);
// One whole step: advance, draw at the new position, next frame. 0 or an
// error code.
int32_t MoveObjectStep(vlMove *move, int32_t *finished);
// Releases the use counts, scratch bitmaps and an owned picture; frees the
// record unless it is embedded.
void FreeMoveRecord(vlMove *move);
// Work and background bitmaps at the output's size, the background a copy
// of the display's canvas: 0 or ERR_MEM.
vlErrorCode GrabMoveBackground(vlMove *move);
// Checks, prepares and runs (or schedules) the move; frees it on failure
// (unless embedded). An error code, 0, or 1 when a handle was pushed.
int32_t StartMove(vlMove *move);
