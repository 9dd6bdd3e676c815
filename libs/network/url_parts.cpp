/*
 * Cuts URLs and proxy addresses into their parts, percent-encodes and decodes text, and turns a
 * redirect's location into a full URL. SplitUrl fills a vlUrlParts step by step and releases it
 * again if a step fails, so a caller gets either a complete record or a zeroed one.
 * ResolveLocation joins base and location in a growing text and passes the result through
 * EncodeUrl, so it can go straight back into SplitUrl. Text lengths are checked against the 32-bit
 * size that AllocMemory takes before a block is requested.
 */
#include "libs/network/url_parts.h"

#include <cstring>

#include "platform/linux/memory.h"

namespace {

int32_t HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Escapes spaces, control bytes, everything above "z" (so all bytes of UTF-8 sequences) and the
// listed characters. "/", "?", "&" and "=" are not among them, so the structure of a URL survives.
// "%" is listed, but EncodeUrl exempts it where it already starts an escape.
bool NeedsEscape(unsigned char c) {
    if (c < 33 || c > 122) return true;
    return strchr("\"<>%\\^[]`+$,", c) != nullptr;
}

// A copy of length bytes with a terminator; NULL when memory is short or
// the length cannot be allocated.
char *CopyBytes(const char *text, size_t length) {
    // The terminator needs one byte more, and length + 1 must still fit an int32_t.
    if (length >= 0x7fffffff) return nullptr;
    char *copy = static_cast<char *>(AllocMemory(static_cast<int32_t>(length + 1), 0));
    if (copy == nullptr) return nullptr;
    memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

bool LowerPrefix(const char *text, const char *prefix) {
    for (; *prefix; text++, prefix++) {
        unsigned char c = static_cast<unsigned char>(*text);
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
        if (c != static_cast<unsigned char>(*prefix)) return false;
    }
    return true;
}

// Takes the length instead of stopping at a terminator, because a decoded "%00" puts a NUL inside
// the text. A CR or LF would end an FTP command line early and start another.
bool HasLineBytes(const char *text, int64_t length) {
    for (int64_t i = 0; i < length; i++)
        if (text[i] == '\r' || text[i] == '\n' || text[i] == 0) return true;
    return false;
}

// Reads the port after a ":" of a host part: digits, at least one; a
// number from 1 to 65535. 0 when malformed.
int32_t ReadPort(const char *digits) {
    if (*digits < '0' || *digits > '9') return 0;
    int64_t number = 0;
    for (const char *p = digits; *p >= '0' && *p <= '9'; p++) {
        number = number * 10 + (*p - '0');
        // Testing inside the loop stops a long run of digits before number can overflow: "70000"
        // fails at its fifth digit.
        if (number > 65535) return 0;
    }
    return number >= 1 ? static_cast<int32_t>(number) : 0;
}

// Splits "host[:port]" into an allocated host and the port (default
// kept). 0, ERR_BADURL or ERR_MEM.
vlErrorCode SplitHostPort(const char *text, size_t length, char **host, int32_t *port) {
    // For "example.org:8080" the colon is at 11, so the host has 11 bytes and n is 16 - 11 - 1 =
    // 4. The digits are copied because the text may run on after length, as a proxy address with a
    // path does.
    const char *colon = static_cast<const char *>(memchr(text, ':', length));
    const size_t hostLength = colon ? static_cast<size_t>(colon - text) : length;
    if (colon != nullptr) {
        char digits[16];
        const size_t n = length - hostLength - 1;
        const size_t keep = n < sizeof digits - 1 ? n : sizeof digits - 1;
        memcpy(digits, colon + 1, keep);
        digits[keep] = 0;
        *port = ReadPort(digits);
        // An empty port, as in "host:", ends here too. The host is allocated only after this test,
        // so a bad port leaves nothing to free.
        if (*port == 0) return ERR_BADURL;
    }
    *host = CopyBytes(text, hostLength);
    return *host ? 0 : ERR_MEM;
}

}  // namespace

// Escapes what NeedsEscape names but keeps escapes that are already there, so encoding a result
// again changes nothing: "a b%41%" becomes "a%20b%41%25". The bound on length makes the worst
// case, three bytes for each input byte plus the terminator, fit an int32_t.
char *EncodeUrl(const char *url, size_t length, size_t *outLength) {
    if (length > (0x7fffffff - 1) / 3) return nullptr;
    char *out = static_cast<char *>(AllocMemory(static_cast<int32_t>(length * 3 + 1), 0));
    if (out == nullptr) return nullptr;
    static const char kHex[] = "0123456789abcdef";
    size_t o = 0;
    for (size_t i = 0; i < length; i++) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        // Two more bytes must exist and both must be hex digits; otherwise the "%" is a plain
        // character and becomes "%25".
        const bool escape = c == '%' && i + 2 < length && HexValue(static_cast<unsigned char>(url[i + 1])) >= 0 &&
                            HexValue(static_cast<unsigned char>(url[i + 2])) >= 0;
        if (NeedsEscape(c) && !escape) {
            out[o++] = '%';
            out[o++] = kHex[c >> 4];
            out[o++] = kHex[c & 15];
        } else {
            out[o++] = static_cast<char>(c);
        }
    }
    out[o] = 0;
    if (outLength) *outLength = o;
    return out;
}

