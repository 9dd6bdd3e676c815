/*
 * Loads, measures and draws bitmap fonts. A contents file maps a pixel size to a font file, whose
 * glyph strip and tables are read into a vlBitmapFont hung on the vlFont. The built-in topaz font
 * fills the same structures from tables in the program, so measuring and drawing treat both alike.
 * Measuring and drawing walk the text with the same steps, kerning before a glyph and spacing
 * after it, and must stay in step. Loaded fonts are released with FreeBitmapFont and topaz with
 * FreeTopazFont, because topaz does not own its tables.
 */
#include "text/bitmap_font.h"

#include <cstdio>
#include <initializer_list>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/error_codes.h"
#include "base/path_strings.h"
#include "base/run_globals.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/plane_ops.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"
#include "runtime/core/byte_stream.h"
#include "runtime/core/settings.h"
#include "text/font_files.h"
#include "text/glyph_blits.h"
#include "text/topaz_glyphs.h"

namespace {

// A name field of 256 bytes, then the size as a big-endian 16-bit number. The last two bytes are
// not used here.
constexpr int32_t kContentsEntryBytes = 260;
// Where the fields of a disk font header lie in a font file, and the
// origin of its offsets.
constexpr uint64_t kDiskFontIdAt = 50;
constexpr uint64_t kFontHeaderAt = 110;
// An offset stored in the file counts from this byte: 100 means file position 132. An offset of 0
// stands for a table or plane that is absent.
constexpr uint64_t kOffsetOrigin = 32;
// Marks the transparent pixels of colour fonts. No colour from a font's table can equal it: those
// have channels that are multiples of 17, and 0xE6 (230) and 0xD2 (210) are not.
constexpr uint32_t kTransparentKey = 0xEEE6D2;

// Maps a character code to its place in the glyph tables. Codes outside the font's range share the
// last entry, which stands one past the range. With codes 32 to 255 there are 225 glyphs: 65 gives
// 33, and 10 gives 224. The result is a valid index for any byte.
int32_t GlyphIndex(const vlBitmapFont *bf, uint8_t c) {
    if (c < bf->lowest || c > bf->highest) return bf->glyphCount - 1;
    return c - bf->lowest;
}

// The file part of a contents path less ".font", the font's display name.
void DerivedName(const char *path, char *out) {
    const char *part = GetFilePart(path);
    std::snprintf(out, VL_FONT_NAME, "%s", part);
    // A virtual name keeps its ending, since it is not a plain file name.
    if (!IsVirtualName(path)) StripFontSuffix(out);
}

// Reads `count` bytes at file offset `at` into a new block (count > 0),
// checking that they lie inside the file. NULL on failure.
uint8_t *ReadBlock(vlByteStream *s, uint64_t at, uint64_t count) {
    // The order of the tests matters: at is compared with the size first, so the subtraction
    // cannot wrap, and at + count, which could, is never formed. The INT32_MAX limit is there
    // because the allocation size is a signed 32-bit number.
    if (count == 0 || count > static_cast<uint64_t>(INT32_MAX) || at > s->size || count > s->size - at)
        return nullptr;
    auto *block = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(count), 0));
    if (block == nullptr) return nullptr;
    // Moves the stream's position, so a caller that reads on must seek first. On success the block
    // belongs to the caller.
    if (!StreamSeek(s, at) || !StreamRead(s, block, count)) {
        FreeMemory(block);
        return nullptr;
    }
    return block;
}

// The font file's own path for the contents entry: a name joined to the
// contents file's folder (never absolute, never leaving it with ".."), or,
// only in a contents file that is itself linked into the applet, a linked
// entry rebased onto the applet.
int32_t EntryPath(const char *contentsPath, const char *entry, char *out) {
    if (std::strncmp(entry, ":::chunk", 8) == 0) {
        // A linked entry is refused in an ordinary contents file, and so is one with an S right
        // after the prefix.
        if (!IsVirtualName(contentsPath) || entry[8] == 'S') return 0;
        const char *digits = entry + 8;
        const char *rest = digits;
        while (*rest >= '0' && *rest <= '9') rest++;
        // At least one digit and at most 12, which strtoll can hold without overflow.
        if (rest == digits || rest - digits > 12) return 0;
        // The stored offset is moved by the applet's link offset. With a link offset of 1000, the
        // entry ":::chunk200/" in the contents file ":::chunk500/app" becomes ":::chunk1200/app":
        // the new number, the rest of the entry, then what follows the first slash of the contents
        // path.
        const long long offset = std::strtoll(digits, nullptr, 10) + gStartupOptions.linkOffset;
        const char *applet = std::strchr(contentsPath, '/');
        if (applet == nullptr) return 0;
        const int n = std::snprintf(out, VL_FONT_NAME, ":::chunk%lld%s%s", offset, rest, applet + 1);
        // A path that was cut short would name another file, so it counts as a failure.
        return n > 0 && n < VL_FONT_NAME;
    }
    if (!IsSafeRelativeName(entry)) return 0;
    std::snprintf(out, VL_FONT_NAME, "%s", contentsPath);
    *FindPathEnd(out) = 0;
    return AppendPathPart(out, entry, VL_FONT_NAME);
}

