// Reading text lines from a stream for ReadLine and FileLines: line feeds
// end a line and are not kept, carriage returns are dropped. The bytes are
// taken from the stream's buffer directly, so a line costs no call per
// byte. Main thread only (one stream at a time).
#pragma once

#include <cstddef>
#include <cstdint>

struct vlFileHandle;

struct vlLinePiece {
    size_t stored;     // bytes written to the output
    int64_t consumed;  // bytes taken from the stream (carriage returns and the line feed included)
    bool lineEnd;      // the last byte taken was a line feed
    bool ended;        // the stream had no more bytes before `limit` was reached
};

// Takes bytes from the stream's position until a line feed has been taken,
// `limit` bytes have been taken, or `room` bytes have been stored; the
// stream's position follows.
void ReadLinePiece(vlFileHandle *stream, int64_t limit, char *out, size_t room, vlLinePiece *piece);
