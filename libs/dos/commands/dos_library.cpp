/*
 * Connects the dos commands to the script machine and ties their objects to startup and shutdown.
 * A constant table pairs each script name with its function and ends in a null row.
 * RegisterDosLibrary passes that table on with static storage for the registry's rows, then adds
 * constants, the metatable and the two object lists. FreeDosObjects is the counterpart that
 * releases what the commands left behind.
 */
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

// The commands in the order of the library's command table.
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
    {"DeleteFile", CmdDeleteFile},
    {"Execute", CmdExecute},
    {"Run", CmdRun},
    {"ChangeDirectory", CmdChangeDirectory},
    {"GetVolumeName", CmdGetVolumeName},
    {"CloseFile", CmdCloseFile},
    {"ReadDirectory", CmdReadDirectory},
    {"FullPath", CmdFullPath},
    {"CopyFile", CmdCopyFile},
    {"Rename", CmdRename},
    {"IsDirectory", CmdIsDirectory},
    {"CRC32", CmdCRC32},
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
    {"GetTempFileName", CmdGetTempFileName},
    {"FileLength", CmdFileLength},
    {"CompressFile", CmdCompressFile},
    {"DecompressFile", CmdDecompressFile},
    {"OpenDirectory", CmdOpenDirectory},
    {"CloseDirectory", CmdCloseDirectory},
    {"NextDirectoryEntry", CmdNextDirectoryEntry},
    {"WriteFunction", CmdWriteFunction},
    {"ReadFunction", CmdReadFunction},
    {"DefineVirtualFile", CmdDefineVirtualFile},
    {"ReadTable", CmdReadTable},
    {"WriteTable", CmdWriteTable},
    {"GetCurrentDirectory", CmdGetCurrentDirectory},
    {"ApplyPatch", CmdApplyPatch},
    {"DefineVirtualFileFromString", CmdDefineVirtualFileFromString},
    {"UndefineVirtualStringFile", CmdUndefineVirtualStringFile},
    {"FileToString", CmdFileToString},
    {"StringToFile", CmdStringToFile},
    {"GetEnv", CmdGetEnv},
    {"SetEnv", CmdSetEnv},
    {"UnsetEnv", CmdUnsetEnv},
    {"MD5", CmdMD5},
    {"FileLines", CmdFileLines},
    {nullptr, nullptr},
};
// Counts the closing null row as well, so the row storage has one entry more than there are
// commands. It follows the table by itself when a command is added.
constexpr int32_t kDosCommandCount = sizeof kDosCommands / sizeof kDosCommands[0];

// The library registry keeps its own rows; they must live until shutdown.
vlCommandEntry gDosLibraryRows[kDosCommandCount];

}  // namespace

// The commands come first, and if they fail nothing else is entered. The file list is registered
// before the directory list, and its error skips the latter. Steps already done are not undone
// here when a later one fails.
int32_t RegisterDosLibrary(vlVmState *state) {
    vlErrorCode e = RegisterLibraryCommands(state, "dos", kDosCommands, gDosLibraryRows);
    if (e != 0) return e;
    RegisterLibraryConstants(state, gDosConstants);
    InstallFileLinesMetatable(state);
    e = RegisterObjectList(&gFileObjectList);
    return e != 0 ? e : RegisterObjectList(&gDirectoryObjectList);
}

// File objects go first, so their streams are closed before temporary files are deleted and before
// the virtual files made from strings are released. Keep that order when adding a step.
void FreeDosObjects(vlVmState *state) {
    FreeFileObjects(state);
    FreeTempPrograms();
    FreeDirectoryObjects(state);
    FreeStringFiles();
}
