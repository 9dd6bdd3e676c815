// Row decoding over BODY bytes held in memory, shared by the ILBM reader's
// plane and 24-plane paths.
#pragma once

#include <cstdint>

#include "runtime/core/byte_stream.h"

// Bytes not yet decoded.
struct vlByteCursor {
    const uint8_t *at;
    const uint8_t *end;
};

// ByteRun1 until `count` bytes are stored: control n 0..127 copies n + 1
// bytes, -1..-127 repeats the next byte 1 - n times, -128 does nothing; what
// goes past `count` is read and dropped. False when the data ends first.
bool UnpackByteRun1Row(vlByteCursor *in, uint8_t *out, int64_t count);
// Copies `count` bytes (out NULL: skips them). False when fewer remain
// (what there is was copied).
bool ReadPlainRow(vlByteCursor *in, uint8_t *out, int64_t count);
// The stream's remaining bytes as a cursor: in place for a memory stream,
// else read into a new block handed out in *copy (freed by the caller);
// the stream's position does not move. False when that read fails.
bool CursorFromStream(vlByteStream *stream, vlByteCursor *cursor, uint8_t **copy);
