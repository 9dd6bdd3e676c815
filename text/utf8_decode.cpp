/*
 * Turns a byte text into an array of 32-bit code points. DecodeText tries DecodeUtf8 for encoding
 * 1 and, when that fails, widens the bytes one by one. Both get their array from Room, so codes
 * can point into the struct's own local array: a copied vlCodePoints would still refer to the
 * storage of the first one.
 */
#include "text/utf8_decode.h"

#include "platform/linux/memory.h"

namespace {

// Continuation bytes that follow a lead byte, -1 for a byte that cannot lead.
int32_t Continuations(uint8_t lead) {
    if (lead < 0x80) return 0;
    if ((lead & 0xE0) == 0xC0) return 1;
    if ((lead & 0xF0) == 0xE0) return 2;
    if ((lead & 0xF8) == 0xF0) return 3;
    if ((lead & 0xFC) == 0xF8) return 4;
    return -1;
}

uint32_t *Room(int32_t length, uint32_t *buffer, int32_t *allocated) {
    *allocated = 0;
    if (length <= VL_CODEPOINT_BUFFER) return buffer;
    auto *block = static_cast<uint32_t *>(AllocMemory(length * 4, 0));
    if (block != nullptr) *allocated = 1;
    return block;
}

}  // namespace

int32_t DecodeUtf8(const char *bytes, int32_t length, int32_t encoding, uint32_t *buffer, uint32_t **codes,
                   int32_t *count, int32_t *allocated) {
    *allocated = 0;
    if (encoding != 1 || length < 0 || length > (1 << 29)) return -1;
    const auto *b = reinterpret_cast<const uint8_t *>(bytes);
    // A first pass checks the form and counts the characters.
    int32_t n = 0;
    for (int32_t i = 0; i < length; n++) {
        const int32_t more = Continuations(b[i]);
        // Also refuses a sequence cut off by the end, before its bytes are read: with 2 bytes left
        // and a lead that wants 2 more, 2 > 1 fails.
        if (more < 0 || more > length - i - 1) return -1;
        for (int32_t k = 1; k <= more; k++) {
            if ((b[i + k] & 0xC0) != 0x80) return -1;
        }
        i += more + 1;
    }
    uint32_t *out = Room(n, buffer, allocated);
    if (out == nullptr) return -1;
    int32_t c = 0;
    for (int32_t i = 0; i < length; c++) {
        const int32_t more = Continuations(b[i]);
        // A lone byte keeps bit 6, which the mask for more = 0 would drop. For C3 A9, C3 & 1F is
        // 3, then 3 << 6 | 29 gives E9.
        uint32_t value = more == 0 ? b[i] : b[i] & (0x3Fu >> more);
        for (int32_t k = 1; k <= more; k++) value = value << 6 | (b[i + k] & 0x3Fu);
        out[c] = value;
        i += more + 1;
    }
    *codes = out;
    *count = n;
    return 0;
}

int32_t DecodeText(const char *bytes, int32_t length, int32_t encoding, vlCodePoints *out) {
    out->codes = nullptr;
    out->count = 0;
    out->allocated = 0;
    if (length <= 0) {
        out->codes = out->local;
        return 0;
    }
    if (encoding == 1 && DecodeUtf8(bytes, length, encoding, out->local, &out->codes, &out->count, &out->allocated) == 0)
        return 0;
    uint32_t *codes = Room(length, out->local, &out->allocated);
    if (codes == nullptr) return -1;
    // The cast keeps a signed char such as E9 from widening to FFFFFFE9.
    for (int32_t i = 0; i < length; i++) codes[i] = static_cast<uint8_t>(bytes[i]);
    out->codes = codes;
    out->count = length;
    return 0;
}

// Clearing the flag makes a second call do nothing more.
void FreeCodePoints(vlCodePoints *points) {
    if (points->allocated) FreeMemory(points->codes);
    points->codes = nullptr;
    points->allocated = 0;
}
