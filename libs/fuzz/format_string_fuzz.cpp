// FormatStr's formatter over arbitrary formats with a fixed set of
// arguments. Each conversion may add at most one item area, or the whole of
// a long string; errors are ERR_WRONGUSAGE only.
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "libs/string/format_string.h"

namespace {

const double kNumbers[] = {0, -1, 3.75, 4294967295.0, -2147483648.0, 1e308, -1e-300, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), 65};
const std::string kStrings[] = {"", "text", std::string("zero\0byte", 9), std::string(150, 'L'), "\"quoted\\\n"};

double Number(void *, int32_t index) { return kNumbers[index % 10]; }
int32_t Integer(void *, int32_t index) { return static_cast<int32_t>(index * 2654435761u); }
const char *String(void *, int32_t index, size_t *length) {
    const std::string &s = kStrings[index % 5];
    *length = s.size();
    return s.c_str();
}

vlErrorCode Count(void *context, const char *, size_t length) {
    *static_cast<size_t *>(context) += length;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vlFormatArgs args{nullptr, Number, Integer, String};
    size_t produced = 0;
    vlFormatSink sink{&produced, Count};
    const vlErrorCode e = FormatString(reinterpret_cast<const char *>(data), size, &args, &sink);
    if (e != 0 && e != ERR_WRONGUSAGE) std::abort();
    // Each input byte yields at most one item area (a "%q" of the longest
    // string doubles it at most, plus its quotes).
    if (produced > size * (VL_FORMAT_ITEM_SIZE + 2 * 150 + 2)) std::abort();
    return 0;
}
