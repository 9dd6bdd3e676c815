// Fuzzes message building with texts from outside: a plug-in's or script's
// message template, the error-argument string and number, and the code.
// Input: 2 bytes code offset, 4 bytes number, then template NUL argument.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/core/errors.h"
#include "runtime/core/runtime_tags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 6) return 0;
    int32_t code = VL_ERROR_BASE + int32_t((data[0] << 8 | data[1]) % 560) - 20;
    int32_t number;
    memcpy(&number, data + 2, 4);
    std::string rest(reinterpret_cast<const char *>(data + 6), size - 6);
    size_t split = rest.find('\0');
    std::string format = rest.substr(0, split);
    std::string argument = split == std::string::npos ? std::string() : rest.substr(split + 1);
    char buffer[300];
    FillMessageTemplate(format.c_str(), argument.c_str(), number, buffer, sizeof buffer);
    AddUserError(format.c_str());
    SetErrorArgString(argument.c_str());
    SetErrorArgNumber(number);
    ErrorMessageText(code, buffer, sizeof buffer);
    ErrorMessageText(VL_FIRST_USER_ERROR, buffer, sizeof buffer);
    ErrorMessageText(ERR_ERRORCALLED, buffer, 7);
    FreeRuntimeSupport();
    return 0;
}
