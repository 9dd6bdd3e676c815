// Virtual files: slices of files and strings held in memory, named by
// ":::chunk" names, and whole files read into strings and written from them.
#include <cstdio>
#include <cstring>

#include "base/path_strings.h"
#include "libs/dos/commands/dos_commands.h"
#include "libs/dos/commands/dos_files.h"
#include "libs/dos/virtual_names.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/core/linked_files.h"
#include "runtime/vm/vm_aux.h"

namespace {

// A name that DefineVirtualFileFromString issued and that is still defined.
struct vlStringFile {
    vlStringFile *next;
    vlMemoryName name;
};

// Newest entry first; the list owns its entries, and an entry stays allocated until
// CmdUndefineVirtualStringFile or FreeStringFiles unlinks it.
vlStringFile *gStringFiles = nullptr;

// Largest piece handed to one write.
constexpr size_t kWritePiece = 0x40000000;
constexpr uint32_t kReadBlock = 16384;

// A growing block of memory, freed when its holder goes (also when the
// machine unwinds through the command).
struct vlGrowingBuffer {
    char *data = nullptr;
    size_t used = 0;
    size_t capacity = 0;
    ~vlGrowingBuffer() { FreeMemory(data); }

    // Room for `more` bytes after the used ones: false when there is no memory.
    bool Reserve(size_t more) {
        // `used` stays at or below `capacity`, so this subtraction cannot wrap.
        if (more <= capacity - used) return true;
        // Doubling keeps the number of copies low while a file is read block by block: four blocks
        // of 16384 fill the first 65536 bytes, and the fifth request moves to 131072.
        size_t wanted = capacity == 0 ? 65536 : capacity;
        while (wanted - used < more) {
            // Keeps the size within the int32_t that AllocMemory is given: 536870912 still doubles
            // to 1073741824, but a buffer of that size cannot grow again.
            if (wanted > static_cast<size_t>(INT32_MAX) / 2) return false;
            wanted *= 2;
        }
        if (wanted > static_cast<size_t>(INT32_MAX)) return false;
        // The old block is released after the copy, so a failed allocation leaves the data, `used`
        // and `capacity` as they were.
        char *grown = static_cast<char *>(AllocMemory(static_cast<int32_t>(wanted), 0));
        if (grown == nullptr) return false;
        if (used > 0) std::memcpy(grown, data, used);
        FreeMemory(data);
        data = grown;
        capacity = wanted;
        return true;
    }
};

}  // namespace

// Empties the list from its head, reading the link and the reference before the entry's memory
// goes. It takes no machine state and so leaves the registry references from VmRef alone; a second
// call finds an empty list and does nothing.
void FreeStringFiles() {
    while (gStringFiles != nullptr) {
        vlStringFile *entry = gStringFiles;
        gStringFiles = entry->next;
        UnregisterMemoryFile(entry->name.reference);
        FreeMemory(entry);
    }
}

int32_t CmdDefineVirtualFile(vlVmState *state) {
    CheckArgCount(state, 4, 4);
    const char *file = GetArgFileName(state, 1, 0, nullptr);
    const double offset = GetArgNumber(state, 2);
    const double size = GetArgNumber(state, 3);
    const char *name = GetArgString(state, 4, nullptr);
    char virtualName[VL_VIRTUAL_NAME_BUFFER];
    vlErrorCode e = MakeSliceName(file, offset, size, name, virtualName);
    if (e != 0) return e;
    VmPushString(state, virtualName);
    return 1;
}

