// The delta decoders of IFF ANIM frames: each applies one plane's part of a
// DLTA chunk held in memory to one bit plane. Every read is checked against
// the DLTA's size and every write against the plane's, in 64 bits; a delta
// that would leave either fails (false) and may have changed the plane up
// to that point.
#pragma once

#include <cstdint>

// One bit plane of a work plane set.
struct vlDeltaPlane {
    uint8_t *data;        // first byte of the plane
    uint64_t size;        // bytes of the plane (bytes per row x height)
    uint64_t bytesPerRow; // of one plane row
    uint64_t rowStep;     // bytes from a row to the next one a delta writes
};

// The DLTA chunk's data.
struct vlDeltaData {
    const uint8_t *bytes;
    uint64_t size;
};

// Mode 5, byte vertical delta, from offset `ops`: per byte column an op
// count, then ops (bit 7: copy, 0: repeat, else skip rows). With `xorBytes`
// the bytes are combined by exclusive-or.
bool ApplyByteVerticalDelta(const vlDeltaData &dlta, uint64_t ops, const vlDeltaPlane &plane,
                            bool xorBytes);
// Mode 7, separate op and data lists: ops from `ops` (bytes, as mode 5),
// elements of `elementSize` (2 or 4) bytes from `data`. Columns are
// elementSize bytes wide; what a row keeps beyond the last whole column
// (the 16-bit rest of a 32-bit delta) is not touched.
bool ApplySplitVerticalDelta(const vlDeltaData &dlta, uint64_t ops, uint64_t data,
                             uint32_t elementSize, const vlDeltaPlane &plane);
// Mode 8, ops and data together in elements of `elementSize` (2 or 4)
// bytes; a 32-bit delta ends with one 16-bit column when 2 bytes of the row
// remain.
bool ApplyWordVerticalDelta(const vlDeltaData &dlta, uint64_t ops, uint32_t elementSize,
                            const vlDeltaPlane &plane);
// Modes 100 (32-bit counts and values, a 32-bit entry count) and 101
// (16-bit): entries {signed count, byte offset}: a negative count copies
// -count values stored down from the offset, else one value is stored
// count times down.
bool ApplyOffsetListDelta(const vlDeltaData &dlta, uint64_t ops, bool shortForm,
                          const vlDeltaPlane &plane);