// Returns the decoded length, which callers need because the output can contain NUL bytes, or -1
// when the output and its terminator do not fit. A "%" without two hex digits is copied as it is.
int64_t PercentDecode(const char *text, size_t length, char *out, size_t size) {
    size_t o = 0;
    for (size_t i = 0; i < length; i++) {
        if (o + 1 >= size) return -1;
        int32_t high = -1, low = -1;
        if (text[i] == '%' && i + 2 < length) {
            high = HexValue(static_cast<unsigned char>(text[i + 1]));
            low = HexValue(static_cast<unsigned char>(text[i + 2]));
        }
        if (high >= 0 && low >= 0) {
            // "%2f" gives 2 * 16 + 15 = 47, which is "/". The loop's own step skips the "%", the
            // extra 2 its digits.
            out[o++] = static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out[o++] = text[i];
        }
    }
    // Reached with size 0 only when length is 0 as well; without this test the terminator would be
    // written outside the buffer.
    if (size == 0) return -1;
    out[o] = 0;
    return static_cast<int64_t>(o);
}

void FreeUrlParts(vlUrlParts *parts) {
    FreeMemory(parts->hostPart);
    FreeMemory(parts->host);
    FreeMemory(parts->hostHeader);
    FreeMemory(parts->path);
    FreeMemory(parts->decodedPath);
    // Zeroing the record also wipes the login and leaves null pointers, so a second call has
    // nothing to free twice.
    memset(parts, 0, sizeof *parts);
}

namespace {

// The login of an FTP host part: "user:password" with both non-empty,
// percent-decoded, without CR, LF or NUL.
vlErrorCode SplitLogin(const char *login, size_t length, vlUrlParts *parts) {
    // The first colon separates, so a password may contain further colons. Splitting comes before
    // decoding, so "%3a" in the user name stays part of the name.
    const char *colon = static_cast<const char *>(memchr(login, ':', length));
    if (colon == nullptr || colon == login || colon + 1 == login + length) return ERR_BADURL;
    const size_t userLength = static_cast<size_t>(colon - login);
    const int64_t user = PercentDecode(login, userLength, parts->user, sizeof parts->user);
    const int64_t password =
        PercentDecode(colon + 1, length - userLength - 1, parts->password, sizeof parts->password);
    if (user < 0 || password < 0) return ERR_NAMETOOLONG;
    if (HasLineBytes(parts->user, user) || HasLineBytes(parts->password, password)) return ERR_BADURL;
    parts->hasLogin = 1;
    return 0;
}

// May return with some parts already allocated; SplitUrl releases them. It also relies on SplitUrl
// having zeroed the record, since fields such as transferType are set only when the URL gives
// them.
vlErrorCode SplitUrlParts(const char *url, vlUrlParts *parts) {
    const char *rest = nullptr;
    if (LowerPrefix(url, "http://")) {
        parts->scheme = VL_SCHEME_HTTP;
        parts->port = 80;
        rest = url + 7;
    } else if (LowerPrefix(url, "ftp://")) {
        parts->scheme = VL_SCHEME_FTP;
        parts->port = 21;
        rest = url + 6;
    } else {
        return ERR_UNKPROTOCOL;
    }
    const char *slash = strchr(rest, '/');
    const size_t hostPartLength = slash ? static_cast<size_t>(slash - rest) : strlen(rest);
    parts->hostPart = CopyBytes(rest, hostPartLength);
    if (parts->hostPart == nullptr) return ERR_MEM;
    // Without a slash the path is "/", one byte long.
    size_t pathLength = slash ? strlen(slash) : 1;
    parts->path = CopyBytes(slash ? slash : "/", pathLength);
    if (parts->path == nullptr) return ERR_MEM;
    // The suffix is six bytes plus one letter, and the path must be longer than that so that
    // something remains. "/pub/a.txt;type=A" has 17 bytes: the match is at 10, transferType
    // becomes 'a' and the path is cut to 10 bytes.
    if (parts->scheme == VL_SCHEME_FTP && pathLength > 7 && memcmp(parts->path + pathLength - 7, ";type=", 6) == 0) {
        unsigned char type = static_cast<unsigned char>(parts->path[pathLength - 1]);
        if (type >= 'A' && type <= 'Z') type = static_cast<unsigned char>(type + 32);
        if (type != 'i' && type != 'a') return ERR_BADURL;
        parts->transferType = type;
        pathLength -= 7;
        parts->path[pathLength] = 0;
    }
    // The login ends at the last "@" of the host part.
    const char *at = strrchr(parts->hostPart, '@');
    const char *address = parts->hostPart;
    if (at != nullptr) {
        // A login is accepted for FTP only.
        if (parts->scheme == VL_SCHEME_HTTP) return ERR_BADURL;
        vlErrorCode e = SplitLogin(parts->hostPart, static_cast<size_t>(at - parts->hostPart), parts);
        if (e != 0) return e;
        address = at + 1;
    }
    vlErrorCode e = SplitHostPort(address, strlen(address), &parts->host, &parts->port);
    if (e != 0) return e;
    // The Host header names the port unless it is the default of HTTP.
    const size_t hostLength = strlen(parts->host);
    // The 8 extra bytes cover a colon, at most five port digits and the terminator.
    parts->hostHeader = static_cast<char *>(AllocMemory(static_cast<int32_t>(hostLength + 8), 0));
    if (parts->hostHeader == nullptr) return ERR_MEM;
    memcpy(parts->hostHeader, parts->host, hostLength + 1);
    if (parts->port != 80) {
        char digits[8];
        int32_t n = 0;
        // The digits come out last first, so 8021 is stored as "1208" and then written backwards.
        for (int32_t p = parts->port; p > 0; p /= 10) digits[n++] = static_cast<char>('0' + p % 10);
        char *o = parts->hostHeader + hostLength;
        *o++ = ':';
        while (n > 0) *o++ = digits[--n];
        *o = 0;
    }
    parts->decodedPath = static_cast<char *>(AllocMemory(static_cast<int32_t>(pathLength + 1), 0));
    if (parts->decodedPath == nullptr) return ERR_MEM;
    // Decoding never lengthens a text, so pathLength + 1 bytes are enough. The path was already
    // cut before any ";type=" suffix.
    const int64_t decoded = PercentDecode(parts->path, pathLength, parts->decodedPath, pathLength + 1);
    if (decoded < 0) return ERR_MEM;
    if (parts->scheme == VL_SCHEME_FTP && HasLineBytes(parts->decodedPath, decoded)) return ERR_BADURL;
    return 0;
}

}  // namespace

