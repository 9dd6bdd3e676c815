// The dispatcher's network stages with a real server on 127.0.0.1: a client
// of the test connects, sends and closes; WaitEvent delivers OnConnect,
// OnReceiveData and OnDisconnect, and OnReceiveUDPData for a datagram.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "libs/tests/event_harness.h"

namespace {

using evtest::Install;
using evtest::Script;
using evtest::Wait;

// Sets up each server or UDP object through a script and then plays its peer with plain sockets,
// so the whole path from the kernel to the event table is exercised. Each test creates an object
// on port 0, asks LocalPort which port the system chose, installs "record" for its events and only
// then sends, so that no event arrives before its handler. Wait(true) blocks for the next event
// and Wait(false) checks that none is left. LocalPort returns 0 when the command gives no result,
// which the callers' ASSERT_GT turns into a stop.
int32_t LocalPort(const char *command, int32_t id, int32_t kind) {
    const libtest::Outcome o = libtest::Call(command, {id, kind});
    EXPECT_EQ(o.error, 0);
    return o.results.empty() ? 0 : static_cast<int32_t>(o.results[0].number);
}

sockaddr_in Loopback(int32_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

class NetworkEvents : public ::testing::Test {
protected:
    void SetUp() override {
        evtest::ResetEvents();
        evtest::DefineHandlers();
    }
    void TearDown() override {
        // Covers the four events that the tests in this class install; a test that installs
        // another must add it here, or its handler stays for the next test.
        Install({{"onconnect", "0"}, {"onreceivedata", "0"}, {"ondisconnect", "0"}, {"onreceiveudpdata", "0"}});
        evtest::ResetEvents();
    }
};

TEST_F(NetworkEvents, AClientConnectsSendsAndCloses) {
    // The script passes the id 5 and port 0. The same 5 is used by LocalPort, expected as serverid
    // and closed at the end.
    ASSERT_EQ(Script("  GETGLOBAL 0 \"createserver\"\n  LOADK 1 #5\n  LOADK 2 #0\n  LOADK 3 \"127.0.0.1\"\n"
                     "  CALL 0 4 1\n"),
              0);
    const int32_t port = LocalPort("GetLocalPort", 5, 115);
    ASSERT_GT(port, 0);
    ASSERT_EQ(Install({{"OnConnect", "record"}, {"OnReceiveData", "record"}, {"OnDisconnect", "record"}}), 0);
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = Loopback(port);
    ASSERT_EQ(connect(client, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    evtest::EventTable t = Wait(true);
    ASSERT_EQ(t.error, 0);
    EXPECT_EQ(t.action, "OnConnect");
    EXPECT_EQ(evtest::Field("msg", "serverid"), "5");
    EXPECT_EQ(evtest::Field("msg", "clientid"), "userdata");
    ASSERT_EQ(write(client, "hi", 2), 2);
    t = Wait(true);
    EXPECT_EQ(t.action, "OnReceiveData");
    // The event's id is the client's handle, not the server's number 5; the script below passes it
    // on to receivedata.
    EXPECT_EQ(t.id, "userdata");
    // The handler's script reads the two bytes; then the peer closes.
    ASSERT_EQ(Script("  GETGLOBAL 0 \"receivedata\"\n  GETGLOBAL 1 \"msg\"\n  GETTABLE 1 1 \"id\"\n"
                     "  LOADK 2 #1\n  LOADK 3 #2\n  CALL 0 4 2\n  SETGLOBAL 0 \"received\"\n"),
              0);
    // Global shows a string with its quotes, so they are part of the expected text.
    EXPECT_EQ(evtest::Global("received"), "\"hi\"");
    // The two bytes are read before the close, so the next event can only be about the closed
    // connection.
    close(client);
    t = Wait(true);
    EXPECT_EQ(t.action, "OnDisconnect");
    EXPECT_EQ(Wait(false).triggered, 0);
    ASSERT_EQ(Script("  GETGLOBAL 0 \"closeserver\"\n  LOADK 1 #5\n  CALL 0 2 1\n"), 0);
}

TEST_F(NetworkEvents, ADatagramRaisesOnReceiveUDPData) {
    ASSERT_EQ(Script("  GETGLOBAL 0 \"createudpobject\"\n  LOADK 1 #6\n  LOADK 2 #0\n  LOADK 3 \"127.0.0.1\"\n"
                     "  CALL 0 4 1\n"),
              0);
    const int32_t port = LocalPort("GetLocalPort", 6, 117);
    ASSERT_GT(port, 0);
    ASSERT_EQ(Install({{"OnReceiveUDPData", "record"}}), 0);
    const int sender = socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in address = Loopback(port);
    ASSERT_EQ(sendto(sender, "x", 1, 0, reinterpret_cast<const sockaddr *>(&address), sizeof address), 1);
    // The datagram is already on its way to the receiver, so closing the sender does not withdraw
    // it.
    close(sender);
    const evtest::EventTable t = Wait(true);
    EXPECT_EQ(t.action, "OnReceiveUDPData");
    // Unlike a TCP client's handle, the id here is the number given to createudpobject.
    EXPECT_EQ(t.id, "6");
    // Raised once until the datagram is read.
    EXPECT_EQ(Wait(false).triggered, 0);
    ASSERT_EQ(Script("  GETGLOBAL 0 \"closeudpobject\"\n  LOADK 1 #6\n  CALL 0 2 1\n"), 0);
}

}  // namespace
