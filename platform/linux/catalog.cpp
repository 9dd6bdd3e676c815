/*
 * Finds, loads and searches translated texts, falling back to the caller's own text when something
 * is missing. LoadCatalog tries folder names through OpenCatalogFile, reads the whole file and
 * hands the buffer to ParseCatalogBuffer, which checks an IFF file or splits a text file into
 * NUL-ended lines in place. Lookups then return pointers into that buffer, so a text must not be
 * used after UnloadCatalog. The strings field tells the two forms apart: it is set for IFF data
 * only. Format lookups also compare printf conversions before a translation is accepted.
 */
#include "platform/linux/catalog.h"

#include <cstring>

#include "base/path_strings.h"
#include "platform/linux/environment.h"
#include "platform/linux/memory.h"
#include "platform/linux/time_locale.h"

namespace {

// In the table below, a hex escape followed by a hex digit ends its literal early ("fran\xe7"
// "ais"), since the compiler would otherwise read the "a" as part of the escape.
struct vlLanguageFolder {
    const char *native;   // ISO-8859-1 (Czech: ISO-8859-2)
    const char *english;
};

// Indexed by language id; Russian (17) looks in "unknown".
const vlLanguageFolder kLanguageFolders[] = {
    {"english", "english"},       {"deutsch", "german"},          {"nederlands", "dutch"},
    {"italiano", "italian"},      {"fran\xe7" "ais", "french"},   {"espa\xf1ol", "spanish"},
    {"portugu\xeas", "portuguese"}, {"svenska", "swedish"},       {"dansk", "danish"},
    {"suomi", "finnish"},         {"norsk", "norwegian"},         {"polski", "polish"},
    {"magyar", "hungarian"},      {"greek", "greek"},             {"\xc8" "e\xb9tina", "czech"},
    {"t\xfcrk\xe7" "e", "turkish"}, {"hrvatski", "croatian"},     {"unknown", "unknown"},
};
constexpr int32_t kLanguageFolderCount = sizeof kLanguageFolders / sizeof kLanguageFolders[0];

// Marks the end of the string entries, written right after the file's data.
constexpr uint32_t kEndMark = 0xFFFFFFFFu;

// Each byte is widened before the shift, because a byte of 128 or more shifted by 24 would not fit
// in an int. Bytes 00 00 01 02 give 258.
uint32_t ReadBE32(const uint8_t *p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// Walks the string entries of an IFF catalog. With `wanted` NULL checks
// that every entry lies within the data and holds a NUL-terminated text
// (1 when all do); otherwise stores the first entry of that id's text
// (NULL when there is none) and returns 1.
int32_t WalkEntries(const vlCatalog *catalog, uint32_t id, const char **wanted)
{
    const uint8_t *p = catalog->strings;
    int64_t remaining = catalog->stringsSize;
    if (wanted != nullptr)
        *wanted = nullptr;
    while (remaining > 0) {
        // An entry starts with 8 bytes, id and length, so a shorter rest cannot be one: the check
        // fails, and a lookup ends with nothing found.
        if (remaining < 8)
            return wanted != nullptr ? 1 : 0;
        uint32_t entryId = ReadBE32(p);
        if (entryId == kEndMark)
            return 1;
        int64_t length = ReadBE32(p + 4);
        // Compared in 64 bits, so even a length of 0xFFFFFFFF neither turns negative nor wraps
        // past the limit.
        if (length > remaining - 8)
            return wanted != nullptr ? 1 : 0;
        const char *text = reinterpret_cast<const char *>(p + 8);
        bool terminated = length > 0 && std::memchr(text, '\0', static_cast<size_t>(length)) != nullptr;
        if (wanted == nullptr) {
            // An entry of length 0 passes the check; a lookup of its id then leaves NULL, and the
            // caller gets its default text.
            if (length > 0 && !terminated)
                return 0;
        } else if (entryId == id) {
            if (terminated)
                *wanted = text;
            return 1;
        }
        // The last entry's padding may be missing.
        int64_t step = 8 + ((length + 3) & ~static_cast<int64_t>(3));
        // Entries are padded to 4 bytes: length 5 takes 8 + 8 = 16. With only 13 bytes left the
        // step becomes 13, so the remainder ends at exactly 0.
        if (step > remaining)
            step = remaining;
        p += step;
        remaining -= step;
    }
    return 1;
}

vlCatalog *ParseIffCatalog(vlCatalog *catalog, int64_t length)
{
    uint8_t *data = reinterpret_cast<uint8_t *>(catalog->text);
    // These four bytes lie past the file's data, in the spare bytes every buffer must have.
    data[length] = 0xFF;
    data[length + 1] = 0xFF;
    data[length + 2] = 0xFF;
    data[length + 3] = 0xFF;
    if (std::memcmp(data + 8, "CTLGFVER", 8) != 0)
        return nullptr;
    // Searches at even offsets instead of following chunk sizes. The first STRS found decides: its
    // entries start after the 8-byte chunk header, and the catalog is refused if they fail the
    // check.
    for (int64_t offset = 16; offset + 8 <= length; offset += 2) {
        if (std::memcmp(data + offset, "STRS", 4) == 0) {
            catalog->strings = data + offset + 8;
            catalog->stringsSize = length - (offset + 8);
            return WalkEntries(catalog, 0, nullptr) ? catalog : nullptr;
        }
    }
    return nullptr;
}

// Unescapes the text in place and ends each line with a NUL.
void ParseTextCatalog(vlCatalog *catalog, int64_t length)
{
    char *text = catalog->text;
    // Writing in place works because each pass reads at least one character and writes exactly
    // one, so out never overtakes in.
    int64_t out = 0;
    for (int64_t in = 0; in < length; in++) {
        char c = text[in];
        if (c == '\\') {
            // An escaped n becomes a newline inside the text, while a real line end becomes the
            // NUL that separates ids. A backslash as the last character stays as it is.
            char next = in + 1 < length ? text[in + 1] : '\0';
            if (in + 1 < length)
                in++;
            if (next == 'n')
                c = '\n';
            else if (next == 't')
                c = '\t';
            else if (next == 'r')
                c = '\r';
            else
                c = '\\';
        } else if (c == '\r') {
            // CR LF counts as one line end; two NULs would add an empty line and shift every later
            // id by one.
            if (in + 1 < length && text[in + 1] == '\n')
                in++;
            c = '\0';
        } else if (c == '\n') {
            c = '\0';
        }
        text[out++] = c;
    }
    text[out] = '\0';
    catalog->textLength = static_cast<int32_t>(out);
}

} // namespace

vlCatalog *ParseCatalogBuffer(char *buffer, int64_t length)
{
    if (buffer == nullptr)
        return nullptr;
    vlCatalog *catalog = static_cast<vlCatalog *>(AllocMemory(sizeof(vlCatalog), 1));
    // The length limit lets textLength and length + 8 fit in 32 bits. The text form never sets
    // strings, so the record has to start out zeroed for lookups to recognise it.
    if (catalog == nullptr || length < 0 || length > INT32_MAX - 8) {
        FreeMemory(catalog);
        FreeMemory(buffer);
        return nullptr;
    }
    // From here the record owns the buffer, so UnloadCatalog frees both on failure.
    catalog->text = buffer;
    if (length > 100 && std::memcmp(buffer, "FORM", 4) == 0) {
        if (ParseIffCatalog(catalog, length) == nullptr) {
            UnloadCatalog(catalog);
            return nullptr;
        }
        return catalog;
    }
    ParseTextCatalog(catalog, length);
    return catalog;
}

vlFileHandle *OpenCatalogFile(const char *prefix, const char *folder, const char *name,
                              int32_t languageId, int32_t nativeSpelling)
{
    // The id indexes the table, so 18 and above are refused here.
    if (languageId < 0 || languageId >= kLanguageFolderCount)
        return nullptr;
    const vlLanguageFolder &language = kLanguageFolders[languageId];
    char path[VL_PATH_BUFFER];
    path[0] = '\0';
    // A part that does not fit ends the attempt, so a shortened path is never opened.
    if (prefix != nullptr && !AppendPathPart(path, prefix, sizeof path))
        return nullptr;
    if (!AppendPathPart(path, folder, sizeof path) ||
        !AppendPathPart(path, nativeSpelling ? language.native : language.english, sizeof path) ||
        !AppendPathPart(path, name, sizeof path))
        return nullptr;
    return OpenFileHandle(path, FILEMODE_READ);
}

vlCatalog *LoadCatalog(const char *name, int32_t version)
{
    (void)version;
    int32_t language = GetLanguageId();
    if (language == LANGUAGE_ENGLISH || language == LANGUAGE_UNKNOWN)
        return nullptr;
    char programDir[VL_PATH_BUFFER];
    GetProgramDirectory(programDir);
    const char *prefixes[2] = {nullptr, programDir[0] != '\0' ? programDir : nullptr};
    const char *folders[2] = {"Catalogs", "catalogs"};
    vlFileHandle *file = nullptr;
    for (int p = 0; p < 2 && file == nullptr; p++) {
        if (p == 1 && prefixes[1] == nullptr)
            break;
        // For German the order is Catalogs/german, Catalogs/deutsch, catalogs/german,
        // catalogs/deutsch; the first file that opens wins.
        for (int i = 0; i < 4 && file == nullptr; i++)
            file = OpenCatalogFile(prefixes[p], folders[i / 2], name, language, i % 2);
    }
    if (file == nullptr)
        return nullptr;
    int64_t length = -1;
    // The second seek's result is taken as the length: the position left behind, which is the end
    // of the file.
    if (SeekFile(file, 0, SEEKMODE_END) >= 0)
        length = SeekFile(file, 0, SEEKMODE_START);
    if (length < 0 || length > INT32_MAX - 8) {
        CloseFileHandle(file);
        return nullptr;
    }
    char *buffer = static_cast<char *>(AllocMemory(static_cast<int32_t>(length + 8), 1));
    if (buffer == nullptr) {
        CloseFileHandle(file);
        return nullptr;
    }
    uint32_t got = length > 0 ? ReadFileData(file, buffer, static_cast<uint32_t>(length)) : 0;
    CloseFileHandle(file);
    // A short read is a failure, so a partly filled buffer is never parsed. An empty file passes
    // and gives a catalog without texts.
    if (static_cast<int64_t>(got) != length) {
        FreeMemory(buffer);
        return nullptr;
    }
    return ParseCatalogBuffer(buffer, length);
}

const char *LookupCatalogString(const vlCatalog *catalog, int32_t id, const char *defaultText)
{
    if (catalog == nullptr)
        return defaultText;
    if (catalog->strings != nullptr) {
        const char *text;
        WalkEntries(catalog, static_cast<uint32_t>(id), &text);
        return text != nullptr ? text : defaultText;
    }
    int32_t line = id <= 0 ? 0 : id;
    int32_t at = 0;
    const char *text = catalog->text;
    // Each step skips one line. "Yes" and "No" with their line ends make textLength 7: id 1 starts
    // at 4, "No", while id 2 reaches 7 and gives the default.
    for (int32_t k = 0; k < line && at < catalog->textLength; k++) {
        const void *end = std::memchr(text + at, '\0', static_cast<size_t>(catalog->textLength - at));
        if (end == nullptr)
            return defaultText;
        at = static_cast<int32_t>(static_cast<const char *>(end) - text) + 1;
    }
    if (at >= catalog->textLength || text[at] == '\0')
        return defaultText;
    return text + at;
}

namespace {

// Appends the signature of the next conversion at `*p` (just after a "%")
// to `signature`: its length modifier and conversion character. False for
// a conversion that takes arguments of its own ("*", "n$") or writes (%n),
// and for one that is cut off or unknown.
bool ReadConversion(const char **p, char *signature, size_t *used, size_t size)
{
    const char *s = *p;
    // strchr also matches the terminating NUL, so the end of the text is tested first, here and in
    // the loop over modifiers. Flags, width and precision are left out of the signature: "%-10s"
    // and "%s" both give "s,".
    while (*s != '\0' && std::strchr("-+ #0'", *s) != nullptr)
        s++;
    while (*s >= '0' && *s <= '9')
        s++;
    // A position such as "1$" is first read as a width, then recognised by the "$".
    if (*s == '*' || *s == '$')
        return false;
    if (*s == '.') {
        s++;
        while (*s >= '0' && *s <= '9')
            s++;
        if (*s == '*' || *s == '$')
            return false;
    }
    const char *modifier = s;
    while (*s != '\0' && std::strchr("hlLqjzt", *s) != nullptr)
        s++;
    if (*s == '\0' || std::strchr("diouxXeEfFgGaAcsp", *s) == nullptr)
        return false;
    size_t length = static_cast<size_t>(s - modifier) + 1;
    // Room is needed for the conversion, a comma and the NUL. With size 256 and one character,
    // used may be at most 253.
    if (*used + length + 1 >= size)
        return false;
    std::memcpy(signature + *used, modifier, length);
    *used += length;
    signature[(*used)++] = ',';
    signature[*used] = '\0';
    *p = s + 1;
    return true;
}

bool ConversionSignature(const char *text, char *signature, size_t size)
{
    size_t used = 0;
    signature[0] = '\0';
    for (const char *p = text; *p != '\0';) {
        if (*p++ != '%')
            continue;
        // "%%" takes no argument and leaves no trace in the signature. A lone "%" at the end goes
        // on to ReadConversion, which refuses it.
        if (*p == '%') {
            p++;
            continue;
        }
        if (!ReadConversion(&p, signature, &used, size))
            return false;
    }
    return true;
}

} // namespace

int32_t FormatConversionsMatch(const char *text, const char *reference)
{
    char a[256];
    char b[256];
    // A reference that is itself refused gives 0 even against an identical text. Otherwise the
    // signatures must be equal: "%d" matches neither "%ld" nor "%i".
    if (!ConversionSignature(text, a, sizeof a) || !ConversionSignature(reference, b, sizeof b))
        return 0;
    return std::strcmp(a, b) == 0 ? 1 : 0;
}

const char *LookupCatalogFormat(const vlCatalog *catalog, int32_t id, const char *defaultFormat)
{
    const char *text = LookupCatalogString(catalog, id, defaultFormat);
    // Comparing pointers shows whether the lookup fell back to the default, which needs no check.
    if (text != defaultFormat && !FormatConversionsMatch(text, defaultFormat))
        return defaultFormat;
    return text;
}

void UnloadCatalog(vlCatalog *catalog)
{
    if (catalog == nullptr)
        return;
    // The text goes first, as its pointer is held in the record.
    FreeMemory(catalog->text);
    FreeMemory(catalog);
}
