// The format tables and constants of saver plug-ins.
#include <cstdio>
#include <cstring>

#include "platform/linux/memory.h"
#include "runtime/plugins/plugin_manager.h"
#include "runtime/vm/vm_aux.h"

namespace {

// One call of the enumerator on a zeroed record.
vlPluginSaverFormat NextFormat(vlPluginSaverEnumerator enumerator)
{
    vlPluginSaverFormat format{};
    enumerator(&format);
    return format;
}

void *AllocateZeroed(uint64_t bytes)
{
    return bytes <= INT32_MAX ? AllocMemory(static_cast<int32_t>(bytes), 1) : nullptr;
}

}  // namespace

vlErrorCode RegisterSaverFormats(vlVmState *state, const char *prefix, vlPluginSaverEnumerator enumerator,
                                 vlPluginSaverFormat **table, uint32_t continueBit)
{
    *table = nullptr;
    if (enumerator == nullptr)
        return 0;
    // First pass: the number of formats and the bytes of their constant
    // names. An enumerator that never drops the continue bit ends here.
    const size_t prefixLength = std::strlen(prefix);
    int32_t count = 0;
    uint64_t nameBytes = 0;
    vlPluginSaverFormat format;
    do {
        if (count == VL_MAX_SAVER_FORMATS)
            return ERR_MEM;
        format = NextFormat(enumerator);
        count++;
        nameBytes += prefixLength + (format.name != nullptr ? std::strlen(format.name) : 0) + 1;
    } while ((format.flags & continueBit) != 0);

    void *formats = AllocateZeroed((uint64_t(count) + 2) * sizeof(vlPluginSaverFormat));
    void *rows = AllocateZeroed((uint64_t(count) + 2) * sizeof(vlVmConstant));
    void *names = AllocateZeroed(nameBytes);
    if (formats == nullptr || rows == nullptr || names == nullptr) {
        FreeMemory(formats);
        FreeMemory(rows);
        FreeMemory(names);
        return ERR_MEM;
    }
    auto *records = static_cast<vlPluginSaverFormat *>(formats);
    auto *constants = static_cast<vlVmConstant *>(rows);
    // Second pass: no more formats and name bytes than the first counted;
    // rows left zero end the constants.
    char *cursor = static_cast<char *>(names);
    size_t room = static_cast<size_t>(nameBytes);
    for (int32_t i = 0; i < count && room > 0; i++) {
        format = NextFormat(enumerator);
        records[i] = format;
        const int written =
            std::snprintf(cursor, room, "%s%s", prefix, format.name != nullptr ? format.name : "");
        const size_t used = written < 0 ? 0 : (static_cast<size_t>(written) < room ? written : room - 1);
        constants[i] = {cursor, nullptr, static_cast<double>(format.formatId)};
        cursor += used + 1;
        room -= used + 1;
        if ((format.flags & continueBit) == 0)
            break;
    }
    RegisterConstants(state, constants, 0);
    FreeMemory(rows);
    FreeMemory(names);
    *table = records;
    return 0;
}
