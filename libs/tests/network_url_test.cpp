// URL encoding, splitting and Location resolving; the line parsers of HTTP
// and FTP replies; the reply readers over a socket in memory; the settings.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/network/network_settings.h"
#include "libs/network/reply_parse.h"
#include "libs/network/transfer_replies.h"
#include "libs/network/url_parts.h"
#include "libs/tests/memory_socket_io.h"
#include "platform/linux/memory.h"
#include "base/run_globals.h"

namespace {

// Copies EncodeUrl's zero-terminated result into a string and frees the block, so the tables can
// compare plain strings. A null result becomes "<null>", because building a std::string from a
// null pointer is undefined. A zero byte left raw in the output would cut the copy short there and
// fail the comparison.
std::string Encode(const std::string &url) {
    char *encoded = EncodeUrl(url.data(), url.size(), nullptr);
    std::string result = encoded ? encoded : "<null>";
    FreeMemory(encoded);
    return result;
}

TEST(Urls, Encoding) {
    // A "%" stays when two hex digits follow it, in either case, and becomes "%25" otherwise:
    // "%4a" is kept, "%zz" gives "%25zz" and a cut-off "%4" gives "%254". New escapes use
    // lower-case digits. The case with a zero byte passes its length of 6, since the string would
    // otherwise end after the "a".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://h/a b", "http://h/a%20b"},
        {"http://h/%41%4a%zz%4", "http://h/%41%4a%25zz%254"},
        {"http://h/\"<>\\^[]`+$,{|}~", "http://h/%22%3c%3e%5c%5e%5b%5d%60%2b%24%2c%7b%7c%7d%7e"},
        {std::string("a\0b\r\n\xff", 6), "a%00b%0d%0a%ff"},
        {"http://h/p?q=1&r=2#f", "http://h/p?q=1&r=2#f"},
        {"", ""},
        {"%", "%25"},
    };
    for (const auto &c : cases) EXPECT_EQ(Encode(c.first), c.second) << c.first;
    // Encoding twice changes nothing more.
    EXPECT_EQ(Encode(Encode("http://h/a b%zz")), "http://h/a%20b%25zz");
}

// One URL with either the error it must give or all the parts it must split into. A type of 0
// means the URL has no ";type=" ending.
struct SplitCase {
    const char *url;
    int32_t error;
    // The hostHeader column carries the port unless it is 80, so even a plain FTP URL expects
    // "h:21". The path column keeps its escapes, while decodedPath has them resolved.
    const char *host, *hostHeader, *path, *decodedPath;
    int32_t port;
    const char *user, *password;
    int32_t type;
};

// The empty parts are only fillers: the loop compares nothing but the error for these rows.
SplitCase Bad(const char *url, int32_t error) { return SplitCase{url, error, "", "", "", "", 0, "", "", 0}; }

