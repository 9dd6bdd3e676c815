// The splitter of a user message's arguments over arbitrary texts: quotation
// marks are dropped, every blank outside quotes becomes one zero byte and
// one more argument, every other byte is copied in order.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "libs/event/event_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *text = reinterpret_cast<const char *>(data);
    std::vector<char> out(size + 1, '\x7f');
    int32_t argc = 0;
    const size_t n = SplitMessageArguments(text, size, out.data(), &argc);
    if (out[size] != '\x7f') std::abort();  // never writes past the input's length
    size_t quotes = 0, zeros = 0;
    for (size_t i = 0; i < size; i++) {
        quotes += text[i] == '"';
        zeros += text[i] == '\0';
    }
    if (n != size - quotes) std::abort();
    size_t outZeros = 0;
    for (size_t i = 0; i < n; i++) outZeros += out[i] == '\0';
    if (static_cast<size_t>(argc) != 1 + outZeros - zeros) std::abort();
    // Without the zero bytes and quotes, the bytes are the input's in order.
    size_t j = 0;
    for (size_t i = 0; i < size; i++) {
        if (text[i] == '"') continue;
        if (out[j] != text[i] && !(text[i] == ' ' && out[j] == '\0')) std::abort();
        j++;
    }
    return 0;
}
