// The event library's share of freeing displays and pictures, until it is
// built (libs/event defines these; this file goes when it lands): no event
// is ever queued and no picture has buttons.
#include "display/display_seams.h"

void ForgetDisplayEvents(vlDisplay *) {}
void ResetButtonStates(vlBGPicButton *) {}
void ReleaseButton(vlVmState *, vlBGPicButton **list, vlBGPicButton *) {
    if (list) *list = nullptr;
}
