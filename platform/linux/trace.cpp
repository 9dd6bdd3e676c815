/*
 * Checks the tag against the comma-separated items of VL_TRACE on every call, and formats the text
 * only after a match.
 */
#include "platform/linux/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const std::string &TraceSetting() {
    // Read once: getenv is not safe against a concurrent setenv.
    static const std::string setting = [] {
        const char *value = getenv("VL_TRACE");
        return std::string(value ? value : "");
    }();
    return setting;
}

}  // namespace

bool TraceEnabled(const char *tag) {
    const std::string &setting = TraceSetting();
    if (setting.empty()) return false;
    size_t tagLength = strlen(tag);
    size_t start = 0;
    // With "x11,audio" the items start at 0 and 4; the next start, 10, exceeds the length 9 and
    // ends the loop. Items are compared exactly, so a space after a comma prevents a match.
    while (start <= setting.size()) {
        size_t end = setting.find(',', start);
        if (end == std::string::npos) end = setting.size();
        std::string item = setting.substr(start, end - start);
        if (item == "all" || (item.size() == tagLength && item == tag)) return true;
        start = end + 1;
    }
    return false;
}

void TracePrintf(const char *tag, const char *format, ...) {
    if (!TraceEnabled(tag)) return;
    // Longer text is cut to 1023 bytes.
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    fprintf(stderr, "[%s] %s\n", tag, line);
}
