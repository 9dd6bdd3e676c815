/*
 * Opens, caches, scales, measures and draws fonts by passing each request to the bitmap or the
 * TrueType engine, chosen from the font record. Script arguments go through ReadFontArguments to
 * OpenFontCached, which maps names and searches the cache, and on a miss to OpenFontRecord, which
 * tries the loaders. Records in the cache are shared by everyone who asks for the same font, and
 * the built-in font is shared beyond that, with its own lifetime. The cache has to be emptied
 * before the engines are shut down.
 */
#include "text/font_ops.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/error_codes.h"
#include "base/path_strings.h"
#include "base/run_globals.h"
#include "imaging/bitmap.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/core/linked_files.h"
#include "runtime/core/messages.h"
#include "runtime/vm/vm_aux.h"
#include "text/bitmap_font.h"
#include "text/font_files.h"
#include "text/font_scan.h"
#include "text/truetype_face.h"

// The cache owns its entries and their fonts, except gTopazFont, which entries may point to but
// ShutdownFontEngines frees.
vlFontCacheEntry *gFontCacheList = nullptr;
vlObjectHeader *gFontObjectList = nullptr;
vlFont *gTopazFont = nullptr;
vlFont *gDefaultFont = nullptr;
int32_t gFontEnginesStarted = 0;

namespace {

constexpr uint32_t kTransparentKey = 0xEEE6D2;

enum class Engine { None, Bitmap, TrueType };

// Which engine serves the font (the native engine serves nothing here).
Engine EngineOf(const vlFont *font) {
    if (font == nullptr || font->native) return Engine::None;
    if (font->kind == FONTKIND_BITMAP || font->kind == FONTKIND_COLOURBITMAP) return Engine::Bitmap;
    // A TrueType record without engine data counts as having no engine, so drawing and measuring
    // return 0 instead of reaching the face code.
    if (font->kind == FONTKIND_TRUETYPE && font->engineData != nullptr) return Engine::TrueType;
    return Engine::None;
}

// Catalog text 116 with the name and the size, filled by hand.
void SetOpenFontMessage(const char *name, int32_t size) {
    const char *format = CatalogText(MSG_CANNOTOPENFONT);
    if (format == nullptr) format = "Cannot open font %s with size %ld!";
    const char *shown = IsVirtualName(name) ? GetFilePart(name) : name;
    char out[1024];
    size_t n = 0;
    // Substituting by hand means the catalog text never acts as a printf format, so a "%ld" there
    // is harmless with a 32-bit size. The n + 1 bound keeps room for the final zero; long names
    // are cut, and an unknown % sequence is copied as it stands.
    for (const char *p = format; *p && n + 1 < sizeof out;) {
        const char *piece = nullptr;
        char number[16];
        if (p[0] == '%' && p[1] == 's') {
            piece = shown;
            p += 2;
        } else if (p[0] == '%' && (p[1] == 'd' || (p[1] == 'l' && p[2] == 'd'))) {
            std::snprintf(number, sizeof number, "%d", size);
            piece = number;
            p += p[1] == 'd' ? 2 : 3;
        } else if (p[0] == '%' && p[1] == '%') {
            out[n++] = '%';
            p += 2;
            continue;
        }
        if (piece == nullptr) {
            out[n++] = *p++;
            continue;
        }
        for (; *piece && n + 1 < sizeof out; piece++) out[n++] = *piece;
    }
    out[n] = 0;
    SetErrorArgString(out);
}

// The header the applet linker writes before a linked font: its length
// and which engine the font is for. ERR_READFILE (the name as argument)
// when the chunk cannot be read or the header does not fit it.
int32_t ReadLinkedHeader(const char *name, int64_t *skip, int32_t *isTrueType) {
    vlFileHandle *h = OpenFileHandle(name, FILEMODE_READ);
    if (h == nullptr) return SetErrorArgString(name), ERR_READFILE;
    uint8_t raw[8] = {};
    const uint32_t got = ReadFileData(h, raw, 8);
    const int64_t available = h->size;
    CloseFileHandle(h);
    // The header words are big-endian. The buffer starts zeroed, so a short read still gives
    // defined flags, and the length check further down rejects it.
    const uint32_t flags = uint32_t(raw[0]) << 24 | uint32_t(raw[1]) << 16 | uint32_t(raw[2]) << 8 | raw[3];
    int64_t header = 4;
    *isTrueType = (flags & 2) != 0;
    // Bit 2 marks a TrueType font. With bit 4 as well, a second word gives the length of extra
    // data before the font: flags 6 and length 20 make a header of 4 + 4 + 20 = 28 bytes.
    if (*isTrueType && (flags & 4)) {
        if (got < 8) return SetErrorArgString(name), ERR_READFILE;
        header = 8 + static_cast<int64_t>(uint32_t(raw[4]) << 24 | uint32_t(raw[5]) << 16 | uint32_t(raw[6]) << 8 | raw[7]);
    }
    // A handle with a negative, unknown size fails this test too.
    if (got < 4 || available < header) return SetErrorArgString(name), ERR_READFILE;
    *skip = header;
    return 0;
}

vlFont *NewFontRecord() {
    auto *font = static_cast<vlFont *>(AllocMemory(sizeof(vlFont), 1));
    if (font != nullptr) font->scaleX = font->scaleY = 1.0;
    return font;
}

}  // namespace

