#include "libs/dos/commands/dos_library.h"

#include <new>

#include "libs/dos/commands/dos_commands.h"
#include "libs/dos/commands/dos_directories.h"
#include "libs/dos/commands/dos_files.h"
#include "libs/dos/dos_constants.h"
#include "runtime/core/object_registry.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_aux.h"

namespace {

// The commands in the order of the library's command table. The rows of
// the virtual-file, environment, program, checksum, patch, copy and delete
// commands are entered at their places by the modules that implement them.
const vlVmCommand kDosCommands[] = {
    {"OpenFile", CmdOpenFile},
    {"Eof", CmdEof},
    {"ReadChr", CmdReadChr},
    {"ReadLine", CmdReadLine},
    {"ReadString", CmdReadString},
    {"Seek", CmdSeek},
    {"WriteChr", CmdWriteChr},
    {"WriteLine", CmdWriteLine},
    {"WriteString", CmdWriteString},
    {"Exists", CmdExists},
    {"FileSize", CmdFileSize},
    {"PathPart", CmdPathPart},
    {"FilePart", CmdFilePart},
    {"MakeDirectory", CmdMakeDirectory},
    {"GetVolumeInfo", CmdGetVolumeInfo},
    {"ChangeDirectory", CmdChangeDirectory},
    {"GetVolumeName", CmdGetVolumeName},
    {"CloseFile", CmdCloseFile},
    {"ReadDirectory", CmdReadDirectory},
    {"FullPath", CmdFullPath},
    {"Rename", CmdRename},
    {"IsDirectory", CmdIsDirectory},
    {"WriteShort", CmdWriteShort},
    {"WriteInt", CmdWriteInt},
    {"WriteFloat", CmdWriteFloat},
    {"ReadShort", CmdReadShort},
    {"ReadInt", CmdReadInt},
    {"ReadFloat", CmdReadFloat},
    {"FilePos", CmdFilePos},
    {"MatchPattern", CmdMatchPattern},
    {"FlushFile", CmdFlushFile},
    {"SetIOMode", CmdSetIOMode},
    {"GetFileAttributes", CmdGetFileAttributes},
    {"SetFileAttributes", CmdSetFileAttributes},
    {"FileLength", CmdFileLength},
    {"CompressFile", CmdCompressFile},
    {"DecompressFile", CmdDecompressFile},
    {"OpenDirectory", CmdOpenDirectory},
    {"CloseDirectory", CmdCloseDirectory},
    {"NextDirectoryEntry", CmdNextDirectoryEntry},
    {"WriteFunction", CmdWriteFunction},
    {"ReadFunction", CmdReadFunction},
    {"ReadTable", CmdReadTable},
    {"WriteTable", CmdWriteTable},
    {"GetCurrentDirectory", CmdGetCurrentDirectory},
    {"FileLines", CmdFileLines},
    {nullptr, nullptr},
};
constexpr int32_t kDosCommandCount = sizeof kDosCommands / sizeof kDosCommands[0];

// The library registry keeps its own rows; they must live until shutdown.
vlCommandEntry gDosLibraryRows[kDosCommandCount];

}  // namespace

int32_t RegisterDosLibrary(vlVmState *state) {
    VmPushCopy(state, VM_GLOBALS_INDEX);
    RegisterCommands(state, nullptr, kDosCommands, 0);
    VmSetTop(state, -2);
    for (int32_t i = 0; i < kDosCommandCount; i++) gDosLibraryRows[i] = {kDosCommands[i].name, kDosCommands[i].function};
    vlErrorCode e = RegisterLibrary(gDosLibraryRows, "dos");
    if (e != 0) return e;
    const size_t rows = CountLibraryConstants(gDosConstants) + 1;
    static vlVmConstant *constantRows = nullptr;
    if (constantRows == nullptr) constantRows = new (std::nothrow) vlVmConstant[rows];
    if (constantRows == nullptr) return ERR_MEM;
    for (size_t i = 0; i < rows; i++) constantRows[i] = {gDosConstants[i].name, gDosConstants[i].string, gDosConstants[i].number};
    RegisterConstants(state, constantRows, 0);
    InstallFileLinesMetatable(state);
    e = RegisterObjectList(&gFileObjectList);
    return e != 0 ? e : RegisterObjectList(&gDirectoryObjectList);
}

void FreeDosObjects(vlVmState *state) {
    FreeFileObjects(state);
    FreeDirectoryObjects(state);
}
