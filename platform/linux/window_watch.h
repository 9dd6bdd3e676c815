// What the event library tells the window system when a display's
// ondropfile or clipboardchange handler changes. The X back-end accepts
// drops and follows the clipboard owner for every window all the time and
// posts the events; whether a handler takes them is the dispatcher's
// business. So there is nothing to switch: both return 0.
#pragma once

#include <cstdint>

struct vlDisplay;

int32_t UpdateDropFileWatch(vlDisplay *display);
int32_t UpdateClipboardWatch(vlDisplay *display);