int32_t RenderGlyphs(vlFont *font, const vlGlyphTarget *target, int32_t x, int32_t y, const char *text,
                     int32_t length, uint32_t flags, int32_t encoding, const vlClipBox *clip, int64_t colour) {
    // If the built-in font is missing as well, EngineOf answers None for the null pointer and the
    // result is 0.
    if (font == nullptr) font = gTopazFont;
    if (target == nullptr || length <= 0) return 0;
    switch (EngineOf(font)) {
        case Engine::Bitmap:
            return RenderBitmapText(font, target, x, y, reinterpret_cast<const uint8_t *>(text), length, clip, colour);
        case Engine::TrueType:
            return RenderTrueTypeText(font, target, x, y, text, length, flags, encoding, clip, colour);
        default: return 0;
    }
}

int32_t MeasureText(vlFont *font, const char *text, int32_t length, uint32_t flags, int32_t encoding,
                    vlTextExtent *out) {
    if (font == nullptr) font = gTopazFont;
    // A negative length is measured as empty text, while RenderGlyphs draws nothing for it.
    if (length < 0) length = 0;
    switch (EngineOf(font)) {
        case Engine::Bitmap: return MeasureBitmapText(font, reinterpret_cast<const uint8_t *>(text), length, out);
        case Engine::TrueType: return MeasureTrueTypeText(font, text, length, flags, encoding, out);
        default: return 0;
    }
}

int32_t GetKerning(vlFont *font, const char *pair, int32_t length, uint32_t flags, int32_t encoding) {
    // No fallback to the built-in font here: a null font or a bitmap font has a kerning of 0.
    if (EngineOf(font) != Engine::TrueType) return 0;
    return GetTrueTypeKerning(font, pair, length, flags, encoding);
}

void SetFontScale(vlFont *font, double scaleX, double scaleY) {
    // Fonts that are not scalable are left untouched, and an unchanged scale skips the work of
    // rescaling the face.
    if (font == nullptr || !font->scalable || (scaleX == font->scaleX && scaleY == font->scaleY)) return;
    font->scaleX = scaleX;
    font->scaleY = scaleY;
    // Computed from the nominal values rather than the current ones, so rounding does not build
    // up: a nominal height of 15 at scale 1.5 gives 23, and going back to 1.0 gives 15 again.
    font->height = static_cast<int32_t>(std::ceil(scaleY * font->nominalHeight));
    font->baseline = static_cast<int32_t>(std::ceil(scaleY * font->nominalBaseline));
    if (EngineOf(font) == Engine::TrueType) RescaleTrueTypeFace(font, scaleX, scaleY);
}

int32_t FontHasNativeStyle(const vlFont *, int32_t) {
    return 0;
}

void FreeFontGlyphCache(vlFont *font) {
    if (EngineOf(font) == Engine::TrueType) FreeTrueTypeGlyphCache(font);
}

int32_t InitFontEngines(vlFont **out) {
    if (gFontEnginesStarted) {
        *out = gTopazFont;
        return 0;
    }
    // If the TrueType engine fails to start, the built-in font stays and the started flag remains
    // 0, so a later call keeps that font and retries only the engine.
    if (gTopazFont == nullptr && BuildTopazFont(&gTopazFont) != 0) return ERR_MEM;
    *out = gTopazFont;
    const int32_t e = StartTrueTypeEngine();
    if (e != 0) return e;
    gFontEnginesStarted = 1;
    return 0;
}

void ShutdownFontEngines() {
    // FreeFontCache must run before this. CloseFontRecord recognises the built-in font by
    // comparing with gTopazFont, and once that is null a cache entry still pointing to the font
    // would free it a second time.
    if (gTopazFont != nullptr) FreeTopazFont(gTopazFont);
    gTopazFont = nullptr;
    if (gDefaultFont != nullptr) gDefaultFont = nullptr;
    StopTrueTypeEngine();
    FreeScannedFonts();
    gFontEnginesStarted = 0;
}

