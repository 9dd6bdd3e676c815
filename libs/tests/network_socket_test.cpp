// The socket layer against real sockets on 127.0.0.1: status texts,
// timeout arithmetic, receives and sends on closed peers, the servicing
// connect's limit against a listener whose backlog is full, descriptors
// above 1023, binding and lookups.
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "libs/network/socket_layer.h"
#include "libs/tests/network_peers.h"

namespace {

// Exercises the socket layer by calling its functions directly and checking the status they
// return: done, timeout, closed or a plain errno value. Seconds measures elapsed time on the
// steady clock, so that waits can be held to a lower and an upper bound. Pair supplies a connected
// socket whose other end is a bare descriptor, which lets a test write to it or close it without
// going through the layer.
double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

TEST(SocketTexts, StatusAndErrorTexts) {
    // The table mixes the layer's own status codes with errno values. Aborted and reset
    // connections read the same as a closed one, unlisted negative codes give "unknown error", and
    // an errno without a text of its own, such as ENOENT, falls back to strerror.
    const std::vector<std::pair<int32_t, const char *>> socketTexts = {
        {SOCKET_TIMEOUT, "timeout"},          {SOCKET_CLOSED, "closed"},
        {-5, "unknown error"},                 {SOCKET_LOOKUP_FAILED, "unknown error"},
        {0, ""},                               {EACCES, "permission denied"},
        {EADDRINUSE, "address already in use"}, {ECONNABORTED, "closed"},
        {ECONNRESET, "closed"},                {EISCONN, "already connected"},
        {ETIMEDOUT, "timeout"},                {ECONNREFUSED, "connection refused"},
        {ENOENT, strerror(ENOENT)},
    };
    for (const auto &c : socketTexts) EXPECT_STREQ(SocketErrorText(c.first), c.second) << c.first;
    EXPECT_STREQ(HostErrorText(HOST_NOT_FOUND), "host not found");
    EXPECT_STREQ(HostErrorText(SOCKET_TIMEOUT), "timeout");
    EXPECT_STREQ(HostErrorText(TRY_AGAIN), hstrerror(TRY_AGAIN));
}

TEST(SocketTimeouts, RetryAndLeft) {
    struct Case {
        double block, total, elapsed, retry, left;
    };
    // elapsed is how long ago the operation started.
    const std::vector<Case> cases = {
        {-1, -1, 0, -1, -1}, {-1, 5, 2, 3, 3}, {-1, 5, 9, 0, 0},  {4, -1, 1, 3, 4},
        {4, -1, 6, 0, 4},    {2, 5, 1, 2, 2},  {4, 5, 3, 2, 2},   {0, 5, 1, 0, 0},
    };
    for (const Case &c : cases) {
        // The start time is set back by elapsed, so no real waiting is needed. The tolerance of
        // 0.01 covers the time the calls themselves take.
        const vlTimeout t{c.block, c.total, SocketNow() - c.elapsed};
        EXPECT_NEAR(TimeoutRetry(&t), c.retry, 0.01) << c.block << " " << c.total << " " << c.elapsed;
        EXPECT_NEAR(TimeoutLeft(&t), c.left, 0.01) << c.block << " " << c.total << " " << c.elapsed;
    }
}

// A connected pair: a vlSocket of ours and the peer's plain descriptor.
struct Pair {
    vlSocket *ours = nullptr;
    int peer = -1;
    // Runs in one thread: the kernel completes the connect through the listener's backlog, and
    // accept then picks up the finished connection. If no socket can be created, ours stays null
    // and peer stays -1, so the tests check both before using them.
    Pair() {
        SocketLayerOpen();
        sockaddr_in a{};
        const int listener = nettest::ListenOn(1, &a);
        if (NewTcpSocket(&ours) != 0) return;
        ours->timeout = vlTimeout{1, 1, SocketNow()};
        SocketConnect(ours->descriptor, reinterpret_cast<sockaddr *>(&a), sizeof a, &ours->timeout);
        peer = accept(listener, nullptr, nullptr);
        // The accepted connection does not depend on the listener, which can go now.
        close(listener);
    }
    ~Pair() {
        FreeTcpSocket(ours);
        // A test that closes the peer itself must set it to -1, or this would close a descriptor
        // number that may already belong to something else.
        if (peer >= 0) close(peer);
    }
};

TEST(SocketIo, ReceiveWithoutWaitingAndFromClosedPeers) {
    Pair p;
    ASSERT_NE(p.ours, nullptr);
    ASSERT_GE(p.peer, 0);
    char buffer[16];
    // A stale value, so that the check for 0 below proves that a timed-out receive sets the count.
    size_t n = 99;
    // Limits of 0 only look at what has already arrived, so the call must return almost at once.
    vlTimeout noWait{0, 0, SocketNow()};
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SocketReceive(p.ours, buffer, sizeof buffer, &n, &noWait), SOCKET_TIMEOUT);
    EXPECT_LT(Seconds(start), 0.005);
    EXPECT_EQ(n, 0u);
    // A wait with a limit runs out after it.
    vlTimeout shortWait{0.2, -1, SocketNow()};
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(SocketReceive(p.ours, buffer, sizeof buffer, &n, &shortWait), SOCKET_TIMEOUT);
    EXPECT_GE(Seconds(start), 0.19);
    EXPECT_LT(Seconds(start), 0.3);
    ASSERT_EQ(write(p.peer, "hi", 2), 2);
    vlTimeout wait{1, 1, SocketNow()};
    // Peeking does not consume anything: the receive that follows still gets both bytes.
    EXPECT_EQ(SocketPeek(p.ours->descriptor, &wait, 0), SOCKET_DONE);
    EXPECT_EQ(SocketReceive(p.ours, buffer, sizeof buffer, &n, &wait), SOCKET_DONE);
    EXPECT_EQ(n, 2u);
    close(p.peer);
    p.peer = -1;
    EXPECT_EQ(SocketReceive(p.ours, buffer, sizeof buffer, &n, &wait), SOCKET_CLOSED);
    EXPECT_EQ(SocketPeek(p.ours->descriptor, &wait, 0), SOCKET_CLOSED);
    // Sends to the closed peer fail without a signal ending the process:
    // the peer's reset may be reported once, then the socket is closed.
    int32_t status = SOCKET_DONE;
    // The first send can succeed because the kernel merely takes the byte. The failure shows only
    // after the peer's reset has come back, hence the loop with its cap of 100 tries.
    for (int i = 0; i < 100 && status == SOCKET_DONE; i++) status = SocketSend(p.ours, "x", 1, &n, &wait);
    EXPECT_TRUE(status == SOCKET_CLOSED || status == ECONNRESET) << status;
    EXPECT_EQ(SocketSend(p.ours, "x", 1, &n, &wait), SOCKET_CLOSED);
    // A descriptor of -1 counts as closed.
    int32_t closed = -1;
    EXPECT_EQ(SocketReceive(&closed, buffer, 1, &n, &wait), SOCKET_CLOSED);
}

