// Readers of HTTP and FTP replies over a connection (through its socket's
// io block, so that a socket over memory serves the tests and fuzz
// targets). Every line is bounded by its buffer (ERR_MEM beyond), and the
// lines of one reply together by VL_REPLY_LIMIT, so that an endless reply
// ends with ERR_MEM. Bodies grow as their bytes arrive and are never sized
// from what a server announces. Main thread only.
#pragma once

#include <cstdint>

#include "libs/network/network_objects.h"

// One reply's status, header and interim lines, or one FTP reply's lines.
constexpr uint64_t VL_REPLY_LIMIT = 1 << 20;
// Buffers: a status or FTP reply line, a header line.
constexpr uint64_t VL_REPLY_LINE = 1024;
constexpr uint64_t VL_HEADER_LINE = 32768;

// The head of an HTTP reply.
struct vlHttpReply {
    int32_t code;
    int32_t chunked;
    int32_t hasLength;        // a Content-Length was given
    uint64_t contentLength;
    char *location;           // the last Location value (allocated), NULL when none
};

// Reads one line into a fixed block of `size` bytes (zero-terminated),
// adding the bytes it took to *replyBytes: 0, ERR_MEM (the line or the
// reply too long) or the receive's error.
vlErrorCode ReadReplyLine(vlVmState *state, vlConnection *connection, char *line, uint64_t size,
                          uint64_t *replyBytes);

// Reads the status line, skipping 100 replies with their headers, and the
// header lines up to the empty one: 0, ERR_HTTPERROR with the number
// (1001-1003, 3000 for a Content-Length beyond 64 bits), ERR_HTTPTE,
// ERR_MEM or a receive error.
vlErrorCode HttpReadHead(vlVmState *state, vlConnection *connection, vlHttpReply *reply);
void FreeHttpReply(vlHttpReply *reply);

// Reads the body the head announces into the target: chunked, exactly
// Content-Length bytes, or until the server closes. The connection's
// progress counts only body bytes. *bodyBytes the bytes stored. 0,
// ERR_HTTPERROR 3000 (a chunk size without digits or beyond 64 bits),
// ERR_MEM or a receive error.
vlErrorCode HttpReadBody(vlVmState *state, vlConnection *connection, const vlHttpReply *reply,
                         vlReceiveTarget *target, int32_t progress, uint64_t *bodyBytes);

// Reads one FTP reply (a line of at most 1023 bytes; while the fourth byte
// of a line is "-" the next line is read and must carry the same code)
// into `line` (the last line, VL_REPLY_LINE bytes): 0 with *code, ERR_FTPERROR
// 1 (another code), ERR_MEM or a receive error.
vlErrorCode FtpReadReply(vlVmState *state, vlConnection *connection, char *line, int32_t *code);
