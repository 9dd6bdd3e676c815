// Joysticks through the Linux joystick devices ("/dev/input/js%d", then
// "/dev/js%d"). The devices are looked for once, on first use; every run of
// the event pump reads their pending events into per-device state, and the
// joystick commands ask for a direction and the button mask. Main thread
// only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/error_codes.h"

struct vlJoystick {
    vlJoystick *next;
    int32_t fd;        // read-only, non-blocking
    uint32_t buttons;  // bit n while button n (0-31) is down
    int32_t x;         // axis 0
    int32_t y;         // every other axis
};

extern vlJoystick *gJoystickList;
extern int32_t gJoysticksEnumerated;

// Directions of ReadJoystick: 0 up, 1 up-right, 2 right, 3 down-right,
// 4 down, 5 down-left, 6 left, 7 up-left, 8 centre.
// Looks for the devices on first use and stores their number (count may be
// NULL); 0 or ERR_MEM.
vlErrorCode EnumerateJoysticks(int32_t *count);
// Direction and button mask of joystick `index` (from 0); either output
// may be NULL. ERR_NOJOYATPORT when there is no such joystick.
vlErrorCode ReadJoystick(int32_t index, int32_t *direction, uint32_t *buttons);
// Reads every pending event of every joystick. A device that fails to read
// keeps its last state.
void PollJoysticks();
// Applies the whole 8-byte events (struct js_event) at the start of `data`
// to the device's state; returns the bytes used.
size_t ApplyJoystickEvents(vlJoystick *joy, const unsigned char *data, size_t size);
// Closes every device and forgets the enumeration (shutdown).
void CloseJoysticks();

// The direction of an x, y pair: pushed beyond +-16000, y below is up.
int32_t JoystickDirection(int32_t x, int32_t y);
// The device name patterns, each with one %d (tests point them at FIFOs);
// NULL restores the default. Takes effect at the next enumeration.
void SetJoystickDevicePatterns(const char *first, const char *second);
