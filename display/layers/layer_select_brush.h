// A layer that its library draws (text, shapes, lines, vector paths) is
// turned into a brush layer before a script draws into it: the brush holds
// the layer's picture at scale 1 and belongs to the layers, so it goes with
// the layer. Main thread only.
#pragma once

#include "base/error_codes.h"

struct vlVmState;
struct vlLayer;

// A TEXTOBJECT, TEXTOUT, PRINT, BOX, CIRCLE, ELLIPSE, LINE, POLYGON, ARC or
// VECTORPATH layer of the current output target becomes a BRUSH layer
// showing a new released brush with a copy of its untransformed picture
// (drawn again without the transform when the layer keeps none); its
// transform and style stay, its area is drawn again. Other layers are left
// alone. 0 or an error (the layer as it was).
vlErrorCode ConvertDrawnLayerToBrush(vlVmState *state, vlLayer *layer);
