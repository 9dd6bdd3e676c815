// The Windows BMP reader behind LoadPictureFile: 1-, 4- and 8-bit palette
// pictures (8-bit also RLE8-compressed) and 24-bit pictures, stored
// bottom-up, with any info header of 40 bytes or more. Main thread.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

// Reads `path` into picture data (alpha bytes 0). A NULL pixels output asks
// for the header's size only (a negative height, a top-down file, is then
// reported as it stands). Errors: ERR_READFILE (cannot open),
// ERR_LOADPICTURE2 (a cut or wrong header, width <= 0, height <= 0 when
// loading, a bit count other than 1, 4, 8 and 24), ERR_MEM. Pixels the file
// does not hold (missing rows, rows an RLE8 stream does not code) take
// colour table entry 0 (24 bits: black).
vlErrorCode LoadBmpFile(const char *path, int32_t *width, int32_t *height, uint32_t **pixels);
