// Connection, server, data, timeout and address commands of the network library.
#include <arpa/inet.h>
#include <cmath>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

#include "libs/network/network_library.h"
#include "libs/network/network_objects.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/vm/vm_aux.h"

namespace {

// Object kinds of GetLocalIP and GetLocalPort.
constexpr int32_t NETWORKCONNECTION = 99;
constexpr int32_t NETWORKUDP = 117;

// The type number must be the one that belongs to T, as the cast does not check it. *out is
// written on failure too, so callers test the result before using it.
template <typename T>
vlErrorCode FindNetworkObject(vlVmState *state, int32_t index, int32_t type, vlErrorCode notFound, T **out) {
    const vlObjectRef ref = GetArgObjectRef(state, index);
    vlObjectHeader *object = nullptr;
    const vlErrorCode e = FindObjectOrError(type, &ref, notFound, &object);
    *out = reinterpret_cast<T *>(object);
    return e;
}

// Frees the object of that type with the numeric id, if there is one (a
// creating command replaces it).
void ReleaseById(vlVmState *state, int32_t type, int32_t id) {
    // The null handle makes this a lookup by id. Finding nothing is no error here, unlike in
    // CloseByArgument.
    const vlObjectRef ref{id, nullptr};
    if (vlObjectHeader *old = FindObject(type, &ref)) ReleaseNetworkObject(state, old);
}

vlErrorCode CloseByArgument(vlVmState *state, int32_t type, vlErrorCode notFound) {
    CheckArgCount(state, 1, 1);
    vlObjectHeader *object = nullptr;
    const vlErrorCode e = FindNetworkObject(state, 1, type, notFound, &object);
    if (e != 0) return e;
    ReleaseNetworkObject(state, object);
    return 0;
}

// The socket error of a failed bind or listen: the lookup's text when the
// lookup failed, else the socket's.
vlErrorCode SocketError(int32_t code, int32_t lookupFailed) {
    SetErrorArgString(lookupFailed ? HostErrorText(code) : SocketErrorText(code));
    return ERR_SOCKET;
}

// Pushes the address's dotted quad (ip) or port.
int32_t PushAddressPart(vlVmState *state, const sockaddr_in &address, int32_t port) {
    if (port) {
        // The port is stored in network byte order. Without ntohs, port 80 would read as 20480 on
        // a little-endian machine.
        VmPushNumber(state, ntohs(address.sin_port));
    } else {
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
        VmPushString(state, text);
    }
    // The number of values pushed, which the address commands hand on as their own result.
    return 1;
}

int32_t PeerAddressCommand(vlVmState *state, int32_t port) {
    CheckArgCount(state, 1, 1);
    vlConnection *connection = nullptr;
    const vlErrorCode e = FindNetworkObject(state, 1, OBJ_CLIENT, ERR_FINDCLIENT, &connection);
    if (e != 0) return e;
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (getpeername(connection->socket->descriptor, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return ERR_PEERNAME;
    return PushAddressPart(state, address, port);
}

// Without a second argument the object is a connection. A kind other than the two constants
// selects the servers.
int32_t LocalAddressCommand(vlVmState *state, int32_t port) {
    CheckArgCount(state, 1, 2);
    const int32_t kind = GetArgIntegerOpt(state, 2, NETWORKCONNECTION);
    // Replaced whenever a lookup succeeds; after a failed one the function returns before using
    // it.
    int32_t descriptor = -1;
    vlErrorCode e = 0;
    if (kind == NETWORKUDP) {
        vlUDPObject *object = nullptr;
        e = FindNetworkObject(state, 1, OBJ_UDPOBJECT, ERR_FINDUDPOBJECT, &object);
        if (e == 0) descriptor = object->socket->descriptor;
    } else if (kind == NETWORKCONNECTION) {
        vlConnection *connection = nullptr;
        e = FindNetworkObject(state, 1, OBJ_CLIENT, ERR_FINDCLIENT, &connection);
        if (e == 0) descriptor = connection->socket->descriptor;
    } else {
        vlServer *server = nullptr;
        e = FindNetworkObject(state, 1, OBJ_SERVER, ERR_FINDSERVER, &server);
        if (e == 0) descriptor = server->socket->descriptor;
    }
    if (e != 0) return e;
    sockaddr_in address{};
    socklen_t size = sizeof address;
    // This also reveals the port that the system picked for a server created with port 0.
    if (getsockname(descriptor, reinterpret_cast<sockaddr *>(&address), &size) != 0) return ERR_SOCKNAME;
    return PushAddressPart(state, address, port);
}

}  // namespace

// With a numeric id the new connection replaces the old one and nothing is returned; with nil the
// script gets a handle.
int32_t CmdOpenConnection(vlVmState *state) {
    CheckArgCount(state, 3, 3);
    int32_t isNil = 0;
    const int32_t id = GetArgNumberOrNil(state, 1, &isNil);
    const char *host = GetArgString(state, 2, nullptr);
    const int32_t port = GetArgInteger(state, 3);
    if (port < 1 || port > 65535) return ERR_WRONGUSAGE;
    // "*" names every interface: there is nothing to connect to.
    if (strcmp(host, "*") == 0) return ERR_WRONGUSAGE;
    // Runs before the old connection is released, so that a wrong argument or a failed start
    // leaves it open. If the connecting itself fails later, the old one is already gone.
    vlErrorCode e = StartSocketLayer();
    if (e != 0) return e;
    if (!isNil) ReleaseById(state, OBJ_CLIENT, id);
    // A handle word that is not NULL asks for an automatic handle.
    static int32_t askForHandle;
    // Only the address of askForHandle matters, as a word that is not NULL; this function never
    // reads or sets its value.
    vlObjectRef ref{isNil ? 0 : id, isNil ? &askForHandle : nullptr};
    vlConnection *connection = nullptr;
    e = OpenConnectionCore(state, &ref, host, port, &connection);
    if (e != 0) return e;
    if (connection == nullptr || !isNil) return 0;
    VmPushLightUserdata(state, connection);
    return 1;
}

int32_t CmdCloseConnection(vlVmState *state) { return CloseByArgument(state, OBJ_CLIENT, ERR_FINDCLIENT); }

int32_t CmdCreateServer(vlVmState *state) {
    CheckArgCount(state, 1, 4);
    int32_t isNil = 0;
    const int32_t id = GetArgNumberOrNil(state, 1, &isNil);
    const int32_t port = GetArgIntegerOpt(state, 2, 0);
    const char *interfaceName = GetArgStringOpt(state, 3, "*", nullptr);
    const int32_t backlog = GetArgIntegerOpt(state, 4, 32);
    // Port 0 is allowed here, unlike in CmdOpenConnection: the system then chooses a free port.
    if (port < 0 || port > 65535) return ERR_WRONGUSAGE;
    vlErrorCode e = StartSocketLayer();
    if (e != 0) return e;
    // Has to happen before the bind, since an old server under this id may still hold the same
    // port.
    if (!isNil) ReleaseById(state, OBJ_SERVER, id);
    vlSocket *socket = nullptr;
    e = NewTcpSocket(&socket);
    if (e != 0) return e;
    const int one = 1;
    // Must be set before the bind to have an effect on it. It lets a restarted server take its
    // port again while closed connections of the previous run still linger in the system.
    if (setsockopt(socket->descriptor, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
        FreeTcpSocket(socket);
        return ERR_SOCKOPT;
    }
    // Stays 0 when the bind works and the listen fails, so SocketError then takes the text for a
    // socket code.
    int32_t lookupFailed = 0;
    int32_t r = BindSocketAddress(&socket->descriptor, interfaceName, port, &lookupFailed);
    if (r == 0) r = SocketListen(socket->descriptor, backlog);
    if (r != 0) {
        // The code is already in r, so freeing the socket first does not lose the cause of the
        // error.
        FreeTcpSocket(socket);
        return SocketError(r, lookupFailed);
    }
    vlObjectHeader *server = AddNetworkObject(OBJ_SERVER, id, isNil, socket);
    if (server == nullptr) return ERR_MEM;
    socket->timeout = vlTimeout{0, 0, 0};
    if (!isNil) return 0;
    VmPushLightUserdata(state, server);
    return 1;
}

int32_t CmdCloseServer(vlVmState *state) { return CloseByArgument(state, OBJ_SERVER, ERR_FINDSERVER); }

int32_t CmdSendData(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    vlConnection *connection = nullptr;
    const vlErrorCode e = FindNetworkObject(state, 1, OBJ_CLIENT, ERR_FINDCLIENT, &connection);
    if (e != 0) return e;
    size_t length = 0;
    const char *data = GetArgString(state, 2, &length);
    uint64_t sent = 0;
    // The status is dropped on purpose of the return value: a script sees a failure as a count
    // below the string's length, such as 4 for a string of 10 bytes.
    SendCore(state, connection, data, length, &sent);
    VmPushNumber(state, static_cast<double>(sent));
    return 1;
}

// Returns three values: the data, the number of bytes and a success flag. A failed receive is not
// raised as an error, so data that arrived before the failure still reaches the script.
int32_t CmdReceiveData(vlVmState *state) {
    CheckArgCount(state, 2, 3);
    vlConnection *connection = nullptr;
    const vlErrorCode e = FindNetworkObject(state, 1, OBJ_CLIENT, ERR_FINDCLIENT, &connection);
    if (e != 0) return e;
    const int32_t mode = GetArgInteger(state, 2);
    int32_t count = 0, wait = 1;
    if (mode == RECEIVEBYTES) {
        // The default of 0 makes a missing count fail the test below, so this mode requires one.
        count = GetArgIntegerOpt(state, 3, 0);
        if (count <= 0) return ERR_WRONGUSAGE;
    } else if (mode == RECEIVEALL) {
        wait = GetArgIntegerOpt(state, 3, 1);
    } else if (mode != RECEIVELINE) {
        return ERR_WRONGUSAGE;
    }
    // Gives the stack the same depth with or without the optional argument before the buffer
    // starts to use it. The arguments have all been read by now.
    VmSetTop(state, 3);
    vlVmBuffer buffer;
    VmBufferInit(state, &buffer);
    vlReceiveTarget target{};
    target.script = &buffer;
    uint64_t received = 0;
    const int32_t status =
        ReceiveCore(state, connection, mode, static_cast<uint64_t>(count), wait, &target, &received);
    // Comes before the two numbers because the data is the first result.
    VmBufferPushResult(&buffer);
    connection->dataPending = 0;
    VmPushNumber(state, static_cast<double>(received));
    // Only RECEIVEALL can report 0. A failed receive of a line or of bytes still gives 1, so
    // scripts have to look at the count there.
    VmPushNumber(state, mode != RECEIVEALL || status == 0 ? 1 : 0);
    return 3;
}

int32_t CmdGetConnectionIP(vlVmState *state) { return PeerAddressCommand(state, 0); }
int32_t CmdGetConnectionPort(vlVmState *state) { return PeerAddressCommand(state, 1); }

int32_t CmdSetNetworkTimeout(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const double ms = std::trunc(GetArgNumber(state, 1));
    // Written as a negation so that NaN is refused too. As the fraction was cut off before, -0.5
    // passes as 0 and 2999.9 becomes 2999.
    if (!(ms >= 0)) return ERR_WRONGUSAGE;
    // Larger values, infinity included, are capped before the cast, because converting a double
    // outside the range of int32_t is undefined.
    gNetworkTimeout = ms > 2147483647.0 ? 2147483647 : static_cast<int32_t>(ms);
    return 0;
}

int32_t CmdGetLocalIP(vlVmState *state) { return LocalAddressCommand(state, 0); }
int32_t CmdGetLocalPort(vlVmState *state) { return LocalAddressCommand(state, 1); }
