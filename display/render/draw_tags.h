// The reader of the standard draw tags: the options table that every
// command which puts a picture on the output takes as its last argument,
// read into the graphics library's records (vlDrawTransform: the geometry;
// vlDrawTags: the layer options, transparency, shadow, border and the 20
// filter slots). Every parse starts from copies of the graphics library's
// defaults. Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "display/graphics/draw_tags.h"

struct vlVmState;

// Shadow directions SHDWNORTH .. SHDWNORTHWEST.
enum : int32_t {
    SHDWNORTH = 0, SHDWNORTHEAST = 1, SHDWEAST = 2, SHDWSOUTHEAST = 3,
    SHDWSOUTH = 4, SHDWSOUTHWEST = 5, SHDWWEST = 6, SHDWNORTHWEST = 7
};

constexpr int32_t VL_FILTER_COUNT = VL_FILTER_SLOTS;
constexpr int32_t VL_LAYER_NAME_SIZE = 256;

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
// A field that names a layer of the current output target by position or
// by name: 1 when present (*out the position); a name no layer has raises
// ERR_FINDLAYER, other types ERR_WRONGUSAGE.
int32_t GetTableFieldLayer(vlVmState *state, int32_t table, const char *field, int32_t *out);
// 1 when the matrix is the identity.
int32_t IsIdentityMatrix(const double matrix[4]);
