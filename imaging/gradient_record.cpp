/*
 * Fills gradient records in three ways: with defaults, by appending one stop, or by decoding an
 * applet's bytes. The caller owns the record and nothing is allocated. Both ways of adding stops
 * keep the count within the fixed array.
 */
#include "imaging/gradient_record.h"

#include <cstring>

#include "base/error_codes.h"

vlGradient *InitGradient(vlGradient *gradient) {
    gradient->type = GRADIENT_LINEAR;
    gradient->centreX = 0.5;
    gradient->centreY = 0.5;
    gradient->balance = 0.5;
    gradient->border = 0.0;
    return gradient;
}

int32_t AddGradientStop(vlGradient *gradient, int32_t colour, double position) {
    int32_t count = gradient->stopCount < 0 ? 0 : gradient->stopCount;
    if (count >= VL_GRADIENT_MAX_STOPS) return ERR_WRONGUSAGE;
    gradient->stops[count].colour = colour;
    gradient->stops[count].position = position;
    gradient->stopCount = count + 1;
    return 0;
}

// Each byte is widened before the shift, so a first byte of 0x80 or more never reaches the sign
// bit of an int.
static uint32_t ReadU32BE(const uint8_t *p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// A stored 500000 reads as 0.5; values above 1.0 are not clamped.
static double ReadFraction(const uint8_t *p) {
    return static_cast<double>(ReadU32BE(p)) / 1000000.0;
}

int32_t ReadAppletGradient(const uint8_t *data, size_t size, size_t *used, vlGradient *gradient) {
    // The fixed part is 1 + 16 + 1 = 18 bytes, so past this test the count at data[17] can be
    // read.
    if (data == nullptr || size < GradientEncodedSize(0)) return ERR_APPLET;
    int32_t count = data[17];
    if (count > VL_GRADIENT_MAX_STOPS) return ERR_APPLET;
    size_t need = GradientEncodedSize(count);
    if (size < need) return ERR_APPLET;

    // Writing starts only after all the size checks, which is what leaves the record unchanged on
    // failure.
    gradient->type = data[0];
    gradient->centreX = ReadFraction(data + 1);
    gradient->centreY = ReadFraction(data + 5);
    gradient->balance = ReadFraction(data + 9);
    gradient->border = ReadFraction(data + 13);
    gradient->stopCount = count;
    const uint8_t *p = data + 18;
    for (int32_t i = 0; i < count; i++, p += 8) {
        gradient->stops[i].colour = static_cast<int32_t>(ReadU32BE(p));
        gradient->stops[i].position = ReadFraction(p + 4);
    }
    if (used != nullptr) *used = need;
    return 0;
}
