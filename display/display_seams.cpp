// The display subsystem's parts that are not built yet, at the least that
// is true without them. Each owner replaces its definitions here when it
// lands.
#include "display/display_seams.h"

#include "display/display_hooks.h"

#include "runtime/core/object_registry.h"

// Fonts: the text library describes the current font; without it there
// is no default font to describe.
int32_t PushDisplayFontAttribute(vlVmState *state, vlDisplay *, int32_t attribute) {
    if (!gDisplayHooks.PushTextAttribute) return ERR_DEFFONT;
    return gDisplayHooks.PushTextAttribute(state, OBJ_DISPLAY, nullptr, nullptr, attribute);
}
