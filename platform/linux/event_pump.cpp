/*
 * Forwards the pump and clipboard calls to the functions in gXInputHooks, testing the member on
 * each call. Without one, the pump reports that nothing asks to quit and the clipboard calls fail.
 */
#include "platform/linux/event_pump.h"

#include "base/error_codes.h"

vlXInputHooks gXInputHooks = {nullptr, nullptr, nullptr, nullptr, nullptr};

int32_t PumpXEventsHook(int32_t *errorOut, vlVmState *state) {
    return gXInputHooks.PumpXEvents ? gXInputHooks.PumpXEvents(errorOut, state) : 0;
}

int32_t SetClipboardContentsHook(int32_t type, const vlClipboardData *data) {
    return gXInputHooks.SetClipboardContents ? gXInputHooks.SetClipboardContents(type, data) : ERR_CLIPOPEN;
}

int32_t ClearClipboardContentsHook() {
    return gXInputHooks.ClearClipboardContents ? gXInputHooks.ClearClipboardContents() : ERR_CLIPOPEN;
}

int32_t PeekClipboardTypeHook(vlVmState *state, int32_t *type) {
    if (gXInputHooks.PeekClipboardType) return gXInputHooks.PeekClipboardType(state, type);
    *type = CLIPBOARD_EMPTY;
    return ERR_CLIPOPEN;
}

// The fallback sets the type, so it can be read even after ERR_CLIPOPEN, but leaves data
// untouched.
int32_t GetClipboardContentsHook(vlVmState *state, vlClipboardData *data, int32_t *type) {
    if (gXInputHooks.GetClipboardContents) return gXInputHooks.GetClipboardContents(state, data, type);
    *type = CLIPBOARD_EMPTY;
    return ERR_CLIPOPEN;
}
