#include "libs/dos/commands/dos_library.h"

#include "libs/dos/commands/dos_commands.h"
#include "libs/dos/commands/dos_directories.h"
#include "libs/dos/commands/dos_files.h"
#include "libs/dos/dos_constants.h"
#include "libs/library_registration.h"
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
    vlErrorCode e = RegisterLibraryCommands(state, "dos", kDosCommands, gDosLibraryRows);
    if (e != 0) return e;
    RegisterLibraryConstants(state, gDosConstants);
    InstallFileLinesMetatable(state);
    e = RegisterObjectList(&gFileObjectList);
    return e != 0 ? e : RegisterObjectList(&gDirectoryObjectList);
}

void FreeDosObjects(vlVmState *state) {
    FreeFileObjects(state);
    FreeDirectoryObjects(state);
}
