// The clipboard's text conversions over any bytes: UTF-8 from a peer never
// gives more Latin-1 bytes than it had, and Latin-1 survives the trip to
// UTF-8 and back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/x11/clipboard_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<uint8_t> latin1(size + 1);
    const size_t n = Utf8ToLatin1(data, size, latin1.data());
    if (n > size || latin1[n] != 0) abort();
    std::vector<uint8_t> utf8(2 * size + 1);
    const size_t m = Latin1ToUtf8(data, size, utf8.data());
    if (m > 2 * size || utf8[m] != 0) abort();
    std::vector<uint8_t> back(m + 1);
    const size_t k = Utf8ToLatin1(utf8.data(), m, back.data());
    if (k != size || memcmp(back.data(), data, size) != 0) abort();
    return 0;
}
