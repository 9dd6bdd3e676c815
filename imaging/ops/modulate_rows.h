// The row walks of the HSL modulation: AVX2 (same bits as the scalar rule)
// and the scalar rule for the last pixels of a row.
#pragma once

#include <cstdint>

void ModulateRowAvx2(uint32_t *row, int32_t width, int32_t format, int32_t brightness,
                     int32_t saturation, int32_t hue);
void ModulateRowTail(uint32_t *row, int32_t width, int32_t format, int32_t brightness,
                     int32_t saturation, int32_t hue);
