// The style words of font names and the FONTWEIGHT_ and FONTSLANT_ values
// they stand for: the font scan reads a face's weight and slant from its
// style words, the font requester names a chosen weight and slant with
// them. Read-only; any thread.
#pragma once

#include <cstdint>

struct vlFontStyleWord {
    const char *word;
    int32_t kind;   // 0 a weight, 1 a slant
    int32_t value;
};

constexpr int32_t VL_FONT_STYLE_WORDS = 30;
extern const vlFontStyleWord gFontStyleWords[VL_FONT_STYLE_WORDS];