TEST(Urls, Splitting) {
    // The last "@" ends the login, so "a@b:c@h" gives user "a@b" and password "c". Escapes are
    // resolved only after the split, which lets "p%40ss" become "p@ss" without moving the host.
    // The ";type=A" ending leaves the path and is expected in lower case. Ports must lie in 1 to
    // 65535.
    const std::vector<SplitCase> cases = {
        {"http://example.org", 0, "example.org", "example.org", "/", "/", 80, "", "", 0},
        {"HTTP://example.org:8080/a/b?c", 0, "example.org", "example.org:8080", "/a/b?c", "/a/b?c", 8080, "", "", 0},
        {"http://h:80/", 0, "h", "h", "/", "/", 80, "", "", 0},
        {"ftp://h/dir/f%20g.txt", 0, "h", "h:21", "/dir/f%20g.txt", "/dir/f g.txt", 21, "", "", 0},
        {"ftp://u:p%40ss@h:2121/f;type=A", 0, "h", "h:2121", "/f", "/f", 2121, "u", "p@ss", 'a'},
        {"ftp://a@b:c@h/f", 0, "h", "h:21", "/f", "/f", 21, "a@b", "c", 0},
        {"ftp://h/f;type=i", 0, "h", "h:21", "/f", "/f", 21, "", "", 'i'},
        {"ftp://h/;type=i", 0, "h", "h:21", "/", "/", 21, "", "", 'i'},
        Bad("ftp://h/f;type=x", ERR_BADURL),
        Bad("ftp://u@h/f", ERR_BADURL),
        Bad("ftp://:p@h/f", ERR_BADURL),
        Bad("ftp://u:@h/f", ERR_BADURL),
        Bad("ftp://u:p%0a@h/f", ERR_BADURL),
        Bad("ftp://u%00:p@h/f", ERR_BADURL),
        Bad("ftp://h/a%0d%0ab", ERR_BADURL),
        Bad("ftp://h/a%00b", ERR_BADURL),
        Bad("http://u:p@h/", ERR_BADURL),
        Bad("http://h:/", ERR_BADURL),
        Bad("http://h:x/", ERR_BADURL),
        Bad("http://h:0/", ERR_BADURL),
        Bad("http://h:65536/", ERR_BADURL),
        Bad("http://h:99999999999999999999/", ERR_BADURL),
        Bad("https://h/", ERR_UNKPROTOCOL),
        Bad("ftps://h/", ERR_UNKPROTOCOL),
        Bad("file:///etc/passwd", ERR_UNKPROTOCOL),
        Bad("http:/h", ERR_UNKPROTOCOL),
    };
    for (const SplitCase &c : cases) {
        vlUrlParts parts;
        const vlErrorCode e = SplitUrl(c.url, &parts);
        EXPECT_EQ(e, c.error) << c.url;
        // Parts are compared and freed only when the split succeeded and was meant to. Any
        // mismatch of the two errors has already been recorded above.
        if (e != 0 || c.error != 0) continue;
        EXPECT_STREQ(parts.host, c.host) << c.url;
        EXPECT_STREQ(parts.hostHeader, c.hostHeader) << c.url;
        EXPECT_STREQ(parts.path, c.path) << c.url;
        EXPECT_STREQ(parts.decodedPath, c.decodedPath) << c.url;
        EXPECT_EQ(parts.port, c.port) << c.url;
        EXPECT_STREQ(parts.user, c.user) << c.url;
        EXPECT_STREQ(parts.password, c.password) << c.url;
        EXPECT_EQ(parts.hasLogin, c.user[0] != 0) << c.url;
        EXPECT_EQ(parts.transferType, c.type) << c.url;
        FreeUrlParts(&parts);
    }
    // User names and passwords may have up to 255 characters: 256 is refused with its own error,
    // and 255 for both at once passes.
    const std::string longUser = "ftp://" + std::string(256, 'u') + ":p@h/";
    vlUrlParts parts;
    EXPECT_EQ(SplitUrl(longUser.c_str(), &parts), ERR_NAMETOOLONG);
    const std::string longest = "ftp://" + std::string(255, 'u') + ":" + std::string(255, 'p') + "@h/";
    // Stops the test on failure, because the next lines read and free parts that only a successful
    // split fills.
    ASSERT_EQ(SplitUrl(longest.c_str(), &parts), 0);
    EXPECT_EQ(strlen(parts.user), 255u);
    FreeUrlParts(&parts);

    // A proxy URL yields only host and port, and the "/x" path is dropped. The caller owns the
    // host after each success and has to free it before the variable is used again.
    char *host = nullptr;
    int32_t port = 0;
    EXPECT_EQ(SplitProxy("http://proxy:3128/x", &host, &port), 0);
    EXPECT_STREQ(host, "proxy");
    EXPECT_EQ(port, 3128);
    FreeMemory(host);
    EXPECT_EQ(SplitProxy("HTTP://proxy", &host, &port), 0);
    EXPECT_EQ(port, 80);
    FreeMemory(host);
    // A scheme other than http is a usage error for a proxy, where SplitUrl reports an unknown
    // protocol. A bad port gives the same error in both.
    EXPECT_EQ(SplitProxy("https://proxy", &host, &port), ERR_WRONGUSAGE);
    EXPECT_EQ(SplitProxy("http://proxy:0", &host, &port), ERR_BADURL);
}

