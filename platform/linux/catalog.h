// Message catalogs: translated texts looked up by numeric id.
//
// A catalog is either an IFF file (form CTLG with a STRS chunk of numbered
// strings) or a plain text file with one string per line (line n is id n).
// Catalogs are found by the user's language (GetLanguageId) below the folders
// "Catalogs" and "catalogs" of the current directory, then of the program's
// directory. Every failure gives NULL; callers then use their built-in texts.
// A loaded catalog is read-only: lookups may run on any thread.
#pragma once

#include <cstdint>

#include "platform/linux/file_handle.h"

struct vlCatalog {
    char *text;           // the whole file (allocated with 8 spare bytes)
    uint8_t *strings;     // IFF form: first string entry of the STRS chunk; NULL for text
    int32_t textLength;   // text form: characters after unescaping
    int64_t stringsSize;  // IFF form: bytes from `strings` to the end of the file's data
};

// Loads `name` for the user's language. NULL for English (0) and unknown
// (18) languages, when no file is found, when memory runs out, or when an
// IFF file is not a usable catalog. `version` is not used.
vlCatalog *LoadCatalog(const char *name, int32_t version);

// Opens prefix/folder/<language folder>/name for reading (prefix may be NULL:
// the current directory). `nativeSpelling` 0 takes the English folder name,
// 1 the native one. NULL when the path does not fit in 1024 bytes or the
// file does not open.
vlFileHandle *OpenCatalogFile(const char *prefix, const char *folder, const char *name,
                              int32_t languageId, int32_t nativeSpelling);

// Builds a catalog from `length` bytes at `buffer`, which must come from
// AllocMemory with at least length + 8 bytes. The catalog takes the buffer
// over (also on failure, when it is freed). NULL when the data is an IFF file
// that is not a usable catalog or memory runs out.
vlCatalog *ParseCatalogBuffer(char *buffer, int64_t length);

// The text with that id, or `defaultText` when the catalog is NULL or holds
// no such string (or an empty one). For texts that are not used as formats.
const char *LookupCatalogString(const vlCatalog *catalog, int32_t id, const char *defaultText);

// As LookupCatalogString, for texts that are used as printf formats (the
// error and status messages): a catalog text whose conversions ("%s", "%d",
// "%ld" ...) differ from those of `defaultFormat` is not used, so a damaged
// or hostile catalog cannot make a message read arguments it was not given.
const char *LookupCatalogFormat(const vlCatalog *catalog, int32_t id, const char *defaultFormat);

// 1 when `text` has the same printf conversions, in the same order, as
// `reference`, and none that takes a width, precision or position from the
// argument list or writes through one (%n); else 0.
int32_t FormatConversionsMatch(const char *text, const char *reference);

// Frees the text and the record. NULL does nothing.
void UnloadCatalog(vlCatalog *catalog);
