// Joystick device events: any bytes a device may deliver.
#include <cstddef>
#include <cstdint>

#include "platform/linux/joystick.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vlJoystick joy{};
    ApplyJoystickEvents(&joy, data, size);
    JoystickDirection(joy.x, joy.y);
    return 0;
}
