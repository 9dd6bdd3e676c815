// The bitmap font engine: Amiga bitmap fonts (a ".font" contents file
// listing the sizes, one font file per size with the glyph strip, the
// location table and optional spacing and kerning tables; colour fonts
// with planar glyphs and a colour table) and the built-in font "topaz".
// One byte is one character; the text encoding does not apply. Every
// size, count and offset of a font file is checked against the file
// before anything is read or allocated. Main thread only.
#pragma once

#include <cstdint>

#include "text/font_ops.h"

struct vlMask;

// Engine data of a vlFont of kind 1 or 2.
struct vlBitmapFont {
    int32_t ySize;        // glyph rows
    int32_t style;        // bit 0x40: colour font
    int32_t flags;        // bit 0x20: proportional
    int32_t xSize;        // advance without a spacing table
    int32_t baseline;
    int32_t boldSmear;    // kept, not used
    int32_t accessors;    // kept, not used
    int32_t lowest;       // first code with a glyph
    int32_t highest;      // last code with a glyph
    uint8_t *strip;       // ySize rows of modulo bytes
    int32_t modulo;
    uint32_t *locations;  // bit offset << 16 | width, glyphCount entries
    int16_t *spacing;     // advance per glyph, or NULL
    int16_t *kerning;     // pen offset before the glyph, or NULL
    int32_t glyphCount;   // highest - lowest + 2: the last serves codes outside
    vlMask *glyphTemplate;  // borrowed mask over the strip (kind 1)
};

// Font files and contents files this engine reads.
constexpr int32_t VL_FONTCONTENTS_ID = 0x0F00;
constexpr int32_t VL_FONTCONTENTS_COLOUR_ID = 0x0F02;
constexpr int32_t VL_FONTCONTENTS_OUTLINE_ID = 0x0F03;  // listed by the scan, never loaded
constexpr int32_t VL_DISKFONT_ID = 0x0F80;

// The built-in font: 0 with *out, or ERR_MEM.
int32_t BuildTopazFont(vlFont **out);
// Frees the built-in font (its template, engine data and record).
void FreeTopazFont(vlFont *font);

// The contents file of the name (".font" appended unless present) in the
// extra font folders, the current directory, "Fonts", "FONTS" and "fonts":
// 1 with its path in `path` (1024 bytes), else 0.
int32_t FindBitmapFontFile(const char *name, char *path);
// Loads the entry of that size into the font: 1, or 0 with nothing left
// allocated. `displayName` NULL: the name derived from the path.
int32_t LoadBitmapFont(const char *path, int32_t size, vlFont *font, const char *displayName);
// The same for a contents file linked into the applet behind a header of
// `skip` bytes.
int32_t LoadLinkedBitmapFont(const char *path, int64_t skip, int32_t size, vlFont *font);

int32_t MeasureBitmapText(const vlFont *font, const uint8_t *bytes, int32_t length, vlTextExtent *out);
int32_t RenderBitmapText(const vlFont *font, const vlGlyphTarget *target, int32_t x, int32_t y,
                         const uint8_t *bytes, int32_t length, const vlClipBox *clip, int64_t colour);
// Frees the engine data, the colour pictures and the pending pixels.
void FreeBitmapFont(vlFont *font);
