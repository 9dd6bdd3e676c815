/*
 * Walks the font folders, reads just enough of each file to learn its family and style, and keeps
 * the results in one linked list that font lookups search. FindFontFile triggers the scan on
 * demand; ScanFontDirectory filters the entries by suffix, ScanFile picks the reader, and
 * AddScannedFont appends the nodes. Scan order therefore decides which font wins a name. The list
 * and the temporary path are shared globals, so a path that FindFontFile returns lasts only until
 * the list is freed or another collection face is extracted.
 */
#include "text/font_scan.h"

#include <cstdio>
#include <initializer_list>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/error_codes.h"
#include "base/run_globals.h"
#include "libs/system/font_style_words.h"
#include "platform/linux/environment.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"
#include "platform/linux/path_lock.h"
#include "runtime/core/linked_files.h"
#include "text/bitmap_font.h"
#include "text/font_files.h"
#include "text/text_state.h"

// Null both before a scan and after one that found nothing, so an empty result makes the next
// lookup scan again.
vlScannedFont *gScannedFontList = nullptr;
// Overwritten by each extraction of a collection face. Deleting the file after use is up to the
// caller of FindFontFile.
char gFontTempPath[1024] = "";

namespace {

// Longest name string the 'name' reader takes (a longer one spoils the face).
constexpr uint32_t kNameLimit = 512;

// Where a font of the scan came from.
struct vlScanSource {
    // Borrowed, like sizes below: AddScannedFont copies both into the node, so they need to live
    // only for that call.
    const char *path;
    int32_t bitmap;
    int32_t contentsFile;
    int32_t inCollection;
    int32_t faceOffset, faceLength, collectionOffset;
    const uint8_t *sizes;
    int32_t sizeCount;
};

// Copies the text with its terminator and moves the cursor past it. There is no bounds check here;
// the room comes from the byte sum in AddScannedFont, which must count every string copied.
char *CopyInto(char **cursor, const char *text) {
    char *start = *cursor;
    const size_t n = std::strlen(text) + 1;
    std::memcpy(start, text, n);
    *cursor += n;
    return start;
}

// Builds one node whose strings and size bytes sit behind the struct in the same block, so a
// single FreeMemory releases everything.
void AddScannedFont(const vlScanSource &src, const char *family, const char *style) {
    // Names read from a face have at most 511 characters, so two of them with the space and the
    // terminator need 1024 bytes and are not cut.
    char fullName[2 * kNameLimit + 2];
    if (style[0] != 0) std::snprintf(fullName, sizeof fullName, "%s %s", family, style);
    else std::snprintf(fullName, sizeof fullName, "%s", family);
    // The first font of a name wins; a contents file and a TrueType face
    // of the same name are different fonts and never hide each other.
    vlScannedFont **tail = &gScannedFontList;
    // Besides looking for a duplicate, the walk leaves tail at the last next pointer, or at the
    // list head if the list is empty, so the new node goes to the end.
    for (vlScannedFont *n = gScannedFontList; n != nullptr; n = n->next) {
        if (n->contentsFile == src.contentsFile && strcasecmp(n->fullName, fullName) == 0) return;
        tail = &n->next;
    }
    // The 3 is for the terminators. "Vera Bold" (9), "Vera" (4) and "/f/a.ttf" (8) need 24 bytes
    // behind the struct, plus one for each size.
    const size_t bytes = sizeof(vlScannedFont) + std::strlen(fullName) + std::strlen(family) +
                         std::strlen(src.path) + 3 + static_cast<size_t>(src.sizeCount);
    // The next pointer is not assigned below, so the end of the list relies on this block arriving
    // zero-filled.
    auto *node = static_cast<vlScannedFont *>(AllocMemory(static_cast<int32_t>(bytes), 1));
    // Without memory the font is left out silently and the scan goes on.
    if (node == nullptr) return;
    char *cursor = reinterpret_cast<char *>(node + 1);
    node->fullName = CopyInto(&cursor, fullName);
    node->family = CopyInto(&cursor, family);
    node->path = CopyInto(&cursor, src.path);
    node->sizes = reinterpret_cast<uint8_t *>(cursor);
    if (src.sizeCount > 0) std::memcpy(node->sizes, src.sizes, static_cast<size_t>(src.sizeCount));
    node->sizeCount = src.sizeCount;
    // The defaults must be stored first, because StyleWeightSlant writes only the values for which
    // it finds a word.
    node->weight = 80;
    node->slant = 0;
    StyleWeightSlant(style, &node->weight, &node->slant);
    node->faceOffset = src.faceOffset;
    node->faceLength = src.faceLength;
    node->collectionOffset = src.collectionOffset;
    node->bitmap = src.bitmap;
    node->contentsFile = src.contentsFile;
    node->inCollection = src.inCollection;
    *tail = node;
}

// A TrueType face, and with aliases on its family alone for a plain style.
void AddFace(const vlScanSource &src, const char *family, const char *style, int32_t noAlias) {
    AddScannedFont(src, family, style);
    // "Vera" with style "Regular" is listed as "Vera Regular" and again as "Vera". The alias
    // passes an empty style, so it keeps the default weight 80 and slant 0.
    if (!noAlias && IsPlainStyleName(style)) AddScannedFont(src, family, "");
}

// Contents files carry no style, so the family comes from the file name without its suffix. Bitmap
// kinds also record their sizes; the outline kind is listed without any.
void ScanContentsFile(vlByteStream *s, const char *path, const char *fileName) {
    const uint32_t id = StreamReadU16(s);
    if (s->failed) return;
    vlScanSource src = {};
    src.path = path;
    src.contentsFile = 1;
    char family[256];
    std::snprintf(family, sizeof family, "%s", fileName);
    StripFontSuffix(family);
    uint8_t sizes[256];
    if (id == VL_FONTCONTENTS_ID || id == VL_FONTCONTENTS_COLOUR_ID) {
        const uint32_t count = StreamReadU16(s);
        // Each entry takes 260 bytes: 256 skipped, a 2-byte size and 2 more skipped. A count of 3
        // thus needs 780 bytes, or the file is not listed.
        if (s->failed || static_cast<uint64_t>(count) * 260 > StreamRemaining(s)) return;
        int32_t n = 0;
        for (uint32_t i = 0; i < count; i++) {
            StreamSkip(s, 256);
            const uint8_t size = static_cast<uint8_t>(StreamReadU16(s));
            StreamSkip(s, 2);
            if (s->failed) return;
            // Repeated sizes are stored once. A byte has only 256 values, so the array can fill up
            // but not overflow.
            if (std::memchr(sizes, size, static_cast<size_t>(n)) == nullptr && n < 256) sizes[n++] = size;
        }
        src.bitmap = 1;
        src.sizes = sizes;
        src.sizeCount = n;
    } else if (id != VL_FONTCONTENTS_OUTLINE_ID) {
        return;
    }
    AddScannedFont(src, family, "");
}

// The suffix alone chooses the reader. Once the file is open, every branch must reach the close at
// the end, so the branches break out of their loops instead of returning.
void ScanFile(const char *path, const char *fileName, int32_t noAlias) {
    vlFontFile file;
    if (!OpenFontFile(path, &file)) return;
    vlByteStream *s = &file.stream;
    char family[kNameLimit + 1], style[kNameLimit + 1];
    vlScanSource src = {};
    src.path = path;
    if (HasFontSuffix(fileName)) {
        ScanContentsFile(s, path, fileName);
    } else if (EndsWithNoCase(fileName, ".ttf") || EndsWithNoCase(fileName, ".otf")) {
        src.faceLength = 0;
        if (ReadFontNames(s, family, style, 0)) AddFace(src, family, style, noAlias);
    } else if (EndsWithNoCase(fileName, ".ttc")) {
        uint8_t tag[4];
        if (StreamRead(s, tag, 4) && std::memcmp(tag, "ttcf", 4) == 0) {
            StreamSkip(s, 4);
            const uint32_t count = StreamReadU32(s);
            // The offset list must lie inside the file.
            if (!s->failed && static_cast<uint64_t>(count) * 4 <= StreamRemaining(s)) {
                src.inCollection = 1;
                for (uint32_t i = 0; i < count; i++) {
                    // Reading the names moves the stream, so each round seeks back to its own
                    // entry in the offset list: entry 2 lies at byte 20.
                    if (!StreamSeek(s, 12 + 4 * static_cast<uint64_t>(i))) break;
                    const uint32_t offset = StreamReadU32(s);
                    // A bad offset ends the collection, but the faces already listed stay. The
                    // INT32_MAX limit is there because the node stores the offset as a signed
                    // 32-bit value.
                    if (s->failed || offset >= s->size || offset > INT32_MAX) break;
                    src.collectionOffset = static_cast<int32_t>(offset);
                    // Base 0, since table offsets in a collection count from the start of the file
                    // and not from the face.
                    if (StreamSeek(s, offset) && ReadFontNames(s, family, style, 0)) AddFace(src, family, style, noAlias);
                    // Clears the error of an unreadable face; otherwise the check above would stop
                    // at the next one.
                    s->failed = 0;
                }
            }
        }
    } else if (EndsWithNoCase(fileName, ".dfont")) {
        src.inCollection = 1;
        // Faces are expected from byte 256 on, each behind a 4-byte length. A length of 1000 there
        // puts the face at 260 and the next length at 1260.
        uint64_t at = 256;
        while (at + 4 <= s->size && StreamSeek(s, at)) {
            const uint64_t length = StreamReadU32(s);
            // The loop condition keeps this within the file size, so the subtraction in the check
            // below cannot wrap.
            const uint64_t face = at + 4;
            // A face must lie inside the file.
            if (s->failed || length == 0 || length > s->size - face || face + length > INT32_MAX) break;
            src.faceOffset = static_cast<int32_t>(face);
            src.faceLength = static_cast<int32_t>(length);
            // Here table offsets count from the face itself, so its position is passed as the
            // base.
            if (ReadFontNames(s, family, style, face)) AddFace(src, family, style, noAlias);
            s->failed = 0;
            at = face + length;
        }
    }
    CloseFontFile(&file);
}

// Copies `count` bytes from the source stream to the open target file.
int32_t CopyBytes(vlByteStream *s, uint64_t at, uint64_t count, vlFileHandle *target) {
    // Copies in pieces of up to 16384 bytes: 20000 bytes go as 16384 and 3616. A short read or
    // write fails the whole copy, and a count of 0 succeeds.
    uint8_t chunk[16384];
    if (!StreamSeek(s, at)) return 0;
    while (count > 0) {
        const uint64_t n = count < sizeof chunk ? count : sizeof chunk;
        if (!StreamRead(s, chunk, n) || WriteFileData(target, chunk, static_cast<uint32_t>(n)) != n) return 0;
        count -= n;
    }
    return 1;
}

// Copies the face whose offset table lies at `offset` of the collection
// into a new temporary file (gFontTempPath): 1, or 0 with no file left.
int32_t ExtractCollectionFace(const char *path, uint32_t offset) {
    // The new file is the face's table directory followed by its tables, back to back. The
    // directory is written twice: first to reserve its space, then again once the new table
    // offsets are known.
    if (MakeTempName(gFontTempPath) == nullptr) return 0;
    vlFontFile file;
    vlFileHandle *target = nullptr;
    uint8_t *directory = nullptr;
    int32_t ok = OpenFontFile(path, &file);
    vlByteStream *s = &file.stream;
    uint32_t tables = 0;
    if (ok) {
        ok = StreamSeek(s, static_cast<uint64_t>(offset) + 4);
        tables = StreamReadU16(s);
        ok = ok && !s->failed;
    }
    // A 12-byte header and 16 bytes per table record: 10 tables give 172 bytes. Even 65535 tables
    // stay within the 32-bit size passed to AllocMemory.
    const uint64_t dirBytes = 12 + 16 * static_cast<uint64_t>(tables);
    if (ok) {
        directory = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(dirBytes), 0));
        ok = directory != nullptr && StreamSeek(s, offset) && StreamRead(s, directory, dirBytes);
    }
    if (ok) {
        target = OpenFileHandle(gFontTempPath, FILEMODE_WRITE);
        ok = target != nullptr && WriteFileData(target, directory, static_cast<uint32_t>(dirBytes)) == dirBytes;
    }
    uint64_t position = dirBytes;
    for (uint32_t t = 0; ok && t < tables; t++) {
        uint8_t *record = directory + 12 + 16 * t;
        const uint32_t at = uint32_t(record[8]) << 24 | uint32_t(record[9]) << 16 | uint32_t(record[10]) << 8 | record[11];
        const uint32_t length =
            uint32_t(record[12]) << 24 | uint32_t(record[13]) << 16 | uint32_t(record[14]) << 8 | record[15];
        // Every table must lie inside the collection; the copy never grows past it.
        ok = at <= s->size && length <= s->size - at && position + length <= s->size + dirBytes &&
             position <= UINT32_MAX && CopyBytes(s, at, length, target);
        if (ok) {
            // Only the offset in the record changes. After a 172-byte directory, a first table of
            // 56 bytes gets offset 172 and the second 228. The bytes are stored big-endian, as
            // sfnt files require.
            record[8] = static_cast<uint8_t>(position >> 24);
            record[9] = static_cast<uint8_t>(position >> 16);
            record[10] = static_cast<uint8_t>(position >> 8);
            record[11] = static_cast<uint8_t>(position);
            position += length;
        }
    }
    if (ok) {
        // The patched directory has the same length as the first one, so it replaces that exactly
        // and leaves the tables untouched.
        ok = SeekFile(target, 0, SEEKMODE_START) >= 0 &&
             WriteFileData(target, directory, static_cast<uint32_t>(dirBytes)) == dirBytes;
    }
    // A failing close counts as a failed copy, so an incomplete file is not handed out.
    if (target != nullptr && !CloseFileHandle(target)) ok = 0;
    if (file.handle != nullptr) CloseFontFile(&file);
    FreeMemory(directory);
    if (!ok) {
        DeletePath(gFontTempPath);
        gFontTempPath[0] = 0;
    }
    return ok;
}

}  // namespace

