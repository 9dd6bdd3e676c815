// LoadApplet: finds, unpacks and reads the run's applet.
#include <cstdio>
#include <cstring>

#include "platform/linux/environment.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"
#include "platform/linux/path_lock.h"
#include "runtime/core/applet.h"
#include "runtime/core/applet_temp_files.h"
#include "runtime/core/applet_unpack.h"
#include "runtime/core/applet_vm_store.h"
#include "runtime/core/byte_stream.h"
#include "runtime/core/errors.h"
#include "runtime/core/messages.h"

namespace {

// The directory part of the path: everything before its last "/", "\" or
// ":"; false when there is none.
bool ApplyAppletDirectory(const char *path)
{
    const char *end = nullptr;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\' || *p == ':')
            end = p;
    if (end == nullptr)
        return false;
    char directory[1024];
    // "/a/b.vla" gives length 2 and the directory "/a". In "/b.vla" the last separator is the
    // first character, so length 1 keeps the root "/" instead of an empty name.
    size_t length = end == path ? 1 : static_cast<size_t>(end - path);
    if (length >= sizeof directory)
        return false;
    std::memcpy(directory, path, length);
    directory[length] = '\0';
    char *previous = ChangeCurrentDir(directory);
    FreeMemory(previous);
    return previous != nullptr;
}

// Frees every node of a singly linked list and empties it.
template <typename Node>
void FreeChain(Node **head)
{
    for (Node *node = *head; node != nullptr;) {
        // The link must be read before the node that holds it is freed.
        Node *next = node->next;
        FreeMemory(node);
        node = next;
    }
    *head = nullptr;
}

bool ReadMagic(vlFileHandle *file, uint64_t at, uint8_t magic[4])
{
    return SeekFile(file, static_cast<int64_t>(at), SEEKMODE_START) >= 0 && ReadFileData(file, magic, 4) == 4;
}

}  // namespace

// The steps change shared state as they go: the script path, the current directory, the link
// offset and the is-applet flag keep their new values when a later step fails.
vlErrorCode LoadApplet(vlVmState *state, vlRunSettings *settings, vlAppletRecord *record)
{
    // 1. The absolute path.
    char full[1024];
    // All 1024 bytes are copied, so scriptPath must be at least as long as the local buffer.
    // Without a full path the given one is used as it stands.
    if (GetFullPath(settings->scriptPath, full, sizeof full))
        std::memcpy(settings->scriptPath, full, sizeof full);
    const char *path = settings->scriptPath;
    // 2. It must exist and be a file that can be read: a directory or a
    //    file without read access is there, but cannot be read.
    vlFileHandle *file = OpenFileHandle(path, FILEMODE_READ);
    if (file == nullptr) {
        // The lock only tells a missing path from one that exists but did not open, and is
        // released at once.
        vlPathLock *existing = LockPath(path, 0);
        if (existing == nullptr)
            return SetErrorArgString(path), ERR_FILEEXIST;
        UnlockPath(existing);
        return SetErrorArgString(path), ERR_READFILE;
    }
    CloseFileHandle(file);
    // 3. Its directory becomes the current one.
    ApplyAppletDirectory(path);
    // 4.
    StatusMessage(CatalogText(MSG_OPENINGSCRIPT), settings->scriptAlias[0] ? settings->scriptAlias : path, 1);
    // 5.
    file = OpenFileHandle(path, FILEMODE_READ);
    if (file == nullptr)
        return SetErrorArgString(path), ERR_READFILE;
    // 6. The magic at the link offset; a packed applet is unpacked first.
    uint64_t linkOffset = gStartupOptions.linkOffset;
    uint64_t size = file->size > 0 ? static_cast<uint64_t>(file->size) : 0;
    uint8_t magic[4] = {};
    int32_t isApplet = 0;
    // The first comparison keeps the subtraction from wrapping, the second asks for at least one
    // byte behind the magic. Size 100 with offset 96 leaves 4 bytes, which is not an applet.
    if (size > linkOffset && size - linkOffset > 4 && ReadMagic(file, linkOffset, magic)) {
        if (std::memcmp(magic, kPackedMagic, 4) == 0) {
            CloseFileHandle(file);
            char temporary[VL_TEMPNAME_BUFFER];
            if (MakeTempName(temporary) == nullptr)
                return SetErrorArgString(path), ERR_READFILE;
            // The name is registered before unpacking, so that a file left by a failed
            // InflatePackedFile is already on the list. When registering itself fails, the file is
            // deleted here directly.
            if (AddTemporaryFile(temporary)) {
                DeletePath(temporary);
                return ERR_MEM;
            }
            if (vlErrorCode e = InflatePackedFile(kPackedMagic, path, temporary, linkOffset, VL_UNPACK_LIMIT, nullptr))
                return e;
            std::snprintf(settings->scriptPath, sizeof settings->scriptPath, "%s", temporary);
            path = settings->scriptPath;
            // The unpacked applet starts at the first byte of its own file, so the old offset
            // would point to the wrong place.
            linkOffset = 0;
            gStartupOptions.linkOffset = 0;
            file = OpenFileHandle(path, FILEMODE_READ);
            if (file == nullptr)
                return SetErrorArgString(path), ERR_READFILE;
            size = file->size > 0 ? static_cast<uint64_t>(file->size) : 0;
            // The buffer may still hold the packed magic or part of a read. Clearing it makes the
            // next comparison fail, which ends in ERR_NOAPPLET.
            if (!(size > 4 && ReadMagic(file, 0, magic)))
                std::memset(magic, 0, sizeof magic);
        }
        isApplet = std::memcmp(magic, kAppletMagic, 4) == 0;
    }
    settings->isApplet = isApplet;
    // 7.
    if (!isApplet) {
        CloseFileHandle(file);
        return SetErrorArgString(GetFilePart(path)), ERR_NOAPPLET;
    }
    // 8, 9. The sections, through a stream that starts at the link offset.
    vlByteStream stream;
    // The stream starts at the magic and then skips it, rather than starting 4 bytes later,
    // because the offsets stored in the sections count from the applet's start.
    InitFileStream(&stream, file, linkOffset, size - linkOffset);
    StreamSkip(&stream, 4);
    vlAppletSink sink = MakeVmAppletSink(state);
    vlErrorCode e = ReadAppletSections(&stream, record, path, &sink);
    CloseFileHandle(file);
    MarkScriptAsApplet(state);
    if (e == 0)
        StatusDone();
    return e;
}

// The information strings, the display settings and the two flags keep their values, so a record
// that is filled again still carries them.
void FreeAppletContents(vlAppletRecord *record)
{
    FreeMemory(record->code);
    record->code = nullptr;
    record->codeSize = 0;
    FreePreloadList(&record->preloadList);
    FreeChain(&record->lineMap);
    FreeChain(&record->linkedFiles);
}

void FreeAppletRecord(vlAppletRecord *record)
{
    if (record == nullptr)
        return;
    FreeAppletContents(record);
    FreeMemory(record);
}
