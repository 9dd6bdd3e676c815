// The scan of the font folders: Amiga contents files (".font"), TrueType
// and OpenType files, collections (".ttc") and ".dfont" files, read by our
// own readers of their headers and of the sfnt 'name' table, into a list
// of fonts with family, style, weight and slant; and the search of that
// list by name or by family, weight and slant, which copies a face out of
// a collection into a temporary file. Only the named folders are read,
// not their subfolders. Main thread only.
#pragma once

#include <cstdint>

#include "runtime/core/byte_stream.h"

struct vlScannedFont {
    vlScannedFont *next;
    char *fullName;   // family, or family + " " + style
    char *family;
    char *path;
    int32_t weight;   // FONTWEIGHT_ value, default 80
    int32_t slant;    // FONTSLANT_ value, default 0
    int32_t faceOffset;   // a face inside a ".dfont" file, else 0
    int32_t faceLength;
    int32_t collectionOffset;  // offset table of a face inside a ".ttc", else 0
    int32_t bitmap;       // 1: an Amiga bitmap font
    uint8_t *sizes;       // sizes a bitmap font offers
    int32_t sizeCount;
    int32_t contentsFile;  // 1: listed from a ".font" contents file
    int32_t inCollection;  // 1: a face of a ".ttc" or ".dfont" file
};

extern vlScannedFont *gScannedFontList;
extern char gFontTempPath[1024];

// Scans the folders unless the list holds fonts already (see the header).
void ScanFontDirectories(int32_t noAlias);
// 0, or ERR_LOCK2 with the folder as error string.
int32_t ScanFontDirectory(const char *directory, int32_t noAlias);
void FreeScannedFonts();

// Family and style of the sfnt face whose offset table lies at the
// stream's position (table offsets count from `base`): 1, or 0.
int32_t ReadFontNames(vlByteStream *stream, char *family, char *style, uint64_t base);

// Weight and slant of a style, word by word (later words override).
void StyleWeightSlant(const char *style, int32_t *weight, int32_t *slant);
// 1 for "regular", "plain", "normal", "book" and "roman" (no case).
int32_t IsPlainStyleName(const char *style);

// The file of the font: by full name with weight -1, else by family,
// weight and slant. Bitmap fonts never match, with noCollection neither do
// faces of collections and ".dfont" files. A collection face is copied to
// a temporary file first (*temporary 1). NULL when nothing matches.
const char *FindFontFile(const char *name, int32_t weight, int32_t slant, int32_t noCollection,
                         int32_t *faceOffset, int32_t *faceLength, int32_t *temporary);
