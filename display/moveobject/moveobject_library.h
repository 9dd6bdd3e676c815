// The command library "moveobject": brushes, anims, text objects, layers
// and sprites moved from a start to a target position in steps, with the
// movement effects BOUNCE ... UPPERCURVE, to their end or as background
// drawing jobs. Main thread only.
#pragma once

#include <cstdint>

struct vlVmState;

// Enters the command table and the constants under "moveobject": 0 or ERR_MEM.
int32_t RegisterMoveobjectLibrary(vlVmState *state);
