// The row walks of MixBitMaps without a mask: every byte of a pixel word
// becomes (t w + s (256 - w)) >> 8, which is s + (((t - s) w) >> 8) for
// every t, s and w in 0..255, and the byte that holds no colour is cleared
// (`keep` is the format's colour bytes). AVX2 and SSE2 give the same bits
// as the scalar walk.
#pragma once

#include <cstdint>

void MixRowScalar(const uint32_t *src, uint32_t *dst, int32_t width, int32_t w, uint32_t keep);
void MixRowSse2(const uint32_t *src, uint32_t *dst, int32_t width, int32_t w, uint32_t keep);
void MixRowAvx2(const uint32_t *src, uint32_t *dst, int32_t width, int32_t w, uint32_t keep);
