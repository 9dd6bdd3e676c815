// The Base64 reader of text-form functions over arbitrary text, and the
// writer's lines read back: what was encoded must come back unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "libs/dos/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<uint8_t> out(size / 4 * 3 + 3);
    std::vector<char> text(data, data + size);
    size_t length = 0;
    if (Base64Decode(text.data(), size, out.data(), &length) == 0 && length > size / 4 * 3 + 3) abort();
    // Round trip of the input's bytes.
    std::vector<char> lines(Base64LinesLength(size) + 1);
    Base64EncodeLines(data, size, lines.data());
    std::vector<uint8_t> back(lines.size() / 4 * 3 + 3);
    length = 0;
    if (Base64Decode(lines.data(), lines.size() - 1, back.data(), &length) != 0) abort();
    if (length != size || (size > 0 && std::memcmp(back.data(), data, size) != 0)) abort();
    return 0;
}