TEST(SocketConnect, ServicingConnectGivesUpAfterItsLimit) {
    // With the backlog full the connect is neither accepted nor refused, so only the limit can end
    // it.
    nettest::FullListener full;
    vlSocket *socket = nullptr;
    ASSERT_EQ(NewTcpSocket(&socket), 0);
    int32_t status = 0, stopped = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SocketConnectServicing(nullptr, socket->descriptor, reinterpret_cast<sockaddr *>(&full.address),
                                     sizeof full.address, 2500, &status, &stopped),
              SOCKET_TIMEOUT);
    const double seconds = Seconds(start);
    // The limit is given in milliseconds and must be used up in full, with at most 100 ms on top.
    EXPECT_GE(seconds, 2.5);
    EXPECT_LT(seconds, 2.6);
    EXPECT_EQ(stopped, 0);
    // This socket still has a connect under way, so the next attempt gets a new one.
    FreeTcpSocket(socket);
    // A limit of 0 allows one 10 ms step.
    ASSERT_EQ(NewTcpSocket(&socket), 0);
    const auto again = std::chrono::steady_clock::now();
    EXPECT_EQ(SocketConnectServicing(nullptr, socket->descriptor, reinterpret_cast<sockaddr *>(&full.address),
                                     sizeof full.address, 0, &status, &stopped),
              SOCKET_TIMEOUT);
    EXPECT_LT(Seconds(again), 0.05);
    FreeTcpSocket(socket);
}

