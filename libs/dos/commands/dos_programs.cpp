// The environment, temporary file names, and starting programs (also
// programs linked into the applet, which run from a temporary copy).
#include <cstring>
#include <unistd.h>

#include "base/path_strings.h"
#include "libs/dos/commands/dos_commands.h"
#include "libs/dos/temp_names.h"
#include "libs/event/event_display.h"
#include "platform/linux/environment.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"
#include "platform/linux/path_lock.h"
#include "platform/linux/process.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/core/linked_files.h"
#include "runtime/vm/vm_aux.h"

namespace {

// A temporary file that goes at shutdown: a name from GetTempFileName, or
// the copy of a linked program.
struct vlTempFileEntry {
    vlTempFileEntry *next;
    char *temporaryName;
    char *linkedName;  // NULL for names from GetTempFileName
};

vlTempFileEntry *gTempProgramList = nullptr;

constexpr uint32_t kCopyBlock = 16384;

char *CopyText(const char *text)
{
    const size_t length = std::strlen(text);
    if (length + 1 > static_cast<size_t>(INT32_MAX)) return nullptr;
    char *copy = static_cast<char *>(AllocMemory(static_cast<int32_t>(length + 1), 0));
    if (copy != nullptr) std::memcpy(copy, text, length + 1);
    return copy;
}

void FreeEntry(vlTempFileEntry *entry)
{
    FreeMemory(entry->temporaryName);
    FreeMemory(entry->linkedName);
    FreeMemory(entry);
}

// Deletes the entry's file and takes it off the list.
void DropEntry(vlTempFileEntry *entry)
{
    for (vlTempFileEntry **link = &gTempProgramList; *link != nullptr; link = &(*link)->next) {
        if (*link == entry) {
            *link = entry->next;
            break;
        }
    }
    DeletePath(entry->temporaryName);
    FreeEntry(entry);
}

// A new temporary file (empty, private) for the linked name or none, listed
// for deletion at shutdown. A linked file's extension is kept: the file is
// moved to the name with it, never over another file.
vlErrorCode NewTempFileName(const char *linkedName, vlTempFileEntry **out)
{
    char made[VL_TEMPNAME_BUFFER];
    if (MakeTempName(made) == nullptr) return ERR_MEM;
    char named[VL_TEMPNAME_BUFFER + 256];
    const char *ext = nullptr;
    size_t extLength = 0;
    const char *name = made;
    if (linkedName != nullptr && LinkedExtension(linkedName, &ext, &extLength)) {
        if (!WithExtension(made, ext, extLength, named, sizeof named)) {
            DeletePath(made);
            return ERR_NAMETOOLONG;
        }
        if (link(made, named) != 0) {
            DeletePath(made);
            return SetErrorArgString(named), ERR_WRITEFILE;
        }
        DeletePath(made);
        name = named;
    }
    auto *entry = static_cast<vlTempFileEntry *>(AllocMemory(sizeof(vlTempFileEntry), 1));
    if (entry != nullptr) {
        entry->temporaryName = CopyText(name);
        entry->linkedName = linkedName != nullptr ? CopyText(linkedName) : nullptr;
    }
    if (entry == nullptr || entry->temporaryName == nullptr || (linkedName != nullptr && entry->linkedName == nullptr)) {
        DeletePath(name);
        if (entry != nullptr) FreeEntry(entry);
        return ERR_MEM;
    }
    vlTempFileEntry **tail = &gTempProgramList;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = entry;
    *out = entry;
    return 0;
}

// Copies the linked data into the entry's file and lets only its owner
// read, write and run it.
vlErrorCode CopyLinkedProgram(const vlTempFileEntry *entry)
{
    vlFileHandle *out = OpenFileHandle(entry->temporaryName, FILEMODE_WRITE);
    if (out == nullptr) return SetErrorArgString(entry->temporaryName), ERR_WRITEFILE;
    auto *block = static_cast<uint8_t *>(AllocMemory(kCopyBlock, 0));
    vlFileHandle *in = block != nullptr ? OpenFileHandle(entry->linkedName, FILEMODE_READ) : nullptr;
    vlErrorCode e = 0;
    if (block == nullptr) {
        e = ERR_MEM;
    } else if (in == nullptr) {
        e = (SetErrorArgString(entry->linkedName), ERR_READFILE);
    } else {
        for (;;) {
            const uint32_t got = ReadFileData(in, block, kCopyBlock);
            if (got == 0) break;
            if (WriteFileData(out, block, got) != got) {
                e = (SetErrorArgString(entry->temporaryName), ERR_WRITEFILE);
                break;
            }
        }
    }
    CloseFileHandle(in);
    FreeMemory(block);
    if (!CloseFileHandle(out) && e == 0) e = (SetErrorArgString(entry->temporaryName), ERR_WRITEFILE);
    if (e == 0 && !SetFileProtection(entry->temporaryName, FILEATTR_READ_USR | FILEATTR_WRITE_USR | FILEATTR_EXECUTE_USR))
        e = (SetErrorArgString(entry->temporaryName), ERR_WRITEFILE);
    return e;
}

// Run and Execute: the program (a quoted name or the first word) and its
// arguments (what follows the blanks after it); a program linked into the
// applet runs from its temporary copy.
int32_t RunCommandLine(vlVmState *state, const char *line, int32_t async, int32_t reset)
{
    if (line[0] == '\0') return ERR_WRONGUSAGE;
    const char *start = line;
    const char *end;
    const char *rest;
    if (line[0] == '"') {
        start = line + 1;
        end = std::strchr(start, '"');
        if (end == nullptr) return ERR_WRONGUSAGE;
        rest = end + 1;
    } else {
        end = std::strchr(line, ' ');
        if (end == nullptr) end = line + std::strlen(line);
        rest = end;
    }
    while (*rest == ' ') rest++;
    const size_t length = static_cast<size_t>(end - start);
    if (length + 1 > static_cast<size_t>(INT32_MAX)) return ERR_WRONGUSAGE;
    char *program = static_cast<char *>(AllocMemory(static_cast<int32_t>(length + 1), 0));
    if (program == nullptr) return ERR_MEM;
    std::memcpy(program, start, length);
    program[length] = '\0';
    const char *mapped = MapLinkedFileName(state, program, 0, nullptr);
    const char *run = mapped;
    vlErrorCode e = 0;
    if (IsVirtualName(mapped)) {
        vlTempFileEntry *entry = gTempProgramList;
        while (entry != nullptr && (entry->linkedName == nullptr || std::strcmp(entry->linkedName, mapped) != 0))
            entry = entry->next;
        if (entry == nullptr) {
            e = NewTempFileName(mapped, &entry);
            if (e == 0) {
                e = CopyLinkedProgram(entry);
                // A copy that failed half-way is not used again.
                if (e != 0) DropEntry(entry);
            }
        }
        if (e == 0) run = entry->temporaryName;
    }
    if (e == 0) e = RunProgram(run, rest[0] != '\0' ? rest : nullptr, async);
    FreeMemory(program);
    if (reset) EventResetDisplayInput(EventCurrentDisplay());
    return e;
}

int32_t RunCommand(vlVmState *state, int32_t async) {
    CheckArgCount(state, 1, 2);
    const char *line = GetArgString(state, 1, nullptr);
    const int32_t reset = GetArgIntegerOpt(state, 2, 1);
    return RunCommandLine(state, line, async, reset);
}

}  // namespace

