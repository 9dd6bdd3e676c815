// Names that scripts hand to the file layer: path helpers, linked-file
// lookup and memory-file names. Only registered memory opens; every other
// name is refused without reading anything.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/core/linked_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    std::string name(reinterpret_cast<const char *>(data), size);
    const char *text = name.c_str();

    const char *part = GetFilePart(text);
    bool inside = part >= text && part <= text + name.size();
    if (!inside && std::strlen(part) > 255)
        std::abort();
    std::string copy = name;
    char *end = FindPathEnd(&copy[0]);
    if (end < copy.data() || end > copy.data() + std::strlen(copy.c_str()))
        std::abort();
    char joined[64] = "base";
    AppendPathPart(joined, text, sizeof joined);
    if (std::memchr(joined, '\0', sizeof joined) == nullptr)
        std::abort();

    static vlLinkedFile files[2];
    std::strcpy(files[0].name, "Data\\Logo.png");
    std::strcpy(files[1].name, "::font:Sans");
    files[0].next = &files[1];
    files[0].offset = 10;
    files[0].size = 20;
    int32_t font = 0;
    MapLinkedFileNameIn(files, 5, "/applet.vla", text, 0, &font);
    MapLinkedFileNameIn(files, 5, "/applet.vla", text, 1, &font);

    // The input as a memory-file name: opens only for the registered block.
    static const char block[] = "registered block";
    RegisterMemoryFile(3, block, sizeof block - 1);
    std::string memoryName = ":::chunkS" + name;
    vlFileHandle *h = OpenFileHandle(memoryName.c_str(), FILEMODE_READ);
    if (h != nullptr) {
        if (h->memory != reinterpret_cast<const uint8_t *>(block) || h->size > static_cast<int64_t>(sizeof block - 1))
            std::abort();
        char buffer[32];
        ReadFileData(h, buffer, sizeof buffer);
        SeekFile(h, -5, SEEKMODE_END);
        GetFileChar(h);
        CloseFileHandle(h);
    }
    UnregisterMemoryFile(3);
    return 0;
}
