// DownloadFile over HTTP against real servers on 127.0.0.1: python3's
// http.server (bodies compared with what curl fetches), the scripted server
// for every reply shape a server may send (well-formed and hostile), and
// tinyproxy as a proxy.
#include <sys/resource.h>

#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "libs/network/network_objects.h"
#include "libs/tests/network_transfer_support.h"

namespace {

using libtest::Value;
using nettest::Download;
using nettest::Options;

// Checks DownloadFile by sending requests through Download and comparing the returned Outcome: an
// error code, or the body text in results[0] and its byte count in results[1]. One scripted server
// process serves the whole suite, and Url builds addresses on its port, while some tests also
// start a file server or a proxy of their own. The server, its port and the global gNetworkTimeout
// are shared between tests, so SetUp checks the port and restores the timeout before each one.
class Http : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scripted_ = new nettest::Peer;
        // StartScripted waits for the line in which the server prints its port and returns 0 when
        // that does not come, so port_ also tells whether the server is usable.
        port_ = nettest::StartScripted(scripted_, {"http"});
    }
    static void TearDownTestSuite() {
        // Deleting the Peer stops the process and waits for its end, so no server outlives the
        // suite.
        delete scripted_;
        scripted_ = nullptr;
    }
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a server that is not there
        // gives this one message instead of many misleading connection errors.
        ASSERT_NE(port_, 0) << "the scripted server did not start";
        // One test lowers this global to 1000. Resetting it here keeps the results independent of
        // the order in which the tests run.
        gNetworkTimeout = VL_DEFAULT_NETWORK_TIMEOUT;
    }
    // The path follows the port directly, so it must begin with a slash.
    static std::string Url(const std::string &path) { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    static nettest::Peer *scripted_;
    static int port_;
};
nettest::Peer *Http::scripted_ = nullptr;
int Http::port_ = 0;

struct ReplyCase {
    const char *path;
    Options options;
    int32_t error;       // 0: the body below
    int32_t number;      // the error's number argument, when it has one
    // Must not be null when error is 0, because the test takes its strlen for the expected byte
    // count.
    const char *body;
};

