// The TrueType engine: faces of TrueType and OpenType files (also inside
// ".ttc" collections and ".dfont" files, and the built-in faces) opened
// through FreeType over the player's file layer, sized so that the tallest
// and deepest Latin-1 glyphs fit the requested size, with two 256-slot
// glyph caches, measuring and drawing in ISO-8859-1 or UTF-8 with kerning,
// synthetic bold and oblique, and a scale for scaled text. Main thread only.
#pragma once

#include <cstdint>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include "text/font_ops.h"

struct vlFileHandle;
struct vlAlphaChannel;
struct vlMask;

struct vlCachedGlyph {
    FT_Glyph glyph;     // a bitmap glyph, NULL while the slot is empty
    FT_Pos advance;     // horizontal advance, 26.6
    int64_t advanceEm;  // the advance relative to the em, 16.16
};

// Value of a kerning slot not looked up yet.
constexpr int32_t VL_KERNING_UNKNOWN = INT32_MIN;

// Engine data of a vlFont of kind 4 (allocated zero-filled).
struct vlTrueTypeFace {
    FT_StreamRec stream;     // file sources: size, descriptor, ReadFaceStream
    vlFileHandle *source;    // the file the face is read from
    int64_t base;            // where the face starts in it
    int64_t length;          // bytes of the face
    FT_Face face;
    vlFileHandle *closeHandle;  // closed when the face is freed (the same handle)
    int32_t xResolution, yResolution;  // 72
    int32_t pixelSize;       // P: the size the face was scaled for
    vlAlphaChannel *alphaWrapper;  // pointed at a rendered glyph's bytes
    vlMask *maskWrapper;
    char tempPath[1024];     // a face copied out of a collection
    int32_t tempFlag;        // 1: delete tempPath when the face is freed
    int32_t cacheFlag;
    vlCachedGlyph antialiased[256];
    vlCachedGlyph monochrome[256];
    // Lookups that depend on the face alone, kept for codes below 256: the
    // glyph index of each code (-1 until looked up) and, for faces with
    // kerning, the kerning of each pair relative to the em (16.16).
    int32_t glyphIndex[256];
    int32_t *pairKerning;  // 256 x 256, VL_KERNING_UNKNOWN until looked up
};

extern FT_Library gFreeTypeLibrary;

// 0, or ERR_FT2 when FreeType does not start.
int32_t StartTrueTypeEngine();
void StopTrueTypeEngine();

// Opens the face for the size into the font: 1, or 0 with nothing left.
int32_t OpenTrueTypeFace(const char *name, int32_t size, int32_t cacheFlag, vlFont *font);
// The same for a face linked into the applet behind a header of `skip` bytes.
int32_t OpenLinkedTrueTypeFace(const char *name, int64_t skip, int32_t size, int32_t cacheFlag, vlFont *font);
// One glyph as the flags ask (16 anti-aliased, 2 bold, 4 italic): 0 with
// its left and top bearing, advance (26.6) and bitmap, from the cache when
// it applies; -1 when it does not load or render.
int32_t LoadGlyph(vlTrueTypeFace *face, uint32_t code, FT_UInt index, uint32_t flags, int32_t *left,
                  int32_t *top, FT_Pos *advance, const FT_Bitmap **bitmap);

int32_t MeasureTrueTypeText(vlFont *font, const char *text, int32_t length, uint32_t flags, int32_t encoding,
                            vlTextExtent *out);
int32_t RenderTrueTypeText(vlFont *font, const vlGlyphTarget *target, int32_t x, int32_t y, const char *text,
                           int32_t length, uint32_t flags, int32_t encoding, const vlClipBox *clip, int64_t colour);
int32_t GetTrueTypeKerning(vlFont *font, const char *pair, int32_t length, uint32_t flags, int32_t encoding);
// After the font's scales and height were set: caches dropped, transform
// set, baseline recomputed.
void RescaleTrueTypeFace(vlFont *font, double scaleX, double scaleY);
void FreeTrueTypeGlyphCache(vlFont *font);
void FreeTrueTypeFace(vlTrueTypeFace *face);
// The FreeType face of a kind-4 font, NULL for other fonts.
FT_Face GetTrueTypeFace(const vlFont *font);
// The stream's read callback: seeks to base + position and reads; a count
// of 0 only seeks.
unsigned long ReadFaceStream(FT_Stream stream, unsigned long position, unsigned char *buffer,
                             unsigned long count);
