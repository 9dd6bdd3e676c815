// An Amiga bitmap font pair from the input: byte 0 the size asked for, a
// 16-bit length and that many bytes of contents file, the rest the font
// file (named "f/<any>" by the contents file). A font that loads has all
// 256 codes measured and drawn.
#include <cstring>

#include "platform/linux/memory.h"
#include "text/bitmap_font.h"
#include "text/fuzz/text_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    FuzzEngines();
    const int32_t want = data[0];
    const size_t contentsLength = static_cast<size_t>(data[1]) << 8 | data[2];
    if (contentsLength > size - 3) return 0;
    const std::string &dir = FuzzFolder();
    static const bool made = std::system(("mkdir -p '" + dir + "/f'").c_str()) == 0;
    (void)made;
    FuzzWrite(dir + "/f.font", data + 3, contentsLength);
    FuzzWrite(dir + "/f/8", data + 3 + contentsLength, size - 3 - contentsLength);
    auto *font = static_cast<vlFont *>(AllocMemory(sizeof(vlFont), 1));
    font->scaleX = font->scaleY = 1;
    if (LoadBitmapFont((dir + "/f").c_str(), want, font, nullptr)) {
        ExerciseFont(font, 0);
        ConvertPendingFontBitmaps();
        CloseFontRecord(font);
    } else {
        FreeMemory(font);
    }
    return 0;
}