TEST(SocketConnect, RefusedPortGivesItsErrno) {
    // FreePort has already closed its socket, so the connect is refused. The result is the bare
    // errno, which SocketErrorText can turn into words.
    sockaddr_in address{};
    int32_t lookup = 0;
    ASSERT_EQ(MakeSocketAddress("127.0.0.1", nettest::FreePort(), &address, &lookup), 0);
    vlSocket *socket = nullptr;
    ASSERT_EQ(NewTcpSocket(&socket), 0);
    int32_t status = 0, stopped = 0;
    EXPECT_EQ(SocketConnectServicing(nullptr, socket->descriptor, reinterpret_cast<sockaddr *>(&address),
                                     sizeof address, 2000, &status, &stopped),
              ECONNREFUSED);
    FreeTcpSocket(socket);
}

TEST(SocketDescriptors, AboveTheSelectLimit) {
    // Descriptor 1100 needs a limit above it, and the usual soft limit of 1024 is too low.
    if (!nettest::AllowDescriptors(1200)) GTEST_SKIP() << "cannot open 1200 descriptors";
    Pair p;
    ASSERT_NE(p.ours, nullptr);
    // select's descriptor sets end at 1023, so waiting on this number works only if the layer does
    // not depend on them.
    const int high = 1100;
    ASSERT_EQ(dup2(p.ours->descriptor, high), high);
    close(p.ours->descriptor);
    // The socket takes over the copy, so the destructor of Pair frees the high descriptor.
    p.ours->descriptor = high;
    ASSERT_EQ(write(p.peer, "late", 4), 4);
    char buffer[8];
    size_t n = 0;
    vlTimeout wait{1, 1, SocketNow()};
    EXPECT_EQ(SocketReceive(p.ours, buffer, sizeof buffer, &n, &wait), SOCKET_DONE);
    EXPECT_EQ(n, 4u);
    // All four bytes have been read, so the wait for reading uses up the limit. The wait for
    // writing reuses that spent limit and still succeeds, because readiness is checked even with
    // no time left.
    vlTimeout shortWait{0.05, 0.05, SocketNow()};
    EXPECT_EQ(SocketWait(high, SOCKET_WAIT_READ, &shortWait), SOCKET_TIMEOUT);
    EXPECT_EQ(SocketWait(high, SOCKET_WAIT_WRITE, &shortWait), SOCKET_DONE);
}

TEST(SocketAddresses, BindAndLookup) {
    int32_t descriptor = -1;
    ASSERT_EQ(SocketCreate(&descriptor, AF_INET, SOCK_STREAM, 0), 0);
    int32_t lookup = 0;
    // The star binds to every local address, and port 0 lets the kernel choose one, which
    // getsockname then reports.
    ASSERT_EQ(BindSocketAddress(&descriptor, "*", 0, &lookup), 0);
    sockaddr_in a{};
    socklen_t size = sizeof a;
    getsockname(descriptor, reinterpret_cast<sockaddr *>(&a), &size);
    EXPECT_EQ(a.sin_addr.s_addr, htonl(INADDR_ANY));
    EXPECT_NE(a.sin_port, 0);
    SocketDestroy(&descriptor);
    EXPECT_EQ(descriptor, -1);

    ASSERT_EQ(SocketCreate(&descriptor, AF_INET, SOCK_STREAM, 0), 0);
    const int32_t r = BindSocketAddress(&descriptor, "no-such-host.invalid", 0, &lookup);
    // A lookup of 1 says that the result is a resolver error and not an errno. The two number
    // ranges overlap, so this flag decides which text function applies.
    EXPECT_EQ(lookup, 1);
    EXPECT_STREQ(HostErrorText(r), "host not found");
    SocketDestroy(&descriptor);

    hostent *entry = nullptr;
    ASSERT_EQ(LookupHostByName("localhost", &entry), 0);
    EXPECT_EQ(entry->h_addrtype, AF_INET);
    // The address is passed as four bytes in network order, first number first.
    const uint8_t loopback[4] = {127, 0, 0, 1};
    EXPECT_EQ(LookupHostByAddress(loopback, &entry), 0);
    EXPECT_EQ(IsDottedQuad("10.1.2.3"), 1);
    EXPECT_EQ(IsDottedQuad("example.org"), 0);
}

}  // namespace
