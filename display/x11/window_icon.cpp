// The window icon: a rounded tile shading from teal to violet with a white
// "V", drawn at 16, 24, 32, 48 and 256 pixels square and kept as the
// format-32 values of "_NET_WM_ICON" (width, height, then the 0xAARRGGBB
// pixels of each size).
#include <algorithm>
#include <cmath>

#include "display/x11/x11_window.h"

namespace {

constexpr int32_t kIconSizes[5] = {16, 24, 32, 48, 256};

double Clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// Distance from p to the segment a-b.
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    double dx = bx - ax, dy = by - ay;
    double t = Clamp01(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy));
    double ex = px - (ax + t * dx), ey = py - (ay + t * dy);
    return std::sqrt(ex * ex + ey * ey);
}

// One pixel of the unit-square artwork at (u, v), `pixel` being the size of
// one pixel in unit coordinates (for the soft edges).
uint32_t IconPixel(double u, double v, double pixel) {
    // Rounded tile: corner radius 0.2, inset by half a pixel.
    double r = 0.2, half = 0.5 - pixel * 0.5;
    double qx = std::fabs(u - 0.5) - (half - r), qy = std::fabs(v - 0.5) - (half - r);
    double outside = std::sqrt(std::max(qx, 0.0) * std::max(qx, 0.0) + std::max(qy, 0.0) * std::max(qy, 0.0)) +
                     std::min(std::max(qx, qy), 0.0) - r;
    double tile = Clamp01(0.5 - outside / pixel);
    if (tile <= 0) return 0;
    // Teal at the top to violet at the bottom.
    double red = 0.10 + 0.45 * v, green = 0.55 - 0.35 * v, blue = 0.60 + 0.25 * v;
    // The "V": two strokes meeting at the bottom.
    double stroke = 0.075 + pixel * 0.25;
    double d = std::min(SegmentDistance(u, v, 0.27, 0.26, 0.5, 0.76), SegmentDistance(u, v, 0.73, 0.26, 0.5, 0.76));
    double ink = Clamp01(0.5 - (d - stroke) / pixel);
    red += (1 - red) * ink;
    green += (1 - green) * ink;
    blue += (1 - blue) * ink;
    auto byte = [](double c) { return static_cast<uint32_t>(Clamp01(c) * 255.0 + 0.5); };
    return byte(tile) << 24 | byte(red) << 16 | byte(green) << 8 | byte(blue);
}

}  // namespace

const long *WindowIconValues() {
    static long values[VL_WINDOW_ICON_VALUES];
    static bool made = false;
    if (made) return values;
    int32_t at = 0;
    for (int32_t size : kIconSizes) {
        values[at++] = size;
        values[at++] = size;
        double pixel = 1.0 / size;
        for (int32_t y = 0; y < size; y++)
            for (int32_t x = 0; x < size; x++)
                values[at++] = static_cast<long>(IconPixel((x + 0.5) * pixel, (y + 0.5) * pixel, pixel));
    }
    made = true;
    return values;
}
