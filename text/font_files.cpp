/*
 * Opens font files as a stream that begins after an optional header, and checks the names that
 * font code works with. The suffix helpers build on one caseless comparison.
 */
#include "text/font_files.h"

#include <cstring>
#include <strings.h>

int32_t OpenFontFile(const char *path, vlFontFile *file, int64_t skip) {
    file->handle = OpenFileHandle(path, FILEMODE_READ);
    if (file->handle == nullptr) return 0;
    int64_t size = file->handle->size;
    // A negative size means the handle does not know its length, so it is found by seeking to the
    // end and back.
    if (size < 0) {
        SeekFile(file->handle, 0, SEEKMODE_END);
        size = file->handle->position;
        SeekFile(file->handle, 0, SEEKMODE_START);
    }
    // Refusing this keeps size - skip from wrapping when cast to unsigned; skip equal to size
    // gives an empty stream.
    if (skip < 0 || skip > size) {
        CloseFontFile(file);
        return 0;
    }
    InitFileStream(&file->stream, file->handle, static_cast<uint64_t>(skip), static_cast<uint64_t>(size - skip));
    return 1;
}

void CloseFontFile(vlFontFile *file) {
    CloseFileHandle(file->handle);
    file->handle = nullptr;
}

int32_t EndsWithNoCase(const char *name, const char *suffix) {
    const size_t n = std::strlen(name), m = std::strlen(suffix);
    return n >= m && strcasecmp(name + n - m, suffix) == 0;
}

int32_t HasFontSuffix(const char *name) {
    return EndsWithNoCase(name, ".font");
}

void StripFontSuffix(char *name) {
    // Five is the length of ".font": "topaz.font" becomes "topaz".
    if (HasFontSuffix(name)) name[std::strlen(name) - 5] = 0;
}

int32_t IsSafeRelativeName(const char *name) {
    if (name[0] == 0 || name[0] == '/' || name[0] == '\\' || std::strchr(name, ':') != nullptr) return 0;
    const char *p = name;
    while (*p) {
        const char *end = p;
        while (*end && *end != '/' && *end != '\\') end++;
        // Only a whole part of two dots is refused, so "a..b" passes while "a/../b" does not.
        if (end - p == 2 && p[0] == '.' && p[1] == '.') return 0;
        p = *end ? end + 1 : end;
    }
    return 1;
}
