/*
 * Finds the extension inside a linked file's virtual name and puts it on a temporary name. The
 * extension is a pointer into the virtual name without its own terminator, so its length must
 * travel with it.
 */
#include "libs/dos/temp_names.h"

#include <cstring>

bool LinkedExtension(const char *linkedName, const char **ext, size_t *extLength)
{
    *ext = "";
    *extLength = 0;
    const char *star = std::strchr(linkedName, '*');
    if (star == nullptr) return false;
    const char *own = star + 1;
    const char *slash = std::strchr(own, '/');
    const size_t length = slash != nullptr ? static_cast<size_t>(slash - own) : std::strlen(own);
    // Also keeps length - 1 below from wrapping at 0. The search starts at length - 2, so "a." has
    // no extension while "a.txt" gives ".txt".
    if (length < 2) return false;
    for (size_t i = length - 1; i-- > 0;) {
        if (own[i] == '.') {
            *ext = own + i;
            *extLength = length - i;
            return true;
        }
    }
    return false;
}

bool WithExtension(const char *tempName, const char *ext, size_t extLength, char *out, size_t size)
{
    const char *slash = std::strrchr(tempName, '/');
    const char *filePart = slash != nullptr ? slash + 1 : tempName;
    const char *dot = std::strchr(filePart, '.');
    // Counted from the start of the whole name, so the directory is kept: "/tmp/ab.1.tmp" with
    // ".txt" becomes "/tmp/ab.txt".
    const size_t keep = dot != nullptr ? static_cast<size_t>(dot - tempName) : std::strlen(tempName);
    if (keep + extLength + 1 > size) return false;
    std::memcpy(out, tempName, keep);
    std::memcpy(out + keep, ext, extLength);
    out[keep + extLength] = '\0';
    return true;
}
