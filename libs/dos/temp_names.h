// Names of the temporary copies of programs linked into an applet: the
// copy keeps the linked file's extension, so that a document opens in the
// desktop's program for it. Pure text work; any thread.
#pragma once

#include <cstddef>

// The extension of the linked file's own name (between the "*" and the
// next "/" of its virtual name): the text from its last "." (searched from
// the second-to-last character backwards) to its end. False when it has
// none; *ext then points at an empty text.
bool LinkedExtension(const char *linkedName, const char **ext, size_t *extLength);

// The temporary name cut at the first "." of its file part (if any) with
// the extension appended, into `out` of `size` bytes: false when it does
// not fit.
bool WithExtension(const char *tempName, const char *ext, size_t extLength, char *out, size_t size);
