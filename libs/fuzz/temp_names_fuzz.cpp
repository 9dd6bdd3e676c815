// Extensions of linked names and temporary names with them, over arbitrary
// text. Input: the linked name, a zero byte, the temporary name. The
// extension lies inside the linked file's own name, begins with "." and
// ends the new name, whose directory part is the temporary name's.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libs/dos/temp_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const uint8_t *zero = static_cast<const uint8_t *>(std::memchr(data, 0, size));
    const size_t split = zero != nullptr ? static_cast<size_t>(zero - data) : size;
    const std::string linked(reinterpret_cast<const char *>(data), split);
    const std::string temp = split < size ? std::string(reinterpret_cast<const char *>(data + split + 1), size - split - 1) : "";
    const char *ext = nullptr;
    size_t length = 0;
    const bool found = LinkedExtension(linked.c_str(), &ext, &length);
    if (found && (length < 2 || ext[0] != '.' || ext < linked.c_str() || ext + length > linked.c_str() + linked.size()))
        abort();
    if (std::memchr(temp.data(), 0, temp.size()) != nullptr) return 0;
    char out[300];
    if (!WithExtension(temp.c_str(), ext, length, out, sizeof out)) return 0;
    const size_t n = std::strlen(out);
    if (n < length || std::memcmp(out + n - length, ext, length) != 0) abort();
    const char *slash = std::strrchr(temp.c_str(), '/');
    if (slash != nullptr && std::strncmp(out, temp.c_str(), static_cast<size_t>(slash - temp.c_str()) + 1) != 0) abort();
    return 0;
}
