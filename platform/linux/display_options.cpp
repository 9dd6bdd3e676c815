/*
 * Holds the window options as plain globals, which SetDisplayOption changes by option number.
 */
#include "platform/linux/display_options.h"

int32_t gCtrlCBreak = 1, gLeftMouseQuit = 0, gEscapeQuit = 0;
int32_t gFrameRateLimit = 60, gFrameRateExplicit = 0, gDefaultRefreshRate = 60;

void SetDisplayOption(void *, int32_t key, int32_t value) {
    switch (key) {
    case 8:
        gCtrlCBreak = value;
        break;
    case 9:
        gLeftMouseQuit = value;
        break;
    case 10:
        gEscapeQuit = value;
        break;
    case 16:
        if (value == 0) {
            gFrameRateExplicit = 0;
            // The limit takes the refresh rate known at this moment; a later change of
            // gDefaultRefreshRate does not reach it by itself.
            gFrameRateLimit = gDefaultRefreshRate;
        } else {
            gFrameRateExplicit = 1;
            gFrameRateLimit = value;
        }
        break;
    default:
        break;
    }
}
