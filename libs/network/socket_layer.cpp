/*
 * Wraps the system's socket calls so that they return one status code and obey a vlTimeout.
 * Descriptors are kept non-blocking: a call is tried first, and only when it would block does
 * SocketWait poll for as long as the timeout allows, after which the call is tried again. Results
 * are 0, a SOCKET_ status or a positive system error number, which the text functions at the end
 * turn into messages. StartSocketLayer should run before sockets are used, and the Free functions
 * close the descriptor together with the object that owns it.
 */
#include "libs/network/socket_layer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/linux/event_hooks.h"
#include "platform/linux/memory.h"
#include "platform/linux/time_locale.h"
#include "runtime/core/errors.h"

int32_t gSocketLayerStarted = 0;

int32_t SocketLayerOpen() {
    // A send to a closed peer then fails with EPIPE instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    return 1;
}

int32_t ShutdownSocketLayer() { return 1; }

// May be called before every use: after the first success it returns at once. A failed start
// leaves the flag at 0, so the next call tries again.
vlErrorCode StartSocketLayer() {
    if (gSocketLayerStarted) return 0;
    if (SocketLayerOpen() == 0) return ERR_OPENSOCKET;
    gSocketLayerStarted = 1;
    return 0;
}

int32_t SocketCreate(int32_t *descriptor, int32_t family, int32_t type, int32_t protocol) {
    *descriptor = socket(family, type | SOCK_CLOEXEC, protocol);
    // Returns 0 or errno, and a failed call leaves exactly -1, the value that the other functions
    // take as "no socket". SOCK_CLOEXEC above keeps the descriptor from programs that this process
    // starts.
    return *descriptor < 0 ? (*descriptor = -1, errno) : 0;
}

void SocketSetNonBlocking(int32_t descriptor) {
    const int flags = fcntl(descriptor, F_GETFL, 0);
    // The other flags are read first and kept; F_SETFL with O_NONBLOCK alone would clear them.
    if (flags >= 0) fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
}

void SocketSetBlocking(int32_t descriptor) {
    const int flags = fcntl(descriptor, F_GETFL, 0);
    if (flags >= 0) fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
}

// Can be called twice: the first call sets the descriptor to -1 and the second returns early.
// Without that, a second close could hit an unrelated file that has been given the same number.
void SocketDestroy(int32_t *descriptor) {
    if (*descriptor == -1) return;
    SocketSetBlocking(*descriptor);
    close(*descriptor);
    *descriptor = -1;
}

// Leaves the socket non-blocking whatever its mode was before, as SocketListen and SocketShutdown
// do.
int32_t SocketBind(int32_t descriptor, const sockaddr *address, uint32_t length) {
    SocketSetBlocking(descriptor);
    // errno is saved here because the fcntl calls in SocketSetNonBlocking may overwrite it.
    const int32_t r = bind(descriptor, address, length) == 0 ? 0 : errno;
    SocketSetNonBlocking(descriptor);
    return r;
}

int32_t SocketListen(int32_t descriptor, int32_t backlog) {
    SocketSetBlocking(descriptor);
    const int32_t r = listen(descriptor, backlog) == 0 ? 0 : errno;
    SocketSetNonBlocking(descriptor);
    return r;
}

int32_t SocketShutdown(int32_t descriptor, int32_t how) {
    SocketSetBlocking(descriptor);
    const int32_t r = shutdown(descriptor, how) == 0 ? 0 : errno;
    SocketSetNonBlocking(descriptor);
    return r;
}

double SocketNow() { return static_cast<double>(GetTimeSeconds()); }

// The seconds that a wait may still last, or -1 for no limit; a negative block or total means that
// this limit is off. With block alone, time since start is deducted: a block of 5 that started 3
// seconds ago gives 2.
double TimeoutRetry(const vlTimeout *timeout) {
    const double elapsed = SocketNow() - timeout->start;
    const bool block = timeout->block >= 0, total = timeout->total >= 0;
    if (!block && !total) return -1;
    const double totalLeft = timeout->total - elapsed > 0 ? timeout->total - elapsed : 0;
    if (!block) return totalLeft;
    if (!total) return timeout->block - elapsed > 0 ? timeout->block - elapsed : 0;
    return timeout->block < totalLeft ? timeout->block : totalLeft;
}

