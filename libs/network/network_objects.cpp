/*
 * Creates and frees the network objects and moves bytes through their sockets. AddNetworkObject
 * takes over a socket and links its record into the list of its type; ReleaseNetworkObject undoes
 * both, after moving the event cursors off the record. SendCore and ReceiveCore loop over
 * servicing events, one socket call and, when it would block, a short poll. They share
 * gNetworkTimeout as the limit on time without progress, and both report to the script through
 * CallTransferCallback when the connection asks for it.
 */
#include "libs/network/network_objects.h"

#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>

#include "libs/network/network_events.h"
#include "platform/linux/event_hooks.h"
#include "runtime/core/arg_accessors.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"
#include "platform/linux/time_locale.h"
#include "runtime/core/errors.h"
#include "runtime/core/object_data.h"
#include "base/run_globals.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_aux.h"

// The list heads point at plain headers. Casting them to the full records works because the header
// is the first member of each record type.
vlObjectHeader *gServerList = nullptr;
vlObjectHeader *gConnectionList = nullptr;
vlObjectHeader *gUDPObjectList = nullptr;
int32_t gNetworkTimeout = VL_DEFAULT_NETWORK_TIMEOUT;

namespace {

// Milliseconds since `since`.
int64_t MsSince(const vlTimeval &since) {
    vlTimeval now;
    GetTimeval(&now);
    // The microsecond part may be negative and then corrects the seconds: from 10 s 900000 to 12 s
    // 100000 gives 2000 - 800 = 1200 ms.
    return (static_cast<int64_t>(now.seconds) - since.seconds) * 1000 +
           (static_cast<int64_t>(now.microseconds) - since.microseconds) / 1000;
}

// A wait without progress has run out: gNetworkTimeout is set and more than
// that many ms passed since the last progress.
bool ProgressTimedOut(const vlTimeval &lastProgress) {
    return gNetworkTimeout != 0 && MsSince(lastProgress) > gNetworkTimeout;
}

}  // namespace

// The socket belongs to this function until AddNetworkObject gets it; each failure before that
// frees it here.
vlErrorCode OpenConnectionCore(vlVmState *state, vlObjectRef *ref, const char *host, int32_t port,
                               vlConnection **out) {
    *out = nullptr;
    vlSocket *socket = nullptr;
    vlErrorCode e = NewTcpSocket(&socket);
    if (e != 0) return e;
    socket->timeout.start = SocketNow();
    sockaddr_in address;
    int32_t lookupFailed = 0;
    int32_t r = MakeSocketAddress(host, port, &address, &lookupFailed);
    if (r != 0) {
        FreeTcpSocket(socket);
        // lookupFailed tells which kind of code r is, as host lookups and sockets have separate
        // texts.
        SetErrorArgString(lookupFailed ? HostErrorText(r) : SocketErrorText(r));
        return ERR_SOCKET;
    }
    int32_t serviceStatus = 0, stopped = 0;
    r = SocketConnectServicing(state, socket->descriptor, reinterpret_cast<const sockaddr *>(&address),
                               sizeof address, gNetworkTimeout, &serviceStatus, &stopped);
    if (r != SOCKET_DONE) {
        FreeTcpSocket(socket);
        // A connect that was stopped is no socket failure, so no socket text is set. When the
        // program is stopping the result is 0 without a connection, so a caller has to test *out
        // as well as the error code.
        if (!stopped) SetErrorArgString(SocketErrorText(r));
        if (gStopFlag) return 0;
        return serviceStatus != 0 ? serviceStatus : ERR_SOCKET;
    }
    // The handle's value on entry is just a request for a handle; the record's address replaces it
    // below.
    const bool automatic = ref->handle != nullptr;
    vlConnection *connection =
        reinterpret_cast<vlConnection *>(AddNetworkObject(OBJ_CLIENT, ref->id, automatic, socket));
    // The socket is not freed here: AddNetworkObject has already done so.
    if (connection == nullptr) return ERR_MEM;
    if (automatic) ref->handle = connection;
    // Ends the use of the timeout block for connecting. Zeros are the no-wait setting that the
    // event polls use too; the waiting is left to SendCore and ReceiveCore.
    socket->timeout = vlTimeout{0, 0, 0};
    *out = connection;
    return 0;
}

