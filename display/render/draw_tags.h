// The standard draw tags: the options table that every command which puts
// a picture on the output takes as its last argument. vlDrawTransform holds
// the geometry (scale, target size, rotation, an explicit matrix, anchor,
// interpolation), vlDrawTags the layer options, the transparency, shadow,
// border and the 20 filter slots. Every parse starts from copies of the
// graphics library's defaults (CopyDefaultLayerStyle,
// CopyDefaultLayerEffects). Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlVmState;

// The active 2x2 matrix maps a point (px, py) relative to the anchor to
// (m[0] px + m[2] py, m[1] px + m[3] py).
struct vlDrawTransform {
    double matrix[4];
    double scaleX, scaleY;
    int32_t width, height;  // target size, 0 = the source's
    double rotate;          // degrees, stored modulo 360
    double explicitMatrix[4];
    int32_t explicitSet;    // 1: "transform" was given; the matrix is explicitMatrix
    int32_t smoothScale;    // 1: interpolate when scaling or rotating
    int32_t rotateSkew;     // 1: the matrix rotates or skews (ClassifyTransform)
    double decomposedX, decomposedY;
    double anchorX, anchorY;  // fractions of the object's size, 0..1
};

// Shadow directions SHDWNORTH .. SHDWNORTHWEST.
enum : int32_t {
    SHDWNORTH = 0, SHDWNORTHEAST = 1, SHDWEAST = 2, SHDWSOUTHEAST = 3,
    SHDWSOUTH = 4, SHDWSOUTHWEST = 5, SHDWWEST = 6, SHDWNORTHWEST = 7
};

struct vlShadowTags {
    int32_t on;
    int32_t color;      // 0xAARRGGBB, the top byte a transparency
    int32_t size;       // pixels, >= 0
    int32_t direction;  // SHDWNORTH ..
    double radius;      // >= 1
    double sigma;       // > 0
};

struct vlBorderTags {
    int32_t on;
    int32_t color;
    int32_t size;  // > 0 when on
};

// One filter of a draw-tags record or a layer: slot index = filter number.
struct vlFilterSlot {
    uint8_t active;
    uint8_t priority;     // higher runs first
    int32_t intArgs[4];   // integer and level arguments in the filter's order
    float floatArgs[4];   // floating arguments in the filter's order
};

constexpr int32_t VL_FILTER_COUNT = 20;
constexpr int32_t VL_LAYER_NAME_SIZE = 256;

struct vlDrawTags {
    char name[VL_LAYER_NAME_SIZE];  // layer name, at most 255 characters
    int32_t hidden;
    int32_t insertPos;     // 0 = on top
    int32_t transparency;  // 0 opaque .. 255
    vlShadowTags shadow;
    vlBorderTags border;
    vlFilterSlot filters[VL_FILTER_COUNT];
    int32_t anyOption;     // hidden, transparency, a filter, the shadow or the border is set
};

// Flags of ParseDrawTags.
enum : int32_t {
    DRAWTAGS_DEFAULTS = 1,      // start from the defaults with the given size and smoothing
    DRAWTAGS_NEEDTABLE = 2,     // a value at the index must be a table
    DRAWTAGS_NOSIZE = 4,        // "width" and "height" are not read
    DRAWTAGS_NOROTATE = 8,      // "rotate" is not read
    DRAWTAGS_SMOOTHROTATE = 0x10  // defaultSmooth only when a rotation is read
};

// Reads the options table at the stack index into the records (tags may be
// NULL: only the geometry is read). The table is read only when the index
// is the last argument. 0 or ERR_TABEXPECTED, ERR_WRONGUSAGE,
// ERR_INVINSERT, ERR_NAMETOOLONG and the errors of the filter reader. A
// failed parse leaves the records partly filled. The field readers raise
// their own conversion errors.
vlErrorCode ParseDrawTags(vlVmState *state, int32_t index, int32_t sourceWidth, int32_t sourceHeight,
                          int32_t defaultWidth, int32_t defaultHeight, int32_t defaultSmooth,
                          vlDrawTransform *transform, vlDrawTags *tags, int32_t flags);
// The shadow and border fields of the table at the stack index; *found (when
// given) becomes 1 when any was present. 0 or ERR_WRONGUSAGE. The border
// reader with edge names also takes "edgecolor", "edgesize" and
// "outlinethickness" (later names win).
vlErrorCode ParseShadowTags(vlVmState *state, int32_t index, vlShadowTags *shadow, int32_t *found);
vlErrorCode ParseBorderTags(vlVmState *state, int32_t index, int32_t withEdgeNames, vlBorderTags *border,
                            int32_t *found);
// 1 when the matrix is the identity.
int32_t IsIdentityMatrix(const double matrix[4]);
