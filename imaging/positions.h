// The special position constants of the graphics library and their
// resolution to pixels. A position within 4999 of a constant (for example
// CENTER + 20) is that constant with the difference as an offset.
#pragma once

#include <cstdint>

enum : int32_t {
    VL_POS_CENTER = -100000,
    VL_POS_LEFT = -90000,
    VL_POS_RIGHT = -80000,
    VL_POS_TOP = -70000,
    VL_POS_BOTTOM = -60000,
    VL_POS_LEFTOUT = -50000,
    VL_POS_RIGHTOUT = -40000,
    VL_POS_TOPOUT = -30000,
    VL_POS_BOTTOMOUT = -20000
};

// Largest offset that still belongs to a position constant.
constexpr int32_t VL_POS_OFFSET_RANGE = 4999;

// The pixel x of a position for an object `width` wide inside `total`
// pixels (0: the current output target's clip rectangle, whose x is added,
// or its width). The anchor factor moves the object: trunc(anchor * width)
// is added to every resolved position. A value that is not within 4999 of
// CENTER, LEFT, RIGHT, LEFTOUT or RIGHTOUT is returned unchanged (no offset,
// no anchor). Results wrap to 32 bits.
int32_t ResolveX(int32_t x, int32_t width, int32_t total, double anchor);
// The same for y with CENTER, TOP, BOTTOM, TOPOUT and BOTTOMOUT, heights and
// the clip rectangle's y.
int32_t ResolveY(int32_t y, int32_t height, int32_t total, double anchor);
