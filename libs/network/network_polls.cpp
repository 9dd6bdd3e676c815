// The four network event polls and the dispatcher's network stages.
#include <cstring>

#include "libs/network/network_events.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/vm/vm_api.h"

// A null cursor leaves a resumed stage nothing to look at, so it reports no event.
vlNetworkCursors gNetworkCursors = {nullptr, nullptr, nullptr};

namespace {

// The polls never wait: a timeout block of 0.
const vlTimeout kNoWait = {0, 0, 0};

}  // namespace

// The names are string literals, so callers never free them. The NULL for other kinds is what
// SetNetworkEventFields tests.
const char *NetworkEventAction(int32_t kind) {
    switch (kind) {
        case VL_NETWORK_EVENT_CONNECT: return "OnConnect";
        case VL_NETWORK_EVENT_DISCONNECT: return "OnDisconnect";
        case VL_NETWORK_EVENT_RECEIVEDATA: return "OnReceiveData";
        case VL_NETWORK_EVENT_RECEIVEUDPDATA: return "OnReceiveUDPData";
        default: return nullptr;
    }
}

const char *NetworkEventHandlerName(int32_t kind) {
    switch (kind) {
        case VL_NETWORK_EVENT_CONNECT: return "onconnect";
        case VL_NETWORK_EVENT_DISCONNECT: return "ondisconnect";
        case VL_NETWORK_EVENT_RECEIVEDATA: return "onreceivedata";
        case VL_NETWORK_EVENT_RECEIVEUDPDATA: return "onreceiveudpdata";
        default: return nullptr;
    }
}

int32_t PollConnectionData(vlConnection *connection) {
    // The pending flag keeps the same unread bytes from raising an event in each cycle until
    // ReceiveData clears it.
    if (connection->dataPending || connection->closed) return 0;
    vlSocket *socket = connection->socket;
    // Bytes in the buffer have already left the socket, where a peek would miss them, so the
    // buffer is checked first.
    if (socket->first == socket->last) {
        socket->timeout.start = SocketNow();
        // A closed peer gives no data event here; PollConnectionClosed reports it.
        if (SocketPeek(socket->descriptor, &kNoWait, 0) != SOCKET_DONE) return 0;
    }
    connection->dataPending = 1;
    return 1;
}

// Does not look at the buffer or the pending flag, so the event can come while received bytes are
// still unread.
int32_t PollConnectionClosed(vlConnection *connection) {
    if (connection->closed) return 0;
    vlSocket *socket = connection->socket;
    socket->timeout.start = SocketNow();
    if (SocketPeek(socket->descriptor, &kNoWait, 0) != SOCKET_CLOSED) return 0;
    // Also silences PollConnectionData for this connection from now on.
    connection->closed = 1;
    return 1;
}

int32_t PollServerAccept(vlServer *server, vlConnection **accepted) {
    *accepted = nullptr;
    server->socket->timeout.start = SocketNow();
    int32_t descriptor = -1;
    if (SocketAccept(server->socket->descriptor, &descriptor, nullptr, nullptr, &kNoWait) != SOCKET_DONE)
        return 0;
    // The bare descriptor has to be destroyed here if wrapping fails. Once wrapped, the socket
    // passes to AddNetworkObject, which frees it on failure. Either way the connection is dropped
    // without an event.
    vlSocket *socket = WrapTcpSocket(descriptor);
    if (socket == nullptr) {
        SocketDestroy(&descriptor);
        return 0;
    }
    *accepted = reinterpret_cast<vlConnection *>(AddNetworkObject(OBJ_CLIENT, 0, 1, socket));
    return *accepted != nullptr ? 1 : 0;
}

int32_t PollUdpData(vlUDPObject *object) {
    if (object->datagramWaiting) return 0;
    if (SocketPeek(object->socket->descriptor, &kNoWait, 1) != SOCKET_DONE) return 0;
    object->datagramWaiting = 1;
    return 1;
}

void ResetNetworkCursors() { gNetworkCursors = vlNetworkCursors{nullptr, nullptr, nullptr}; }

