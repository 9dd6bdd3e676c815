// A font file from the input, read through our stream into FreeType: byte
// 0 picks the size (1-100) and the cache flag, byte 1 a scale; the face is
// measured, drawn, kerned, emboldened, slanted and rescaled.
#include "platform/linux/memory.h"
#include "text/fuzz/text_fuzz_support.h"
#include "text/truetype_face.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    FuzzEngines();
    const int32_t fontSize = data[0] % 100 + 1;
    const int32_t cache = data[0] >> 7;
    const double scale = 0.25 + (data[1] % 16) / 4.0;
    FuzzMemoryFile file(data + 2, size - 2, "fuzz.ttf");
    if (!file.ok()) return 0;
    auto *font = static_cast<vlFont *>(AllocMemory(sizeof(vlFont), 1));
    font->scaleX = font->scaleY = 1;
    if (!OpenTrueTypeFace(file.name(), fontSize, cache, font)) {
        FreeMemory(font);
        return 0;
    }
    ExerciseFont(font, 2u | 4u | 8u);
    SetFontScale(font, scale, 1.0 / scale);
    ExerciseFont(font, 16u | 2u);
    SetFontScale(font, 1, 1);
    FreeFontGlyphCache(font);
    CloseFontRecord(font);
    return 0;
}
