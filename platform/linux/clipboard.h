// The X selection "CLIPBOARD": text (ISO-8859-1 inside the player, UTF-8 on
// the wire) and images (PNG) exchanged through the window of the first
// display with an open window. Without an open window every operation
// fails with ERR_CLIPOPEN. The X windows of the displays do the work; these
// calls reach them through gXInputHooks (platform/linux/event_pump.h).
// Main thread only.
#pragma once

#include <cstdint>

struct vlVmState;
struct vlBitMap;
struct vlMask;
struct vlAlphaChannel;

// Clipboard types.
enum : int32_t { CLIPBOARD_EMPTY = 0, CLIPBOARD_TEXT = 1, CLIPBOARD_IMAGE = 2, CLIPBOARD_UNKNOWN = 4 };

struct vlClipboardData {
    char *text;             // type 1; GetClipboardContents allocates it (FreeMemory)
    int32_t width, height;  // type 2
    vlBitMap *bitMap;       // read: made here, the caller owns it
    vlMask *mask;           // offer only
    vlAlphaChannel *alpha;  // read: made here when the picture has alpha
};

// Offers text or an image: 0 or an error code.
int32_t SetClipboardContentsHook(int32_t type, const vlClipboardData *data);
// Owns the selection with nothing on offer: 0 or an error code.
int32_t ClearClipboardContentsHook();
// The type on offer (CLIPBOARD_TEXT, CLIPBOARD_IMAGE, or 0): 0 or an error.
int32_t PeekClipboardTypeHook(vlVmState *state, int32_t *type);
// Fetches what is on offer into the record: 0 or an error code.
int32_t GetClipboardContentsHook(vlVmState *state, vlClipboardData *data, int32_t *type);
