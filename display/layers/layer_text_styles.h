// SetLayerStyle's "id" of a TEXTOBJECT layer: the layer shows that text
// object in its place (made by the text library through gDisplayHooks),
// and the replaced layer's name, group and attributes go over to the new
// one. Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlVmState;
struct vlLayer;

// The TEXTOBJECT layer shows the table's "id" in its place. 0 or an error
// (the old layer stays then).
vlErrorCode RerenderTextObjectLayer(vlVmState *state, vlLayer *layer, int32_t table);
// The layer that replaced the one after `before` (the first layer for
// NULL) takes over the old one's attributes, group and name (and, with
// keepSource, its source id); its bounds join the style engine's.
void AdoptReplacedLayer(vlVmState *state, vlLayer *before, const vlLayer &style, char *name, bool keepSource);
// Appends the layer's bounds to the style engine's rectangles (the
// display's pending list while a picture is selected).
void AppendStyleArea(vlVmState *state, vlLayer *layer);
