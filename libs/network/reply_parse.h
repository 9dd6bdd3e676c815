// Parsers of single lines of HTTP and FTP replies: status lines, header
// values, announced sizes (read in 64 bits), FTP reply codes, the passive
// mode address and the size that an FTP server names in its reply to a
// download. Pure functions over NUL-terminated lines; any thread.
#pragma once

#include <cstdint>

// The HTTP error numbers of malformed replies.
constexpr int32_t VL_HTTP_NO_PROTOCOL = 1001;   // the status line does not start with "HTTP/"
constexpr int32_t VL_HTTP_NO_VERSION = 1002;    // no version number follows
constexpr int32_t VL_HTTP_NO_CODE = 1003;       // no space, or no code of three digits
constexpr int32_t VL_HTTP_BAD_SIZE = 3000;      // a size without digits or beyond 64 bits

// "HTTP/", a version (digits, optionally "." and digits), a space and a
// code of exactly three digits (then a blank or the end): 0 with *code, or
// one of the numbers above.
int32_t ParseHttpStatusLine(const char *line, int32_t *code);

// The value of a header line whose name equals `name` without regard to
// case: after the ":" and any blanks. NULL for other lines.
const char *HeaderValue(const char *line, const char *name);

// 1 when `value` (after blanks) equals `word` without regard to case, up
// to trailing blanks.
int32_t ValueIs(const char *value, const char *word);

// A size after blanks: decimal (ParseDecimalSize) or hexadecimal up to the
// first byte that is not a digit (ParseHexSize). 1 with *size; 0 when
// there are no digits; -1 when it does not fit 64 bits.
int32_t ParseDecimalSize(const char *text, uint64_t *size);
int32_t ParseHexSize(const char *text, uint64_t *size);

// The leading number of an FTP reply line (0 when it has none).
int32_t FtpReplyCode(const char *line);

// The six numbers of a passive-mode reply: from its fifth byte on, the
// first digit starts six comma-separated numbers, each 0-255. 0, or 2 when
// there are fewer or more or one is out of range.
int32_t ParsePasvReply(const char *line, uint8_t numbers[6]);

// The size that a reply names: its last number when " bytes" follows it
// directly; 0 when there is none or it does not fit 64 bits.
uint64_t AnnouncedFtpSize(const char *line);
