// pixman set up as the reference of the scaler and transform tests and
// benchmarks: a 32-bit source image whose transform maps each target pixel
// to the source point that our rule samples. The caller composites it into
// its own target image (PIXMAN_OP_SRC) and unrefs it.
#pragma once

#ifdef VL_HAVE_PIXMAN
#include <pixman.h>

#include <cstdint>

// A w x h source (strideBytes per row) scaled to tw x th: the nearest rule
// (smooth 0) steps by the float ratio, the bilinear one by (w - 1) / tw,
// both from the centre of the first pixel; edges are padded. pixman maps
// the centre of target pixel j to round(step * (j + 1/2)) + offset, hence
// the (step + 1) / 2; nearest then takes (x - 1/65536) >> 16 and bilinear
// the neighbours of x - 1/2.
inline pixman_image_t *PixmanScaleSource(uint32_t *pixels, int32_t w, int32_t h, int strideBytes,
                                         int32_t tw, int32_t th, int smooth) {
    int64_t sx, sy, ox, oy;
    if (!smooth) {
        sx = static_cast<int64_t>(static_cast<float>(w) / static_cast<float>(tw) * 65536.0f);
        sy = static_cast<int64_t>(static_cast<float>(h) / static_cast<float>(th) * 65536.0f);
        ox = 1 - (sx + 1) / 2;
        oy = 1 - (sy + 1) / 2;
    } else {
        sx = (static_cast<int64_t>(w) - 1) * 65536 / tw;
        sy = (static_cast<int64_t>(h) - 1) * 65536 / th;
        ox = 0x8000 - (sx + 1) / 2;
        oy = 0x8000 - (sy + 1) / 2;
    }
    pixman_image_t *src = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, pixels, strideBytes);
    pixman_transform_t t;
    pixman_transform_init_identity(&t);
    t.matrix[0][0] = static_cast<pixman_fixed_t>(sx);
    t.matrix[0][2] = static_cast<pixman_fixed_t>(ox);
    t.matrix[1][1] = static_cast<pixman_fixed_t>(sy);
    t.matrix[1][2] = static_cast<pixman_fixed_t>(oy);
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, smooth ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr, 0);
    pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    return src;
}

// A w x h source (strideBytes per row) turned by our matrix m, which maps
// source points to target points: pixman's matrix is its inverse. Outside
// the source is nothing.
inline pixman_image_t *PixmanTransformSource(uint32_t *pixels, int32_t w, int32_t h, int strideBytes,
                                             const double m[6], int smooth) {
    const double det = m[0] * m[3] - m[2] * m[1], i = 1 / det;
    const double a = m[3] * i, b = -m[1] * i, c = -m[2] * i, d = m[0] * i;
    const double e = -(a * m[4]) - c * m[5], f = -(m[4] * b) - m[5] * d;
    pixman_image_t *src = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, pixels, strideBytes);
    pixman_transform_t t;
    pixman_transform_init_identity(&t);
    t.matrix[0][0] = pixman_double_to_fixed(a);
    t.matrix[0][1] = pixman_double_to_fixed(c);
    t.matrix[0][2] = pixman_double_to_fixed(e);
    t.matrix[1][0] = pixman_double_to_fixed(b);
    t.matrix[1][1] = pixman_double_to_fixed(d);
    t.matrix[1][2] = pixman_double_to_fixed(f);
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, smooth ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr, 0);
    pixman_image_set_repeat(src, PIXMAN_REPEAT_NONE);
    return src;
}
#endif