TEST_F(Http, RepliesGiveTheirBodyOrTheirError) {
    // The redirect rows pin the limit of five: /redirect/5 still arrives, while /redirect/6 stops
    // after five hops and returns the body of the redirect reply it has reached, "hop 1". With
    // redirect set to 0 the first reply's own body comes back. Among the Location rows,
    // ../redirect/./1/../0 seen from /location becomes /redirect/0 once the dot segments are
    // removed.
    const std::vector<ReplyCase> cases = {
        {"/status/200", {}, 0, 0, "code 200"},
        {"/status/404", {}, 0, 0, "code 404"},
        {"/status/500", {}, 0, 0, "code 500"},
        {"/status/404", {{"fail404", 1}}, ERR_FILENOTFOUND, 0, nullptr},
        {"/status/204", {}, ERR_HTTPERROR, 204, nullptr},
        {"/status/304", {}, ERR_HTTPERROR, 304, nullptr},
        {"/status/101", {}, ERR_HTTPERROR, 101, nullptr},
        {"/chunked", {}, 0, 0, "Hello, world"},
        {"/until-close", {}, 0, 0, "until the end"},
        {"/empty-until-close", {}, 0, 0, ""},
        {"/nospace", {}, 0, 0, "abcde"},
        {"/continue", {}, 0, 0, "ok"},
        {"/redirect/5", {}, 0, 0, "arrived"},
        {"/redirect/6", {}, 0, 0, "hop 1"},
        {"/redirect/2", {{"redirect", 0}}, 0, 0, "hop 2"},
        {"/te-gzip", {}, ERR_HTTPTE, 0, nullptr},
        {"/chunk-zz", {}, ERR_HTTPERROR, 3000, nullptr},
        {"/chunk-huge", {}, ERR_HTTPERROR, 3000, nullptr},
        {"/length-2-64", {}, ERR_HTTPERROR, 3000, nullptr},
        {"/chunk-cut", {}, ERR_RECVCLOSED, 0, nullptr},
        {"/huge-length", {}, ERR_RECVCLOSED, 0, nullptr},
        {"/bad-status/0", {}, ERR_HTTPERROR, 1001, nullptr},
        {"/bad-status/1", {}, ERR_HTTPERROR, 1002, nullptr},
        {"/bad-status/2", {}, ERR_HTTPERROR, 1003, nullptr},
        {"/bad-status/3", {}, ERR_HTTPERROR, 1003, nullptr},
        {"/bad-status/4", {}, ERR_HTTPERROR, 1003, nullptr},
        {"/endless-headers", {}, ERR_MEM, 0, nullptr},
        {"/endless-line", {}, ERR_MEM, 0, nullptr},
        {"/endless-cr", {}, ERR_MEM, 0, nullptr},
        {"/endless-100", {}, ERR_MEM, 0, nullptr},
        // Locations: relative forms resolve against the URL they came from.
        {"/location?/redirect/0", {}, 0, 0, "arrived"},
        {"/location?redirect/0", {}, 0, 0, "arrived"},
        {"/location?../redirect/./1/../0", {}, 0, 0, "arrived"},
        {"/location?file:///etc/passwd", {}, ERR_UNKPROTOCOL, 0, nullptr},
        {"/location?https://127.0.0.1/", {}, ERR_UNKPROTOCOL, 0, nullptr},
    };
    for (const ReplyCase &c : cases) {
        const libtest::Outcome o = Download(Url(c.path), c.options);
        EXPECT_EQ(o.error, c.error) << c.path;
        // Both sides must be free of errors: after an unexpected error the results need not hold
        // two values, and for an expected error c.body is null.
        if (c.error == 0 && o.error == 0) {
            ASSERT_EQ(o.results.size(), 2u) << c.path;
            EXPECT_EQ(o.results[0], Value(c.body)) << c.path;
            EXPECT_EQ(o.results[1], Value(static_cast<double>(strlen(c.body)))) << c.path;
        }
        // The number is a global that an earlier case may have set, so it is compared only when
        // this case raised the error it expects.
        if (c.number != 0 && o.error == c.error) {
            EXPECT_EQ(gErrorArgNumber, c.number) << c.path;
        }
    }
}

TEST_F(Http, RequestCarriesHostUserAgentAndPostBody) {
    // The echo scenario returns the request as it arrived.
    libtest::Outcome o = Download(Url("/echo"), {{"post", "a=1&b=2"}, {"useragent", "Tester 1.0"}});
    ASSERT_EQ(o.error, 0);
    const std::string request = o.results[0].text;
    // With a start position of 0, rfind can match only at the very beginning, which makes this a
    // prefix test.
    EXPECT_EQ(request.rfind("POST /echo HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n"), std::string::npos);
    EXPECT_NE(request.find("\r\nUser-Agent: Tester 1.0\r\n"), std::string::npos);
    // Searching for both headers as one string also fixes their order. The length 7 is that of
    // "a=1&b=2".
    EXPECT_NE(request.find("\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n"),
              std::string::npos);
    EXPECT_NE(request.find("\r\n\r\na=1&b=2"), std::string::npos);

    o = Download(Url("/echo?q=a b"));
    ASSERT_EQ(o.error, 0);
    // Without the post option the method is GET, and the blank in the query goes out as %20, since
    // a raw blank would end the request target early.
    EXPECT_EQ(o.results[0].text.rfind("GET /echo?q=a%20b HTTP/1.1\r\n", 0), 0u) << o.results[0].text;
    EXPECT_NE(o.results[0].text.find("User-Agent: Vallorium 5.3\r\n"), std::string::npos);
    // An escape that is already there is kept as it is.
    o = Download(Url("/echo?q=%41%zz"));
    ASSERT_EQ(o.error, 0);
    // %41 is a percent sign with two hex digits and stays. In %zz no hex digits follow, so the
    // percent sign itself is escaped and the result is %25zz.
    EXPECT_EQ(o.results[0].text.rfind("GET /echo?q=%41%25zz HTTP/1.1\r\n", 0), 0u) << o.results[0].text;
}

