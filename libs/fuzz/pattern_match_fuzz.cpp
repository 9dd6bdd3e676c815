// The pattern matcher over arbitrary patterns, subjects and replacements.
// Input: one byte giving the pattern length, the pattern, then the subject;
// the last quarter of the subject also serves as replacement text. Every
// match must lie inside the subject and every error must be a matcher error.
// A step budget ends runaway backtracking (the command itself has none).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "libs/string/pattern_match.h"

namespace {

constexpr int64_t kStepBudget = 200000;

bool IsMatcherError(vlErrorCode e) {
    switch (e) {
        case 0:
        case ERR_MALFORMPAT1:
        case ERR_MALFORMPAT2:
        case ERR_UNBALANCEDPAT:
        case ERR_TOOMANYCAPTURES:
        case ERR_MISSINGOPBRACK:
        case ERR_INVCAPIDX:
        case ERR_INVPATCAP:
        case ERR_UNFINISHEDCAPTURE:
        case ERR_STACK:
            return true;
        default:
            return false;
    }
}

vlErrorCode Count(void *context, const char *, size_t length) {
    *static_cast<size_t *>(context) += length;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const size_t patternLength = data[0] < size - 1 ? data[0] : size - 1;
    // The pattern is a C string: it ends at its first zero byte.
    const std::string pattern = std::string(reinterpret_cast<const char *>(data + 1), patternLength).c_str();
    const std::string subject(reinterpret_cast<const char *>(data + 1 + patternLength), size - 1 - patternLength);

    vlMatchState ms;
    InitMatchState(&ms, nullptr, subject.data(), subject.size());
    ms.stepBudget = kStepBudget;
    int64_t position = 0;
    const char *start = nullptr, *end = nullptr;
    for (int round = 0; round < 64 && PatternFindNextMatch(&ms, pattern.c_str(), &position, &start, &end); round++) {
        if (start < ms.subjectStart || end < start || end > ms.subjectEnd) std::abort();
        for (int32_t i = 0; i < CaptureCount(&ms); i++) {
            const char *bytes = nullptr;
            size_t length = 0;
            int32_t isPosition = 0;
            int64_t pos = 0;
            const vlErrorCode e = GetMatchCapture(&ms, i, start, end, &bytes, &length, &isPosition, &pos);
            if (!IsMatcherError(e)) std::abort();
            if (e == 0 && !isPosition && (bytes < ms.subjectStart || bytes + length > ms.subjectEnd)) std::abort();
            if (e == 0 && isPosition && (pos < 1 || pos > static_cast<int64_t>(subject.size()) + 1)) std::abort();
        }
    }
    if (!IsMatcherError(ms.error)) std::abort();

    const std::string replacement = subject.substr(subject.size() - subject.size() / 4);
    InitMatchState(&ms, nullptr, subject.data(), subject.size());
    ms.stepBudget = kStepBudget;
    size_t produced = 0;
    vlReplaceSink sink{&produced, Count, nullptr};
    int64_t count = 0;
    const int64_t max = static_cast<int64_t>(subject.size()) + 1;
    const vlErrorCode e =
        PatternReplace(&ms, pattern.c_str(), replacement.data(), replacement.size(), max, &sink, &count);
    if (!IsMatcherError(e) || count < 0 || count > max) std::abort();
    return 0;
}