// Differs from TimeoutRetry when only block is set: the full block is returned, whatever time has
// passed. With block 5, total 10 and 7 seconds gone, both functions give 3.
double TimeoutLeft(const vlTimeout *timeout) {
    const bool block = timeout->block >= 0, total = timeout->total >= 0;
    if (!block && !total) return -1;
    const double elapsed = SocketNow() - timeout->start;
    const double totalLeft = timeout->total - elapsed > 0 ? timeout->total - elapsed : 0;
    if (!block) return totalLeft;
    if (!total) return timeout->block;
    return timeout->block < totalLeft ? timeout->block : totalLeft;
}

namespace {

// Seconds as a poll() limit: -1 stays "no limit", others round up to whole
// milliseconds so that a wait never ends just before its time.
int32_t PollLimit(double seconds) {
    if (seconds < 0) return -1;
    const double ms = seconds * 1000.0;
    // Checked before the cast, since converting a double beyond the int32_t range is undefined.
    if (ms >= 2147483647.0) return 2147483647;
    const int32_t whole = static_cast<int32_t>(ms);
    // 0.0015 seconds are 1.5 ms, which truncates to 1 and is raised to 2; exactly 2.0 ms stays 2.
    return whole < ms ? whole + 1 : whole;
}

// The remaining milliseconds of a limit that started at `start` (seconds).
int32_t RemainingMs(int32_t limitMs, double start) {
    if (limitMs < 0) return -1;
    const double left = limitMs - (SocketNow() - start) * 1000.0;
    if (left <= 0) return 0;
    return static_cast<int32_t>(left) + (static_cast<int32_t>(left) < left ? 1 : 0);
}

}  // namespace

// Returns what poll returns: above 0 when ready, 0 when the time is up, -1 with errno on failure.
// revents may be null.
int32_t PollDescriptor(int32_t descriptor, int16_t events, int32_t limitMs, int16_t *revents) {
    const double start = SocketNow();
    pollfd entry{descriptor, events, 0};
    int32_t limit = limitMs;
    for (;;) {
        entry.revents = 0;
        const int r = poll(&entry, 1, limit);
        if (r < 0 && errno == EINTR) {
            // The rest is computed from the original limit and start, so repeated signals cannot
            // stretch the wait. A limit of 1000 ms interrupted after 400 ms goes on with 600.
            limit = RemainingMs(limitMs, start);
            continue;
        }
        if (revents) *revents = entry.revents;
        return r;
    }
}

int32_t SocketWait(int32_t descriptor, int32_t what, const vlTimeout *timeout) {
    // A block of 0 means "do not wait", so the caller gets SOCKET_TIMEOUT without a poll. This is
    // how a single attempt with no waiting is made.
    if (timeout->block == 0) return SOCKET_TIMEOUT;
    int16_t events = 0;
    // A connect waits for both directions, because a successful one makes the socket writable and
    // a failed one also makes it readable.
    if (what == SOCKET_WAIT_READ || what == SOCKET_WAIT_CONNECT) events |= POLLIN;
    if (what == SOCKET_WAIT_WRITE || what == SOCKET_WAIT_CONNECT) events |= POLLOUT;
    int16_t ready = 0;
    for (;;) {
        const int32_t r = PollDescriptor(descriptor, events, PollLimit(TimeoutRetry(timeout)), &ready);
        if (r < 0) return errno;
        if (r == 0) {
            // poll() may return a little early; wait on while time is left.
            if (TimeoutRetry(timeout) > 0) continue;
            return SOCKET_TIMEOUT;
        }
        break;
    }
    // An error or hang-up counts as readable: the next call reports it.
    if (what == SOCKET_WAIT_CONNECT && (ready & (POLLIN | POLLERR | POLLHUP))) return SOCKET_CLOSED;
    return SOCKET_DONE;
}

namespace {

// The loop of every send and receive: `call` makes one system call (its
// byte count, or -1 with errno); EINTR repeats it, a socket that would block
// waits for `what` as the timeout allows.
template <typename Call>
int32_t IoLoop(int32_t descriptor, int32_t what, const vlTimeout *timeout, size_t *count, Call call) {
    *count = 0;
    if (descriptor == -1) return SOCKET_CLOSED;
    for (;;) {
        const ssize_t n = call();
        if (n > 0) {
            *count = static_cast<size_t>(n);
            return SOCKET_DONE;
        }
        // For a stream, 0 means that the peer has finished sending. An empty datagram also returns
        // 0, so callers that receive datagrams must tell the two apart themselves.
        if (n == 0) return SOCKET_CLOSED;
        if (what == SOCKET_WAIT_WRITE && errno == EPIPE) return SOCKET_CLOSED;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
        // Readiness is only a hint, so after a successful wait the loop makes the call again
        // instead of assuming that it will succeed.
        const int32_t w = SocketWait(descriptor, what, timeout);
        if (w != SOCKET_DONE) return w;
    }
}

}  // namespace

