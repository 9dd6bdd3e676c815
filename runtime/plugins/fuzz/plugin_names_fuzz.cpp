// The skip list and requirement matching on arbitrary names: the input is
// split at its first 0x01 byte into a skip list (NULs separate its names; a
// terminating empty name is added) and a file name; a requirement is the
// skip list's first name.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/plugins/plugin_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    const size_t split = input.find('\x01');
    std::string list = input.substr(0, split);
    const std::string file = split == std::string::npos ? std::string() : input.substr(split + 1);
    list.append(2, '\0');
    const std::string name = file.substr(0, file.find('\0'));
    SkipListNames(list.c_str(), name.c_str());
    RequirementNamesFile(list.c_str(), name.c_str());
    RequirementNamesModule(list.c_str(), name.c_str());
    HasPluginExtension(name.c_str());
    PluginStemLength(list.c_str());
    return 0;
}