TEST(Urls, LocationResolving) {
    // Each row is base URL, Location value and expected result. With base "/a/b/c", "../d" first
    // drops "c", then "b", giving "/a/d"; surplus ".." steps stop at the root. Dots inside a query
    // stay, as in "?x=../y". Another scheme is passed through unchanged, so refusing "file:" is
    // left to SplitUrl.
    const std::vector<std::vector<std::string>> cases = {
        {"http://h/a/b/c", "http://other/x", "http://other/x"},
        {"http://h/a/b/c", "HTTPS://other/x", "HTTPS://other/x"},
        {"http://h:81/a/b/c", "//other:82/y", "http://other:82/y"},
        {"http://h/a/b/c", "/d/e", "http://h/d/e"},
        {"http://h/a/b/c", "d", "http://h/a/b/d"},
        {"http://h/a/b/c", "../d", "http://h/a/d"},
        {"http://h/a/b/c", "../../../../d", "http://h/d"},
        {"http://h/a/b/c", "./", "http://h/a/b/"},
        {"http://h/a/b/c", "..", "http://h/a/"},
        {"http://h/a/b/c?q", "?r", "http://h/a/b/c?r"},
        {"http://h", "?r", "http://h/?r"},
        {"http://h/a/b/c", "", "http://h/a/b/c"},
        {"http://h", "x y", "http://h/x%20y"},
        {"http://h/a/", "b/./c/../d?x=../y", "http://h/a/b/d?x=../y"},
        {"http://h/a/b", "/p%41 q", "http://h/p%41%20q"},
        {"http://h/a", "file:///etc/passwd", "file:///etc/passwd"},
    };
    for (const auto &c : cases) {
        char *resolved = ResolveLocation(c[0].c_str(), c[1].data(), c[1].size());
        ASSERT_NE(resolved, nullptr);
        EXPECT_STREQ(resolved, c[2].c_str()) << c[0] << " + " << c[1];
        FreeMemory(resolved);
    }
}

