// The dos library's commands that live outside the file-object and
// directory modules: packed files, serialised tables and functions,
// virtual files, the environment and programs, checksums and patches,
// copying and deleting; and their shares of the shutdown.
#pragma once

#include <cstdint>

struct vlVmState;

int32_t CmdCompressFile(vlVmState *state);
int32_t CmdDecompressFile(vlVmState *state);

int32_t CmdWriteTable(vlVmState *state);
int32_t CmdReadTable(vlVmState *state);
int32_t CmdWriteFunction(vlVmState *state);
int32_t CmdReadFunction(vlVmState *state);

int32_t CmdDefineVirtualFile(vlVmState *state);
int32_t CmdDefineVirtualFileFromString(vlVmState *state);
int32_t CmdUndefineVirtualStringFile(vlVmState *state);
int32_t CmdFileToString(vlVmState *state);
int32_t CmdStringToFile(vlVmState *state);
// Releases every virtual file made from a string (at shutdown).
void FreeStringFiles();

int32_t CmdGetEnv(vlVmState *state);
int32_t CmdSetEnv(vlVmState *state);
int32_t CmdUnsetEnv(vlVmState *state);
int32_t CmdGetTempFileName(vlVmState *state);
int32_t CmdRun(vlVmState *state);
int32_t CmdExecute(vlVmState *state);
// Deletes every temporary file handed out or made for a linked program
// (at shutdown).
void FreeTempPrograms();

int32_t CmdCRC32(vlVmState *state);
int32_t CmdMD5(vlVmState *state);
int32_t CmdApplyPatch(vlVmState *state);

int32_t CmdCopyFile(vlVmState *state);
int32_t CmdDeleteFile(vlVmState *state);
