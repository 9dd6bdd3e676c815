/*
 * Opens font faces through FreeType, fits them to a pixel height, and measures or draws text with
 * them. OpenLinkedTrueTypeFace builds the vlTrueTypeFace that later calls fetch from
 * font->engineData. Measuring and drawing share WalkGlyphs, so both place glyphs at the same pens;
 * it takes each glyph from LoadGlyphEm, which answers from a cache or renders into the face's
 * single glyph slot. A bitmap in that slot lasts only until the next render. StartTrueTypeEngine
 * has to succeed before a face can be opened.
 */
#include "text/truetype_face.h"

#include <cstdio>
#include <initializer_list>
#include <cstring>

#include FT_OUTLINE_H
#include FT_SYNTHESIS_H

#include "base/error_codes.h"
#include "base/path_strings.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/plane_ops.h"
#include "imaging/plane_blits.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"
#include "platform/linux/path_lock.h"
#include "text/faces/builtin_faces.h"
#include "text/font_files.h"
#include "text/font_scan.h"
#include "text/glyph_blits.h"
#include "text/utf8_decode.h"

FT_Library gFreeTypeLibrary = nullptr;

namespace {

// Largest pixel size FreeType sets (it clamps larger ones).
constexpr int64_t kLargestPixelSize = 0xFFFF;

// The cast checks nothing, so the font must be one that this engine has opened.
vlTrueTypeFace *FaceOf(const vlFont *font) {
    return static_cast<vlTrueTypeFace *>(font->engineData);
}

// Clearing the pointer marks the slot as empty, so the glyph is rendered again on its next use and
// a second call frees nothing twice.
void DropCache(vlCachedGlyph *slots) {
    for (int32_t i = 0; i < 256; i++) {
        if (slots[i].glyph != nullptr) FT_Done_Glyph(slots[i].glyph);
        slots[i].glyph = nullptr;
    }
}

// The most pixels a rendered glyph may cover (4096 x 4096, twice what a 4K
// screen shows). FreeType itself takes glyphs up to 32767 pixels a side, so
// a damaged face (or hinting that throws points far out) would otherwise
// have it allocate and clear up to a gigabyte for one glyph.
constexpr int64_t kLargestGlyphPixels = int64_t{1} << 24;

// Whether the outline in the slot renders within kLargestGlyphPixels
// (the box of whole pixels around its control points).
bool OutlineFits(const FT_GlyphSlot g) {
    // A glyph that is already a bitmap needs no rasterising, so the limit does not apply to it.
    if (g->format != FT_GLYPH_FORMAT_OUTLINE) return true;
    FT_BBox box;
    FT_Outline_Get_CBox(&g->outline, &box);
    // The box is in 26.6 units: the far side is rounded up and the near side down. With xMin -10
    // and xMax 130 that is 3 - (-1) = 4 pixels.
    const int64_t w = ((static_cast<int64_t>(box.xMax) + 63) >> 6) - (static_cast<int64_t>(box.xMin) >> 6);
    const int64_t h = ((static_cast<int64_t>(box.yMax) + 63) >> 6) - (static_cast<int64_t>(box.yMin) >> 6);
    // Each side is tested before the product, which therefore stays within 2^48 and cannot
    // overflow.
    return w <= kLargestGlyphPixels && h <= kLargestGlyphPixels && w * h <= kLargestGlyphPixels;
}

// Loads and renders one glyph into the slot without caching; a glyph that
// does not load or is too large to render fails.
int32_t RenderSlot(FT_Face face, FT_UInt index, uint32_t flags) {
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_AUTOHINT) != 0) return -1;
    // Bold and oblique reshape the outline, so they come before the size test, which has to see
    // the final shape, and before rendering, which replaces the outline with a bitmap.
    if (flags & TEXTSTYLE_BOLD) FT_GlyphSlot_Embolden(face->glyph);
    if (flags & TEXTSTYLE_ITALIC) FT_GlyphSlot_Oblique(face->glyph);
    if (!OutlineFits(face->glyph)) return -1;
    const FT_Render_Mode mode = (flags & TEXTSTYLE_ANTIALIAS) ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO;
    return FT_Render_Glyph(face->glyph, mode) == 0 ? 0 : -1;
}