TEST(Replies, LineParsers) {
    // A positive number is the expected status code and a negative one the expected failure
    // reason. The code must have exactly three digits, so "20" and "2000" both fail. The version
    // may lack a minor part ("HTTP/2"), but not end in a dot.
    const std::vector<std::pair<const char *, int32_t>> status = {
        {"HTTP/1.1 200 OK", 200}, {"HTTP/1.0 404", 404}, {"HTTP/2 301 Moved", 301}, {"HTTP/1.1  302 x", 302},
        {"FOO", -VL_HTTP_NO_PROTOCOL}, {"http/1.1 200 OK", -VL_HTTP_NO_PROTOCOL}, {"", -VL_HTTP_NO_PROTOCOL},
        {"HTTP/x 200", -VL_HTTP_NO_VERSION}, {"HTTP/1. 200", -VL_HTTP_NO_VERSION},
        {"HTTP/1.1", -VL_HTTP_NO_CODE}, {"HTTP/1.1 2x0", -VL_HTTP_NO_CODE}, {"HTTP/1.1 2000", -VL_HTTP_NO_CODE},
        {"HTTP/1.1 20", -VL_HTTP_NO_CODE}, {"HTTP/1.1x200", -VL_HTTP_NO_CODE},
    };
    for (const auto &c : status) {
        int32_t code = 0;
        const int32_t r = ParseHttpStatusLine(c.first, &code);
        // Folds both outcomes into the one expected column: the code on success, otherwise the
        // negated reason.
        EXPECT_EQ(r == 0 ? code : -r, c.second) << c.first;
    }
    // The name matches in any case but must be followed directly by the colon, which is why
    // "Content-Lengthy" gives null. Spaces and tabs before the value are skipped.
    EXPECT_STREQ(HeaderValue("Content-Length: 12", "content-length"), "12");
    EXPECT_STREQ(HeaderValue("CONTENT-LENGTH:12", "content-length"), "12");
    EXPECT_STREQ(HeaderValue("Location: \t /x", "location"), "/x");
    EXPECT_EQ(HeaderValue("Content-Lengthy: 12", "content-length"), nullptr);
    EXPECT_EQ(HeaderValue("Content-Length 12", "content-length"), nullptr);
    // The whole value is compared after trimming blanks, so a list that merely contains the word
    // does not match.
    EXPECT_EQ(ValueIs(" Chunked ", "chunked"), 1);
    EXPECT_EQ(ValueIs("chunked, gzip", "chunked"), 0);

    // The decimal and hex columns hold the parser's return: 1 for a number, 0 when no digit starts
    // the text, -1 when the number exceeds 64 bits.
    struct SizeCase {
        const char *text;
        int32_t decimal, hex;
        uint64_t decimalValue, hexValue;
    };
    // Parsing stops at the first character that is no digit of the base: " 12abc" is 12 in decimal
    // but 0x12abc in hex. "10000000000000000" fits as a decimal, while its 17 hex digits mean 2 to
    // the power of 64, one too many.
    const std::vector<SizeCase> sizes = {
        {"0", 1, 1, 0, 0},
        {" 12abc", 1, 1, 12, 0x12abc},
        {"18446744073709551615", 1, -1, UINT64_MAX, 0},
        {"18446744073709551616", -1, -1, 0, 0},
        {"ffffffffffffffff", 0, 1, 0, UINT64_MAX},
        {"10000000000000000", 1, -1, 10000000000000000ull, 0},
        {"zz", 0, 0, 0, 0},
        {"", 0, 0, 0, 0},
        {"-5", 0, 0, 0, 0},
        {"1f;ext", 1, 1, 1, 0x1f},
    };
    for (const SizeCase &c : sizes) {
        // No row expects 7, so a decimal parser that reports success without storing a value is
        // caught.
        uint64_t value = 7;
        EXPECT_EQ(ParseDecimalSize(c.text, &value), c.decimal) << c.text;
        if (c.decimal == 1) {
            EXPECT_EQ(value, c.decimalValue) << c.text;
        }
        EXPECT_EQ(ParseHexSize(c.text, &value), c.hex) << c.text;
        if (c.hex == 1) {
            EXPECT_EQ(value, c.hexValue) << c.text;
        }
    }

    EXPECT_EQ(FtpReplyCode("230 Logged in"), 230);
    EXPECT_EQ(FtpReplyCode("x230"), 0);
    // Four address bytes followed by the two port bytes, high byte first: 4,5 means port 4 * 256 +
    // 5 = 1029.
    uint8_t n[6];
    EXPECT_EQ(ParsePasvReply("227 Entering Passive Mode (10,1,2,3,4,5).", n), 0);
    EXPECT_EQ(std::vector<int>(n, n + 6), (std::vector<int>{10, 1, 2, 3, 4, 5}));
    EXPECT_EQ(ParsePasvReply("227 =127,0,0,1,255,255", n), 0);
    EXPECT_EQ(n[5], 255);
    // Refused are five or seven numbers, a value above 255, a number of four digits, an empty
    // place between commas and a reply without numbers.
    for (const char *bad : {"227 (1,2,3,4,5)", "227 (1,2,3,4,5,6,7)", "227 (1,2,3,4,5,256)", "227 (1,2,3,4,5,0001)",
                            "227", "227 no numbers", "227 (1,2,3,,4,5,6)"})
        EXPECT_EQ(ParsePasvReply(bad, n), 2) << bad;
    // The size is the number before the closing "bytes", so of 12 and 34 the second counts. The
    // result is 0 when there is no such number, when it exceeds 64 bits or when the space before
    // "bytes" is missing.
    EXPECT_EQ(AnnouncedFtpSize("150 Opening BINARY mode data connection for f (1234 bytes)."), 1234u);
    EXPECT_EQ(AnnouncedFtpSize("150 Opening 5 bytes for 77"), 0u);
    EXPECT_EQ(AnnouncedFtpSize("150 12 bytes then 34 bytes"), 34u);
    EXPECT_EQ(AnnouncedFtpSize("150 (99999999999999999999 bytes)"), 0u);
    EXPECT_EQ(AnnouncedFtpSize("150 (12bytes)"), 0u);
}

