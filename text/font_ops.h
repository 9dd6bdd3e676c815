// The engine-neutral operations on a vlFont (each dispatches on the font's
// kind to the bitmap engine, the TrueType engine or the native engine,
// which does nothing on this platform), the start and stop of the engines,
// and the opening of fonts through the font cache. Main thread only.
#pragma once

#include <cstdint>

#include "text/font_record.h"
#include "text/text_state.h"

struct vlBitMap;
struct vlMask;
struct vlAlphaChannel;
struct vlVmState;

// Where RenderGlyphs draws. With a colour (not -1) the glyphs go into the
// bitmap (colour bitmap fonts through their own mask, in their own
// colours). With colour -1 only coverage is written: the mask for bitmap
// fonts and monochrome TrueType text, the alpha channel for anti-aliased
// TrueType text; colour bitmap fonts draw into the bitmap and the mask.
struct vlGlyphTarget {
    vlBitMap *bitmap;
    vlMask *mask;
    vlAlphaChannel *alpha;
};

struct vlClipBox {
    int32_t x, y, width, height;
};

// Draws the glyphs with the top of the line at (x, y), clipped to the box.
// NULL font: the built-in font. Returns 0.
int32_t RenderGlyphs(vlFont *font, const vlGlyphTarget *target, int32_t x, int32_t y, const char *text,
                     int32_t length, uint32_t flags, int32_t encoding, const vlClipBox *clip, int64_t colour);
// Fills advance, height and ink box: 0 or an error.
int32_t MeasureText(vlFont *font, const char *text, int32_t length, uint32_t flags, int32_t encoding,
                    vlTextExtent *out);
// Kerning of a text of two characters in pixels; 0 for bitmap fonts.
int32_t GetKerning(vlFont *font, const char *pair, int32_t length, uint32_t flags, int32_t encoding);
// Scalable fonts only: stores the scales, height = ceil(sy x nominal
// height), baseline likewise, and rescales the face.
void SetFontScale(vlFont *font, double scaleX, double scaleY);
// 0: bold, italic and underline are always made by the renderer.
int32_t FontHasNativeStyle(const vlFont *font, int32_t style);
// TrueType fonts: drops every cached glyph; others: nothing.
void FreeFontGlyphCache(vlFont *font);

// Starts the engines once (building the built-in font and starting
// FreeType): 0 with the built-in font in *out, ERR_MEM or ERR_FT2.
int32_t InitFontEngines(vlFont **out);
// Frees the built-in font, ends FreeType, empties the scanned font list.
void ShutdownFontEngines();
// Frees the font and its engine data (never the built-in font).
void CloseFontRecord(vlFont *font);
// Lets the vector path code release every cached font's vector font.
void ReleaseVectorFonts();
// Turns the pending ARGB glyphs of colour fonts into pictures (once the
// first display is open): 0 or the first error.
int32_t ConvertPendingFontBitmaps();

// Opens a font without the cache (built-in names already mapped): 0 with
// *out, ERR_MEM, ERR_READFILE (a linked chunk that cannot be read) or
// ERR_OPENFONT ("Cannot open font %s with size %ld!").
int32_t OpenFontRecord(const char *name, int32_t size, int32_t engine, int32_t cacheFlag, int32_t linked,
                       vlFont **out);
// The opener of the commands: maps the built-in names, checks the name,
// looks the cache up, opens and caches (retrying engine 4 as engine 0).
int32_t OpenFontCached(const char *name, int32_t size, int32_t engine, int32_t cacheFlag, int32_t linked,
                       vlFont **out);
// Reads name, size and the optional {engine, cache} table from argument
// `first` on, prints the status line and opens through the cache.
int32_t ReadFontArguments(vlVmState *state, int32_t first, vlFont **out);

// Closes every cached font and frees the cache.
void FreeFontCache();
