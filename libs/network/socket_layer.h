// The socket layer under the network library: TCP and UDP socket records
// with their receive buffers and timeouts, non-blocking I/O loops that wait
// in poll() with a computed limit, the servicing connect that keeps windows
// alive while a connection is made, host lookups, and the texts of socket
// and lookup errors. IPv4 only. Every descriptor is non-blocking except
// inside SocketBind, SocketListen, SocketShutdown and SocketDestroy.
// Nothing here raises an error: every operation returns a status code.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/error_codes.h"

struct vlVmState;
struct hostent;
struct sockaddr;

// Status codes of every I/O operation; a code above 0 is the errno of the
// failing call (for lookups the resolver's h_errno).
constexpr int32_t SOCKET_DONE = 0;
constexpr int32_t SOCKET_TIMEOUT = -1;        // the wait ran out, or waiting is not allowed
constexpr int32_t SOCKET_CLOSED = -2;         // the peer closed (0 bytes, EPIPE) or no descriptor
constexpr int32_t SOCKET_LOOKUP_FAILED = -3;  // a lookup failed without an error number

// Bytes of the receive buffer of a TCP socket and of the datagram buffer.
constexpr uint32_t VL_SOCKET_BUFFER = 8192;

// Waiting limits in seconds: block is the longest single wait (below 0 no
// limit, 0 no waiting), total the longest time for the whole operation
// (below 0 no limit), start the time stamp at which the operation started.
struct vlTimeout {
    double block;
    double total;
    double start;
};

// The I/O block of a TCP socket: what the send and receive cores call.
// Tests and fuzz targets put a socket over memory in place of a descriptor.
typedef int32_t (*vlSocketSendFunction)(void *context, const void *data, size_t count, size_t *sent,
                                        vlTimeout *timeout);
typedef int32_t (*vlSocketReceiveFunction)(void *context, void *data, size_t count, size_t *received,
                                           vlTimeout *timeout);
typedef const char *(*vlSocketErrorTextFunction)(int32_t code);
struct vlSocketIo {
    void *context;  // the vlSocket itself
    vlSocketSendFunction send;
    vlSocketReceiveFunction receive;
    vlSocketErrorTextFunction errorText;
};

// A TCP socket. The receive buffer holds data[first, last); both return to
// 0 once it has been used up.
struct vlSocket {
    int32_t descriptor;  // -1 when closed
    vlSocketIo io;
    double birthday;     // creation time in seconds
    uint64_t sent;       // bytes sent so far
    uint64_t received;   // bytes received so far
    vlSocketIo *ioPointer;       // &io
    vlTimeout *timeoutPointer;   // &timeout
    uint32_t first, last;
    uint8_t data[VL_SOCKET_BUFFER];
    vlTimeout timeout;
};

// A UDP socket with its datagram buffer.
struct vlUDPSocket {
    int32_t descriptor;  // -1 when closed
    vlTimeout timeout;
    uint8_t data[VL_SOCKET_BUFFER];
};

// Set once the layer has been started.
extern int32_t gSocketLayerStarted;

// ---- Start and shutdown ----------------------------------------------------
// Makes the process ignore SIGPIPE; returns 1.
int32_t SocketLayerOpen();
// Nothing to undo on this platform; returns 1.
int32_t ShutdownSocketLayer();
// SocketLayerOpen once (gSocketLayerStarted): 0, or ERR_OPENSOCKET.
vlErrorCode StartSocketLayer();

// ---- Descriptors -------------------------------------------------------------
// socket(); the descriptor is stored (-1 on failure). 0 or errno.
int32_t SocketCreate(int32_t *descriptor, int32_t family, int32_t type, int32_t protocol);
// Back to blocking, closed, set to -1; nothing when it is -1 already.
void SocketDestroy(int32_t *descriptor);
void SocketSetNonBlocking(int32_t descriptor);
void SocketSetBlocking(int32_t descriptor);
// bind(), listen(), shutdown() in blocking mode, then back to non-blocking:
// 0 or errno.
int32_t SocketBind(int32_t descriptor, const sockaddr *address, uint32_t length);
int32_t SocketListen(int32_t descriptor, int32_t backlog);
int32_t SocketShutdown(int32_t descriptor, int32_t how);

// ---- Timeouts ---------------------------------------------------------------
// The current time in seconds (GetTimeSeconds).
double SocketNow();
// How long one wait may still take, in seconds; -1 for no limit.
double TimeoutRetry(const vlTimeout *timeout);
// What remains of the whole operation; -1 for no limit.
double TimeoutLeft(const vlTimeout *timeout);