// The baseline of height h: the tallest of 'A', 0xC0, 0xC4 and the deepest
// of them and 'q' at the face's current size and transform.
int32_t BaselineFor(FT_Face face, int32_t h) {
    int32_t top = 0, depth = 0, loaded = 0;
    for (uint32_t code : {0x41u, 0xC0u, 0xC4u, 0x71u}) {
        const FT_UInt index = FT_Get_Char_Index(face, code);
        // A character that fails is left out of the measurement; the others still count.
        if (RenderSlot(face, index, TEXTSTYLE_ANTIALIAS) != 0) continue;
        const FT_GlyphSlot g = face->glyph;
        if (g->bitmap_top > top) top = g->bitmap_top;
        const int32_t below = static_cast<int32_t>(g->bitmap.rows) - g->bitmap_top;
        if (below > depth) depth = below;
        loaded = 1;
    }
    // With none of the four glyphs to go by, the baseline sits at three quarters of the height: 15
    // for a height of 20.
    if (!loaded) return static_cast<int32_t>(static_cast<int64_t>(h) * 3 / 4);
    // Centres the ink in the height. For h 20, top 14 and depth 4 this is 31 / 2 = 15, which
    // leaves one row free above the ink and one below.
    return static_cast<int32_t>((static_cast<int64_t>(h) + top - depth + 1) / 2);
}

// The advance of a glyph relative to the em (16.16).
int64_t AdvanceEm(const vlTrueTypeFace *tt, FT_Pos advance) {
    // A 26.6 value times 1024 is 16.16, and dividing by the pixels per em makes it independent of
    // the size set. An advance of 640 (10 pixels) at 20 pixels per em gives 32768, half an em.
    const int64_t ppem = tt->face->size->metrics.x_ppem > 0 ? tt->face->size->metrics.x_ppem : 1;
    return static_cast<int64_t>(advance) * 1024 / ppem;
}

// The unscaled kerning between two glyphs relative to the em (16.16); 0
// without kerning data.
int64_t KerningEm(const vlTrueTypeFace *tt, FT_UInt left, FT_UInt right) {
    const FT_Face face = tt->face;
    if (!FT_HAS_KERNING(face) || left == 0) return 0;
    FT_Vector v = {0, 0};
    if (FT_Get_Kerning(face, left, right, FT_KERNING_UNSCALED, &v) != 0) return 0;
    // Unscaled kerning comes in font units, so it is divided by the units per em: -100 of 1000
    // becomes -6553.
    const int64_t upem = face->units_per_EM > 0 ? face->units_per_EM : 1;
    return static_cast<int64_t>(v.x) * 65536 / upem;
}

// The cache tables are indexed by code alone and have 256 slots, so bold and italic glyphs and
// higher codes are rendered on each use.
bool UsesCache(const vlTrueTypeFace *tt, uint32_t code, uint32_t flags) {
    return tt->cacheFlag && !(flags & (TEXTSTYLE_BOLD | TEXTSTYLE_ITALIC)) && code < 256;
}

// Grey and one-bit bitmaps of the same code live in separate tables, so switching anti-aliasing
// needs no flush. The code must be below 256, which UsesCache establishes.
vlCachedGlyph *CacheSlot(vlTrueTypeFace *tt, uint32_t code, uint32_t flags) {
    return (flags & TEXTSTYLE_ANTIALIAS) ? &tt->antialiased[code] : &tt->monochrome[code];
}

// The advance of the glyph LoadGlyphEm gave last (26.6).
FT_Pos LastAdvance(vlTrueTypeFace *tt, uint32_t code, uint32_t flags) {
    // After a cache hit the face's slot may still hold some other glyph, so the advance has to
    // come from the cached entry.
    if (UsesCache(tt, code, flags) && CacheSlot(tt, code, flags)->glyph != nullptr) return CacheSlot(tt, code, flags)->advance;
    return tt->face->glyph->advance.x;
}

