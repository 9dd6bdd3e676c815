// What the render core and the brush library call in the graphics library
// that is not built yet, each by the name its owner gives it.
// render_seams.cpp holds the least that is true without the owner and says
// who fills it; the owner replaces the definitions when it lands.
#pragma once

#include <cstdint>

struct vlDrawTransform;
struct vlDrawTags;

// ---- Graphics library: the draw-tag defaults ----------------------------
// Copies the default vlDrawTransform (identity matrix, scales 1, no size,
// no rotation, anchors 0) and the default vlDrawTags (all off; shadow
// colour 0x80000000, size 4, direction SHDWSOUTHEAST, radius 5, sigma
// 5 / 3; border size 2), which SetDrawTagsDefault changes.
void CopyDefaultLayerStyle(vlDrawTransform *transform);
void CopyDefaultLayerEffects(vlDrawTags *tags);
