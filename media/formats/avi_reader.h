// The AVI reader (reader type 3 of the anim files): a RIFF "AVI " file with
// one video stream of uncompressed 24-bit or Motion-JPEG frames, handed out
// as 32-bit pixels. Motion-JPEG frames are rebuilt into complete JPEG
// images (the standard Huffman tables inserted where a frame has none,
// "AVI1" turned into "JFIF") and decoded by the JPEG reader. Random access
// goes through the "idx1" index (offsets absolute or from "movi"), else by
// scanning from the start of the frames; "AVIX" segments are read on.
// Audio streams are read only as far as their headers. A reader is used by
// one thread at a time.
#pragma once

#include <cstdint>

struct vlAviReader;

// The reader with width, height and frame count written (when given), or
// NULL for a file that is missing, damaged or of another kind.
vlAviReader *OpenAviFile(const char *path, int32_t *width, int32_t *height, int32_t *frameCount);
// Frame `frame` as a new array of width x height words 0x00RRGGBB, rows
// top-down (freed with FreeMemory), or NULL; the reader stays usable.
uint32_t *ReadAviFrame(vlAviReader *reader, int32_t frame);
// NULL does nothing.
void CloseAviFile(vlAviReader *reader);

// Makes a complete JPEG image of a Motion-JPEG frame of `size` bytes in
// `out` (room for size + 420 bytes): the standard Huffman tables go before
// the scan when the frame has none, and an "AVI1" identifier becomes
// "JFIF". Returns the image's length, or -1 for a frame that is not a JPEG
// or whose marker segments run past its end.
int64_t RebuildMjpegFrame(const uint8_t *frame, int64_t size, uint8_t *out);
