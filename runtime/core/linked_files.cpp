#include "runtime/core/linked_files.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/linux/memory.h"
#include "runtime/core/applet.h"
#include "runtime/core/error_codes.h"
#include "runtime/core/latin1.h"
#include "runtime/core/run_globals.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/core/settings.h"

namespace {

const char kChunkPrefix[] = ":::chunk";
constexpr size_t kChunkPrefixLength = sizeof kChunkPrefix - 1;
const char kFontPrefix[] = "::font:";
constexpr size_t kFontPrefixLength = sizeof kFontPrefix - 1;

bool IsVirtualName(const char *name)
{
    return std::strncmp(name, kChunkPrefix, kChunkPrefixLength) == 0;
}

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
        if (gLatin1UpperMap[ca] != gLatin1UpperMap[cb])
            return false;
        if (ca == '\0')
            return true;
    }
    return b[n] == '\0';
}

// The size written in a virtual name: the number after the first ":"
// behind the ":::" of the prefix.
uint64_t VirtualNameSize(const char *name)
{
    const char *colon = std::strchr(name + 3, ':');
    uint64_t size = 0;
    if (colon == nullptr)
        return 0;
    for (const char *p = colon + 1; *p >= '0' && *p <= '9'; p++) {
        uint64_t digit = static_cast<uint64_t>(*p - '0');
        if (size > (UINT64_MAX - digit) / 10)
            return UINT64_MAX;
        size = size * 10 + digit;
    }
    return size;
}

// Copies `text` into `buffer` of `size` bytes; false (empty buffer) when it does not fit.
bool CopyFitting(char *buffer, int32_t size, const char *text)
{
    size_t length = std::strlen(text);
    if (size <= 0)
        return false;
    if (length >= static_cast<size_t>(size)) {
        buffer[0] = '\0';
        return false;
    }
    std::memcpy(buffer, text, length + 1);
    return true;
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
        unsigned long long start = static_cast<unsigned long long>(offset) +
                                   static_cast<unsigned long long>(base);
        n = std::snprintf(out, static_cast<size_t>(outSize), ":::chunk%llu:%llu*%s/%s", start,
                          static_cast<unsigned long long>(size), filePart,
                          static_cast<const char *>(holder));
    }
    if (n < 0 || n >= outSize) {
        out[0] = '\0';
        return 0;
    }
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
    static thread_local char mapped[1100];
    if (fontOut != nullptr)
        *fontOut = 0;
    size_t compareLength = std::strlen(name);
    if (fontMode) {
        if (EndsWithNoCase(name, ".ttf") || EndsWithNoCase(name, ".otf"))
            fontMode = 0;
        else if (EndsWithNoCase(name, ".font"))
            compareLength -= 5;
    }
    for (const vlLinkedFile *entry = files; entry != nullptr; entry = entry->next) {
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
    const vlLinkedFile *files = applet != nullptr ? applet->linkedFiles : nullptr;
    const char *scriptPath = settings != nullptr ? settings->scriptPath : "";
    return MapLinkedFileNameIn(files, gStartupOptions.linkOffset, scriptPath, name, fontMode, fontOut);
}

const char *GetFilePart(const char *path)
{
    static thread_local char part[256];
    if (IsVirtualName(path)) {
        const char *star = std::strchr(path, '*');
        if (star == nullptr) {
            part[0] = '\0';
            return part;
        }
        const char *slash = std::strchr(star + 1, '/');
        size_t length = slash != nullptr ? static_cast<size_t>(slash - star - 1) : std::strlen(star + 1);
        if (length > sizeof part - 1)
            length = sizeof part - 1;
        std::memcpy(part, star + 1, length);
        part[length] = '\0';
        return part;
    }
    if (std::strlen(path) < 2)
        return path;
    const char *slash = std::strrchr(path, '/');
    const char *backslash = std::strrchr(path, '\\');
    if (backslash != nullptr && (slash == nullptr || backslash > slash))
        slash = backslash;
    if (slash != nullptr)
        return slash + 1;
    const char *colon = std::strchr(path, ':');
    if (colon != nullptr)
        return colon + 1;
    return path;
}

char *FindPathEnd(char *path)
{
    char *start = path;
    while (*start == '/')
        start++;
    char *slash = nullptr;
    char *colon = nullptr;
    for (char *p = start; *p != '\0'; p++) {
        if (*p == '/' || *p == '\\')
            slash = p;
        else if (*p == ':')
            colon = p;
    }
    if (slash != nullptr && (colon == nullptr || slash > colon))
        return slash;
    if (colon != nullptr)
        return colon + 1;
    return start;
}

