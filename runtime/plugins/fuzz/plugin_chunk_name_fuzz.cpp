// HostSplitChunkName on arbitrary names: the first byte is the buffer size.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/plugins/plugin_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // One byte gives sizes from 0 to 255, so the empty buffer is tried as well.
    const int32_t bufferSize = data[0];
    std::string name(reinterpret_cast<const char *>(data + 1), size - 1);
    // The function sees a C string, so the name ends at its first NUL.
    name = name.substr(0, name.find('\0'));
    std::vector<char> buffer(static_cast<size_t>(bufferSize) + 1, 'x');
    int64_t offset = 0, length = 0;
    const int32_t copied = HostSplitChunkName(name.c_str(), buffer.data(), bufferSize, &offset, &length);
    // A reported copy must leave room for the terminator: with size 5, at most four characters.
    if (copied && std::string(buffer.data()).size() >= static_cast<size_t>(bufferSize))
        __builtin_trap();
    return 0;
}