// Zeroes the record without freeing it, so it must not own parts of an earlier URL.
vlErrorCode SplitUrl(const char *url, vlUrlParts *parts) {
    memset(parts, 0, sizeof *parts);
    const vlErrorCode e = SplitUrlParts(url, parts);
    if (e != 0) FreeUrlParts(parts);
    return e;
}

// The host is set to null first, so it can be freed whatever the result. The port defaults to 80,
// and anything from the first slash on is ignored.
vlErrorCode SplitProxy(const char *proxy, char **host, int32_t *port) {
    *host = nullptr;
    if (!LowerPrefix(proxy, "http://")) return ERR_WRONGUSAGE;
    const char *rest = proxy + 7;
    const char *slash = strchr(rest, '/');
    *port = 80;
    return SplitHostPort(rest, slash ? static_cast<size_t>(slash - rest) : strlen(rest), host, port);
}

namespace {

// A growing text for the resolver.
struct vlText {
    // data is null until the first append and zero-terminated after it; length leaves the
    // terminator out. Once failed is set it stays set.
    char *data;
    size_t length, size;
    bool failed;
};

// After a failure every further append does nothing, so callers test failed once at the end. The
// size doubles from 64 until text and terminator fit: 60 bytes plus 70 more need 131 and get 256.
// The old block is freed on growth, so bytes must not point into the same text.
void Append(vlText *t, const char *bytes, size_t n) {
    if (t->failed) return;
    if (t->length + n + 1 > t->size) {
        size_t size = t->size ? t->size : 64;
        while (size < t->length + n + 1) size *= 2;
        if (size >= 0x7fffffff) {
            t->failed = true;
            return;
        }
        char *data = static_cast<char *>(AllocMemory(static_cast<int32_t>(size), 0));
        if (data == nullptr) {
            t->failed = true;
            return;
        }
        if (t->length) memcpy(data, t->data, t->length);
        FreeMemory(t->data);
        t->data = data;
        t->size = size;
    }
    memcpy(t->data + t->length, bytes, n);
    t->length += n;
    t->data[t->length] = 0;
}

// The length of a scheme and its ":" at the start (RFC 3986: a letter,
// then letters, digits, "+", "-", "."), 0 when there is none.
size_t SchemeLength(const char *text, size_t length) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (length == 0 || !letter(text[0])) return 0;
    for (size_t i = 1; i < length; i++) {
        const char c = text[i];
        if (c == ':') return i + 1;
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return 0;
    }
    return 0;
}

