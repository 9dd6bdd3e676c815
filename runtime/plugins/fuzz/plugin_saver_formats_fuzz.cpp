// RegisterSaverFormats with an enumerator that the input drives: each call
// takes 4 bytes of flags, 4 of format id and a name up to the next NUL;
// past the end every record keeps the continue bit (an enumerator that never
// stops). The second pass reads the input again from its fourth byte, so
// it reports other formats and names than the first counted.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/memory.h"
#include "runtime/plugins/plugin_manager.h"
#include "runtime/vm/vm_state.h"

namespace {

const uint8_t *sData = nullptr;
size_t sSize = 0, sAt = 0;
uint32_t sContinue = 0;
bool sSecondPass = false;
std::vector<std::string> sNames;

uint32_t Word()
{
    uint32_t w = 0;
    for (int i = 0; i < 4; i++)
        w |= static_cast<uint32_t>(sAt < sSize ? sData[sAt++] : 0xFF) << (8 * i);
    return w;
}

void Enumerate(vlPluginSaverFormat *format)
{
    format->flags = Word();
    format->formatId = Word();
    std::string name;
    while (sAt < sSize && sData[sAt] != 0)
        name += static_cast<char>(sData[sAt++]);
    if (sAt < sSize)
        sAt++;
    sNames.push_back(name);
    format->name = sNames.back().empty() ? nullptr : sNames.back().c_str();
    if ((format->flags & sContinue) == 0 && !sSecondPass) {
        sSecondPass = true;
        sAt = sSize > 3 ? 3 : 0;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static vlVmState *state = VmOpen();
    sData = data;
    sSize = size;
    sAt = 0;
    sSecondPass = false;
    sNames.clear();
    sNames.reserve(2 * VL_MAX_SAVER_FORMATS + 4);
    vlPluginSaverFormat *table = nullptr;
    sContinue = size > 0 ? 1u << (data[0] % 32) : 8u;
    if (RegisterSaverFormats(state, "imgfmt_", Enumerate, &table, sContinue) == 0 && table == nullptr)
        __builtin_trap();
    FreeMemory(table);
    // The constants stay in the machine: start over now and then.
    static int runs = 0;
    if (++runs % 256 == 0) {
        VmClose(state);
        state = VmOpen();
    }
    return 0;
}
