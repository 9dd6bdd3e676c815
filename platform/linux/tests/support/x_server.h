// A virtual X server of the test's own (Xvfb -displayfd on a free display
// number), optionally with openbox managing it. Tests never use the display
// of the person running them. Header-only, so that tests of every folder can
// start one.
#pragma once

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

class TestXServer {
public:
    TestXServer() = default;
    TestXServer(const TestXServer &) = delete;
    TestXServer &operator=(const TestXServer &) = delete;
    ~TestXServer() { Stop(); }

    // Starts Xvfb with one screen of `screen` ("WIDTHxHEIGHTxDEPTH") and the
    // extra arguments; true once it accepts connections. The server never
    // resets: a test's short-lived clients (xwininfo, xdotool) would
    // otherwise reset it each time the last one leaves, and a player
    // connecting during a reset is refused.
    bool Start(const std::string &screen = "1024x768x24", const std::vector<std::string> &extra = {}) {
        std::vector<std::string> args = {"Xvfb", "-noreset", "-nolisten", "tcp", "-screen", "0", screen};
        args.insert(args.end(), extra.begin(), extra.end());
        return Launch(args);
    }

    // Starts a server program with "-displayfd" added; true once it
    // accepts connections.
    bool Launch(std::vector<std::string> args) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        args.insert(args.begin() + 1, {"-displayfd", std::to_string(fds[1])});
        pid_ = Spawn(args, fds[0]);
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) {
            Stop();
            return false;
        }
        name_ = ":" + number;
        return true;
    }

    // Starts Xorg with the configuration file `config` (the dummy video
    // driver gives a virtual screen with XF86VidMode); needs root. The log
    // goes to `log`.
    bool StartXorg(const std::string &config, const std::string &log) {
        return Launch({"Xorg", "-noreset", "-nolisten", "tcp", "-novtswitch", "-config", config, "-logfile", log});
    }

    // Starts openbox on the server and waits until it manages the screen:
    // it answers a window's request for its frame sizes.
    bool StartWindowManager() {
        wmPid_ = Spawn({"openbox", "--sm-disable"}, -1, name_);
        Display *display = XOpenDisplay(name_.c_str());
        if (!display) return false;
        Window root = DefaultRootWindow(display);
        Atom request = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
        Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
        XSetWindowAttributes attributes{};
        attributes.event_mask = PropertyChangeMask;
        Window probe = XCreateWindow(display, root, 0, 0, 10, 10, 0, CopyFromParent, InputOutput, CopyFromParent,
                                     CWEventMask, &attributes);
        bool managed = false;
        for (int i = 0; i < 250 && !managed; i++) {
            XEvent message{};
            message.xclient.type = ClientMessage;
            message.xclient.window = probe;
            message.xclient.message_type = request;
            message.xclient.format = 32;
            XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
            XSync(display, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == PropertyNotify && event.xproperty.atom == extents) managed = true;
            }
        }
        XDestroyWindow(display, probe);
        XCloseDisplay(display);
        return managed;
    }

    void Stop() {
        for (pid_t *pid : {&wmPid_, &pid_}) {
            if (*pid <= 0) continue;
            kill(*pid, SIGTERM);
            waitpid(*pid, nullptr, 0);
            *pid = -1;
        }
        name_.clear();
    }

    const std::string &Name() const { return name_; }

    // Runs a command (a program and its arguments, no shell) with DISPLAY
    // set to this server; its exit status, -1 when it did not exit.
    int Run(const std::vector<std::string> &args) const {
        pid_t pid = Spawn(args, -1, name_);
        int status = 0;
        if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    // fork + execvp; `closeInChild` is closed in the child, standard input
    // and output go to /dev/null.
    static pid_t Spawn(const std::vector<std::string> &args, int closeInChild, const std::string &display = "") {
        pid_t pid = fork();
        if (pid != 0) return pid;
        if (closeInChild >= 0) close(closeInChild);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
        std::vector<char *> argv;
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }

    pid_t pid_ = -1;
    pid_t wmPid_ = -1;
    std::string name_;
};