TEST_F(Http, BadOptionsAndUrls) {
    // A line break in a header value would let the caller add header lines of its own, so both
    // such values are refused as wrong usage. So are an empty post body, an unknown transfer mode,
    // an HTTP proxy for an ftp URL and a proxy with another scheme.
    const std::vector<std::pair<std::string, Options>> usage = {
        {Url("/status/200"), {{"useragent", "x\r\nInjected: 1"}}},
        {Url("/status/200"), {{"posttype", "text/plain\nX: y"}}},
        {Url("/status/200"), {{"post", ""}}},
        {Url("/status/200"), {{"transfermode", 3}}},
        {"ftp://127.0.0.1/x", {{"proxy", "http://127.0.0.1:1"}}},
        {Url("/status/200"), {{"proxy", "socks://127.0.0.1:1"}}},
    };
    for (const auto &c : usage) EXPECT_EQ(Download(c.first, c.second).error, ERR_WRONGUSAGE) << c.first;
    // The two calls mark the border: 255 characters are accepted, 256 are too long.
    EXPECT_EQ(Download(Url("/status/200"), {{"useragent", std::string(256, 'a')}}).error, ERR_NAMETOOLONG);
    EXPECT_EQ(Download(Url("/status/200"), {{"useragent", std::string(255, 'a')}}).error, 0);
    // The port must be a number from 1 to 65535. An empty port after the colon counts as an error
    // and does not fall back to the default.
    const std::vector<std::pair<std::string, int32_t>> urls = {
        {"https://127.0.0.1/", ERR_UNKPROTOCOL},
        {"ftps://127.0.0.1/", ERR_UNKPROTOCOL},
        {"gopher://127.0.0.1/", ERR_UNKPROTOCOL},
        {"http://user:pw@127.0.0.1/", ERR_BADURL},
        {"http://127.0.0.1:/", ERR_BADURL},
        {"http://127.0.0.1:0/", ERR_BADURL},
        {"http://127.0.0.1:65536/", ERR_BADURL},
        {"http://127.0.0.1:x/", ERR_BADURL},
    };
    for (const auto &c : urls) EXPECT_EQ(Download(c.first).error, c.second) << c.first;
    // silentfail turns the error into its message and -1.
    const libtest::Outcome o = Download("https://127.0.0.1/", {{"silentfail", 1}});
    ASSERT_EQ(o.error, 0);
    ASSERT_EQ(o.results.size(), 2u);
    EXPECT_EQ(o.results[0], Value("Unknown protocol in URL!"));
    EXPECT_EQ(o.results[1], Value(-1));
}

TEST_F(Http, SlowServerWithinTheTimeoutCompletesAGapBeyondItFails) {
    // The limit applies to the wait for more data, not to the whole transfer: six steps of 200 ms
    // may add up to more than 1000 ms and still complete, while a single longer silence fails.
    gNetworkTimeout = 1000;
    libtest::Outcome o = Download(Url("/drip?n=6&ms=200"));
    EXPECT_EQ(o.error, 0);
    if (o.error == 0) {
        EXPECT_EQ(o.results[0], Value("abcdef"));
    }
    const auto start = std::chrono::steady_clock::now();
    o = Download(Url("/gap"));
    EXPECT_EQ(o.error, ERR_RECVTIMEOUT);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The error must not come before the full second has passed. The upper bound leaves half a
    // second for connecting and for a busy machine.
    EXPECT_GE(seconds, 1.0);
    EXPECT_LT(seconds, 1.5);
}

// Reads the process's resident size from the VmRSS line of /proc/self/status. The label is six
// characters long, and atol skips the blanks after it and stops at the unit. Returns -1 when there
// is no such line.
long ResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