namespace {

// A type that is neither client nor server counts as UDP here and in FreeSocketOf, so callers must
// pass one of the three network types.
vlObjectHeader **ListOf(int32_t type) {
    if (type == OBJ_CLIENT) return &gConnectionList;
    return type == OBJ_SERVER ? &gServerList : &gUDPObjectList;
}

void FreeSocketOf(int32_t type, void *socket) {
    if (type == OBJ_UDPOBJECT) FreeUdpSocket(static_cast<vlUDPSocket *>(socket));
    else FreeTcpSocket(static_cast<vlSocket *>(socket));
}

}  // namespace

// Owns the socket from the call on, whatever the outcome: it ends up in the record or is freed. A
// caller must not touch it after a NULL result.
vlObjectHeader *AddNetworkObject(int32_t type, int32_t id, int32_t automatic, void *socket) {
    const size_t size = type == OBJ_CLIENT   ? sizeof(vlConnection)
                        : type == OBJ_SERVER ? sizeof(vlServer)
                                             : sizeof(vlUDPObject);
    vlObjectHeader *header = static_cast<vlObjectHeader *>(AllocMemory(static_cast<int32_t>(size), 1));
    if (header != nullptr) {
        header->type = type;
        header->id = automatic ? 0 : id;
        header->handle = automatic ? header : nullptr;
        if (type == OBJ_CLIENT) reinterpret_cast<vlConnection *>(header)->socket = static_cast<vlSocket *>(socket);
        else if (type == OBJ_SERVER) reinterpret_cast<vlServer *>(header)->socket = static_cast<vlSocket *>(socket);
        else reinterpret_cast<vlUDPObject *>(header)->socket = static_cast<vlUDPSocket *>(socket);
        // When linking fails the record goes first, and the NULL header then leads to the one
        // place that frees the socket.
        if (LinkObject(ListOf(type), header) != 0) {
            FreeMemory(header);
            header = nullptr;
        }
    }
    if (header == nullptr) FreeSocketOf(type, socket);
    return header;
}

// The order matters: ForgetNetworkObject reads the object's successor, so it runs before the
// unlinking, and the record goes last because its type and socket are read until then.
void ReleaseNetworkObject(vlVmState *state, vlObjectHeader *object) {
    ForgetNetworkObject(object);
    FreeObjectDataList(state, &object->objectData);
    UnlinkObject(ListOf(object->type), object);
    if (object->type == OBJ_CLIENT) FreeTcpSocket(reinterpret_cast<vlConnection *>(object)->socket);
    else if (object->type == OBJ_SERVER) FreeTcpSocket(reinterpret_cast<vlServer *>(object)->socket);
    else FreeUdpSocket(reinterpret_cast<vlUDPObject *>(object)->socket);
    FreeMemory(object);
}

vlErrorCode CloseConnectionByRef(vlVmState *state, const vlObjectRef *ref) {
    vlObjectHeader *object = nullptr;
    vlErrorCode e = FindObjectOrError(OBJ_CLIENT, ref, ERR_FINDCLIENT, &object);
    if (e != 0) return e;
    ReleaseNetworkObject(state, object);
    return 0;
}

// Each loop frees the head until unlinking has emptied the list, so no pointer to a freed record
// is carried along.
void FreeNetworkObjects() {
    // The machine that holds the object data's values is being closed: only
    // the data's nodes are freed.
    while (gConnectionList != nullptr) ReleaseNetworkObject(nullptr, gConnectionList);
    while (gServerList != nullptr) ReleaseNetworkObject(nullptr, gServerList);
    while (gUDPObjectList != nullptr) ReleaseNetworkObject(nullptr, gUDPObjectList);
    ResetNetworkCursors();
    // Comes after the last socket is destroyed, and is skipped when no command ever started the
    // layer.
    if (gSocketLayerStarted) ShutdownSocketLayer();
}

