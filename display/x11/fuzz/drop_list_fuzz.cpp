// The file list of a drop from a peer's "text/uri-list" bytes: the list
// stays inside its block, its names are never longer than the input and it
// always ends with an empty name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "display/x11/selection_data.h"
#include "platform/linux/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    char *list = BuildDropList(data, size);
    if (!list) abort();
    size_t at = 0;
    // Each name and its 0 byte lie inside the n + 2 bytes, the closing empty
    // name too.
    while (list[at] != 0) {
        at += strnlen(list + at, size + 2 - at) + 1;
        if (at >= size + 2) abort();
    }
    FreeMemory(list);
    return 0;
}
