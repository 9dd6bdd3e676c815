// CompareDates' reader over arbitrary texts: two dates separated by the
// first line feed; a leading "!" asks for dates only. A
// result is 0, 1 or 2 and swaps with the arguments; anything else is the
// invalid-date error.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/error_codes.h"
#include "libs/system/commands/system_dates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const int32_t dateOnly = size > 0 && data[0] == '!';
    const std::string text(reinterpret_cast<const char *>(data) + dateOnly, size - dateOnly);
    const size_t split = text.find('\n');
    const std::string a = text.substr(0, split);
    const std::string b = split == std::string::npos ? a : text.substr(split + 1);
    int32_t forward = -1, backward = -1;
    const int32_t e = CompareDateTexts(a.data(), a.size(), b.data(), b.size(), dateOnly, &forward);
    const int32_t f = CompareDateTexts(b.data(), b.size(), a.data(), a.size(), dateOnly, &backward);
    if (e != f) std::abort();
    if (e == ERR_INVALIDDATE) return 0;
    if (e != 0 || forward < 0 || forward > 2) std::abort();
    if (backward != (forward == 0 ? 0 : 3 - forward)) std::abort();
    int32_t self = -1;
    if (CompareDateTexts(a.data(), a.size(), a.data(), a.size(), dateOnly, &self) != 0 || self != 0) std::abort();
    return 0;
}
