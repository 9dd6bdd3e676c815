/*
 * Opens plain files, slices of files and registered memory blocks behind one handle type, and
 * reads, writes and seeks through it. OpenFileHandle picks the opener by the name's prefix; the
 * opener fills in the stream or memory pointer, the base and the size. From then on position
 * counts from base, and for a stream the C library's own offset has to stay at base plus position.
 * Memory blocks live in a mutex-guarded list whose entries count their open handles, so a released
 * block lasts until CloseFileHandle has run for the last of them.
 */
#include "platform/linux/file_handle.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/error_codes.h"
#include "base/path_strings.h"
#include "platform/linux/environment.h"
#include "platform/linux/memory.h"

namespace {

const char kChunkPrefix[] = ":::chunk";
// sizeof counts the terminating null as well, hence the minus 1: the length is 8.
constexpr size_t kChunkPrefixLength = sizeof kChunkPrefix - 1;
const char kProgDirPrefix[] = "PROGDIR:";
constexpr size_t kProgDirPrefixLength = sizeof kProgDirPrefix - 1;

// The memory files issued so far, by reference number. A released entry
// stays in the list until its last handle closes.
struct vlMemoryFile {
    vlMemoryFile *next;
    // At most one entry that is not released carries a given number; released ones may share it.
    int32_t reference;
    // Kept as an integer because it is only compared with the address in a name, never followed.
    uintptr_t address;  // the creator's address, as names show it
    uint8_t *data;      // the registry's copy
    uint64_t size;
    int64_t openCount;  // handles reading the copy
    // Goes from 0 to 1 once and never back; a released entry can no longer be opened.
    int32_t released;
};

// Guards the list and the entries' openCount and released fields. The bytes of a copy are read
// without it: they do not change after registration, and openCount keeps them allocated.
pthread_mutex_t gMemoryFilesMutex = PTHREAD_MUTEX_INITIALIZER;
vlMemoryFile *gMemoryFiles = nullptr;

// Unlinks and frees the entry (the mutex held).
void FreeMemoryFileLocked(vlMemoryFile *entry)
{
    // Walking the links instead of the entries lets one assignment unlink the head as well as a
    // later entry.
    for (vlMemoryFile **link = &gMemoryFiles; *link != nullptr; link = &(*link)->next) {
        if (*link == entry) {
            *link = entry->next;
            break;
        }
    }
    FreeMemory(entry->data);
    FreeMemory(entry);
}

// Releases the entry of that reference that is not released yet; it goes
// at once when no handle reads it (the mutex held).
void ReleaseMemoryFileLocked(int32_t reference)
{
    for (vlMemoryFile *m = gMemoryFiles; m != nullptr; m = m->next) {
        if (m->reference == reference && !m->released) {
            m->released = 1;
            if (m->openCount == 0)
                FreeMemoryFileLocked(m);
            // The entry may just have been freed, so the loop must end before it reads m->next.
            return;
        }
    }
}

// A handle of the entry closes; the last handle of a released entry frees it.
void LeaveMemoryFile(vlMemoryFile *entry)
{
    pthread_mutex_lock(&gMemoryFilesMutex);
    // Counting down and testing released happen under one lock, so a release at the same moment
    // either sees the handle still open or frees the entry itself, and it is freed once.
    if (--entry->openCount == 0 && entry->released)
        FreeMemoryFileLocked(entry);
    pthread_mutex_unlock(&gMemoryFilesMutex);
}

// Reads an unsigned decimal number of at least one digit at `*text` and
// moves past it; false when there is none or it exceeds INT64_MAX.
bool ReadDecimal(const char **text, uint64_t *value)
{
    const char *p = *text;
    uint64_t v = 0;
    if (*p < '0' || *p > '9')
        return false;
    while (*p >= '0' && *p <= '9') {
        uint64_t digit = static_cast<uint64_t>(*p - '0');
        // Tests before multiplying, so v cannot overflow. With v at 922337203685477580 the digit 7
        // still passes and gives INT64_MAX, while 8 is refused.
        if (v > (static_cast<uint64_t>(INT64_MAX) - digit) / 10)
            return false;
        v = v * 10 + digit;
        p++;
    }
    *text = p;
    *value = v;
    return true;
}

// Opens ":::chunkS<ref>:<size>*<name>/<hex address>": only a name that
// matches a registered memory file (reference, address and a size within
// the registered one) opens.
bool OpenMemoryFile(vlFileHandle *handle, const char *name)
{
    // The extra 1 skips the "S" that OpenFileHandle has already checked.
    const char *p = name + kChunkPrefixLength + 1;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        p++;
    }
    uint64_t reference = 0;
    uint64_t size = 0;
    // The magnitude may be one larger for a negative number, since int32_t reaches down to
    // -2147483648.
    if (!ReadDecimal(&p, &reference) || reference > (negative ? 2147483648ULL : 2147483647ULL))
        return false;
    if (*p++ != ':' || !ReadDecimal(&p, &size) || *p != '*')
        return false;
    // The first slash after the size ends the name part, so that part cannot hold a slash itself:
    // the second one would fail as a hex digit.
    const char *slash = std::strchr(p, '/');
    if (slash == nullptr || slash[1] == '\0')
        return false;
    uintptr_t address = 0;
    for (const char *h = slash + 1; *h != '\0'; h++) {
        int digit;
        // Only lower-case hex digits are accepted; "A" to "F" refuse the name.
        if (*h >= '0' && *h <= '9')
            digit = *h - '0';
        else if (*h >= 'a' && *h <= 'f')
            digit = *h - 'a' + 10;
        else
            return false;
        // The top four bits must be clear before the shift, or they would be lost and a longer
        // number could match a wrong address.
        if (address > (UINTPTR_MAX >> 4))
            return false;
        address = (address << 4) | static_cast<uintptr_t>(digit);
    }
    // Negated in 64 bits, because 2147483648 does not fit int32_t before the sign is applied.
    int32_t ref = negative ? static_cast<int32_t>(-static_cast<int64_t>(reference))
                           : static_cast<int32_t>(reference);
    bool found = false;
    pthread_mutex_lock(&gMemoryFilesMutex);
    for (vlMemoryFile *m = gMemoryFiles; m != nullptr; m = m->next) {
        if (m->reference == ref && !m->released) {
            // The name may ask for less than the block holds: a block of 100 bytes opens with size
            // 40 but not with 101.
            found = m->address == address && size <= m->size;
            if (found) {
                handle->memory = m->data;
                handle->memoryFile = m;
                // Counted under the same lock as the lookup, so a release in between cannot free
                // the data this handle now points to.
                m->openCount++;
            }
            break;
        }
    }
    pthread_mutex_unlock(&gMemoryFilesMutex);
    if (!found)
        return false;
    // The size from the name is used, not the registered one, so reads stop where the name says.
    handle->size = static_cast<int64_t>(size);
    return true;
}

