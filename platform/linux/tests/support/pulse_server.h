// A PulseAudio server of a test's own with one null sink, which plays in
// real time, on a socket in a folder of the test. Header-only.
#pragma once

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace audio_test {

// A PulseAudio server with one null sink on a socket in `dir`.
class PulseServer {
public:
    bool Start(const std::string &dir) {
        socket_ = dir + "/native";
        pid_ = fork();
        if (pid_ == 0) {
            setenv("HOME", dir.c_str(), 1);
            unsetenv("XDG_RUNTIME_DIR");
            unsetenv("DISPLAY");
            std::string native = "module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1";
            freopen("/dev/null", "w", stdout);
            freopen((dir + "/pulse.log").c_str(), "w", stderr);
            execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                   "--use-pid-file=no", "--log-target=stderr", "-L", native.c_str(), "-L", "module-null-sink",
                   static_cast<char *>(nullptr));
            _exit(127);
        }
        if (pid_ < 0) return false;
        // Ready once its socket accepts a connection.
        for (int i = 0; i < 500; i++) {
            if (Accepts()) return true;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    ~PulseServer() { Stop(); }
    std::string Address() const { return "unix:" + socket_; }

private:
    bool Accepts() const {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
        bool ok = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        close(fd);
        return ok;
    }
    pid_t pid_ = -1;
    std::string socket_;
};

}  // namespace audio_test
