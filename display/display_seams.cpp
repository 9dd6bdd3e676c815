// The display subsystem's parts that are not built yet, at the least that
// is true without them. Each owner replaces its definitions here when it
// lands.
#include "display/display_seams.h"

#include "display/display_hooks.h"
#include "runtime/core/object_registry.h"

// Fonts: the text library's current font, which text output on every
// display uses; without the text library there is none.
int32_t PushDisplayFontAttribute(vlVmState *state, vlDisplay *, int32_t attribute) {
    if (!gDisplayHooks.PushCurrentFontAttribute) return ERR_DEFFONT;
    return gDisplayHooks.PushCurrentFontAttribute(state, attribute);
}