int32_t AppendPathPart(char *path, const char *part, int32_t size)
{
    size_t length = std::strlen(path);
    size_t partLength = std::strlen(part);
    bool slash = length > 0 && path[length - 1] != '/' && path[length - 1] != '\\';
    if (size <= 0 || length + (slash ? 1 : 0) + partLength + 1 > static_cast<size_t>(size))
        return 0;
    if (slash)
        path[length++] = '/';
    std::memcpy(path + length, part, partLength + 1);
    return 1;
}

vlLock *OpenLock(const char *path, int32_t mode)
{
    if (path == nullptr)
        return nullptr;
    vlLock *lock = static_cast<vlLock *>(AllocMemory(sizeof(vlLock), 1));
    if (lock == nullptr)
        return nullptr;
    if (IsVirtualName(path)) {
        std::snprintf(lock->name, sizeof lock->name, "%s", path);
        return lock;
    }
    lock->platform = LockPath(path, mode);
    if (lock->platform == nullptr) {
        FreeMemory(lock);
        return nullptr;
    }
    return lock;
}

void FreeLock(vlLock *lock)
{
    if (lock == nullptr)
        return;
    UnlockPath(lock->platform);
    FreeMemory(lock);
}

int32_t ExamineLock(const vlLock *lock, vlFileInfo *info)
{
    std::memset(info, 0, sizeof *info);
    if (lock->platform != nullptr) {
        ExaminePathLock(lock->platform, info);
        return 0;
    }
    uint64_t size = VirtualNameSize(lock->name);
    info->isDirectory = 0;
    info->size = size > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(size);
    info->protection = 15;
    struct tm date;
    std::memset(&date, 0, sizeof date);
    date.tm_mday = 16;
    date.tm_mon = 8;
    date.tm_year = 82;
    date.tm_isdst = -1;
    time_t when = mktime(&date);
    info->accessTime = when;
    info->modificationTime = when;
    info->changeTime = when;
    return 0;
}

int32_t NextDirEntry(vlLock *lock, const char **nameOut, int32_t *isDirectoryOut, vlFileInfo *infoOut)
{
    if (lock->platform == nullptr || lock->platform->directory == nullptr)
        return 0;
    vlPathLock *dir = lock->platform;
    size_t at = static_cast<size_t>(dir->pathLength);
    if (at == 0 || dir->scanBuffer[at - 1] != '/')
        dir->scanBuffer[at++] = '/';
    for (;;) {
        struct dirent *entry = readdir(dir->directory);
        if (entry == nullptr)
            return 0;
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        size_t length = std::strlen(name);
        if (at + length + 1 > static_cast<size_t>(dir->scanSize))
            continue;
        std::memcpy(dir->scanBuffer + at, name, length + 1);
        struct stat status;
        if (stat(dir->scanBuffer, &status) != 0)
            continue;
        if (nameOut != nullptr)
            *nameOut = dir->scanBuffer + at;
        if (isDirectoryOut != nullptr)
            *isDirectoryOut = S_ISDIR(status.st_mode) ? 1 : 0;
        if (infoOut != nullptr) {
            std::memset(infoOut, 0, sizeof *infoOut);
            StatToFileInfo(&status, infoOut);
        }
        return 1;
    }
}

int32_t GetLockName(const vlLock *lock, char *buffer, int32_t size)
{
    if (lock->platform != nullptr)
        return GetPathLockName(lock->platform, buffer, size);
    vlPathLock *current = LockPath("", 0);
    if (current == nullptr)
        return 0;
    bool ok = CopyFitting(buffer, size, current->path);
    UnlockPath(current);
    const char *part = GetFilePart(lock->name);
    if (part[0] == '\0')
        part = "unknown";
    if (ok && !AppendPathPart(buffer, part, size)) {
        buffer[0] = '\0';
        ok = false;
    }
    return ok ? 1 : 0;
}

int32_t RequireDirLock(const vlLock *lock, int32_t *isDirectory)
{
    if (lock->platform != nullptr && lock->platform->directory != nullptr) {
        *isDirectory = 1;
        return 0;
    }
    *isDirectory = 0;
    const char *path = lock->platform != nullptr ? lock->platform->path : lock->name;
    std::snprintf(gErrorArgString, sizeof gErrorArgString, "%s", path);
    return ERR_NOTADIR;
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
    for (const char *p = text; *p != '\0'; p++)
        PutFileChar(handle, static_cast<unsigned char>(*p));
}
