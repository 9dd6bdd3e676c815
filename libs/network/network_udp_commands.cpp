// UDP object commands of the network library.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "libs/network/network_library.h"
#include "libs/network/network_objects.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/vm/vm_aux.h"

namespace {

// A UDP object's sockets never wait.
const vlTimeout kNoWait = {0, 0, 0};

// *out is written on failure too, so callers must test the returned code before they use the
// object. The cast relies on the header being the first member of vlUDPObject.
vlErrorCode FindUdpObject(vlVmState *state, int32_t index, vlUDPObject **out) {
    const vlObjectRef ref = GetArgObjectRef(state, index);
    vlObjectHeader *object = nullptr;
    const vlErrorCode e = FindObjectOrError(OBJ_UDPOBJECT, &ref, ERR_FINDUDPOBJECT, &object);
    *out = reinterpret_cast<vlUDPObject *>(object);
    return e;
}

// Stores the text as the error's argument and returns the code, so that a command can report a
// failure in a single return statement.
vlErrorCode UdpError(const char *text) {
    SetErrorArgString(text);
    return ERR_SOCKET;
}

}  // namespace

// With nil as the id, the new object itself is the handle and is pushed as the one result. With a
// number, the script already knows the id and nothing is returned.
int32_t CmdCreateUDPObject(vlVmState *state) {
    CheckArgCount(state, 1, 3);
    int32_t isNil = 0;
    const int32_t id = GetArgNumberOrNil(state, 1, &isNil);
    const int32_t port = GetArgIntegerOpt(state, 2, 0);
    const char *interfaceName = GetArgStringOpt(state, 3, "*", nullptr);
    // Port 0 is allowed here, unlike in a send: bind then lets the system pick a free port. The
    // check comes before the release below, so a bad port leaves an existing object with this id
    // alone.
    if (port < 0 || port > 65535) return ERR_WRONGUSAGE;
    vlErrorCode e = StartSocketLayer();
    if (e != 0) return e;
    if (!isNil) {
        const vlObjectRef ref{id, nullptr};
        // An object that already has this id is released before the new socket is bound, so that
        // both may use the same port. If a later step fails, the old object is gone all the same.
        if (vlObjectHeader *old = FindObject(OBJ_UDPOBJECT, &ref)) ReleaseNetworkObject(state, old);
    }
    vlUDPSocket *socket = static_cast<vlUDPSocket *>(AllocMemory(sizeof(vlUDPSocket), 1));
    if (socket == nullptr) return ERR_MEM;
    int32_t r = SocketCreate(&socket->descriptor, AF_INET, SOCK_DGRAM, 0);
    if (r != 0) {
        // SocketCreate left the descriptor at -1, so this frees the memory without closing
        // anything.
        FreeUdpSocket(socket);
        return UdpError(SocketErrorText(r));
    }
    SocketSetNonBlocking(socket->descriptor);
    int32_t lookupFailed = 0;
    r = BindSocketAddress(&socket->descriptor, interfaceName, port, &lookupFailed);
    if (r != 0) {
        // BindSocketAddress closes the descriptor when bind fails but leaves it open when the
        // lookup fails. FreeUdpSocket copes with both, since a closed descriptor is -1.
        FreeUdpSocket(socket);
        return UdpError(lookupFailed ? HostErrorText(r) : SocketErrorText(r));
    }
    vlObjectHeader *object = AddNetworkObject(OBJ_UDPOBJECT, id, isNil, socket);
    if (object == nullptr) return ERR_MEM;
    socket->timeout = kNoWait;
    if (!isNil) return 0;
    VmPushLightUserdata(state, object);
    return 1;
}

int32_t CmdCloseUDPObject(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    vlUDPObject *object = nullptr;
    const vlErrorCode e = FindUdpObject(state, 1, &object);
    if (e != 0) return e;
    ReleaseNetworkObject(state, &object->header);
    return 0;
}

int32_t CmdSendUDPData(vlVmState *state) {
    CheckArgCount(state, 4, 4);
    vlUDPObject *object = nullptr;
    const vlErrorCode e = FindUdpObject(state, 1, &object);
    if (e != 0) return e;
    size_t length = 0;
    const char *data = GetArgString(state, 2, &length);
    const char *address = GetArgString(state, 3, nullptr);
    const int32_t port = GetArgInteger(state, 4);
    // An empty payload is refused because a send that returns 0 bytes would come back from IoLoop
    // as SOCKET_CLOSED.
    if (port < 1 || port > 65535 || length == 0) return ERR_WRONGUSAGE;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    // Only numeric addresses are taken, so a send never waits for a name lookup.
    if (inet_aton(address, &target.sin_addr) == 0) return ERR_BADIP;
    size_t sent = 0;
    const int32_t r = SocketSendTo(object->socket->descriptor, data, length, &sent,
                                   reinterpret_cast<const sockaddr *>(&target), sizeof target, &kNoWait);
    if (r == SOCKET_CLOSED) return UdpError("connection refused");
    // A full send buffer ends up here as well: with kNoWait it gives SOCKET_TIMEOUT, which is
    // reported as the error text "timeout".
    if (r != 0) return UdpError(SocketErrorText(r));
    VmPushNumber(state, static_cast<double>(sent));
    return 1;
}

int32_t CmdReceiveUDPData(vlVmState *state) {
    CheckArgCount(state, 1, 2);
    vlUDPObject *object = nullptr;
    const vlErrorCode e = FindUdpObject(state, 1, &object);
    if (e != 0) return e;
    int32_t size = GetArgIntegerOpt(state, 2, static_cast<int32_t>(VL_SOCKET_BUFFER));
    if (size <= 0) return ERR_WRONGUSAGE;
    // A larger request is cut to the buffer limit without an error. The part of a datagram that
    // exceeds size is discarded by the system and does not come with the next call.
    if (size > static_cast<int32_t>(VL_SOCKET_BUFFER)) size = VL_SOCKET_BUFFER;
    sockaddr_in sender{};
    uint32_t senderLength = sizeof sender;
    size_t received = 0;
    const int32_t r = SocketReceiveFrom(object->socket->descriptor, object->socket->data, static_cast<size_t>(size),
                                        &received, reinterpret_cast<sockaddr *>(&sender), &senderLength, &kNoWait);
    // A datagram of 0 bytes is a datagram too: it names its sender.
    const bool empty = r == SOCKET_CLOSED && senderLength >= sizeof sender && sender.sin_family == AF_INET;
    // Nothing has arrived, which is no error. The script can tell this from an empty datagram by
    // the address: here it is "" and the port is 0.
    if (r == SOCKET_TIMEOUT) {
        object->datagramWaiting = 0;
        VmPushString(state, "");
        VmPushString(state, "");
        VmPushNumber(state, 0);
        return 3;
    }
    if (r == SOCKET_CLOSED && !empty) return UdpError("connection refused");
    if (r != 0 && !empty) return UdpError(SocketErrorText(r));
    object->datagramWaiting = 0;
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &sender.sin_addr, text, sizeof text);
    VmPushBytes(state, reinterpret_cast<const char *>(object->socket->data), received);
    VmPushString(state, text);
    VmPushNumber(state, ntohs(sender.sin_port));
    return 3;
}
