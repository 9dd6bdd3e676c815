// Peers of the network tests, all on 127.0.0.1: programs started by the
// test (python3 http.server, pyftpdlib, tinyproxy, the scripted server of
// libs/tests/network/scripted_server.py) and stopped by their process id,
// plus the test machine with the network library registered.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "libs/network/network_library.h"
#include "libs/tests/command_harness.h"

namespace nettest {

// Debian's python3, which has the Debian python modules (pyftpdlib).
constexpr const char *kPython = "/usr/bin/python3";

inline std::string SourceDir() {
    const char *dir = std::getenv("VL_SOURCE_DIR");
    return dir ? dir : ".";
}

inline std::string ScriptedServer() { return SourceDir() + "/libs/tests/network/scripted_server.py"; }

// The test machine with the network library registered once.
inline vlVmState *Machine() {
    static vlVmState *state = [] {
        vlVmState *s = libtest::Machine();
        RegisterNetworkLibrary(s);
        return s;
    }();
    return state;
}

inline libtest::Outcome Call(const char *name, const std::vector<libtest::Value> &arguments) {
    Machine();
    return libtest::Call(name, arguments);
}

// A port that was free a moment ago.
inline int FreePort(int type = SOCK_STREAM) {
    int fd = socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size);
    close(fd);
    return ntohs(a.sin_port);
}

// 1 when a TCP connection to 127.0.0.1:port is accepted.
inline bool CanConnect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// Starts a program with standard input from /dev/null, standard output on
// a pipe (*out, the reading end) and standard error appended to `errFile`;
// it ends when the test process ends. The process id, or -1.
inline pid_t Spawn(const std::vector<std::string> &args, int *out, const std::string &errFile = "/dev/null") {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(pipeEnds[1], 1);
        int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (err >= 0) dup2(err, 2);
        close(pipeEnds[0]);
        std::vector<char *> argv;
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    *out = pipeEnds[0];
    return pid;
}

// A listening TCP socket on 127.0.0.1 with the given backlog; *address
// receives its address. -1 on failure.
inline int ListenOn(int backlog, sockaddr_in *address) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    *address = sockaddr_in{};
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof *address;
    if (bind(fd, reinterpret_cast<sockaddr *>(address), sizeof *address) != 0 || listen(fd, backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(address), &size) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A listener whose backlog is full: further connects to it stay in progress.
struct FullListener {
    int listener = -1;
    sockaddr_in address{};
    std::vector<int> clients;
    FullListener() {
        listener = ListenOn(0, &address);
        for (int i = 0; i < 8; i++) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
            clients.push_back(fd);
        }
    }
    ~FullListener() {
        for (int fd : clients) close(fd);
        close(listener);
    }
    int port() const { return ntohs(address.sin_port); }
};

// A program started by a test; stopped (by its id) when it goes away.
class Peer {
public:
    Peer() = default;
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;
    ~Peer() { Stop(); }

    // Starts the program (Spawn); its standard output is read with ReadLine.
    bool Start(const std::vector<std::string> &args, const std::string &errFile = "/dev/null") {
        pid_ = Spawn(args, &out_, errFile);
        return pid_ > 0;
    }

    // The next line of standard output (without its line feed), waiting at
    // most `ms`; "" when none came.
    std::string ReadLine(int ms = 10000) {
        std::string line;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        char c = 0;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            if (read(out_, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return line;
    }

    // Waits until the program accepts connections on the port.
    bool WaitForPort(int port, int ms = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (CanConnect(port)) return true;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
        if (out_ >= 0) close(out_);
        out_ = -1;
    }

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

// The scripted server in one of its modes ("http", "ftp", "tcp", "udp" and
// their arguments); it prints its port first. Returns the port, 0 on failure.
inline int StartScripted(Peer *peer, const std::vector<std::string> &arguments) {
    std::vector<std::string> args = {kPython, "-u", ScriptedServer()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    if (!peer->Start(args)) return 0;
    const std::string line = peer->ReadLine();
    if (line.compare(0, 5, "PORT ") != 0) return 0;
    return std::atoi(line.c_str() + 5);
}

// Raises the process's descriptor limit to at least `count` when the hard
// limit allows; false when it does not.
inline bool AllowDescriptors(rlim_t count) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur >= count) return true;
    if (limit.rlim_max < count) return false;
    limit.rlim_cur = count;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// A temporary directory removed with its files.
class TempDir {
public:
    TempDir() {
        std::string pattern = "/tmp/vl_net_XXXXXX";
        if (mkdtemp(&pattern[0]) != nullptr) path_ = pattern;
    }
    ~TempDir() {
        if (!path_.empty()) {
            const std::string command = "rm -rf '" + path_ + "'";
            if (std::system(command.c_str()) != 0) std::perror("rm");
        }
    }
    const std::string &path() const { return path_; }
    std::string File(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline bool WriteFileText(const std::string &path, const std::string &text) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

inline std::string ReadFileText(const std::string &path) {
    std::string text;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return text;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    return text;
}

// Runs a program and returns its standard output ("" on failure).
inline std::string Capture(const std::vector<std::string> &args) {
    int out = -1;
    const pid_t pid = Spawn(args, &out);
    if (pid < 0) return "";
    std::string text;
    char buffer[65536];
    ssize_t n;
    while ((n = read(out, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(out);
    waitpid(pid, nullptr, 0);
    return text;
}

}  // namespace nettest
