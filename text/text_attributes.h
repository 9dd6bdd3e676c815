// GetAttribute's answers of the text library (the hook PushTextAttribute,
// display/display_hooks.h). Main thread only.
#pragma once

#include <cstdint>

struct vlVmState;
struct vlObjectRef;
struct vlLayer;

// The attribute of a TEXTOBJECT or FONT (by reference), of the current
// font (DISPLAY) or of a text LAYER, pushed: 1, the lookup's error,
// ERR_NOTXTLAYER for another layer, or ERR_UNKNOWNATTR.
int32_t PushTextAttribute(vlVmState *state, int32_t type, const vlObjectRef *ref, const vlLayer *layer,
                          int32_t attribute);
