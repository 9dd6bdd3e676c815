// URLs of the transfers: percent-encoding, splitting into scheme, login,
// host, port and path, and resolving a redirect's Location against the URL
// it came from. Only "http://" and "ftp://" are known; there is no TLS, so
// "https://" and "ftps://" are unknown protocols rather than plain-text
// downgrades. Pure functions over bytes; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/error_codes.h"

constexpr int32_t VL_SCHEME_HTTP = 1;
constexpr int32_t VL_SCHEME_FTP = 2;

// Longest user name, password and host of a URL (the buffers hold one more
// byte for the terminator).
constexpr size_t VL_URL_FIELD = 255;

// A URL taken apart. The texts are allocated (FreeUrlParts).
struct vlUrlParts {
    int32_t scheme;       // VL_SCHEME_HTTP or VL_SCHEME_FTP
    char *hostPart;       // everything between "://" and the first "/", login included
    char *host;           // the host name or address
    char *hostHeader;     // the host as the Host header names it: ":port" unless 80
    char *path;           // from the first "/" on ("/" when there is none), encoded
    char *decodedPath;    // the path percent-decoded (what FTP commands name)
    int32_t port;
    int32_t hasLogin;     // an FTP login was given
    char user[VL_URL_FIELD + 1];
    char password[VL_URL_FIELD + 1];
    int32_t transferType; // FTP ";type=" suffix: 'i' or 'a', 0 when none
};

// The percent-encoding of a URL: every byte below 33 or above 122 and each
// of  " < > % \ ^ [ ] ` + $ ,  becomes "%" and two lower-case hexadecimal
// digits, except a "%" that already starts an escape (two hexadecimal
// digits follow), which stays. The result is allocated (FreeMemory), NULL
// when memory is short; *outLength its length.
char *EncodeUrl(const char *url, size_t length, size_t *outLength);

// Decodes "%" and two hexadecimal digits into their byte; other bytes stay.
// Writes at most `size` - 1 bytes and a terminator; returns the decoded
// length, or -1 when it does not fit.
int64_t PercentDecode(const char *text, size_t length, char *out, size_t size);

// Splits an encoded URL. Errors: ERR_UNKPROTOCOL (a scheme other than
// http and ftp), ERR_BADURL (a malformed login or port, an "@" in an http
// host, a bad ";type=", CR, LF or NUL in the decoded login or FTP path, a
// port outside 1-65535), ERR_NAMETOOLONG (a user or password over 255
// bytes), ERR_MEM. On error nothing stays allocated.
vlErrorCode SplitUrl(const char *url, vlUrlParts *parts);
void FreeUrlParts(vlUrlParts *parts);

// Splits a proxy "http://host[:port][/path]" into its host and port;
// ERR_WRONGUSAGE when it does not start with "http://", ERR_BADURL for a
// bad port, ERR_MEM. *host is allocated.
vlErrorCode SplitProxy(const char *proxy, char **host, int32_t *port);

// Resolves a Location value against the URL it came from (an absolute
// URL, "//host/path", "/path", "?query" or a relative path with its dot
// segments removed) and encodes the result like a URL. Allocated, NULL
// when memory is short.
char *ResolveLocation(const char *base, const char *location, size_t locationLength);