// Appends a path with its "." and ".." segments removed (RFC 3986 5.2.4);
// the part from "?" on is kept as it is.
void AppendWithoutDots(vlText *out, const char *path, size_t length) {
    // The path must begin with "/", as both callers ensure. From "/a/b/../c" the segments "/a" and
    // "/b" are appended, ".." takes "/b" off again, and "/c" makes "/a/c". Nothing before start is
    // removed, so surplus ".." segments cannot eat into the host: "/../x" gives "/x".
    const char *query = static_cast<const char *>(memchr(path, '?', length));
    const size_t pathLength = query ? static_cast<size_t>(query - path) : length;
    const size_t start = out->length;
    size_t i = 0;
    while (i < pathLength) {
        // One segment: from a "/" up to the next.
        size_t end = i + 1;
        while (end < pathLength && path[end] != '/') end++;
        const size_t n = end - i;
        const bool dot = n == 2 && path[i + 1] == '.';
        const bool dotDot = n == 3 && path[i + 1] == '.' && path[i + 2] == '.';
        if (dot || dotDot) {
            if (dotDot) {
                while (out->length > start && out->data[out->length - 1] != '/') out->length--;
                if (out->length > start) out->length--;
            }
            // A final "." or ".." leaves the directory with its "/".
            if (end == pathLength) Append(out, "/", 1);
        } else {
            Append(out, path + i, n);
        }
        // Removing a segment only lowers length, so the terminator is set again here.
        if (out->data) out->data[out->length] = 0;
        i = end;
    }
    if (out->length == start) Append(out, "/", 1);
    if (query) Append(out, query, length - pathLength);
}

}  // namespace

// Distinguishes the forms of a reference by how it begins: with a scheme, "//", "/", "?" or a
// relative path. The fewer parts it brings, the more are taken from base. The caller owns the
// result; null means that memory ran short or the text grew too long.
char *ResolveLocation(const char *base, const char *location, size_t locationLength) {
    vlText resolved{nullptr, 0, 0, false};
    const size_t baseLength = strlen(base);
    const size_t baseScheme = SchemeLength(base, baseLength);
    // The base's authority ends at the first "/" after "//".
    const char *authority = base + baseScheme + (strncmp(base + baseScheme, "//", 2) == 0 ? 2 : 0);
    const char *basePath = strchr(authority, '/');
    if (basePath == nullptr) basePath = base + baseLength;
    if (SchemeLength(location, locationLength) > 0) {
        Append(&resolved, location, locationLength);
    } else if (locationLength >= 2 && location[0] == '/' && location[1] == '/') {
        Append(&resolved, base, baseScheme);
        Append(&resolved, location, locationLength);
    } else if (locationLength >= 1 && location[0] == '/') {
        Append(&resolved, base, static_cast<size_t>(basePath - base));
        AppendWithoutDots(&resolved, location, locationLength);
    } else if (locationLength == 0 || location[0] == '?') {
        const char *query = strchr(basePath, '?');
        const size_t keep = static_cast<size_t>((query ? query : base + baseLength) - base);
        Append(&resolved, base, keep);
        if (*basePath == 0) Append(&resolved, "/", 1);
        Append(&resolved, location, locationLength);
    } else {
        // A relative path replaces the base path's last segment.
        Append(&resolved, base, static_cast<size_t>(basePath - base));
        const char *query = strchr(basePath, '?');
        // The query is left out of the search for the last slash, since it may contain slashes of
        // its own.
        const size_t pathLength = static_cast<size_t>((query ? query : base + baseLength) - basePath);
        size_t directory = pathLength;
        while (directory > 0 && basePath[directory - 1] != '/') directory--;
        vlText merged{nullptr, 0, 0, false};
        Append(&merged, "/", 1);
        if (directory > 1) Append(&merged, basePath + 1, directory - 1);
        Append(&merged, location, locationLength);
        if (merged.failed) resolved.failed = true;
        else AppendWithoutDots(&resolved, merged.data, merged.length);
        FreeMemory(merged.data);
    }
    if (resolved.failed || resolved.data == nullptr) {
        FreeMemory(resolved.data);
        return nullptr;
    }
    // Base is normally encoded already; its escapes pass through unchanged, while raw bytes from
    // the location are escaped.
    char *encoded = EncodeUrl(resolved.data, resolved.length, nullptr);
    FreeMemory(resolved.data);
    return encoded;
}
