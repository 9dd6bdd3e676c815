// SetLayerStyle's road for text layers: the text keys of TEXTOUT and
// PRINT layers are read by the text library (through gDisplayHooks), which
// draws the text again as a layer in the old one's place; a TEXTOBJECT
// layer given an "id" shows that object in its place. The old layer's
// name, group and attributes go over to the new one. Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlVmState;
struct vlLayer;

// 1 for the layer types whose keys the text library reads.
bool IsTextStyleLayer(const vlLayer *layer);
// The table's text keys read and checked: *found 1 when any is there.
// 0 or the key's error.
vlErrorCode CheckTextLayerKeys(vlVmState *state, vlLayer *layer, int32_t table, int32_t *found);
// The layer drawn again with the table's text keys. 0 or an error (the old
// layer stays then).
vlErrorCode RerenderTextLayer(vlVmState *state, vlLayer *layer, int32_t table);
// The layer that replaced the one after `before` (the first layer for
// NULL) takes over the old one's attributes, group and name (and, with
// keepSource, its source id); its bounds join the style engine's.
void AdoptReplacedLayer(vlVmState *state, vlLayer *before, const vlLayer &style, char *name, bool keepSource);
// Appends the layer's bounds to the style engine's rectangles (the
// display's pending list while a picture is selected).
void AppendStyleArea(vlVmState *state, vlLayer *layer);
