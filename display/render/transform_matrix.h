// The 2x2 matrix of the draw tags: built from a target size, a source size,
// scale factors and a rotation, rebuilt for a new source size, and
// classified as a plain scale or a rotation or skew (with the two scales a
// rotation leaves). Pure functions.
#pragma once

#include <cstdint>

#include "display/render/draw_tags.h"

// A target width or height of 0 means the source's. The diagonal is
// target / source when the target size differs from the source size, else
// the scale factors; a rotation other than 0 (degrees, reduced modulo 360)
// then turns the matrix by 360 minus the angle.
void BuildTransformMatrix(vlDrawTransform *transform, int32_t targetWidth, int32_t targetHeight,
                          int32_t sourceWidth, int32_t sourceHeight, double scaleX, double scaleY,
                          double rotate);
// The explicit matrix when it is set, else BuildTransformMatrix from the
// transform's own size, scales and rotation for the new source size.
void UpdateTransformMatrix(vlDrawTransform *transform, int32_t sourceWidth, int32_t sourceHeight);
// rotateSkew = 1 unless the matrix is a plain scale, or a rotation whose
// two decomposed scales agree within 0.01 (decomposedX and decomposedY are
// set when the decomposition succeeds).
void ClassifyTransform(vlDrawTransform *transform);
// The whole angle i (0..360) whose cosine has the sign of m00 (of m11 for
// the second scale) and for which the matrix entries agree with a rotation
// by 360 - i within 0.0001: scale 1 = m00 / cos, scale 2 = m11 / cos.
// 1, or 0 when either search fails.
int32_t DecomposeTransform(const vlDrawTransform *transform, double *scale1, double *scale2);
