// A scene of textured quads for the rasteriser's test and benchmark: a
// random 64x32 texture, quads of that texture at random places and angles
// as an instance's pose, and pixman's affine NEAREST composite of the same
// quads as the reference. Header only; needs pixman-1.
#pragma once

#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "plugins/kavro/tavlin_instance.h"
#include "plugins/kavro/tavlin_render.h"

namespace kavrotest {

struct QuadScene {
    int32_t textureWidth = 64, textureHeight = 32;
    std::vector<uint32_t> texels;  // bytes red, green, blue, alpha
    std::vector<uint32_t> argb;    // the same texels as 0xAARRGGBB words
    TavlinImage image = {};
    std::vector<TavlinQuad> quads;
    TavlinInstance instance = {};
};

enum class TextureAlpha { kOpaque, kRandom, kSkin };

// A texture of random colours: opaque, with random alpha, or shaped as a
// skin (opaque inside the inscribed ellipse, a half-transparent rim, clear
// corners).
inline void MakeTexture(QuadScene *scene, uint32_t seed, TextureAlpha alpha)
{
    std::mt19937 random(seed);
    const int32_t w = scene->textureWidth, h = scene->textureHeight;
    const size_t n = size_t(w) * size_t(h);
    scene->texels.resize(n);
    scene->argb.resize(n);
    for (size_t i = 0; i < n; i++) {
        const uint32_t r = random() & 255, g = random() & 255, b = random() & 255;
        const float dx = (float(i % size_t(w)) + 0.5f) / float(w) * 2 - 1;
        const float dy = (float(i / size_t(w)) + 0.5f) / float(h) * 2 - 1;
        const float d = dx * dx + dy * dy;
        const uint32_t a = alpha == TextureAlpha::kOpaque ? 255
                           : alpha == TextureAlpha::kRandom ? random() & 255
                           : d < 0.8f ? 255 : d < 1 ? 128 : 0;
        scene->texels[i] = r | g << 8 | b << 16 | a << 24;
        scene->argb[i] = a << 24 | r << 16 | g << 8 | b;
    }
    scene->image = TavlinImage{nullptr, scene->texels.data(), scene->textureWidth, scene->textureHeight, 1};
}

// count quads of the whole texture, centres inside width x height, random
// angles, drawn as an instance's pose with scale 1 and no rotation.
inline void MakeQuads(QuadScene *scene, int32_t count, int32_t width, int32_t height, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> cx(0, float(width)), cy(0, float(height)), turn(0, 6.2831853f);
    const float hw = float(scene->textureWidth) / 2, hh = float(scene->textureHeight) / 2;
    const float w = float(scene->textureWidth), h = float(scene->textureHeight);
    scene->quads.resize(size_t(count));
    for (TavlinQuad &q : scene->quads) {
        const float x = cx(random), y = cy(random), a = turn(random);
        const float c = std::cos(a), s = std::sin(a);
        const float corners[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
        for (int k = 0; k < 4; k++)
            q.corners[k] = TavlinPoint{x + corners[k][0] * c - corners[k][1] * s,
                                       y + corners[k][0] * s + corners[k][1] * c};
        q.alpha = 255;
        q.image = &scene->image;
        q.uv[0] = TavlinPoint{0.01f, 0.01f};
        q.uv[1] = TavlinPoint{w - 0.01f, 0.01f};
        q.uv[2] = TavlinPoint{w - 0.01f, h - 0.01f};
        q.uv[3] = TavlinPoint{0.01f, h - 0.01f};
    }
    TavlinInstance &inst = scene->instance;
    inst = TavlinInstance{};
    inst.scaleX = inst.scaleY = 1;
    inst.hotSpot = UINT32_MAX;
    inst.pose.quads = scene->quads.data();
    inst.pose.quadCount = uint32_t(count);
}

// The pixman side: the texture as a8r8g8b8 and, per quad, the transform
// from pixman's destination coordinates (pixel centres at halves) to
// texels, and the quad's box on the destination.
struct PixmanScene {
    pixman_image_t *texture = nullptr;
    std::vector<pixman_transform_t> transforms;
    std::vector<pixman_box32_t> boxes;
};

inline PixmanScene MakePixmanScene(QuadScene *scene, int32_t width, int32_t height)
{
    PixmanScene p;
    p.texture = pixman_image_create_bits(PIXMAN_a8r8g8b8, scene->textureWidth, scene->textureHeight,
                                         scene->argb.data(), scene->textureWidth * 4);
    pixman_image_set_filter(p.texture, PIXMAN_FILTER_NEAREST, nullptr, 0);
    pixman_image_set_repeat(p.texture, PIXMAN_REPEAT_NONE);
    for (const TavlinQuad &q : scene->quads) {
        // Brush point = c0 + (u - u0) * ex + (v - v0) * ey.
        const double du = q.uv[1].x - q.uv[0].x, dv = q.uv[3].y - q.uv[0].y;
        const double ex[2] = {(q.corners[1].x - q.corners[0].x) / du, (q.corners[1].y - q.corners[0].y) / du};
        const double ey[2] = {(q.corners[3].x - q.corners[0].x) / dv, (q.corners[3].y - q.corners[0].y) / dv};
        const double det = ex[0] * ey[1] - ey[0] * ex[1];
        const double inv[2][2] = {{ey[1] / det, -ey[0] / det}, {-ex[1] / det, ex[0] / det}};
        // u = u0 + inv (P - c0), P = pixman's point - 0.5.
        const double ox = -0.5 - q.corners[0].x, oy = -0.5 - q.corners[0].y;
        const double m[2][3] = {{inv[0][0], inv[0][1], q.uv[0].x + inv[0][0] * ox + inv[0][1] * oy},
                                {inv[1][0], inv[1][1], q.uv[0].y + inv[1][0] * ox + inv[1][1] * oy}};
        pixman_transform_t t;
        for (int r = 0; r < 2; r++) {
            for (int c = 0; c < 3; c++)
                t.matrix[r][c] = pixman_double_to_fixed(m[r][c]);
        }
        t.matrix[2][0] = t.matrix[2][1] = 0;
        t.matrix[2][2] = pixman_fixed_1;
        p.transforms.push_back(t);
        float x0 = q.corners[0].x, x1 = x0, y0 = q.corners[0].y, y1 = y0;
        for (const TavlinPoint &c : q.corners) {
            x0 = std::fmin(x0, c.x);
            x1 = std::fmax(x1, c.x);
            y0 = std::fmin(y0, c.y);
            y1 = std::fmax(y1, c.y);
        }
        pixman_box32_t box = {std::max(0, int32_t(std::floor(x0))), std::max(0, int32_t(std::floor(y0))),
                              std::min(width, int32_t(std::ceil(x1)) + 1),
                              std::min(height, int32_t(std::ceil(y1)) + 1)};
        p.boxes.push_back(box);
    }
    return p;
}

// Composites every quad OVER the destination (x8r8g8b8 words).
inline void PixmanDraw(const PixmanScene &p, pixman_image_t *destination)
{
    for (size_t i = 0; i < p.transforms.size(); i++) {
        const pixman_box32_t &b = p.boxes[i];
        if (b.x2 <= b.x1 || b.y2 <= b.y1)
            continue;
        pixman_image_set_transform(p.texture, &p.transforms[i]);
        pixman_image_composite32(PIXMAN_OP_OVER, p.texture, nullptr, destination, b.x1, b.y1, 0, 0, b.x1, b.y1,
                                 b.x2 - b.x1, b.y2 - b.y1);
    }
}

inline void FreePixmanScene(PixmanScene *p)
{
    if (p->texture != nullptr)
        pixman_image_unref(p->texture);
    p->texture = nullptr;
}

}  // namespace kavrotest