// LoadGlyph with the advance relative to the em.
int32_t LoadGlyphEm(vlTrueTypeFace *tt, uint32_t code, FT_UInt index, uint32_t flags, int32_t *left, int32_t *top,
                    int64_t *advanceEm, const FT_Bitmap **bitmap) {
    vlCachedGlyph *slot = UsesCache(tt, code, flags) ? CacheSlot(tt, code, flags) : nullptr;
    // A hit leaves the face's glyph slot untouched.
    if (slot != nullptr && slot->glyph != nullptr) {
        const auto *bg = reinterpret_cast<FT_BitmapGlyph>(slot->glyph);
        *left = bg->left;
        *top = bg->top;
        *advanceEm = slot->advanceEm;
        *bitmap = &bg->bitmap;
        return 0;
    }
    if (RenderSlot(tt->face, index, flags) != 0) return -1;
    const FT_GlyphSlot g = tt->face->glyph;
    if (slot != nullptr) {
        FT_Glyph glyph = nullptr;
        // FT_Get_Glyph makes a glyph object that outlives the next render, which is what allows it
        // to be cached. The cache slot owns it until DropCache.
        if (FT_Get_Glyph(g, &glyph) == 0 && glyph->format == FT_GLYPH_FORMAT_BITMAP) {
            slot->glyph = glyph;
            slot->advance = g->advance.x;
            slot->advanceEm = AdvanceEm(tt, g->advance.x);
            const auto *bg = reinterpret_cast<FT_BitmapGlyph>(glyph);
            *left = bg->left;
            *top = bg->top;
            *advanceEm = slot->advanceEm;
            *bitmap = &bg->bitmap;
            return 0;
        }
        // If the glyph could not be kept, the unusable object is released and the result is taken
        // straight from the face's slot, as for an uncached glyph.
        if (glyph != nullptr) FT_Done_Glyph(glyph);
    }
    *left = g->bitmap_left;
    *top = g->bitmap_top;
    *advanceEm = AdvanceEm(tt, g->advance.x);
    *bitmap = &g->bitmap;
    return 0;
}

// An index of 0, meaning the face lacks the character, is remembered like any other; only -1
// triggers a lookup.
FT_UInt IndexOf(vlTrueTypeFace *tt, uint32_t code) {
    if (code >= 256) return FT_Get_Char_Index(tt->face, code);
    if (tt->glyphIndex[code] < 0) tt->glyphIndex[code] = static_cast<int32_t>(FT_Get_Char_Index(tt->face, code));
    return static_cast<FT_UInt>(tt->glyphIndex[code]);
}

// KerningEm of two characters, kept for pairs of codes below 256.
int64_t PairKerningEm(vlTrueTypeFace *tt, uint32_t a, uint32_t b, FT_UInt left, FT_UInt right) {
    // Testing this first means a face without kerning never allocates the pair table.
    if (!FT_HAS_KERNING(tt->face) || left == 0) return 0;
    if (a >= 256 || b >= 256) return KerningEm(tt, left, right);
    if (tt->pairKerning == nullptr) {
        tt->pairKerning = static_cast<int32_t *>(AllocMemory(256 * 256 * 4, 0));
        // Running out of memory costs only speed: the pair is looked up directly, and the
        // allocation is tried again at the next pair.
        if (tt->pairKerning == nullptr) return KerningEm(tt, left, right);
        for (int32_t i = 0; i < 256 * 256; i++) tt->pairKerning[i] = VL_KERNING_UNKNOWN;
    }
    // The left code selects the row and the right one the column: 0x41 followed by 0x56 is entry
    // 0x4156.
    int32_t &slot = tt->pairKerning[a << 8 | b];
    if (slot == VL_KERNING_UNKNOWN) slot = ClampToInt32(KerningEm(tt, left, right));
    return slot;
}

