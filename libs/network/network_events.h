// What the event dispatcher calls to raise the network events. Each cycle
// of the dispatcher runs four network stages in this order: UDP data
// (OnReceiveUDPData), new connections (OnConnect), received data
// (OnReceiveData) and closed peers (OnDisconnect), each only while its
// handler is installed. A stage polls the objects of its list from its
// cursor on and stops at the first one with an event; the next call of the
// dispatcher resumes after that object. The close commands move a cursor
// that points at the object they free to its successor. The polls never
// wait. Main thread only.
#pragma once

#include <cstdint>

#include "libs/network/network_objects.h"

struct vlVmState;

// Message kinds and action names of the four events, and the handler
// names they are installed under (the global handler slots).
constexpr int32_t VL_NETWORK_EVENT_CONNECT = 14;
constexpr int32_t VL_NETWORK_EVENT_DISCONNECT = 15;
constexpr int32_t VL_NETWORK_EVENT_RECEIVEDATA = 16;
constexpr int32_t VL_NETWORK_EVENT_RECEIVEUDPDATA = 17;
// The action name of a kind ("OnConnect" ...); NULL for other kinds.
const char *NetworkEventAction(int32_t kind);
// The handler name of a kind ("onconnect" ...); NULL for other kinds.
const char *NetworkEventHandlerName(int32_t kind);

// ---- The polls (one object each; 1 when an event is to be raised) ----------
// OnReceiveData: bytes in the socket buffer or one waiting on the socket,
// unless the data-pending or closed flag is set; sets data-pending.
int32_t PollConnectionData(vlConnection *connection);
// OnDisconnect: the peer closed, unless the closed flag is set; sets it
// (raised once per connection).
int32_t PollConnectionClosed(vlConnection *connection);
// OnConnect: accepts a waiting connection and appends it (identifier 0,
// its own handle) to the connection list as *accepted.
int32_t PollServerAccept(vlServer *server, vlConnection **accepted);
// OnReceiveUDPData: a datagram is waiting, unless the datagram-waiting flag
// is set; sets it.
int32_t PollUdpData(vlUDPObject *object);

// ---- The stages ------------------------------------------------------------------
// The objects of one network event.
struct vlNetworkEvent {
    int32_t kind;               // one of the four kinds, 0 when none
    vlServer *server;           // OnConnect
    vlConnection *connection;   // OnConnect (the new one), OnReceiveData, OnDisconnect
    vlUDPObject *udpObject;     // OnReceiveUDPData
};

// The dispatcher's cursors into the three lists: the object each stage
// looks at first when it resumes (the successor of its last event's).
struct vlNetworkCursors {
    vlServer *server;
    vlConnection *connection;
    vlUDPObject *udpObject;
};
extern vlNetworkCursors gNetworkCursors;

// Runs the stage of `kind`: from the head of its list, or with `resume`
// from the object after the stage's cursor. 1 with the event (its object
// becomes the cursor); 0 when no object has one (the cursor is cleared).
int32_t PollNetworkStage(int32_t kind, int32_t resume, vlNetworkEvent *event);
// Clears the three cursors (a new cycle, BreakEventHandler).
void ResetNetworkCursors();
// Moves a cursor that names the object to the object's successor (called
// before a network object is freed).
void ForgetNetworkObject(const vlObjectHeader *object);

// Sets the fields of the event's handler table on the top of the stack:
// "action" and, for OnConnect, "serverid" and "clientid", else "id". The
// "id" reference is stored in *id with *hasId 1 (0 for OnConnect).
void SetNetworkEventFields(vlVmState *state, const vlNetworkEvent *event, vlObjectRef *id, int32_t *hasId);
