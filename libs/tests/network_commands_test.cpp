// The network library's object commands and event polls with real peers on
// 127.0.0.1 (the scripted python3 peers and sockets of the test itself).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "libs/network/network_events.h"
#include "libs/network/network_objects.h"
#include "libs/tests/command_table.h"
#include "libs/tests/network_transfer_support.h"
#include "platform/linux/event_hooks.h"
#include "runtime/core/arg_accessors.h"

namespace {

using libtest::Outcome;
using libtest::Value;
using nettest::Call;

// Reads the steady clock, so a change of the system's wall clock during a test cannot bend the
// timing bounds checked against it.
double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Calls a command whose arguments `push` puts on the stack; *handle (when
// given) receives a light userdata result.
Outcome CallWith(const char *name, const std::function<void(vlVmState *)> &push, void **handle = nullptr) {
    vlVmState *state = nettest::Machine();
    // The command goes to base + 1 and its arguments above it, which gives the argument count
    // passed below. With base 4 and three arguments the top is 8, and 8 - 4 - 1 = 3.
    const int32_t base = VmGetTop(state);
    libtest::PushCommand(state, name);
    push(state);
    // A stop request left standing by an earlier call would otherwise reach this one before it has
    // done anything.
    gStopFlag = 0;
    Outcome o;
    // The -1 keeps however many results the command returns. They take the place of the command
    // and its arguments, so they start at base + 1.
    o.error = VmPCall(state, VmGetTop(state) - base - 1, -1, 0);
    if (o.error == 0) {
        for (int32_t i = base + 1; i <= VmGetTop(state); i++) {
            o.results.push_back(libtest::ReadValue(state, i));
            // When several results are light userdata the last one wins. After an error, or
            // without such a result, *handle keeps the value it had, so callers set it to null
            // first.
            if (handle != nullptr && VmType(state, i) == VM_TLIGHTUSERDATA) *handle = VmToUserdata(state, i);
        }
    }
    // Runs after success and failure alike. The machine is used again by later calls, so results
    // or an error value left here would pile up on its stack.
    VmSetTop(state, base);
    return o;
}

int CountObjects(vlObjectHeader *list) {
    int n = 0;
    for (; list != nullptr; list = list->next) n++;
    return n;
}

vlConnection *ConnectionById(int32_t id) {
    // Looks the connection up by number only, with a null handle. The result is the listed object
    // itself, not a copy, so it must not be used after that connection is closed or replaced.
    const vlObjectRef ref{id, nullptr};
    return reinterpret_cast<vlConnection *>(FindObject(OBJ_CLIENT, &ref));
}

class NetworkCommands : public ::testing::Test {
protected:
    void SetUp() override {
        nettest::Machine();
        // The timeout is a global that some tests change to 300, 0 or 2, so each test starts again
        // from the default.
        gNetworkTimeout = VL_DEFAULT_NETWORK_TIMEOUT;
    }
    // Runs even when an ASSERT ends a test early, so ids such as 1 are free again and the next
    // test's list counts start from nothing.
    void TearDown() override { FreeNetworkObjects(); }
};

TEST_F(NetworkCommands, OpenConnectionArgumentsAndFailures) {
    libtest::RunTable({
        {"OpenConnection", {1, "127.0.0.1", 0}, {}, ERR_WRONGUSAGE},
        {"OpenConnection", {1, "127.0.0.1", 65536}, {}, ERR_WRONGUSAGE},
        {"OpenConnection", {1, "*", 80}, {}, ERR_WRONGUSAGE},
        {"OpenConnection", {1, "127.0.0.1"}, {}, ERR_MISSINGPARAMTR},
        {"CloseConnection", {99}, {}, ERR_FINDCLIENT},
        {"CloseServer", {98}, {}, ERR_FINDSERVER},
        {"CloseUDPObject", {97}, {}, ERR_FINDUDPOBJECT},
        {"SetNetworkTimeout", {-1}, {}, ERR_WRONGUSAGE},
        {"CreateServer", {1, 65536}, {}, ERR_WRONGUSAGE},
        {"CreateServer", {1, -1}, {}, ERR_WRONGUSAGE},
        {"CreateUDPObject", {1, 70000}, {}, ERR_WRONGUSAGE},
    });
    // The table above compares error codes only. This call also checks that the id that was not
    // found, here 42, is kept in gErrorArgNumber.
    EXPECT_EQ(Call("CloseConnection", {42}).error, ERR_FINDCLIENT);
    EXPECT_EQ(gErrorArgNumber, 42);

    // Nothing listens on the port, so the system refuses at once. This must stay distinct from the
    // timeout of a host that does not answer and from a name that does not resolve.
    EXPECT_EQ(Call("OpenConnection", {1, "127.0.0.1", nettest::FreePort()}).error, ERR_SOCKET);
    EXPECT_EQ(nettest::LastMessage(ERR_SOCKET), "The following network error occurred:\nconnection refused");
    EXPECT_EQ(Call("OpenConnection", {1, "no-such-host.invalid", 80}).error, ERR_SOCKET);
    EXPECT_EQ(nettest::LastMessage(ERR_SOCKET), "The following network error occurred:\nhost not found");
    // None of the failed opens may leave a half-made connection in the list.
    EXPECT_EQ(gConnectionList, nullptr);
}

TEST_F(NetworkCommands, SilentHostTimesOut) {
    // A listener whose backlog is full never completes a connect.
    nettest::FullListener full;
    // The timeout counts milliseconds: 300 means the connect must last at least 0.3 seconds. The
    // upper bound of 0.45 leaves 150 ms for a slow machine, yet would catch a wait that is run
    // twice.
    ASSERT_EQ(Call("SetNetworkTimeout", {300}).error, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Call("OpenConnection", {1, "127.0.0.1", full.port()}).error, ERR_SOCKET);
    EXPECT_EQ(nettest::LastMessage(ERR_SOCKET), "The following network error occurred:\ntimeout");
    EXPECT_GE(Seconds(start), 0.3);
    EXPECT_LT(Seconds(start), 0.45);
}

TEST_F(NetworkCommands, ServersConnectionsAndAddresses) {
    // Port 0 lets the system pick a free port, so the test cannot clash with another program.
    // GetLocalPort then tells which one it was.
    ASSERT_EQ(Call("CreateServer", {1, 0, "127.0.0.1"}).error, 0);
    const Outcome port = Call("GetLocalPort", {1, 115});
    ASSERT_EQ(port.error, 0);
    const int serverPort = static_cast<int>(port.results[0].number);
    EXPECT_GT(serverPort, 0);
    EXPECT_TRUE(nettest::CanConnect(serverPort));
    EXPECT_EQ(Call("GetLocalIP", {1, 115}).results, (std::vector<Value>{"127.0.0.1"}));

    // With Nil: a handle. With an id in use: the old connection is replaced.
    void *handle = nullptr;
    const Outcome byNil = CallWith("openconnection", [&](vlVmState *s) {
        VmPushNil(s);
        VmPushString(s, "127.0.0.1");
        VmPushNumber(s, serverPort);
    }, &handle);
    ASSERT_EQ(byNil.error, 0);
    ASSERT_EQ(byNil.results.size(), 1u);
    EXPECT_EQ(byNil.results[0].type, VM_TLIGHTUSERDATA);
    ASSERT_EQ(Call("OpenConnection", {7, "127.0.0.1", serverPort}).results.size(), 0u);
    ASSERT_EQ(Call("OpenConnection", {7, "localhost", serverPort}).error, 0);
    // Three opens succeeded, but the second one with id 7 replaced the first. Two connections
    // remain: the one known by its handle and the newer 7.
    EXPECT_EQ(CountObjects(gConnectionList), 2);
    EXPECT_EQ(Call("GetConnectionIP", {7}).results, (std::vector<Value>{"127.0.0.1"}));
    EXPECT_EQ(Call("GetConnectionPort", {7}).results, (std::vector<Value>{serverPort}));
    const Outcome local = Call("GetLocalPort", {7});
    ASSERT_EQ(local.error, 0);
    EXPECT_GT(local.results[0].number, 0);
    EXPECT_EQ(Call("GetLocalIP", {7, 99}).results, (std::vector<Value>{"127.0.0.1"}));
    const Outcome closed = CallWith("closeconnection", [&](vlVmState *s) { VmPushLightUserdata(s, handle); });
    EXPECT_EQ(closed.error, 0);
    // The same handle no longer names a connection. An unknown number gives ERR_FINDCLIENT, but a
    // stale handle is reported as ERR_FINDARRAY.
    const Outcome again = CallWith("closeconnection", [&](vlVmState *s) { VmPushLightUserdata(s, handle); });
    EXPECT_EQ(again.error, ERR_FINDARRAY);
    EXPECT_EQ(Call("CloseConnection", {7}).error, 0);
    EXPECT_EQ(Call("CloseServer", {1}).error, 0);
    // Closing the server must give its port back, since server 2 is created on this very number
    // next.
    EXPECT_FALSE(nettest::CanConnect(serverPort));
    // A server on a port in use.
    ASSERT_EQ(Call("CreateServer", {2, serverPort}).error, 0);
    int other = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(serverPort));
    // A plain bind shows first that the system itself holds the port as taken. The zeroed address
    // means every local interface. The error from CreateServer below then comes from a real clash.
    EXPECT_NE(bind(other, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    close(other);
    EXPECT_EQ(Call("CreateServer", {3, serverPort}).error, ERR_SOCKET);
    EXPECT_EQ(nettest::LastMessage(ERR_SOCKET), "The following network error occurred:\naddress already in use");
    EXPECT_EQ(Call("CreateServer", {3, 0, "no-such-host.invalid"}).error, ERR_SOCKET);
    EXPECT_EQ(nettest::LastMessage(ERR_SOCKET), "The following network error occurred:\nhost not found");
}

TEST_F(NetworkCommands, ReceiveModes) {
    nettest::Peer hello;
    const int port = nettest::StartScripted(&hello, {"tcp", "hello"});
    ASSERT_NE(port, 0);
    ASSERT_EQ(Call("OpenConnection", {1, "127.0.0.1", port}).error, 0);
    // "abc\r\ndef" arrives first, "\nlast" after a pause, then the peer closes.
    EXPECT_EQ(Call("ReceiveData", {1, RECEIVELINE}).results, (std::vector<Value>{"abc", 3, 1}));
    // The line read before this took "abc" and its CR LF and left "def" waiting. With 0 as the
    // last argument RECEIVEALL returns what is there instead of waiting for the close. The "\n"
    // that comes later then ends an empty line, which is why the next read gives "" with count 0.
    EXPECT_EQ(Call("ReceiveData", {1, RECEIVEALL, 0}).results, (std::vector<Value>{"def", 3, 0}));
    EXPECT_EQ(Call("ReceiveData", {1, RECEIVELINE}).results, (std::vector<Value>{"", 0, 1}));
    EXPECT_EQ(Call("ReceiveData", {1, RECEIVEALL}).results, (std::vector<Value>{"last", 4, 1}));
    EXPECT_EQ(Call("ReceiveData", {1, 7}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(Call("ReceiveData", {1, RECEIVEBYTES, 0}).error, ERR_WRONGUSAGE);

    nettest::Peer three;
    const int threePort = nettest::StartScripted(&three, {"tcp", "three"});
    ASSERT_EQ(Call("OpenConnection", {2, "127.0.0.1", threePort}).error, 0);
    ASSERT_EQ(Call("SetNetworkTimeout", {300}).error, 0);
    const auto start = std::chrono::steady_clock::now();
    // Five bytes are asked for and only three come. When the 300 ms run out the command returns
    // those three as its result and raises no timeout error.
    EXPECT_EQ(Call("ReceiveData", {2, RECEIVEBYTES, 5}).results, (std::vector<Value>{"xyz", 3, 1}));
    EXPECT_GE(Seconds(start), 0.3);
    EXPECT_LT(Seconds(start), 0.5);
}

TEST_F(NetworkCommands, SendDataThroughAnEchoPeer) {
    nettest::Peer echo;
    const int port = nettest::StartScripted(&echo, {"tcp", "echo"});
    ASSERT_NE(port, 0);
    ASSERT_EQ(Call("OpenConnection", {1, "127.0.0.1", port}).error, 0);
    std::string data;
    // Cutting i * 13 to one byte runs through all 256 values, since 13 is odd: i = 20 gives 260,
    // stored as 4. The data thus holds zero bytes, CR and LF, and a send or receive that treated
    // it as text would be caught.
    for (int i = 0; i < 300000; i++) data += static_cast<char>(i * 13);
    EXPECT_EQ(Call("SendData", {1, data}).results, (std::vector<Value>{300000}));
    const Outcome back = Call("ReceiveData", {1, RECEIVEBYTES, 300000});
    ASSERT_EQ(back.error, 0);
    // Compared as a bool so that a mismatch does not print 300000 raw bytes into the test log.
    EXPECT_EQ(back.results[0].text == data, true);
    EXPECT_EQ(back.results[1], Value(300000));
    EXPECT_EQ(Call("SendData", {1, ""}).results, (std::vector<Value>{0}));
    // After the peer is gone a send moves fewer bytes and raises nothing.
    echo.Stop();
    Outcome sent;
    // The first sends after the peer has gone can still succeed, because TCP takes the bytes and
    // learns of the loss only from the answer. The loop therefore goes on until a send reports 0
    // bytes, at most 50 times.
    for (int i = 0; i < 50; i++) {
        sent = Call("SendData", {1, "more"});
        if (nettest::First(sent).number == 0) break;
    }
    ASSERT_EQ(sent.error, 0);
    EXPECT_EQ(sent.results[0], Value(0));
}

TEST_F(NetworkCommands, ZeroTimeoutConnectsLocallyAndWaitsWithoutLimit) {
    ASSERT_EQ(Call("CreateServer", {1, 0, "127.0.0.1"}).error, 0);
    const int port = static_cast<int>(nettest::First(Call("GetLocalPort", {1, 115})).number);
    ASSERT_EQ(Call("SetNetworkTimeout", {0}).error, 0);
    EXPECT_EQ(gNetworkTimeout, 0);
    EXPECT_EQ(Call("OpenConnection", {1, "127.0.0.1", port}).error, 0);
    // A fraction is cut off and not rounded: 2.9 is stored as 2.
    ASSERT_EQ(Call("SetNetworkTimeout", {2.9}).error, 0);
    EXPECT_EQ(gNetworkTimeout, 2);
}

TEST_F(NetworkCommands, UdpObjects) {
    nettest::Peer echo;
    const int port = nettest::StartScripted(&echo, {"udp"});
    ASSERT_NE(port, 0);
    ASSERT_EQ(Call("CreateUDPObject", {1, 0, "127.0.0.1"}).error, 0);
    // Kept for the plain socket further down, which sends to this object directly.
    const int ours = static_cast<int>(nettest::First(Call("GetLocalPort", {1, 117})).number);
    EXPECT_GT(ours, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Call("ReceiveUDPData", {1}).results, (std::vector<Value>{"", "", 0}));
    // No datagram is there yet, so the read must return empty text, no sender and port 0 at once.
    // It does not wait for the network timeout.
    EXPECT_LT(Seconds(start), 0.01);
    // The send wants a numeric address: "localhost" is refused with ERR_BADIP instead of being
    // looked up. Empty data and receive sizes below 1 count as wrong usage.
    libtest::RunTable({
        {"SendUDPData", {1, "x", "127.0.0.1", 0}, {}, ERR_WRONGUSAGE},
        {"SendUDPData", {1, "", "127.0.0.1", port}, {}, ERR_WRONGUSAGE},
        {"SendUDPData", {1, "x", "localhost", port}, {}, ERR_BADIP},
        {"SendUDPData", {1, "x", "127.0.0.1"}, {}, ERR_MISSINGPARAMTR},
        {"ReceiveUDPData", {1, 0}, {}, ERR_WRONGUSAGE},
        {"ReceiveUDPData", {1, -5}, {}, ERR_WRONGUSAGE},
        {"ReceiveUDPData", {2}, {}, ERR_FINDUDPOBJECT},
    });
    EXPECT_EQ(Call("SendUDPData", {1, "hello", "127.0.0.1", port}).results, (std::vector<Value>{5}));
    // The list links object headers. The cast relies on the header being the first member of
    // vlUDPObject.
    vlUDPObject *object = reinterpret_cast<vlUDPObject *>(gUDPObjectList);
    // The answer comes back from the peer; the poll sees it once.
    int raised = 0;
    // The answer comes from another process, so the poll is repeated every 5 ms, for about one
    // second at most.
    for (int i = 0; i < 200 && raised == 0; i++) {
        raised = PollUdpData(object);
        if (!raised) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(raised, 1);
    // The datagram is still unread here, but it has been announced already. Reading it below sets
    // datagramWaiting back to 0.
    EXPECT_EQ(PollUdpData(object), 0);
    EXPECT_EQ(Call("ReceiveUDPData", {1, 100000}).results, (std::vector<Value>{"echo:hello", "127.0.0.1", port}));
    EXPECT_EQ(object->datagramWaiting, 0);
    // A size below the datagram's takes its start.
    EXPECT_EQ(Call("SendUDPData", {1, "abcdef", "127.0.0.1", port}).error, 0);
    Outcome cut;
    for (int i = 0; i < 200; i++) {
        cut = Call("ReceiveUDPData", {1, 3});
        // A sender port other than 0 shows that a datagram has arrived. The error is tested first
        // because a failed call may have no results to index.
        if (cut.error != 0 || cut.results[2].number != 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The peer answers with "echo:abcdef", and a size of 3 leaves "ech". The sender's address and
    // port are still reported in full.
    EXPECT_EQ(cut.results, (std::vector<Value>{"ech", "127.0.0.1", port}));
    // An empty datagram is a datagram: it names its sender.
    int sender = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(ours));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Sent through a plain socket because SendUDPData refuses empty data.
    ASSERT_EQ(sendto(sender, "", 0, 0, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
    sockaddr_in from{};
    socklen_t fromSize = sizeof from;
    // The socket was never bound, so the system gives it a port only during sendto. Asking for its
    // name before that would return port 0.
    getsockname(sender, reinterpret_cast<sockaddr *>(&from), &fromSize);
    Outcome empty;
    for (int i = 0; i < 200; i++) {
        empty = Call("ReceiveUDPData", {1});
        // The data is empty whether or not the datagram has come, so only the sender's address can
        // end the wait.
        if (empty.error != 0 || empty.results[1].text != "") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(empty.results, (std::vector<Value>{"", "127.0.0.1", ntohs(from.sin_port)}));
    close(sender);
    // Replacing by id and closing.
    ASSERT_EQ(Call("CreateUDPObject", {1}).error, 0);
    // Creating an object with id 1 again must have freed the old one, so the list holds one object
    // and not two.
    EXPECT_EQ(CountObjects(gUDPObjectList), 1);
    EXPECT_EQ(Call("CloseUDPObject", {1}).error, 0);
    EXPECT_EQ(gUDPObjectList, nullptr);
}

TEST_F(NetworkCommands, HostNames) {
    char name[256] = "";
    gethostname(name, sizeof name);
    EXPECT_EQ(Call("GetHostName", {}).results, (std::vector<Value>{name}));
    const Outcome ip = Call("ToIP", {"localhost"});
    ASSERT_EQ(ip.error, 0);
    EXPECT_EQ(ip.results[0], Value("127.0.0.1"));
    EXPECT_EQ(ip.results[1].type, VM_TTABLE);
    // The reverse lookup agrees with python's.
    std::string python = nettest::Capture(
        {nettest::kPython, "-c", "import socket; print(socket.gethostbyaddr('127.0.0.1')[0])"});
    while (!python.empty() && python.back() == '\n') python.pop_back();
    const Outcome host = Call("ToHostName", {"127.0.0.1"});
    ASSERT_EQ(host.error, 0);
    EXPECT_EQ(host.results[0], Value(python));
    EXPECT_EQ(Call("ToIP", {"no-such-host.invalid"}).error, ERR_SOCKET);
    EXPECT_EQ(nettest::LastMessage(ERR_SOCKET), "The following network error occurred:\nhost not found");

    // The info table: name, aliases and addresses from index 1.
    vlVmState *state = nettest::Machine();
    const int32_t base = VmGetTop(state);
    libtest::PushCommand(state, "toip");
    VmPushString(state, "127.0.0.1");
    // Exactly two results are asked for, the address and the info table, which puts the table on
    // top. Once a key is pushed, the table is at -2 for VmGetTable.
    ASSERT_EQ(VmPCall(state, 1, 2, 0), 0);
    VmPushString(state, "name");
    VmGetTable(state, -2);
    EXPECT_EQ(std::string(VmToString(state, -1)), python);
    // A top of -2 removes one value, the name just read, and leaves the table on top for the next
    // key.
    VmSetTop(state, -2);
    VmPushString(state, "ip");
    VmGetTable(state, -2);
    VmRawGetIndex(state, -1, 1);
    EXPECT_EQ(std::string(VmToString(state, -1)), "127.0.0.1");
    VmSetTop(state, -2);
    // Index 0 has to stay nil, otherwise a script that walks the list from 1 would miss an entry.
    VmRawGetIndex(state, -1, 0);
    EXPECT_EQ(VmType(state, -1), VM_TNIL);
    VmSetTop(state, base);
}

TEST_F(NetworkCommands, IsOnlineProbesTheConfiguredServer) {
    ASSERT_EQ(Call("CreateServer", {1, 0, "127.0.0.1"}).error, 0);
    const int port = static_cast<int>(nettest::First(Call("GetLocalPort", {1, 115})).number);
    const std::string target = "127.0.0.1:" + std::to_string(port);
    // Only the first target has a listener. The others cover a closed port, ports outside 1 to
    // 65535, an empty host and a name that does not resolve. Each of them must give 0 and not an
    // error.
    const std::vector<std::pair<std::string, int>> cases = {
        {target, 1},
        {"127.0.0.1:" + std::to_string(nettest::FreePort()), 0},
        {"127.0.0.1:0", 0},
        {"127.0.0.1:99999", 0},
        {":80", 0},
        {"no-such-host.invalid", 0},
    };
    for (const auto &c : cases) {
        setenv("VL_ONLINE_PROBE", c.first.c_str(), 1);
        EXPECT_EQ(Call("IsOnline", {}).results, (std::vector<Value>{c.second})) << c.first;
    }
    // The environment belongs to the whole process, so the setting would otherwise reach the tests
    // that run later.
    unsetenv("VL_ONLINE_PROBE");
    // The probe's own connection must never stay in the list that scripts can see.
    EXPECT_EQ(gConnectionList, nullptr);
}

TEST_F(NetworkCommands, PollsRaiseEachEventOnce) {
    ASSERT_EQ(Call("CreateServer", {1, 0, "127.0.0.1"}).error, 0);
    vlServer *server = reinterpret_cast<vlServer *>(gServerList);
    const int port = static_cast<int>(nettest::First(Call("GetLocalPort", {1, 115})).number);
    vlConnection *accepted = nullptr;
    EXPECT_EQ(PollServerAccept(server, &accepted), 0);
    ASSERT_EQ(Call("OpenConnection", {5, "127.0.0.1", port}).error, 0);
    vlConnection *client = ConnectionById(5);
    // A finished connect does not mean that the server's poll sees it in the same instant, so the
    // accept is tried for up to half a second.
    for (int i = 0; i < 100 && accepted == nullptr; i++) {
        PollServerAccept(server, &accepted);
        if (!accepted) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_NE(accepted, nullptr);
    // An accepted connection gets no number. Its id is 0 and its handle is its own address, so
    // scripts can name it only by light userdata, as the receive below does.
    EXPECT_EQ(accepted->header.id, 0);
    EXPECT_EQ(accepted->header.handle, accepted);
    // Both ends live in this process: client 5 and the connection the server accepted for it.
    EXPECT_EQ(CountObjects(gConnectionList), 2);

    EXPECT_EQ(PollConnectionData(accepted), 0);
    EXPECT_EQ(Call("SendData", {5, "ping"}).results, (std::vector<Value>{4}));
    int raised = 0;
    for (int i = 0; i < 100 && !raised; i++) {
        raised = PollConnectionData(accepted);
        if (!raised) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(raised, 1);
    // "ping" is still unread, but its event has been raised. Data that is waiting must not pass
    // for a close either, which the next check shows.
    EXPECT_EQ(PollConnectionData(accepted), 0);
    EXPECT_EQ(PollConnectionClosed(accepted), 0);
    const Outcome got = CallWith("receivedata", [&](vlVmState *s) {
        VmPushLightUserdata(s, accepted);
        VmPushNumber(s, RECEIVEALL);
        VmPushNumber(s, 0);
    });
    EXPECT_EQ(got.results, (std::vector<Value>{"ping", 4, 0}));
    // Reading the data clears the mark that held back further data events.
    EXPECT_EQ(accepted->dataPending, 0);
    // The client goes: one disconnect event, never a data event again.
    EXPECT_EQ(Call("CloseConnection", {5}).error, 0);
    (void)client;
    raised = 0;
    for (int i = 0; i < 100 && !raised; i++) {
        raised = PollConnectionClosed(accepted);
        if (!raised) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(PollConnectionClosed(accepted), 0);
    EXPECT_EQ(PollConnectionData(accepted), 0);
}

// One network part of a dispatcher cycle: the four stages in their order,
// each resumed after its last event, as the event library runs them.
std::vector<vlNetworkEvent> RunStages() {
    std::vector<vlNetworkEvent> events;
    for (int32_t kind : {VL_NETWORK_EVENT_RECEIVEUDPDATA, VL_NETWORK_EVENT_CONNECT, VL_NETWORK_EVENT_RECEIVEDATA,
                         VL_NETWORK_EVENT_DISCONNECT}) {
        vlNetworkEvent event;
        // A resume of 0 starts the stage from the beginning, and 1 goes on after the event just
        // returned. Each event is copied into the vector, since the next poll writes to the same
        // variable.
        for (int32_t resume = 0; PollNetworkStage(kind, resume, &event); resume = 1) events.push_back(event);
    }
    return events;
}

TEST_F(NetworkCommands, StagesWalkTheListsAndSurviveCloses) {
    ASSERT_EQ(Call("CreateServer", {1, 0, "127.0.0.1"}).error, 0);
    const int port = static_cast<int>(nettest::First(Call("GetLocalPort", {1, 115})).number);
    for (int id = 1; id <= 3; id++) ASSERT_EQ(Call("OpenConnection", {id, "127.0.0.1", port}).error, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // One connection accepted per server and cycle.
    std::vector<vlNetworkEvent> events;
    // Three connections wait and a cycle accepts one at most, so the first three cycles can bring
    // one event each. The fourth shows that nothing is raised twice.
    for (int cycle = 0; cycle < 4; cycle++) {
        const std::vector<vlNetworkEvent> found = RunStages();
        EXPECT_LE(found.size(), 1u);
        events.insert(events.end(), found.begin(), found.end());
    }
    ASSERT_EQ(events.size(), 3u);
    for (const vlNetworkEvent &e : events) {
        EXPECT_EQ(e.kind, VL_NETWORK_EVENT_CONNECT);
        EXPECT_EQ(e.server, reinterpret_cast<vlServer *>(gServerList));
    }
    // Clients 1 and 3 send; a handler of the first event closes client 2's peer.
    EXPECT_EQ(Call("SendData", {1, "a"}).error, 0);
    EXPECT_EQ(Call("SendData", {3, "c"}).error, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    vlNetworkEvent event;
    ASSERT_EQ(PollNetworkStage(VL_NETWORK_EVENT_RECEIVEDATA, 0, &event), 1);
    // Connections are accepted in the order they were opened, so events[0], events[1] and
    // events[2] hold the server's ends of clients 1, 2 and 3.
    EXPECT_EQ(event.connection, events[0].connection);
    // The cursor names the next connection to look at; freeing it moves it on.
    EXPECT_EQ(gNetworkCursors.connection, events[1].connection);
    // This frees the very connection the cursor points to. If the release did not move the cursor
    // on, the resumed stage below would read freed memory.
    ReleaseNetworkObject(nettest::Machine(), &events[1].connection->header);
    EXPECT_EQ(gNetworkCursors.connection, events[2].connection);
    ASSERT_EQ(PollNetworkStage(VL_NETWORK_EVENT_RECEIVEDATA, 1, &event), 1);
    EXPECT_EQ(event.connection, events[2].connection);
    // Copied because the next poll is handed the same variable. The copy is used for the handler
    // table below.
    const vlNetworkEvent third = event;
    EXPECT_EQ(PollNetworkStage(VL_NETWORK_EVENT_RECEIVEDATA, 1, &event), 0);
    // A finished stage leaves no cursor behind that could point to a connection freed later.
    EXPECT_EQ(gNetworkCursors.connection, nullptr);

    // The handler tables of the events.
    vlVmState *state = nettest::Machine();
    const int32_t base = VmGetTop(state);
    vlObjectRef id{};
    // Starts at -1, which is neither of the two expected values, so a function that forgets to set
    // it is noticed.
    int32_t hasId = -1;
    VmNewTable(state);
    SetNetworkEventFields(state, &events[0], &id, &hasId);
    EXPECT_EQ(hasId, 0);
    VmPushString(state, "action");
    VmGetTable(state, -2);
    EXPECT_STREQ(VmToString(state, -1), "OnConnect");
    VmSetTop(state, -2);
    VmPushString(state, "serverid");
    VmGetTable(state, -2);
    // The server was created with a number, so the table names it by 1. The accepted connection
    // has none, so clientid below holds its handle.
    EXPECT_EQ(VmToNumber(state, -1), 1);
    VmSetTop(state, -2);
    VmPushString(state, "clientid");
    VmGetTable(state, -2);
    EXPECT_EQ(VmType(state, -1), VM_TLIGHTUSERDATA);
    EXPECT_EQ(VmToUserdata(state, -1), events[0].connection);
    VmSetTop(state, base);
    VmNewTable(state);
    SetNetworkEventFields(state, &third, &id, &hasId);
    // Unlike the connect event, a data event reports an id, and it is the connection's handle.
    EXPECT_EQ(hasId, 1);
    EXPECT_EQ(id.handle, events[2].connection);
    VmPushString(state, "action");
    VmGetTable(state, -2);
    EXPECT_STREQ(VmToString(state, -1), "OnReceiveData");
    VmSetTop(state, base);
    EXPECT_STREQ(NetworkEventHandlerName(VL_NETWORK_EVENT_RECEIVEUDPDATA), "onreceiveudpdata");
    EXPECT_STREQ(NetworkEventAction(VL_NETWORK_EVENT_DISCONNECT), "OnDisconnect");
    // A kind without an action gives null and not an empty string, so the result has to be tested
    // before it is used as text.
    EXPECT_EQ(NetworkEventAction(3), nullptr);
}

TEST_F(NetworkCommands, DescriptorsAboveTheSelectLimit) {
    if (!nettest::AllowDescriptors(1400)) GTEST_SKIP() << "cannot open 1400 descriptors";
    // Copies of descriptor 0 use up the low numbers until one of at least 1100 is handed out. The
    // socket opened next is then above 1023, the last descriptor a select set can hold.
    std::vector<int> fillers;
    while (fillers.empty() || fillers.back() < 1100) fillers.push_back(dup(0));
    nettest::Peer hello;
    const int port = nettest::StartScripted(&hello, {"tcp", "hello"});
    ASSERT_NE(port, 0);
    ASSERT_EQ(Call("OpenConnection", {1, "127.0.0.1", port}).error, 0);
    EXPECT_GT(ConnectionById(1)->socket->descriptor, 1023);
    EXPECT_EQ(Call("ReceiveData", {1, RECEIVELINE}).results, (std::vector<Value>{"abc", 3, 1}));
    // Without the 0 argument RECEIVEALL waits through the peer's pause until it closes: "def", the
    // newline and "last" make 3 + 1 + 4 = 8 bytes.
    EXPECT_EQ(Call("ReceiveData", {1, RECEIVEALL}).results, (std::vector<Value>{"def\nlast", 8, 1}));
    for (int fd : fillers) close(fd);
}

// A window-system pump that asks to quit on its n-th call (setting the
// program's stop flag as the event loop does).
int gServiceCalls = 0, gQuitOnCall = 0;
int32_t QuittingServiceEvents(vlVmState *, void *, int32_t *errorOut) {
    if (errorOut) *errorOut = 0;
    // With gQuitOnCall at 3, calls one and two return 0 and the third sets the stop flag. The
    // count goes on rising, so any later call asks to quit as well.
    if (++gServiceCalls < gQuitOnCall) return 0;
    gStopFlag = 1;
    return 1;
}

// Runs `call` with the pump that quits on its n-th call.
template <typename F>
void WithQuitOnCall(int n, F call) {
    gServiceCalls = 0;
    gQuitOnCall = n;
    gEventHooks.ServiceEvents = QuittingServiceEvents;
    call();
    // The hook and the flag are global. Left in place they would end the waits of whatever runs
    // next.
    gEventHooks.ServiceEvents = nullptr;
    gStopFlag = 0;
}

TEST_F(NetworkCommands, QuitRequestEndsWaitsAtOnce) {
    // The servicing connect ends at once with SOCKET_TIMEOUT.
    nettest::FullListener full;
    vlSocket *socket = nullptr;
    ASSERT_EQ(NewTcpSocket(&socket), 0);
    int32_t status = 0, stopped = 0;
    auto start = std::chrono::steady_clock::now();
    WithQuitOnCall(1, [&] {
        EXPECT_EQ(SocketConnectServicing(nullptr, socket->descriptor, reinterpret_cast<sockaddr *>(&full.address),
                                         sizeof full.address, 2500, &status, &stopped),
                  SOCKET_TIMEOUT);
    });
    // SOCKET_TIMEOUT is also what a wait that ran out returns, so stopped is what tells a quit
    // request apart. The elapsed time, far below the 2500 ms limit, confirms it.
    EXPECT_EQ(stopped, 1);
    EXPECT_LT(Seconds(start), 0.1);
    // The test made this socket itself and it belongs to no connection, so it is freed here.
    FreeTcpSocket(socket);
    // OpenConnection: no connection and no error; the script stops.
    vlVmState *state = nettest::Machine();
    WithQuitOnCall(1, [&] {
        const int32_t base = VmGetTop(state);
        libtest::PushCommand(state, "openconnection");
        VmPushNumber(state, 1);
        VmPushString(state, "127.0.0.1");
        VmPushNumber(state, full.port());
        EXPECT_EQ(VmPCall(state, 3, -1, 0), 0);
        // The call asked for all results, so an unchanged top proves that the command returned
        // none.
        EXPECT_EQ(VmGetTop(state), base);
        VmSetTop(state, base);
    });
    EXPECT_EQ(gConnectionList, nullptr);
    // A waiting receive returns what it has.
    nettest::Peer three;
    const int port = nettest::StartScripted(&three, {"tcp", "three"});
    ASSERT_EQ(Call("OpenConnection", {2, "127.0.0.1", port}).error, 0);
    start = std::chrono::steady_clock::now();
    // The peer sends only three of the 100 bytes, so the receive is left waiting. Quitting on the
    // 50th call makes sure that the wait has begun before it is cut short.
    WithQuitOnCall(50, [&] {
        const int32_t base = VmGetTop(state);
        libtest::PushCommand(state, "receivedata");
        VmPushNumber(state, 2);
        VmPushNumber(state, RECEIVEBYTES);
        VmPushNumber(state, 100);
        EXPECT_EQ(VmPCall(state, 3, -1, 0), 0);
        VmSetTop(state, base);
    });
    EXPECT_LT(Seconds(start), 2.0);
    // A transfer stops with ERR_USERABORT and leaves no connection behind.
    nettest::Peer http;
    const int httpPort = nettest::StartScripted(&http, {"http"});
    WithQuitOnCall(3, [&] {
        EXPECT_EQ(nettest::Download("http://127.0.0.1:" + std::to_string(httpPort) + "/drip?n=5&ms=100").error,
                  ERR_USERABORT);
    });
    // The one that remains is connection 2 from the receive above. The transfer's own connection
    // is gone.
    EXPECT_EQ(CountObjects(gConnectionList), 1);
}

}  // namespace