// context must be the vlSocket itself, as SetUpTcpSocket stores it in the io table. The same holds
// for SocketReceive.
int32_t SocketSend(void *context, const void *data, size_t count, size_t *sent, vlTimeout *timeout) {
    const int32_t fd = static_cast<vlSocket *>(context)->descriptor;
    return IoLoop(fd, SOCKET_WAIT_WRITE, timeout, sent, [&] { return send(fd, data, count, MSG_NOSIGNAL); });
}

int32_t SocketReceive(void *context, void *data, size_t count, size_t *received, vlTimeout *timeout) {
    const int32_t fd = static_cast<vlSocket *>(context)->descriptor;
    return IoLoop(fd, SOCKET_WAIT_READ, timeout, received, [&] { return recv(fd, data, count, 0); });
}

int32_t SocketSendTo(int32_t descriptor, const void *data, size_t count, size_t *sent,
                     const sockaddr *address, uint32_t length, const vlTimeout *timeout) {
    return IoLoop(descriptor, SOCKET_WAIT_WRITE, timeout, sent,
                  [&] { return sendto(descriptor, data, count, MSG_NOSIGNAL, address, length); });
}

int32_t SocketReceiveFrom(int32_t descriptor, void *data, size_t count, size_t *received,
                          sockaddr *address, uint32_t *length, const vlTimeout *timeout) {
    return IoLoop(descriptor, SOCKET_WAIT_READ, timeout, received, [&] {
        // *length is both input and output: the caller sets it to the size of the address buffer,
        // and it comes back as the length of the sender's address.
        socklen_t size = length ? *length : 0;
        const ssize_t n = recvfrom(descriptor, data, count, 0, address, length ? &size : nullptr);
        if (length) *length = size;
        return n;
    });
}

// Waits for input without consuming it: MSG_PEEK leaves the byte queued, so the next receive still
// gets it. The byte read here is thrown away.
int32_t SocketPeek(int32_t descriptor, const vlTimeout *timeout, int32_t datagram) {
    uint8_t scratch = 0;
    size_t count = 0;
    return IoLoop(descriptor, SOCKET_WAIT_READ, timeout, &count, [&] {
        return datagram ? recvfrom(descriptor, &scratch, 1, MSG_PEEK, nullptr, nullptr)
                        : recv(descriptor, &scratch, 1, MSG_PEEK);
    });
}

int32_t SocketAccept(int32_t descriptor, int32_t *accepted, sockaddr *address, uint32_t *length,
                     const vlTimeout *timeout) {
    if (descriptor == -1) return SOCKET_CLOSED;
    sockaddr_in local{};
    for (;;) {
        // Set again on each pass, because accept4 uses it for both the buffer size and the
        // resulting length.
        socklen_t size = length ? *length : sizeof local;
        const int fd = accept4(descriptor, address ? address : reinterpret_cast<sockaddr *>(&local), &size,
                               SOCK_CLOEXEC);
        // The new descriptor does not inherit non-blocking mode on Linux; WrapTcpSocket switches
        // it on.
        if (fd >= 0) {
            if (length) *length = size;
            *accepted = fd;
            return SOCKET_DONE;
        }
        if (errno == EINTR) continue;
        // ECONNABORTED means that a client gave up before it was accepted. That is no fault of the
        // listening socket, so the loop waits for the next client.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED) return errno;
        const int32_t w = SocketWait(descriptor, SOCKET_WAIT_READ, timeout);
        if (w != SOCKET_DONE) return w;
    }
}

namespace {

// After a connect in progress became ready: 0 when connected, else the
// connect's error.
int32_t ConnectResult(int32_t descriptor) {
    int error = 0;
    socklen_t size = sizeof error;
    // Reading SO_ERROR also clears it, so the result must be kept: a second query would report 0.
    if (getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
    return error;
}

}  // namespace

int32_t SocketConnect(int32_t descriptor, const sockaddr *address, uint32_t length,
                      const vlTimeout *timeout) {
    if (descriptor == -1) return SOCKET_CLOSED;
    for (;;) {
        if (connect(descriptor, address, length) == 0) return SOCKET_DONE;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EINPROGRESS) return errno;
        // The attempt goes on in the background after this return, so SOCKET_TIMEOUT here means
        // "not yet connected" and not "failed".
        if (timeout->block == 0) return SOCKET_TIMEOUT;
        const int32_t w = SocketWait(descriptor, SOCKET_WAIT_CONNECT, timeout);
        // Readiness alone does not show whether the connect worked, so the socket's own error
        // decides.
        if (w == SOCKET_CLOSED || w == SOCKET_DONE) return ConnectResult(descriptor);
        return w;
    }
}