void FreeTempPrograms() {
    while (gTempProgramList != nullptr) {
        vlTempFileEntry *entry = gTempProgramList;
        gTempProgramList = entry->next;
        DeletePath(entry->temporaryName);
        FreeEntry(entry);
    }
}

int32_t CmdGetEnv(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    char *value = GetEnvVarCopy(GetArgString(state, 1, nullptr));
    struct Holder {
        char *p;
        ~Holder() { FreeMemory(p); }
    } holder{value};
    VmPushString(state, value != nullptr ? value : "");
    VmPushNumber(state, value != nullptr ? 1 : 0);
    return 2;
}

int32_t CmdSetEnv(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    const char *name = GetArgString(state, 1, nullptr);
    return SetEnvVar(name, GetArgString(state, 2, nullptr));
}

int32_t CmdUnsetEnv(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    return UnsetEnvVar(GetArgString(state, 1, nullptr));
}

int32_t CmdGetTempFileName(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    vlTempFileEntry *entry = nullptr;
    vlErrorCode e = NewTempFileName(nullptr, &entry);
    if (e != 0) return e;
    VmPushString(state, entry->temporaryName);
    return 1;
}

int32_t CmdRun(vlVmState *state) { return RunCommand(state, 1); }
int32_t CmdExecute(vlVmState *state) { return RunCommand(state, 0); }
