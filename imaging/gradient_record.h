// The gradient record: a linear, radial or conical blend of two colours or
// of up to 64 colour stops. It is embedded by value in the preload and
// display parameter blocks and in the background-picture and draw records;
// it owns nothing. The imaging engine renders it (imaging/kernels/gradient.h).
#pragma once

#include <cstddef>
#include <cstdint>

// Gradient types (the script constants LINEAR, RADIAL and CONICAL).
enum : int32_t { GRADIENT_LINEAR = 2, GRADIENT_RADIAL = 3, GRADIENT_CONICAL = 4 };

// Number of stop slots in a record; a stop count never exceeds it.
constexpr int32_t VL_GRADIENT_MAX_STOPS = 64;

struct vlGradientStop {
    int32_t colour;   // 0xRRGGBB
    double position;  // 0.0 to 1.0
};

struct vlGradient {
    int32_t type;         // GRADIENT_LINEAR, GRADIENT_RADIAL or GRADIENT_CONICAL
    int32_t startColour;  // 0xRRGGBB
    int32_t endColour;    // 0xRRGGBB
    int32_t stopCount;    // 0: two colours, start to end; else stops used (at most 64)
    int32_t angle;        // degrees
    vlGradientStop stops[VL_GRADIENT_MAX_STOPS];  // ascending by position
    double centreX;                               // fraction of the width
    double centreY;                               // fraction of the height
    double balance;                               // fraction
    double border;                                // fraction
};

// Sets the defaults and returns the record: linear, centre (0.5, 0.5),
// balance 0.5, border 0. Colours, stop count, angle and stops stay as they
// are, so callers pass zero-filled storage or keep what they had read.
vlGradient *InitGradient(vlGradient *gradient);

// Appends one stop. Returns 0, or ERR_WRONGUSAGE when all 64 slots are in
// use (the record is then unchanged). A negative stop count counts as 0.
int32_t AddGradientStop(vlGradient *gradient, int32_t colour, double position);

// Size in bytes of the encoded gradient with `stopCount` stops.
constexpr size_t GradientEncodedSize(int32_t stopCount) {
    return 1 + 4 * 4 + 1 + static_cast<size_t>(stopCount) * 8;
}

// Reads the gradient as an applet stores it: u8 type; centre x, centre y,
// balance and border, each a big-endian u32 divided by 1,000,000; u8 stop
// count; then per stop a big-endian u32 colour and a u32 position divided by
// 1,000,000. Start colour, end colour and angle belong to the enclosing
// block and are left as they are. On success stores the bytes read in
// *used (when not NULL) and returns 0. Returns ERR_APPLET, with the record
// unchanged, when the data ends early or holds more than 64 stops.
int32_t ReadAppletGradient(const uint8_t *data, size_t size, size_t *used, vlGradient *gradient);