// Connects while the program's events are still served. The descriptor must be non-blocking
// already, or connect itself would wait and no event would be handled. A stop by the hook and an
// expired limit both return SOCKET_TIMEOUT; only *stopped tells them apart.
int32_t SocketConnectServicing(vlVmState *state, int32_t descriptor, const sockaddr *address,
                               uint32_t length, int32_t limitMs, int32_t *serviceStatus,
                               int32_t *stopped) {
    *stopped = 0;
    if (descriptor == -1) return SOCKET_CLOSED;
    for (;;) {
        if (connect(descriptor, address, length) == 0) return SOCKET_DONE;
        if (errno == EINTR) continue;
        if (errno != EINPROGRESS && errno != EAGAIN) return errno;
        break;
    }
    vlTimeval start;
    GetTimeval(&start);
    for (;;) {
        if (ServiceEventsHook(state, nullptr, serviceStatus) != 0) {
            *stopped = 1;
            return SOCKET_TIMEOUT;
        }
        int16_t ready = 0;
        // Short waits of 10 ms let the hook above run again soon, while a finished connect still
        // ends the wait at once.
        const int32_t r = PollDescriptor(descriptor, POLLIN | POLLOUT, 10, &ready);
        if (r < 0) return errno;
        // Writable alone means connected; anything else is decided by the
        // socket's pending error (0: connected after all).
        if (r > 0) return ConnectResult(descriptor);
        vlTimeval now;
        GetTimeval(&now);
        SubtractTimeval(&now, &start);
        const uint32_t whole = static_cast<uint32_t>(limitMs / 1000);
        const uint32_t ms = now.microseconds / 1000;
        // Seconds and milliseconds are compared separately. For a limit of 2500, whole is 2 and
        // the rest 500, so 2.500 seconds still pass and 2.501 seconds end the wait.
        if (now.seconds > whole || (now.seconds == whole && ms > static_cast<uint32_t>(limitMs % 1000)))
            return SOCKET_TIMEOUT;
    }
}

// *entry points to storage that belongs to the resolver and is overwritten by the next lookup, so
// copy what you need first. On failure *entry is not set.
int32_t LookupHostByName(const char *name, hostent **entry) {
    errno = 0;
    hostent *h = gethostbyname(name);
    if (h != nullptr && h->h_addrtype == AF_INET && h->h_addr_list[0] != nullptr) {
        *entry = h;
        return 0;
    }
    // The name exists but has no usable IPv4 address, which is reported like an unknown host.
    if (h != nullptr) return HOST_NOT_FOUND;
    if (h_errno > 0) return h_errno;
    // Reached when the resolver gave no positive code of its own; errno was cleared before the
    // call, so an old error is not reported here.
    if (errno > 0) return errno;
    return SOCKET_LOOKUP_FAILED;
}

int32_t LookupHostByAddress(const uint8_t address[4], hostent **entry) {
    errno = 0;
    hostent *h = gethostbyaddr(address, 4, AF_INET);
    if (h != nullptr) {
        *entry = h;
        return 0;
    }
    if (h_errno > 0) return h_errno;
    if (errno > 0) return errno;
    return SOCKET_LOOKUP_FAILED;
}

// Accepts whatever inet_aton accepts, including short forms: "10.1" passes and stands for
// 10.0.0.1.
int32_t IsDottedQuad(const char *text) {
    in_addr a{};
    return inet_aton(text, &a) != 0 ? 1 : 0;
}

