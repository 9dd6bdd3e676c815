// The scan's readers over a file from the input: byte 0 picks the kind
// (".font", ".ttf", ".otf", ".ttc", ".dfont") and whether aliases are
// on; every font listed is then looked up by name, which copies a
// collection face into a temporary file that is deleted again.
#include <string>

#include "platform/linux/path_lock.h"
#include "text/font_scan.h"
#include "text/fuzz/text_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    FuzzEngines();
    static const char *const kNames[] = {"input.font", "input.ttf", "input.otf", "input.ttc", "input.dfont"};
    const std::string dir = FuzzFolder() + "/scan";
    static const bool made = std::system(("mkdir -p '" + dir + "'").c_str()) == 0;
    (void)made;
    for (const char *n : kNames) DeletePath((dir + "/" + n).c_str());
    const std::string path = dir + "/" + kNames[data[0] % 5];
    FuzzWrite(path, data + 1, size - 1);
    FreeScannedFonts();
    ScanFontDirectory(dir.c_str(), (data[0] >> 4) & 1);
    int32_t offset = 0, length = 0, temporary = 0;
    for (vlScannedFont *n = gScannedFontList; n != nullptr; n = n->next) {
        const char *found = FindFontFile(n->fullName, -1, -1, 0, &offset, &length, &temporary);
        if (found != nullptr && temporary) DeletePath(found);
        FindFontFile(n->family, n->weight, n->slant, 1, &offset, &length, &temporary);
    }
    FreeScannedFonts();
    return 0;
}
