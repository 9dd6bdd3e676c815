// Fuzz target: the GTK requesters' '|' splitters (button labels and file
// patterns), the bounded copy of a string answer and the font size of a
// font name, over any text. Each part must lie inside the text, patterns
// and copies inside their buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/linux/requester_parts.h"

namespace {

struct Span {
    const char *begin, *end;
    int32_t parts;
};

void CheckPart(const char *part, size_t length, int32_t index, int32_t last, void *data) {
    Span *span = static_cast<Span *>(data);
    if (part < span->begin || part + length > span->end || index != span->parts) abort();
    if (!last && part[length] != '|') abort();
    span->parts++;
    char pattern[64];
    if (MakeFilterPattern(part, length, pattern, sizeof pattern) && strlen(pattern) >= sizeof pattern) abort();
    LabelResponse(index, index + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    int32_t maxLength = static_cast<int8_t>(data[0]) * 9;  // -1152..1143
    std::vector<char> text(data + 1, data + size);
    text.push_back('\0');
    Span span{text.data(), text.data() + strlen(text.data()), 0};
    int32_t count = SplitPipeParts(text.data(), CheckPart, &span);
    if (count != span.parts) abort();
    std::vector<char> buffer(static_cast<size_t>(StringRequesterLimit(maxLength)) + 1);
    size_t copied = CopyRequesterText(buffer.data(), maxLength, text.data(), data[0] & 1);
    if (copied >= buffer.size() || buffer[copied] != '\0') abort();
    FontSizeFromName(text.data());
    return 0;
}
