// What the font readers share: a font file opened through the player's
// file layer (plain files, ":::chunk" slices of the applet and memory
// files alike) with a bounds-checked stream over all of it, and the checks
// of font names and entry names. Main thread only.
#pragma once

#include <cstdint>

#include "platform/linux/file_handle.h"
#include "runtime/core/byte_stream.h"

struct vlFontFile {
    vlFileHandle *handle;
    vlByteStream stream;  // over the whole file, positions from its start
};

// Opens the file for reading: 1, or 0 (nothing open). With `skip` the
// stream starts that many bytes into the file (a header before the font).
int32_t OpenFontFile(const char *path, vlFontFile *file, int64_t skip = 0);
void CloseFontFile(vlFontFile *file);

// 1 when the name ends in the suffix, compared without case.
int32_t EndsWithNoCase(const char *name, const char *suffix);
// 1 when the name ends in ".font" (any case); Strip... removes it in place.
int32_t HasFontSuffix(const char *name);
void StripFontSuffix(char *name);
// 1 for a relative name that names no parent folder (no ".." part): the
// only entry names a font file may use for the files beside it.
int32_t IsSafeRelativeName(const char *name);