TEST_F(Http, AnnouncedSizesAllocateNothing) {
    const long before = ResidentKilobytes();
    EXPECT_EQ(Download(Url("/huge-length")).error, ERR_RECVCLOSED);
    EXPECT_EQ(Download(Url("/chunk-huge")).error, ERR_HTTPERROR);
    // The sizes are in kilobytes, so the growth must stay below 64 MiB although both replies
    // announce far more than they send.
    EXPECT_LT(ResidentKilobytes() - before, 64 * 1024);
}

TEST_F(Http, BodyToFileAndCallbacks) {
    nettest::TempDir dir;
    const std::string file = dir.File("body.bin");
    nettest::Progress progress;
    libtest::Outcome o = Download(Url("/bytes/100000"), {{"file", file}}, &progress, "mine");
    ASSERT_EQ(o.error, 0);
    // With the file option the body goes to the file and the text result stays empty, but the byte
    // count is still returned.
    EXPECT_EQ(o.results[0], Value(""));
    EXPECT_EQ(o.results[1], Value(100000));
    const std::string body = nettest::ReadFileText(file);
    ASSERT_EQ(body.size(), 100000u);
    // The expected byte depends on its position: 3 at index 0, 10 at index 1, and 6 at index 37,
    // where 262 wraps. A lost or swapped block therefore shows up. The cast is needed because char
    // may be signed.
    for (size_t i = 0; i < body.size(); i++) ASSERT_EQ(static_cast<uint8_t>(body[i]), (i * 7 + 3) & 255) << i;
    ASSERT_FALSE(progress.counts.empty());
    EXPECT_EQ(progress.counts.back(), 100000);
    for (double total : progress.totals) EXPECT_EQ(total, 100000);
    // Strictly rising counts mean that the callback runs only after new data has arrived.
    for (size_t i = 1; i < progress.counts.size(); i++) EXPECT_GT(progress.counts[i], progress.counts[i - 1]);
    EXPECT_EQ(progress.userdata.size(), progress.counts.size());
    if (!progress.userdata.empty()) {
        EXPECT_EQ(progress.userdata[0], "mine");
    }

    // The chunked body: only chunk data counts, no total is announced.
    nettest::Progress chunks;
    o = Download(Url("/chunked"), {}, &chunks);
    ASSERT_EQ(o.error, 0);
    // The counts are running sums: "Hello, " gives 7 and "world" brings it to 12.
    EXPECT_EQ(chunks.counts, (std::vector<double>{7, 12}));
    EXPECT_EQ(chunks.totals, (std::vector<double>{0, 0}));
    EXPECT_TRUE(chunks.userdata.empty());

    nettest::Progress abort;
    // An answer of 1 from the callback ends the transfer as a user abort. Below, a string instead
    // of a number is an error of its own.
    abort.answer = 1;
    EXPECT_EQ(Download(Url("/bytes/100000"), {}, &abort).error, ERR_USERABORT);
    nettest::Progress wrong;
    wrong.answerString = true;
    EXPECT_EQ(Download(Url("/bytes/100000"), {}, &wrong).error, ERR_NUMCALLBACK);
    // A file that cannot be written.
    o = Download(Url("/bytes/10"), {{"file", dir.File("no/such/dir/x")}});
    EXPECT_EQ(o.error, ERR_WRITEFILE);
    // The transfer's connections are gone afterwards.
    EXPECT_EQ(gConnectionList, nullptr);
}

