// The network library's script objects: TCP connections (clients), TCP
// servers and UDP objects, the network timeout, and the send and receive
// cores that every command and transfer moves bytes with. The cores keep
// windows alive (ServiceEvents every round) and, when nothing moves, wait
// in poll() on the socket for at most one display frame. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "libs/network/socket_layer.h"
#include "base/error_codes.h"
#include "runtime/core/object_registry.h"

struct vlVmState;
struct vlVmBuffer;
struct vlFileHandle;

// A TCP connection (object type CLIENT). The last four fields serve the
// progress callback of the URL transfers.
struct vlConnection {
    vlObjectHeader header;
    vlSocket *socket;
    int32_t dataPending;       // set by the data poll, cleared by ReceiveData
    int32_t closed;            // set by the close poll, never cleared
    int32_t progressCallback;  // the running command's third argument is called
    uint64_t done;             // bytes moved so far
    uint64_t total;            // bytes announced, 0 when none
    int32_t userdata;          // the callback's table gets the fourth argument
};

// A listening TCP socket (object type SERVER).
struct vlServer {
    vlObjectHeader header;
    vlSocket *socket;
};

// A UDP socket (object type UDPOBJECT).
struct vlUDPObject {
    vlObjectHeader header;
    vlUDPSocket *socket;
    int32_t datagramWaiting;  // set by the UDP poll, cleared by ReceiveUDPData
};

// The three object lists, new objects at the tail.
extern vlObjectHeader *gServerList;
extern vlObjectHeader *gConnectionList;
extern vlObjectHeader *gUDPObjectList;

// Milliseconds that sends and receives may go without progress and that a
// connection may take to be made; 0: no limit for sends and receives.
extern int32_t gNetworkTimeout;
constexpr int32_t VL_DEFAULT_NETWORK_TIMEOUT = 10000;

// ReceiveData modes.
constexpr int32_t RECEIVEALL = 0;
constexpr int32_t RECEIVEBYTES = 1;
constexpr int32_t RECEIVELINE = 2;

// Where ReceiveCore puts the bytes: exactly one of a script string, a
// memory block or a file.
struct vlReceiveTarget {
    vlVmBuffer *script;  // the string that ReceiveData returns
    uint8_t *block;      // a memory block: bytes are appended at block + used
    uint64_t size;       // the block's size
    uint64_t used;       // bytes in the block
    int32_t grow;        // the block grows (doubling) as bytes arrive, up to `limit`
    uint64_t limit;
    vlFileHandle *file;
    uint64_t consumed;   // bytes taken from the socket (line ends and dropped returns included)
};

// ---- Objects --------------------------------------------------------------------
// Connects to host:port (a dotted quad or a name; not "*") within
// gNetworkTimeout and appends a connection with the reference's identifier;
// when the reference asks for a handle (handle word not NULL) the record
// becomes its own handle, written back into *ref. 0 with *out; 0 with
// *out NULL when the program is stopping; ERR_SOCKET, ERR_MEM or the
// status ServiceEvents returned.
vlErrorCode OpenConnectionCore(vlVmState *state, vlObjectRef *ref, const char *host, int32_t port,
                               vlConnection **out);
// Unlinks, destroys and frees a connection (the dispatcher's cursor moves
// past it): 0, or ERR_FINDCLIENT / ERR_FINDARRAY when it is not there.
vlErrorCode CloseConnectionByRef(vlVmState *state, const vlObjectRef *ref);
// Appends a new network object of `type` (OBJ_CLIENT, OBJ_SERVER or
// OBJ_UDPOBJECT) that holds `socket` (a vlSocket, or a vlUDPSocket for a
// UDP object) to its list: with its own address as handle when `automatic`,
// else with the id. NULL when memory is short; the socket is then freed.
vlObjectHeader *AddNetworkObject(int32_t type, int32_t id, int32_t automatic, void *socket);
// Frees a connection, server or UDP object of its list: the dispatcher's
// cursor moves past it, it is unlinked, its object data released (only the
// nodes with a NULL state), its socket destroyed and its record freed.
void ReleaseNetworkObject(vlVmState *state, vlObjectHeader *object);
// At program end: all connections, then servers, then UDP objects, then
// the socket layer.
void FreeNetworkObjects();

// ---- Moving bytes ------------------------------------------------------------------
// Sends `length` bytes in pieces of at most 8192, waiting while the socket
// would block (up to gNetworkTimeout ms without progress). A socket status
// code, or an error code of the progress callback; *sent the bytes that
// went out.
int32_t SendCore(vlVmState *state, vlConnection *connection, const void *data, uint64_t length,
                 uint64_t *sent);
// SendCore for the transfers: 0; ERR_USERABORT when the program stops;
// ERR_SENDDATA for a socket failure or a short send; a callback's error.
vlErrorCode SendChecked(vlVmState *state, vlConnection *connection, const void *data, uint64_t length);
// Receives through the socket's 8192-byte buffer in one of the three modes
// into the target; `count` is the byte count of RECEIVEBYTES, `wait`
// whether a receive that would block waits (up to gNetworkTimeout ms
// without progress). For the script target the socket status is returned
// (0 when RECEIVEALL ended with the peer closing after data); for the
// others 0 or an error code: ERR_USERABORT, ERR_RECVTIMEOUT,
// ERR_RECVCLOSED, ERR_RECVUNKNOWN, ERR_MEM (a block too small or past its
// limit), ERR_WRITEFILE (a file write failed) or a callback's error.
// *received the bytes stored.
int32_t ReceiveCore(vlVmState *state, vlConnection *connection, int32_t mode, uint64_t count, int32_t wait,
                    vlReceiveTarget *target, uint64_t *received);
// Calls the running command's third argument with {action 0, count =
// done, total, userdata = the fourth argument when the flag is set}: 0,
// ERR_USERABORT (it returned 1, or the program is stopping),
// ERR_NUMCALLBACK, or the call's error.
vlErrorCode CallTransferCallback(vlVmState *state, vlConnection *connection);

// The wait of a core that made no progress: poll() on the descriptor for
// the events, at most the time until the current display's next frame.
void WaitSocketFrame(vlVmState *state, int32_t descriptor, int16_t events);
// The milliseconds until the current display's next frame (the display
// library's frame pacing); 20 without a display.
int32_t DisplayFrameMilliseconds(vlVmState *state);