// Tries the cheap forms first: "*" for all interfaces, then a numeric address, and only then a
// name lookup, which can block. out must have room for a sockaddr_in. The port is cut to 16 bits,
// so callers check its range beforehand.
int32_t MakeSocketAddress(const char *host, int32_t port, void *out, int32_t *lookupFailed) {
    *lookupFailed = 0;
    sockaddr_in *address = static_cast<sockaddr_in *>(out);
    memset(address, 0, sizeof *address);
    address->sin_family = AF_INET;
    address->sin_port = htons(static_cast<uint16_t>(port));
    if (strcmp(host, "*") == 0) {
        address->sin_addr.s_addr = htonl(INADDR_ANY);
        return 0;
    }
    if (inet_aton(host, &address->sin_addr) != 0) return 0;
    hostent *entry = nullptr;
    const int32_t r = LookupHostByName(host, &entry);
    if (r != 0) {
        *lookupFailed = 1;
        return r;
    }
    // Copying four bytes is right because LookupHostByName accepts only AF_INET entries that have
    // at least one address.
    memcpy(&address->sin_addr, entry->h_addr_list[0], 4);
    return 0;
}

int32_t BindSocketAddress(int32_t *descriptor, const char *host, int32_t port, int32_t *lookupFailed) {
    sockaddr_in address;
    int32_t r = MakeSocketAddress(host, port, &address, lookupFailed);
    if (r != 0) return r;
    r = SocketBind(*descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    // A failed bind closes the socket and sets the caller's descriptor to -1, whereas a failed
    // lookup above returns with the socket still open.
    if (r != 0) SocketDestroy(descriptor);
    return r;
}

const char *SocketStatusText(int32_t code) {
    if (code == SOCKET_TIMEOUT) return "timeout";
    if (code == SOCKET_CLOSED) return "closed";
    if (code == 0) return "";
    return "unknown error";
}

const char *SocketErrorText(int32_t code) {
    // Positive codes are errno values; zero and below are this layer's own statuses.
    if (code <= 0) return SocketStatusText(code);
    switch (code) {
        case EACCES: return "permission denied";
        case EADDRINUSE: return "address already in use";
        case ECONNABORTED:
        case ECONNRESET: return "closed";
        case EISCONN: return "already connected";
        case ETIMEDOUT: return "timeout";
        case ECONNREFUSED: return "connection refused";
        default: return strerror(code);
    }
}

// Takes resolver codes, which overlap with errno values in number. Callers therefore use
// lookupFailed to choose between this function and SocketErrorText.
const char *HostErrorText(int32_t code) {
    if (code <= 0) return SocketStatusText(code);
    if (code == HOST_NOT_FOUND) return "host not found";
    return hstrerror(code);
}

namespace {

void SetUpTcpSocket(vlSocket *socket, int32_t descriptor, double block, double total) {
    socket->descriptor = descriptor;
    SocketSetNonBlocking(descriptor);
    // The io table and both pointers refer to the socket's own memory, so a vlSocket must not be
    // copied or moved after this.
    socket->io = vlSocketIo{socket, SocketSend, SocketReceive, SocketErrorText};
    socket->ioPointer = &socket->io;
    socket->timeoutPointer = &socket->timeout;
    socket->timeout = vlTimeout{block, total, 0};
    socket->birthday = SocketNow();
}

}  // namespace

vlErrorCode NewTcpSocket(vlSocket **out) {
    *out = nullptr;
    vlSocket *socket = static_cast<vlSocket *>(AllocMemory(sizeof(vlSocket), 1));
    if (socket == nullptr) return ERR_MEM;
    int32_t descriptor = -1;
    const int32_t r = SocketCreate(&descriptor, AF_INET, SOCK_STREAM, 0);
    if (r != 0) {
        FreeMemory(socket);
        SetErrorArgString(SocketErrorText(r));
        return ERR_SOCKET;
    }
    // Both limits are off, so calls on a new socket wait as long as it takes, unlike those on a
    // wrapped one.
    SetUpTcpSocket(socket, descriptor, -1, -1);
    *out = socket;
    return 0;
}

// Takes over a descriptor that is already open, with limits of 0, so its calls do not wait until
// the timeout is changed. On null the descriptor is still open and remains the caller's to close.
vlSocket *WrapTcpSocket(int32_t descriptor) {
    vlSocket *socket = static_cast<vlSocket *>(AllocMemory(sizeof(vlSocket), 1));
    if (socket == nullptr) return nullptr;
    SetUpTcpSocket(socket, descriptor, 0, 0);
    return socket;
}

// Accepts null, and also a socket whose descriptor was closed earlier and is -1.
void FreeTcpSocket(vlSocket *socket) {
    if (socket == nullptr) return;
    SocketDestroy(&socket->descriptor);
    FreeMemory(socket);
}

void FreeUdpSocket(vlUDPSocket *socket) {
    if (socket == nullptr) return;
    SocketDestroy(&socket->descriptor);
    FreeMemory(socket);
}