// Must run while the object is still linked, since it reads next. With A, B, C and the cursor on
// B, freeing B moves it to C; freeing the last object makes it null, which ends the stage.
void ForgetNetworkObject(const vlObjectHeader *object) {
    if (gNetworkCursors.server == reinterpret_cast<const vlServer *>(object))
        gNetworkCursors.server = reinterpret_cast<vlServer *>(object->next);
    if (gNetworkCursors.connection == reinterpret_cast<const vlConnection *>(object))
        gNetworkCursors.connection = reinterpret_cast<vlConnection *>(object->next);
    if (gNetworkCursors.udpObject == reinterpret_cast<const vlUDPObject *>(object))
        gNetworkCursors.udpObject = reinterpret_cast<vlUDPObject *>(object->next);
}

// With A, B, C and an event only on B, the first call returns B and leaves the cursor on C; the
// resumed call polls C, finds nothing and clears the cursor.
int32_t PollNetworkStage(int32_t kind, int32_t resume, vlNetworkEvent *event) {
    *event = vlNetworkEvent{0, nullptr, nullptr, nullptr};
    // Each cursor names the next object to look at when the stage resumes.
    void **cursor = nullptr;
    vlObjectHeader *head = nullptr;
    switch (kind) {
        case VL_NETWORK_EVENT_RECEIVEUDPDATA:
            cursor = reinterpret_cast<void **>(&gNetworkCursors.udpObject);
            head = gUDPObjectList;
            break;
        case VL_NETWORK_EVENT_CONNECT:
            cursor = reinterpret_cast<void **>(&gNetworkCursors.server);
            head = gServerList;
            break;
        // Both kinds walk the same list with the same cursor, so one stage has to be finished
        // before the other starts from the head.
        case VL_NETWORK_EVENT_RECEIVEDATA:
        case VL_NETWORK_EVENT_DISCONNECT:
            cursor = reinterpret_cast<void **>(&gNetworkCursors.connection);
            head = gConnectionList;
            break;
        default: return 0;
    }
    // The cursor is followed without a check, which is why an object must go through
    // ForgetNetworkObject before it is freed.
    vlObjectHeader *object = resume ? static_cast<vlObjectHeader *>(*cursor) : head;
    for (; object != nullptr; object = object->next) {
        int32_t raised = 0;
        if (kind == VL_NETWORK_EVENT_RECEIVEUDPDATA) {
            raised = PollUdpData(reinterpret_cast<vlUDPObject *>(object));
            // Filled in before the outcome is known; if no object has an event, the whole record
            // is cleared after the loop.
            event->udpObject = reinterpret_cast<vlUDPObject *>(object);
        } else if (kind == VL_NETWORK_EVENT_CONNECT) {
            raised = PollServerAccept(reinterpret_cast<vlServer *>(object), &event->connection);
            event->server = reinterpret_cast<vlServer *>(object);
        } else {
            vlConnection *connection = reinterpret_cast<vlConnection *>(object);
            raised = kind == VL_NETWORK_EVENT_RECEIVEDATA ? PollConnectionData(connection)
                                                          : PollConnectionClosed(connection);
            event->connection = connection;
        }
        // The successor is stored instead of the object itself, so the event's handler may close
        // its own object and the stage can still resume.
        if (raised) {
            event->kind = kind;
            *cursor = object->next;
            return 1;
        }
    }
    *event = vlNetworkEvent{0, nullptr, nullptr, nullptr};
    *cursor = nullptr;
    return 0;
}

namespace {

// Copies both words, so it serves numbered objects and those with a handle alike.
vlObjectRef RefOf(const vlObjectHeader *header) { return vlObjectRef{header->id, header->handle}; }

}  // namespace

void SetNetworkEventFields(vlVmState *state, const vlNetworkEvent *event, vlObjectRef *id, int32_t *hasId) {
    *hasId = 0;
    const char *action = NetworkEventAction(event->kind);
    // An unknown kind leaves the table untouched and *hasId at 0.
    if (action == nullptr) return;
    SetFieldString(state, "action", action);
    if (event->kind == VL_NETWORK_EVENT_CONNECT) {
        const vlObjectRef server = RefOf(&event->server->header);
        // The new connection was added with identifier 0, so its handle is what identifies it to
        // the script.
        const vlObjectRef client = RefOf(&event->connection->header);
        SetFieldObjectRef(state, "serverid", &server);
        SetFieldObjectRef(state, "clientid", &client);
        return;
    }
    *id = event->kind == VL_NETWORK_EVENT_RECEIVEUDPDATA ? RefOf(&event->udpObject->header)
                                                          : RefOf(&event->connection->header);
    *hasId = 1;
    SetFieldObjectRef(state, "id", id);
}