// Opens ":::chunk<offset>:<size>*<name>/<path>", a slice of the file at path.
bool OpenFileSlice(vlFileHandle *handle, const char *name)
{
    const char *p = name + kChunkPrefixLength;
    uint64_t base = 0;
    uint64_t size = 0;
    if (!ReadDecimal(&p, &base))
        return false;
    const char *colon = std::strchr(p, ':');
    if (colon == nullptr)
        return false;
    p = colon + 1;
    if (!ReadDecimal(&p, &size))
        return false;
    // Keeps base plus size within INT64_MAX, so an offset inside the slice fits a 64-bit file
    // position.
    if (base > static_cast<uint64_t>(INT64_MAX) - size)
        return false;
    const char *slash = std::strchr(p, '/');
    if (slash == nullptr || slash[1] == '\0')
        return false;
    // The path starts after the slash, so an absolute one shows two: "*a//tmp/x" opens "/tmp/x".
    // The "e" in the mode closes the file in programs started by exec.
    FILE *file = std::fopen(slash + 1, "rbe");
    if (file == nullptr)
        return false;
    // The stream starts at base to match a position of 0; without this, reads would begin at the
    // start of the containing file.
    if (fseeko(file, static_cast<off_t>(base), SEEK_SET) != 0) {
        std::fclose(file);
        return false;
    }
    handle->file = file;
    handle->base = static_cast<int64_t>(base);
    handle->size = static_cast<int64_t>(size);
    return true;
}