// Reads an HTTP reply from the pieces: the head's error or the body.
std::pair<int32_t, std::string> ReadHttp(const std::vector<std::string> &pieces) {
    nettest::MemorySocket memory(pieces);
    vlHttpReply reply;
    int32_t e = HttpReadHead(nullptr, &memory.connection, &reply);
    std::string body;
    if (e == 0) {
        // Zeroed first, so block is null and used is 0 until the body reader stores something. The
        // block belongs to this function, which copies it before freeing it.
        vlReceiveTarget target{};
        target.grow = 1;
        target.limit = 1 << 24;
        uint64_t bytes = 0;
        e = HttpReadBody(nullptr, &memory.connection, &reply, &target, 0, &bytes);
        // Runs after a failed body read as well, so whatever arrived before the error is returned
        // along with it.
        if (target.block) body.assign(reinterpret_cast<char *>(target.block), target.used);
        FreeMemory(target.block);
    }
    // The reply is released on both paths, also when reading the head failed.
    FreeHttpReply(&reply);
    return {e, body};
}

TEST(Replies, LineLimitsOverMemory) {
    const std::string line1023(1023, 'a'), line1024(1024, 'a');
    // "HTTP/1.1 200 " has 13 characters, so 1010 more make a status line of 1023, the longest
    // accepted. One more gives ERR_MEM.
    EXPECT_EQ(ReadHttp({"HTTP/1.1 200 " + std::string(1010, 'x') + "\r\n\r\n"}).first, 0);
    EXPECT_EQ(ReadHttp({"HTTP/1.1 200 " + std::string(1011, 'x') + "\r\n\r\n"}).first, ERR_MEM);
    // Header lines may be longer than the status line: "X: " and 32764 characters make 32767,
    // which passes, and 32768 does not.
    EXPECT_EQ(ReadHttp({"HTTP/1.1 200 OK\r\nX: " + std::string(32764, 'h') + "\r\n\r\n"}).first, 0);
    EXPECT_EQ(ReadHttp({"HTTP/1.1 200 OK\r\nX: " + std::string(32765, 'h') + "\r\n\r\n"}).first, ERR_MEM);
    // Carriage returns count against the line too.
    EXPECT_EQ(ReadHttp({"HTTP/1.1 200 OK\r\nX: " + std::string(40000, '\r') + "\n\r\n"}).first, ERR_MEM);
    // Many short lines: the reply's limit.
    std::string many = "HTTP/1.1 200 OK\r\n";
    while (many.size() <= VL_REPLY_LIMIT) many += "X-Filler: 0123456789\r\n";
    // Each filler line has only 20 characters, so it is the sum over the whole head that is
    // refused here.
    EXPECT_EQ(ReadHttp({many + "\r\nok"}).first, ERR_MEM);
    // Interim replies count towards the same limit, so an endless run of them cannot keep the
    // reader busy before the final reply.
    std::string interim;
    while (interim.size() <= VL_REPLY_LIMIT) interim += "HTTP/1.1 100 Continue\r\n\r\n";
    EXPECT_EQ(ReadHttp({interim + "HTTP/1.1 200 OK\r\n\r\nok"}).first, ERR_MEM);
    // Lines split over receives; chunked beats Content-Length.
    EXPECT_EQ(ReadHttp({"HTTP/1.", "1 200 OK\r", "\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n3\r",
                        "\nabc\r\n0\r\n\r\n"}),
              (std::pair<int32_t, std::string>{0, "abc"}));
    EXPECT_EQ(ReadHttp({"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\nignored"}),
              (std::pair<int32_t, std::string>{0, ""}));
    // A bare line feed ends a line too, and only the announced 3 of the 6 bytes are taken.
    EXPECT_EQ(ReadHttp({"HTTP/1.1 200 OK\nContent-Length: 3\n\nabcdef"}), (std::pair<int32_t, std::string>{0, "abc"}));
    EXPECT_EQ(ReadHttp({"HTTP/1.1 200 OK\r\n"}).first, ERR_RECVCLOSED);
}

// Returns the error and the reply code, and optionally the line left in the buffer. FtpReadReply
// is given no buffer size, so the buffer has to be VL_REPLY_LINE long.
std::pair<int32_t, int32_t> ReadFtp(const std::vector<std::string> &pieces, std::string *last = nullptr) {
    nettest::MemorySocket memory(pieces);
    char line[VL_REPLY_LINE];
    int32_t code = 0;
    const int32_t e = FtpReadReply(nullptr, &memory.connection, line, &code);
    if (last) *last = line;
    return {e, code};
}