// Walks the characters of a text: for each one that loads, `visit` gets
// the pen before it, the glyph and its bearings; returns the total
// advance. The pen step of a character is its advance taken relative to
// the em and laid out at size P, plus the kerning with the next character.
// The advance FreeType gives already carries the x scale of the transform.
template <typename Visit>
int64_t WalkGlyphs(vlTrueTypeFace *tt, const vlCodePoints &cp, uint32_t flags, Visit visit) {
    int64_t pen = 0;
    const int64_t p = tt->pixelSize;
    // The index of the next character is needed for kerning and then carried into the next round,
    // so each character is looked up once.
    FT_UInt index = cp.count > 0 ? IndexOf(tt, cp.codes[0]) : 0;
    for (int32_t i = 0; i < cp.count; i++) {
        const bool last = i + 1 == cp.count;
        const FT_UInt next = last ? 0 : IndexOf(tt, cp.codes[i + 1]);
        int32_t left = 0, top = 0;
        int64_t advanceEm = 0;
        const FT_Bitmap *bitmap = nullptr;
        // A glyph that does not load is not visited and moves the pen by nothing, kerning
        // included.
        if (LoadGlyphEm(tt, cp.codes[i], index, flags, &left, &top, &advanceEm, &bitmap) == 0) {
            // The bitmap may sit in the face's slot, so `visit` must finish with it before it
            // returns.
            visit(cp.codes[i], pen, left, top, bitmap);
            const int64_t kerning = last ? 0 : PairKerningEm(tt, cp.codes[i], cp.codes[i + 1], index, next);
            // Each step is cut to whole pixels, so the pen is always an integer. An advance of
            // 32768 with kerning -6553 at P 21 gives 550515 / 65536, a step of 8.
            pen += (advanceEm + kerning) * p / 65536;
        }
        index = next;
    }
    return pen;
}

// Returns 1 with tt->face open, or 0. A failure releases nothing here: whatever was opened is
// recorded in tt, and the caller hands tt to FreeTrueTypeFace.
int32_t OpenFaceSource(vlTrueTypeFace *tt, const char *name, int64_t skip) {
    const vlBuiltinFace *builtin = IsVirtualName(name) || skip > 0 ? nullptr : FindBuiltinFace(name);
    if (builtin != nullptr) {
        // FreeType reads a memory face in place, so the built-in data must stay valid as long as
        // the face.
        return FT_New_Memory_Face(gFreeTypeLibrary, builtin->data, static_cast<FT_Long>(builtin->size), 0,
                                  &tt->face) == 0;
    }
    const char *path = name;
    int32_t faceOffset = 0, faceLength = 0, temporary = 0;
    // Virtual names and names ending in .ttf or .otf are used as paths directly; other names go
    // through the font search, which may find the face at an offset inside a file.
    if (!IsVirtualName(name) && !EndsWithNoCase(name, ".ttf") && !EndsWithNoCase(name, ".otf")) {
        path = FindFontFile(name, -1, -1, 0, &faceOffset, &faceLength, &temporary);
        if (path == nullptr) return 0;
        if (temporary) {
            // The temporary path is recorded before the file is opened, so the file is deleted
            // even if a later step fails.
            std::snprintf(tt->tempPath, sizeof tt->tempPath, "%s", path);
            tt->tempFlag = 1;
        }
    }
    tt->source = OpenFileHandle(path, FILEMODE_READ);
    if (tt->source == nullptr) return 0;
    tt->closeHandle = tt->source;
    int64_t size = tt->source->size;
    // If the handle gives no size, the position after seeking to the end stands in for it.
    if (size < 0) {
        SeekFile(tt->source, 0, SEEKMODE_END);
        size = tt->source->position;
    }
    tt->base = 0;
    tt->length = size;
    if (skip > 0) {
        // A linked face starts behind the linker's header.
        if (skip > size || size > INT32_MAX) return 0;
        // Both casts fit, because the test above keeps skip within size and size within INT32_MAX.
        faceOffset = static_cast<int32_t>(skip);
        faceLength = static_cast<int32_t>(size - skip);
    }
    if (faceOffset > 0) {
        // The face must lie wholly within the file: with size 1000 and offset 400 the length may
        // be at most 600. At offset 0 this block is skipped and the face is the whole file.
        if (faceOffset > size || faceLength < 0 || faceLength > size - faceOffset) return 0;
        tt->base = faceOffset;
        tt->length = faceLength;
    }
    if (tt->length <= 0 || tt->length > 0x7FFFFFFF) return 0;
    tt->stream.base = nullptr;
    tt->stream.size = static_cast<unsigned long>(tt->length);
    tt->stream.pos = 0;
    // The stream record is part of tt and points back to it, so tt must stay at its address until
    // FT_Done_Face.
    tt->stream.descriptor.pointer = tt;
    tt->stream.read = ReadFaceStream;
    // FreeType is given no close callback; FreeTrueTypeFace closes the file through closeHandle.
    tt->stream.close = nullptr;
    FT_Open_Args args = {};
    args.flags = FT_OPEN_STREAM;
    args.stream = &tt->stream;
    return FT_Open_Face(gFreeTypeLibrary, &args, 0, &tt->face) == 0;
}

}  // namespace

