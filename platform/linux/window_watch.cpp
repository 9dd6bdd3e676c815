/*
 * Neither function reads its display, so null works and nothing changes.
 */
#include "platform/linux/window_watch.h"

int32_t UpdateDropFileWatch(vlDisplay *) { return 0; }

int32_t UpdateClipboardWatch(vlDisplay *) { return 0; }
