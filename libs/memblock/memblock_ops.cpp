/*
 * Nothing here allocates or keeps state: each function works on buffers its caller supplies. Only
 * MemRangeFits tests bounds, so it has to come before a read, write or fill of a block.
 * FillPattern lays its first unit with WriteBigEndian and copies onward from there.
 */
#include "libs/memblock/memblock_ops.h"

#include <cstdio>
#include <cstring>

#include "base/latin1.h"

bool MemRangeFits(int64_t offset, int64_t length, int64_t size)
{
    // Subtracting from size avoids the overflow that offset + length could cause. With size 10,
    // offset 8 and length 3 fail (3 > 2), while offset 10 with length 0 fits.
    return offset >= 0 && length >= 0 && offset <= size && length <= size - offset;
}

uint32_t ReadBigEndian(const uint8_t *bytes, int32_t width)
{
    uint32_t v = 0;
    for (int32_t i = 0; i < width; i++) v = (v << 8) | bytes[i];
    return v;
}

void WriteBigEndian(uint8_t *bytes, uint32_t value, int32_t width)
{
    for (int32_t i = width - 1; i >= 0; i--) {
        bytes[i] = static_cast<uint8_t>(value);
        value >>= 8;
    }
}

void FillPattern(uint8_t *bytes, size_t length, uint32_t value, int32_t width)
{
    if (length == 0) return;
    if (width == 1) {
        std::memset(bytes, static_cast<int>(value & 0xFF), length);
        return;
    }
    WriteBigEndian(bytes, value, width);
    // The filled part doubles until the range is full.
    size_t filled = static_cast<size_t>(width);
    // Width 4 and length 20 give filled = 4, 8, 16, then a last copy of 4. As n never exceeds
    // filled, source and target do not overlap.
    while (filled < length) {
        const size_t n = filled < length - filled ? filled : length - filled;
        std::memcpy(bytes + filled, bytes, n);
        filled += n;
    }
}

size_t FormatDumpLine(const uint8_t *bytes, size_t count, uint32_t offset, char out[VL_DUMP_LINE])
{
    size_t at = static_cast<size_t>(std::snprintf(out, VL_DUMP_LINE, "%.8x: ", offset));
    for (size_t i = 0; i < 16; i++) {
        if (i < count) at += static_cast<size_t>(std::snprintf(out + at, VL_DUMP_LINE - at, "%.2x ", bytes[i]));
        else {
            std::memcpy(out + at, "   ", 3);
            at += 3;
        }
    }
    for (size_t i = 0; i < count; i++) {
        const uint8_t c = bytes[i];
        out[at++] = IsGraphicChar(c) || c == ' ' ? static_cast<char>(c) : '.';
    }
    out[at++] = '\n';
    out[at] = '\0';
    return at;
}