// Finds the contents entry of that size: 1 with the font file's path.
int32_t FindContentsEntry(const char *contentsPath, int64_t skip, int32_t size, char *fontPath) {
    vlFontFile file;
    if (!OpenFontFile(contentsPath, &file, skip)) return 0;
    vlByteStream *s = &file.stream;
    const uint32_t id = StreamReadU16(s);
    const uint32_t count = StreamReadU16(s);
    int32_t found = 0;
    // The table must fit into what is left of the stream, so a false count fails before any entry
    // is read. The 64-bit product cannot overflow.
    if (!s->failed && (id == VL_FONTCONTENTS_ID || id == VL_FONTCONTENTS_COLOUR_ID) &&
        static_cast<uint64_t>(count) * kContentsEntryBytes <= StreamRemaining(s)) {
        for (uint32_t i = 0; i < count && !found; i++) {
            uint8_t entry[kContentsEntryBytes];
            if (!StreamRead(s, entry, sizeof entry)) break;
            // A name without its terminating zero spoils the whole file.
            if (std::memchr(entry, 0, 256) == nullptr) break;
            // Big-endian: the bytes 0 and 8 give size 8.
            const int32_t ySize = entry[256] << 8 | entry[257];
            const char *name = reinterpret_cast<const char *>(entry);
            // Unfinished entries are passed over even when their size fits, so a later entry of
            // the same size can still serve.
            if (ySize != size || std::strcmp(name, "::incomplete") == 0) continue;
            // The first usable entry of the size decides. If its path is refused the search ends,
            // without trying later ones.
            if (!EntryPath(contentsPath, name, fontPath)) break;
            found = 1;
        }
    }
    CloseFontFile(&file);
    return found;
}

// Releases the tables of a font loaded from a file, including one that failed halfway and still
// has NULL fields. The template borrows the strip's memory, so it goes before the strip. It must
// not be given the topaz data, whose strip and locations are constant tables.
void FreeEngineData(vlBitmapFont *bf) {
    if (bf == nullptr) return;
    FreeMask(bf->glyphTemplate);
    FreeMemory(bf->strip);
    FreeMemory(bf->locations);
    FreeMemory(bf->spacing);
    FreeMemory(bf->kerning);
    FreeMemory(bf);
}

// A table of `count` big-endian 16-bit values at `offset` (from the data
// origin); 0 means absent (1 with *out NULL).
int32_t ReadShortTable(vlByteStream *s, uint32_t offset, int32_t count, int16_t **out) {
    *out = nullptr;
    // An absent table is a success that leaves NULL. Measuring and drawing then use the x size for
    // spacing and no kerning.
    if (offset == 0) return 1;
    uint8_t *raw = ReadBlock(s, kOffsetOrigin + offset, static_cast<uint64_t>(count) * 2);
    if (raw == nullptr) return 0;
    auto *table = static_cast<int16_t *>(AllocMemory(count * 2, 0));
    if (table != nullptr) {
        // The values are signed, since kerning and spacing can move the pen left: the bytes FF FE
        // give -2.
        for (int32_t i = 0; i < count; i++) table[i] = static_cast<int16_t>(raw[2 * i] << 8 | raw[2 * i + 1]);
    }
    FreeMemory(raw);
    *out = table;
    return table != nullptr;
}

