// The byte work of memory blocks on plain buffers: range checks in 64
// bits, big-endian values, fills with 1-, 2- or 4-byte patterns and the
// lines of a hex dump. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// True when `length` bytes from `offset` lie inside `size` bytes (all
// three taken as they are, so a negative one never fits).
bool MemRangeFits(int64_t offset, int64_t length, int64_t size);

// Big-endian values of 1, 2 or 4 bytes.
uint32_t ReadBigEndian(const uint8_t *bytes, int32_t width);
void WriteBigEndian(uint8_t *bytes, uint32_t value, int32_t width);

// Fills `length` bytes (a multiple of `width`) with the low `width` bytes
// of the value, big-endian, again and again.
void FillPattern(uint8_t *bytes, size_t length, uint32_t value, int32_t width);

// Room for one line of DumpMem, its line feed and terminator included.
constexpr size_t VL_DUMP_LINE = 80;

// One line of a dump of up to 16 bytes: the offset ("%.8x: "), each byte
// ("%.2x "), three blanks for each missing byte, the bytes as characters
// (graphic ones and the blank as they are, others "."), a line feed.
// Returns the line's length.
size_t FormatDumpLine(const uint8_t *bytes, size_t count, uint32_t offset, char out[VL_DUMP_LINE]);