// The result of the poll is not needed, as the caller's next send or receive finds out what
// changed. The short limit brings the caller back to servicing events.
void WaitSocketFrame(vlVmState *state, int32_t descriptor, int16_t events) {
    PollDescriptor(descriptor, events, DisplayFrameMilliseconds(state), nullptr);
}

// The inner loop sends pieces until all is out or a call returns a nonzero status; the outer loop
// waits and goes on with the rest when that status was SOCKET_TIMEOUT.
int32_t SendCore(vlVmState *state, vlConnection *connection, const void *data, uint64_t length,
                 uint64_t *sent) {
    *sent = 0;
    if (length == 0) return 0;
    vlSocket *socket = connection->socket;
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    vlTimeval lastProgress;
    GetTimeval(&lastProgress);
    uint64_t done = 0;
    int32_t status = 0;
    for (;;) {
        const uint64_t remaining = length - done;
        uint64_t round = 0;
        status = 0;
        while (round < remaining && status == 0) {
            int32_t serviceStatus = 0;
            // A stop request leaves status at 0, so the function can return 0 with *sent below
            // length. Callers have to compare the two.
            if (ServiceEventsHook(state, nullptr, &serviceStatus) != 0) break;
            const uint64_t left = remaining - round;
            // 20000 bytes go out as 8192, 8192 and 3616.
            const size_t piece = left < VL_SOCKET_BUFFER ? static_cast<size_t>(left) : VL_SOCKET_BUFFER;
            size_t n = 0;
            status = socket->ioPointer->send(socket->ioPointer->context, bytes + done + round, piece, &n,
                                             socket->timeoutPointer);
            // Counted before status is judged, because a call may send part of a piece and still
            // report a nonzero status.
            round += n;
            if (status == 0 && n > 0 && connection->progressCallback) {
                connection->done += n;
                status = CallTransferCallback(state, connection);
            }
        }
        socket->sent += round;
        if (round > 0) {
            done += round;
            // Restarts the clock, so the limit applies to the silence between two sends and not to
            // the whole transfer.
            GetTimeval(&lastProgress);
            // A timeout after some bytes went out is progress: wait and send the rest. All other
            // outcomes end here, be it completion, a socket failure or a callback's error.
            if (status != SOCKET_TIMEOUT) break;
        } else if (status != SOCKET_TIMEOUT || ProgressTimedOut(lastProgress)) {
            break;
        }
        WaitSocketFrame(state, socket->descriptor, POLLOUT);
    }
    *sent = done;
    return status;
}

vlErrorCode SendChecked(vlVmState *state, vlConnection *connection, const void *data, uint64_t length) {
    uint64_t sent = 0;
    const int32_t status = SendCore(state, connection, data, length, &sent);
    // Tested first, because a stopping program also cuts the send short and would otherwise be
    // reported as ERR_SENDDATA.
    if (gStopFlag) return ERR_USERABORT;
    // Values from 1000 on are error codes, such as a callback's, and pass unchanged; smaller
    // nonzero ones are socket statuses.
    if (status >= 1000) return status;
    if (status != 0 || sent != length) return ERR_SENDDATA;
    return 0;
}

namespace {

// Makes room for `more` bytes in a growing block: quadruples it (at least
// 16384 bytes) up to the limit. false when the limit or memory is short.
bool GrowBlock(vlReceiveTarget *target, uint64_t more) {
    const uint64_t need = target->used + more;
    if (need <= target->size) return true;
    if (!target->grow || need > target->limit) return false;
    // With a limit of 100000, a full block of 16384 grows to 65536 and then to 100000 rather than
    // 262144. The loop ends because need was found to be within the limit.
    uint64_t size = target->size < 16384 ? 16384 : target->size;
    while (size < need) size = size > target->limit / 4 ? target->limit : size * 4;
    // AllocMemory takes a signed 32-bit size.
    if (size > 0x7fffffff) return false;
    uint8_t *block = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(size), 0));
    if (block == nullptr) return false;
    // The old block is freed after the copy, so a failed allocation above leaves the target and
    // its bytes as they were.
    if (target->used > 0) memcpy(block, target->block, target->used);
    FreeMemory(target->block);
    target->block = block;
    target->size = size;
    return true;
}