// The colour glyph strip as ARGB words: 1 with the pixels in the font
// (pending while the preload list runs, else as picture and mask).
int32_t LoadColourGlyphs(vlByteStream *s, vlBitmapFont *bf, vlFont *font) {
    // The colour fields follow directly after the 32 bytes of header that ReadFontFile takes in.
    // The seek is needed because reading the glyph tables has moved the stream.
    StreamSeek(s, kFontHeaderAt + 32);
    StreamSkip(s, 2);
    const int32_t depth = StreamReadU8(s);
    StreamSkip(s, 3);
    const int32_t planePick = StreamReadU8(s);
    StreamSkip(s, 1);
    const uint32_t colourRecord = StreamReadU32(s);
    uint32_t planeOffsets[8];
    for (uint32_t &o : planeOffsets) o = StreamReadU32(s);
    if (s->failed) return 0;
    int32_t planes = 0;
    // Counts the planes picked among the first depth bits: a depth of 4 with the pick 1011 gives
    // 3. The count cannot pass 8, which keeps the plane arrays below within bounds.
    for (int32_t i = 0; i < depth && i < 8; i++) planes += (planePick >> i) & 1;

    // 256 colours; those the table does not give stay black.
    uint32_t colours[256] = {};
    if (colourRecord != 0) {
        // Skips the first two bytes of the colour record to reach the count and the table's
        // offset.
        if (!StreamSeek(s, kOffsetOrigin + colourRecord + 2)) return 0;
        const uint32_t count = StreamReadU16(s);
        const uint32_t table = StreamReadU32(s);
        if (s->failed) return 0;
        const uint32_t n = count < 256 ? count : 256;
        if (n > 0) {
            if (!StreamSeek(s, kOffsetOrigin + table)) return 0;
            for (uint32_t i = 0; i < n; i++) {
                const uint32_t rgb = StreamReadU16(s);
                // Three 4-bit channels, widened by 17 so that 15 becomes 255: the entry 0x0F80
                // turns into 0xFF8800.
                const uint32_t r = (rgb >> 8) & 15, g = (rgb >> 4) & 15, b = rgb & 15;
                colours[i] = (r * 17) << 16 | (g * 17) << 8 | b * 17;
            }
            if (s->failed) return 0;
        }
    }
    // Index 0 is the background. This must follow the reading of the table, which may give entry 0
    // a colour of its own.
    colours[0] = kTransparentKey;

    // Computed in 64 bits, because both factors can reach 65535 and their product does not fit a
    // signed 32-bit number.
    const int64_t planeBytes = static_cast<int64_t>(bf->modulo) * bf->ySize;
    const int64_t width = static_cast<int64_t>(bf->modulo) * 8;
    // The planes the font leaves out read as zeros, but the strip is never
    // larger than a plane the file could hold: a header that asks for more
    // (up to 65535 x 8 by 65535 pixels) fails instead of allocating it.
    if (static_cast<uint64_t>(planeBytes) > s->size) return 0;
    uint8_t *planeData[8] = {};
    int32_t ok = 1;
    for (int32_t p = 0; p < planes && ok; p++) {
        if (planeOffsets[p] == 0) continue;
        planeData[p] = ReadBlock(s, kOffsetOrigin + planeOffsets[p], static_cast<uint64_t>(planeBytes));
        if (planeData[p] == nullptr) ok = 0;
    }
    uint32_t *argb = ok ? AllocPictureBuffer(width, bf->ySize, 0) : nullptr;
    if (argb != nullptr) {
        for (int32_t y = 0; y < bf->ySize; y++) {
            for (int64_t x = 0; x < width; x++) {
                const int64_t byte = static_cast<int64_t>(y) * bf->modulo + (x >> 3);
                // The leftmost pixel is the highest bit: column 10 is bit 5 of byte 1.
                const int32_t bit = 7 - static_cast<int32_t>(x & 7);
                uint32_t index = 0;
                for (int32_t p = 0; p < planes; p++) {
                    // Plane p gives bit p of the colour index, so a pixel set in planes 0 and 2
                    // has index 5.
                    if (planeData[p] != nullptr) index |= ((planeData[p][byte] >> bit) & 1u) << p;
                }
                argb[static_cast<int64_t>(y) * width + x] = 0xFF000000u | colours[index];
            }
        }
    }
    for (uint8_t *p : planeData) FreeMemory(p);
    if (argb == nullptr) return 0;
    // Set before the conversion, which can still fail. LoadBitmapFontAt then puts the kind back to
    // 0.
    font->kind = FONTKIND_COLOURBITMAP;
    font->pendingWidth = static_cast<int32_t>(width);
    font->pendingHeight = bf->ySize;
    // During preloading the pixels are handed to the font, which owns them from here on. Otherwise
    // they are freed as soon as the picture and mask are made.
    if (gPreloadActive) {
        font->pendingPixels = argb;
        return 1;
    }
    const int32_t e = BitMapFromARGB(argb, kTransparentKey, static_cast<int32_t>(width), bf->ySize,
                                     static_cast<int32_t>(width), nullptr, &font->colourGlyphs,
                                     &font->colourGlyphMask);
    FreeMemory(argb);
    return e == 0;
}

