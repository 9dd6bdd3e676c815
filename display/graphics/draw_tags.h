// The standard draw tags: the geometry (vlDrawTransform) and the options
// (vlDrawTags) that every command putting a picture on the output accepts,
// and their defaults, which the graphics library keeps and every parse
// starts from. Main thread only.
#pragma once

#include <cstdint>

// One filter of a layer or a set of draw tags.
struct vlFilterSlot {
    uint8_t active;
    uint8_t priority;  // higher runs first
    int32_t intArgs[4];
    float floatArgs[4];
};
constexpr int32_t VL_FILTER_SLOTS = 20;

struct vlDrawTransform {
    double matrix[4];  // a, b, c, d: (px, py) -> (a px + c py, b px + d py)
    double scaleX, scaleY;
    int32_t width, height;  // 0: the source's
    double rotate;          // degrees, modulo 360
    double explicitMatrix[4];
    int32_t explicitSet;  // 1: "transform" was given
    int32_t smoothScale;
    int32_t rotateSkew;  // the matrix rotates or skews
    double decomposedX, decomposedY;
    double anchorX, anchorY;  // 0 .. 1
};

struct vlShadowTags {
    int32_t on;
    int32_t colour;  // 0xAARRGGBB
    int32_t size;
    int32_t direction;  // SHDWNORTH 0 .. SHDWNORTHWEST 7
    double radius;
    double sigma;
};

struct vlBorderTags {
    int32_t on;
    int32_t colour;
    int32_t size;
};

struct vlDrawTags {
    char name[256];
    int32_t hidden;
    int32_t insertPos;
    int32_t transparency;  // 0 .. 255, 0 opaque
    vlShadowTags shadow;
    vlBorderTags border;
    vlFilterSlot filters[VL_FILTER_SLOTS];
    int32_t anyOption;
};

extern vlDrawTransform gDrawTransformDefault;
extern vlDrawTags gDrawTagsDefault;

// The defaults at start-up: identity, scales 1.0; the shadow black at half
// alpha, size 4, south-east, radius 5 and sigma 5/3; the border size 2.
void SetDrawTagDefaults();