// Stores taken bytes in the target; an error code when they do not fit or
// cannot be written.
vlErrorCode StoreBytes(vlReceiveTarget *target, const uint8_t *bytes, size_t count, int32_t lineMode) {
    if (count == 0) return 0;
    if (target->script != nullptr) {
        VmBufferAddBytes(target->script, reinterpret_cast<const char *>(bytes), count);
        return 0;
    }
    if (target->file != nullptr) {
        if (lineMode) {
            for (size_t i = 0; i < count; i++)
                if (PutFileChar(target->file, bytes[i]) < 0) return ERR_WRITEFILE;
            return 0;
        }
        // A write that stores fewer bytes than asked counts as failed.
        return WriteFileData(target->file, bytes, static_cast<uint32_t>(count)) == count ? 0 : ERR_WRITEFILE;
    }
    // A line keeps room for its terminating zero byte.
    if (!GrowBlock(target, count + (lineMode ? 1 : 0))) return ERR_MEM;
    memcpy(target->block + target->used, bytes, count);
    target->used += count;
    return 0;
}

}  // namespace

// Refills the socket's buffer only when it is empty, then takes from it what the mode wants. Bytes
// left between first and last stay there for the next call, so a line can be read first and the
// data behind it afterwards.
int32_t ReceiveCore(vlVmState *state, vlConnection *connection, int32_t mode, uint64_t count, int32_t wait,
                    vlReceiveTarget *target, uint64_t *received) {
    vlSocket *socket = connection->socket;
    socket->timeout.start = SocketNow();
    vlTimeval lastProgress;
    GetTimeval(&lastProgress);
    uint64_t got = 0;
    // Carriage returns that a line dropped: bounded like the line itself.
    uint64_t droppedReturns = 0;
    int32_t status = 0;
    vlErrorCode error = 0;
    // A request for 0 bytes is complete at once and does not touch the socket.
    bool done = mode == RECEIVEBYTES && count == 0, stopped = false;
    const bool fixedBlock = target->script == nullptr && target->file == nullptr && !target->grow;
    // Checked before the first receive, so a request that cannot fit takes nothing off the socket.
    if (mode == RECEIVEBYTES && fixedBlock && count > target->size - target->used) error = ERR_MEM;
    while (!done && error == 0) {
        int32_t serviceStatus = 0;
        if (ServiceEventsHook(state, nullptr, &serviceStatus) != 0) {
            stopped = true;
            break;
        }
        if (socket->first == socket->last) {
            socket->first = socket->last = 0;
            size_t n = 0;
            status = socket->ioPointer->receive(socket->ioPointer->context, socket->data, VL_SOCKET_BUFFER, &n,
                                                socket->timeoutPointer);
            socket->last = static_cast<uint32_t>(n);
            socket->received += n;
        }
        // Bytes that came with a nonzero status are stored first; the status is judged further
        // down.
        const uint32_t available = socket->last - socket->first;
        if (available > 0) {
            const uint8_t *start = socket->data + socket->first;
            size_t take = available, stored = 0;
            if (mode == RECEIVEBYTES) {
                // For a count of 10000 and full buffers, the first round takes 8192 and the second
                // 1808; the other 6384 bytes stay buffered.
                if (take > count - got) take = static_cast<size_t>(count - got);
                error = StoreBytes(target, start, take, 0);
                stored = take;
                if (got + stored == count) done = true;
            } else if (mode == RECEIVELINE) {
                // Runs of bytes up to a line feed; carriage returns are dropped.
                size_t i = 0, runStart = 0;
                // For "ab\r\ncd" the return stores the run "ab", the line feed adds an empty run
                // and ends the line. That makes stored 2 and take 4, with "cd" left in the buffer.
                for (; i < available && !done && error == 0; i++) {
                    if (start[i] != '\n' && start[i] != '\r') continue;
                    error = StoreBytes(target, start + runStart, i - runStart, 1);
                    stored += i - runStart;
                    runStart = i + 1;
                    if (start[i] == '\n') done = true;
                    else if (++droppedReturns > target->size && fixedBlock) error = ERR_MEM;
                }
                // No line feed yet: the tail of the buffer is stored and the line goes on with the
                // next fill.
                if (!done && error == 0) {
                    error = StoreBytes(target, start + runStart, i - runStart, 1);
                    stored += i - runStart;
                }
                take = i;
            } else {
                error = StoreBytes(target, start, take, 0);
                stored = take;
            }
            // Leaves before first moves, so the bytes of the failed step stay in the buffer and
            // are not counted as consumed.
            if (error != 0) break;
            socket->first += static_cast<uint32_t>(take);
            target->consumed += take;
            if (socket->first == socket->last) socket->first = socket->last = 0;
            got += stored;
            GetTimeval(&lastProgress);
            if (connection->progressCallback && stored > 0) {
                connection->done += stored;
                status = CallTransferCallback(state, connection);
                if (status != 0) break;
            }
        }
        if (done) break;
        if (status == 0) continue;
        // Without wait, a receive that would block ends the loop and the timeout status becomes
        // the result.
        if (status == SOCKET_TIMEOUT && wait) {
            if (ProgressTimedOut(lastProgress)) break;
            WaitSocketFrame(state, socket->descriptor, POLLIN);
            status = 0;
            continue;
        }
        break;
    }
    // RECEIVEALL has no other regular end than the peer closing. When nothing arrived the closed
    // status is kept, so the caller can tell the two apart.
    if (mode == RECEIVEALL && status == SOCKET_CLOSED && got > 0) status = 0;
    // The zero byte is not counted in used.
    if (mode == RECEIVELINE && target->block != nullptr && target->used < target->size)
        target->block[target->used] = 0;
    *received = got;
    // A script target cannot raise a storage error, so the socket status is the whole result.
    if (target->script != nullptr) return status;
    if (gStopFlag || stopped) return ERR_USERABORT;
    if (error != 0) return error;
    if (status >= 1000) return status;
    if (status == 0) return 0;
    if (status == SOCKET_TIMEOUT) return ERR_RECVTIMEOUT;
    if (status == SOCKET_CLOSED) return ERR_RECVCLOSED;
    return ERR_RECVUNKNOWN;
}