TEST_F(Http, StaticFilesMatchCurl) {
    nettest::TempDir dir;
    std::string data;
    // The i / 7 term keeps the pattern from repeating every 256 bytes, and the data holds zero
    // bytes and line ends that a text conversion would damage.
    for (int i = 0; i < 300000; i++) data += static_cast<char>((i * 31 + i / 7) & 255);
    ASSERT_TRUE(nettest::WriteFileText(dir.File("data.bin"), data));
    ASSERT_TRUE(nettest::WriteFileText(dir.File("empty.txt"), ""));
    // Declared after dir, so it is destroyed first: the server stops before its directory is
    // removed.
    nettest::Peer server;
    const int port = nettest::FreePort();
    ASSERT_TRUE(server.Start({nettest::kPython, "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1",
                              "--directory", dir.path()}));
    ASSERT_TRUE(server.WaitForPort(port));
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    for (const char *name : {"/data.bin", "/empty.txt"}) {
        const std::string curled = nettest::Capture({"/usr/bin/curl", "-s", base + name});
        const libtest::Outcome o = Download(base + name);
        ASSERT_EQ(o.error, 0) << name;
        EXPECT_EQ(o.results[0].text, curled) << name;
        EXPECT_EQ(o.results[1], Value(static_cast<double>(curled.size()))) << name;
    }
    // Capture returns an empty string on failure, so curl's output is also compared with the data
    // itself.
    EXPECT_EQ(nettest::Capture({"/usr/bin/curl", "-s", base + "/data.bin"}), data);
    // A missing file: the server's 404 page, or the error with fail404.
    EXPECT_EQ(Download(base + "/missing").error, 0);
    EXPECT_EQ(Download(base + "/missing", {{"fail404", 1}}).error, ERR_FILENOTFOUND);
    EXPECT_EQ(nettest::LastMessage(ERR_FILENOTFOUND), "File /missing not found on this server!");
    // No path requests "/" (the directory listing).
    const libtest::Outcome o = Download(base);
    ASSERT_EQ(o.error, 0);
    EXPECT_NE(o.results[0].text.find("data.bin"), std::string::npos);
}

TEST_F(Http, ThroughTinyproxy) {
    nettest::TempDir dir;
    const int port = nettest::FreePort();
    const std::string log = dir.File("proxy.log");
    ASSERT_TRUE(nettest::WriteFileText(dir.File("proxy.conf"),
                                       "Port " + std::to_string(port) + "\nListen 127.0.0.1\nAllow 127.0.0.1\n"
                                       "Timeout 30\nLogLevel Info\nLogFile \"" + log + "\"\nMaxClients 10\n"));
    nettest::Peer proxy;
    // The -d option keeps tinyproxy in the foreground, so the process id held by Peer is the
    // proxy's own and Stop really ends it.
    ASSERT_TRUE(proxy.Start({"/usr/bin/tinyproxy", "-d", "-c", dir.File("proxy.conf")}));
    ASSERT_TRUE(proxy.WaitForPort(port));
    // A redirect makes two requests, and the log must show both, which proves that the followed
    // request uses the proxy too.
    const std::string target = Url("/redirect/1");
    const libtest::Outcome o = Download(target, {{"proxy", "http://127.0.0.1:" + std::to_string(port)}});
    ASSERT_EQ(o.error, 0) << nettest::ReadFileText(log);
    EXPECT_EQ(o.results[0], Value("arrived"));
    // Stop waits for the proxy to exit, so the log is no longer being written when it is read.
    proxy.Stop();
    const std::string logged = nettest::ReadFileText(log);
    EXPECT_NE(logged.find("/redirect/1"), std::string::npos) << logged;
    EXPECT_NE(logged.find("/redirect/0"), std::string::npos) << logged;
}

TEST_F(Http, UnreachableServers) {
    // FreePort closes its socket again, so nothing listens on this port and the connect is refused
    // at once.
    const int closed = nettest::FreePort();
    libtest::Outcome o = Download("http://127.0.0.1:" + std::to_string(closed) + "/");
    EXPECT_EQ(o.error, ERR_SOCKET);
    // The message has to be read before the next download, which fails with the same code but
    // another text.
    EXPECT_EQ(nettest::LastMessage(ERR_SOCKET), "The following network error occurred:\nconnection refused");
    o = Download("http://no-such-host.invalid/");
    EXPECT_EQ(o.error, ERR_SOCKET);
    EXPECT_EQ(nettest::LastMessage(ERR_SOCKET), "The following network error occurred:\nhost not found");
}

}  // namespace
