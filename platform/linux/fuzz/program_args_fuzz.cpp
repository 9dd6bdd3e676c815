// Argument text of Run and Execute, split into an argument vector and a
// redirection: any text gives a bounded vector or an error, never more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/process.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    vlProgramArgs args;
    if (SplitProgramArgs("program", text.c_str(), &args) != 0)
        return 0;
    if (args.count < 1 || args.count > VL_MAX_PROGRAM_ARGS - 1 || args.argv[args.count] != nullptr)
        std::abort();
    if (std::strlen(args.redirect) > static_cast<size_t>(VL_MAX_REDIRECT_NAME))
        std::abort();
    for (int32_t i = 1; i < args.count; i++) {
        if (std::strlen(args.argv[i]) > text.size())
            std::abort();
    }
    FreeProgramArgs(&args);
    return 0;
}
