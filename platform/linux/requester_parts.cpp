/*
 * Turns '|' lists, typed answers, font descriptions and chosen file names into plain values and
 * caller buffers. The functions share no state and need no order of calls. FillFontResult relies
 * on the two font mappings and CopyRequesterText on StringRequesterLimit, while BuildFileResult
 * alone allocates what it hands out.
 */
#include "platform/linux/requester_parts.h"

#include <cstring>

#include "base/path_strings.h"
#include "platform/linux/memory.h"

// A null text counts as empty, and "a||b" visits "a", "" and "b". Each part points into the text
// and may end at a bar instead of a NUL, so the visitor must go by the length.
int32_t SplitPipeParts(const char *text, vlPipePartVisitor visit, void *data) {
    if (!text) text = "";
    int32_t count = 1;
    for (const char *p = text; *p; p++) count += *p == '|';
    const char *start = text;
    for (int32_t index = 0; index < count; index++) {
        const char *bar = strchr(start, '|');
        size_t length = bar ? static_cast<size_t>(bar - start) : strlen(start);
        visit(start, length, index, index == count - 1, data);
        // After the last part this lies past the terminator, so the count, not the text, has to
        // end the loop.
        start += length + 1;
    }
    return count;
}

// Three labels answer 1, 2 and 0; a lone label answers 0.
int32_t LabelResponse(int32_t index, int32_t count) { return index == count - 1 ? 0 : index + 1; }

bool MakeFilterPattern(const char *part, size_t length, char *out, size_t size) {
    if (length > 0 && part[0] == '.') {
        part++;
        length--;
    }
    // The 3 covers '*', '.' and the NUL: ".png" is down to length 3 here and needs 6 bytes.
    if (length == 0 || length + 3 > size) return false;
    out[0] = '*';
    out[1] = '.';
    memcpy(out + 2, part, length);
    out[length + 2] = '\0';
    return true;
}

int32_t StringRequesterLimit(int32_t maxLength) {
    return maxLength <= 0 || maxLength > 1024 ? 1024 : maxLength;
}

size_t CopyRequesterText(char *buffer, int32_t maxLength, const char *text, bool utf8) {
    size_t limit = static_cast<size_t>(StringRequesterLimit(maxLength));
    // Looking one byte past the limit tells a text that just fits from one that must be cut,
    // without scanning the rest.
    size_t n = strnlen(text, limit + 1);
    if (n > limit) {
        n = limit;
        // Back up over the continuation bytes of a character cut in two, and
        // its lead byte.
        if (utf8 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) {
            while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) n--;
        }
    }
    memcpy(buffer, text, n);
    buffer[n] = '\0';
    return n;
}

int32_t MapFontWeight(int32_t pangoWeight) {
    static const int32_t kWeights[][2] = {{100, 0},   {200, 40},  {300, 50},  {380, 75},  {500, 100},
                                          {600, 180}, {700, 200}, {800, 205}, {900, 210}, {1000, 215}};
    for (const auto &w : kWeights)
        if (w[0] == pangoWeight) return w[1];
    return 80;
}

int32_t MapFontSlant(int32_t pangoStyle) {
    // PANGO_STYLE_NORMAL 0, PANGO_STYLE_OBLIQUE 1, PANGO_STYLE_ITALIC 2.
    return pangoStyle == 1 ? 110 : pangoStyle == 2 ? 100 : 0;
}

int32_t FontSizeFromName(const char *name) {
    const char *blank = name ? strrchr(name, ' ') : nullptr;
    if (!blank) return 0;
    int64_t size = 0;
    for (const char *p = blank + 1; *p >= '0' && *p <= '9'; p++) {
        size = size * 10 + (*p - '0');
        // Tested after each digit, so the 64-bit sum can't overflow; larger numbers give the
        // int32_t maximum.
        if (size > 0x7FFFFFFF) return 0x7FFFFFFF;
    }
    return static_cast<int32_t>(size);
}

void FillFontResult(vlFontRequestResult *result, const char *family, int32_t size, int32_t pangoWeight,
                    int32_t pangoStyle) {
    memset(result, 0, sizeof *result);
    // Holding back one byte leaves the zero from the memset as the terminator of a cut name.
    size_t n = family ? strnlen(family, sizeof result->name - 1) : 0;
    if (n) memcpy(result->name, family, n);
    result->size = size;
    result->weight = MapFontWeight(pangoWeight);
    result->slant = MapFontSlant(pangoStyle);
    result->bold = result->weight == 180 || result->weight == 200 || result->weight == 205;
    result->italic = result->slant == 100 || result->slant == 110;
}

int32_t BuildFileResult(const char *const *names, int32_t count, char **outDir, char **outFiles) {
    *outDir = *outFiles = nullptr;
    if (count <= 0 || !names[0]) return -1;
    // Starts at 1 for the empty name that closes the list: file parts "x" and "yy" make 1 + 2 + 3
    // = 6 bytes.
    int64_t total = 1;
    for (int32_t i = 0; i < count; i++) {
        if (!names[i]) return -1;
        total += static_cast<int64_t>(strlen(GetFilePart(names[i]))) + 1;
        if (total > 0x7FFFFFF0) return -1;
    }
    int64_t dirSize = static_cast<int64_t>(strlen(names[0])) + 1;
    if (dirSize > 0x7FFFFFF0) return -1;
    char *dir = static_cast<char *>(AllocMemory(static_cast<int32_t>(dirSize), 1));
    char *files = static_cast<char *>(AllocMemory(static_cast<int32_t>(total), 1));
    if (!dir || !files) {
        FreeMemory(dir);
        FreeMemory(files);
        return -1;
    }
    // Copied whole and then cut in place, since the names themselves are const.
    memcpy(dir, names[0], static_cast<size_t>(dirSize));
    *FindPathEnd(dir) = '\0';
    char *at = files;
    for (int32_t i = 0; i < count; i++) {
        const char *part = GetFilePart(names[i]);
        size_t n = strlen(part);
        memcpy(at, part, n + 1);
        at += n + 1;
    }
    *outDir = dir;
    *outFiles = files;
    return 1;
}
