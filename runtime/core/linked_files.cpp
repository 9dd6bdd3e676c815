/*
 * Turns file names into virtual names that say where linked bytes lie, and reads and writes
 * integers in a fixed byte order. MapLinkedFileName takes the file list and paths from the running
 * state and passes them to MapLinkedFileNameIn, which walks the list to the first match and has
 * MakeChunkName build the name. When nothing matches, the caller's own name comes back, so the
 * result can be opened either way. The byte helpers are independent of this and work only on the
 * handle they are given.
 */
#include "runtime/core/linked_files.h"

#include <cstdio>
#include <cstring>

#include "base/latin1.h"
#include "runtime/core/applet.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/core/settings.h"

namespace {

const char kFontPrefix[] = "::font:";
// Leaves out the terminating NUL, so that the 7 characters compare as a prefix.
constexpr size_t kFontPrefixLength = sizeof kFontPrefix - 1;

// 1 when `text` ends in `suffix`, compared without regard to case.
bool EndsWithNoCase(const char *text, const char *suffix)
{
    size_t length = std::strlen(text);
    size_t suffixLength = std::strlen(suffix);
    return length >= suffixLength && CompareNoCase(text + length - suffixLength, suffix) == 0;
}

// Compares at most `n` characters of a and b (a stops at its NUL), without
// regard to case and, with `slashes`, reading "\" as "/".
bool SameName(const char *a, size_t n, const char *b, bool slashes)
{
    for (size_t i = 0; i < n; i++) {
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        if (slashes) {
            if (ca == '\\')
                ca = '/';
            if (cb == '\\')
                cb = '/';
        }
        // A shorter `b` fails here at its NUL, before the loop can read past its end.
        if (gLatin1UpperMap[ca] != gLatin1UpperMap[cb])
            return false;
        if (ca == '\0')
            return true;
    }
    // All `n` characters matched, so `b` must end here too: "Sans" with n = 4 does not match
    // "SansBold".
    return b[n] == '\0';
}

} // namespace

int32_t MakeChunkName(const char *name, char *out, int32_t outSize, int64_t offset, uint64_t size,
                      int64_t base, const void *holder)
{
    if (outSize <= 0)
        return 0;
    const char *filePart = GetFilePart(name);
    int n;
    if (offset == -1) {
        n = std::snprintf(out, static_cast<size_t>(outSize), ":::chunkS%d:%llu*%s/%lx",
                          static_cast<int32_t>(base), static_cast<unsigned long long>(size), filePart,
                          static_cast<unsigned long>(reinterpret_cast<uintptr_t>(holder)));
    } else {
        // Entry offsets count from the start of the applet, so its own position is added: offset
        // 10, base 5 and size 20 for Logo.png in /applet.vla give
        // ":::chunk15:20*Logo.png//applet.vla".
        unsigned long long start = static_cast<unsigned long long>(offset) +
                                   static_cast<unsigned long long>(base);
        n = std::snprintf(out, static_cast<size_t>(outSize), ":::chunk%llu:%llu*%s/%s", start,
                          static_cast<unsigned long long>(size), filePart,
                          static_cast<const char *>(holder));
    }
    // snprintf returns the length the whole name needs, so a value of `outSize` or more means it
    // was cut, and a cut name would carry a wrong path or address.
    if (n < 0 || n >= outSize) {
        out[0] = '\0';
        return 0;
    }
    // Registering comes last, so a name that did not fit leaves no memory file behind.
    if (offset == -1 && RegisterMemoryFile(static_cast<int32_t>(base), holder, size) != 0) {
        out[0] = '\0';
        return 0;
    }
    return 1;
}