unsigned long ReadFaceStream(FT_Stream stream, unsigned long position, unsigned char *buffer,
                             unsigned long count) {
    auto *tt = static_cast<vlTrueTypeFace *>(stream->descriptor.pointer);
    if (position > static_cast<uint64_t>(tt->length)) return 0;
    SeekFile(tt->source, tt->base + static_cast<int64_t>(position), SEEKMODE_START);
    // For a count of 0 FreeType takes the result as an error code, so 0 reports success.
    if (count == 0) return 0;
    const uint64_t left = static_cast<uint64_t>(tt->length) - position;
    // A read stops at the end of the face, not of the file: with length 600, position 590 and
    // count 20, it asks for 10 bytes.
    const uint64_t want = count < left ? count : left;
    return ReadFileData(tt->source, buffer, static_cast<uint32_t>(want));
}

int32_t StartTrueTypeEngine() {
    if (gFreeTypeLibrary != nullptr) return 0;
    // A failed start leaves the library pointer null, so opening a face fails early and a later
    // start can try again.
    return FT_Init_FreeType(&gFreeTypeLibrary) == 0 ? 0 : (gFreeTypeLibrary = nullptr, ERR_FT2);
}

// Faces have to be freed before this, since FT_Done_FreeType destroys those still open and their
// pointers would dangle.
void StopTrueTypeEngine() {
    if (gFreeTypeLibrary != nullptr) FT_Done_FreeType(gFreeTypeLibrary);
    gFreeTypeLibrary = nullptr;
}

int32_t OpenTrueTypeFace(const char *name, int32_t size, int32_t cacheFlag, vlFont *font) {
    return OpenLinkedTrueTypeFace(name, 0, size, cacheFlag, font);
}

