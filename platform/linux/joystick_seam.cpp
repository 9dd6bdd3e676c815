// The joysticks until the joystick reader of the X back-end's start-up is
// built: no device is opened, so there is no joystick at any port. The
// joystick reader replaces these definitions.
#include "base/error_codes.h"
#include "platform/linux/joystick.h"

int32_t EnumerateJoysticks(int32_t *count) {
    if (count != nullptr) *count = 0;
    return 0;
}

int32_t ReadJoystick(int32_t, int32_t *, uint32_t *) { return ERR_NOJOYATPORT; }