void CloseFontRecord(vlFont *font) {
    // The built-in font can be held by several cache entries at once, so closing one of them must
    // leave it alone.
    if (font == nullptr || font == gTopazFont) return;
    if (font->kind == FONTKIND_BITMAP || font->kind == FONTKIND_COLOURBITMAP) FreeBitmapFont(font);
    else if (font->kind == FONTKIND_TRUETYPE) FreeTrueTypeFace(static_cast<vlTrueTypeFace *>(font->engineData));
    FreeMemory(font);
}

void ReleaseVectorFonts() {
    // The vector path code makes and frees vector fonts; until it exists
    // no cached font holds one.
    for (vlFontCacheEntry *e = gFontCacheList; e != nullptr; e = e->next) e->font->vectorFont = nullptr;
}

// A failure stops the loop with that font's pixels still pending. Fonts already converted have a
// null pointer and are skipped, so calling again resumes at the one that failed.
int32_t ConvertPendingFontBitmaps() {
    for (vlFontCacheEntry *e = gFontCacheList; e != nullptr; e = e->next) {
        vlFont *f = e->font;
        if (f->pendingPixels == nullptr) continue;
        const int32_t r = BitMapFromARGB(f->pendingPixels, kTransparentKey, f->pendingWidth, f->pendingHeight,
                                         f->pendingWidth, nullptr, &f->colourGlyphs, &f->colourGlyphMask);
        if (r != 0) return r;
        FreeMemory(f->pendingPixels);
        f->pendingPixels = nullptr;
    }
    return 0;
}

int32_t OpenFontRecord(const char *name, int32_t size, int32_t engine, int32_t cacheFlag, int32_t linked,
                       vlFont **out) {
    vlFont *started = nullptr;
    int32_t e = InitFontEngines(&started);
    if (e != 0) return e;
    int32_t allowBitmap = 1, allowTrueType = 1;
    int64_t skip = 0;
    const char *source = name;
    // For a linked chunk the header decides which loader may run, and skip carries the header
    // length to it. An error here returns before a record exists, so there is nothing to free.
    if (linked && std::strncmp(name, ":::chunk", 8) == 0) {
        int32_t isTrueType = 0;
        e = ReadLinkedHeader(name, &skip, &isTrueType);
        if (e != 0) return e;
        allowBitmap = !isTrueType;
        allowTrueType = isTrueType;
    }
    vlFont *font = NewFontRecord();
    if (font == nullptr) return ERR_MEM;
    int32_t ok = 0;
    if (engine == FONTENGINE_INBUILT) {
        ok = allowTrueType && OpenLinkedTrueTypeFace(source, skip, size, cacheFlag, font);
    } else if (engine == FONTENGINE_NATIVE) {
        // Topaz at size 8 is the built-in font itself: the new record is dropped and the shared
        // one returned. Other sizes go on to the font file search.
        if (strcasecmp(source, "topaz") == 0 && size == 8) {
            FreeMemory(font);
            *out = gTopazFont;
            return 0;
        }
        if (allowBitmap) {
            char path[VL_FONT_NAME];
            if (IsVirtualName(source)) ok = LoadLinkedBitmapFont(source, skip, size, font);
            else if (FindBitmapFontFile(source, path)) ok = LoadBitmapFont(path, size, font, nullptr);
        }
        // The native engine prefers a bitmap font and turns to TrueType only when none was loaded.
        if (!ok && allowTrueType) ok = OpenLinkedTrueTypeFace(source, skip, size, cacheFlag, font);
    }
    if (!ok) {
        // Only the record is freed, so a loader that returns 0 must already have released whatever
        // it attached.
        FreeMemory(font);
        SetOpenFontMessage(name, size);
        return ERR_OPENFONT;
    }
    *out = font;
    return 0;
}