// Opens an ordinary file by its converted path.
bool OpenPlainFile(vlFileHandle *handle, const char *path, int32_t mode)
{
    FILE *file = nullptr;
    if (mode == FILEMODE_READ) {
        file = std::fopen(path, "rbe");
    } else if (mode == FILEMODE_WRITE) {
        file = std::fopen(path, "wbe");
    } else if (mode == FILEMODE_READWRITE) {
        // Open for update, creating the file when it is missing, in one step.
        int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // "r+b" keeps the existing contents. A failed fdopen leaves the descriptor open, hence
            // the close.
            file = fdopen(fd, "r+b");
            if (file == nullptr)
                close(fd);
        }
    }
    if (file == nullptr)
        return false;
    if (mode != FILEMODE_READ) {
        handle->file = file;
        // The size changes as data is written, so it is marked unknown and SeekFile asks the
        // system for the end instead.
        handle->size = -1;
        return true;
    }
    // A directory opens as a stream but has no bytes to read: refuse it.
    struct stat status;
    if (fstat(fileno(file), &status) != 0 || S_ISDIR(status.st_mode)) {
        std::fclose(file);
        return false;
    }
    // The size is measured by seeking to the end and back. A stream that cannot seek, such as a
    // pipe, still opens but keeps -1.
    int64_t size = -1;
    if (fseeko(file, 0, SEEK_END) == 0) {
        size = static_cast<int64_t>(ftello(file));
        if (fseeko(file, 0, SEEK_SET) != 0) {
            std::fclose(file);
            return false;
        }
    }
    handle->file = file;
    handle->size = size;
    return true;
}

// Between reading and writing one stream the C library needs a seek.
void SwitchDirection(vlFileHandle *handle, bool writing)
{
    // Seeking by 0 leaves the offset where it is and only satisfies the C library's rule for
    // changing direction.
    if (handle->file != nullptr && (handle->lastWasWrite != 0) != writing)
        fseeko(handle->file, 0, SEEK_CUR);
    handle->lastWasWrite = writing ? 1 : 0;
}

} // namespace

const char *ConvertPathSeparators(const char *name, char *buffer)
{
    size_t length = std::strlen(name);
    // The buffer is left untouched here, so callers must use the returned pointer and not the
    // buffer. The longest name that is converted has 1023 characters.
    if (length >= static_cast<size_t>(VL_PATH_BUFFER))
        return name;
    std::memcpy(buffer, name, length + 1);
    if (std::strncmp(name, kChunkPrefix, kChunkPrefixLength) != 0) {
        for (char *p = buffer; *p != '\0'; p++) {
            if (*p == '\\')
                *p = '/';
        }
    }
    return buffer;
}

vlFileHandle *OpenFileHandle(const char *name, int32_t mode)
{
    if (name == nullptr)
        return nullptr;
    // The openers do not set position, and they set other fields only where needed, so the handle
    // has to start out zeroed.
    vlFileHandle *handle = static_cast<vlFileHandle *>(AllocMemory(sizeof(vlFileHandle), 1));
    if (handle == nullptr)
        return nullptr;
    char joined[VL_PATH_BUFFER];
    if (std::strncmp(name, kProgDirPrefix, kProgDirPrefixLength) == 0) {
        GetProgramDirectory(joined);
        if (!AppendPathPart(joined, name + kProgDirPrefixLength, VL_PATH_BUFFER)) {
            FreeMemory(handle);
            return nullptr;
        }
        // joined lives until the function returns, so name stays valid for the openers below.
        name = joined;
    }
    bool ok;
    if (std::strncmp(name, kChunkPrefix, kChunkPrefixLength) == 0) {
        // From here on this flag makes the handle read-only and bounds its reads and seeks by
        // size.
        handle->linked = 1;
        if (mode != FILEMODE_READ)
            ok = false;
        else if (name[kChunkPrefixLength] == 'S')
            ok = OpenMemoryFile(handle, name);
        else
            ok = OpenFileSlice(handle, name);
    } else {
        char converted[VL_PATH_BUFFER];
        ok = OpenPlainFile(handle, ConvertPathSeparators(name, converted), mode);
    }
    // An opener that fails has closed its stream and holds no memory entry, so freeing the handle
    // is enough.
    if (!ok) {
        FreeMemory(handle);
        return nullptr;
    }
    return handle;
}