// Compares the whole style, so "Book Italic" is not plain.
int32_t IsPlainStyleName(const char *style) {
    for (const char *plain : {"regular", "plain", "normal", "book", "roman"}) {
        if (strcasecmp(style, plain) == 0) return 1;
    }
    return 0;
}

// Splits the style at spaces and looks each word up in gFontStyleWords. Unknown words are ignored,
// and a value without a matching word stays as the caller set it.
void StyleWeightSlant(const char *style, int32_t *weight, int32_t *slant) {
    const char *p = style;
    while (*p) {
        while (*p == ' ') p++;
        const char *end = p;
        while (*end && *end != ' ') end++;
        const size_t n = static_cast<size_t>(end - p);
        for (const vlFontStyleWord &w : gFontStyleWords) {
            // Equal lengths are required, so a table word does not match as the mere beginning of
            // a longer one. Trailing spaces produce an empty word, which n > 0 rejects.
            if (n > 0 && std::strlen(w.word) == n && strncasecmp(w.word, p, n) == 0) {
                *(w.kind ? slant : weight) = w.value;
                break;
            }
        }
        p = end;
    }
}

// Finds the 'name' table through the table directory, then takes name id 1 as family and id 2 as
// style. Both buffers need room for 512 bytes. A result of 1 means the table could be read; a
// string may still be empty.
int32_t ReadFontNames(vlByteStream *s, char *family, char *style, uint64_t base) {
    family[0] = style[0] = 0;
    const uint32_t a = StreamReadU16(s), b = StreamReadU16(s), tables = StreamReadU16(s);
    StreamSkip(s, 6);
    if (s->failed) return 0;
    const uint32_t version = a << 16 | b;
    if (version != 0x00010000 && version != 0x4F54544F && version != 0x74727565) return 0;
    uint32_t nameOffset = 0;
    int32_t found = 0;
    for (uint32_t t = 0; t < tables && !found; t++) {
        char tag[5] = {};
        if (!StreamRead(s, tag, 4)) return 0;
        StreamSkip(s, 4);
        const uint32_t offset = StreamReadU32(s);
        StreamSkip(s, 4);
        if (s->failed) return 0;
        if (strcasecmp(tag, "name") == 0) {
            nameOffset = offset;
            found = 1;
        }
    }
    if (!found || !StreamSeek(s, base + nameOffset + 2)) return 0;
    const uint32_t count = StreamReadU16(s), strings = StreamReadU16(s);
    if (s->failed) return 0;
    // Stops once both names are filled. Until then, a later usable record with the same id
    // replaces the earlier text.
    for (uint32_t r = 0; r < count && (family[0] == 0 || style[0] == 0); r++) {
        if (!StreamSeek(s, base + nameOffset + 6 + 12 * static_cast<uint64_t>(r))) return 0;
        const uint32_t platform = StreamReadU16(s), encoding = StreamReadU16(s), language = StreamReadU16(s);
        const uint32_t nameId = StreamReadU16(s), length = StreamReadU16(s), offset = StreamReadU16(s);
        (void)encoding;
        if (s->failed) return 0;
        if (nameId != 1 && nameId != 2) continue;
        // Macintosh records count only in language 0, and Windows records (platform 3) only in the
        // English variants listed below, so translated names do not enter the list.
        if (platform == 1 && language != 0) continue;
        if (platform == 3) {
            static const uint32_t kEnglish[] = {0x0409, 0x0809, 0x0C09, 0x1009, 0x1409, 0x1809, 0x1C09, 0x4009};
            bool english = false;
            for (uint32_t l : kEnglish) english = english || l == language;
            if (!english) continue;
        }
        if (length >= kNameLimit) return 0;
        uint8_t raw[kNameLimit];
        if (!StreamSeek(s, base + nameOffset + strings + offset) || !StreamRead(s, raw, length)) return 0;
        char *out = nameId == 1 ? family : style;
        uint32_t n = 0;
        for (uint32_t i = 0; i < length; i++) {
            // Dropping zero bytes turns two-byte Latin text into single bytes: 00 56 00 65 becomes
            // "Ve". Single-byte names pass unchanged.
            if (raw[i] != 0) out[n++] = static_cast<char>(raw[i]);
        }
        out[n] = 0;
    }
    return 1;
}