int32_t CmdDefineVirtualFileFromString(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    size_t length = 0;
    const char *data = GetArgString(state, 1, &length);
    const char *name = GetArgString(state, 2, nullptr);
    if (length == 0) return ERR_WRONGUSAGE;
    if (!MemoryNameFits(length, name, data)) return ERR_NAMETOOLONG;
    auto *entry = static_cast<vlStringFile *>(AllocMemory(sizeof(vlStringFile), 1));
    if (entry == nullptr) return ERR_MEM;
    // The registry of the machine hands out the reference number; the
    // memory-file registry keeps the bytes.
    VmPushLightUserdata(state, entry);
    const int32_t reference = VmRef(state, VM_REGISTRY_INDEX);
    char virtualName[VL_VIRTUAL_NAME_BUFFER];
    // The name contains the reference number, so the reference has to exist before the name can be
    // built. If building fails, the reference and the entry are both given back; the entry is not
    // in the list yet.
    if (!MakeChunkName(name, virtualName, sizeof virtualName, -1, length, reference, data)) {
        VmUnref(state, VM_REGISTRY_INDEX, reference);
        FreeMemory(entry);
        return ERR_MEM;
    }
    // The entry is filled and linked before the name is pushed, so it can be found and released
    // even if the push unwinds.
    entry->name = vlMemoryName{reference, length, reinterpret_cast<uintptr_t>(data)};
    entry->next = gStringFiles;
    gStringFiles = entry;
    VmPushString(state, virtualName);
    return 1;
}

int32_t CmdUndefineVirtualStringFile(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    vlMemoryName name;
    if (!ParseMemoryName(GetArgString(state, 1, nullptr), &name)) return ERR_WRONGUSAGE;
    // Only a name issued here and still defined is released.
    for (vlStringFile **link = &gStringFiles; *link != nullptr; link = &(*link)->next) {
        vlStringFile *entry = *link;
        // The name is text supplied by the script, so a matching reference number alone is not
        // enough: size and address must agree with the issued name too. A name undefined a second
        // time finds no entry and ends in ERR_WRONGUSAGE.
        if (entry->name.reference == name.reference && entry->name.size == name.size &&
            entry->name.address == name.address) {
            *link = entry->next;
            UnregisterMemoryFile(entry->name.reference);
            VmUnref(state, VM_REGISTRY_INDEX, entry->name.reference);
            FreeMemory(entry);
            return 0;
        }
    }
    return ERR_WRONGUSAGE;
}

int32_t CmdFileToString(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const char *name = GetArgString(state, 1, nullptr);
    vlFileHandle *stream = OpenFileHandle(name, FILEMODE_READ);
    if (stream == nullptr) return SetErrorArgString(name), ERR_READFILE;
    vlGrowingBuffer buffer;
    vlErrorCode e = 0;
    for (;;) {
        // Room for a full block is secured before each read, so the read cannot run past the
        // buffer. As the buffer stops at 1073741824 bytes, a file of that size or more ends in
        // ERR_MEM.
        if (!buffer.Reserve(kReadBlock)) {
            e = ERR_MEM;
            break;
        }
        const uint32_t got = ReadFileData(stream, buffer.data + buffer.used, kReadBlock);
        buffer.used += got;
        // A short block means the end of the file or a failure, and StreamFailed tells them apart.
        // A file of exactly 32768 bytes takes a third read, which returns 0.
        if (got < kReadBlock) {
            if (StreamFailed(stream)) e = ERR_READ;
            break;
        }
    }
    // Closed ahead of the pushes because, unlike the buffer, the stream has no holder that would
    // close it if the machine unwinds.
    CloseFileHandle(stream);
    if (e != 0) return e;
    VmPushBytes(state, buffer.data != nullptr ? buffer.data : "", buffer.used);
    VmPushNumber(state, static_cast<double>(buffer.used));
    return 2;
}

int32_t CmdStringToFile(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    size_t length = 0;
    const char *data = GetArgString(state, 1, &length);
    const char *name = GetArgString(state, 2, nullptr);
    vlFileHandle *stream = OpenFileHandle(name, FILEMODE_WRITE);
    if (stream == nullptr) return SetErrorArgString(name), ERR_WRITEFILE;
    vlErrorCode e = 0;
    // An empty string skips the loop, leaving just the open and the close. Pieces keep the count
    // within uint32_t: 2500000000 bytes go out as 1073741824, 1073741824 and 352516352.
    while (length > 0 && e == 0) {
        const uint32_t piece = static_cast<uint32_t>(length < kWritePiece ? length : kWritePiece);
        if (WriteFileData(stream, data, piece) != piece) e = ERR_WRITE;
        data += piece;
        length -= piece;
    }
    // The close can fail too, for instance when held-back data is written out, so its result
    // counts; an earlier write error is kept.
    if (!CloseFileHandle(stream) && e == 0) e = ERR_WRITE;
    return e;
}
