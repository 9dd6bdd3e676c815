// SetLayerStyle's keys of shape, line and vector-path layers: the colour,
// the layer's draw style, the shape's geometry and the path's stroke
// settings, read into a new record from which the layer is drawn again.
// Main thread only.
#pragma once

#include <cstdint>

struct vlVmState;
struct vlLayer;
struct vlLayerPayload;

// The keys of the table at the stack index for a shape or line layer:
// *out becomes a new record when any is given (else NULL). 0 or an error
// (nothing made then).
int32_t RestyleShapeLayer(vlVmState *state, const vlLayer *layer, int32_t table, vlLayerPayload **out);
// The same for a VECTORPATH layer ("id" names another path to draw).
int32_t RestylePathLayer(vlVmState *state, const vlLayer *layer, int32_t table, vlLayerPayload **out);
// SetLayerStyle's "type" turning a layer into a BOX, CIRCLE, ELLIPSE,
// POLYGON, ARC or LINE layer (a line needs all four end points): a shape layer keeps its record (style, colour,
// size), any other starts from the current draw style at its place; the
// keys the type needs must be there (else ERR_MISSINGPARAMTR).
int32_t RetypeShapeLayer(vlVmState *state, const vlLayer *layer, int32_t type, int32_t table, vlLayerPayload **out);
// The same for a VECTORPATH layer: the path "id" drawn with the current
// stroke settings and draw style.
int32_t RetypePathLayer(vlVmState *state, const vlLayer *layer, int32_t type, int32_t table, vlLayerPayload **out);