// Reads the font file into the engine data: 1, or 0.
int32_t ReadFontFile(const char *fontPath, vlBitmapFont *bf, vlFont *font) {
    vlFontFile file;
    if (!OpenFontFile(fontPath, &file)) return 0;
    vlByteStream *s = &file.stream;
    // A wrong id does not stop the reads that follow. It leaves ok at 0, and the test after the
    // fields rejects whatever they gave.
    int32_t ok = StreamSeek(s, kDiskFontIdAt) && StreamReadU16(s) == VL_DISKFONT_ID && StreamSeek(s, kFontHeaderAt);
    // The reads follow the file's layout, each moving the stream on, so neither their order nor
    // their widths can be changed.
    bf->ySize = StreamReadU16(s);
    bf->style = StreamReadU8(s);
    bf->flags = StreamReadU8(s);
    bf->xSize = StreamReadU16(s);
    bf->baseline = StreamReadU16(s);
    bf->boldSmear = StreamReadU16(s);
    bf->accessors = StreamReadU16(s);
    bf->lowest = StreamReadU8(s);
    bf->highest = StreamReadU8(s);
    const uint32_t stripOffset = StreamReadU32(s);
    bf->modulo = StreamReadU16(s);
    const uint32_t locationOffset = StreamReadU32(s);
    const uint32_t spacingOffset = StreamReadU32(s);
    const uint32_t kerningOffset = StreamReadU32(s);
    // A height or modulo of 0 would make an empty strip, and a reversed range would make the glyph
    // count too small for GlyphIndex.
    ok = ok && !s->failed && bf->ySize > 0 && bf->modulo > 0 && bf->highest >= bf->lowest;
    if (ok) {
        // One for the inclusive range and one more for the glyph that stands in for codes outside
        // it.
        bf->glyphCount = bf->highest - bf->lowest + 2;
        const int32_t n = bf->glyphCount;
        uint8_t *raw = ReadBlock(s, kOffsetOrigin + locationOffset, static_cast<uint64_t>(n) * 4);
        bf->locations = raw != nullptr ? static_cast<uint32_t *>(AllocMemory(n * 4, 0)) : nullptr;
        ok = bf->locations != nullptr;
        for (int32_t i = 0; ok && i < n; i++) {
            // The upper 16 bits are the glyph's first column in the strip and the lower 16 its
            // width. 0x00100008 is a glyph 8 pixels wide at column 16, which needs a row of at
            // least 24 pixels. Drawing relies on this check.
            const uint32_t v = uint32_t(raw[4 * i]) << 24 | uint32_t(raw[4 * i + 1]) << 16 |
                               uint32_t(raw[4 * i + 2]) << 8 | raw[4 * i + 3];
            // Every glyph must lie inside a row of the strip.
            if ((v >> 16) + (v & 0xFFFF) > static_cast<uint32_t>(bf->modulo) * 8) ok = 0;
            bf->locations[i] = v;
        }
        FreeMemory(raw);
    }
    // A failure here leaves the tables read so far in bf, and the caller frees them.
    ok = ok && ReadShortTable(s, spacingOffset, bf->glyphCount, &bf->spacing) &&
         ReadShortTable(s, kerningOffset, bf->glyphCount, &bf->kerning);
    // This style bit selects the colour format. Such a font has neither strip nor template, and
    // drawing uses colourGlyphs and its mask instead.
    if (ok && (bf->style & 0x40)) {
        ok = LoadColourGlyphs(s, bf, font);
    } else if (ok) {
        bf->strip = ReadBlock(s, kOffsetOrigin + stripOffset, static_cast<uint64_t>(bf->modulo) * bf->ySize);
        // The template points into the strip without copying it, so the strip must stay as long as
        // the template does.
        bf->glyphTemplate = bf->strip != nullptr ? NewBorrowedMask(bf->strip, bf->modulo) : nullptr;
        ok = bf->glyphTemplate != nullptr;
        if (ok) {
            bf->glyphTemplate->width = bf->modulo * 8;
            bf->glyphTemplate->height = bf->ySize;
            font->kind = FONTKIND_BITMAP;
        }
    }
    CloseFontFile(&file);
    return ok;
}