uint32_t ReadFileData(vlFileHandle *handle, void *buffer, uint32_t count)
{
    SwitchDirection(handle, false);
    if (handle->linked) {
        int64_t remaining = handle->size - handle->position;
        if (remaining <= 0)
            return 0;
        // Compared in 64 bits; remaining is narrowed only when it is below count and therefore
        // fits. With size 100 and position 90, a request for 50 bytes becomes 10.
        if (static_cast<uint64_t>(count) > static_cast<uint64_t>(remaining))
            count = static_cast<uint32_t>(remaining);
    }
    size_t got;
    if (handle->memory != nullptr) {
        // Memory handles are always linked, so count has been cut to the remaining bytes above and
        // the copy stays inside the block.
        std::memcpy(buffer, handle->memory + handle->position, count);
        got = count;
    } else {
        got = std::fread(buffer, 1, count, handle->file);
    }
    // Advances by what was really transferred, so a short read keeps position in step with the
    // stream.
    handle->position += static_cast<int64_t>(got);
    return static_cast<uint32_t>(got);
}

uint32_t WriteFileData(vlFileHandle *handle, const void *data, uint32_t count)
{
    if (handle->linked || handle->file == nullptr)
        return 0;
    SwitchDirection(handle, true);
    size_t put = std::fwrite(data, 1, count, handle->file);
    handle->position += static_cast<int64_t>(put);
    return static_cast<uint32_t>(put);
}

uint32_t ReadFileBytes(vlFileHandle *handle, void *buffer, uint32_t count)
{
    return ReadFileData(handle, buffer, count);
}

uint32_t WriteFileBytes(vlFileHandle *handle, const void *data, uint32_t count)
{
    return WriteFileData(handle, data, count);
}

int32_t GetFileChar(vlFileHandle *handle)
{
    if (handle->linked && handle->position >= handle->size)
        return -1;
    int32_t byte;
    if (handle->memory != nullptr) {
        // The bytes are unsigned, so a value of 255 is not mistaken for the -1 that marks the end.
        byte = handle->memory[handle->position];
    } else {
        SwitchDirection(handle, false);
        byte = std::fgetc(handle->file);
        if (byte == EOF)
            return -1;
    }
    handle->position += 1;
    return byte;
}

int32_t PutFileChar(vlFileHandle *handle, int32_t byte)
{
    if (handle->linked || handle->file == nullptr)
        return -1;
    SwitchDirection(handle, true);
    // fputc writes the value as an unsigned char and returns that: 321 writes and returns 65.
    int result = std::fputc(byte, handle->file);
    if (result == EOF)
        return -1;
    handle->position += 1;
    return result;
}

