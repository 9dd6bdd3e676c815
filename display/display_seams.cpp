// The display subsystem's parts that are not built yet, at the least that
// is true without them. Each owner replaces its definitions here when it
// lands.
#include "display/display_seams.h"

#include "runtime/core/object_registry.h"

// Fonts (the text library): a display has no current font until it is
// built, so there is no default font to describe.
int32_t PushDisplayFontAttribute(vlVmState *, vlDisplay *, int32_t) { return ERR_DEFFONT; }
