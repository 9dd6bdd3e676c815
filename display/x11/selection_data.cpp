/*
 * Checks and converts raw X property bytes without talking to the server or keeping any state of
 * its own. Choosing a clipboard target runs one atom-list search per preferred atom, and each
 * search first checks the property's type and format. An incremental transfer lives in a struct
 * the caller holds: chunks are appended to it one by one, and freeing it returns it to its empty
 * state. A drop list is built in a single pass into a block sized beforehand.
 */
#include "display/x11/selection_data.h"

#include <cstring>

#include "base/error_codes.h"
#include "platform/linux/memory.h"

namespace {

int32_t HexDigit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsAtomList(Atom type, int format, const unsigned char *data, Atom atomType) {
    return type == atomType && format == 32 && data != nullptr;
}

}  // namespace

int32_t AtomListHas(Atom type, int format, unsigned long nitems, const unsigned char *data, Atom atomType,
                    Atom wanted) {
    if (!IsAtomList(type, format, data, atomType) || wanted == None) return 0;
    const long *atoms = reinterpret_cast<const long *>(data);
    for (unsigned long i = 0; i < nitems; i++)
        if (static_cast<Atom>(atoms[i]) == wanted) return 1;
    return 0;
}

Atom ChooseClipboardTarget(Atom type, int format, unsigned long nitems, const unsigned char *data, Atom atomType,
                           const Atom *preferred, int32_t count) {
    // The caller's order decides, not the owner's: with preferred A, B and a list holding B, A,
    // the answer is A.
    for (int32_t i = 0; i < count; i++)
        if (AtomListHas(type, format, nitems, data, atomType, preferred[i])) return preferred[i];
    return None;
}

int32_t AppendIncoming(vlIncomingData *in, const uint8_t *chunk, size_t n, size_t limit) {
    if (n == 0) return 0;
    // Testing n first keeps limit - n from wrapping. With limit 10, length 7 and n 4, 7 > 6
    // refuses the chunk.
    if (n > limit || in->length > limit - n) return ERR_CLIPREAD;
    const size_t needed = in->length + n + 1;
    if (needed > in->capacity) {
        size_t capacity = in->capacity < 4096 ? 4096 : in->capacity;
        while (capacity < needed) capacity *= 2;
        // needed is at most limit + 1 here, so the cap still leaves room for the data and its 0
        // byte.
        if (capacity > limit + 1) capacity = limit + 1;
        if (capacity > INT32_MAX) return ERR_MEM;
        uint8_t *grown = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(capacity), 0));
        if (!grown) return ERR_MEM;
        // The old block is freed only after the new one exists and holds its bytes, so a failed
        // allocation loses nothing.
        if (in->length) memcpy(grown, in->bytes, in->length);
        FreeMemory(in->bytes);
        in->bytes = grown;
        in->capacity = capacity;
    }
    memcpy(in->bytes + in->length, chunk, n);
    in->length += n;
    in->bytes[in->length] = 0;
    return 0;
}

void FreeIncoming(vlIncomingData *in) {
    FreeMemory(in->bytes);
    *in = vlIncomingData{nullptr, 0, 0};
}

char *BuildDropList(const uint8_t *bytes, size_t n) {
    if (n > size_t(INT32_MAX) - 2) return nullptr;
    // No input byte gives more than one output byte, so at least two zero bytes remain at the end.
    char *list = static_cast<char *>(AllocMemory(static_cast<int32_t>(n + 2), 1));
    if (!list) return nullptr;
    static const char kFileScheme[] = "file://";
    const size_t schemeLength = sizeof kFileScheme - 1;
    size_t out = 0, nameStart = 0;
    bool lineStart = true;
    for (size_t i = 0; i < n;) {
        if (lineStart) {
            // Cleared before the test, so just one prefix is skipped per line.
            lineStart = false;
            if (n - i >= schemeLength && memcmp(bytes + i, kFileScheme, schemeLength) == 0) {
                i += schemeLength;
                continue;
            }
        }
        const uint8_t c = bytes[i];
        if (c == '\r') {
            i++;
        } else if (c == '\n') {
            if (out > nameStart) list[out++] = 0;
            nameStart = out;
            lineStart = true;
            // At least three bytes must be left, so both digits lie inside the input; a "%4" at
            // the very end is copied as it stands.
            i++;
        } else if (c == '%' && n - i >= 3 && HexDigit(bytes[i + 1]) >= 0 && HexDigit(bytes[i + 2]) >= 0) {
            // "%20" gives 2 * 16 + 0 = 32, a space.
            list[out++] = static_cast<char>(HexDigit(bytes[i + 1]) * 16 + HexDigit(bytes[i + 2]));
            i += 3;
        } else {
            list[out++] = static_cast<char>(c);
            i++;
        }
    }
    // The zero fill ends the last name and the list.
    return list;
}
