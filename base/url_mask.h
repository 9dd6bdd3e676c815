// Hides the passwords of URLs in text meant for logs: in every
// "scheme://user:password@host" the password becomes "***". Used for the
// trace of command arguments that DebugOutput switches on. Header-only so
// that the call tracer can use it without linking the libraries. Any thread.
#pragma once

#include <cstddef>
#include <string>

// The text with each URL password replaced; other bytes unchanged.
inline std::string MaskUrlPasswords(const char *text, size_t length) {
    std::string out;
    out.reserve(length);
    size_t i = 0;
    while (i < length) {
        // Find the next "://".
        size_t mark = i;
        while (mark + 2 < length && !(text[mark] == ':' && text[mark + 1] == '/' && text[mark + 2] == '/')) mark++;
        if (mark + 2 >= length) break;
        const size_t authority = mark + 3;
        // The authority ends at a path, query or fragment mark, white space,
        // a quote or the end of the text.
        size_t end = authority;
        while (end < length) {
            const char c = text[end];
            if (c == '/' || c == '?' || c == '#' || c == ' ' || c == '\t' || c == '\n' || c == '\r' ||
                c == '"' || c == '\'')
                break;
            end++;
        }
        size_t at = end;
        while (at > authority && text[at - 1] != '@') at--;
        size_t colon = authority;
        if (at > authority) {
            at--;  // the last "@"
            while (colon < at && text[colon] != ':') colon++;
        }
        if (at > authority && colon < at) {
            out.append(text + i, colon + 1 - i);
            out.append("***");
            out.append(text + at, end - at);
        } else {
            out.append(text + i, end - i);
        }
        i = end;
    }
    out.append(text + i, length - i);
    return out;
}