int32_t OpenLinkedTrueTypeFace(const char *name, int64_t skip, int32_t size, int32_t cacheFlag, vlFont *font) {
    if (gFreeTypeLibrary == nullptr || skip < 0 || skip > INT32_MAX) return 0;
    auto *tt = static_cast<vlTrueTypeFace *>(AllocMemory(sizeof(vlTrueTypeFace), 1));
    if (tt == nullptr) return 0;
    tt->cacheFlag = cacheFlag;
    tt->xResolution = tt->yResolution = 72;
    // The zero-filled block would read as glyph index 0 already looked up, so each entry is set to
    // -1.
    for (int32_t &index : tt->glyphIndex) index = -1;
    int32_t ok = OpenFaceSource(tt, name, skip);
    if (ok) {
        // The two wrappers start without data and are pointed at each glyph in turn while drawing,
        // so no channel or mask is allocated per glyph.
        tt->alphaWrapper = NewBorrowedAlphaChannel(nullptr, 0, 0, 0);
        tt->maskWrapper = NewBorrowedMask(nullptr, 0);
        ok = tt->alphaWrapper != nullptr && tt->maskWrapper != nullptr &&
             FT_Set_Char_Size(tt->face, 0, 6400, 72, 72) == 0;
    }
    int32_t ascent = 0, descent = 0;
    // Trial pass at 6400 / 64 = 100 pixels per em: the highest rise and deepest drop among the
    // rendered glyphs show how tall the face really is. Codes the face lacks are skipped so that
    // its missing-glyph picture does not count.
    for (uint32_t code = 33; ok && code <= 255; code++) {
        const FT_UInt index = FT_Get_Char_Index(tt->face, code);
        if (index == 0 || RenderSlot(tt->face, index, TEXTSTYLE_ANTIALIAS) != 0) continue;
        const FT_GlyphSlot g = tt->face->glyph;
        if (g->bitmap_top > ascent) ascent = g->bitmap_top;
        const int32_t below = static_cast<int32_t>(g->bitmap.rows) - g->bitmap_top;
        if (below > descent) descent = below;
    }
    // P is computed in 64 bits; a size that gives no pixel (P below 1) or
    // more than FreeType sets fails instead of wrapping.
    const int64_t extent = static_cast<int64_t>(ascent) + descent;
    // Scales the trial size so that the measured extent fits the request: size 20 with ascent 90
    // and descent 25 gives 2000 / 115 = 17.
    const int64_t p = extent > 0 ? static_cast<int64_t>(size) * 100 / extent : 0;
    // The face is set to P - 1 while pen steps are laid out at P, so for P 17 the glyphs are drawn
    // at 16. A height of 0 makes FreeType use the width for both.
    ok = ok && extent > 0 && p >= 1 && p - 1 <= kLargestPixelSize &&
         FT_Set_Pixel_Sizes(tt->face, static_cast<FT_UInt>(p - 1), 0) == 0;
    if (!ok) {
        FreeTrueTypeFace(tt);
        return 0;
    }
    tt->pixelSize = static_cast<int32_t>(p);
    // The font is written only from here on, so a failed open leaves it as it was.
    font->engineData = tt;
    font->kind = FONTKIND_TRUETYPE;
    font->scalable = 1;
    font->canAntialias = 1;
    font->requestedSize = size;
    font->height = font->nominalHeight = size;
    // The pixel size must already be set, because BaselineFor measures glyphs at the current size.
    font->baseline = font->nominalBaseline = BaselineFor(tt->face, size);
    const char *family = tt->face->family_name != nullptr ? tt->face->family_name : "";
    const char *style = tt->face->style_name != nullptr ? tt->face->style_name : "";
    // A plain or empty style adds nothing to the family name; otherwise the two are joined, as in
    // "Sans Bold". Longer names are cut to VL_FONT_NAME.
    if (style[0] == 0 || IsPlainStyleName(style)) std::snprintf(font->name, VL_FONT_NAME, "%s", family);
    else std::snprintf(font->name, VL_FONT_NAME, "%s %s", family, style);
    return 1;
}

int32_t LoadGlyph(vlTrueTypeFace *tt, uint32_t code, FT_UInt index, uint32_t flags, int32_t *left, int32_t *top,
                  FT_Pos *advance, const FT_Bitmap **bitmap) {
    int64_t em = 0;
    const int32_t r = LoadGlyphEm(tt, code, index, flags, left, top, &em, bitmap);
    // Must follow LoadGlyphEm with the same code and flags, since LastAdvance reads what that call
    // left behind. On failure *advance is not written.
    if (r == 0) *advance = LastAdvance(tt, code, flags);
    return r;
}

int32_t MeasureTrueTypeText(vlFont *font, const char *text, int32_t length, uint32_t flags, int32_t encoding,
                            vlTextExtent *out) {
    vlTrueTypeFace *tt = FaceOf(font);
    vlCodePoints cp;
    if (DecodeText(text, length, encoding, &cp) != 0) return ERR_MEM;
    // The maxima start at 0, so they never fall below the pen start or the baseline.
    int64_t minX = 10000, minY = 10000, maxX = 0, maxY = 0;
    int32_t inked = 0;
    const int64_t advance = WalkGlyphs(tt, cp, flags, [&](uint32_t code, int64_t pen, int32_t left, int32_t top,
                                                          const FT_Bitmap *bitmap) {
        // A space has no ink to add, but WalkGlyphs still counts its advance.
        if (code == 32) return;
        const int64_t x0 = pen + left;
        const int64_t x1 = x0 + bitmap->width;
        // y grows downwards from the baseline: top 12 with 15 rows spans -12 to 3. The far edges
        // are one past the last pixel.
        const int64_t y0 = -static_cast<int64_t>(top), y1 = static_cast<int64_t>(bitmap->rows) - top;
        minX = x0 < minX ? x0 : minX;
        maxX = x0 > maxX ? x0 : maxX;
        minX = x1 < minX ? x1 : minX;
        maxX = x1 > maxX ? x1 : maxX;
        minY = y0 < minY ? y0 : minY;
        maxY = y0 > maxY ? y0 : maxY;
        minY = y1 < minY ? y1 : minY;
        maxY = y1 > maxY ? y1 : maxY;
        inked = 1;
    });
    FreeCodePoints(&cp);
    // Without ink the minima still hold their starting values, so the box is made empty at the
    // origin.
    if (!inked) minX = minY = 0;
    out->advance = ClampToInt32(advance);
    out->height = font->height;
    out->minX = ClampToInt32(minX);
    out->minY = ClampToInt32(minY);
    out->maxX = ClampToInt32(maxX);
    out->maxY = ClampToInt32(maxY);
    return 0;
}

