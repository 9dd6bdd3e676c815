// DownloadFile and UploadFile over FTP against pyftpdlib (Debian's
// python3) and the scripted FTP server on 127.0.0.1.
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "libs/network/network_objects.h"
#include "libs/network/network_settings.h"
#include "libs/tests/network_transfer_support.h"

namespace {

using libtest::Value;
using nettest::Download;
using nettest::Upload;

// pyftpdlib serving a directory of its own.
class PyFtp {
public:
    // `arguments`: more options (-w, -u/-P, -n).
    bool Start(const std::vector<std::string> &arguments) {
        port_ = nettest::FreePort();
        std::vector<std::string> args = {nettest::kPython, "-m", "pyftpdlib", "-i", "127.0.0.1", "-p",
                                         std::to_string(port_), "-d", dir_.path()};
        args.insert(args.end(), arguments.begin(), arguments.end());
        // A started process may not be listening yet, so without this wait the first transfer
        // could be refused. The wait is skipped when the process did not start.
        return peer_.Start(args) && peer_.WaitForPort(port_);
    }
    std::string Url(const std::string &login, const std::string &path) const {
        return "ftp://" + login + "127.0.0.1:" + std::to_string(port_) + path;
    }
    std::string File(const std::string &name) const { return dir_.File(name); }

private:
    // Members are destroyed in reverse order, so peer_ goes before the directory that its server
    // works in.
    nettest::TempDir dir_;
    nettest::Peer peer_;
    int port_ = 0;
};

std::string Pattern(size_t n) {
    std::string s;
    // The bytes depend on n alone, so the expected data can be built again instead of being kept.
    // For i = 24 the sum is 264 + 4 = 268, which is stored as 12.
    for (size_t i = 0; i < n; i++) s += static_cast<char>((i * 11 + i / 5) & 255);
    return s;
}

class Ftp : public ::testing::Test {
protected:
    void SetUp() override {
        nettest::Machine();
        gNetworkTimeout = VL_DEFAULT_NETWORK_TIMEOUT;
    }
    // Checks and does not free: a transfer has to close its own connection, whether it succeeded
    // or failed.
    void TearDown() override { EXPECT_EQ(gConnectionList, nullptr); }
};

TEST_F(Ftp, AnonymousReadOnlyServer) {
    PyFtp ftp;
    ASSERT_TRUE(nettest::WriteFileText(ftp.File("data.bin"), Pattern(200000)));
    ASSERT_TRUE(nettest::WriteFileText(ftp.File("lines.txt"), "one\ntwo\n"));
    ASSERT_TRUE(ftp.Start({}));
    libtest::Outcome o = Download(ftp.Url("", "/data.bin"));
    ASSERT_EQ(o.error, 0);
    EXPECT_TRUE(o.results[0].text == Pattern(200000));
    EXPECT_EQ(o.results[1], Value(200000));
    // ASCII mode from the URL, or from the option: the server sends CR LF.
    EXPECT_EQ(nettest::First(Download(ftp.Url("", "/lines.txt;type=a"))), Value("one\r\ntwo\r\n"));
    EXPECT_EQ(nettest::First(Download(ftp.Url("", "/lines.txt"), {{"transfermode", 97}})), Value("one\r\ntwo\r\n"));
    EXPECT_EQ(nettest::First(Download(ftp.Url("", "/lines.txt;type=I"))), Value("one\ntwo\n"));
    EXPECT_EQ(Download(ftp.Url("", "/lines.txt;type=x")).error, ERR_BADURL);
    o = Download(ftp.Url("", "/missing.txt"));
    EXPECT_EQ(o.error, ERR_FILENOTFOUND);
    EXPECT_EQ(nettest::LastMessage(ERR_FILENOTFOUND), "File /missing.txt not found on this server!");
    // The server runs without -w, so the login succeeds and the refusal comes from the upload
    // itself.
    o = Upload(ftp.Url("", "/new.txt"), {{"data", "abc"}});
    EXPECT_EQ(o.error, ERR_UPLOADFORBIDDEN);
    EXPECT_EQ(nettest::LastMessage(ERR_UPLOADFORBIDDEN), "No permission to upload file to /new.txt!");
    // To a file, with progress (this server names no size: the total is 0).
    nettest::TempDir local;
    nettest::Progress progress;
    o = Download(ftp.Url("", "/data.bin"), {{"file", local.File("copy.bin")}}, &progress);
    ASSERT_EQ(o.error, 0);
    // With a target file the text result is empty, but the second result still gives the number of
    // bytes.
    EXPECT_EQ(o.results, (std::vector<Value>{"", 200000}));
    EXPECT_TRUE(nettest::ReadFileText(local.File("copy.bin")) == Pattern(200000));
    ASSERT_FALSE(progress.counts.empty());
    EXPECT_EQ(progress.counts.back(), 200000);
    EXPECT_EQ(progress.totals.back(), 0);
}

TEST_F(Ftp, LoginsAndUploads) {
    PyFtp ftp;
    ASSERT_TRUE(ftp.Start({"-w", "-u", "user", "-P", "p@ss w$rd"}));
    // The password is p@ss w$rd. Its "@" and space are written as %40 and %20, because a bare "@"
    // would end the login part of the URL.
    const std::string login = "user:p%40ss%20w$rd@";
    // Data, a file, and nothing at all.
    EXPECT_EQ(Upload(ftp.Url(login, "/up.bin"), {{"data", Pattern(50000)}}).error, 0);
    EXPECT_TRUE(nettest::ReadFileText(ftp.File("up.bin")) == Pattern(50000));
    nettest::TempDir local;
    ASSERT_TRUE(nettest::WriteFileText(local.File("source.bin"), Pattern(70000)));
    nettest::Progress progress;
    EXPECT_EQ(Upload(ftp.Url(login, "/from%20file.bin"), {{"file", local.File("source.bin")}}, &progress).error, 0);
    EXPECT_TRUE(nettest::ReadFileText(ftp.File("from file.bin")) == Pattern(70000));
    ASSERT_FALSE(progress.counts.empty());
    EXPECT_EQ(progress.counts.back(), 70000);
    // An upload knows its total from the start, here the 70000 bytes of the local file.
    EXPECT_EQ(progress.totals.back(), 70000);
    EXPECT_EQ(Upload(ftp.Url(login, "/empty.bin")).error, 0);
    EXPECT_EQ(nettest::ReadFileText(ftp.File("empty.bin")), "");
    // Back down again.
    EXPECT_TRUE(nettest::First(Download(ftp.Url(login, "/from%20file.bin"))).text == Pattern(70000));

    // Only the wrong password is answered by the server; the other logins are refused for their
    // form. A decoded %0d%0a would end the FTP command line and turn the rest into a command of
    // its own.
    const std::vector<std::pair<std::string, int32_t>> failures = {
        {"user:wrong@", ERR_FTPAUTH},
        {"user@", ERR_BADURL},
        {":p@", ERR_BADURL},
        {"user:@", ERR_BADURL},
        {"user:a%0d%0aDELE x@", ERR_BADURL},
        {std::string(256, 'u') + ":p@", ERR_NAMETOOLONG},
    };
    for (const auto &c : failures) {
        const libtest::Outcome o = Download(ftp.Url(c.first, "/up.bin"));
        EXPECT_EQ(o.error, c.second) << c.first;
        // The error text must not repeat the password from the URL.
        EXPECT_EQ(std::strstr(gErrorArgString, "wrong"), nullptr);
    }
    EXPECT_EQ(nettest::LastMessage(ERR_FTPAUTH), "Access denied for specified user/password!");
    EXPECT_EQ(Download(ftp.Url(login, "/a%0d%0aDELE%20up.bin")).error, ERR_BADURL);
    EXPECT_EQ(Upload(ftp.Url(login, "/x"), {{"data", "a"}, {"file", local.File("source.bin")}}).error, ERR_WRONGUSAGE);
    // Empty data given by name is an error, while leaving out both options uploads an empty file,
    // as shown above.
    EXPECT_EQ(Upload(ftp.Url(login, "/x"), {{"data", ""}}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(Upload(ftp.Url(login, "/x"), {{"file", local.File("none")}}).error, ERR_READFILE);
    EXPECT_EQ(Upload("http://127.0.0.1/x", {{"data", "a"}}).error, ERR_WRONGUSAGE);
}

TEST_F(Ftp, PassiveAddressOfTheServerIsNotFollowed) {
    PyFtp ftp;
    ASSERT_TRUE(nettest::WriteFileText(ftp.File("f.txt"), "through the control peer"));
    // The server names 10.1.2.3 in its passive replies.
    ASSERT_TRUE(ftp.Start({"-n", "10.1.2.3"}));
    // The download can succeed only if the data connection goes to the address of the control
    // connection and takes no more than the port from the reply.
    const libtest::Outcome o = Download(ftp.Url("", "/f.txt"));
    ASSERT_EQ(o.error, 0);
    EXPECT_EQ(o.results[0], Value("through the control peer"));
}

// One run against the scripted server, which gets kind as its argument. A number of 0 or a null
// body means that this value is not checked.
struct ScriptedCase {
    const char *kind;
    int32_t error;
    int32_t number;
    const char *body;
};

TEST_F(Ftp, ScriptedServers) {
    const std::vector<ScriptedCase> cases = {
        {"size", 0, 0, nullptr},
        {"bounce", 0, 0, "bounced ok"},
        {"mismatch", ERR_FTPERROR, 1, nullptr},
        {"endless", ERR_MEM, 0, nullptr},
        {"pasv-range", ERR_FTPERROR, 2, nullptr},
        {"pasv-seven", ERR_FTPERROR, 2, nullptr},
    };
    for (const ScriptedCase &c : cases) {
        nettest::Peer server;
        const int port = nettest::StartScripted(&server, {"ftp", c.kind});
        ASSERT_NE(port, 0);
        nettest::Progress progress;
        const libtest::Outcome o = Download("ftp://127.0.0.1:" + std::to_string(port) + "/file", {}, &progress);
        EXPECT_EQ(o.error, c.error) << c.kind;
        // gErrorArgNumber is compared only when the expected error came, since after another
        // result it would say nothing about this case.
        if (c.number != 0 && o.error == c.error) {
            EXPECT_EQ(gErrorArgNumber, c.number) << c.kind;
        }
        if (c.error == 0 && o.error == 0 && c.body != nullptr) {
            EXPECT_EQ(o.results[0], Value(c.body)) << c.kind;
        }
        // This server does name the file's size, so the progress total is 1234 and not 0 as with
        // pyftpdlib.
        if (std::string(c.kind) == "size") {
            ASSERT_FALSE(progress.totals.empty());
            EXPECT_EQ(progress.totals.back(), 1234);
            EXPECT_EQ(o.results[1], Value(1234));
        }
    }
}

TEST_F(Ftp, AnonymousPasswordSetting) {
    // The cast gives both entries the same type, without which the list would not compile. The
    // first round runs with the variable unset and expects the default password.
    for (const char *password : {static_cast<const char *>(nullptr), "tester@example.org"}) {
        if (password) setenv("VL_FTP_PASSWORD", password, 1);
        else unsetenv("VL_FTP_PASSWORD");
        nettest::Peer server;
        const int port = nettest::StartScripted(&server, {"ftp", "size"});
        ASSERT_NE(port, 0);
        EXPECT_EQ(Download("ftp://127.0.0.1:" + std::to_string(port) + "/file").error, 0);
        // The peer reports the commands in the order it received them, so USER has to be read
        // before PASS.
        EXPECT_EQ(server.ReadLine(), "USER anonymous");
        EXPECT_EQ(server.ReadLine(), std::string("PASS ") + (password ? password : kDefaultAnonymousFtpPassword));
    }
    unsetenv("VL_FTP_PASSWORD");
    // Holds the default to 23 characters with an "@" among them. A different default needs a
    // change here too.
    EXPECT_EQ(strlen(kDefaultAnonymousFtpPassword), 23u);
    EXPECT_NE(strchr(kDefaultAnonymousFtpPassword, '@'), nullptr);
}

}  // namespace