// Declared ahead because the two public loaders stand before its definition, in the second part of
// the unnamed namespace.
int32_t LoadBitmapFontAt(const char *path, int64_t skip, int32_t size, vlFont *font, const char *displayName);

}  // namespace

// Builds the 8-pixel font without any file. All three allocations are made before the check, so on
// failure those that succeeded are released together. The strip and locations point to the
// program's constant tables, and the const casts only fit them to the shared structure: nothing
// may write or free them.
int32_t BuildTopazFont(vlFont **out) {
    auto *font = static_cast<vlFont *>(AllocMemory(sizeof(vlFont), 1));
    auto *bf = static_cast<vlBitmapFont *>(AllocMemory(sizeof(vlBitmapFont), 1));
    vlMask *tmpl = NewBorrowedMask(const_cast<uint8_t *>(kTopazStrip), VL_TOPAZ_MODULO);
    if (font == nullptr || bf == nullptr || tmpl == nullptr) {
        FreeMemory(font);
        FreeMemory(bf);
        FreeMask(tmpl);
        return ERR_MEM;
    }
    tmpl->width = VL_TOPAZ_MODULO * 8;
    tmpl->height = 8;
    std::strcpy(font->name, "topaz");
    std::strcpy(font->requestedName, "topaz");
    font->requestedSize = 8;
    font->height = font->nominalHeight = 8;
    font->baseline = font->nominalBaseline = 6;
    font->kind = FONTKIND_BITMAP;
    font->scaleX = font->scaleY = 1.0;
    bf->ySize = 8;
    // Topaz gets no spacing or kerning table, so each character advances by this width.
    bf->xSize = 8;
    bf->baseline = 6;
    bf->boldSmear = 1;
    bf->lowest = 32;
    bf->highest = 255;
    bf->glyphCount = VL_TOPAZ_GLYPHS;
    bf->modulo = VL_TOPAZ_MODULO;
    bf->strip = const_cast<uint8_t *>(kTopazStrip);
    bf->locations = const_cast<uint32_t *>(kTopazLocations);
    bf->glyphTemplate = tmpl;
    font->engineData = bf;
    *out = font;
    return 0;
}

// Frees the template, the engine data and the vlFont itself, but not the strip and locations,
// which are constant tables. NULL is accepted.
void FreeTopazFont(vlFont *font) {
    if (font == nullptr) return;
    auto *bf = static_cast<vlBitmapFont *>(font->engineData);
    if (bf != nullptr) FreeMask(bf->glyphTemplate);
    FreeMemory(bf);
    FreeMemory(font);
}

// Looks in the folders of the font path list, then under the bare name, then in the three Fonts
// folders, and takes the first file that opens. path needs room for VL_FONT_NAME bytes and is
// written on success alone.
int32_t FindBitmapFontFile(const char *name, char *path) {
    char file[VL_FONT_NAME];
    const size_t n = std::strlen(name);
    const int written = HasFontSuffix(name) ? std::snprintf(file, sizeof file, "%s", name)
                                            : std::snprintf(file, sizeof file, "%s.font", name);
    // An empty name would otherwise look for a file called ".font", and a truncated one for a
    // different font.
    if (n == 0 || written < 0 || written >= VL_FONT_NAME) return 0;
    auto tryPath = [path](const char *candidate) {
        if (std::strlen(candidate) > 1023) return 0;
        // Opening the file for reading is the test. The handle is closed at once, and the caller
        // opens the path again.
        vlFileHandle *h = OpenFileHandle(candidate, FILEMODE_READ);
        if (h == nullptr) return 0;
        CloseFileHandle(h);
        std::snprintf(path, VL_FONT_NAME, "%s", candidate);
        return 1;
    };
    char candidate[2 * VL_FONT_NAME];
    for (const vlFontPath *p = gFontPathList; p != nullptr; p = p->next) {
        std::snprintf(candidate, VL_FONT_NAME, "%s", p->path);
        if (AppendPathPart(candidate, file, VL_FONT_NAME) && tryPath(candidate)) return 1;
    }
    if (tryPath(file)) return 1;
    // File names on Linux distinguish case, so three spellings of the folder are tried.
    for (const char *folder : {"Fonts/%s", "FONTS/%s", "fonts/%s"}) {
        std::snprintf(candidate, sizeof candidate, folder, file);
        if (tryPath(candidate)) return 1;
    }
    return 0;
}

