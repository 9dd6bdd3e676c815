// Joysticks on the Linux joystick devices (/dev/input/js%d, then /dev/js%d),
// enumerated on first use. Main thread only.
#pragma once

#include <cstdint>

// The number of joysticks: 0, or ERR_MEM; *count may be NULL.
int32_t EnumerateJoysticks(int32_t *count);
// The joystick at `index` (from 0): its direction (0 up, clockwise to 7
// up-left, 8 centre) and button mask; 0, or ERR_NOJOYATPORT when there is
// none. The outs may be NULL.
int32_t ReadJoystick(int32_t index, int32_t *direction, uint32_t *buttons);