int32_t OpenFontCached(const char *name, int32_t size, int32_t engine, int32_t cacheFlag, int32_t linked,
                       vlFont **out) {
    char mapped[VL_FONT_NAME];
    static const struct {
        const char *builtin;
        const char *face;
    } kBuiltinNames[] = {
        {":::default_truetype", "Bitstream Vera Sans"},
        {":::default_sans", "Bitstream Vera Sans"},
        {":::default_serif", "Bitstream Vera Serif"},
        {":::default_mono", "Bitstream Vera Sans Mono"},
    };
    bool builtin = false;
    if (std::strcmp(name, ":::default_bitmap") == 0) {
        std::strcpy(mapped, "topaz");
        builtin = true;
    }
    // These names force the inbuilt engine whatever the caller asked for, whereas
    // ":::default_bitmap" keeps the caller's engine.
    for (const auto &b : kBuiltinNames) {
        if (std::strcmp(name, b.builtin) == 0) {
            std::strcpy(mapped, b.face);
            engine = FONTENGINE_INBUILT;
            builtin = true;
        }
    }
    if (!builtin) {
        // snprintf returns the full length, so a name that does not fit is refused rather than
        // cut; a cut name could match another font's entry.
        if (std::snprintf(mapped, sizeof mapped, "%s", name) >= VL_FONT_NAME) {
            SetOpenFontMessage(name, size);
            return ERR_OPENFONT;
        }
        if (std::strncmp(name, ":::chunk", 8) != 0) {
            // Engines other than the inbuilt one take a bare name, not a path. Stripping the
            // suffix lets "topaz.font" and "topaz" share an entry.
            if (engine != FONTENGINE_INBUILT && std::strcmp(GetFilePart(name), name) != 0) return ERR_FONTPATH;
            StripFontSuffix(mapped);
        }
    }
    // The second round exists only for the inbuilt engine: when it fails, the same name is looked
    // up and opened again with the native engine. The entry is stored under the engine that
    // succeeded, so repeating such a request tries the inbuilt engine once more before it hits the
    // cache.
    for (int32_t attempt = 0; attempt < 2; attempt++) {
        for (vlFontCacheEntry *e = gFontCacheList; e != nullptr; e = e->next) {
            if (e->cacheFlag == cacheFlag && e->engine == engine && e->size == size && strcasecmp(e->name, mapped) == 0) {
                // The record is shared, so a scale set by an earlier user would otherwise carry
                // over. This also resets it for anyone still using the font.
                SetFontScale(e->font, 1.0, 1.0);
                *out = e->font;
                return 0;
            }
        }
        vlFont *font = nullptr;
        const int32_t err = OpenFontRecord(mapped, size, engine, cacheFlag, linked, &font);
        if (err == 0) {
            auto *entry = static_cast<vlFontCacheEntry *>(AllocMemory(sizeof(vlFontCacheEntry), 1));
            if (entry == nullptr) {
                CloseFontRecord(font);
                return ERR_MEM;
            }
            // The built-in font serves many requests, so its record does not take on the name of
            // one of them.
            if (font != gTopazFont) std::snprintf(font->requestedName, VL_FONT_NAME, "%s", name);
            std::snprintf(entry->name, VL_FONT_NAME, "%s", mapped);
            entry->size = size;
            entry->engine = engine;
            entry->cacheFlag = cacheFlag;
            entry->font = font;
            // Walking a pointer to the link itself lets an empty list and a filled one be extended
            // by the same assignment.
            vlFontCacheEntry **tail = &gFontCacheList;
            while (*tail != nullptr) tail = &(*tail)->next;
            *tail = entry;
            *out = font;
            return 0;
        }
        if (engine != FONTENGINE_INBUILT || attempt == 1) return err;
        engine = FONTENGINE_NATIVE;
    }
    return ERR_OPENFONT;
}

int32_t ReadFontArguments(vlVmState *state, int32_t first, vlFont **out) {
    int32_t linked = 0;
    const char *name = GetArgFileName(state, first, 1, &linked);
    const int32_t size = GetArgInteger(state, first + 1);
    int32_t engine = 0, cache = 1;
    // The options table is read only when it is the last argument; without it, or without a field,
    // engine 0 and cache 1 are the starting values.
    if (VmGetTop(state) == first + 2) {
        CheckArgTable(state, first + 2);
        GetTableFieldNumber(state, first + 2, "engine", &engine, nullptr);
        GetTableFieldNumber(state, first + 2, "cache", &cache, nullptr);
    }
    char copy[1100];
    std::snprintf(copy, sizeof copy, "%s", name);
    StatusMessage(CatalogText(MSG_OPENINGFONT), copy, 1);
    const int32_t e = OpenFontCached(copy, size, engine, cache, linked, out);
    if (e != 0) StatusFailed();
    return e;
}

void FreeFontCache() {
    // The list head moves on after each entry, so it does not point to freed memory between
    // rounds.
    while (gFontCacheList != nullptr) {
        vlFontCacheEntry *next = gFontCacheList->next;
        CloseFontRecord(gFontCacheList->font);
        FreeMemory(gFontCacheList);
        gFontCacheList = next;
    }
}
