// The link marker: a 45-byte record in the program's read-only data that
// says whether an applet is appended to the program's own file.
//   bytes 0-29   "Orvasto Pellvane Entertainment"
//   bytes 30-31  zero
//   bytes 32-35  big-endian offset of the appended applet in the program
//                file, or 0xDEADC0DE when none is appended
//   bytes 36-44  signature C0 DE CA FE C0 CA C0 1A 00
// A tool that appends an applet to a copy of the program finds the record
// by its signature and writes the offset; the program reads it at start.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t VL_LINK_MARKER_SIZE = 45;
constexpr size_t VL_LINK_MARKER_OFFSET_AT = 32;
constexpr uint32_t VL_LINK_MARKER_NONE = 0xDEADC0DEu;

// The text and signature that surround the offset.
extern const uint8_t kLinkMarkerText[30];
extern const uint8_t kLinkMarkerSignature[9];

// Copies the program's own marker into `out`. The bytes are read through a
// volatile access, here only, so that the compiler cannot fold the offset
// that a tool patched into the file after the build.
void CopyLinkMarker(uint8_t out[VL_LINK_MARKER_SIZE]);

// The offset that the program's marker carries (VL_LINK_MARKER_NONE when no
// applet is appended).
uint32_t LinkMarkerOffset();

// Where a marker starts in `data` (the bytes of a program file): the first
// place whose text, two zero bytes and signature match; -1 when none.
int64_t FindLinkMarker(const uint8_t *data, size_t size);
