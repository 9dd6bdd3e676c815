// The clipboard until the X back-end's windows and selections are built: no
// window can be open, so every operation fails as it does without one. The
// X back-end replaces these definitions.
#include "base/error_codes.h"
#include "platform/linux/clipboard.h"

int32_t SetClipboardContents(int32_t, const vlClipboardData *) { return ERR_CLIPOPEN; }

int32_t ClearClipboardContents() { return ERR_CLIPOPEN; }

int32_t PeekClipboardType(vlVmState *, int32_t *type) {
    *type = CLIPBOARD_EMPTY;
    return ERR_CLIPOPEN;
}

int32_t GetClipboardContents(vlVmState *, vlClipboardData *, int32_t *type) {
    *type = CLIPBOARD_EMPTY;
    return ERR_CLIPOPEN;
}
