// The open font that every text output draws with, the font cache that
// shares one font between all users of the same name, size and engine, and
// the font objects of OpenFont. Main thread only.
#pragma once

#include <cstdint>

#include "runtime/core/object_registry.h"

struct vlBitMap;
struct vlMask;

// Kinds of vlFont::kind.
enum : int32_t { FONTKIND_BITMAP = 1, FONTKIND_COLOURBITMAP = 2, FONTKIND_NATIVE = 3, FONTKIND_TRUETYPE = 4 };

// Engines of the open calls (the FONTENGINE_ constants).
enum : int32_t { FONTENGINE_NATIVE = 0, FONTENGINE_INBUILT = 4 };

constexpr int32_t VL_FONT_NAME = 1024;

// One open font, allocated zero-filled.
struct vlFont {
    char name[VL_FONT_NAME];           // "topaz", the bitmap font's name, or family [+ " " + style]
    char requestedName[VL_FONT_NAME];  // what it was opened under
    int32_t requestedSize;
    int32_t height;                    // current pixel height (follows the y scale)
    int32_t baseline;                  // current baseline, pixels from the top of a line
    int32_t nominalHeight;             // at scale 1
    int32_t nominalBaseline;
    int32_t kind;                      // FONTKIND_...
    int32_t scalable;                  // 1 for TrueType
    int32_t canAntialias;              // 1 for TrueType
    int32_t native;                    // served by the native engine (never here)
    double scaleX, scaleY;             // 1.0 after opening
    void *engineData;                  // vlBitmapFont or vlTrueTypeFace
    vlBitMap *colourGlyphs;            // colour bitmap fonts: the glyph strip as a picture
    vlMask *colourGlyphMask;
    uint32_t *pendingPixels;           // the strip as ARGB words while no display exists
    int32_t pendingWidth, pendingHeight;
    void *vectorFont;                  // made on demand by the vector path code
};

// One font-cache entry (freed only at shutdown).
struct vlFontCacheEntry {
    vlFontCacheEntry *next;
    char name[VL_FONT_NAME];  // the mapped name, the key
    int32_t size;
    int32_t engine;
    int32_t cacheFlag;
    vlFont *font;
};

// A font object of OpenFont (type FONT, 43).
struct vlFontObject {
    vlObjectHeader header;
    vlFont *font;
};

extern vlFontCacheEntry *gFontCacheList;
extern vlObjectHeader *gFontObjectList;
// The built-in 8-pixel font "topaz", shared by everybody, and the default
// font (the same pointer).
extern vlFont *gTopazFont;
extern vlFont *gDefaultFont;
extern int32_t gFontEnginesStarted;
