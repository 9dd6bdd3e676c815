// The text state that every text output starts from (current font, colour,
// style flags and the parameters of shadow and edge), the measured extent
// of a piece of text, the default encoding and the extra font folders.
// Main thread only.
#pragma once

#include <cstdint>

struct vlFont;

// Style flags of vlTextState::flags.
enum : uint32_t {
    TEXTSTYLE_NORMAL = 1,  // set alone: plain
    TEXTSTYLE_BOLD = 2,
    TEXTSTYLE_ITALIC = 4,
    TEXTSTYLE_UNDERLINED = 8,
    TEXTSTYLE_ANTIALIAS = 16,
    TEXTSTYLE_SHADOW = 32,
    TEXTSTYLE_EDGE = 64
};

// Text encodings.
enum : int32_t { ENCODING_ISO8859_1 = 0, ENCODING_UTF8 = 1 };

struct vlTextState {
    uint32_t flags;          // TEXTSTYLE_...
    uint32_t colour;         // 0xTTRRGGBB: TT transparency (0 opaque, 255 invisible)
    uint32_t shadowColour;   // 0xTTRRGGBB
    uint32_t edgeColour;     // 0xTTRRGGBB
    int32_t shadowDistance;  // 1..64
    uint32_t shadowDirection;  // 0 north .. 7 north-west, clockwise
    int32_t edgeSize;        // 1..64
    vlFont *font;            // the font text output uses
};

// What measuring one piece of text in one style gives. The ink box is
// relative to the pen start and the baseline; the overhangs are those of
// shadow and edge (top and left 0 or negative, bottom and right 0 or
// positive).
struct vlTextExtent {
    int32_t advance;
    int32_t height;
    int32_t minX, minY, maxX, maxY;
    int32_t styledWidth;  // the larger of advance and maxX + 1
    int32_t top, bottom, left, right;
};

// One extra font folder (AddFontPath), in the order added.
struct vlFontPath {
    vlFontPath *next;
    char *path;  // points at text
    char text[1024];
};

extern vlTextState gTextState;
extern int32_t gTextEncoding;       // ENCODING_...; initially ISO-8859-1
extern vlFontPath *gFontPathList;

// The registration defaults of the text state (the font stays as it is).
void ResetTextStateDefaults(vlTextState *state);
// Brings distance and edge size into 1..64 and the direction into 0..7
// (any other direction, negative ones too, becomes 3), in place.
void ClampTextStyle(vlTextState *state);
// What the layer and graphics code read of the text state.
vlTextState *GetTextState();
vlFont *GetCurrentFont();

// Measures the text in the style (font, flags, shadow and edge): 0 or the
// font's error. Bold without anti-aliasing widens the ink by one pixel,
// italic by the slant; shadow and edge give the overhangs.
int32_t MeasureStyledText(const char *text, int32_t length, int32_t encoding, const vlTextState *style,
                          vlTextExtent *out);

// Frees every font folder node.
void FreeFontPaths();
