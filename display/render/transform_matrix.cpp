#include "display/render/transform_matrix.h"

#include <cmath>

namespace {

constexpr double kDegree = 0.017453292519943295;

// cos and sin of (360 - i) degrees for i = 0..360.
struct vlAngleTables {
    double cosine[361];
    double sine[361];
    vlAngleTables() {
        for (int32_t i = 0; i <= 360; i++) {
            cosine[i] = std::cos((360 - i) * kDegree);
            sine[i] = std::sin((360 - i) * kDegree);
        }
    }
};

const vlAngleTables &Angles() {
    static const vlAngleTables tables;
    return tables;
}

// Magnitudes under this count as 0 (cos 90 and 270 degrees are not exactly 0).
constexpr double kTiny = 1e-9;

// The sign rule: a negative value wants a negative cosine, any other one a
// cosine that is not negative.
bool SameSign(double value, double cosine) {
    if (std::fabs(value) < kTiny) value = 0;
    if (std::fabs(cosine) < kTiny) cosine = 0;
    return value < 0 ? cosine < 0 : cosine >= 0;
}

// The first angle for which a / cos and bSign * b / sin agree within
// 0.0001 (where cos or sin counts as 0 its numerator must be under 0.0001
// and the other ratio is the scale), the scale written out; -1 when none.
int32_t FindAngle(double signValue, double a, double b, double bSign, double *scale) {
    const vlAngleTables &t = Angles();
    for (int32_t i = 0; i <= 360; i++) {
        const double c = t.cosine[i], s = t.sine[i];
        if (!SameSign(signValue, c)) continue;
        const bool noCos = std::fabs(c) < kTiny, noSin = std::fabs(s) < kTiny;
        if (noCos && noSin) continue;
        if (noCos) {
            // The cosine cannot tell the sign: the sine ratio must be the
            // scale, and not negative (90 and 270 degrees are told apart).
            if (std::fabs(a) >= 0.0001 || bSign * b / s < 0) continue;
            *scale = bSign * b / s;
            return i;
        }
        *scale = a / c;
        if (noSin ? std::fabs(b) < 0.0001 : std::fabs(bSign * b / s - *scale) < 0.0001) return i;
    }
    return -1;
}

}  // namespace

void BuildTransformMatrix(vlDrawTransform *t, int32_t targetWidth, int32_t targetHeight, int32_t sourceWidth,
                          int32_t sourceHeight, double scaleX, double scaleY, double rotate) {
    if (targetWidth == 0) targetWidth = sourceWidth;
    if (targetHeight == 0) targetHeight = sourceHeight;
    double m[4];
    if (targetWidth == sourceWidth && targetHeight == sourceHeight) {
        m[0] = scaleX;
        m[3] = scaleY;
    } else {
        m[0] = sourceWidth != 0 ? static_cast<double>(targetWidth) / sourceWidth : 1.0;
        m[3] = sourceHeight != 0 ? static_cast<double>(targetHeight) / sourceHeight : 1.0;
    }
    m[1] = m[2] = 0;
    if (rotate != 0) {
        const double a = std::fmod(rotate, 360.0);
        const double s = std::sin((360 - a) * kDegree), c = std::cos((360 - a) * kDegree);
        const double m00 = m[0] * c - m[1] * s, m01 = m[0] * s + m[1] * c;
        const double m10 = m[2] * c - m[3] * s, m11 = m[2] * s + m[3] * c;
        m[0] = m00;
        m[1] = m01;
        m[2] = m10;
        m[3] = m11;
    }
    for (int32_t i = 0; i < 4; i++) t->matrix[i] = m[i];
}

void UpdateTransformMatrix(vlDrawTransform *t, int32_t sourceWidth, int32_t sourceHeight) {
    if (t->explicitSet) {
        for (int32_t i = 0; i < 4; i++) t->matrix[i] = t->explicitMatrix[i];
        return;
    }
    BuildTransformMatrix(t, t->width, t->height, sourceWidth, sourceHeight, t->scaleX, t->scaleY, t->rotate);
}

int32_t DecomposeTransform(const vlDrawTransform *t, double *scale1, double *scale2) {
    const double *m = t->matrix;
    double s1 = 0, s2 = 0;
    if (FindAngle(m[0], m[0], m[1], 1.0, &s1) < 0 || FindAngle(m[3], m[3], m[2], -1.0, &s2) < 0) {
        // No angle fits: the lengths of the rows.
        *scale1 = std::hypot(m[0], m[1]);
        *scale2 = std::hypot(m[2], m[3]);
        return 0;
    }
    *scale1 = s1;
    *scale2 = s2;
    return 1;
}

void ClassifyTransform(vlDrawTransform *t) {
    if (t->matrix[1] == 0 && t->matrix[2] == 0) return;
    t->rotateSkew = 1;
    double s1 = 0, s2 = 0;
    if (DecomposeTransform(t, &s1, &s2)) {
        t->decomposedX = s1;
        t->decomposedY = s2;
        if (std::fabs(s1 - s2) < 0.01) t->rotateSkew = 0;
    }
}
