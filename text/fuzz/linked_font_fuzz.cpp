// A font linked into an applet: the input is the chunk, header first;
// byte 0 of the input picks the engine the open asks for. A font that
// opens is measured and drawn.
#include "text/fuzz/text_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    FuzzEngines();
    FuzzMemoryFile file(data + 1, size - 1, "linked.ttf");
    if (!file.ok()) return 0;
    vlFont *font = nullptr;
    const int32_t engine = (data[0] & 1) ? FONTENGINE_INBUILT : FONTENGINE_NATIVE;
    if (OpenFontRecord(file.name(), 12 + data[0] % 20, engine, data[0] >> 7, 1, &font) == 0) {
        ExerciseFont(font, 0);
        CloseFontRecord(font);
    }
    return 0;
}