TEST(Replies, FtpReplies) {
    std::string last;
    EXPECT_EQ(ReadFtp({"220 Hello\r\n"}), (std::pair<int32_t, int32_t>{0, 220}));
    // "230-" opens a reply of several lines and "230 " with the same code ends it. The buffer then
    // holds the closing line.
    EXPECT_EQ(ReadFtp({"230-Welcome\r\n230-more\r\n230 Done\r\n"}, &last), (std::pair<int32_t, int32_t>{0, 230}));
    EXPECT_EQ(last, "230 Done");
    EXPECT_EQ(ReadFtp({"230-Welcome\r\n231 Done\r\n"}).first, ERR_FTPERROR);
    // This global describes the latest error, so it is checked before another read can change it.
    EXPECT_EQ(gErrorArgNumber, 1);
    EXPECT_EQ(ReadFtp({std::string(1023, '2') + "\r\n"}).first, 0);
    EXPECT_EQ(ReadFtp({std::string(1024, '2') + "\r\n"}).first, ERR_MEM);
    // Every line stays short, but their sum passes VL_REPLY_LIMIT before the closing line arrives.
    std::string endless = "220-x\r\n";
    while (endless.size() <= VL_REPLY_LIMIT) endless += "220-" + std::string(100, 'w') + "\r\n";
    EXPECT_EQ(ReadFtp({endless + "220 end\r\n"}).first, ERR_MEM);
    EXPECT_EQ(ReadFtp({"220-cut"}).first, ERR_RECVCLOSED);
}

TEST(Settings, ProbeTargetAndPassword) {
    char host[256];
    int32_t port = 0;
    // The environment belongs to the whole process: the variable is cleared first so the default
    // shows, and again afterwards so no later test sees a leftover value.
    unsetenv("VL_ONLINE_PROBE");
    EXPECT_EQ(OnlineProbeTarget(host, &port), 1);
    EXPECT_STREQ(host, kDefaultOnlineProbeHost);
    EXPECT_EQ(port, 80);
    // Columns are the setting, the expected return, host and port. The port defaults to 80, and an
    // empty host, an empty port or trailing characters refuse the whole setting.
    const std::vector<std::tuple<const char *, int32_t, const char *, int32_t>> cases = {
        {"localhost", 1, "localhost", 80}, {"127.0.0.1:8080", 1, "127.0.0.1", 8080}, {"h:65535", 1, "h", 65535},
        {"h:0", 0, "", 0}, {"h:65536", 0, "", 0}, {"h:", 0, "", 0}, {":80", 0, "", 0}, {"h:8x", 0, "", 0},
    };
    for (const auto &c : cases) {
        setenv("VL_ONLINE_PROBE", std::get<0>(c), 1);
        EXPECT_EQ(OnlineProbeTarget(host, &port), std::get<1>(c)) << std::get<0>(c);
        if (std::get<1>(c)) {
            EXPECT_STREQ(host, std::get<2>(c));
            EXPECT_EQ(port, std::get<3>(c));
        }
    }
    // A name of 256 characters leaves no room for the ending zero in the 256-byte buffer.
    setenv("VL_ONLINE_PROBE", std::string(256, 'h').c_str(), 1);
    EXPECT_EQ(OnlineProbeTarget(host, &port), 0);
    unsetenv("VL_ONLINE_PROBE");

    unsetenv("VL_FTP_PASSWORD");
    EXPECT_STREQ(AnonymousFtpPassword(), kDefaultAnonymousFtpPassword);
    setenv("VL_FTP_PASSWORD", "me@here", 1);
    EXPECT_STREQ(AnonymousFtpPassword(), "me@here");
    for (const char *refused : {"", "a\r\nDELE x", std::string(256, 'p').c_str()}) {
        setenv("VL_FTP_PASSWORD", refused, 1);
        EXPECT_STREQ(AnonymousFtpPassword(), kDefaultAnonymousFtpPassword);
    }
    unsetenv("VL_FTP_PASSWORD");
}

}  // namespace
