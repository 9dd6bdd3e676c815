// The system library's requesters: SystemRequest, FileRequest, PathRequest,
// StringRequest, ListRequest, FontRequest and ColorRequest, and DebugPrompt
// (a line from standard input). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct vlVmState;

// The last file and directory chosen in a requester, the defaults of the
// next one ("" at start; longer paths are kept cut to 1023 characters).
constexpr size_t VL_REQUEST_PATH_SIZE = 1024;
extern char gLastFileRequestPath[VL_REQUEST_PATH_SIZE];
extern char gLastPathRequestPath[VL_REQUEST_PATH_SIZE];

// Drops the line feeds and carriage returns that end a line read by
// DebugPrompt; *length is updated and the line returned.
const char *StripDebugLine(char *line, size_t *length);

int32_t CmdSystemRequest(vlVmState *state);
int32_t CmdFileRequest(vlVmState *state);
int32_t CmdPathRequest(vlVmState *state);
int32_t CmdStringRequest(vlVmState *state);
int32_t CmdListRequest(vlVmState *state);
int32_t CmdFontRequest(vlVmState *state);
int32_t CmdColorRequest(vlVmState *state);
int32_t CmdDebugPrompt(vlVmState *state);