// Reads the callback and its user data from the absolute stack slots 3 and 4, so the running
// command's arguments must still be in place when the cores are called.
vlErrorCode CallTransferCallback(vlVmState *state, vlConnection *connection) {
    VmPushCopy(state, 3);
    VmNewTable(state);
    SetFieldNumber(state, "action", 0);
    SetFieldFloat(state, "count", static_cast<double>(connection->done));
    SetFieldFloat(state, "total", static_cast<double>(connection->total));
    if (connection->userdata) {
        VmPushString(state, "userdata");
        VmPushCopy(state, 4);
        VmSetTable(state, -3);
    }
    SetRuntimeTags(state, VL_TAG_CALLBACKDEPTH, 1, 0);
    const int32_t r = VmPCall(state, 1, 1, 0);
    // Reset before the result is looked at, so a failed call does not leave the tag set.
    SetRuntimeTags(state, VL_TAG_CALLBACKDEPTH, 0, 0);
    if (r != 0) return r;
    int32_t error = 0;
    const double answer = GetCallbackNumber(state, -1, &error);
    // Pops the answer before any return below, which keeps the stack level over many calls in one
    // transfer.
    VmSetTop(state, -2);
    if (error != 0) return error;
    if (answer == 1 || gStopFlag) return ERR_USERABORT;
    return 0;
}
