// Fuzz target: every console dialogue over arbitrary input. The first byte
// picks the dialogue, the rest is what standard input would hold. Each must
// end (the input's end cancels), never overrun its buffers and leak nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/linux/memory.h"
#include "platform/linux/requester.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    FILE *in = size > 1 ? fmemopen(const_cast<uint8_t *>(data + 1), size - 1, "r") : fopen("/dev/null", "r");
    FILE *out = fopen("/dev/null", "w");
    if (!in || !out) {
        if (in) fclose(in);
        if (out) fclose(out);
        return 0;
    }
    switch (data[0] % 7) {
        case 0:
            ConsoleMessageBox(in, out, "Choose", "Yes|No|Cancel");
            break;
        case 1: {
            char buffer[1024];
            ConsoleStringRequester(in, out, "Text", buffer, data[0] & 8 ? 3 : 0, data[0] & 16 ? 5 : 0);
            break;
        }
        case 2:
            ConsoleListChoice(in, out, "List", "one\0two\0three\0");
            break;
        case 3: {
            vlFontRequestResult font{};
            ConsoleFontRequester(in, out, &font);
            break;
        }
        case 4:
            ConsoleColorRequester(in, out);
            break;
        case 5: {
            // Open mode only: nothing is written, paths are only looked up.
            vlFileRequestResult result{};
            if (ConsoleFileRequester(in, out, "File", FILEREQ_OPEN, &result) == 1) {
                FreeMemory(result.directory);
                FreeMemory(result.files);
            }
            break;
        }
        case 6: {
            char *path = nullptr;
            if (ConsolePathRequester(in, out, "Path", FILEREQ_OPEN, &path) == 1) FreeMemory(path);
            break;
        }
    }
    fclose(in);
    fclose(out);
    return 0;
}
