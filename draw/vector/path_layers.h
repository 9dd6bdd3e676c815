// Vector paths drawn while layers are on: the record a VECTORPATH layer is
// drawn again from (its own copy of the path's commands and dashes), which
// the layer engine hands back to the path renderer. Main thread only.
#pragma once

#include <cstdint>

#include "display/layers/layer_record.h"
#include "draw/draw_style.h"
#include "draw/vector/path_record.h"

struct vlPathDrawing;

struct vlPathLayerData {
    vlLayerPayload payload;  // first: the layer engine's view of it
    vlPath path;             // a copy of the commands (buffer owned; not in the path list)
    vlPathStyle pathStyle;   // dashes owned
    vlDrawStyle style;       // with the effects the layer took over removed
    int32_t colour;
    double x0, y0;           // the extents' origin when it was drawn
};

// A record of the drawing (copies of the commands and the dashes) with the
// style and colour the layer draws; NULL when out of memory.
vlPathLayerData *NewPathLayerData(const vlPathDrawing *drawing, const vlDrawStyle *style, int32_t colour, double x0,
                                  double y0);
