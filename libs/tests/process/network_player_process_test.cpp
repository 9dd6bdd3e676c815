// Whole-process test: the built ValloriumPlayer runs an applet that
// downloads from python3's http.server on 127.0.0.1 into memory and into a
// file, probes IsOnline against that server, and ends with a 404 that
// "fail404" turns into the error the player reports.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "libs/tests/network_peers.h"
#include "player/tests/support/applet_process_test.h"

namespace {

// Compiled code names commands in lower case; BASE is replaced by the
// server's address.
const char kNetworkListing[] = R"vls(.source "net"
.line 1
  GETGLOBAL 0 "debugprint"
  GETGLOBAL 1 "downloadfile"
  LOADK 2 "BASE/hello.txt"
  CALL 1 2 3
  CALL 0 3 1
.line 2
  GETGLOBAL 0 "debugprint"
  GETGLOBAL 1 "downloadfile"
  LOADK 2 "BASE/hello.txt"
  NEWTABLE 3 0 1
  SETTABLE 3 "file" "copy.txt"
  CALL 1 3 3
  GETGLOBAL 3 "isonline"
  CALL 3 1 2
  CALL 0 4 1
.line 3
  GETGLOBAL 0 "downloadfile"
  LOADK 1 "BASE/missing"
  NEWTABLE 2 0 1
  SETTABLE 2 "fail404" #1
  CALL 0 3 1
  GETGLOBAL 0 "debugprint"
  LOADK 1 "not reached"
  CALL 0 2 1
  RETURN 0 1
)vls";

class NetworkProcess : public AppletProcessTest {
protected:
    NetworkProcess() : AppletProcessTest("vl_network") {}
};

TEST_F(NetworkProcess, AppletDownloadsFromALocalServer) {
    nettest::TempDir served;
    ASSERT_TRUE(nettest::WriteFileText(served.File("hello.txt"), "hello"));
    nettest::Peer server;
    const int port = nettest::FreePort();
    ASSERT_TRUE(server.Start({nettest::kPython, "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1",
                              "--directory", served.path()}));
    ASSERT_TRUE(server.WaitForPort(port));
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    std::string listing = kNetworkListing;
    for (size_t at; (at = listing.find("BASE")) != std::string::npos;) listing.replace(at, 4, base);
    std::string why;
    ASSERT_TRUE(WriteApplet(listing, "net", &why)) << why;

    const std::string probe = "127.0.0.1:" + std::to_string(port);
    setenv("VL_ONLINE_PROBE", probe.c_str(), 1);
    const RunResult r = RunProgram(dir_, {VL_PLAYER_PATH, "-quiet", "-debugdevice", "stdout", "net.vla"});
    unsetenv("VL_ONLINE_PROBE");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out,
              "hello 5\n"
              " 5 1\n"
              "net.hws:3: File /missing not found on this server!\n");
    EXPECT_EQ(nettest::ReadFileText(Path("copy.txt")), "hello");
}

}  // namespace