int32_t LoadBitmapFont(const char *path, int32_t size, vlFont *font, const char *displayName) {
    return LoadBitmapFontAt(path, 0, size, font, displayName);
}

// The contents file starts skip bytes into the file at path. No display name is given, so the
// font's name is derived from the path.
int32_t LoadLinkedBitmapFont(const char *path, int64_t skip, int32_t size, vlFont *font) {
    return LoadBitmapFontAt(path, skip, size, font, nullptr);
}

namespace {

int32_t LoadBitmapFontAt(const char *path, int64_t skip, int32_t size, vlFont *font, const char *displayName) {
    char contents[VL_FONT_NAME];
    // Virtual names and names that already have the suffix are used as they are. Others get
    // ".font", and a result too long for the buffer is refused.
    if (IsVirtualName(path) || HasFontSuffix(path)) {
        if (std::snprintf(contents, sizeof contents, "%s", path) >= VL_FONT_NAME) return 0;
    } else if (std::snprintf(contents, sizeof contents, "%s.font", path) >= VL_FONT_NAME) {
        return 0;
    }
    char fontPath[VL_FONT_NAME];
    // skip applies to the contents file alone. The font file is opened afterwards by the path
    // found in the entry.
    if (!FindContentsEntry(contents, skip, size, fontPath)) return 0;
    auto *bf = static_cast<vlBitmapFont *>(AllocMemory(sizeof(vlBitmapFont), 1));
    if (bf == nullptr) return 0;
    // A failed read can leave pixels, a picture or a mask in the caller's font. They are released
    // and the fields cleared, so that the caller gets its font back without dangling pointers.
    // engineData is set further down, once nothing can fail.
    if (!ReadFontFile(fontPath, bf, font)) {
        FreeEngineData(bf);
        FreeMemory(font->pendingPixels);
        font->pendingPixels = nullptr;
        if (font->colourGlyphs != nullptr) FreeBitMap(font->colourGlyphs);
        FreeMask(font->colourGlyphMask);
        font->colourGlyphs = nullptr;
        font->colourGlyphMask = nullptr;
        font->kind = 0;
        return 0;
    }
    font->engineData = bf;
    font->baseline = font->nominalBaseline = bf->baseline;
    font->height = font->nominalHeight = bf->ySize;
    font->canAntialias = 0;
    font->requestedSize = size;
    if (displayName != nullptr) std::snprintf(font->name, VL_FONT_NAME, "%s", displayName);
    else DerivedName(contents, font->name);
    return 1;
}

}  // namespace

int32_t MeasureBitmapText(const vlFont *font, const uint8_t *bytes, int32_t length, vlTextExtent *out) {
    const auto *bf = static_cast<const vlBitmapFont *>(font->engineData);
    // With the 0x20 flag clear and no tables, the width is a plain product: 5 characters of 8
    // pixels advance 40 and end at column 39.
    if (!(bf->flags & 0x20) && bf->spacing == nullptr && bf->kerning == nullptr) {
        out->advance = length * bf->xSize;
        out->minX = 0;
        out->maxX = out->advance - 1;
    } else {
        // A missing spacing table advances by the x size, as drawing does.
        int32_t pen = 0, minX = 0, maxX = 0;
        for (int32_t i = 0; i < length; i++) {
            const int32_t g = GlyphIndex(bf, bytes[i]);
            // Both ends of the glyph and the pen after it are tested, because signed kerning and
            // spacing can move left. Kerning -1, width 8 and spacing 7 make the pen go to -1, the
            // right end to 7 and the pen to 6, so the result is an advance of 6 from column -1 to
            // 6.
            pen += bf->kerning != nullptr ? bf->kerning[g] : 0;
            const int32_t right = pen + static_cast<int32_t>(bf->locations[g] & 0xFFFF);
            if (pen < minX) minX = pen;
            if (pen > maxX) maxX = pen;
            if (right < minX) minX = right;
            if (right > maxX) maxX = right;
            pen += bf->spacing != nullptr ? bf->spacing[g] : bf->xSize;
            if (pen < minX) minX = pen;
            if (pen > maxX) maxX = pen;
        }
        out->advance = pen;
        out->minX = minX;
        // The right end was one past the last column, and the result names the last column itself.
        out->maxX = maxX - 1;
    }
    out->height = bf->ySize;
    // Rows are counted from the baseline. Topaz, 8 high with baseline 6, spans -6 to 1.
    out->minY = -bf->baseline;
    out->maxY = bf->ySize - bf->baseline - 1;
    return 0;
}

