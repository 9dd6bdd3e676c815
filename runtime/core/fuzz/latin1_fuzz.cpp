// Latin-1 text utilities over arbitrary bytes: the UTF-8 form must be valid
// UTF-8 that decodes back to the input, and the case-blind comparison must
// agree with itself both ways round.
#include "base/latin1.h"

#include "platform/linux/memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.c_str(); // stop at the first NUL, as C strings do

    char *utf8 = Latin1ToUtf8(text.c_str());
    if (!utf8)
        return 0;
    std::string back;
    for (const unsigned char *p = reinterpret_cast<unsigned char *>(utf8); *p;) {
        if (*p < 0x80) {
            back.push_back(static_cast<char>(*p++));
        } else {
            if ((p[0] & 0xE0) != 0xC0 || (p[1] & 0xC0) != 0x80)
                std::abort();
            back.push_back(static_cast<char>(((p[0] & 0x1F) << 6) | (p[1] & 0x3F)));
            p += 2;
        }
    }
    if (back != text)
        std::abort();
    FreeMemory(utf8);

    size_t half = text.size() / 2;
    std::string a = text.substr(0, half), b = text.substr(half);
    int32_t ab = CompareNoCase(a.c_str(), b.c_str());
    int32_t ba = CompareNoCase(b.c_str(), a.c_str());
    if ((ab > 0) != (ba < 0) || (ab == 0) != (ba == 0))
        std::abort();
    if (CompareNoCaseN(a.c_str(), b.c_str(), 1 << 30) != ab)
        std::abort();

    std::string lower = text;
    LowerCaseInPlace(&lower[0]);
    if (CompareNoCase(lower.c_str(), text.c_str()) != 0)
        std::abort();
    return 0;
}