int32_t RenderTrueTypeText(vlFont *font, const vlGlyphTarget *target, int32_t x, int32_t y, const char *text,
                           int32_t length, uint32_t flags, int32_t encoding, const vlClipBox *clip, int64_t colour) {
    vlTrueTypeFace *tt = FaceOf(font);
    const bool aa = (flags & TEXTSTYLE_ANTIALIAS) != 0;
    // A negative colour asks for coverage, written to the alpha channel when anti-aliased and to
    // the mask otherwise; any other value is painted into the bitmap. If the target lacks the
    // plane needed, nothing is drawn and the result is 0.
    const bool coverage = colour < 0;
    int32_t planeWidth = 0, planeHeight = 0;
    if (coverage && aa) {
        if (target->alpha == nullptr) return 0;
        planeWidth = target->alpha->width;
        planeHeight = target->alpha->height;
    } else if (coverage) {
        if (target->mask == nullptr) return 0;
        planeWidth = target->mask->width;
        planeHeight = target->mask->height;
    } else {
        if (target->bitmap == nullptr) return 0;
        planeWidth = target->bitmap->width;
        planeHeight = target->bitmap->height;
    }
    const vlClipBox box = CutClipBox(clip, planeWidth, planeHeight);
    vlColourPainter painter = {};
    // Runs before the text is decoded, so leaving here has no code points to free.
    if (!coverage && !BeginColourPainter(target->bitmap, static_cast<uint32_t>(colour), &painter)) return 0;
    vlCodePoints cp;
    if (DecodeText(text, length, encoding, &cp) != 0) return ERR_MEM;
    // y is the top of the line, and adding the baseline gives the row that glyph tops are measured
    // from.
    const int64_t lineBase = static_cast<int64_t>(y) + font->baseline;
    WalkGlyphs(tt, cp, flags, [&](uint32_t, int64_t pen, int32_t left, int32_t top, const FT_Bitmap *bitmap) {
        // Glyphs without pixels, such as a space, are skipped; the pen moves on all the same.
        if (bitmap->buffer == nullptr || bitmap->pitch <= 0 || bitmap->width == 0 || bitmap->rows == 0) return;
        const int64_t gx64 = x + pen + left, gy64 = lineBase - top;
        // Glyphs beyond half the 32-bit range are dropped, which leaves room to add widths and
        // heights to the position without overflow.
        if (gx64 < INT32_MIN / 2 || gx64 > INT32_MAX / 2 || gy64 < INT32_MIN / 2 || gy64 > INT32_MAX / 2) return;
        int32_t gx = static_cast<int32_t>(gx64), gy = static_cast<int32_t>(gy64), sx = 0, sy = 0;
        int32_t w = static_cast<int32_t>(bitmap->width), h = static_cast<int32_t>(bitmap->rows);
        if (!ClipGlyphRect(box, &gx, &gy, &sx, &sy, &w, &h)) return;
        if (bitmap->pixel_mode == FT_PIXEL_MODE_GRAY) {
            // The wrapper borrows the glyph's bytes, so its pointer and size are set anew for each
            // glyph and mean nothing after it.
            RepointAlphaData(tt->alphaWrapper, bitmap->buffer, bitmap->pitch);
            tt->alphaWrapper->width = static_cast<int32_t>(bitmap->width);
            tt->alphaWrapper->height = static_cast<int32_t>(bitmap->rows);
            if (coverage) CopyNonZeroCoverage(tt->alphaWrapper, sx, sy, target->alpha, gx, gy, w, h);
            else PaintCoverage(painter, bitmap->buffer, bitmap->pitch, sx, sy, gx, gy, w, h);
        } else if (bitmap->pixel_mode == FT_PIXEL_MODE_MONO) {
            RepointMaskData(tt->maskWrapper, bitmap->buffer, bitmap->pitch);
            tt->maskWrapper->width = static_cast<int32_t>(bitmap->width);
            tt->maskWrapper->height = static_cast<int32_t>(bitmap->rows);
            // A face can carry ready-made one-bit glyphs, which stay one-bit even when
            // anti-aliasing is asked for. Their set pixels then go into the alpha channel with the
            // value 255.
            if (coverage && aa) MaskToAlphaRect(tt->maskWrapper, sx, sy, target->alpha, gx, gy, w, h, 255);
            else if (coverage) BltMaskToMask(tt->maskWrapper, sx, sy, target->mask, gx, gy, w, h, MASKVISIBLE);
            else PaintTemplate(painter, bitmap->buffer, bitmap->pitch, sx, sy, gx, gy, w, h);
        }
    });
    FreeCodePoints(&cp);
    return 0;
}