const char *MapLinkedFileNameIn(const vlLinkedFile *files, uint64_t linkOffset,
                                const char *scriptPath, const char *name, int32_t fontMode,
                                int32_t *fontOut)
{
    // Each thread has its own buffer, so a result lasts until the next successful mapping on the
    // same thread; copy it to keep it longer.
    static thread_local char mapped[1100];
    if (fontOut != nullptr)
        *fontOut = 0;
    // Only this length is shortened for ".font", as `name` itself must stay unchanged: "Sans.font"
    // is compared over 4 characters and finds "::font:Sans".
    size_t compareLength = std::strlen(name);
    if (fontMode) {
        if (EndsWithNoCase(name, ".ttf") || EndsWithNoCase(name, ".otf"))
            fontMode = 0;
        else if (EndsWithNoCase(name, ".font"))
            compareLength -= 5;
    }
    for (const vlLinkedFile *entry = files; entry != nullptr; entry = entry->next) {
        // Fonts and plain files share one list, and each mode skips the other's entries, so a font
        // is not found by a plain file lookup.
        bool isFont = CompareNoCaseN(entry->name, kFontPrefix, kFontPrefixLength) == 0;
        const char *entryName = entry->name;
        if (fontMode) {
            if (!isFont)
                continue;
            entryName += kFontPrefixLength;
            if (!SameName(name, compareLength, entryName, false))
                continue;
        } else {
            if (isFont || !SameName(name, compareLength, entryName, true))
                continue;
        }
        const char *holder = entry->appletPath[0] != '\0' ? entry->appletPath : scriptPath;
        // A match whose virtual name cannot be built ends the search with the plain name, and
        // `fontOut` stays 0.
        if (!MakeChunkName(entryName, mapped, sizeof mapped, entry->offset, entry->size,
                           static_cast<int64_t>(linkOffset), holder))
            return name;
        if (fontOut != nullptr)
            *fontOut = fontMode;
        return mapped;
    }
    return name;
}

const char *MapLinkedFileName(vlVmState *state, const char *name, int32_t fontMode, int32_t *fontOut)
{
    const vlAppletRecord *applet = GetAppletRecord(state);
    const vlRunSettings *settings = GetRunSettings(state);
    // Without an applet the list is empty, and the lookup returns `name` unchanged.
    const vlLinkedFile *files = applet != nullptr ? applet->linkedFiles : nullptr;
    const char *scriptPath = settings != nullptr ? settings->scriptPath : "";
    return MapLinkedFileNameIn(files, gStartupOptions.linkOffset, scriptPath, name, fontMode, fontOut);
}

void WriteUInt16LE(vlFileHandle *handle, uint32_t value)
{
    PutFileChar(handle, static_cast<int32_t>(value & 0xFF));
    PutFileChar(handle, static_cast<int32_t>((value >> 8) & 0xFF));
}

void WriteUInt16BE(vlFileHandle *handle, uint32_t value)
{
    PutFileChar(handle, static_cast<int32_t>((value >> 8) & 0xFF));
    PutFileChar(handle, static_cast<int32_t>(value & 0xFF));
}

void WriteUInt32LE(vlFileHandle *handle, uint32_t value)
{
    // The lowest byte goes first: 0x12345678 is written as 78 56 34 12.
    for (int shift = 0; shift <= 24; shift += 8)
        PutFileChar(handle, static_cast<int32_t>((value >> shift) & 0xFF));
}

void WriteUInt32BE(vlFileHandle *handle, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        PutFileChar(handle, static_cast<int32_t>((value >> shift) & 0xFF));
}

// A missing byte reads as -1, all bits set, and spoils the value.
int32_t ReadUInt16LE(vlFileHandle *handle)
{
    // Two real bytes give 0 to 65535, so a negative result means that at least one was missing.
    uint32_t low = static_cast<uint32_t>(GetFileChar(handle));
    uint32_t high = static_cast<uint32_t>(GetFileChar(handle));
    return static_cast<int32_t>(low | (high << 8));
}

int32_t ReadUInt16BE(vlFileHandle *handle)
{
    uint32_t high = static_cast<uint32_t>(GetFileChar(handle));
    uint32_t low = static_cast<uint32_t>(GetFileChar(handle));
    return static_cast<int32_t>(low | (high << 8));
}

uint32_t ReadUInt32LE(vlFileHandle *handle)
{
    // Unlike in the 16-bit readers, a missing byte cannot be told from data here, since four FF
    // bytes give the same value as a read at the end.
    uint32_t value = 0;
    for (int shift = 0; shift <= 24; shift += 8)
        value |= static_cast<uint32_t>(GetFileChar(handle)) << shift;
    return value;
}

uint32_t ReadUInt32BE(vlFileHandle *handle)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; i++)
        value = (value << 8) | static_cast<uint32_t>(GetFileChar(handle));
    return value;
}

void WriteCString(vlFileHandle *handle, const char *text)
{
    // The terminating NUL is not written, so a format that needs one must add it. The cast keeps
    // characters from 0x80 up from turning negative where char is signed.
    for (const char *p = text; *p != '\0'; p++)
        PutFileChar(handle, static_cast<unsigned char>(*p));
}
