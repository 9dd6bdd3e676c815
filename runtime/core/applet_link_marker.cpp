/*
 * Reads the offset of an appended applet from the marker inside the running program, and finds the
 * same kind of marker in the bytes of a program file. LinkMarkerOffset decodes the copy that
 * CopyLinkMarker makes, so the volatile read stays in one place. FindLinkMarker looks only at the
 * caller's buffer and compares it with the text and signature arrays, which must stay byte for
 * byte equal to those parts of gLinkMarker.
 */
#include "runtime/core/applet_link_marker.h"

#include <cstring>

const uint8_t kLinkMarkerText[30] = {'O', 'r', 'v', 'a', 's', 't', 'o', ' ', 'P', 'e',
                                     'l', 'l', 'v', 'a', 'n', 'e', ' ', 'E', 'n', 't',
                                     'e', 'r', 't', 'a', 'i', 'n', 'm', 'e', 'n', 't'};
const uint8_t kLinkMarkerSignature[9] = {0xC0, 0xDE, 0xCA, 0xFE, 0xC0, 0xCA, 0xC0, 0x1A, 0x00};

namespace {

// The program's own marker. "used" keeps it in the file even when nothing
// seems to read it; the offset bytes are patched in the built binary.
__attribute__((used)) const uint8_t gLinkMarker[VL_LINK_MARKER_SIZE] = {
    'O', 'r', 'v', 'a', 's', 't', 'o', ' ', 'P', 'e', 'l', 'l', 'v', 'a', 'n',
    'e', ' ', 'E', 'n', 't', 'e', 'r', 't', 'a', 'i', 'n', 'm', 'e', 'n', 't',
    0x00, 0x00,
    0xDE, 0xAD, 0xC0, 0xDE,
    0xC0, 0xDE, 0xCA, 0xFE, 0xC0, 0xCA, 0xC0, 0x1A, 0x00};

}  // namespace

void CopyLinkMarker(uint8_t out[VL_LINK_MARKER_SIZE])
{
    const volatile uint8_t *marker = gLinkMarker;
    for (size_t i = 0; i < VL_LINK_MARKER_SIZE; i++)
        out[i] = marker[i];
}

uint32_t LinkMarkerOffset()
{
    uint8_t m[VL_LINK_MARKER_SIZE];
    CopyLinkMarker(m);
    const uint8_t *p = m + VL_LINK_MARKER_OFFSET_AT;
    // Bytes DE AD C0 DE give 0xDEADC0DE, which is VL_LINK_MARKER_NONE.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

int64_t FindLinkMarker(const uint8_t *data, size_t size)
{
    if (data == nullptr || size < VL_LINK_MARKER_SIZE)
        return -1;
    for (size_t at = 0; at + VL_LINK_MARKER_SIZE <= size; at++) {
        const uint8_t *p = static_cast<const uint8_t *>(std::memchr(data + at, 'O', size - at));
        if (p == nullptr)
            return -1;
        at = static_cast<size_t>(p - data);
        if (at + VL_LINK_MARKER_SIZE > size)
            return -1;
        // The four offset bytes at 32 to 35 are not compared, so a marker matches both before and
        // after patching.
        if (std::memcmp(p, kLinkMarkerText, sizeof kLinkMarkerText) == 0 && p[30] == 0 && p[31] == 0 &&
            std::memcmp(p + 36, kLinkMarkerSignature, sizeof kLinkMarkerSignature) == 0)
            return static_cast<int64_t>(at);
    }
    return -1;
}
