/*
 * Parses and builds the text of virtual names, checking every number before it is used.
 * ReadUnsigned moves the caller's cursor past the digits it accepts, so the parsers step through a
 * name field by field. MakeSliceName flattens a slice of a slice: it takes the inner path and
 * start out of the old name and builds one new name on the underlying file.
 */
#include "libs/dos/virtual_names.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/path_strings.h"
#include "runtime/core/linked_files.h"

namespace {

// The "S" after the shared prefix tells a memory name from a slice, which has a digit there.
const char kMemoryPrefix[] = ":::chunkS";
constexpr size_t kSlicePrefixLength = 8;  // ":::chunk"

// Reads an unsigned decimal number of at least one digit: false when there
// is none or it passes 2^63.
bool ReadUnsigned(const char **text, uint64_t *value)
{
    const char *p = *text;
    uint64_t v = 0;
    if (*p < '0' || *p > '9') return false;
    for (; *p >= '0' && *p <= '9'; p++) {
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        // Tested before multiplying, so v cannot wrap: after 922337203685477580 a 7 is still
        // accepted, an 8 is not.
        if (v > (static_cast<uint64_t>(INT64_MAX) - digit) / 10) return false;
        v = v * 10 + digit;
    }
    *text = p;
    *value = v;
    return true;
}

// A script number as a byte count: false when it is negative or beyond 2^53.
bool ByteCount(double x, uint64_t *out)
{
    x = std::trunc(x);
    // Written as a negated range so that NaN fails as well. Up to 2^53 a double holds every whole
    // number exactly.
    if (!(x >= 0 && x <= 9007199254740992.0)) return false;
    *out = static_cast<uint64_t>(x);
    return true;
}

}  // namespace

bool ParseMemoryName(const char *name, vlMemoryName *out)
{
    if (std::strncmp(name, kMemoryPrefix, sizeof kMemoryPrefix - 1) != 0) return false;
    const char *p = name + sizeof kMemoryPrefix - 1;
    const bool negative = *p == '-';
    if (negative) p++;
    uint64_t reference = 0;
    uint64_t size = 0;
    // The negative side reaches one further, so -2147483648 is accepted but 2147483648 is not.
    if (!ReadUnsigned(&p, &reference) || reference > (negative ? 2147483648ull : 2147483647ull)) return false;
    if (*p++ != ':' || !ReadUnsigned(&p, &size) || *p != '*') return false;
    // The shown name between "*" and "/" is skipped; the address must have at least one digit.
    const char *slash = std::strchr(p, '/');
    if (slash == nullptr || slash[1] == '\0') return false;
    uintptr_t address = 0;
    for (const char *h = slash + 1; *h != '\0'; h++) {
        int digit;
        if (*h >= '0' && *h <= '9') digit = *h - '0';
        else if (*h >= 'a' && *h <= 'f') digit = *h - 'a' + 10;
        else return false;
        // Another shift would push the top digit out. Leading zeros do no harm, as the value is
        // tested and not the digit count.
        if (address > (UINTPTR_MAX >> 4)) return false;
        address = (address << 4) | static_cast<uintptr_t>(digit);
    }
    // Negated in 64 bits because 2147483648 does not fit an int32_t before the sign is applied.
    out->reference = negative ? static_cast<int32_t>(-static_cast<int64_t>(reference)) : static_cast<int32_t>(reference);
    out->size = size;
    out->address = address;
    return true;
}

vlErrorCode MakeSliceName(const char *file, double offset, double size, const char *name, char *out)
{
    uint64_t start = 0;
    uint64_t count = 0;
    if (!ByteCount(offset, &start) || !ByteCount(size, &count) || count == 0 || file[0] == '\0') return ERR_WRONGUSAGE;
    uint64_t base = 0;
    const char *path = file;
    if (IsVirtualName(file)) {
        // A slice of a slice: the new range must lie inside the old one.
        const char *p = file + kSlicePrefixLength;
        uint64_t chunkSize = 0;
        if (*p == 'S' || !ReadUnsigned(&p, &base) || *p++ != ':' || !ReadUnsigned(&p, &chunkSize)) return ERR_WRONGUSAGE;
        const char *slash = std::strchr(p, '/');
        // Comparing with start first keeps the subtraction from wrapping. For offset 10 and size
        // 20 in ":::chunk100:50*a/p", 50 - 10 leaves 40, so the range fits; base is 100 and path
        // is "p".
        if (slash == nullptr || chunkSize < start || chunkSize - start < count) return ERR_WRONGUSAGE;
        path = slash + 1;
    }
    // Keeps base + start, the position in the underlying file, within the signed 64-bit range.
    if (start > static_cast<uint64_t>(INT64_MAX) - base) return ERR_WRONGUSAGE;
    if (!MakeChunkName(name, out, static_cast<int32_t>(VL_VIRTUAL_NAME_BUFFER), static_cast<int64_t>(start), count,
                       static_cast<int64_t>(base), path))
        return ERR_NAMETOOLONG;
    return 0;
}

bool MemoryNameFits(uint64_t size, const char *name, const void *data)
{
    // The longest reference takes 11 characters ("-2147483648").
    const int n = std::snprintf(nullptr, 0, "%s%d:%llu*%s/%lx", kMemoryPrefix, INT32_MIN,
                                static_cast<unsigned long long>(size), GetFilePart(name),
                                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(data)));
    // snprintf only measures here, and its count leaves out the terminator, hence "less than" and
    // not "at most".
    return n >= 0 && static_cast<size_t>(n) < VL_VIRTUAL_NAME_BUFFER;
}
