// SendMessage's text over arbitrary commands and arguments: its length is
// computed before it is written, nothing is written past it, and the text
// is the command followed by each argument as ' "argument"'.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "libs/event/event_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Pieces separated by byte 0x01: the command, then the arguments.
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < size; i++) {
        if (data[i] == 1) pieces.emplace_back();
        else pieces.back().push_back(static_cast<char>(data[i]));
    }
    std::vector<const char *> arguments;
    std::vector<size_t> lengths;
    for (size_t i = 1; i < pieces.size(); i++) {
        arguments.push_back(pieces[i].data());
        lengths.push_back(pieces[i].size());
    }
    const int32_t count = static_cast<int32_t>(arguments.size());
    const size_t n = BuildPortMessage(pieces[0].data(), pieces[0].size(), arguments.data(), lengths.data(), count,
                                      nullptr);
    std::string expected = pieces[0];
    for (size_t i = 1; i < pieces.size(); i++) expected += " \"" + pieces[i] + "\"";
    if (n != expected.size()) std::abort();
    std::vector<char> out(n + 2, '\x7f');
    BuildPortMessage(pieces[0].data(), pieces[0].size(), arguments.data(), lengths.data(), count, out.data());
    if (std::memcmp(out.data(), expected.data(), n) != 0 || out[n] != '\0' || out[n + 1] != '\x7f') std::abort();
    return 0;
}
