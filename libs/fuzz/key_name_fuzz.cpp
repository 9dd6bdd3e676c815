// Key names to key codes over arbitrary names, against the key-name table
// read directly: a one-character name is its own code when it is a graphic
// Latin-1 character; a longer one is a row's name without regard to case.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/latin1.h"
#include "libs/event/key_names.h"

namespace {

bool SameName(const std::string &a, const char *b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (gLatin1UpperMap[static_cast<unsigned char>(a[i])] != gLatin1UpperMap[static_cast<unsigned char>(b[i])])
            return false;
    return true;
}

int32_t Expected(const std::string &name, int32_t lastRow) {
    if (name.size() == 1) {
        const unsigned char c = static_cast<unsigned char>(name[0]);
        return (c >= 0x21 && c <= 0x7e) || c >= 0xa1 ? c : 0;
    }
    for (int32_t i = KEYROW_FIRST_KEY; i <= lastRow; i++)
        if (SameName(name, kKeyNames[i].name)) return kKeyNames[i].code;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const int32_t lastRow = (data[0] & 1) ? KEYROW_LAST : KEYROW_LAST_KEY;
    const std::string name(reinterpret_cast<const char *>(data + 1), size - 1);
    const int32_t code = KeyCodeOfName(name.c_str(), name.size(), lastRow);
    // A name with a zero byte inside is not the name of any key.
    const int32_t expected = name.find('\0') != std::string::npos && name.size() > 1 ? 0 : Expected(name, lastRow);
    if (code != expected) std::abort();
    if (code > 0 && code >= 256) {
        char text[32];
        EventKeyText(code, text);
        if (text[0] == '\0') std::abort();
    }
    return 0;
}