int32_t RenderBitmapText(const vlFont *font, const vlGlyphTarget *target, int32_t x, int32_t y,
                         const uint8_t *bytes, int32_t length, const vlClipBox *clip, int64_t colour) {
    const auto *bf = static_cast<const vlBitmapFont *>(font->engineData);
    // A negative colour asks for the glyph shapes in the target's mask instead of colour in its
    // bitmap.
    const bool coverage = colour < 0;
    const bool colourFont = font->kind == FONTKIND_COLOURBITMAP;
    // A colour font still waiting in pendingPixels has no picture yet, so nothing is drawn and the
    // call still returns 0. Colour fonts need a bitmap even when coverage is asked for.
    if (colourFont && (font->colourGlyphs == nullptr || target->bitmap == nullptr)) return 0;
    if (!colourFont && (coverage ? target->mask == nullptr : target->bitmap == nullptr)) return 0;
    if (coverage && colourFont && target->mask == nullptr) return 0;
    vlClipBox box;
    if (coverage && !colourFont) box = CutClipBox(clip, target->mask->width, target->mask->height);
    else box = CutClipBox(clip, target->bitmap->width, target->bitmap->height);
    // A colour font with coverage writes to the bitmap and the mask, so the box is cut to what
    // lies inside both.
    if (coverage && colourFont) {
        const vlClipBox maskBox = CutClipBox(&box, target->mask->width, target->mask->height);
        box = maskBox;
    }
    // Kept in 64 bits so that long text cannot overflow it.
    int64_t pen = x;
    for (int32_t i = 0; i < length; i++) {
        const int32_t g = GlyphIndex(bf, bytes[i]);
        if (bf->kerning != nullptr) pen += bf->kerning[g];
        int32_t gx = static_cast<int32_t>(pen), gy = y;
        int32_t sx = static_cast<int32_t>(bf->locations[g] >> 16), sy = 0;
        int32_t w = static_cast<int32_t>(bf->locations[g] & 0xFFFF), h = bf->ySize;
        // The narrowed copies are used only when the pen is well inside the 32-bit range, which
        // leaves room for the clipping sums. ClipGlyphRect moves the source and target corners
        // together and reports whether anything is left to draw.
        if (pen > INT32_MIN / 2 && pen < INT32_MAX / 2 && ClipGlyphRect(box, &gx, &gy, &sx, &sy, &w, &h)) {
            if (colourFont) {
                // Colour glyphs keep their own colours, so the colour argument plays no part
                // beyond its sign.
                BltMask(font->colourGlyphs, sx, sy, target->bitmap, gx, gy, w, h, font->colourGlyphMask);
                if (coverage) BltMaskToMask(font->colourGlyphMask, sx, sy, target->mask, gx, gy, w, h, MASKVISIBLE);
            } else if (coverage) {
                BltMaskToMask(bf->glyphTemplate, sx, sy, target->mask, gx, gy, w, h, MASKVISIBLE);
            } else {
                BltTemplate(bf->glyphTemplate, sx, sy, target->bitmap, gx, gy, w, h,
                            static_cast<uint32_t>(colour) & 0xFFFFFF);
            }
        }
        // Runs for clipped glyphs too, and must match the step in MeasureBitmapText, or text would
        // not fill the width measured for it.
        pen += bf->spacing != nullptr ? bf->spacing[g] : bf->xSize;
    }
    return 0;
}

// Releases what the loader put into the font but not the vlFont itself, unlike FreeTopazFont. The
// pointers are cleared, so a second call finds nothing left to free. pendingPixels is included for
// a font released before its preloaded pixels became a picture.
void FreeBitmapFont(vlFont *font) {
    FreeEngineData(static_cast<vlBitmapFont *>(font->engineData));
    font->engineData = nullptr;
    if (font->colourGlyphs != nullptr) FreeBitMap(font->colourGlyphs);
    FreeMask(font->colourGlyphMask);
    FreeMemory(font->pendingPixels);
    font->colourGlyphs = nullptr;
    font->colourGlyphMask = nullptr;
    font->pendingPixels = nullptr;
}