// ---- Waiting and I/O -----------------------------------------------------------
// What SocketWait waits for.
constexpr int32_t SOCKET_WAIT_READ = 1;
constexpr int32_t SOCKET_WAIT_WRITE = 2;
constexpr int32_t SOCKET_WAIT_CONNECT = 3;
// Waits until the descriptor is ready (poll, repeated on EINTR with the
// remaining time): SOCKET_DONE; SOCKET_TIMEOUT (block 0 returns it at
// once); for a connect check a readable descriptor gives SOCKET_CLOSED (the
// caller then tests the connection); errno of a failing poll.
int32_t SocketWait(int32_t descriptor, int32_t what, const vlTimeout *timeout);
// poll() on one descriptor for `events` with a limit in ms (-1 none),
// repeated on EINTR with the remaining time: poll's result (0 nothing
// ready, -1 with errno set on failure) and the ready events.
int32_t PollDescriptor(int32_t descriptor, int16_t events, int32_t limitMs, int16_t *revents);

// One send() or recv() of at most `count` bytes on a vlSocket (the context),
// waiting as its timeout allows: SOCKET_DONE with the count (possibly less
// than asked), SOCKET_CLOSED, SOCKET_TIMEOUT or errno.
int32_t SocketSend(void *context, const void *data, size_t count, size_t *sent, vlTimeout *timeout);
int32_t SocketReceive(void *context, void *data, size_t count, size_t *received, vlTimeout *timeout);
// The same with sendto() and recvfrom() on a descriptor; the address is
// the target, or receives the sender.
int32_t SocketSendTo(int32_t descriptor, const void *data, size_t count, size_t *sent,
                     const sockaddr *address, uint32_t length, const vlTimeout *timeout);
int32_t SocketReceiveFrom(int32_t descriptor, void *data, size_t count, size_t *received,
                          sockaddr *address, uint32_t *length, const vlTimeout *timeout);
// Waits for one byte (or datagram) without taking it: SOCKET_DONE when one
// is there, else a status code.
int32_t SocketPeek(int32_t descriptor, const vlTimeout *timeout, int32_t datagram);
// accept(): SOCKET_DONE with the new descriptor (non-blocking is not set
// here), else a status code. address and length may be NULL.
int32_t SocketAccept(int32_t descriptor, int32_t *accepted, sockaddr *address, uint32_t *length,
                     const vlTimeout *timeout);
// connect() that waits with the timeout.
int32_t SocketConnect(int32_t descriptor, const sockaddr *address, uint32_t length,
                      const vlTimeout *timeout);
// The connect that the network library makes every outgoing TCP
// connection with: ServiceEvents between waits of at most 10 ms on the
// descriptor, giving up after limitMs (0 allows a single step).
// SOCKET_DONE, SOCKET_TIMEOUT (also when ServiceEvents asked to stop; then
// *serviceStatus tells why), SOCKET_CLOSED or errno.
int32_t SocketConnectServicing(vlVmState *state, int32_t descriptor, const sockaddr *address,
                               uint32_t length, int32_t limitMs, int32_t *serviceStatus,
                               int32_t *stopped);

// ---- Lookups ------------------------------------------------------------------
// gethostbyname() / gethostbyaddr() for IPv4: 0 with *entry, else h_errno,
// errno or SOCKET_LOOKUP_FAILED. The entry is the resolver's static one.
int32_t LookupHostByName(const char *name, hostent **entry);
int32_t LookupHostByAddress(const uint8_t address[4], hostent **entry);
// Fills an IPv4 address with the port in network byte order: "*" is the
// any-address, a dotted quad is read with inet_aton, any other name is
// looked up (its first address). A failed lookup returns its code with
// *lookupFailed 1.
int32_t MakeSocketAddress(const char *host, int32_t port, void *address, int32_t *lookupFailed);
// MakeSocketAddress, then SocketBind; when bind fails the descriptor is
// destroyed and bind's errno returned.
int32_t BindSocketAddress(int32_t *descriptor, const char *host, int32_t port, int32_t *lookupFailed);
// 1 when `text` is a dotted quad that inet_aton reads.
int32_t IsDottedQuad(const char *text);

// ---- Texts ----------------------------------------------------------------------
// "timeout" (-1), "closed" (-2), "" (0), "unknown error" (other codes <= 0).
const char *SocketStatusText(int32_t code);
// Codes <= 0: SocketStatusText; the socket errors the network reports by
// name; other errno values: strerror.
const char *SocketErrorText(int32_t code);
// Codes <= 0: SocketStatusText; 1 "host not found"; others hstrerror.
const char *HostErrorText(int32_t code);

// ---- TCP and UDP socket records -----------------------------------------------
// A zero-filled vlSocket with a non-blocking TCP descriptor, its io block,
// timeout -1/-1 and birthday now: 0; ERR_MEM; ERR_SOCKET with the text.
vlErrorCode NewTcpSocket(vlSocket **out);
// A vlSocket around a descriptor accept() gave: non-blocking, io block,
// birthday, timeout 0/0. NULL when memory is short (the descriptor is then
// left to the caller).
vlSocket *WrapTcpSocket(int32_t descriptor);
void FreeTcpSocket(vlSocket *socket);
void FreeUdpSocket(vlUDPSocket *socket);
