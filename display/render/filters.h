// The 20 filters of the draw tags and of layers: their table (names,
// argument kinds and defaults), the reader of the "filters" option and the
// engine that runs the active filters on a picture in place, highest
// priority first. Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "display/render/draw_tags.h"

struct vlVmState;
struct vlBitMap;
struct vlMask;
struct vlAlphaChannel;

// Filter numbers (slot indices).
enum : int32_t {
    FILTER_BLUR = 0, FILTER_CHARCOAL, FILTER_CONTRAST, FILTER_EDGE, FILTER_EMBOSS, FILTER_GAMMA,
    FILTER_GRAYSCALE, FILTER_INVERT, FILTER_MODULATE, FILTER_MONOCHROME, FILTER_OILPAINT,
    FILTER_PIXELATE, FILTER_SEPIATONE, FILTER_SHARPEN, FILTER_SOLARIZE, FILTER_SWIRL, FILTER_TINT,
    FILTER_WATERRIPPLE, FILTER_XFLIP, FILTER_YFLIP
};

// The filter's name ("blur" .. "yflip"); NULL outside 0..19.
const char *FilterName(int32_t filter);
// The kinds of the filter's arguments in order ('I', 'L', 'F'); "" outside 0..19.
const char *FilterArgKinds(int32_t filter);
// Sets the slot's arguments to the filter's defaults (activity and
// priority stay).
void SetFilterDefaults(vlFilterSlot *slot, int32_t filter);
// 1 for pixelate, swirl, waterripple, xflip and yflip, which move pixels.
int32_t IsGeometricFilter(int32_t filter);

// Reads the "filters" field of the table at the stack index into the 20
// slots: a list (from index 0 to the first nil) of tables with "name",
// optional "disable", "priority" and "args". 1 when the field was a list
// (*anyGiven then 1), 0 when absent or on error; *error is 0,
// ERR_TABEXPECTED2, ERR_NOFILTERNAME, ERR_STRTABLEARG, ERR_UNKNOWNFILTER or
// ERR_NUMTABLEARG (with its error argument set).
int32_t ParseFilters(vlVmState *state, int32_t table, vlFilterSlot *slots, int32_t *anyGiven,
                     vlErrorCode *error);
// 1 when any of the 20 slots is active.
int32_t AnyFilterActive(const vlFilterSlot *slots);
// Runs the active filters on the pictures in place: for each priority from
// 255 down to 0 the slots in table order, each at most once; with
// geometricOnly only the geometric filters. 0 or the first error of a
// filter (ERR_MEM, ERR_LOCKBMAP), which ends the run.
vlErrorCode ApplyFilters(const vlFilterSlot *slots, vlBitMap *bitmap, vlMask *mask, vlAlphaChannel *alpha,
                         int32_t width, int32_t height, int32_t geometricOnly);