int32_t ScanFontDirectory(const char *directory, int32_t noAlias) {
    vlLock *lock = OpenLock(directory, 0);
    if (lock == nullptr) return SetErrorArgString(directory), ERR_LOCK2;
    const char *name = nullptr;
    int32_t isDirectory = 0;
    while (NextDirEntry(lock, &name, &isDirectory, nullptr)) {
        // A bare ".font" has five characters and would leave an empty family name.
        if (isDirectory || std::strlen(name) <= 5) continue;
        if (!HasFontSuffix(name) && !EndsWithNoCase(name, ".ttf") && !EndsWithNoCase(name, ".otf") &&
            !EndsWithNoCase(name, ".ttc") && !EndsWithNoCase(name, ".dfont"))
            continue;
        char path[1024];
        std::snprintf(path, sizeof path, "%s", directory);
        // An entry whose full path does not fit is passed over; the rest of the folder is still
        // read.
        if (!AppendPathPart(path, name, sizeof path)) continue;
        char fileName[256];
        std::snprintf(fileName, sizeof fileName, "%s", name);
        ScanFile(path, fileName, noAlias);
    }
    FreeLock(lock);
    return 0;
}

void ScanFontDirectories(int32_t noAlias) {
    // Once the list holds a font, noAlias has no effect until FreeScannedFonts empties it.
    if (gScannedFontList != nullptr) return;
    // The paths of gFontPathList go first, so their fonts win over system fonts of the same name.
    // Errors are ignored here, so a missing folder does not end the scan.
    for (const vlFontPath *p = gFontPathList; p != nullptr; p = p->next) ScanFontDirectory(p->path, noAlias);
    ScanFontDirectory("/usr/share/fonts/truetype", noAlias);
    ScanFontDirectory("/usr/local/share/fonts/truetype", noAlias);
    const char *home = std::getenv("HOME");
    if (home != nullptr) {
        char path[1024];
        std::snprintf(path, sizeof path, "%s", home);
        if (AppendPathPart(path, ".fonts/truetype", sizeof path)) ScanFontDirectory(path, noAlias);
    }
    // Scanned last, so these fonts appear only under names that no earlier folder supplied.
    for (const char *folder : {"Fonts", "FONTS", "fonts"}) ScanFontDirectory(folder, noAlias);
}

