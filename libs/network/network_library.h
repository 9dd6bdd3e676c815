// The command library "network": TCP connections, servers and UDP
// objects, host lookups, the network timeout, and the URL transfers
// DownloadFile, UploadFile and IsOnline.
#pragma once

#include <cstdint>

struct vlVmState;

// Enters the commands as global commands, registers the library as
// "network", enters its constants and registers the three object lists:
// 0 or ERR_MEM.
int32_t RegisterNetworkLibrary(vlVmState *state);

// The commands, in the order of the library's table.
int32_t CmdOpenConnection(vlVmState *state);
int32_t CmdCloseConnection(vlVmState *state);
int32_t CmdCreateServer(vlVmState *state);
int32_t CmdCloseServer(vlVmState *state);
int32_t CmdSendData(vlVmState *state);
int32_t CmdReceiveData(vlVmState *state);
int32_t CmdGetConnectionIP(vlVmState *state);
int32_t CmdGetConnectionPort(vlVmState *state);
int32_t CmdGetHostName(vlVmState *state);
int32_t CmdToIP(vlVmState *state);
int32_t CmdToHostName(vlVmState *state);
int32_t CmdDownloadFile(vlVmState *state);
int32_t CmdUploadFile(vlVmState *state);
int32_t CmdSetNetworkTimeout(vlVmState *state);
int32_t CmdGetLocalIP(vlVmState *state);
int32_t CmdGetLocalPort(vlVmState *state);
int32_t CmdCreateUDPObject(vlVmState *state);
int32_t CmdCloseUDPObject(vlVmState *state);
int32_t CmdSendUDPData(vlVmState *state);
int32_t CmdReceiveUDPData(vlVmState *state);
int32_t CmdIsOnline(vlVmState *state);
