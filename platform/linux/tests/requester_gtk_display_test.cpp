// Where the requesters appear: on the "-xserver" display rather than
// DISPLAY's, and on the console without any display. GTK's state lives for
// the whole process, so each case starts the platform in a child process.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/linux/requester.h"
#include "platform/linux/tests/support/x_server.h"
#include "platform/linux/x11_platform.h"

namespace {

// Runs `body` in a child with its standard input fed from `input` and its
// standard output returned in *output; the child's exit status.
template <typename Body>
int InChild(const std::string &input, std::string *output, Body body) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        _exit(body());
    }
    close(in[0]);
    close(out[1]);
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0) return -1;
    close(in[1]);
    char buffer[512];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) output->append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RequesterDisplay, DialogsOpenOnTheXServerOptionsDisplayNotOnDisplays) {
    TestXServer chosen, other;
    ASSERT_TRUE(chosen.Start());
    ASSERT_TRUE(chosen.StartWindowManager());
    ASSERT_TRUE(other.Start());
    std::string output;
    std::atomic<bool> answered{false};
    std::thread driver([&] {
        // Answers the dialog on the chosen display, again while it still
        // shows (a key sent before the dialog takes input is lost); on the
        // other display there is no such window. Gives up after 30 s.
        for (int i = 0; i < 120 && !answered; i++) {
            chosen.Run({"timeout", "5", "xdotool", "search", "--onlyvisible", "--name", "^Where am I$",
                        "windowactivate", "--sync", "key", "Return"});
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    });
    int status = InChild("", &output, [&] {
        setenv("DISPLAY", other.Name().c_str(), 1);
        strncpy(gXServerName, chosen.Name().c_str(), sizeof gXServerName - 1);
        if (InitPlatform() != 0 || !gGtkAvailable) return 99;
        int32_t r = ShowMessageBox("Where am I", "Here", "Yes|No", MSGBOX_ICON_NONE);
        ShutdownPlatform();
        return static_cast<int>(r);
    });
    answered = true;
    driver.join();
    EXPECT_EQ(status, 1);
    EXPECT_NE(other.Run({"xdotool", "search", "--name", "^Where am I$"}), 0);
}

TEST(RequesterDisplay, WithoutAnyDisplayTheConsoleAsks) {
    std::string output;
    int status = InChild("2\n", &output, [] {
        unsetenv("DISPLAY");
        gXServerName[0] = '\0';
        vlErrorCode e = InitPlatform();
        int32_t r = ShowMessageBox("Console", "Save?", "Yes|No|Cancel", MSGBOX_ICON_QUESTION);
        fflush(stdout);
        ShutdownPlatform();
        return e == ERR_XDISPLAY && !gGtkAvailable ? static_cast<int>(r) : 99;
    });
    EXPECT_EQ(status, 2);
    EXPECT_EQ(output, "Save?\n(1) Yes\n(2) No\n(3) Cancel\nYour choice: ");
}

}  // namespace
