/*
 * Feeds one command table to both the virtual machine and the library registry, so a command added
 * to the table reaches both. It then enters the constants, resets the network timeout and
 * registers the object lists, stopping at the first error.
 */
#include "libs/network/network_library.h"

#include "libs/network/network_objects.h"
#include "runtime/core/object_registry.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_aux.h"

namespace {

// The row of null pointers ends the table; RegisterCommands gets no count, so the row has to stay
// last.
const vlVmCommand kNetworkCommands[] = {
    {"OpenConnection", CmdOpenConnection},
    {"CloseConnection", CmdCloseConnection},
    {"CreateServer", CmdCreateServer},
    {"CloseServer", CmdCloseServer},
    {"SendData", CmdSendData},
    {"ReceiveData", CmdReceiveData},
    {"GetConnectionIP", CmdGetConnectionIP},
    {"GetConnectionPort", CmdGetConnectionPort},
    {"GetHostName", CmdGetHostName},
    {"ToIP", CmdToIP},
    {"ToHostName", CmdToHostName},
    {"DownloadFile", CmdDownloadFile},
    {"UploadFile", CmdUploadFile},
    {"SetNetworkTimeout", CmdSetNetworkTimeout},
    {"GetLocalIP", CmdGetLocalIP},
    {"GetLocalPort", CmdGetLocalPort},
    {"CreateUDPObject", CmdCreateUDPObject},
    {"CloseUDPObject", CmdCloseUDPObject},
    {"SendUDPData", CmdSendUDPData},
    {"ReceiveUDPData", CmdReceiveUDPData},
    {"IsOnline", CmdIsOnline},
    {nullptr, nullptr},
};
// Counts the end row too: 21 commands give 22 rows, so the copy below is terminated as well.
constexpr int32_t kNetworkCommandCount = sizeof kNetworkCommands / sizeof kNetworkCommands[0];

const vlVmConstant kNetworkConstants[] = {
    {"RECEIVEALL", nullptr, RECEIVEALL},
    {"RECEIVEBYTES", nullptr, RECEIVEBYTES},
    {"RECEIVELINE", nullptr, RECEIVELINE},
    {"FTPASCII", nullptr, 97},
    {"FTPBINARY", nullptr, 105},
    {"DOWNLOADFILE_STATUS", nullptr, 0},
    {"UPLOADFILE_STATUS", nullptr, 0},
    {"NETWORKCONNECTION", nullptr, 99},
    {"NETWORKSERVER", nullptr, 115},
    {"NETWORKUDP", nullptr, 117},
    {nullptr, nullptr, 0},
};

// The library registry keeps its own rows; they must live until shutdown.
vlCommandEntry gNetworkLibraryRows[kNetworkCommandCount];

}  // namespace

int32_t RegisterNetworkLibrary(vlVmState *state) {
    // The globals table goes on the stack as the place the commands are entered in; VmSetTop(-2)
    // pops it again.
    VmPushCopy(state, VM_GLOBALS_INDEX);
    RegisterCommands(state, nullptr, kNetworkCommands, 0);
    VmSetTop(state, -2);
    for (int32_t i = 0; i < kNetworkCommandCount; i++)
        gNetworkLibraryRows[i] = {kNetworkCommands[i].name, kNetworkCommands[i].function};
    vlErrorCode e = RegisterLibrary(gNetworkLibraryRows, "network");
    if (e != 0) return e;
    RegisterConstants(state, kNetworkConstants, 0);
    gNetworkTimeout = VL_DEFAULT_NETWORK_TIMEOUT;
    // The address of the list head is passed, not its value, since the head is still NULL here and
    // changes as objects come and go.
    e = RegisterObjectList(&gServerList);
    if (e == 0) e = RegisterObjectList(&gConnectionList);
    if (e == 0) e = RegisterObjectList(&gUDPObjectList);
    return e;
}