// Also invalidates any path taken from a node by FindFontFile. The next lookup scans the folders
// afresh.
void FreeScannedFonts() {
    while (gScannedFontList != nullptr) {
        vlScannedFont *next = gScannedFontList->next;
        FreeMemory(gScannedFontList);
        gScannedFontList = next;
    }
}

// The result belongs to this module: it points into a list node or to gFontTempPath and must not
// be freed.
const char *FindFontFile(const char *name, int32_t weight, int32_t slant, int32_t noCollection,
                         int32_t *faceOffset, int32_t *faceLength, int32_t *temporary) {
    *faceOffset = *faceLength = *temporary = 0;
    ScanFontDirectories(0);
    const vlScannedFont *match = nullptr;
    for (const vlScannedFont *n = gScannedFontList; n != nullptr && match == nullptr; n = n->next) {
        if (n->bitmap || n->contentsFile || (noCollection && n->inCollection)) continue;
        // With weight -1 the slant is ignored and the full name, such as "Vera Bold", must match;
        // otherwise the family, weight and slant must all agree exactly.
        if (weight == -1 ? strcasecmp(n->fullName, name) == 0
                         : strcasecmp(n->family, name) == 0 && n->weight == weight && n->slant == slant)
            match = n;
    }
    if (match == nullptr) return nullptr;
    // Only ".ttc" faces have this offset. A ".dfont" face is used in place, through the offset and
    // length returned below.
    if (match->collectionOffset > 0) {
        if (!ExtractCollectionFace(match->path, static_cast<uint32_t>(match->collectionOffset))) return nullptr;
        *temporary = 1;
        // The offset and length stay 0, because the temporary file holds just this face from its
        // first byte.
        return gFontTempPath;
    }
    *faceOffset = match->faceOffset;
    *faceLength = match->faceLength;
    return match->path;
}