int32_t GetTrueTypeKerning(vlFont *font, const char *pair, int32_t length, uint32_t, int32_t encoding) {
    vlTrueTypeFace *tt = FaceOf(font);
    if (!FT_HAS_KERNING(tt->face)) return 0;
    vlCodePoints cp;
    if (DecodeText(pair, length, encoding, &cp) != 0) return 0;
    int32_t result = 0;
    // Anything but exactly two characters gives 0, as does a pair with a character the face lacks.
    if (cp.count == 2) {
        const FT_UInt a = FT_Get_Char_Index(tt->face, cp.codes[0]);
        const FT_UInt b = FT_Get_Char_Index(tt->face, cp.codes[1]);
        if (a != 0 && b != 0) {
            // Cut towards zero: -6553 at P 25 is -163825 / 65536, which gives -2.
            result = ClampToInt32(KerningEm(tt, a, b) * tt->pixelSize / 65536);
        }
    }
    FreeCodePoints(&cp);
    return result;
}

void RescaleTrueTypeFace(vlFont *font, double scaleX, double scaleY) {
    vlTrueTypeFace *tt = FaceOf(font);
    // Cached bitmaps were rendered at the old scale. Glyph indices and pair kerning do not depend
    // on it and are kept.
    FreeTrueTypeGlyphCache(font);
    FT_Matrix matrix;
    // The matrix is in 16.16, so a scale of 1.5 becomes 98304.
    matrix.xx = static_cast<FT_Fixed>(scaleX * 65536);
    matrix.xy = 0;
    matrix.yx = 0;
    matrix.yy = static_cast<FT_Fixed>(scaleY * 65536);
    FT_Set_Transform(tt->face, &matrix, nullptr);
    // Comes after the transform, since BaselineFor renders its glyphs through it.
    font->baseline = BaselineFor(tt->face, font->height);
}

void FreeTrueTypeGlyphCache(vlFont *font) {
    vlTrueTypeFace *tt = FaceOf(font);
    DropCache(tt->antialiased);
    DropCache(tt->monochrome);
}

// Also takes a half-built face from a failed open: the block starts zero-filled, so what was never
// set is null.
void FreeTrueTypeFace(vlTrueTypeFace *tt) {
    if (tt == nullptr) return;
    DropCache(tt->antialiased);
    DropCache(tt->monochrome);
    // The face goes before the file handle and tt, because its stream record lies in tt and reads
    // through that handle.
    if (tt->face != nullptr) FT_Done_Face(tt->face);
    FreeMemory(tt->pairKerning);
    FreeAlphaChannel(tt->alphaWrapper);
    FreeMask(tt->maskWrapper);
    CloseFileHandle(tt->closeHandle);
    // The temporary file is deleted only after its handle has been closed.
    if (tt->tempFlag) DeletePath(tt->tempPath);
    FreeMemory(tt);
}

FT_Face GetTrueTypeFace(const vlFont *font) {
    // The kind is tested because engineData of other fonts is not a vlTrueTypeFace.
    if (font == nullptr || font->kind != FONTKIND_TRUETYPE || font->engineData == nullptr) return nullptr;
    return FaceOf(font)->face;
}