int64_t SeekFile(vlFileHandle *handle, int64_t offset, int32_t mode)
{
    int64_t previous = handle->position;
    // With an unknown size the C library finds the end, and ftello then tells the new position.
    if (mode == SEEKMODE_END && handle->file != nullptr && handle->size == -1) {
        if (fseeko(handle->file, static_cast<off_t>(offset), SEEK_END) != 0)
            return -1;
        off_t now = ftello(handle->file);
        if (now < 0)
            return -1;
        handle->position = static_cast<int64_t>(now) - handle->base;
        handle->lastWasWrite = 0;
        return previous;
    }
    // The sum of base, position and a caller's offset may exceed 64 bits, so it is formed in 128
    // bits and checked before it is narrowed.
    __int128 target;
    if (mode == SEEKMODE_CURRENT)
        target = static_cast<__int128>(handle->base) + handle->position + offset;
    else if (mode == SEEKMODE_START)
        target = static_cast<__int128>(handle->base) + offset;
    else if (mode == SEEKMODE_END)
        target = static_cast<__int128>(handle->base) + handle->size + offset;
    else
        return -1;
    // With base 1000 and size 200, seeking 50 past the end gives 1250, which is cut to 1200 and
    // becomes position 200.
    if (handle->linked) {
        __int128 end = static_cast<__int128>(handle->base) + handle->size;
        if (target < handle->base)
            target = handle->base;
        if (target > end)
            target = end;
    }
    // An ordinary file is not clamped: a target before its start is refused, one past its end is
    // left to the system.
    if (target < 0 || target > INT64_MAX)
        return -1;
    if (handle->file != nullptr && fseeko(handle->file, static_cast<off_t>(target), SEEK_SET) != 0)
        return -1;
    // Set only after the seek has succeeded, so a refusal leaves the old position valid.
    handle->position = static_cast<int64_t>(target) - handle->base;
    handle->lastWasWrite = 0;
    return previous;
}

int32_t IsEndOfFile(const vlFileHandle *handle)
{
    if (handle->size == -1)
        return 1;
    // Compares with the size found at opening, so the end is reported as soon as the last byte has
    // been read, before a further read fails.
    return handle->position >= handle->size ? 1 : 0;
}

int32_t FlushFileHandle(vlFileHandle *handle)
{
    if (handle->file != nullptr)
        std::fflush(handle->file);
    return 1;
}

int32_t CloseFileHandle(vlFileHandle *handle)
{
    if (handle == nullptr)
        return 1;
    // The entry must be left before the handle is freed, as the pointer to it is stored there.
    if (handle->memoryFile != nullptr)
        LeaveMemoryFile(static_cast<vlMemoryFile *>(handle->memoryFile));
    int32_t result = 1;
    // fclose writes out buffered data, so a late write error shows up here. The stream is gone
    // even then, and the handle is freed either way.
    if (handle->file != nullptr && std::fclose(handle->file) != 0)
        result = 0;
    FreeMemory(handle);
    return result;
}

int32_t RegisterMemoryFile(int32_t reference, const void *data, uint64_t size)
{
    // One byte is added to the size below, and the sum has to fit int32_t.
    if (size >= static_cast<uint64_t>(INT32_MAX))
        return ERR_MEM;
    vlMemoryFile *entry = static_cast<vlMemoryFile *>(AllocMemory(sizeof(vlMemoryFile), 1));
    // One byte at least, so that an empty file has data too.
    uint8_t *copy = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(size) + 1, 0));
    if (entry == nullptr || copy == nullptr) {
        FreeMemory(entry);
        FreeMemory(copy);
        return ERR_MEM;
    }
    if (size > 0)
        std::memcpy(copy, data, static_cast<size_t>(size));
    entry->reference = reference;
    entry->address = reinterpret_cast<uintptr_t>(data);
    entry->data = copy;
    entry->size = size;
    // Allocating and copying are done before the lock is taken, so other threads do not wait for a
    // large copy.
    pthread_mutex_lock(&gMemoryFilesMutex);
    // A reference number is issued once while it lives: a new registration
    // under the same number releases the old one.
    ReleaseMemoryFileLocked(reference);
    // Linked in only after the release, which would otherwise find this new entry first and
    // release it.
    entry->next = gMemoryFiles;
    gMemoryFiles = entry;
    pthread_mutex_unlock(&gMemoryFilesMutex);
    return 0;
}

void UnregisterMemoryFile(int32_t reference)
{
    pthread_mutex_lock(&gMemoryFilesMutex);
    // A number without an unreleased entry changes nothing, so unregistering twice is harmless.
    ReleaseMemoryFileLocked(reference);
    pthread_mutex_unlock(&gMemoryFilesMutex);
}
